/*
 * Gives cloud tests an engine wired to a local gateway and a record of the signals it sends. The
 * fixture's constructor starts the gateway and writes the settings; a test then calls
 * start_engine() before sync_and_wait(). Signals arrive while run_events_until() turns the event
 * loop, and the idle count tells when a sync is over. What was sent is read back from the requests
 * the gateway kept.
 */
#include "cloud_test_support.h"

#include "support/stream_servers.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace qv::test {

void EngineSignals::listen_to(CloudSyncEngine& engine)
{
    // The lambdas capture `this`, so the record must stay at its address and outlive the engine's
    // last signal.
    QObject::connect(&engine, &CloudSyncEngine::sync_status_updated,
                     [this](CloudStatus status, int pending, const QString& message) {
                         statuses.push_back({status, pending, message});
                     });
    QObject::connect(&engine, &CloudSyncEngine::backup_status_updated,
                     [this](bool success, const QString& message) { backups.push_back({success, message}); });
    QObject::connect(&engine, &CloudSyncEngine::automatic_backup_finished,
                     [this](bool success, const QString& message) { automatic_backups.push_back({success, message}); });
    QObject::connect(&engine, &CloudSyncEngine::log_emitted, [this](const QString& text) { log << text; });
    QObject::connect(&engine, &CloudSyncEngine::idle, [this] { ++idle; });
}

bool run_events_until(const std::function<bool()>& done, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A short pause, so that waiting on an empty event queue does not keep a processor busy.
        QThread::msleep(5);
    }
    return true;
}

CloudEngineTest::CloudEngineTest()
{
    ensure_core_application();
    // EXPECT, since a fatal assertion cannot be used in a constructor.
    EXPECT_TRUE(gateway_.start());
    db_->set_setting("cloud_endpoint_url", gateway_.endpoint());
    db_->set_setting("cloud_sync_interval_sec", "0");
    db_->set_setting("cloud_api_key", "qx-test-key");
    // What the cloud page's Save writes when an administrator switches sync on.
    db_->set_setting("cloud_sync_enabled", "true");
    db_->set_setting("cloud_auto_backup", "true");
}

void CloudEngineTest::TearDown()
{
    // The engine goes first: its signals write into signals_, which is declared after engine_ and
    // would otherwise be destroyed before it.
    engine_.reset();
    gateway_.stop();
}

CloudSyncEngine& CloudEngineTest::start_engine(CloudSyncEngine::Options options)
{
    engine_ = std::make_unique<CloudSyncEngine>(db_.db(), options);
    // Cleared after the assignment above has destroyed a previous engine, so nothing that one sent
    // while closing is counted for the new one.
    signals_ = {};
    signals_.listen_to(*engine_);
    return *engine_;
}

void CloudEngineTest::sync_and_wait()
{
    // Read before the sync starts, so an idle signal sent during sync_now() itself still counts.
    const int before = signals_.idle;
    engine_->sync_now();
    ASSERT_TRUE(run_events_until([&] { return signals_.idle > before; }, 60000));
}

void CloudEngineTest::enqueue(int count)
{
    for (int i = 0; i < count; ++i) {
        nlohmann::ordered_json payload;
        payload["employee_id"] = i + 1;
        payload["date"] = "2026-12-16";
        ASSERT_GT(db_->enqueue_sync_event("clock_in", i + 1, payload), 0);
    }
}

std::vector<std::int64_t> CloudEngineTest::ids_sent() const
{
    std::vector<std::int64_t> ids;
    for (const auto& request : gateway_.requests_to("/sync/attendance")) {
        // The gateway keeps each body as text, so it is parsed again here. An event sent in two
        // requests is listed twice.
        const auto body = nlohmann::json::parse(request["body"].get<std::string>());
        for (const auto& event : body["events"])
            ids.push_back(event["id"]);
    }
    return ids;
}

int CloudEngineTest::snapshot_files() const
{
    int count = 0;
    std::error_code ec;
    // A missing folder sets ec and counts as zero files; the error_code overloads keep the walk
    // from throwing.
    for (auto it = std::filesystem::directory_iterator(snapshots_dir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

} // namespace qv::test
