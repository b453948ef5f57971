#pragma once
// The common ground of the storage tests: a program folder of their own, a
// real database, recordings under <program>/recordings and a clock standing
// at 09:30:00 on 14 March 2026.

#include "storage/storage_config.h"
#include "storage_test_support.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace qv::test {

class StorageTest : public ::testing::Test {
protected:
    StorageTest()
        : clock(std::make_shared<ManualClock>(local_time(2026, 3, 14, 9, 30, 0))), scoped_clock(clock)
    {
        recordings = base.path() / "recordings";
        db->set_setting("storage_local_dir", recordings.string());
        config = std::make_shared<StorageConfig>(db.db());
    }

    void set_and_reload(const std::string& key, const std::string& value)
    {
        db->set_setting(key, value);
        config->reload();
    }

    ScopedBaseDir base;
    TestDatabase db;
    std::shared_ptr<ManualClock> clock;
    ScopedClock scoped_clock;
    std::filesystem::path recordings;
    std::shared_ptr<StorageConfig> config;
};

} // namespace qv::test
