// The real program recording its demonstration cameras: chunks that play for
// as long as they lasted, and chunks that survive a kill at any moment and
// are indexed at the next start.

#include "app/program_run.h"
#include "support/stream_servers.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace qv::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kFirstFrame = "[CameraGrid] First live frame on screen";

struct Row {
    std::string path;
    QDateTime start;
    QDateTime end;
    std::int64_t duration = 0;
};

std::vector<Row> rows(const fs::path& db)
{
    std::vector<Row> result;
    const int count = std::stoi(query_file(db, "SELECT COUNT(*) FROM recordings"));
    for (int i = 0; i < count; ++i) {
        const std::string where = " FROM recordings ORDER BY id LIMIT 1 OFFSET " + std::to_string(i);
        const QString date = QString::fromStdString(query_file(db, "SELECT date" + where));
        Row row;
        row.path = query_file(db, "SELECT file_path" + where);
        row.start = QDateTime(QDate::fromString(date, Qt::ISODate),
                              QTime::fromString(QString::fromStdString(query_file(db, "SELECT start_time" + where))));
        row.end = QDateTime(QDate::fromString(date, Qt::ISODate),
                            QTime::fromString(QString::fromStdString(query_file(db, "SELECT end_time" + where))));
        if (row.end < row.start)
            row.end = row.end.addDays(1);
        row.duration = std::stoll(query_file(db, "SELECT duration_seconds" + where));
        result.push_back(row);
    }
    return result;
}

// Time of the last frame OpenCV can decode, in seconds; -1 when none.
double last_decoded_seconds(const std::string& path)
{
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    double last = -1;
    cv::Mat frame;
    while (capture.isOpened() && capture.read(frame))
        last = capture.get(cv::CAP_PROP_POS_MSEC) / 1000.0;
    return last;
}

// A chunk plays for as long as it lasted on the wall clock, whatever the
// analysis costs (before, a 38 s chunk played in 3 to 4 s).
TEST(Recording, EveryChunkPlaysForTheWallClockTimeItCovers)
{
    ProgramFolder folder;
    {
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kFirstFrame)) << run.output();
        std::this_thread::sleep_for(std::chrono::seconds(15));
        ASSERT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }
    const auto index = rows(folder.database());
    ASSERT_EQ(index.size(), 4u);
    for (const Row& row : index) {
        SCOPED_TRACE(row.path);
        const auto media = ffprobe_duration_seconds(row.path);
        ASSERT_TRUE(media);
        const double wall = row.start.secsTo(row.end); // whole seconds at both ends
        EXPECT_GE(wall, 10.0);
        EXPECT_NEAR(*media, wall, 0.02 * wall + 1.0);
        EXPECT_NEAR(*media, static_cast<double>(row.duration), 1.0);
    }
}

// kill -9 at random moments while four cameras record: after each restart
// every interrupted chunk is indexed once with what it plays, and plays up
// to at most 2 s before the kill.
TEST(Recording, ChunksOfAKilledRunAreIndexedOnceAtTheNextStart)
{
#if defined(__SANITIZE_THREAD__)
    // The bound on what a kill loses is a real-time one: under ThreadSanitizer
    // the program runs several times slower than the cameras' clock, so a
    // chunk may hold no finished fragment yet when the kill comes. The
    // AddressSanitizer build checks it.
    GTEST_SKIP() << "real-time recording bound, checked in the AddressSanitizer build";
#endif
    ProgramFolder folder;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> seconds(3, 9);
    std::vector<std::pair<QDateTime, QDateTime>> killed_runs; // start .. kill
    constexpr const char* kRecoveredOneRun = "[StorageManager] Recovered 4 chunk(s)";
    for (int kill = 0; kill < 3; ++kill) {
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kFirstFrame)) << run.output();
        if (kill > 0) {
            ASSERT_TRUE(run.wait_for_output(kRecoveredOneRun)) << run.output();
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds(random)));
        const QDateTime killed = QDateTime::currentDateTime();
        run.stop_with(SIGKILL);
        killed_runs.emplace_back(started, killed);
    }
    {
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kFirstFrame)) << run.output();
        ASSERT_TRUE(run.wait_for_output(kRecoveredOneRun)) << run.output();
        ASSERT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }

    const auto index = rows(folder.database());
    EXPECT_EQ(index.size(), 16u) << "3 killed runs and the last one, 4 cameras each";
    EXPECT_EQ(query_file(folder.database(), "SELECT COUNT(DISTINCT file_path) FROM recordings"),
              std::to_string(index.size()));
    int recovered = 0;
    for (const Row& row : index) {
        SCOPED_TRACE(row.path);
        ASSERT_GT(last_decoded_seconds(row.path), 0.0) << "no row points at an unreadable file";
        for (const auto& [started, killed] : killed_runs) {
            if (row.start < started || row.start > killed)
                continue;
            ++recovered;
            const double lived = row.start.msecsTo(killed) / 1000.0;
            EXPECT_GE(last_decoded_seconds(row.path), lived - 2.0 - 1.0) << "1 s for the whole-second start";
            EXPECT_GE(row.duration, static_cast<std::int64_t>(lived) - 3);
        }
    }
    EXPECT_EQ(recovered, 12);
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.dir() / "data" / "recordings"))
        files += entry.path().extension() == ".mp4";
    EXPECT_EQ(files, index.size()) << "every chunk file is indexed";
}

} // namespace
} // namespace qv::test
