// The catalogue of demonstration scenes: who walks where, how fast, and how
// long they stand at each stop.

#include "vision/synthetic_scenes.h"

#include <algorithm>

namespace qv::synthetic {

namespace {

struct SceneEntry {
    std::vector<std::string> keys;
    std::vector<SceneAgent> agents;
};

using P = cv::Point2d;

const std::vector<SceneEntry>& catalogue()
{
    static const std::vector<SceneEntry> scenes{
        {{"office_workstation", "workstation"},
         {{"avery_sample", {P(360, 360), P(370, 370), P(360, 360)}, 0.2, {8, 5, 10}},
          {"blake_sample", {P(200, 520), P(550, 520), P(750, 480), P(550, 520), P(200, 520)}, 1.8, {1, 3, 1, 2, 2}}}},
        {{"office_restricted", "restricted"},
         {{"casey_sample", {P(450, 380), P(520, 380), P(450, 380)}, 0.6, {12, 8, 10}},
          {"face_sample_2", {P(150, 600), P(420, 500), P(580, 420), P(420, 500), P(150, 600)}, 1.2, {1, 4, 6, 2, 1}}}},
        {{"office_breakroom", "break_room"},
         {{"blake_sample", {P(720, 380), P(840, 380), P(720, 380)}, 0.8, {8, 6, 10}}}},
        {{"office_entrance", "entry_exit"},
         {{"avery_sample", {P(200, 450), P(640, 450), P(1050, 450)}, 2.0, {2, 2, 2}},
          {"blake_sample", {P(1050, 520), P(640, 520), P(200, 520)}, 1.8, {2, 2, 2}}}},
        {{"retail_shelf_electronics", "retail_shelf"},
         {{"avery_sample", {P(250, 500), P(420, 420), P(480, 420), P(750, 450), P(250, 500)}, 1.2, {2, 8, 6, 3, 2}},
          {"blake_sample", {P(850, 520), P(620, 420), P(650, 420), P(850, 520)}, 1.4, {1, 10, 5, 2}}}},
        {{"retail_entrance"},
         {{"blake_sample", {P(200, 480), P(640, 480), P(1050, 480)}, 2.2, {1, 1, 1}},
          {"avery_sample", {P(1050, 540), P(640, 540), P(200, 540)}, 2.0, {2, 2, 2}}}},
        {{"retail_checkout"},
         {{"casey_sample", {P(720, 380), P(730, 380), P(720, 380)}, 0.2, {15, 10, 12}},
          {"blake_sample", {P(400, 480), P(620, 440), P(620, 440), P(850, 520)}, 1.1, {1, 8, 5, 2}}}},
        {{"factory_assembly"},
         {{"avery_sample", {P(380, 420), P(400, 420), P(380, 420)}, 0.3, {12, 6, 10}},
          {"blake_sample", {P(700, 420), P(720, 420), P(700, 420)}, 0.3, {10, 8, 12}}}},
        {{"factory_machinery"},
         {{"casey_sample", {P(480, 420), P(520, 420), P(480, 420)}, 0.4, {10, 8, 10}},
          {"face_sample_2", {P(180, 550), P(460, 480), P(460, 480), P(180, 550)}, 1.3, {1, 5, 3, 2}}}},
        {{"factory_packing"}, {{"blake_sample", {P(550, 450), P(650, 450), P(550, 450)}, 0.8, {8, 5, 8}}}},
        {{"school_classroom"},
         {{"casey_sample", {P(600, 320), P(680, 320), P(600, 320)}, 0.5, {15, 10, 12}},
          {"avery_sample", {P(420, 450), P(430, 450), P(420, 450)}, 0.2, {20, 15, 10}}}},
        {{"school_gate"},
         {{"avery_sample", {P(200, 500), P(640, 500), P(1050, 500)}, 2.0, {2, 2, 2}},
          {"blake_sample", {P(1050, 530), P(640, 530), P(200, 530)}, 1.8, {2, 2, 2}}}},
        {{"school_lab"},
         {{"casey_sample", {P(500, 400), P(580, 400), P(500, 400)}, 0.5, {12, 8, 10}},
          {"face_sample_2", {P(160, 580), P(480, 480), P(480, 480), P(160, 580)}, 1.2, {1, 4, 5, 1}}}},
        {{"hotel_lobby"},
         {{"avery_sample", {P(350, 480), P(580, 420), P(750, 440), P(350, 480)}, 1.0, {2, 10, 4, 2}},
          {"blake_sample", {P(720, 360), P(740, 360), P(720, 360)}, 0.3, {15, 10, 12}}}},
        {{"hotel_vip_lounge"}, {{"casey_sample", {P(450, 420), P(580, 420), P(450, 420)}, 0.5, {12, 15, 10}}}},
        {{"hotel_penthouse_restricted"},
         {{"face_sample_2", {P(200, 550), P(480, 450), P(480, 450), P(200, 550)}, 1.1, {1, 6, 4, 1}}}},
        {{"warehouse_dock"},
         {{"avery_sample", {P(300, 460), P(550, 440), P(780, 460), P(300, 460)}, 1.4, {2, 8, 5, 2}}}},
        {{"warehouse_forklift_hazard"},
         {{"casey_sample", {P(350, 420), P(450, 420), P(350, 420)}, 0.6, {10, 8, 10}},
          {"face_sample_2", {P(160, 580), P(460, 480), P(460, 480), P(160, 580)}, 1.2, {1, 5, 4, 1}}}},
        {{"transit_concourse"},
         {{"avery_sample", {P(180, 520), P(600, 460), P(1050, 500)}, 1.8, {1, 4, 1}},
          {"blake_sample", {P(1050, 480), P(550, 480), P(180, 480)}, 1.7, {1, 5, 1}}}},
        {{"transit_security_queue"},
         {{"avery_sample", {P(250, 500), P(450, 480), P(680, 460), P(900, 460)}, 0.9, {3, 6, 5, 2}}}},
        {{"transit_airside_restricted"},
         {{"face_sample_2", {P(160, 580), P(520, 460), P(520, 460), P(160, 580)}, 1.2, {1, 6, 4, 1}}}},
        {{"hospital_triage"},
         {{"avery_sample", {P(280, 520), P(480, 460), P(650, 460), P(280, 520)}, 0.8, {2, 12, 8, 2}},
          {"blake_sample", {P(720, 360), P(750, 360), P(720, 360)}, 0.3, {15, 10, 12}}}},
        {{"hospital_pharmacy_restricted"},
         {{"casey_sample", {P(500, 400), P(560, 400), P(500, 400)}, 0.4, {10, 8, 10}},
          {"face_sample_2", {P(160, 580), P(480, 460), P(480, 460), P(160, 580)}, 1.1, {1, 5, 4, 1}}}},
        {{"ev_charging_bays"},
         {{"avery_sample", {P(320, 480), P(520, 420), P(520, 420), P(320, 480)}, 1.1, {2, 15, 10, 2}}}},
        {{"solar_inverter_restricted"},
         {{"face_sample_2", {P(150, 580), P(480, 450), P(480, 450), P(150, 580)}, 1.2, {1, 6, 5, 1}}}},
        {{"valet_portecochere"},
         {{"avery_sample", {P(250, 500), P(580, 450), P(850, 480)}, 1.3, {2, 8, 2}},
          {"blake_sample", {P(580, 420), P(620, 420), P(580, 420)}, 1.8, {4, 6, 4}}}},
        {{"valet_staging"}, {{"casey_sample", {P(450, 420), P(620, 420), P(450, 420)}, 1.5, {6, 8, 6}}}},
    };
    return scenes;
}

} // namespace

std::vector<SceneAgent> scene_agents(const std::string& scene_key)
{
    for (const auto& scene : catalogue())
        if (std::find(scene.keys.begin(), scene.keys.end(), scene_key) != scene.keys.end())
            return scene.agents;
    return {{"avery_sample", {P(300, 400), P(700, 400)}, 1.0, {2, 2}}};
}

std::vector<std::string> catalogued_scene_keys()
{
    std::vector<std::string> keys;
    for (const auto& scene : catalogue())
        keys.insert(keys.end(), scene.keys.begin(), scene.keys.end());
    return keys;
}

} // namespace qv::synthetic
