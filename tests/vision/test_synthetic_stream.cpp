// Synthetic scenes: agent walking and standing times on a stepped clock, the
// frame size whatever the scene or camera size, the scene catalogue and the
// backdrop rules, and the banner label.

#include "support/temp_dir.h"
#include "vision/synthetic_scenes.h"
#include "vision/synthetic_stream.h"
#include "vision/tracker_test_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace qv {
namespace {

using synthetic::Furniture;

// A, B, A: stand 1 s at A, walk 102 px to B at 40 px/s, stand 2 s, walk
// back, stand 3 s at the last stop, then 1 s at A again (no walk between).
class SyntheticAgentRoute : public ::testing::Test {
protected:
    struct Stop {
        int at_ms;
        cv::Point2d where;
        std::size_t index;
    };

    // Steps the clock and the agent every 100 ms, noting each new stop.
    std::vector<Stop> run_for(int total_ms)
    {
        std::vector<Stop> stops;
        for (int t = 0; t <= total_ms; t += 100) {
            const bool was_paused = agent.paused();
            agent.update(0.1);
            if (agent.paused() && !was_paused)
                stops.push_back({t, agent.position(), agent.current_index()});
            clock.advance_ms(100);
        }
        return stops;
    }

    const cv::Point2d a{100, 300};
    const cv::Point2d b{202, 300};
    test::StandingClock clock;
    PersonAgent agent{cv::Mat(), {a, b, a}, 1.0, {1.0, 2.0, 3.0}, cv::Scalar(100, 100, 150)};
};

TEST_F(SyntheticAgentRoute, StandsWalksAndStandsAgainInTurn)
{
    const auto stops = run_for(12500);
    ASSERT_EQ(stops.size(), 4u);
    // Stand at A until 1.0 s; 25 steps of 4 px (1.1 .. 3.5 s) leave 2 px,
    // close enough to arrive at 3.6 s.
    EXPECT_EQ(stops[0].at_ms, 0);
    EXPECT_EQ(stops[0].where, a);
    EXPECT_EQ(stops[1].at_ms, 3600);
    EXPECT_EQ(stops[1].where, b);
    EXPECT_EQ(stops[1].index, 1u);
    // 2 s at B (until 5.6 s), 25 steps back, arrive at 8.2 s.
    EXPECT_EQ(stops[2].at_ms, 8200);
    EXPECT_EQ(stops[2].where, a);
    EXPECT_EQ(stops[2].index, 2u);
    // 3 s at the third stop, then the first stop's 1 s without moving.
    EXPECT_EQ(stops[3].at_ms, 11300);
    EXPECT_EQ(stops[3].where, a);
    EXPECT_EQ(stops[3].index, 0u);
    // Walking to B again after that.
    EXPECT_FALSE(agent.paused());
    EXPECT_GT(agent.position().x, a.x);
}

TEST(SyntheticAgent, FewerThanTwoWaypointsNeverMove)
{
    test::StandingClock clock;
    PersonAgent lone(cv::Mat(), {{50, 60}}, 2.0, {}, cv::Scalar());
    PersonAgent nowhere(cv::Mat(), {}, 2.0, {}, cv::Scalar());
    for (int i = 0; i < 50; ++i) {
        lone.update(0.1);
        nowhere.update(0.1);
        clock.advance_ms(100);
    }
    EXPECT_EQ(lone.position(), cv::Point2d(50, 60));
    EXPECT_EQ(nowhere.position(), cv::Point2d(300, 300));
    EXPECT_DOUBLE_EQ(lone.pause_time(5), 2.0);
}

TEST(SyntheticStream, WalkingUsesTheFrameGapClampedTo10To100Ms)
{
    test::StandingClock clock;
    test::TempDir no_photos;
    // The fallback scene: one walker from (300, 400) to (700, 400) at speed 1.
    SyntheticCCTVStream stream(3, "no_such_scene", 1280, 720, no_photos.path());
    ASSERT_EQ(stream.agents().size(), 1u);
    stream.get_frame(); // starts standing at the first stop for 2 s
    clock.advance_ms(2000);
    stream.get_frame(); // the stand ends; no step yet
    ASSERT_EQ(stream.agents()[0].position().x, 300.0);

    clock.advance_ms(500);
    stream.get_frame();
    EXPECT_DOUBLE_EQ(stream.agents()[0].position().x, 304.0); // 0.1 s x 40 px/s, not 0.5 s

    clock.advance_ms(2);
    stream.get_frame();
    EXPECT_NEAR(stream.agents()[0].position().x, 304.4, 1e-9); // at least 0.01 s
}

TEST(SyntheticStream, EveryKnownAndUnknownSceneDrawsAFrameOfTheCameraSize)
{
    test::TempDir no_photos;
    std::vector<std::string> keys = synthetic::catalogued_scene_keys();
    for (const char* extra : {"factory_entrance", "hospital_ward", "school_hallway", "transit_platform", "valet_deck",
                              "warehouse_packing", "ev_idle_stall", "solar_array_field", "", "UNKNOWN Scene!"})
        keys.emplace_back(extra);
    for (const auto& key : keys) {
        SyntheticCCTVStream stream(1, key, 1280, 720, no_photos.path());
        for (int i = 0; i < 3; ++i) {
            const cv::Mat frame = stream.get_frame();
            ASSERT_EQ(frame.size(), cv::Size(1280, 720)) << key;
            ASSERT_EQ(frame.type(), CV_8UC3) << key;
        }
    }
}

TEST(SyntheticStream, OddAndMissingCameraSizes)
{
    test::TempDir no_photos;
    struct Case {
        int width, height;
        cv::Size expected;
    };
    const Case cases[] = {
        {641, 361, {641, 361}}, {16, 16, {16, 16}},     {1, 1, {1, 1}},          {1920, 1080, {1920, 1080}},
        {0, 0, {1280, 720}},    {-5, 480, {1280, 480}}, {640, 0, {640, 720}},
    };
    for (const auto& c : cases) {
        for (const char* key : {"office_restricted", "transit_security_queue", "hospital_pharmacy_restricted"}) {
            SyntheticCCTVStream stream(9, key, c.width, c.height, no_photos.path());
            EXPECT_EQ(stream.get_frame().size(), c.expected) << key << " " << c.width << "x" << c.height;
        }
    }
}

TEST(SyntheticStream, SmallerCameraShowsTheUpperLeftOfTheLayout)
{
    test::TempDir no_photos;
    SyntheticCCTVStream full(1, "office_workstation", 1280, 720, no_photos.path());
    SyntheticCCTVStream small(1, "office_workstation", 640, 360, no_photos.path());
    // Below the banner and left of the walkers, the two frames agree pixel for pixel.
    const cv::Rect still(0, 40, 300, 200);
    const cv::Mat a = full.get_frame()(still);
    const cv::Mat b = small.get_frame()(still);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(SyntheticStream, SceneKeyAndLabel)
{
    test::TempDir no_photos;
    EXPECT_EQ(SyntheticCCTVStream(7, "Office_Workstation", 1280, 720, no_photos.path()).camera_label(),
              "CAM 07 - OFFICE WORKSTATION");
    EXPECT_EQ(SyntheticCCTVStream(123, "retail_shelf", 1280, 720, no_photos.path()).camera_label(),
              "CAM 123 - RETAIL SHELF");
    SyntheticCCTVStream defaulted(1);
    EXPECT_EQ(defaulted.scene_key(), "workstation");
    EXPECT_EQ(defaulted.agents().size(), 2u);
}

TEST(SyntheticScenes, CatalogueEntries)
{
    const auto workstation = synthetic::scene_agents("office_workstation");
    ASSERT_EQ(workstation.size(), 2u);
    EXPECT_EQ(workstation[1].photo_stem, "blake_sample");
    EXPECT_EQ(workstation[1].waypoints.size(), 5u);
    EXPECT_DOUBLE_EQ(workstation[1].speed, 1.8);
    EXPECT_EQ(synthetic::scene_agents("workstation").size(), 2u);

    const auto fallback = synthetic::scene_agents("valet_deck");
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0].photo_stem, "avery_sample");
    EXPECT_EQ(fallback[0].waypoints, (std::vector<cv::Point2d>{{300, 400}, {700, 400}}));

    for (const auto& key : synthetic::catalogued_scene_keys())
        for (const auto& agent : synthetic::scene_agents(key))
            EXPECT_EQ(agent.pause_seconds.size(), agent.waypoints.size()) << key << " " << agent.photo_stem;
}

TEST(SyntheticScenes, BackdropRuleIsTheFirstThatMatchesTheKey)
{
    using F = Furniture;
    struct Case {
        const char* key;
        std::vector<F> furniture;
    };
    const Case cases[] = {
        {"office_workstation", {F::Desks}},
        {"office_restricted", {F::ServerVault}},
        {"hotel_penthouse_restricted", {F::ServerVault}},
        {"hospital_pharmacy_restricted", {F::ServerVault}},
        {"office_breakroom", {}},
        {"retail_shelf_electronics", {F::ProductShelves}},
        {"retail_checkout", {F::Register}},
        {"retail_entrance", {F::StoreEntrance}},
        {"factory_machinery", {F::Press}},
        {"factory_packing", {}},
        {"school_classroom", {F::Classroom}},
        {"school_gate", {F::SchoolGate}},
        {"hotel_lobby", {F::Reception}},
        {"hotel_vip_lounge", {}},
        {"warehouse_dock", {F::LoadingBays}},
        {"warehouse_forklift_hazard", {F::ForkliftLane}},
        {"transit_concourse", {F::DeparturesBoard}},
        {"transit_security_queue", {F::DeparturesBoard, F::ScreeningLane}},
        {"hospital_triage", {F::CareArea}},
        {"ev_charging_bays", {F::ChargingBays}},
        {"ev_idle_stall", {F::ChargingBays}},
        {"solar_array_field", {F::SolarPanels}},
        {"valet_deck", {F::ValetStand}},
        {"no_such_scene", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synthetic::backdrop_for(c.key), c.furniture) << c.key;
}

} // namespace
} // namespace qv
