/*
 * Gives each test its own temporary archive, database and storage manager, and works the page
 * through its fields, slider and buttons as an operator would. A test adds cameras and chunks,
 * calls open(), and then pulls a window or seeks to a time. open(), pull() and seek_to() finish in
 * settle(), so assertions run against a page at rest. The helpers that touch the page dereference
 * tab_, so the page has to be opened first.
 */
#pragma once
// The footage page's tests: a real database, an archive folder of real
// chunk files, a storage manager that records nothing, a clock standing on
// 14 March 2026 and scripted prompts.

#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/event_loop.h"
#include "support/recorded_clips.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "ui/footage/stored_footage_tab.h"
#include "utils/clock.h"

#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

inline constexpr const char* kFootageDay = "2026-03-14";

class FootageTest : public ::testing::Test {
protected:
    // The settings are written before the storage manager is built, so that it finds the test's
    // folder and recording switched off from the start.
    FootageTest()
        : clock_(std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)))), scoped_clock_(clock_)
    {
        archive_ = dir_.path() / "archive";
        std::filesystem::create_directories(archive_);
        db_->set_setting("storage_local_dir", archive_.string());
        db_->set_setting("storage_recording_enabled", "false");
        storage_ = std::make_unique<StorageManager>(db_.db());
    }
    // The page was handed the database, the storage manager and a callback into prompts_, so it is
    // destroyed while they all still exist.
    ~FootageTest() override { tab_.reset(); }

    // Stored as inactive, because the tests need only the row. The returned id becomes part of the
    // folder name in chunk().
    std::int64_t add_camera(const std::string& name, const std::string& mode = "office", std::string type = "rtsp")
    {
        Camera camera;
        camera.name = name;
        camera.source = "rtsp://127.0.0.1:1/none";
        camera.camera_type = std::move(type);
        camera.mode = mode;
        camera.is_active = false;
        return db_->add_camera(camera);
    }

    // A numbered chunk of `seconds` at 25 fps in the recorder's layout, optionally indexed.
    std::filesystem::path chunk(std::int64_t camera_id, const std::string& name, const std::string& start, int seconds,
                                bool indexed = true, const std::string& day = kFootageDay)
    {
        // For camera 1, "Lobby" and "08:00:00" the path ends in
        // cam_1_Lobby/2026-03-14/Lobby_2026-03-14_080000.mp4.
        QString compact = QString::fromStdString(start);
        compact.remove(':');
        const std::filesystem::path path = archive_ / ("cam_" + std::to_string(camera_id) + "_" + name) / day /
                                           (name + "_" + day + "_" + compact.toStdString() + ".mp4");
        // Ten seconds make 250 frames; the picture five seconds in carries number 125, which tests
        // use to prove where playback stands.
        write_numbered_chunk(path, seconds * 25);
        if (indexed) {
            // A chunk has to end before midnight: QTime::addSecs() wraps round, and the row's end
            // would then come before its start.
            const QTime begin = QTime::fromString(QString::fromStdString(start), "HH:mm:ss");
            const std::string end = begin.addSecs(seconds).toString("HH:mm:ss").toStdString();
            EXPECT_TRUE(db_->add_recording(camera_id, name, day, start, end, path.string(),
                                           std::int64_t(std::filesystem::file_size(path)), seconds));
        }
        return path;
    }

    StoredFootageTab& open()
    {
        tab_ = std::make_unique<StoredFootageTab>(db_.db(), *storage_, [this]() -> UserPrompts& { return prompts_; });
        tab_->resize(1280, 1000);
        tab_->show();
        settle();
        return *tab_;
    }

    // Waits until no scan runs, the storage status is in and the monitor has its frame.
    void settle()
    {
        // A timeout is recorded as a failure but does not stop the test, so later assertions still
        // run.
        EXPECT_TRUE(process_events_until(
            [&] { return !tab_->scan_running() && !tab_->status_pending() && !tab_->frame_pending(); }));
    }

    void pull(const QString& from, const QString& to)
    {
        tab_->start_field()->setTime(QTime::fromString(from, "HH:mm:ss"));
        tab_->end_field()->setTime(QTime::fromString(to, "HH:mm:ss"));
        tab_->pull_button()->click();
        settle();
    }

    void seek_to(const QString& time)
    {
        // The slider counts seconds from midnight, so "08:00:05" is 28805. Seeking to the value it
        // already has emits no change.
        tab_->timeline_slider()->setValue(QTime(0, 0).secsTo(QTime::fromString(time, "HH:mm:ss")));
        settle();
    }

    int shown_number() const { return frame_number_of(tab_->shown_frame()); }

    TempDir dir_;
    std::filesystem::path archive_;
    TestDatabase db_;
    std::shared_ptr<ManualClock> clock_;
    // Declared after clock_ because it is initialised from it.
    ScopedClock scoped_clock_;
    std::unique_ptr<StorageManager> storage_;
    ScriptedPrompts prompts_;
    std::unique_ptr<StoredFootageTab> tab_;
};

} // namespace qv::test
