#pragma once
// A settings page on a real database and a real storage manager (recording
// off, chunks in a temporary folder), with scripted answers to its questions.

#include "fixed_disk_status.h"
#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/event_loop.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "ui/settings/settings_tab.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace qv::test {

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture()
    {
        db_->set_setting("storage_recording_enabled", "false");
        db_->set_setting("storage_local_dir", (chunks_ / "local").string());
        disk_ = std::make_shared<FixedDiskStatus>();
        storage_ = std::make_unique<StorageManager>(db_.db(), disk_);
        db_.open_admin_session(); // an administrator at the console; the PIN's own tests lock first
    }

    SettingsTab& open_tab(FaceEngine* engine = nullptr)
    {
        tab_ = std::make_unique<SettingsTab>(db_.db(), engine, *storage_, [this]() -> UserPrompts& { return prompts_; });
        tab_->resize(1200, 800);
        return *tab_;
    }

    TempDir chunks_;
    TestDatabase db_;
    std::shared_ptr<FixedDiskStatus> disk_;
    std::unique_ptr<StorageManager> storage_;
    ScriptedPrompts prompts_;
    std::unique_ptr<SettingsTab> tab_;
};

} // namespace qv::test
