// The personnel directory with 500 people (300 on the floor): rebuilding the
// page (reload) and the one-second presence poll on the UI thread, with
// nobody changing state and with ten people changing state between polls.

#include "database/db_manager.h"
#include "ui/directory/employees_tab.h"
#include "ui/shell/styles.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The first kOnFloor people get an attendance row for the day; the other 200 have none.
constexpr int kPeople = 500;
constexpr int kOnFloor = 300;

// The tab is declared last and so destroyed first, while the database and clock still exist.
struct DirectoryFixture {
    QTemporaryDir dir{QDir::tempPath() + "/qv-bench-XXXXXX"};
    std::shared_ptr<qv::ManualClock> clock =
        std::make_shared<qv::ManualClock>(QDateTime(QDate(2026, 12, 16), QTime(11, 0)));
    qv::ScopedClock scoped{clock};
    std::unique_ptr<qv::DatabaseManager> db;
    // Row ids in insertion order, so index i is employee code "B" + i, and indexes 0 to 299 are
    // the people on the floor.
    std::vector<std::int64_t> people;
    std::unique_ptr<qv::EmployeesTab> tab;

    DirectoryFixture()
    {
        db = std::make_unique<qv::DatabaseManager>(std::filesystem::path(dir.path().toStdString()) / "bench.db");
        sqlite3* connection = db->get_connection();
        // Covers both loops, so the 800 inserts are a single commit.
        qv::exec_sql(connection, "BEGIN");
        for (int i = 0; i < kPeople; ++i) {
            qv::Statement(connection, "INSERT INTO employees (code, name, department, role, created_at) "
                                      "VALUES (?, ?, 'Operations', 'Technician', '')")
                .bind_all("B" + std::to_string(i), "Bench Person " + std::to_string(i))
                .run();
            people.push_back(sqlite3_last_insert_rowid(connection));
        }
        // Every seventh person is on break: 0, 7, ... 294, which makes 43 on break and 257
        // present.
        for (int i = 0; i < kOnFloor; ++i)
            put(people[i], i % 7 == 0 ? "On Break" : "Present", "");
        qv::exec_sql(connection, "COMMIT");
        tab = std::make_unique<qv::EmployeesTab>(*db, nullptr, nullptr);
        tab->poll_timer()->stop(); // polls are driven by the benchmark
        tab->resize(1600, 900);
    }

    // Writes the person's whole row for the fixture's day; only status and check-out vary. The SQL
    // takes check_out before status, so the bind order differs from the parameter order.
    void put(std::int64_t person, const char* status, const char* check_out)
    {
        qv::Statement(db->get_connection(),
                      "INSERT OR REPLACE INTO attendance (employee_id, date, first_seen, last_seen, check_out, "
                      "total_active_seconds, workstation_seconds, breakroom_seconds, status, current_camera, "
                      "current_zone, alteration_reason) VALUES (?, '2026-12-16', '09:00:00', '10:59:00', ?, 7000, "
                      "0, 0, ?, 'Cam', 'General', '')")
            .bind_all(person, check_out, status)
            .run();
    }
};

DirectoryFixture& fixture()
{
    // Built on the first call, which comes from a benchmark and so after main has made the
    // application and set the theme. The setup falls outside the timed loops.
    static DirectoryFixture shared;
    return shared;
}

void BM_DirectoryReload(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        f.tab->reload_employees();
        // No event loop runs between passes, so objects given to deleteLater() would pile up and
        // the cost of destroying them would go unmeasured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old cards go within the pass
    }
}
BENCHMARK(BM_DirectoryReload)->Unit(benchmark::kMillisecond)->Iterations(5);

// Nobody changes state; a second has passed, so every on-floor card's live
// duration is new text.
void BM_DirectoryPollOneSecondLater(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.clock->advance_seconds(1);
        state.ResumeTiming();
        // Stands in for the stopped timer: click() runs directly connected slots before it
        // returns, so their work is inside the timed part.
        f.tab->refresh_button()->click();
    }
}
BENCHMARK(BM_DirectoryPollOneSecondLater)->Unit(benchmark::kMillisecond);

// Ten people flip together on each pass: to "Left" with a check-out at 11:00:00, then back to
// "Present" with an empty one. People 0 and 7 start on break and come back as present.
void BM_DirectoryPollTenChanges(benchmark::State& state)
{
    auto& f = fixture();
    bool out = false;
    for (auto _ : state) {
        state.PauseTiming();
        f.clock->advance_seconds(1);
        out = !out;
        // Each put is its own commit here, unlike in the fixture, so the writes stay in the paused
        // part and only the poll is timed.
        for (int i = 0; i < 10; ++i)
            f.put(f.people[i], out ? "Left" : "Present", out ? "11:00:00" : "");
        state.ResumeTiming();
        f.tab->refresh_button()->click();
    }
}
BENCHMARK(BM_DirectoryPollTenChanges)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication reads it; a platform chosen by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(qv::get_theme_qss("white")); // restyles pay for the theme, as in the program
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
