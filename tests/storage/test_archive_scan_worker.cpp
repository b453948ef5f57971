// The archive scan off the caller's thread: progress and the report arrive
// as queued signals, never two scans at once, a rescan asked for during a
// scan follows it, and stopping mid-scan is prompt.

#include "storage/archive_scan_worker.h"

#include "storage_fixture.h"
#include "support/event_loop.h"
#include "support/stream_servers.h"
#include "support/recorded_clips.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Builds a camera with a day of files on disk, then runs the scan worker against them through
// three stories: a scan with a follow-up, a stop in the middle, and a callback that throws. Each
// test connects watch() before start(), then turns the event loop until the queued signals have
// filled the two vectors. The callback given to the worker runs on the scan thread, so the tests
// use it to count, hold or break a scan.
class ArchiveScanWorkerTest : public test::StorageTest {
protected:
    ArchiveScanWorkerTest()
    {
        test::ensure_core_application();
        Camera lobby;
        lobby.name = "Lobby";
        lobby.source = "synthetic:office_desk";
        const std::string folder = "cam_" + std::to_string(db->add_camera(lobby)) + "_Lobby";
        // The number is padded to four digits, so i = 7 gives Lobby_2026-03-14_090007.mp4: forty
        // chunk names one second apart, from 09:00:00 to 09:00:39.
        for (int i = 0; i < 40; ++i)
            test::write_file(recordings / folder / "2026-03-14" /
                                 QStringLiteral("Lobby_2026-03-14_09%1.mp4").arg(i, 4, 10, QLatin1Char('0')).toStdString(),
                             2000);
    }

    void watch(ArchiveScanWorker& worker)
    {
        // The worker is also the context object, so the lambda runs on the thread the worker was
        // created on. The vectors therefore need no lock, and the connection ends with the worker.
        QObject::connect(&worker, &ArchiveScanWorker::progress, &worker,
                         [this](int done, int total, int) { progress.emplace_back(done, total); });
        QObject::connect(&worker, &ArchiveScanWorker::finished, &worker,
                         [this](const ArchiveScanReport& report) { reports.push_back(report); });
    }

    std::vector<std::pair<int, int>> progress;
    std::vector<ArchiveScanReport> reports;
};

TEST_F(ArchiveScanWorkerTest, ScansOnceAtATimeAndReportsOnTheCallersThread)
{
    // Atomic because the scan thread increments it while the test thread owns it.
    std::atomic<int> open_asked{0};
    ArchiveScanWorker worker(db.db(), [&] {
        ++open_asked;
        return std::set<fs::path>{};
    });
    watch(worker);
    ASSERT_TRUE(worker.start(recordings));
    EXPECT_TRUE(worker.is_running());
    EXPECT_FALSE(worker.start(recordings));       // no second scan while one runs
    EXPECT_FALSE(worker.start(recordings, true)); // ... but one more follows it
    // Two reports show that the follow-up ran; is_running() shows that nothing is left after it.
    ASSERT_TRUE(test::process_events_until([&] { return reports.size() == 2 && !worker.is_running(); }));

    EXPECT_EQ(open_asked.load(), 2);
    EXPECT_EQ(reports[0].files_found, 40);
    EXPECT_EQ(reports[0].indexed, 40);
    EXPECT_EQ(reports[1].indexed, 0); // the follow-up found everything indexed
    ASSERT_FALSE(progress.empty());
    // Both scans append to this vector, so the last pair comes from the follow-up: progress counts
    // files looked at, even when none is newly indexed.
    EXPECT_EQ(progress.back(), std::make_pair(40, 40));
    EXPECT_EQ(db->get_recordings().size(), 40u);
}

TEST_F(ArchiveScanWorkerTest, StoppingMidScanIsPromptAndKeepsWhatWasIndexed)
{
    auto gate = std::make_shared<test::Gate>();
    // Declared outside the block so that the time measured includes the worker's destructor.
    QElapsedTimer timer;
    {
        ArchiveScanWorker worker(db.db(), [gate] {
            gate->pass(); // holds the scan between the walk and the files
            return std::set<fs::path>{};
        });
        watch(worker);
        ASSERT_TRUE(worker.start(recordings));
        ASSERT_TRUE(gate->wait_entered());
        timer.start();
        // stop() is called while the scan thread is still held in the gate, so another thread has
        // to open it, 100 ms later.
        std::thread opener([gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate->open();
        });
        worker.stop();
        opener.join();
        EXPECT_FALSE(worker.is_running());
    }
    EXPECT_LT(timer.elapsed(), 10'000);
    EXPECT_TRUE(reports.empty()); // a stopped scan reports to no one
    EXPECT_LE(db->get_recordings().size(), 40u);
}

TEST_F(ArchiveScanWorkerTest, AScanThatThrowsEndsAsFailedAndTheWorkerDoesNotStayRunning)
{
    // Not derived from std::exception, so a handler for that type alone would let it through.
    struct NotAStdException {};
    const std::function<std::set<fs::path>()> throwers[] = {
        []() -> std::set<fs::path> { throw std::runtime_error("recorders unreachable"); },
        []() -> std::set<fs::path> { throw NotAStdException{}; },
    };
    for (const auto& open_chunks : throwers) {
        // The vector outlives each round's worker; without this, reports[0] would still be the
        // previous round's.
        reports.clear();
        ArchiveScanWorker worker(db.db(), open_chunks);
        watch(worker);
        ASSERT_TRUE(worker.start(recordings));
        EXPECT_FALSE(worker.start(recordings, true)); // a rescan queued behind the failing scan
        ASSERT_TRUE(test::process_events_until([&] { return reports.size() == 2 && !worker.is_running(); },
                                               std::chrono::seconds(10)));
        EXPECT_TRUE(reports[0].walk_failed);
        EXPECT_TRUE(reports[1].walk_failed);
        EXPECT_TRUE(worker.start(recordings)) << "the next scan can start";
        ASSERT_TRUE(test::process_events_until([&] { return !worker.is_running(); }, std::chrono::seconds(10)));
    }
}

} // namespace
} // namespace qv
