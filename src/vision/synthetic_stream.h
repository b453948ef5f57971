#pragma once
// A camera without hardware: every frame is drawn. A scene is a backdrop
// chosen by its key, a few people who walk a fixed route and stand at each
// stop (some wearing a demonstration employee's photo as their face), and a
// surveillance banner. Walking uses the time since the previous frame;
// standing is timed on the process clock, so tests can step both.

#include "config/constants.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

class PersonAgent {
public:
    static constexpr int kFaceSize = 48;

    // `face_image` is already 48 x 48 BGR, or empty for a drawn head.
    PersonAgent(cv::Mat face_image, std::vector<cv::Point2d> waypoints, double speed,
                std::vector<double> pause_seconds, cv::Scalar body_colour);

    // Advances the agent by `elapsed` seconds of walking.
    void update(double elapsed);
    void draw(cv::Mat& frame) const;

    const cv::Point2d& position() const { return position_; }
    std::size_t current_index() const { return current_index_; }
    bool paused() const { return paused_; }
    bool has_face() const { return !face_image_.empty(); }
    // Centre of the head for the current position, whole pixels.
    cv::Point head_centre() const;
    double pause_time(std::size_t index) const;

private:
    cv::Mat face_image_;
    std::vector<cv::Point2d> waypoints_;
    double speed_;
    std::vector<double> pause_seconds_;
    cv::Scalar body_colour_;
    cv::Point2d position_;
    std::size_t current_index_ = 0;
    bool paused_ = false;
    double pause_start_ = 0.0;
};

class SyntheticCCTVStream {
public:
    // A width or height that is not positive means the 1280 x 720 default.
    // Face photos are read from `photos_dir` once, here.
    SyntheticCCTVStream(std::int64_t camera_id, std::string scene_key = "workstation", int width = 1280,
                        int height = 720, const std::filesystem::path& photos_dir = config::EMPLOYEE_PHOTOS_DIR());

    // The next 8-bit BGR frame of the camera's size.
    cv::Mat get_frame();

    std::int64_t camera_id() const { return camera_id_; }
    const std::string& scene_key() const { return scene_key_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<PersonAgent>& agents() const { return agents_; }
    // "CAM 07 - OFFICE WORKSTATION"
    std::string camera_label() const;

private:
    void draw_banner(cv::Mat& frame) const;

    std::int64_t camera_id_;
    std::string scene_key_;
    int width_;
    int height_;
    double last_frame_time_;
    std::int64_t frame_counter_ = 0;
    std::vector<PersonAgent> agents_;
};

} // namespace qv
