// A night worker through a looping file camera and the real pipeline: the
// arrival at 21:58 clocks them in on that day's row; after midnight their
// gaze departure at 06:05 closes the same row, once.

#include "test_stream_worker_support.h"

#include "attendance/attendance_ledger.h"
#include "database/shift_store.h"
#include "support/scene_clip.h"
#include "support/test_cameras.h"
#include "utils/clock.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPhoto = "london_030_neutral.jpg";

// The wall clock from a moment the test sets, running on with real time so
// that the worker's gaze runs and cooldowns pass as they do at a site.
class RunningClock final : public Clock {
public:
    explicit RunningClock(QDateTime from) { jump_to(std::move(from)); }
    QDateTime now() const override
    {
        std::lock_guard lock(mutex_);
        return base_.addMSecs(timer_.elapsed());
    }
    void jump_to(QDateTime moment)
    {
        std::lock_guard lock(mutex_);
        base_ = std::move(moment);
        timer_.start();
    }

private:
    mutable std::mutex mutex_;
    QDateTime base_;
    QElapsedTimer timer_;
};

class NightShiftEndToEnd : public StreamWorkerTest {
protected:
    std::string field(const std::string& column)
    {
        return db.scalar("SELECT " + column + " FROM attendance WHERE employee_id = " + std::to_string(person_id_) +
                         " AND date = '2026-12-07'");
    }
    int count(const std::string& sql) { return std::stoi(db.scalar(sql)); }

    TempDir dir_;
    FaceEngine engine_{bundled_models(), default_conf_threshold(), default_cosine_threshold()};
    std::int64_t person_id_ = 0;
};

TEST_F(NightShiftEndToEnd, ArrivalBeforeMidnightAndGazeDepartureAfterItAreOneRowOfTheFirstDay)
{
    ProgramFolderWithModels program;
    const fs::path clip = dir_ / "gate.avi";
    ASSERT_TRUE(write_scene_clip(clip, face_photo(kPhoto)));
    Employee person;
    person.code = "EMP-030";
    person.name = "Jordan Avery";
    person.department = "Operations";
    person.role = "Night Porter";
    person.photo_path = face_photo(kPhoto).string();
    person_id_ = enrol_photo(db.db(), engine_, person, kPhoto);
    const auto night = add_shift(db.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    set_employee_shift(db.db(), person_id_, night);
    db->set_setting("beep_enabled", "false");
    db->set_setting("gaze_checkout_seconds", "3600"); // no departure in the evening
    const std::int64_t camera_id = add_file_camera(db.db(), "Staff Gate", clip);
    Camera camera;
    for (const Camera& stored : db->get_cameras())
        if (stored.id == camera_id)
            camera = stored;

    const auto clock = std::make_shared<RunningClock>(QDateTime(QDate(2026, 12, 7), QTime(21, 58)));
    ScopedClock scoped(clock);
    {
        auto worker = make_worker(camera);
        worker->start();
        ASSERT_TRUE(wait_until([&] { return !field("id").empty(); }, 120000)) << "no clock-in";
    }
    EXPECT_EQ(field("status"), "Present");
    EXPECT_EQ(field("first_seen").substr(0, 5), "21:58");

    db->set_setting("gaze_checkout_seconds", "2");
    clock->jump_to(QDateTime(QDate(2026, 12, 8), QTime(6, 5)));
    {
        auto worker = make_worker(camera);
        worker->start();
        ASSERT_TRUE(wait_until([&] { return !field("check_out").empty(); }, 120000)) << "no gaze departure";
        // Further seconds of the same gaze clock nobody out again.
        wait_until([] { return false; }, 4000);
    }
    EXPECT_EQ(field("status"), "Left");
    EXPECT_EQ(field("check_out").substr(0, 4), "06:0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 1); // no row for the calendar day after midnight
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = 'clock_out'"), 1);
    EXPECT_EQ(db.scalar("SELECT group_concat(DISTINCT json_extract(payload, '$.date')) FROM cloud_sync_queue "
                        "WHERE event_type IN ('clock_in', 'clock_out')"),
              "2026-12-07");
    const auto active = std::stoll(field("total_active_seconds"));
    EXPECT_GE(active, 8 * 3600 + 7 * 60);
    EXPECT_LT(active, 8 * 3600 + 10 * 60);
}

} // namespace
} // namespace qv::test
