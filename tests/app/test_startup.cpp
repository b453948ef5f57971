// The program started for real: program folder, database creation and
// upgrade, log redirection without a console, crash report, signals.

#include "app/program_run.h"

#include "database/sqlite_statement.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <csignal>
#include <thread>
#include <vector>

namespace qv::test {
namespace {
namespace fs = std::filesystem;

// Runs the real program in a folder of its own and judges it from outside: by its output, its exit
// code and what it leaves on disk. Most tests follow one path: make a ProgramFolder, start a
// ProgramRun in it, wait for a known output line, stop it with a signal and expect exit code 0.
// Only then do they query the database or read the log, so that the shutdown's own writes are
// included. Several tests start the program again in the same folder, because what a second start
// must not repeat matters as much as what the first creates.
constexpr const char* kReady = "[Startup] Main window shown";

// What `find DIR -perm /077` would list: entries with any group or other bit.
std::vector<std::string> open_to_others(const fs::path& dir)
{
    // The iterator yields what lies below the folder but not the folder itself, which is why it
    // gets its own check after the loop.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // symlink_status looks at a link itself; status would report the permissions of whatever
        // it points to.
        const fs::perms perms = entry.symlink_status().permissions();
        // The mask is octal 077: mode 0640 leaves 040 and is listed, mode 0600 leaves nothing and
        // is not.
        if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
            found.push_back(entry.path().string());
    }
    if ((fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
        found.push_back(dir.string());
    return found;
}

// The fields stay text, as query_file's answers are compared with literals such as "14".
struct StoreCounts {
    std::string tables, indexes, settings, cameras, zones, preset_zones, clock_out_zone;
};

StoreCounts counts(const fs::path& db)
{
    // The queries fill StoreCounts by position. All fields are strings, so two swapped lines would
    // still compile and give wrong answers; keep both orders the same. The name filters leave out
    // the tables SQLite makes for itself, such as sqlite_sequence, and its automatic indexes.
    return {
        query_file(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
        query_file(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
        query_file(db, "SELECT COUNT(*) FROM app_settings"),
        query_file(db, "SELECT COUNT(*) FROM cameras WHERE camera_type = 'synthetic'"),
        query_file(db, "SELECT COUNT(*) FROM zones"),
        query_file(db, "SELECT COUNT(*) FROM zones WHERE camera_id BETWEEN 1 AND 40"),
        query_file(db, "SELECT z.name || '/' || z.zone_type FROM zones z JOIN cameras c ON c.id = z.camera_id "
                       "WHERE c.name = 'CAM 05 - Demonstration Walk-By (video file)'"),
    };
}

TEST(Startup, FirstStartFromAnotherFolderCreatesTheProgramFolderAndDatabase)
{
    ProgramFolder folder;
    {
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kReady)) << run.output();
        EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }
    for (const char* sub : {"data", "data/employees", "data/snapshots", "models", "resources"}) {
        SCOPED_TRACE(sub);
        EXPECT_TRUE(fs::is_directory(folder.dir() / sub));
    }
    // Taken after the program has exited and kept as the yardstick for the second start.
    const auto first = counts(folder.database());
    EXPECT_EQ(first.tables, "14"); // with the shifts, the departments' shifts and the roster
    EXPECT_EQ(first.indexes, "8"); // with the outbox events' identities
    EXPECT_EQ(first.settings, "23"); // the 21 seeded ones, the demonstration cameras' flag and the applied mode
    EXPECT_EQ(query_file(folder.database(), "SELECT value FROM app_settings WHERE key = 'active_mode'"), "office");
    EXPECT_EQ(first.cameras, "40");
    // 41 is the 40 zones on cameras with ids 1 to 40, counted again below, and one more outside
    // that range.
    EXPECT_EQ(first.zones, "41");
    EXPECT_EQ(first.preset_zones, "40");
    EXPECT_EQ(first.clock_out_zone, "Clock-Out Stand Zone/clock_out");

    {
        // Same folder, so this start finds a filled database. It is stopped with the other signal,
        // which must also give exit code 0.
        ProgramRun again(folder);
        ASSERT_TRUE(again.wait_for_output(kReady)) << again.output();
        EXPECT_EQ(again.stop_with(SIGINT), 0) << again.output();
    }
    const auto second = counts(folder.database());
    // Compared with the first start, not with fixed numbers: seeding again would raise these
    // counts.
    EXPECT_EQ(second.settings, first.settings);
    EXPECT_EQ(second.cameras, first.cameras);
    EXPECT_EQ(second.zones, first.zones);
}

TEST(Startup, AnOlderDatabaseIsUpgradedWithEveryRowKept)
{
    ProgramFolder folder;
    // The program has not run here yet, so the data folder must be made before the old database
    // can be written into it.
    fs::create_directories(folder.dir() / "data");
    write_old_schema_database(folder.database());
    {
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kReady)) << run.output();
        EXPECT_EQ(run.stop_with(SIGTERM), 0);
    }
    const auto db = folder.database();
    EXPECT_EQ(query_file(db, "SELECT name || '/' || mode FROM cameras WHERE id = 1"), "Old Door/office");
    EXPECT_EQ(query_file(db, "SELECT COUNT(*) FROM cameras"), "1"); // an existing site gets no demonstration cameras
    // 28800 seconds are 8 hours. In SQLite joining text with NULL gives NULL, so this match also
    // shows that both text columns hold empty strings.
    EXPECT_EQ(query_file(db, "SELECT total_active_seconds || '/' || check_out || '/' || alteration_reason "
                             "FROM attendance"),
              "28800//");
    EXPECT_EQ(query_file(db, "SELECT COUNT(*) FROM employees WHERE scanned_embeddings IS NULL"), "1");
    EXPECT_EQ(query_file(db, "SELECT value FROM app_settings WHERE key = 'beep_volume'"), "30");
}

// The person's deletion has to outlast later starts: an empty camera list must not be taken for a
// new site.
TEST(Startup, DeletedDemonstrationCamerasStayDeletedAcrossStartsWindowAndHeadless)
{
    ProgramFolder folder;
    {
        ProgramRun first(folder);
        ASSERT_TRUE(first.wait_for_output(kReady)) << first.output();
        EXPECT_EQ(first.stop_with(SIGTERM), 0);
    }
    const auto db = folder.database();
    // 40 synthetic cameras and the one that plays a video clip; the deletion below spares the
    // latter.
    ASSERT_EQ(query_file(db, "SELECT COUNT(*) FROM cameras"), "41");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        ConnectionHandle connection(raw);
        // Zones go first so that none is left naming a deleted camera. All of them go, the clip
        // camera's too.
        exec_sql(raw, "DELETE FROM zones; DELETE FROM cameras WHERE camera_type = 'synthetic'");
    }
    const std::string headless_ready = "without a window";
    // The last window start comes after a headless one, so it runs on whatever the headless start
    // left behind.
    for (const bool headless : {false, true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        // The two kinds of run use different constructors, chosen at run time; optional lets
        // either be built in place. It is destroyed at the end of each round, before the next
        // start.
        std::optional<ProgramRun> run;
        if (headless)
            run.emplace(folder.binary(), QStringList{"--headless"}, folder.dir() / "data" / "logs" / "quorvantel.log");
        else
            run.emplace(folder);
        // A headless run shows no window, so waiting for kReady would fail; it has its own ready
        // line.
        ASSERT_TRUE(run->wait_for_output(headless ? headless_ready : kReady)) << run->output();
        EXPECT_EQ(run->stop_with(SIGTERM), 0) << run->output();
        EXPECT_EQ(query_file(db, "SELECT COUNT(*) FROM cameras"), "1") << "only the clip camera the site kept";
        EXPECT_EQ(query_file(db, "SELECT COUNT(*) FROM zones"), "0");
    }
}

TEST(Startup, ADatabaseThatCannotBeOpenedEndsInTheCrashReport)
{
    ProgramFolder folder;
    fs::create_directories(folder.database()); // a folder where the database file belongs
    ProgramRun run(folder);
    // No signal is sent: the program must end by itself, with a code other than 0.
    EXPECT_NE(run.wait_for_exit(), 0);
    const std::string output = run.output();
    EXPECT_NE(output.find("Quorvantel Startup Error:"), std::string::npos) << output;
    EXPECT_EQ(output.find(kReady), std::string::npos);
    // ASSERT, since the next check reads this file.
    ASSERT_TRUE(fs::exists(folder.dir() / "crash.log"));
    EXPECT_NE(read_text(folder.dir() / "crash.log").find("cannot open database"), std::string::npos);
}

TEST(Startup, WithoutAConsoleEveryLineGoesToTheLogFileAfterEarlierRuns)
{
    ProgramFolder folder;
    // Both rounds share one folder, hence one log file.
    for (int round = 0; round < 2; ++round) {
        ProgramRun run(folder, /*no_console=*/true);
        ASSERT_TRUE(run.wait_for_output(kReady)) << "round " << round;
        EXPECT_EQ(run.stop_with(SIGTERM), 0);
    }
    const std::string log = read_text(folder.dir() / "data" / "logs" / "quorvantel.log");
    std::size_t runs = 0;
    // Searching on from at + 1 steps past the match just found; from at it would find the same one
    // for ever.
    for (auto at = log.find(kReady); at != std::string::npos; at = log.find(kReady, at + 1))
        ++runs;
    // One ready line per round. A log emptied at each start would hold only 1.
    EXPECT_EQ(runs, 2u) << log;
    EXPECT_NE(log.find("[Startup] Event loop ended with code 0"), std::string::npos);
    EXPECT_EQ(open_to_others(folder.dir() / "data"), std::vector<std::string>{}) << "the log file too";
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

// Both signals a desktop session or a service manager sends end the program
// as closing its window does: every camera stops and each recorder indexes
// the chunk it was writing.
TEST(Shutdown, SignalsCloseTheWindowAndEveryCamerasLastChunkIsIndexed)
{
    ProgramFolder folder;
    // Recordings pile up in the shared folder, so the expected total depends on how many rounds
    // have run.
    int round = 0;
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
        ++round;
        ProgramRun run(folder);
        // Waits for a picture, not for the window, as the seconds that follow must be spent
        // recording.
        ASSERT_TRUE(run.wait_for_output("[CameraGrid] First live frame on screen")) << run.output();
        // Long enough for every camera to pass the smallest chunk that is kept.
        std::this_thread::sleep_for(std::chrono::seconds(8));
        EXPECT_EQ(run.stop_with(signal_number), 0) << run.output();
        EXPECT_NE(run.output().find("[MainWindow] Every camera stopped"), std::string::npos) << run.output();
        EXPECT_EQ(query_file(folder.database(), "SELECT COUNT(DISTINCT camera_id) FROM recordings"), "4");
        // Each stop adds four rows: 4 after SIGTERM, 8 after SIGINT. A chunk left out at shutdown
        // would make the total fall short.
        EXPECT_EQ(query_file(folder.database(), "SELECT COUNT(*) FROM recordings"), std::to_string(4 * round));
        EXPECT_EQ(query_file(folder.database(), "SELECT COUNT(*) FROM recordings WHERE file_size <= 0"), "0");
    }
    // Database, WAL, recordings and snapshots folders: nothing another local user may read.
    EXPECT_EQ(open_to_others(folder.dir() / "data"), std::vector<std::string>{});
}

} // namespace
} // namespace qv::test
