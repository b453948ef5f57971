// Seeding of the demonstration cameras, their zones and the clock-out zone.

#include "config/constants.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

namespace qv {
namespace {

using test::TestDatabase;

// Checks what the seeder writes into a new database and what it leaves alone when it runs again.
// kExpectedPresets lists cameras in insertion order, and the zone_rule of a row is the key into
// expected_zones(), so the two tables must change together. A fixture holds a TestDatabase of its
// own, so literal ids such as 2, 41 or 42 follow from the seeding order. DemoClipCamera adds the
// program folder where the clip is looked up, and ClockOutZone tests the clock-out rule on bare
// camera ids.
struct ExpectedPreset {
    const char* mode;
    const char* name;
    int zone_rule; // 1 restricted, 2 asset, 3 operations, 4 lounge, 5 gate
};

// Every preset in insertion order, with the zone rule its name must select.
constexpr std::array<ExpectedPreset, 40> kExpectedPresets{{
    {"office", "CAM 01 - Office Workstations", 3},
    {"office", "CAM 02 - Secure Server Vault [Restricted]", 1},
    {"office", "CAM 03 - Employee Lounge & Cafeteria", 4},
    {"office", "CAM 04 - Lobby Access Turnstiles", 3},
    {"school", "CAM 01 - Main Campus Gate", 5},
    {"school", "CAM 02 - Classroom 4B Lecture Hall", 3},
    {"school", "CAM 03 - Chemistry Lab [Restricted]", 1},
    {"school", "CAM 04 - Student Hallway & Lockers", 5},
    {"retail", "CAM 01 - Store Entrance & Footfall", 5},
    {"retail", "CAM 02 - Electronics Display Shelf", 2},
    {"retail", "CAM 03 - Cashier Checkout Counter", 5},
    {"retail", "CAM 04 - Inventory Stockroom [Restricted]", 1},
    {"factory", "CAM 01 - Assembly Line Alpha", 3},
    {"factory", "CAM 02 - Heavy Pressing Bay [Hazard Zone]", 1},
    {"factory", "CAM 03 - Packaging & QC Station", 5},
    {"factory", "CAM 04 - Warehouse & Shift Clock-In", 5},
    {"hotels", "CAM 01 - Grand Lobby & Concierge", 3},
    {"hotels", "CAM 02 - VIP Executive Club Lounge", 4},
    {"hotels", "CAM 03 - Penthouse Private Elevator [Restricted]", 1},
    {"hotels", "CAM 04 - Hotel Porte-Cochere Drop-Off", 5},
    {"warehouse", "CAM 01 - Freight Dock Bays 1-4", 2},
    {"warehouse", "CAM 02 - Forklift Transit Aisle [Hazard Zone]", 1},
    {"warehouse", "CAM 03 - Pallet Packing & QC Inspection", 5},
    {"warehouse", "CAM 04 - Distribution Gatehouse Clock-In", 5},
    {"transit", "CAM 01 - Terminal Central Concourse FIDS", 3},
    {"transit", "CAM 02 - TSA Security Screening Checkpoint", 5},
    {"transit", "CAM 03 - Gate B14 Boarding Corridor", 5},
    {"transit", "CAM 04 - Airside Tarmac Access Door [Restricted]", 1},
    {"hospital", "CAM 01 - Emergency Triage Waiting Lounge", 3},
    {"hospital", "CAM 02 - Inpatient Ward Rounding Corridor", 5},
    {"hospital", "CAM 03 - Central Narcotics Pharmacy [Restricted]", 1},
    {"hospital", "CAM 04 - ER Ambulance Trauma Intake Bay", 5},
    {"solar_ev", "CAM 01 - Ultra-Fast DC EV Charging Bays", 2},
    {"solar_ev", "CAM 02 - Charger Loitering & Overstay Lane", 5},
    {"solar_ev", "CAM 03 - Solar Inverter Transformer Yard [Restricted]", 1},
    {"solar_ev", "CAM 04 - Solar Array Perimeter North Fence", 5},
    {"valet", "CAM 01 - Porte-Cochere Vehicle Drop-Off", 5},
    {"valet", "CAM 02 - Valet Key Dispatch & Command Podium", 3},
    {"valet", "CAM 03 - Multi-Level Staging Ramp Transit", 5},
    {"valet", "CAM 04 - Guest Vehicle Delivery Return Lane", 5},
}};

// One zone as the seeder should write it. Corners are compared with ==, so the decimals, the
// starting corner and the direction round the shape must match the seeder's own list; the same
// rectangle begun at another corner fails.
struct ExpectedZone {
    const char* name;
    const char* type;
    PolygonPoints corners;
    int min_access_level;
};

// The map is a function-local static, built on the first call, so the returned reference stays
// valid. A zone_rule without an entry makes at() throw, which fails the test.
const std::map<int, ExpectedZone>& expected_zones()
{
    static const std::map<int, ExpectedZone> zones = {
        {1, {"Secure Vault Zone [RESTRICTED]", "restricted", {{0.22, 0.22}, {0.8, 0.22}, {0.8, 0.85}, {0.22, 0.85}}, 3}},
        {2, {"High-Activity Asset Zone", "workstation", {{0.25, 0.3}, {0.85, 0.3}, {0.85, 0.7}, {0.25, 0.7}}, 1}},
        {3, {"Primary Operations Station", "workstation", {{0.2, 0.4}, {0.85, 0.4}, {0.85, 0.75}, {0.2, 0.75}}, 1}},
        {4, {"Executive Lounge & Dwell Area", "break_room", {{0.3, 0.35}, {0.85, 0.35}, {0.85, 0.75}, {0.3, 0.75}}, 1}},
        {5, {"Access Gate Area", "entry_exit", {{0.25, 0.45}, {0.75, 0.45}, {0.75, 0.85}, {0.25, 0.85}}, 1}},
    };
    return zones;
}

std::string count(TestDatabase& db, const std::string& table) { return db.scalar("SELECT COUNT(*) FROM " + table); }

class Seeding : public ::testing::Test {
protected:
    TestDatabase db;
};

TEST_F(Seeding, NewDatabaseGetsFortyPresetsWithTheirZonesInOrder)
{
    db->seed_mode_cameras();

    auto cameras = db->get_cameras();
    // 40 presets plus the clip camera make 41. ASSERT stops the test here, because the loop below
    // indexes cameras by preset position and would run past the end of a shorter list.
    ASSERT_EQ(cameras.size(), kExpectedPresets.size() + 1) << "the presets and the clip camera";
    // Sorting by id restores insertion order whatever order get_cameras() uses. The clip camera is
    // seeded last, so it lands at index 40, which the loop does not reach.
    std::sort(cameras.begin(), cameras.end(), [](const Camera& a, const Camera& b) { return *a.id < *b.id; });
    for (std::size_t i = 0; i < kExpectedPresets.size(); ++i) {
        const Camera& camera = cameras[i];
        const ExpectedPreset& preset = kExpectedPresets[i];
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(camera.id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(camera.name, preset.name);
        EXPECT_EQ(camera.mode, preset.mode);
        EXPECT_EQ(camera.camera_type, "synthetic");
        EXPECT_TRUE(camera.source.starts_with("synthetic:")) << camera.source;
        EXPECT_FALSE(camera.location.empty());
        EXPECT_TRUE(camera.is_active);
        EXPECT_EQ(camera.fps, 30);
        EXPECT_EQ(camera.width, 1280);
        EXPECT_EQ(camera.height, 720);

        const auto zones = db->get_zones_for_camera(*camera.id);
        ASSERT_EQ(zones.size(), 1u);
        // For the second preset, zone_rule 1 selects the vault zone, so the seeded row must carry
        // type restricted and access level 3; the other four rules expect level 1.
        const ExpectedZone& expected = expected_zones().at(preset.zone_rule);
        EXPECT_EQ(zones[0].name, expected.name);
        EXPECT_EQ(zones[0].zone_type, expected.type);
        EXPECT_EQ(zones[0].polygon_coords, expected.corners);
        EXPECT_EQ(zones[0].min_access_level, expected.min_access_level);
        EXPECT_EQ(zones[0].color_hex, "#3498db");
    }
}

TEST_F(Seeding, SourcesAndLocationsOfSamplePresets)
{
    db->seed_mode_cameras();
    // These rows cover what the first test leaves open, where the source is checked by prefix
    // alone. The stockroom row shows that a source need not follow the mode: a retail camera plays
    // synthetic:office_restricted.
    const std::vector<std::array<const char*, 3>> samples = {
        {"CAM 01 - Office Workstations", "synthetic:office_workstation", "Floor 2 - Engineering Bay"},
        {"CAM 04 - Inventory Stockroom [Restricted]", "synthetic:office_restricted", "Backroom Storage"},
        {"CAM 03 - Penthouse Private Elevator [Restricted]", "synthetic:hotel_penthouse_restricted",
         "Penthouse Elevator Foyer"},
        {"CAM 02 - Charger Loitering & Overstay Lane", "synthetic:ev_idle_stall", "Charging Canopy West"},
        {"CAM 04 - Guest Vehicle Delivery Return Lane", "synthetic:valet_return_lane", "Handover Bay 1-2"},
    };
    const auto cameras = db->get_cameras();
    for (const auto& [name, source, location] : samples) {
        SCOPED_TRACE(name);
        const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& c) { return c.name == name; });
        ASSERT_NE(found, cameras.end());
        EXPECT_EQ(found->source, source);
        EXPECT_EQ(found->location, location);
    }
}

TEST_F(Seeding, TheWalkByClipCameraGetsItsClockOutZoneWhenItIsCreated)
{
    db->seed_mode_cameras();

    const std::vector<Camera> cameras = db->get_cameras();
    const auto found = std::find_if(cameras.begin(), cameras.end(), [](const Camera& camera) {
        return camera.name == "CAM 05 - Demonstration Walk-By (video file)";
    });
    ASSERT_NE(found, cameras.end());
    // Seeding ends at id 41, so 46 belongs to no camera; a zone found there would wait for
    // whichever camera later received that id.
    EXPECT_TRUE(db->get_zones_for_camera(46).empty()) << "no zone waits for a camera not created yet";
    const auto zones = db->get_zones_for_camera(*found->id);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].name, "Clock-Out Stand Zone");
    EXPECT_EQ(zones[0].zone_type, "clock_out");
    // The outer parentheses keep the macro from splitting the braced list at its commas, since the
    // preprocessor does not treat braces as grouping.
    EXPECT_EQ(zones[0].polygon_coords, (PolygonPoints{{0.25, 0.2}, {0.75, 0.2}, {0.75, 0.95}, {0.25, 0.95}}));
    EXPECT_EQ(zones[0].color_hex, "#8B5CF6");
    EXPECT_EQ(zones[0].min_access_level, 1);
}

TEST_F(Seeding, TheDemonstrationCamerasComeOnceIntoANewDatabaseAndADeletedOneStaysDeleted)
{
    ASSERT_TRUE(db->seed_demo_cameras_if_due());
    EXPECT_EQ(count(db, "cameras"), "41");
    db->delete_camera(*db->get_cameras().front().id);
    // Three more calls stand for three program starts. Each returns false and adds nothing, so the
    // count stays at 41 - 1 = 40.
    for (int start = 0; start < 3; ++start)
        EXPECT_FALSE(db->seed_demo_cameras_if_due());
    EXPECT_EQ(count(db, "cameras"), "40");
    EXPECT_EQ(db->get_setting("demo_cameras_due"), "false");
}

TEST_F(Seeding, AnExistingDatabaseGetsNoDemonstrationCamerasAtAnUpgrade)
{
    test::TempDir dir;
    test::write_old_schema_database(dir / "old.db");
    DatabaseManager old((dir / "old.db").string());
    EXPECT_FALSE(old.seed_demo_cameras_if_due());
    EXPECT_EQ(old.get_cameras().size(), 1u) << "only the site's own camera";
}

TEST_F(Seeding, SecondStartAddsNothing)
{
    db->seed_mode_cameras();
    db->seed_mode_cameras();

    EXPECT_EQ(count(db, "cameras"), "41");
    EXPECT_EQ(count(db, "zones"), "41");
}

TEST_F(Seeding, RenamedPresetComesBackWithAFreshZone)
{
    db->seed_mode_cameras();
    // The false argument includes inactive cameras; true returns active ones alone, as the clip
    // camera test relies on. The copy keeps its id, so update_camera() changes this row instead of
    // adding one.
    Camera renamed = db->get_cameras(false, "office").front();
    ASSERT_EQ(renamed.name, "CAM 01 - Office Workstations");
    renamed.name = "Engineering Bay";
    db->update_camera(renamed);

    db->seed_mode_cameras();

    // Renaming frees the preset's name, so the next run inserts it again: 41 + 1 = 42 cameras, and
    // the new row gets id 42.
    EXPECT_EQ(count(db, "cameras"), "42");
    const auto office = db->get_cameras(false, "office");
    // Four office presets, the clip camera and the restored preset make six. back() takes the
    // newest, so the list must put the highest id last.
    ASSERT_EQ(office.size(), 6u);
    const Camera& restored = office.back();
    EXPECT_EQ(restored.name, "CAM 01 - Office Workstations");
    EXPECT_EQ(restored.id, 42);
    const auto zones = db->get_zones_for_camera(42);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].name, "Primary Operations Station");
    EXPECT_EQ(db->get_zones_for_camera(*renamed.id).size(), 1u);
}

TEST_F(Seeding, DeletedPresetZoneStaysDeleted)
{
    db->seed_mode_cameras();
    // Camera 2 is the server vault, whose one zone is removed. A zone is written together with a
    // new camera, so a later run that finds the camera present must not put the zone back.
    db->delete_zone(*db->get_zones_for_camera(2).front().id);

    db->seed_mode_cameras();

    EXPECT_TRUE(db->get_zones_for_camera(2).empty());
    EXPECT_EQ(count(db, "cameras"), "41");
}

TEST_F(Seeding, PresetNameUsedInAnotherModeStillCountsAsPresent)
{
    // Names are compared over every mode: a user who moved a preset camera to
    // another mode keeps it there.
    Camera moved;
    moved.name = "CAM 01 - Main Campus Gate";
    moved.source = "rtsp://gate";
    moved.camera_type = "rtsp";
    moved.mode = "office";
    db->add_camera(moved);

    db->seed_mode_cameras();

    // The moved camera takes the place of one preset: 1 + 39 presets + the clip camera = 41. The
    // school mode is therefore left with 4 - 1 = 3.
    EXPECT_EQ(count(db, "cameras"), "41");
    EXPECT_TRUE(db->get_zones_for_camera(*moved.id).empty());
    EXPECT_EQ(db->get_cameras(false, "school").size(), 3u);
}

TEST_F(Seeding, AFailureHalfWayLeavesNoCameraWithoutItsZone)
{
    // The 17th zone write fails, as a full disk would make it.
    exec_sql(db->get_connection(),
             "CREATE TRIGGER fail_seventeenth_zone BEFORE INSERT ON zones "
             "WHEN (SELECT COUNT(*) FROM zones) = 16 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");

    // With 16 zones stored, the trigger aborts the next insert. RAISE(ABORT) undoes just that
    // statement, so the zero counts below hold only if the seeder keeps the whole run in one
    // transaction and rolls it back.
    EXPECT_THROW(db->seed_mode_cameras(), DatabaseError);

    EXPECT_EQ(count(db, "cameras"), "0");
    EXPECT_EQ(count(db, "zones"), "0");

    // The trigger has to go before the retry, which would otherwise stop at the 17th zone again.
    exec_sql(db->get_connection(), "DROP TRIGGER fail_seventeenth_zone");
    db->seed_mode_cameras();
    EXPECT_EQ(count(db, "cameras"), "41");
    EXPECT_EQ(count(db, "zones"), "41");
}

// The program folder of this build, where the build put the clip.
class DemoClipCamera : public Seeding {
protected:
    // Member initialisers run before this body, so previous_ already holds the old folder when
    // set_base_dir() replaces it. Without the destructor, later tests in the same process would
    // run with this folder.
    DemoClipCamera() { config::set_base_dir(program_dir_); }
    ~DemoClipCamera() override { config::set_base_dir(previous_); }

    std::optional<Camera> clip_camera()
    {
        for (const Camera& camera : db->get_cameras())
            if (camera.name == kClipCamera)
                return camera;
        return std::nullopt;
    }

    static constexpr const char* kClipCamera = "CAM 05 - Demonstration Walk-By (video file)";
    const std::filesystem::path previous_ = config::BASE_DIR();
    // Members are initialised in the order they are declared, and clip_ is built from
    // program_dir_, so this line must stay above it.
    const std::filesystem::path program_dir_ = std::filesystem::path(QV_PROGRAM_BINARY).parent_path();
    const std::filesystem::path clip_ = program_dir_ / "resources" / "demo_walk_by.avi";
};

TEST_F(DemoClipCamera, IsAddedOffInOfficeModePlayingTheClipTheBuildMade)
{
    db->seed_mode_cameras();

    const auto camera = clip_camera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->id, 41) << "after the forty presets";
    EXPECT_EQ(camera->camera_type, "file");
    EXPECT_EQ(camera->mode, "office");
    EXPECT_FALSE(camera->is_active) << "off until the user turns it on";
    EXPECT_EQ(camera->source, clip_.string());
    const auto zones = db->get_zones_for_camera(*camera->id);
    ASSERT_EQ(zones.size(), 1u) << "where a new site tries the clock-out by gaze";
    EXPECT_EQ(zones[0].zone_type, "clock_out");
    EXPECT_EQ(db->get_cameras(true, "office").size(), 4u) << "the clip camera does not start by itself";

    cv::VideoCapture clip(camera->source);
    ASSERT_TRUE(clip.isOpened()) << camera->source;
    cv::Mat frame;
    ASSERT_TRUE(clip.read(frame));
    // The stored size and rate are compared with the file itself, so a clip built with another
    // format fails here until the seeded values follow it.
    EXPECT_EQ(frame.size(), cv::Size(camera->width, camera->height));
    EXPECT_DOUBLE_EQ(clip.get(cv::CAP_PROP_FPS), camera->fps);
}

TEST_F(DemoClipCamera, AClipOfAnotherProgramFolderIsPointedAtThisOneAndTheUsersOwnSourceIsKept)
{
    // A source is moved to this program folder when the type is file and the file name is the
    // clip's. The second case fails the name and the third fails the type, although its address
    // ends in the same name.
    struct Case {
        const char* label;
        const char* type;
        std::string source;
        bool repointed;
    };
    const Case cases[] = {
        {"the clip of a moved build folder", "file", "/old/build/resources/demo_walk_by.avi", true},
        {"the user's own video file", "file", "/videos/front_door.mp4", false},
        {"changed to a network camera", "rtsp", "rtsp://10.0.0.5/demo_walk_by.avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestDatabase fresh;
        fresh->seed_mode_cameras();
        Camera camera;
        for (const Camera& seeded : fresh->get_cameras())
            if (seeded.name == kClipCamera)
                camera = seeded;
        ASSERT_TRUE(camera.id);
        camera.camera_type = c.type;
        camera.source = c.source;
        // The clip camera is seeded switched off, so a seeder that rewrote the entire row would
        // show up as false here.
        camera.is_active = true;
        fresh->update_camera(camera);

        fresh->seed_mode_cameras();

        const auto cameras = fresh->get_cameras();
        EXPECT_EQ(cameras.size(), 41u);
        const auto after =
            std::find_if(cameras.begin(), cameras.end(), [&](const Camera& x) { return x.id == camera.id; });
        ASSERT_NE(after, cameras.end());
        EXPECT_EQ(after->source, c.repointed ? clip_.string() : c.source);
        EXPECT_TRUE(after->is_active) << "the user's choice stays";
    }
}

class ClockOutZone : public ::testing::Test {
protected:
    void add_zone(std::int64_t camera_id, const std::string& name, const std::string& type)
    {
        Zone zone;
        zone.camera_id = camera_id;
        zone.name = name;
        zone.zone_type = type;
        db->add_zone(zone);
    }

    TestDatabase db;
};

TEST_F(ClockOutZone, AddedOnlyWhenTheCameraHasNoWayOut)
{
    // The zone is withheld when a present zone has type clock_out or entry_exit, or has "clock" in
    // its name in upper or lower case. Stand and Door are blocked by type alone, TIMECLOCK by name
    // alone, as its type is general.
    struct Case {
        const char* label;
        const char* existing_name; // nullptr: the camera has no zone
        const char* existing_type;
        bool adds;
    };
    const Case cases[] = {
        {"no zones", nullptr, nullptr, true},
        {"plain workstation", "Desk Row", "workstation", true},
        {"restricted", "Vault", "restricted", true},
        {"clock_out type", "Stand", "clock_out", false},
        {"entry_exit type", "Door", "entry_exit", false},
        {"workstation named Clock", "Clock Desk", "workstation", false},
        {"name in capitals", "TIMECLOCK", "general", false},
        {"name in lower case", "front clock-in", "break_room", false},
    };
    std::int64_t camera_id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++camera_id;
        // The first case has null pointers, and building the std::string parameters of add_zone()
        // from null is undefined.
        if (c.existing_name)
            add_zone(camera_id, c.existing_name, c.existing_type);
        const std::size_t before = db->get_zones_for_camera(camera_id).size();

        db->seed_clockout_zone_if_missing(camera_id);

        const auto zones = db->get_zones_for_camera(camera_id);
        ASSERT_EQ(zones.size(), before + (c.adds ? 1 : 0));
        if (c.adds) {
            EXPECT_EQ(zones.back().name, "Clock-Out Stand Zone");
            EXPECT_EQ(zones.back().zone_type, "clock_out");
            EXPECT_EQ(zones.back().color_hex, "#8B5CF6");
        }
    }
}

TEST_F(ClockOutZone, RepeatedCallsAddOneZone)
{
    // The first call adds a zone of type clock_out, which is a way out, so the next two find it
    // and stop.
    db->seed_clockout_zone_if_missing(46);
    db->seed_clockout_zone_if_missing(46);
    db->seed_clockout_zone_if_missing(46);

    EXPECT_EQ(db->get_zones_for_camera(46).size(), 1u);
}

} // namespace
} // namespace qv
