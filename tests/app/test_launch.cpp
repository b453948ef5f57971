// The command line, the data folder and its lock, and the headless service,
// on the program built in this tree (the portable layout).

#include "app/headless_check.h"
#include "app/program_run.h"
#include "database/schema.h"
#include "support/stream_servers.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>

namespace qv::test {
namespace {
namespace fs = std::filesystem;

// Each test starts the built program as a child process and judges it by its exit code, its output
// and the files it makes or leaves alone. The codes expected here are 0 for a finished request or
// a clean stop, 1 for a data folder or database it refuses, and 2 for a bad command line. Most
// tests keep the data folder apart from the program's own folder, so that a file landing in the
// wrong one shows. text_of turns a path into the string type that the argument lists take.
QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(Launch, HelpVersionAndBadOptionsEndAtOnce)
{
    ProgramFolder folder;
    struct Case {
        QStringList arguments;
        int code;
        std::string expected;
    };
    // Each row looks for one piece of text, so --help is run once per option it must list. All
    // rows share one program folder, which lets the single check after the loop cover every run.
    const Case cases[] = {
        {{"--version"}, 0, "Quorvantel 1.0.0"},
        {{"--help"}, 0, "--data-dir <dir>"},
        {{"--help"}, 0, "--headless"},
        {{"--help"}, 0, "--set-admin-pin"},
        // With a window: Qt takes its own options first, the rest must be ours.
        {{"-platform", "offscreen", "--no-such-option"}, 2, "Unknown option 'no-such-option'"},
        {{"-platform", "offscreen", "stray"}, 2, "Unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ProgramRun run(folder.binary(), c.arguments, {});
        EXPECT_EQ(run.wait_for_exit(30000), c.code);
        EXPECT_NE(run.output().find(c.expected), std::string::npos) << run.output();
    }
    EXPECT_FALSE(fs::exists(folder.dir() / "data")) << "nothing is made before the options are read";
}

TEST(Launch, HeadlessRecordsTheCameraUnderTheDataFolderAndEndsCleanlyOnSigterm)
{
    // The camera server has to be up first, because its URL is written into the data folder before
    // the program starts.
    StreamServer camera(StreamServer::Kind::Rtsp, free_local_port());
    ASSERT_TRUE(camera.start());
    ProgramFolder folder;
    TempDir data;
    prepare_single_camera(data.path(), camera.url());
    check_headless_recording(folder.binary(), data.path(), 20);
    EXPECT_TRUE(fs::is_regular_file(data / "secret.key")) << "the key lives in the named data folder";
    EXPECT_FALSE(fs::exists(folder.dir() / "data")) << "nothing lands beside the program";
}

TEST(Launch, ASecondProgramOnTheSameDataFolderIsRefusedAndAKilledOneLeavesNoLockBehind)
{
    ProgramFolder folder;
    TempDir data;
    const QStringList headless{"--headless", "--data-dir", text_of(data.path())};
    const fs::path log = data / "logs" / "quorvantel.log";
    constexpr const char* kRunning = "[Headless] Running";
    {
        ProgramRun first(folder.binary(), headless, log);
        ASSERT_TRUE(first.wait_for_output(kRunning)) << first.output();

        // Tries a windowed and a headless start while the first program still holds the folder,
        // since both must respect the same lock.
        for (const QStringList& arguments : {QStringList{"-platform", "offscreen", "--data-dir", text_of(data.path())},
                                            headless}) {
            ProgramRun second(folder.binary(), arguments, {});
            EXPECT_EQ(second.wait_for_exit(30000), 1);
            EXPECT_NE(second.output().find("Quorvantel is already running on the data folder " + data.path().string()),
                      std::string::npos)
                << second.output();
        }
        // SIGKILL leaves the program no chance to clean up, so the next start succeeds only if the
        // lock does not outlive its process.
        first.stop_with(SIGKILL);
    }
    ProgramRun again(folder.binary(), headless, log);
    ASSERT_TRUE(again.wait_for_output(kRunning)) << again.output();
    EXPECT_EQ(again.stop_with(SIGTERM), 0) << again.output();
}

// SQLite keeps this number in the database file itself; it is 0 until something sets it.
std::string user_version(const fs::path& db) { return query_file(db, "PRAGMA user_version"); }

TEST(Launch, ADatabaseOfANewerVersionIsRefusedAndLeftAsItIs)
{
    ProgramFolder folder;
    TempDir data;
    const fs::path db = data / "surveillance.db";
    {
        // Uses SQLite directly, so the file holds nothing but one foreign table and version 7. It
        // is closed again before the program opens it.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE later_feature(x); PRAGMA user_version = 7;", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    ProgramRun run(folder.binary(), {"-platform", "offscreen", "--data-dir", text_of(data.path())}, {});
    EXPECT_EQ(run.wait_for_exit(60000), 1);
    // The test only makes sense while kSchemaVersion is below 7; raise the 7 here and in the setup
    // when the schema catches up.
    EXPECT_NE(run.output().find("was written by a newer version of Quorvantel (schema 7; this version knows up to " +
                                std::to_string(schema::kSchemaVersion) + ")"),
              std::string::npos)
        << run.output();
    EXPECT_EQ(user_version(db), "7");
    // A cameras table would show that the program had begun to build its own schema in the file
    // before refusing it.
    EXPECT_EQ(query_file(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'cameras'"), "0");
    EXPECT_FALSE(fs::exists(folder.dir() / "crash.log")) << "a refusal, not a crash";
}

TEST(Launch, ANamedDataFolderOnAMissingShareIsRefused)
{
    ProgramFolder folder;
    TempDir root;
    // Two levels are missing, the share and the folder in it. The last check looks at the upper
    // one, so it also catches a program that made only the share's folder.
    const fs::path missing = root / "share-not-mounted" / "quorvantel";
    ProgramRun run(folder.binary(), {"--headless", "--data-dir", text_of(missing)}, {});
    EXPECT_EQ(run.wait_for_exit(30000), 1);
    EXPECT_NE(run.output().find("cannot be reached"), std::string::npos) << run.output();
    EXPECT_FALSE(fs::exists(missing.parent_path())) << "nothing made on the local disk in the share's place";
}

} // namespace
} // namespace qv::test
