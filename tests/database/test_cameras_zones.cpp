// Cameras and zones: round trips, the camera list order and filters, the
// normalisation of old rows, and zones whose stored polygon is damaged.

#include "support/test_database.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv {
namespace {

using test::TestDatabase;

std::vector<std::int64_t> ids_of(const std::vector<Camera>& cameras)
{
    std::vector<std::int64_t> ids;
    for (const auto& camera : cameras)
        ids.push_back(camera.id.value());
    return ids;
}

class CameraStore : public ::testing::Test {
protected:
    std::int64_t add(const std::string& name, const std::string& type, const std::string& mode = "office",
                     bool active = true)
    {
        Camera camera;
        camera.name = name;
        camera.source = "src:" + name;
        camera.camera_type = type;
        camera.mode = mode;
        camera.is_active = active;
        return db->add_camera(camera);
    }

    TestDatabase db;
};

TEST_F(CameraStore, AddSetsIdAndEveryFieldReadsBackUnchanged)
{
    Camera camera;
    camera.name = "Pforte \"Nord\"; 北门 🚪";
    camera.source = "rtsp://admin:pa'ss@10.0.0.7:554/stream1";
    camera.camera_type = "rtsp";
    camera.location = "Gebäude C; 'Loading' bay";
    camera.is_active = false;
    camera.fps = 15;
    camera.width = 640;
    camera.height = 480;
    camera.mode = "retail";

    const std::int64_t id = db->add_camera(camera);
    ASSERT_EQ(camera.id, id);

    const auto cameras = db->get_cameras();
    ASSERT_EQ(cameras.size(), 1u);
    const Camera& read = cameras[0];
    EXPECT_EQ(read.id, id);
    EXPECT_EQ(read.name, camera.name);
    EXPECT_EQ(read.source, camera.source);
    EXPECT_EQ(read.camera_type, "rtsp");
    EXPECT_EQ(read.location, camera.location);
    EXPECT_FALSE(read.is_active);
    EXPECT_EQ(read.fps, 15);
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 480);
    EXPECT_EQ(read.mode, "retail");
}

TEST_F(CameraStore, EmptyModeIsStoredAsOfficeOnAddAndUpdate)
{
    Camera camera;
    camera.name = "Desk";
    camera.source = "0";
    camera.mode = "";
    db->add_camera(camera);
    const std::string id = std::to_string(*camera.id);
    EXPECT_EQ(db.scalar("SELECT mode FROM cameras WHERE id = " + id), "office");

    camera.mode = "factory";
    db->update_camera(camera);
    EXPECT_EQ(db.scalar("SELECT mode FROM cameras WHERE id = " + id), "factory");
    camera.mode = "";
    db->update_camera(camera);
    EXPECT_EQ(db.scalar("SELECT mode FROM cameras WHERE id = " + id), "office");
}

TEST_F(CameraStore, UpdateRewritesTheRowAndIgnoresUnknownIds)
{
    const std::int64_t id = add("Old", "synthetic");
    const std::int64_t other = add("Other", "synthetic");

    Camera changed;
    changed.id = id;
    changed.name = "New";
    changed.source = "http://cam/video";
    changed.camera_type = "ip";
    changed.location = "Yard";
    changed.is_active = false;
    changed.fps = 10;
    changed.width = 1920;
    changed.height = 1080;
    changed.mode = "warehouse";
    db->update_camera(changed);

    Camera ghost = changed;
    ghost.id = 999;
    ghost.name = "Ghost";
    db->update_camera(ghost);

    const auto cameras = db->get_cameras();
    ASSERT_EQ(cameras.size(), 2u);
    const Camera& read = cameras[0]; // "ip" is a live type, so it sorts first
    EXPECT_EQ(read.id, id);
    EXPECT_EQ(read.name, "New");
    EXPECT_EQ(read.source, "http://cam/video");
    EXPECT_EQ(read.location, "Yard");
    EXPECT_FALSE(read.is_active);
    EXPECT_EQ(read.fps, 10);
    EXPECT_EQ(read.width, 1920);
    EXPECT_EQ(read.height, 1080);
    EXPECT_EQ(read.mode, "warehouse");
    EXPECT_EQ(cameras[1].id, other);
    EXPECT_EQ(cameras[1].name, "Other");
}

TEST_F(CameraStore, DeleteRemovesTheCameraButLeavesItsZones)
{
    const std::int64_t id = add("Gate", "synthetic");
    Zone zone;
    zone.camera_id = id;
    zone.name = "Gate area";
    db->add_zone(zone);

    db->delete_camera(id);

    EXPECT_TRUE(db->get_cameras().empty());
    EXPECT_EQ(db->get_zones_for_camera(id).size(), 1u);
}

TEST_F(CameraStore, LiveSourcesComeFirstThenAscendingId)
{
    const auto s1 = add("s1", "synthetic");
    const auto r = add("r", "rtsp");
    const auto f = add("f", "file");
    const auto w = add("w", "webcam");
    const auto s2 = add("s2", "synthetic");
    const auto ip = add("ip", "ip");
    // Every word a network camera was ever stored under counts as live.
    const auto ip_camera = add("ipc", "ip_camera");
    const auto upper = add("R2", " RTSP ");

    EXPECT_EQ(ids_of(db->get_cameras()), (std::vector<std::int64_t>{r, w, ip, ip_camera, upper, s1, f, s2}));
}

TEST(CameraSourceKindWords, EveryStoredWordReadsAsItsKindAndNewRowsGetOneWord)
{
    using K = CameraSourceKind;
    const struct {
        const char* stored;
        std::optional<K> kind;
    } cases[] = {
        {"rtsp", K::Network},  {"ip_camera", K::Network}, {"ip", K::Network}, {" IP_Camera ", K::Network},
        {"RTSP", K::Network},  {"webcam", K::Webcam},     {"Webcam", K::Webcam}, {"file", K::File},
        {"synthetic", K::Synthetic}, {"SYNTHETIC", K::Synthetic}, {"", std::nullopt}, {"http", std::nullopt},
        {"ip camera", std::nullopt}, {"usb", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(camera_source_kind_from_text(c.stored), c.kind) << "'" << c.stored << "'";

    for (const K kind : {K::Network, K::Webcam, K::File, K::Synthetic}) {
        const std::string_view written = camera_source_kind_text(kind);
        EXPECT_EQ(camera_source_kind_from_text(written), kind) << written;
        EXPECT_EQ(camera_source_kind_words(kind).front(), written) << "the written word leads its list";
    }
    EXPECT_EQ(camera_source_kind_text(K::Network), "rtsp") << "what earlier versions read as a network camera";
}

TEST_F(CameraStore, ActiveAndModeFiltersCombine)
{
    const auto retail_synthetic = add("rs", "synthetic", "retail");
    add("ro", "rtsp", "retail", /*active=*/false);
    const auto retail_webcam = add("rw", "webcam", "retail");
    const auto office_rtsp = add("or", "rtsp", "office");
    add("oi", "synthetic", "office", /*active=*/false);

    EXPECT_EQ(ids_of(db->get_cameras(true, "retail")), (std::vector<std::int64_t>{retail_webcam, retail_synthetic}));
    EXPECT_EQ(ids_of(db->get_cameras(true)), (std::vector<std::int64_t>{retail_webcam, office_rtsp, retail_synthetic}));
    EXPECT_EQ(db->get_cameras(false, "retail").size(), 3u);
    EXPECT_TRUE(db->get_cameras(false, "hospital").empty());
    // An empty mode filters nothing, like an absent one.
    EXPECT_EQ(db->get_cameras(false, "").size(), 5u);
}

TEST_F(CameraStore, RowsFromOlderVersionsReadWithUsableDefaults)
{
    exec_sql(db->get_connection(),
             "INSERT INTO cameras (name, source, camera_type, location, fps, width, height, mode) "
             "VALUES ('legacy', '0', 'webcam', NULL, 0, NULL, 0, NULL)");
    exec_sql(db->get_connection(),
             "INSERT INTO cameras (name, source, camera_type, location, fps, width, height, mode) "
             "VALUES ('blank', '1', 'webcam', '', NULL, 0, NULL, '')");

    const auto cameras = db->get_cameras();
    ASSERT_EQ(cameras.size(), 2u);
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.name);
        EXPECT_EQ(camera.location, "");
        EXPECT_EQ(camera.fps, 30);
        EXPECT_EQ(camera.width, 1280);
        EXPECT_EQ(camera.height, 720);
        EXPECT_EQ(camera.mode, "office");
    }
    // They read as office cameras, so the office list shows them.
    EXPECT_EQ(db->get_cameras(false, "office").size(), 2u);
}

class ZoneStore : public ::testing::Test {
protected:
    // Writes a zone row exactly as given, the way an old or foreign writer might.
    std::int64_t insert_raw_zone(std::int64_t camera_id, const std::string& name, const std::string& polygon_text)
    {
        sqlite3* connection = db->get_connection();
        Statement statement(connection, "INSERT INTO zones (camera_id, name, zone_type, polygon_coords) "
                                        "VALUES (?, ?, 'workstation', ?)");
        statement.bind_all(camera_id, name, polygon_text).run();
        return sqlite3_last_insert_rowid(connection);
    }

    TestDatabase db;
};

TEST_F(ZoneStore, AddStoresPolygonAsJsonPairsAndReadsEveryFieldBack)
{
    Zone zone;
    zone.camera_id = 3;
    zone.name = "Caisse \"A\"; 收银台";
    zone.zone_type = "restricted";
    zone.polygon_coords = {{0.1, 0.2}, {0.9, 0.2}, {0.9, 0.95}, {0.0, 1.0}};
    zone.color_hex = "#e74c3c";
    zone.min_access_level = 4;

    const std::int64_t id = db->add_zone(zone);
    ASSERT_EQ(zone.id, id);

    const auto stored = nlohmann::json::parse(db.scalar("SELECT polygon_coords FROM zones"));
    EXPECT_EQ(stored, nlohmann::json::parse("[[0.1,0.2],[0.9,0.2],[0.9,0.95],[0.0,1.0]]"));

    const auto zones = db->get_zones_for_camera(3);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].id, id);
    EXPECT_EQ(zones[0].camera_id, 3);
    EXPECT_EQ(zones[0].name, zone.name);
    EXPECT_EQ(zones[0].zone_type, "restricted");
    EXPECT_EQ(zones[0].polygon_coords, zone.polygon_coords);
    EXPECT_EQ(zones[0].color_hex, "#e74c3c");
    EXPECT_EQ(zones[0].min_access_level, 4);
}

TEST_F(ZoneStore, ListsOnlyTheCamerasZonesInIdOrder)
{
    Zone a, b, c;
    a.camera_id = 1;
    a.name = "a";
    b.camera_id = 2;
    b.name = "b";
    c.camera_id = 1;
    c.name = "c";
    db->add_zone(a);
    db->add_zone(b);
    db->add_zone(c);

    const auto zones = db->get_zones_for_camera(1);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].name, "a");
    EXPECT_EQ(zones[1].name, "c");
    EXPECT_TRUE(db->get_zones_for_camera(99).empty());
}

TEST_F(ZoneStore, UpdateRewritesTheZoneButNeverMovesItToAnotherCamera)
{
    Zone zone;
    zone.camera_id = 5;
    zone.name = "Desk";
    zone.polygon_coords = {{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}};
    db->add_zone(zone);

    zone.camera_id = 6;
    zone.name = "Break";
    zone.zone_type = "break_room";
    zone.polygon_coords = {{0.5, 0.5}, {0.6, 0.5}, {0.6, 0.6}, {0.5, 0.6}};
    zone.color_hex = "#2ecc71";
    zone.min_access_level = 2;
    db->update_zone(zone);

    EXPECT_TRUE(db->get_zones_for_camera(6).empty());
    const auto zones = db->get_zones_for_camera(5);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].name, "Break");
    EXPECT_EQ(zones[0].zone_type, "break_room");
    EXPECT_EQ(zones[0].polygon_coords, zone.polygon_coords);
    EXPECT_EQ(zones[0].color_hex, "#2ecc71");
    EXPECT_EQ(zones[0].min_access_level, 2);
}

TEST_F(ZoneStore, DeleteRemovesOnlyThatZone)
{
    Zone keep, drop;
    keep.name = "keep";
    drop.name = "drop";
    db->add_zone(keep);
    db->add_zone(drop);

    db->delete_zone(*drop.id);

    const auto zones = db->get_zones_for_camera(1);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].id, keep.id);
}

TEST_F(ZoneStore, EmptyColourAndMissingAccessLevelReadAsDefaults)
{
    exec_sql(db->get_connection(),
             "INSERT INTO zones (camera_id, name, polygon_coords, color_hex, min_access_level) "
             "VALUES (1, 'old', '[]', '', 0), (1, 'older', '[]', NULL, NULL)");

    for (const Zone& zone : db->get_zones_for_camera(1)) {
        SCOPED_TRACE(zone.name);
        EXPECT_EQ(zone.color_hex, "#3498db");
        EXPECT_EQ(zone.min_access_level, 1);
    }
}

TEST_F(ZoneStore, EmptyAndIntegerPolygonTextsAreValid)
{
    insert_raw_zone(1, "empty", "");
    insert_raw_zone(1, "integers", "[[0, 1], [1, 1], [1, 0]]");

    testing::internal::CaptureStdout();
    const auto zones = db->get_zones_for_camera(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_EQ(zones.size(), 2u);
    EXPECT_TRUE(zones[0].polygon_coords.empty());
    EXPECT_EQ(zones[1].polygon_coords, (PolygonPoints{{0, 1}, {1, 1}, {1, 0}}));
}

// A damaged polygon must not hide the camera's other zones: the zone reads
// with no corners and one line names it.
TEST_F(ZoneStore, UnreadablePolygonReadsEmptyAndKeepsTheOtherZones)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"not JSON", "[[0.1, 0.2], [0.3"},
        {"plain word", "garbage"},
        {"object", R"({"x": 0.1, "y": 0.2})"},
        {"number", "42"},
        {"null", "null"},
        {"string", R"("[[0.1, 0.2]]")"},
        {"flat list", "[0.1, 0.2, 0.3, 0.4]"},
        {"text coordinate", R"([[0.1, 0.2], [0.3, "0.4"]])"},
        {"boolean coordinate", "[[true, false]]"},
        {"null coordinate", "[[0.1, null]]"},
        {"one coordinate", "[[0.1, 0.2], [0.3]]"},
        {"three coordinates", "[[0.1, 0.2, 0.3]]"},
        {"nested too deep", "[[[0.1, 0.2]]]"},
    };
    std::int64_t camera_id = 100;
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        ++camera_id;
        Zone before;
        before.camera_id = camera_id;
        before.name = "before";
        before.polygon_coords = {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}};
        db->add_zone(before);
        const std::int64_t bad_id = insert_raw_zone(camera_id, "damaged", text);
        Zone after = before;
        after.name = "after";
        db->add_zone(after);

        testing::internal::CaptureStdout();
        std::vector<Zone> zones;
        EXPECT_NO_THROW(zones = db->get_zones_for_camera(camera_id));
        const std::string output = testing::internal::GetCapturedStdout();

        ASSERT_EQ(zones.size(), 3u);
        EXPECT_EQ(zones[0].polygon_coords, before.polygon_coords);
        EXPECT_EQ(zones[1].id, bad_id);
        EXPECT_EQ(zones[1].name, "damaged");
        EXPECT_TRUE(zones[1].polygon_coords.empty());
        EXPECT_EQ(zones[2].polygon_coords, after.polygon_coords);

        EXPECT_TRUE(output.starts_with("[DB] Zone " + std::to_string(bad_id) + " ")) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

} // namespace
} // namespace qv
