// Alerts (failures reach the caller) and the recordings index (failures are
// logged and reported, never thrown, since the recorder threads call it).

#include "support/test_database.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

using test::TestDatabase;

class AlertStore : public ::testing::Test {
protected:
    std::int64_t add(const std::string& message, std::int64_t camera_id = 1, const std::string& camera_name = "Gate")
    {
        Alert alert;
        alert.camera_id = camera_id;
        alert.camera_name = camera_name;
        alert.message = message;
        return db->add_alert(alert);
    }

    std::vector<std::string> messages(int limit = 100, bool unack_only = false)
    {
        std::vector<std::string> result;
        for (const auto& alert : db->get_alerts(limit, unack_only))
            result.push_back(alert.message);
        return result;
    }

    TestDatabase db;
};

TEST_F(AlertStore, AddSetsIdAndEveryFieldReadsBack)
{
    Alert alert;
    alert.timestamp = "2024-05-02 13:45:07";
    alert.camera_id = 12;
    alert.camera_name = "CAM 02 - Secure Server Vault [Restricted]";
    alert.alert_type = "unknown_person";
    alert.message = "Unknown person at the vault; \"Zone\" — 金库";
    alert.severity = "warning";
    alert.snapshot_path = "data/snapshots/alert_1.jpg";
    alert.acknowledged = true;

    const std::int64_t id = db->add_alert(alert);
    ASSERT_EQ(alert.id, id);

    const auto alerts = db->get_alerts();
    ASSERT_EQ(alerts.size(), 1u);
    const Alert& read = alerts[0];
    EXPECT_EQ(read.id, id);
    EXPECT_EQ(read.timestamp, "2024-05-02 13:45:07");
    EXPECT_EQ(read.camera_id, 12);
    EXPECT_EQ(read.camera_name, alert.camera_name);
    EXPECT_EQ(read.alert_type, "unknown_person");
    EXPECT_EQ(read.message, alert.message);
    EXPECT_EQ(read.severity, "warning");
    EXPECT_EQ(read.snapshot_path, alert.snapshot_path);
    EXPECT_TRUE(read.acknowledged);
}

TEST_F(AlertStore, NewestComeFirstUpToTheLimit)
{
    for (const char* message : {"a", "b", "c", "d"})
        add(message);

    EXPECT_EQ(messages(), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(messages(2), (std::vector<std::string>{"d", "c"}));
}

TEST_F(AlertStore, AcknowledgingOneOrAllHidesThemFromTheUnacknowledgedList)
{
    const auto a = add("a");
    add("b");
    add("c");

    db->acknowledge_alert(a);
    EXPECT_EQ(messages(100, true), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(messages(1, true), (std::vector<std::string>{"c"}));
    EXPECT_EQ(messages().size(), 3u);

    db->acknowledge_all_alerts();
    EXPECT_TRUE(messages(100, true).empty());
    for (const auto& alert : db->get_alerts())
        EXPECT_TRUE(alert.acknowledged);
}

TEST_F(AlertStore, EmptyCameraNameReadsAsCameraAndItsId)
{
    add("no name", 7, "");

    const auto alerts = db->get_alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].camera_name, "Camera 7");
    EXPECT_EQ(db.scalar("SELECT camera_name FROM alerts"), "");
}

TEST_F(AlertStore, DatabaseFailuresReachTheCaller)
{
    add("kept");
    exec_sql(db->get_connection(), "DROP TABLE alerts");

    Alert alert;
    EXPECT_THROW(db->add_alert(alert), DatabaseError);
    EXPECT_THROW(db->get_alerts(), DatabaseError);
    EXPECT_THROW(db->acknowledge_alert(1), DatabaseError);
    EXPECT_THROW(db->acknowledge_all_alerts(), DatabaseError);
}

class RecordingsIndex : public ::testing::Test {
protected:
    bool add(std::optional<std::int64_t> camera_id, const std::string& date, const std::string& start,
             const std::string& path, std::int64_t size = 0, std::int64_t duration = 0)
    {
        return db->add_recording(camera_id, "Camera " + std::to_string(camera_id.value_or(0)), date, start,
                                 start + "+5m", path, size, duration);
    }

    static std::vector<std::string> paths(const std::vector<RecordingEntry>& entries)
    {
        std::vector<std::string> result;
        for (const auto& entry : entries)
            result.push_back(entry.file_path);
        return result;
    }

    TestDatabase db;
};

TEST_F(RecordingsIndex, AddStoresEveryColumn)
{
    ASSERT_TRUE(db->add_recording(3, "CAM 03 - Dock", "2024-05-02", "10-00-00", "10-05-00",
                                  "/rec/cam3/2024-05-02/10-00-00.mp4", 52'428'800, 300));
    ASSERT_TRUE(db->add_recording(std::nullopt, "Imported", "2024-05-02", "11-00-00", "11-05-00", "/rec/x.mp4"));

    const auto entries = db->get_recordings();
    ASSERT_EQ(entries.size(), 2u);
    const RecordingEntry& first = entries[0];
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(first.camera_id, 3);
    EXPECT_EQ(first.camera_name, "CAM 03 - Dock");
    EXPECT_EQ(first.date, "2024-05-02");
    EXPECT_EQ(first.start_time, "10-00-00");
    EXPECT_EQ(first.end_time, "10-05-00");
    EXPECT_EQ(first.file_path, "/rec/cam3/2024-05-02/10-00-00.mp4");
    EXPECT_EQ(first.file_size, 52'428'800);
    EXPECT_EQ(first.duration_seconds, 300);
    EXPECT_FALSE(first.created_at.empty());

    EXPECT_FALSE(entries[1].camera_id.has_value());
    EXPECT_EQ(entries[1].file_size, 0);
    EXPECT_EQ(entries[1].duration_seconds, 0);
}

TEST_F(RecordingsIndex, SamePathTwiceLeavesOneEntryWithTheSecondValuesAndANewId)
{
    ASSERT_TRUE(add(1, "2024-05-02", "10-00-00", "/rec/a.mp4", 100, 10));
    const std::int64_t first_id = db->get_recordings().at(0).id;
    ASSERT_TRUE(add(2, "2024-05-03", "12-00-00", "/rec/a.mp4", 999, 300));

    const auto entries = db->get_recordings();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_GT(entries[0].id, first_id);
    EXPECT_EQ(entries[0].camera_id, 2);
    EXPECT_EQ(entries[0].date, "2024-05-03");
    EXPECT_EQ(entries[0].start_time, "12-00-00");
    EXPECT_EQ(entries[0].file_size, 999);
    EXPECT_EQ(entries[0].duration_seconds, 300);
}

TEST_F(RecordingsIndex, FiltersByCameraAndDayAndSortsByStartTime)
{
    add(1, "2024-05-02", "14-00-00", "c1-d2-14");
    add(2, "2024-05-02", "09-00-00", "c2-d2-09");
    add(1, "2024-05-01", "23-00-00", "c1-d1-23");
    add(1, "2024-05-02", "08-00-00", "c1-d2-08");

    using Paths = std::vector<std::string>;
    EXPECT_EQ(paths(db->get_recordings()), (Paths{"c1-d2-08", "c2-d2-09", "c1-d2-14", "c1-d1-23"}));
    EXPECT_EQ(paths(db->get_recordings(1)), (Paths{"c1-d2-08", "c1-d2-14", "c1-d1-23"}));
    EXPECT_EQ(paths(db->get_recordings(std::nullopt, "2024-05-02")), (Paths{"c1-d2-08", "c2-d2-09", "c1-d2-14"}));
    EXPECT_EQ(paths(db->get_recordings(1, "2024-05-02")), (Paths{"c1-d2-08", "c1-d2-14"}));
    EXPECT_EQ(paths(db->get_recordings(1, "")), (Paths{"c1-d2-08", "c1-d2-14", "c1-d1-23"}));
    EXPECT_TRUE(db->get_recordings(3).empty());
}

TEST_F(RecordingsIndex, DeleteRemovesOnlyThatPathAndAMissingPathIsNoFailure)
{
    add(1, "2024-05-02", "10-00-00", "/rec/it's; \"odd\".mp4");
    add(1, "2024-05-02", "10-05-00", "/rec/b.mp4");

    EXPECT_TRUE(db->delete_recording("/rec/it's; \"odd\".mp4"));
    EXPECT_TRUE(db->delete_recording("/rec/never-indexed.mp4"));

    EXPECT_EQ(paths(db->get_recordings()), (std::vector<std::string>{"/rec/b.mp4"}));
}

TEST_F(RecordingsIndex, OldestAreOrderedByDayThenStartTimeAcrossCameras)
{
    add(2, "2024-05-02", "08-00-00", "d2-08");
    add(1, "2024-05-01", "22-00-00", "d1-22");
    add(3, "2024-05-02", "07-00-00", "d2-07");
    add(1, "2024-05-01", "09-00-00", "d1-09");

    using Paths = std::vector<std::string>;
    EXPECT_EQ(paths(db->get_all_recordings_sorted_oldest()), (Paths{"d1-09", "d1-22", "d2-07", "d2-08"}));
    EXPECT_EQ(paths(db->get_all_recordings_sorted_oldest(2)), (Paths{"d1-09", "d1-22"}));
}

TEST_F(RecordingsIndex, DatabaseFailuresAreLoggedAndReportedNotThrown)
{
    exec_sql(db->get_connection(), "DROP TABLE recordings");

    testing::internal::CaptureStdout();
    bool added = true;
    bool deleted = true;
    std::vector<RecordingEntry> listed{RecordingEntry{}};
    std::vector<RecordingEntry> oldest{RecordingEntry{}};
    EXPECT_NO_THROW(added = add(1, "2024-05-02", "10-00-00", "/rec/a.mp4"));
    EXPECT_NO_THROW(listed = db->get_recordings());
    EXPECT_NO_THROW(deleted = db->delete_recording("/rec/a.mp4"));
    EXPECT_NO_THROW(oldest = db->get_all_recordings_sorted_oldest());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_FALSE(added);
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(oldest.empty());
    EXPECT_TRUE(output.starts_with("[DB] Error adding recording: ")) << output;
    EXPECT_NE(output.find("no such table"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4) << output;
}

} // namespace
} // namespace qv
