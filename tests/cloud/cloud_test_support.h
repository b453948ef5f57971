#pragma once
// A cloud engine over a test database, talking to the tests' own gateway,
// with every signal it sends recorded.

#include "cloud/sync_engine.h"
#include "support/cloud_gateway.h"
#include "support/test_database.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

namespace qv::test {

// Readable failure messages for statuses.
inline void PrintTo(CloudStatus status, std::ostream* out) { *out << cloud_status_word(status).toStdString(); }

struct StatusSignal {
    CloudStatus status = CloudStatus::Offline;
    int pending = 0;
    QString message;
};

struct BackupSignal {
    bool success = false;
    QString message;
};

struct EngineSignals {
    std::vector<StatusSignal> statuses;
    std::vector<BackupSignal> backups;
    std::vector<BackupSignal> automatic_backups;
    QStringList log;
    int idle = 0;

    void listen_to(CloudSyncEngine& engine);
};

// Runs the event loop until done() or timeout_ms; done()'s last answer.
bool run_events_until(const std::function<bool()>& done, int timeout_ms = 30000);

class CloudEngineTest : public ::testing::Test {
protected:
    CloudEngineTest();
    void TearDown() override;

    // An engine on the test database; the gateway's endpoint is configured
    // and the periodic sync is off unless a test turns it on.
    CloudSyncEngine& start_engine(CloudSyncEngine::Options options = {});
    // Starts a sync and waits until the engine is idle again.
    void sync_and_wait();
    // Pending events written straight into the outbox.
    void enqueue(int count);
    std::vector<std::int64_t> ids_sent() const;
    std::filesystem::path snapshots_dir() const { return db_.path().parent_path() / "snapshots"; }
    int snapshot_files() const;

    TestDatabase db_;
    CloudGateway gateway_;
    std::unique_ptr<CloudSyncEngine> engine_;
    EngineSignals signals_;
};

} // namespace qv::test
