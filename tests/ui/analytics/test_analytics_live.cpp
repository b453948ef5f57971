// The analytics page against a running camera: a looping video file that
// shows an enrolled face, a real stream worker with the real face models and
// the real ledger. The person clocked in by that camera shows on the page at
// the next live tick, with the figures the ledger holds.

#include "vision/test_face_support.h"
#include "database/embedding_codec.h"
#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "ui/analytics/analytics_hub.h"
#include "video/multi_stream_manager.h"
#include "vision/face_engine.h"

#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

namespace qv::test {
namespace {

constexpr const char* kCode = "EMP-LIVE";

// Two seconds of a 960 x 540 picture of the photo, as an mp4v file the worker loops.
std::filesystem::path write_face_clip(const std::filesystem::path& file, const std::string& photo)
{
    const cv::Mat frame = frame_with_photo({960, 540}, read_face_photo(photo), {230, 20});
    cv::VideoWriter writer(file.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 25.0,
                           frame.size());
    EXPECT_TRUE(writer.isOpened());
    for (int i = 0; i < 50; ++i)
        writer.write(frame);
    writer.release();
    return file;
}

const AnalyticsRow* shown_row(const AnalyticsHub& hub)
{
    for (const AnalyticsRow& row : hub.rows())
        if (row.id == kCode)
            return &row;
    return nullptr;
}

std::optional<AttendanceRecord> ledger_row(DatabaseManager& db)
{
    for (const AttendanceRecord& record : db.get_attendance_records())
        if (record.employee_code == kCode)
            return record;
    return std::nullopt;
}

TEST(AnalyticsLiveTest, APersonClockedInByACameraShowsWithinOneTickAndGrowsOnlyWithTheLedger)
{
    TestDatabase db;
    db->set_setting("beep_enabled", "false");
    db->set_setting("storage_recording_enabled", "false");
    {
        FaceEngine enrolment(bundled_models(), 0.6f, 0.5f);
        const auto vector = enrolment.extract_embedding_from_image(read_face_photo("london_001_neutral.jpg"));
        ASSERT_TRUE(vector.has_value());
        Employee person;
        person.code = kCode;
        person.name = "Live Person";
        person.department = "Operations";
        person.embedding = encode_face_vectors(*vector);
        db->add_employee(person);
    }
    TempDir dir;
    Camera camera;
    camera.name = "Entrance File";
    camera.camera_type = "file";
    camera.source = write_face_clip(dir / "face.mp4", "london_001_neutral.jpg").string();
    camera.width = 960;
    camera.height = 540;
    camera.mode = "office";
    db->add_camera(camera);

    ScriptedPrompts prompts;
    AnalyticsHub hub(db.db(), [&prompts]() -> UserPrompts& { return prompts; });
    ASSERT_EQ(shown_row(hub), nullptr);
    StorageManager storage(db.db());
    MultiStreamManager manager(db.db(), &storage);
    manager.start_all_active_cameras(std::string("office"));

    // The ledger gets the row when the camera clocks the person in ...
    QElapsedTimer waited;
    waited.start();
    while (!ledger_row(db.db()) && waited.elapsed() < 90000)
        QTest::qWait(50);
    ASSERT_TRUE(ledger_row(db.db())) << "the camera never clocked the person in";
    // ... and the page shows it at its next tick (2.5 s), not later.
    QElapsedTimer since_clock_in;
    since_clock_in.start();
    while (!shown_row(hub) && since_clock_in.elapsed() < 5000)
        QTest::qWait(20);
    ASSERT_NE(shown_row(hub), nullptr);
    EXPECT_LE(since_clock_in.elapsed(), AnalyticsHub::kLiveTickMs + 500);
    EXPECT_EQ(hub.table()->item(0, 0)->text(), kCode) << "ledger rows come first";

    // While the camera keeps seeing the person, the page never runs ahead of the ledger.
    std::int64_t previous = shown_row(hub)->active_sec;
    for (int tick = 0; tick < 3; ++tick) {
        QTest::qWait(AnalyticsHub::kLiveTickMs);
        const std::int64_t shown = shown_row(hub)->active_sec;
        EXPECT_GE(shown, previous);
        EXPECT_LE(shown, ledger_row(db.db())->total_active_seconds);
        previous = shown;
    }
    // With the camera stopped the ledger stands still, and so does the page.
    manager.stop_all();
    hub.live_tick();
    const std::int64_t final_seconds = ledger_row(db.db())->total_active_seconds;
    EXPECT_EQ(shown_row(hub)->active_sec, final_seconds);
    for (int tick = 0; tick < 5; ++tick)
        hub.live_tick();
    EXPECT_EQ(shown_row(hub)->active_sec, final_seconds);
    EXPECT_EQ(shown_row(hub)->last_seen, ledger_row(db.db())->last_seen);
}

} // namespace
} // namespace qv::test
