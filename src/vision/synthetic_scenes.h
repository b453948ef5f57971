#pragma once
// What each demonstration scene holds: the people who walk in it (by scene
// key, matched exactly) and the furniture behind them (by the words the key
// contains, so one key may fall under an earlier rule than its name says).
// All positions are pixels of a 1280 x 720 layout.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <string>
#include <vector>

namespace qv::synthetic {

struct SceneAgent {
    std::string photo_stem; // file stem in the employee photos folder
    std::vector<cv::Point2d> waypoints;
    double speed = 1.0;
    std::vector<double> pause_seconds;
};

// The people of a scene; a key without an entry gets one walker.
std::vector<SceneAgent> scene_agents(const std::string& scene_key);
// Every key with its own entry in the catalogue.
std::vector<std::string> catalogued_scene_keys();

enum class Furniture {
    Desks,
    ServerVault,
    ProductShelves,
    Register,
    StoreEntrance,
    AssemblyLine,
    Press,
    Classroom,
    SchoolGate,
    Reception,
    PenthouseDoor,
    LoadingBays,
    ForkliftLane,
    DeparturesBoard,
    ScreeningLane,
    CareArea,
    Dispensary,
    ChargingBays,
    SolarPanels,
    ValetStand,
};

// The furniture that a scene key selects, back to front; empty for a key
// that matches no rule (only the bare room is drawn).
std::vector<Furniture> backdrop_for(const std::string& scene_key);

// Wall, floor and the furniture with its signs.
void draw_backdrop(cv::Mat& frame, const std::string& scene_key);

} // namespace qv::synthetic
