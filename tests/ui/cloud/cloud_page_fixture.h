#pragma once
// A cloud sync page over a test database and its own engine, talking to the
// tests' gateway, with scripted answers to its message boxes.

#include "cloud/sync_engine.h"
#include "scripted_prompts.h"
#include "support/cloud_gateway.h"
#include "support/test_database.h"
#include "ui/cloud/cloud_sync_page.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qv::test {

class CloudPageTest : public ::testing::Test {
protected:
    CloudPageTest()
    {
        EXPECT_TRUE(gateway_.start());
        db_->set_setting("cloud_endpoint_url", gateway_.endpoint());
        db_->set_setting("cloud_sync_interval_sec", "0");
        db_->set_setting("cloud_api_key", "qx-page-key");
        db_->set_setting("cloud_sync_enabled", "true");
        db_->set_setting("cloud_auto_backup", "true");
        db_.open_admin_session(); // an administrator at the console
    }

    CloudSyncPage& open_page()
    {
        engine_ = std::make_unique<CloudSyncEngine>(db_.db());
        page_ = std::make_unique<CloudSyncPage>(db_.db(), *engine_, [this]() -> UserPrompts& { return prompts_; });
        page_->resize(1000, 860);
        QObject::connect(engine_.get(), &CloudSyncEngine::idle, [this] { ++idle_; });
        return *page_;
    }

    // Does what starts runs, then waits until the engine has finished them.
    bool run_and_wait(const std::function<void()>& action, int timeout_ms = 30000)
    {
        const int before = idle_;
        action();
        return QTest::qWaitFor([&] { return idle_ > before; }, timeout_ms);
    }

    void enqueue(int count)
    {
        for (int i = 0; i < count; ++i)
            db_->enqueue_sync_event("clock_in", i + 1, nlohmann::ordered_json{{"employee_id", i + 1}});
    }

    TestDatabase db_;
    CloudGateway gateway_;
    ScriptedPrompts prompts_;
    std::unique_ptr<CloudSyncEngine> engine_;
    std::unique_ptr<CloudSyncPage> page_;
    int idle_ = 0;
};

} // namespace qv::test
