// The storage category: the health display (asked off the window's thread,
// "Checking…" until the answer, colours by usage), the target switch, the
// confirmation a failing path needs, the footage page's refresh, and the
// running recorders following a new folder.

#include "ui/settings/settings_fixture.h"
#include "storage/video_recorder.h"
#include "ui/settings/settings_storage_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <fstream>
#include <stdexcept>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class StoragePageTest : public SettingsFixture {
protected:
    SettingsStoragePage& page() { return tab_->storage_page(); }
    bool wait_status() { return process_events_until([&] { return !page().status_pending(); }, std::chrono::seconds(10)); }
    // Test and save write to the folder off the window's thread first.
    void click_and_wait(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(process_events_until([&] { return !page().write_check_pending(); }, std::chrono::seconds(10)));
    }
};

TEST_F(StoragePageTest, HealthIsAskedOffTheWindowThreadAndColouredByUsage)
{
    struct Case {
        std::uint64_t used_gib;
        double quota;
        const char* colour;
    };
    const Case cases[] = {{95, 95.0, "#EF4444"}, {80, 95.0, "#F59E0B"}, {40, 95.0, "#10B981"}, {70, 70.0, "#EF4444"}};
    disk_->delay_ms = 400;
    open_tab();
    EXPECT_EQ(page().health_detail()->text(), QString::fromUtf8("Checking…"));
    EXPECT_TRUE(page().status_pending());
    ASSERT_TRUE(wait_status());
    for (const Case& c : cases) {
        disk_->used = c.used_gib << 30;
        storage_->config().save("local", (chunks_ / "local").string(), "", false, 300, c.quota);
        QTest::mouseClick(page().refresh_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_status());
        EXPECT_EQ(page().health_bar()->value(), int(c.used_gib)) << c.used_gib;
        EXPECT_EQ(page().health_bar()->property("chunkColour").toString(), c.colour) << c.used_gib;
    }
    EXPECT_EQ(page().health_detail()->text(),
              QString("Active Target: %1\nUsed: 70.0 GB / 100.0 GB total  |  Available Free: 30.0 GB (70.0% consumed)  |  "
                      "Auto-Purge Threshold: 70%")
                  .arg(QString::fromStdString((chunks_ / "local").string())));
}

TEST_F(StoragePageTest, ASlowShareNeverFreezesTheWindowAndTimesOut)
{
    disk_->delay_ms = 1500;
    auto page = std::make_unique<SettingsStoragePage>(
        db_.db(), *storage_, [this]() -> UserPrompts& { return prompts_; }, nullptr, std::chrono::milliseconds(300));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(process_events_until([&] { return !page->status_pending(); }, std::chrono::seconds(5)));
    EXPECT_LT(timer.elapsed(), 1400);
    EXPECT_EQ(page->health_detail()->text(),
              "Target path is inaccessible or offline: no answer from the storage target within 300 ms");
    EXPECT_EQ(page->health_bar()->value(), 100);
    page.reset();
    EXPECT_TRUE(process_events_until([] { return one_shot_jobs_running() == 0; }, std::chrono::seconds(5)));
}

TEST_F(StoragePageTest, SwitchingToNasChangesOnlyTheNetworkPath)
{
    const fs::path share = chunks_ / "share";
    fs::create_directories(share);
    open_tab();
    int refreshed = 0;
    tab_->set_footage_refresher([&] { ++refreshed; throw std::runtime_error("footage page busy"); });
    EXPECT_TRUE(page().local_radio()->isChecked());
    EXPECT_EQ(page().path_edit()->text().toStdString(), (chunks_ / "local").string());
    page().nas_radio()->setChecked(true);
    page().path_edit()->setText(QString::fromStdString(share.string()));
    page().segment_combo()->setCurrentIndex(3);
    page().purge_slider()->setValue(80);
    EXPECT_EQ(page().purge_label()->text(), "80% Capacity");
    click_and_wait(page().save_button());

    EXPECT_EQ(db_->get_setting("storage_mode"), "nas");
    EXPECT_EQ(db_->get_setting("storage_nas_path"), share.string());
    EXPECT_EQ(db_->get_setting("storage_local_dir"), (chunks_ / "local").string());
    EXPECT_EQ(db_->get_setting("storage_chunk_seconds"), "60");
    EXPECT_EQ(db_->get_setting("storage_max_quota_pct"), "80.0");
    EXPECT_EQ(refreshed, 1); // its failure was logged and ignored
    EXPECT_EQ(prompts_.asked.back().title, "Storage Preferences Saved");
    EXPECT_EQ(prompts_.asked.back().text,
              QString("Storage and CCTV archiving settings have been updated successfully:\n\n• Recording Status: "
                      "Disabled\n• Target Mode: NAS\n• Active Directory: %1\n• Segment Chunk Duration: 1 Minute "
                      "(Testing - 60s)\n• FIFO Purge Threshold: 80%")
                  .arg(QString::fromStdString(share.string())));
}

TEST_F(StoragePageTest, AFailingPathIsSavedOnlyAfterYes)
{
    const fs::path file = chunks_ / "not_a_folder";
    std::ofstream(file) << "x";
    open_tab();
    page().path_edit()->setText("   ");
    QTest::mouseClick(page().save_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "Invalid Path");
    EXPECT_EQ(prompts_.asked.back().text, "Please specify a valid local directory or network UNC path.");

    page().path_edit()->setText(QString::fromStdString(file.string()));
    click_and_wait(page().test_button());
    EXPECT_EQ(prompts_.asked.back().title, "Storage Access Failed");
    EXPECT_TRUE(prompts_.asked.back().text.startsWith("Unable to verify write access:\n\n"));

    prompts_.yes_no_answers = {false, true};
    click_and_wait(page().save_button());
    EXPECT_EQ(prompts_.asked.back().title, "Permission Warning");
    EXPECT_TRUE(prompts_.yes_no_default_no.back());
    EXPECT_EQ(db_->get_setting("storage_local_dir"), (chunks_ / "local").string());
    click_and_wait(page().save_button());
    EXPECT_EQ(db_->get_setting("storage_local_dir"), file.string());
}

TEST_F(StoragePageTest, BrowsingShowsTheFolderButReportsTheSavedTarget)
{
    const fs::path other = chunks_ / "other";
    fs::create_directories(other);
    open_tab();
    ASSERT_TRUE(wait_status());
    prompts_.folders = {QString::fromStdString(other.string() + "/./")};
    QTest::mouseClick(page().browse_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "Select CCTV Footage Archive Directory");
    EXPECT_EQ(prompts_.asked.back().text.toStdString(), (chunks_ / "local").string());
    EXPECT_EQ(page().path_edit()->text().toStdString(), other.string());
    ASSERT_TRUE(wait_status());
    EXPECT_TRUE(page().health_detail()->text().startsWith(
        QString("Active Target: %1\n").arg(QString::fromStdString((chunks_ / "local").string()))));
}

TEST_F(StoragePageTest, RunningRecordersWriteTheirNextChunkInTheNewFolder)
{
    db_->set_setting("storage_recording_enabled", "true");
    storage_->config().reload();
    open_tab();
    auto recorder = storage_->get_recorder(7, "Dock");
    const auto record_a_chunk = [&]() -> fs::path {
        recorder->start(10.0, cv::Size(160, 120));
        fs::path chunk;
        process_events_until([&] {
            recorder->submit_frame(cv::Mat(120, 160, CV_8UC3, cv::Scalar(40, 80, 120)));
            chunk = recorder->open_chunk_path();
            return !chunk.empty();
        }, std::chrono::seconds(10));
        recorder->stop();
        return chunk;
    };
    const fs::path first = record_a_chunk();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.string().rfind((chunks_ / "local").string(), 0), 0u) << first;

    const fs::path moved = chunks_ / "moved";
    page().path_edit()->setText(QString::fromStdString(moved.string()));
    click_and_wait(page().save_button());
    ASSERT_EQ(db_->get_setting("storage_local_dir"), moved.string());
    const fs::path second = record_a_chunk();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.string().rfind(moved.string(), 0), 0u) << second;
}

} // namespace
} // namespace qv::test
