// Attendance ledger throughput: sightings per second recorded into a real
// database file by 1 and by 8 threads (cameras) at once.

#include "attendance/attendance_ledger.h"
#include "database/db_manager.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr int kPeople = 20;
constexpr int kSightingsPerRound = 800;

struct LedgerFixture {
    // Declared before db because members are destroyed in reverse order: the database object goes
    // first, then the folder holding its file.
    QTemporaryDir dir{QDir::tempPath() + "/qv-bench-XXXXXX"};
    std::unique_ptr<qv::DatabaseManager> db;
    std::vector<std::int64_t> people;

    LedgerFixture()
    {
        db = std::make_unique<qv::DatabaseManager>(std::filesystem::path(dir.path().toStdString()) / "bench.db");
        db->set_setting("beep_enabled", "false");
        sqlite3* connection = db->get_connection();
        for (int i = 0; i < kPeople; ++i) {
            qv::Statement(connection,
                          "INSERT INTO employees (code, name, department, created_at) VALUES (?, ?, 'Ops', '')")
                .bind_all("B" + std::to_string(i), "Bench " + std::to_string(i))
                .run();
            // Read on the inserting connection before the next insert replaces it.
            people.push_back(sqlite3_last_insert_rowid(connection));
        }
    }
};

void BM_RecordSightings(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    // Built once, outside the timed loop, so later rounds record into the same database.
    LedgerFixture fixture;
    auto clock = std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(10, 0)));
    qv::ScopedClock scoped(clock);

    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is copied because the loop changes it while earlier threads run; the references
            // stay valid until the joins below.
            workers.emplace_back([&, t] {
                qv::AttendanceLedger ledger(*fixture.db);
                // Threads stride through one shared range, so a round totals 800 sightings at
                // either thread count. With 8 threads, thread 3 takes 3, 11, 19, 27 and so on, 100
                // in all, reaching people 3, 11, 19, 7 and 15, the same five as thread 7.
                for (int i = t; i < kSightingsPerRound; i += threads)
                    ledger.record_sighting(fixture.people[i % kPeople], "CAM " + std::to_string(t), "Desk",
                                           "workstation");
            });
        }
        for (auto& worker : workers)
            worker.join();
    }
    state.SetItemsProcessed(state.iterations() * kSightingsPerRound);
    state.counters["threads"] = threads;
}
// Wall time sets the rate, since the main thread mostly waits in join.
BENCHMARK(BM_RecordSightings)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
