// Encrypted backup of a large database (generated tracking events, 1 GiB by
// default; QV_BACKUP_BENCH_MB changes it) uploaded to the tests' own gateway:
// time, throughput and how much the process's peak resident memory grows
// during the backup. The snapshot is encrypted and sent in pieces, so the
// growth stays far below the database's size.

#include "core_app_main.h"
#include "cloud/cloud_sync_worker.h"
#include "database/db_manager.h"
#include "support/cloud_gateway.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long status_kb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Starts a new peak: VmHWM falls back to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void fill_database(qv::DatabaseManager& db, long target_mb)
{
    sqlite3* connection = db.get_connection();
    // ~1 KiB a row: 1024 rows per MiB, in transactions of 64 MiB.
    const long rows = target_mb * 1024;
    for (long done = 0; done < rows; done += 65536) {
        qv::exec_sql(connection, "BEGIN");
        qv::Statement(connection,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65536) "
                      "INSERT INTO tracking_events (timestamp, camera_id, employee_id, zone_name, event_type, "
                      "confidence, snapshot_path) SELECT '2026-12-16 10:00:00', i % 8, i % 500, 'Workstation', "
                      "'seen', 0.9, hex(randomblob(480)) FROM n")
            .run();
        qv::exec_sql(connection, "COMMIT");
    }
}

void BM_EncryptedBackup(benchmark::State& state)
{
    const long target_mb = std::getenv("QV_BACKUP_BENCH_MB") ? std::atol(std::getenv("QV_BACKUP_BENCH_MB")) : 1024;
    qv::test::CloudGateway gateway;
    if (!gateway.start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    gateway.set_mode({{"store_backups", false}});
    QTemporaryDir dir(QDir::tempPath() + "/qv-backup-bench-XXXXXX");
    const fs::path database = fs::path(dir.path().toStdString()) / "data" / "surveillance.db";
    fs::create_directories(database.parent_path());
    qv::DatabaseManager db(database);
    fill_database(db, target_mb);
    const double database_mb = double(fs::file_size(database)) / (1024 * 1024);

    qv::CloudSyncConfig config;
    config.endpoint_url = gateway.endpoint();
    config.api_key = "bench-key";
    qv::CloudSyncWorker worker(db, config);
    worker.set_action(qv::CloudAction::Backup);
    bool ok = false;
    QString message;
    QObject::connect(
        &worker, &qv::CloudSyncWorker::backup_finished, &worker,
        [&](bool success, const QString& text) {
            ok = success;
            message = text;
        },
        Qt::DirectConnection);

    long growth_kb = 0;
    for (auto _ : state) {
        const long before = status_kb("VmRSS");
        reset_peak();
        worker.start();
        worker.wait(24 * 60 * 60 * 1000); // a backup of any size ends on its own
        growth_kb = std::max(growth_kb, status_kb("VmHWM") - before);
        if (!ok) {
            state.SkipWithError(message.toStdString().c_str());
            return;
        }
    }
    state.counters["database_MB"] = database_mb;
    state.counters["peak_RSS_growth_MB"] = double(growth_kb) / 1024;
    state.counters["MB_per_s"] = benchmark::Counter(database_mb * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(message.toStdString());
}

BENCHMARK(BM_EncryptedBackup)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return qv::bench::run_with_core_application(argc, argv); }
