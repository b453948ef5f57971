// An administrator's change and its trail commit together, secrets masked,
// and each entry goes to the outbox for the cloud.

#include "database/admin_change.h"
#include "support/test_database.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {
namespace {

// Checks that an administrator's change, its audit entry and its outbox event are kept or dropped
// as one. Each test opens an AdminChange, makes changes through it or through the store, and
// either commits or lets it go out of scope, then reads the tables back. The members rely on their
// order: the manual clock is installed before the database is created, so stored times are known
// in advance.
class AdminChangeTest : public ::testing::Test {
protected:
    int count(const std::string& sql) { return std::stoi(db_.scalar(sql)); }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7)));
    ScopedClock scoped_{clock_};
    TestDatabase db_;
};

TEST_F(AdminChangeTest, TheChangeItsTrailAndItsOutboxEventCommitTogether)
{
    {
        AdminChange change(db_.db());
        change.set_setting(setting::kCosineThreshold, "0.7");
        change.set_setting(setting::kMaxAcceptableLates, "4"); // unchanged: no entry
        change.commit();
    }
    const auto entries = recent_admin_changes(db_.db());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].changed_at, "2026-03-04 09:05:07");
    EXPECT_EQ(entries[0].actor, "console");
    EXPECT_EQ(entries[0].action, "Setting cosine_threshold");
    EXPECT_EQ(entries[0].old_value, "0.5");
    EXPECT_EQ(entries[0].new_value, "0.7");
    // The event points at its audit row through entity_id, so the two can be matched.
    EXPECT_EQ(db_.scalar("SELECT event_type || ' ' || entity_id FROM cloud_sync_queue"),
              "admin_change " + std::to_string(entries[0].id));
    EXPECT_NE(db_.scalar("SELECT payload FROM cloud_sync_queue").find("\"new_value\":\"0.7\""), std::string::npos);
}

TEST_F(AdminChangeTest, AChangeNotCommittedLeavesNeitherItNorItsTrail)
{
    {
        // Leaving the block without commit must undo everything, including the schedule saved by a
        // call that normally commits by itself.
        AdminChange change(db_.db());
        change.set_setting(setting::kCosineThreshold, "0.2");
        // A store call with a transaction of its own joins this one.
        db_->save_shift_schedule("Night", "22:00", "06:00", 10, 4.0, 8.0);
        change.record("Shift schedule", "day", "night");
    }
    EXPECT_EQ(db_->get_setting("cosine_threshold", "none"), "none");
    EXPECT_EQ(db_->get_shift_schedule().shift_name, "General Morning Shift");
    EXPECT_EQ(count("SELECT count(*) FROM admin_audit"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM cloud_sync_queue"), 0);

    // The same calls again, now with commit. This shows that the missing commit, and not the
    // calls, kept the first attempt out.
    AdminChange change(db_.db());
    db_->save_shift_schedule("Night", "22:00", "06:00", 10, 4.0, 8.0);
    change.record("Shift schedule", "day", "night");
    change.commit();
    EXPECT_EQ(db_->get_shift_schedule().shift_name, "Night");
    EXPECT_EQ(count("SELECT count(*) FROM admin_audit"), 1);
}

TEST_F(AdminChangeTest, SecretsAreMaskedInTheTrailAndTheOutbox)
{
    {
        AdminChange change(db_.db());
        change.set_setting(setting::kGeminiApiKey, "AIzaSySecretKeyValue");
        change.set_setting(setting::kAdminPin, "7319");
        change.set_setting(setting::kCloudApiKey, "qx-new-cloud-key");
        change.commit();
    }
    const auto entries = recent_admin_changes(db_.db());
    ASSERT_EQ(entries.size(), 3u);
    for (const AdminAuditEntry& entry : entries) {
        SCOPED_TRACE(entry.action);
        EXPECT_EQ(entry.old_value, "***");
        EXPECT_EQ(entry.new_value, "***");
    }
    // The clock stands still, so all three entries carry the same time and the order cannot come
    // from changed_at alone.
    EXPECT_EQ(entries[0].action, "Setting cloud_api_key") << "newest first";
    // Joining all payloads lets one search per secret cover every event.
    const std::string outbox = db_.scalar("SELECT group_concat(payload) FROM cloud_sync_queue");
    for (const char* secret : {"AIzaSySecretKeyValue", "7319", "qx-new-cloud-key"})
        EXPECT_EQ(outbox.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace qv::test
