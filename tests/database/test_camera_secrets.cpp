// Camera passwords are sealed apart from the address: on every write, and
// once for the rows an older version stored in clear.

#include "database/camera_secret.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qv::test {
namespace {

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every byte the database keeps on disk, after what SQLite writes lazily has been written.
std::string database_bytes(TestDatabase& db)
{
    return file_bytes(db.path()) + file_bytes(db.path().string() + "-wal");
}

TEST(CameraSecret, PasswordsLeaveTheSourceAndComeBack)
{
    const struct {
        const char* source;
        const char* stored;
        const char* user_info;
        const char* query;
    } cases[] = {
        {"rtsp://admin:Secr3t@10.0.0.8:554/live", "rtsp://admin:@10.0.0.8:554/live", "Secr3t", ""},
        {"RTSPS://admin:p%40ss@cam/x", "RTSPS://admin:@cam/x", "p%40ss", ""},
        // Older rows hold passwords as typed: "?", "/" and "#" belong to the password.
        {"rtsp://admin:pa?ss@cam/live", "rtsp://admin:@cam/live", "pa?ss", ""},
        {"rtsp://admin:a/b#c@cam:554/live", "rtsp://admin:@cam:554/live", "a/b#c", ""},
        {"http://admin:pw@cam:50662/videostream.cgi?user=admin&pwd=pw&x=1",
         "http://admin:@cam:50662/videostream.cgi?user=admin&pwd=&x=1", "pw", "pw"},
        {"HTTP://cam/videostream.cgi?PWD=a%26b&rate=0", "HTTP://cam/videostream.cgi?PWD=&rate=0", "", "a%26b"},
        // Typed before the dialog encoded passwords: "&" and "#" stay in the one sealed value.
        {"http://cam/videostream.cgi?user=u&pwd=x&y#z&rate=0", "http://cam/videostream.cgi?user=u&pwd=&rate=0", "",
         "x&y#z"},
        {"rtsp://admin@cam/live", "rtsp://admin@cam/live", "", ""},
        {"rtsp://cam/path@odd", "rtsp://cam/path@odd", "", ""},
        {"/videos/lobby.mp4", "/videos/lobby.mp4", "", ""},
        {"0", "0", "", ""},
        {"synthetic:hotel_lobby", "synthetic:hotel_lobby", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const SplitSource split = split_source_passwords(c.source);
        EXPECT_EQ(split.source, c.stored);
        EXPECT_EQ(split.passwords.user_info, c.user_info);
        EXPECT_EQ(split.passwords.query, c.query);
        EXPECT_EQ(join_source_passwords(split.source, split.passwords), c.source);
    }
}

TEST(CameraSecret, AStoredPasswordIsSealedAndReadBackWhole)
{
    TestDatabase db;
    Camera gate;
    gate.name = "Gate";
    gate.camera_type = "rtsp";
    gate.source = "rtsp://admin:Secr3tGate@10.0.0.8:554/live";
    const auto id = db->add_camera(gate);
    EXPECT_EQ(db.scalar("SELECT source FROM cameras WHERE id = " + std::to_string(id)),
              "rtsp://admin:@10.0.0.8:554/live");
    EXPECT_EQ(db.scalar("SELECT source_secret FROM cameras WHERE id = " + std::to_string(id)).rfind("qvprot1:", 0), 0u);
    gate.source = "rtsp://admin:N3wGatePw@10.0.0.8:554/live";
    db->update_camera(gate);
    for (const Camera& camera : db->get_cameras())
        if (camera.id == id)
            EXPECT_EQ(camera.source, "rtsp://admin:N3wGatePw@10.0.0.8:554/live");
    db.scalar("PRAGMA wal_checkpoint(PASSIVE)");
    const std::string bytes = database_bytes(db);
    EXPECT_EQ(bytes.find("Secr3tGate"), std::string::npos);
    EXPECT_EQ(bytes.find("N3wGatePw"), std::string::npos);
}

TEST(CameraSecret, ClearPasswordsOfAnOlderVersionAreSealedAtStart)
{
    TestDatabase db;
    Statement(db->get_connection(),
              "INSERT INTO cameras (name, source, camera_type, source_secret) VALUES ('Old', ?, 'rtsp', '')")
        .bind_all(std::string("rtsp://admin:0ldCl3arPw@10.0.0.9:554/live"))
        .run();
    Statement(db->get_connection(),
              "INSERT INTO cameras (name, source, camera_type, source_secret) VALUES ('Cgi', ?, 'http', NULL)")
        .bind_all(std::string("http://u:Cg1Pw@cam:50662/videostream.cgi?user=u&pwd=Cg1Pw"))
        .run();
    db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_NE(file_bytes(db.path()).find("0ldCl3arPw"), std::string::npos) << "the fixture starts in clear";

    DatabaseManager restarted(db.path());
    std::vector<std::string> sources;
    for (const Camera& camera : restarted.get_cameras())
        sources.push_back(camera.source);
    EXPECT_NE(std::find(sources.begin(), sources.end(), "rtsp://admin:0ldCl3arPw@10.0.0.9:554/live"), sources.end());
    EXPECT_NE(std::find(sources.begin(), sources.end(), "http://u:Cg1Pw@cam:50662/videostream.cgi?user=u&pwd=Cg1Pw"),
              sources.end());
    const std::string bytes = database_bytes(db);
    EXPECT_EQ(bytes.find("0ldCl3arPw"), std::string::npos);
    EXPECT_EQ(bytes.find("Cg1Pw"), std::string::npos);
}

} // namespace
} // namespace qv::test
