#pragma once
// The whole console on a real database for the administrator-session tests:
// the main window with a cloud engine, one person with a row today, one
// camera, nothing streaming, and an administrator PIN hashed with few
// rounds so a test can open the session quickly.

#include "cloud/sync_engine.h"
#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/temp_dir.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/shell/main_window.h"
#include "utils/clock.h"

#include <QApplication>

#include <memory>
#include <string>

namespace qv::test {

class AdminConsole {
public:
    AdminConsole()
    {
        db_->seed_mode_cameras();
        deactivate_all_cameras(db_.db());
        db_->set_setting("storage_recording_enabled", "false");
        db_->set_setting("storage_local_dir", (chunks_.path() / "local").string());
        db_->set_setting("cloud_endpoint_url", "http://127.0.0.1:9/api/v1"); // nothing listens: runs fail fast
        db_->set_setting("cloud_api_key", "console-site-key");
        db_->set_setting("cloud_sync_interval_sec", "0");
        db_->set_setting("beep_enabled", "false");
        db_.store_admin_pin();
        Employee ada;
        ada.code = "E1";
        ada.name = "Ada";
        person_ = db_->add_employee(ada);
        Statement(db_->get_connection(),
                  "INSERT INTO attendance (employee_id, date, first_seen, last_seen, status) "
                  "VALUES (?, '2026-12-16', '09:00:00', '09:30:00', 'Present')")
            .bind_all(person_)
            .run();
        storage_ = std::make_unique<StorageManager>(db_.db());
        engine_ = std::make_unique<CloudSyncEngine>(db_.db());
        window_ = std::make_unique<MainWindow>(db_.db(), nullptr, storage_.get(), engine_.get());
        window_->set_prompts(prompts_);
        window_->resize(1420, 900);
        window_->show();
        cameras_at_start_ = std::stoi(db_.scalar("SELECT count(*) FROM cameras"));
    }
    ~AdminConsole()
    {
        window_.reset();
        engine_.reset();
        qApp->setStyleSheet(QString());
    }

    void open_session() { session().open(session().check_pin(kTestAdminPin)); }
    AdminSession& session() { return db_->admin_session(); }
    std::string scalar(const std::string& sql) { return db_.scalar(sql); }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    ScopedClock scoped_clock_{clock_};
    TempDir chunks_;
    TestDatabase db_;
    std::int64_t person_ = 0;
    int cameras_at_start_ = 0;
    ScriptedPrompts prompts_;
    std::unique_ptr<StorageManager> storage_;
    std::unique_ptr<CloudSyncEngine> engine_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace qv::test
