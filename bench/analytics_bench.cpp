// The analytics page at a large site: 2,000 ledger rows for one day in a real
// database file. Measures, on the calling (user-interface) thread, a full
// refresh (ledger query, rows, cards, table), one filter pass (a keystroke in
// the search field), one live tick (the ledger re-read and the table) and one
// sort by the active duration.

#include "database/db_manager.h"
#include "database/sqlite_statement.h"
#include "ui/analytics/analytics_hub.h"
#include "ui/shell/user_prompts.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

namespace {

// Employees seeded, each with one attendance row. All four benchmarks work on the one hub built
// from these rows, so whatever state one leaves in it, the next one meets.
constexpr int kRows = 2000;

// Members are destroyed in reverse order: the hub goes before the database it refers to, and the
// database before the directory holding its file.
struct SiteFixture {
    QTemporaryDir dir{QDir::tempPath() + "/qv-bench-XXXXXX"};
    std::unique_ptr<qv::DatabaseManager> db;
    // The clock's date is the one in the attendance INSERT below; move both together.
    std::shared_ptr<qv::ManualClock> clock =
        std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 12, 2), QTime(17, 0)));
    qv::ScopedClock scoped{clock};
    std::unique_ptr<qv::AnalyticsHub> hub;

    SiteFixture()
    {
        db = std::make_unique<qv::DatabaseManager>(std::filesystem::path(dir.path().toStdString()) / "bench.db");
        sqlite3* connection = db->get_connection();
        // One transaction for all 4,000 inserts; otherwise SQLite would commit each on its own.
        qv::Statement(connection, "BEGIN").run();
        for (int i = 0; i < kRows; ++i) {
            qv::Statement(connection, "INSERT INTO employees (code, name, department, created_at) VALUES (?, ?, ?, '')")
                .bind_all("E-" + std::to_string(i), "Person " + std::to_string(i), "Dept " + std::to_string(i % 12))
                .run();
            // Read before the attendance insert, which would replace the connection's last row id.
            const std::int64_t id = sqlite3_last_insert_rowid(connection);
            // Arrivals run from 08:00:00 (row 0) to 08:33:19 (row 1999). The stay is 3600 + i
            // seconds, so row 1999 is last seen at 10:06:38.
            const int arrival = 28800 + i % 3600;
            const std::string first = QTime(0, 0).addSecs(arrival).toString("HH:mm:ss").toStdString();
            const std::string last = QTime(0, 0).addSecs(arrival + 3600 + i).toString("HH:mm:ss").toStdString();
            // Active time is workstation plus break time (3000 + i + 600) and differs in every
            // row. The break test comes first: row 28 is "On Break" though 7 divides it, row 7 is
            // late, row 1 present.
            qv::Statement(connection, "INSERT INTO attendance (employee_id, date, first_seen, last_seen,"
                                      " total_active_seconds, workstation_seconds, breakroom_seconds, status,"
                                      " current_camera, current_zone) VALUES (?, '2026-12-02', ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind_all(id, first, last, std::int64_t{3600 + i}, std::int64_t{3000 + i}, std::int64_t{600},
                          i % 4 == 0 ? "On Break" : (i % 7 == 0 ? "Late (+12m)" : "Present"),
                          "CAM " + std::to_string(i % 16), "Zone " + std::to_string(i % 5))
                .run();
        }
        qv::Statement(connection, "COMMIT").run();
        hub = std::make_unique<qv::AnalyticsHub>(*db, []() -> qv::UserPrompts& { return qv::default_prompts(); });
        hub->resize(1400, 900);
        hub->show();
    }
};

// Built in main, after the application object, and gone before it.
std::unique_ptr<SiteFixture> g_site;

// Valid only between the fixture's creation and its reset in main.
SiteFixture& site()
{
    return *g_site;
}

void BM_Refresh(benchmark::State& state)
{
    SiteFixture& s = site();
    for (auto _ : state)
        s.hub->refresh_data();
    state.counters["rows"] = s.hub->table()->rowCount();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// The text differs on each pass, since setting the same text again would emit no textChanged. Of
// the seeded names 1,111 begin with "Person 1" (1, 10-19, 100-199, 1000-1999), and all 2,000 with
// "Person ".
void BM_FilterPass(benchmark::State& state)
{
    SiteFixture& s = site();
    bool narrow = false;
    for (auto _ : state) {
        // One keystroke: "person 1" narrows, "person " widens again.
        s.hub->search_field()->setText(narrow ? "person 1" : "person ");
        narrow = !narrow;
    }
    // Leaves no filter behind for the benchmarks that share the hub.
    s.hub->search_field()->clear();
}
BENCHMARK(BM_FilterPass)->Unit(benchmark::kMillisecond);

void BM_LiveTick(benchmark::State& state)
{
    SiteFixture& s = site();
    // The clock stands still and no row is written between ticks, so each tick re-reads unchanged
    // data.
    for (auto _ : state)
        s.hub->live_tick();
}
BENCHMARK(BM_LiveTick)->Unit(benchmark::kMillisecond);

void BM_SortByActiveDuration(benchmark::State& state)
{
    SiteFixture& s = site();
    // The order flips on each pass, so the table is not asked to sort rows already in the wanted
    // order.
    bool ascending = false;
    for (auto _ : state) {
        s.hub->table()->sortItems(5, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
}
BENCHMARK(BM_SortByActiveDuration)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed; a platform set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_site = std::make_unique<SiteFixture>();
    benchmark::RunSpecifiedBenchmarks();
    // A global would otherwise outlive app, and widgets must be destroyed while the application
    // object exists.
    g_site.reset();
    benchmark::Shutdown();
    return 0;
}
