// Encrypted backups: a token Python's cryptography package decrypts into a
// consistent copy of the live database, no snapshot file left on any path,
// and the automatic schedule.

#include "cloud_test_support.h"

#include "cloud/fernet.h"
#include "support/child_process.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::test {
namespace {

// Decrypts a backup body with Python's cryptography.fernet and returns what
// sqlite3 reads from the result: "<integrity> <tracking rows> <min id> <max id>".
std::optional<std::string> python_restore(const std::string& key, const std::string& token_file,
                                          const std::filesystem::path& restored)
{
    const char* script = R"(
import sqlite3, sys
from cryptography.fernet import Fernet
key, source, target = sys.argv[1:]
open(target, "wb").write(Fernet(key.encode()).decrypt(open(source, "rb").read()))
db = sqlite3.connect(target)
integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
count, low, high = db.execute("SELECT COUNT(*), MIN(id), MAX(id) FROM tracking_events").fetchone()
print(integrity, count, low, high)
)";
    return run_and_read({"python3", "-c", script, key, token_file, restored.string()}, 120000);
}

void add_tracking_events(DatabaseManager& db, int count)
{
    sqlite3* connection = db.get_connection();
    Transaction transaction(connection);
    Statement insert(connection, "INSERT INTO tracking_events (timestamp, camera_id, event_type) VALUES (?, 1, 'seen')");
    for (int i = 0; i < count; ++i) {
        insert.bind_all("2026-12-16 10:00:00");
        insert.run();
        insert.reset();
    }
    transaction.commit();
}

TEST_F(CloudEngineTest, ABackupIsAFernetTokenOfAConsistentSnapshotTakenWhileWritersWrite)
{
    db_->set_setting("cloud_tenant_id", "TENANT-042");
    add_tracking_events(db_.db(), 20000);
    start_engine();

    // Two writers keep adding rows through the copy, each on its own connection.
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&] {
            while (writing) {
                add_tracking_events(db_.db(), 10);
                written += 10;
            }
        });
    run_events_until([&] { return written > 100; }, 10000);
    engine_->upload_backup_now();
    const bool finished = run_events_until([&] { return !signals_.backups.empty(); }, 120000);
    const int written_during = written;
    writing = false;
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(finished);

    ASSERT_TRUE(signals_.backups[0].success) << signals_.backups[0].message.toStdString();
    const auto uploads = gateway_.requests_to("/sync/backup");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads[0];
    EXPECT_EQ(upload["headers"]["Content-Type"], "application/octet-stream");
    EXPECT_EQ(upload["headers"]["X-Tenant-ID"], "TENANT-042");
    const std::string name = upload["headers"]["X-Snapshot-Name"];
    EXPECT_TRUE(QRegularExpression("^quorvantel_\\d{8}_\\d{6}\\.enc$").match(QString::fromStdString(name)).hasMatch())
        << name;
    const std::int64_t token_size = upload["body_size"];
    EXPECT_EQ(signals_.backups[0].message, QString("Cloud snapshot uploaded (%1 KB).").arg(token_size / 1024));
    EXPECT_TRUE(signals_.log.contains("[BACKUP SUCCESS] " + signals_.backups[0].message));
    EXPECT_EQ(engine_->last_backup_time().toStdString(), db_->get_setting("cloud_last_backup_at"));
    EXPECT_FALSE(engine_->last_backup_time().isEmpty());
    EXPECT_EQ(snapshot_files(), 0);

    TempDir restore_dir;
    const auto report = python_restore(fernet_key_from_seed("QUORVANTEL-EDGE-BACKUP-qx-test-key-TENANT-042"),
                                       upload["body_file"], restore_dir / "restored.db");
    ASSERT_TRUE(report);
    std::istringstream fields(*report);
    std::string integrity;
    int rows = 0, low = 0, high = 0;
    fields >> integrity >> rows >> low >> high;
    EXPECT_EQ(integrity, "ok");
    // A point in time: every row up to some moment, nothing torn. It holds the
    // rows written before the request and, at most, those written during the copy.
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, rows);
    EXPECT_GE(rows, 20000 + 100);
    EXPECT_LE(rows, 20000 + written_during + 20);
    EXPECT_GT(written_during, 100);
}

TEST_F(CloudEngineTest, AFailedBackupLeavesNoSnapshotAndNoBackupTime)
{
    struct Case {
        const char* name;
        nlohmann::json mode;
        bool gateway_down;
        QString message_starts;
    };
    const Case cases[] = {
        {"refused with 500", {{"backup", 500}}, false, "Upload rejected by cloud (HTTP 500)."},
        {"gateway down", {}, true, "Backup error: "},
    };
    start_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.set_mode(c.mode);
        if (c.gateway_down)
            gateway_.stop();
        signals_.backups.clear();
        engine_->upload_backup_now();
        ASSERT_TRUE(run_events_until([&] { return !signals_.backups.empty(); }, 60000));
        EXPECT_FALSE(signals_.backups[0].success);
        EXPECT_TRUE(signals_.backups[0].message.startsWith(c.message_starts)) << signals_.backups[0].message.toStdString();
        EXPECT_TRUE(signals_.log.contains("[BACKUP FAILED] " + signals_.backups[0].message));
        EXPECT_EQ(snapshot_files(), 0);
        EXPECT_EQ(db_->get_setting("cloud_last_backup_at"), "");
    }
}

TEST_F(CloudEngineTest, ABackupAskedForDuringASyncIsDropped)
{
    enqueue(1);
    gateway_.set_mode({{"delay_ms", 1500}});
    start_engine();
    engine_->sync_now();
    ASSERT_TRUE(engine_->is_busy());
    const auto log_lines = signals_.log.size();
    engine_->upload_backup_now();
    EXPECT_EQ(signals_.log.size(), log_lines); // not even the "Creating..." line
    ASSERT_TRUE(run_events_until([&] { return signals_.idle > 0; }));
    EXPECT_TRUE(signals_.backups.empty());
    EXPECT_TRUE(gateway_.requests_to("/sync/backup").empty());
}

TEST_F(CloudEngineTest, AMissingDatabaseFileIsReported)
{
    start_engine();
    std::filesystem::rename(db_.path(), db_.path().string() + ".moved");
    engine_->upload_backup_now();
    ASSERT_TRUE(run_events_until([&] { return !signals_.backups.empty(); }));
    std::filesystem::rename(db_.path().string() + ".moved", db_.path());
    EXPECT_FALSE(signals_.backups[0].success);
    EXPECT_EQ(signals_.backups[0].message, "Local database file not found.");
}

TEST_F(CloudEngineTest, SnapshotsLeftByACrashAreRemovedAtStart)
{
    std::filesystem::create_directories(snapshots_dir());
    std::ofstream(snapshots_dir() / "snap_20261216_101010.db") << "plain database";
    std::ofstream(snapshots_dir() / "snap_20261216_101010.db-journal") << "journal";
    start_engine();
    EXPECT_EQ(snapshot_files(), 0);
}

TEST_F(CloudEngineTest, AutomaticBackupsFollowTheIntervalAcrossRestarts)
{
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 16), QTime(8, 0), Qt::UTC));
    ScopedClock scoped(clock);
    db_->set_setting("cloud_backup_interval_hr", "24");
    const CloudSyncEngine::Options often{.backup_check_interval_ms = 20};
    start_engine(often);
    const auto anchor = db_->get_setting("cloud_backup_anchor_at");
    EXPECT_EQ(anchor, "2026-12-16T08:00:00.000000+00:00");
    EXPECT_EQ(engine_->next_automatic_backup(), QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC));

    clock->advance_seconds(23 * 3600);
    QCoreApplication::processEvents();
    run_events_until([] { return false; }, 200);
    EXPECT_TRUE(gateway_.requests_to("/sync/backup").empty());

    // Due while a sync is running: that look is skipped, the next one backs up.
    enqueue(1);
    gateway_.set_mode({{"delay_ms", 800}});
    engine_->sync_now();
    clock->advance_seconds(3600 + 1);
    ASSERT_TRUE(run_events_until([&] { return !signals_.automatic_backups.empty(); }, 60000));
    EXPECT_TRUE(signals_.automatic_backups[0].success) << signals_.automatic_backups[0].message.toStdString();
    EXPECT_TRUE(signals_.backups.empty()); // no box for a backup nobody asked for
    EXPECT_EQ(gateway_.requests_to("/sync/backup").size(), 1u);
    EXPECT_EQ(db_->get_setting("cloud_last_backup_at"), "2026-12-17T08:00:01.000000+00:00");

    // A restart an hour later does not back up again at once.
    engine_.reset();
    clock->advance_seconds(3600);
    start_engine(often);
    run_events_until([] { return false; }, 300);
    EXPECT_EQ(gateway_.requests_to("/sync/backup").size(), 1u);
    EXPECT_EQ(engine_->next_automatic_backup(), QDateTime(QDate(2026, 12, 18), QTime(8, 0, 1), Qt::UTC));

    // Turned off: never due.
    engine_->save_config(true, QString::fromStdString(gateway_.endpoint()), "", "qx-test-key", 0, false);
    EXPECT_FALSE(engine_->next_automatic_backup().isValid());
}

} // namespace
} // namespace qv::test
