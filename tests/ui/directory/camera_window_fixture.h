#pragma once
// The window end-to-end tests: the enrolment folder, the program's models,
// the seeded cameras all switched off (each test adds the cameras it films
// with), no recording, and a gaze clock-out too long to happen by chance.
// The window is the test's to build; it goes before everything it uses.

#include "storage/storage_manager.h"
#include "support/test_cameras.h"
#include "ui/directory/enrolment_fixture.h"
#include "ui/shell/main_window.h"

#include <QTest>

#include <functional>
#include <memory>

namespace qv::test {

class CameraWindowTest : public EnrolmentTest {
protected:
    CameraWindowTest()
    {
        // The workers load the program's models from the program folder.
        std::filesystem::create_directory_symlink(previous_base_ / "models", program_ / "models");
        db_->seed_mode_cameras();
        deactivate_all_cameras(db_.db());
        db_->set_setting("storage_recording_enabled", "false");
        db_->set_setting("gaze_checkout_seconds", "3600");
        storage_ = std::make_unique<StorageManager>(db_.db());
    }
    ~CameraWindowTest() override { window_.reset(); }

    // Waits with the stopped clock moving in step with real time (the
    // workers' caches and once-a-second sightings read that clock).
    bool wait_for(const std::function<bool()>& done, int timeout_ms)
    {
        for (int waited = 0; waited < timeout_ms; waited += 100) {
            if (done())
                return true;
            clock_->advance_ms(100);
            QTest::qWait(100);
        }
        return done();
    }

    std::unique_ptr<StorageManager> storage_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace qv::test
