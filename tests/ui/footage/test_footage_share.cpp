// Footage on a share that goes away while a camera records and the footage
// page is open, and comes back: the window keeps answering, the share's rows
// stay, recording goes on in the local folder meanwhile, and the share's
// chunks are listed and played again once it is back.

#include "support/scratch_mounts.h"
#include "ui/footage/footage_fixture.h"
#include "ui/footage/footage_storage_banner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <set>
#include <thread>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

bool is_under(const std::string& file, const fs::path& folder)
{
    const std::string prefix = folder.string() + "/";
    return file.compare(0, prefix.size(), prefix) == 0;
}

// The longest time the event loop went without running a 10 ms timer, not
// counting what the test itself runs in between (pause() .. resume()).
class EventLoopGaps {
public:
    EventLoopGaps()
    {
        ticker_.setInterval(10);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { longest_ms_ = std::max(longest_ms_, since_tick_.restart()); });
        since_tick_.start();
        ticker_.start();
    }
    qint64 longest_ms() const { return longest_ms_; }
    void pause() { ticker_.stop(); }
    void resume()
    {
        since_tick_.restart();
        ticker_.start();
    }

private:
    QTimer ticker_;
    QElapsedTimer since_tick_;
    qint64 longest_ms_ = 0;
};

// A camera feeding the recorder frames 40 ms apart from 09:00 on the test day,
// faster than real time so that two-second chunks close quickly.
class FeedingCamera {
public:
    explicit FeedingCamera(std::shared_ptr<NonBlockingVideoRecorder> recorder)
        : recorder_(std::move(recorder)), thread_([this] { feed(); })
    {
    }
    ~FeedingCamera()
    {
        running_ = false;
        thread_.join();
    }

private:
    void feed()
    {
        QDateTime at(QDate::fromString(kFootageDay, Qt::ISODate), QTime(9, 0));
        for (int number = 0; running_; ++number) {
            recorder_->submit_frame(numbered_frame(number), at);
            at = at.addMSecs(40);
            std::this_thread::sleep_for(std::chrono::milliseconds(8)); // the camera's pace
        }
    }

    std::shared_ptr<NonBlockingVideoRecorder> recorder_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

class FootageShareTest : public FootageTest {
protected:
    // What the operator does (opening the page again, a pull) redraws the
    // table whatever the share does: its own time is not counted as the
    // window waiting; what the page does on its own afterwards is.
    void operator_reopens_and_pulls(EventLoopGaps& gaps)
    {
        gaps.pause();
        tab_->refresh_storage();
        gaps.resume();
        settle();
        gaps.pause();
        pull("00:00:00", "23:59:59");
        gaps.resume();
    }

    std::vector<RecordingEntry> rows_under(const fs::path& folder)
    {
        std::vector<RecordingEntry> found;
        for (const RecordingEntry& row : db_->get_recordings())
            if (is_under(row.file_path, folder))
                found.push_back(row);
        return found;
    }

    bool listed(const RecordingEntry& row) const
    {
        const auto& listed = tab_->cached_real_recordings();
        return std::any_of(listed.begin(), listed.end(),
                           [&](const ClipEntry& clip) { return clip.file_path == fs::path(row.file_path); });
    }
};

TEST_F(FootageShareTest, AShareThatGoesAwayWhileRecordingKeepsItsRowsAndComesBackFindable)
{
    TempDir server; // the file server's own disk
    fs::create_directories(server.path() / "footage");
    BindMount mount(server.path());
    QV_REQUIRE_MOUNT(mount);
    const fs::path share = mount.path() / "footage";
    db_->set_setting("storage_mode", "nas");
    db_->set_setting("storage_nas_path", share.string());
    db_->set_setting("storage_recording_enabled", "true");
    db_->set_setting("storage_chunk_seconds", "2");
    const std::int64_t gate = add_camera("Gate");
    storage_ = std::make_unique<StorageManager>(db_.db());
    const auto recorder = storage_->get_recorder(gate, "Gate");
    recorder->start(25.0, kClipSize);
    auto camera = std::make_unique<FeedingCamera>(recorder);

    ASSERT_TRUE(process_events_until([&] { return rows_under(share).size() >= 2; }, std::chrono::seconds(60)));
    StoredFootageTab& tab = open();
    pull("00:00:00", "23:59:59");
    EXPECT_EQ(tab.banner()->tag()->text(), "ARCHIVE LINKED: ONLINE");
    EventLoopGaps gaps;

    // The share goes away under the open chunk.
    const fs::path open_at_outage = recorder->open_chunk_path();
    ASSERT_TRUE(is_under(open_at_outage.string(), share));
    ASSERT_TRUE(mount.unmount());
    const std::vector<RecordingEntry> share_rows = rows_under(share);
    ASSERT_TRUE(process_events_until([&] { return rows_under(archive_).size() >= 2; }, std::chrono::seconds(60)))
        << "recording goes on in the local folder";
    storage_->check_quota_and_cleanup();
    operator_reopens_and_pulls(gaps);
    // The page works on the folder recording fell back to.
    EXPECT_EQ(tab.archive_folder(), archive_);
    EXPECT_TRUE(tab.banner()->title()->text().endsWith(QString::fromStdString(archive_.string())))
        << tab.banner()->title()->text().toStdString();
    const std::vector<RecordingEntry> offline_rows = db_->get_recordings();
    for (const RecordingEntry& row : share_rows) {
        SCOPED_TRACE(row.file_path);
        EXPECT_EQ(std::count_if(offline_rows.begin(), offline_rows.end(),
                                [&](const RecordingEntry& kept) { return kept.id == row.id; }),
                  1)
            << "the share's row stays while the share is offline";
    }

    // The share returns: recording goes back to it, its chunks are listed and play.
    ASSERT_TRUE(mount.mount());
    const std::size_t before_return = rows_under(share).size();
    ASSERT_TRUE(process_events_until([&] { return rows_under(share).size() > before_return + 1; },
                                     std::chrono::seconds(60)))
        << "recording returns to the share";
    camera.reset();
    recorder->stop();
    operator_reopens_and_pulls(gaps);
    EXPECT_EQ(tab.banner()->tag()->text(), "ARCHIVE LINKED: ONLINE");
    for (const RecordingEntry& row : share_rows) {
        SCOPED_TRACE(row.file_path);
        EXPECT_TRUE(fs::exists(row.file_path));
        EXPECT_TRUE(listed(row));
    }
    const auto returned = rows_under(share);
    EXPECT_EQ(std::count_if(returned.begin(), returned.end(),
                            [&](const RecordingEntry& row) { return row.file_path == open_at_outage.string(); }),
              1)
        << "the chunk open when the share went away is indexed where it was written";
    EXPECT_TRUE(fs::exists(open_at_outage));
    const RecordingEntry& first = *std::min_element(share_rows.begin(), share_rows.end(), [](const auto& a, const auto& b) {
        return a.start_time < b.start_time;
    });
    const QTime start = QTime::fromString(QString::fromStdString(first.start_time), "HH:mm:ss");
    gaps.pause();
    seek_to(start.addSecs(1).toString("HH:mm:ss"));
    EXPECT_FALSE(tab.shown_frame().empty()) << "a chunk from before the outage plays";

    std::cout << "[          ] longest event-loop gap while the share went and came back: " << gaps.longest_ms()
              << " ms\n";
#if defined(__SANITIZE_THREAD__) // every step ten times slower: there the run looks for races only
#elif defined(__SANITIZE_ADDRESS__)
    // Three to four times slower, and beside other tests on two cores: still
    // far below the seconds a share that hangs would cost.
    EXPECT_LT(gaps.longest_ms(), 400);
#else
    EXPECT_LT(gaps.longest_ms(), 100);
#endif
}

} // namespace
} // namespace qv::test
