// The learner studio runs beside the live cameras: a minute in the studio,
// streaming from a camera that is also recorded live, leaves no hole in any
// camera's recording, and a face that walks up to another camera meanwhile
// is clocked in.

#include "database/sqlite_statement.h"
#include "support/scene_clip.h"
#include "support/stream_servers.h"
#include "ui/directory/camera_window_fixture.h"
#include "ui/learner/facial_learner_tab.h"
#include "utils/clock.h"
#include "video/multi_stream_manager.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <opencv2/videoio.hpp>

#include <map>
#include <vector>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Runs a main window with four recorded cameras for about a minute while the learner page streams
// the first of them, then judges the recordings by their rows in the database. The fixture turns
// those rows into a list of chunks for each camera, with times reduced to seconds of the day so
// that a gap is a plain subtraction. The moments when the studio opened and closed are taken in
// the same unit and must lie inside the recorded span. The window must be gone before the rows are
// read, or the last chunks would not be in the table.
int seconds_of_day(const std::string& hh_mm_ss)
{
    // The division brings milliseconds to whole seconds: "09:01:20" gives 32480000 and then 32480.
    return QTime::fromString(QString::fromStdString(hh_mm_ss), QStringLiteral("HH:mm:ss")).msecsSinceStartOfDay() /
           1000;
}

struct Chunk {
    int start = 0;
    int end = 0;
};

class LearnerBesideLive : public CameraWindowTest {
protected:
    // Each camera's indexed chunks, in order.
    std::map<std::int64_t, std::vector<Chunk>> chunks()
    {
        std::map<std::int64_t, std::vector<Chunk>> found;
        Statement rows(db_->get_connection(),
                       "SELECT camera_id, start_time, end_time FROM recordings ORDER BY camera_id, start_time");
        // Rows come sorted by camera and start, so appending keeps each list in time order, which
        // the front, back and neighbour checks rely on. A camera without rows gets no key.
        while (rows.step())
            found[rows.get_int64(0)].push_back({seconds_of_day(rows.get_text(1)), seconds_of_day(rows.get_text(2))});
        return found;
    }
};

TEST_F(LearnerBesideLive, AMinuteInTheStudioLeavesNoHoleInAnyRecordingAndAFaceIsStillClockedIn)
{
    StreamServer rtsp(StreamServer::Kind::Rtsp, free_local_port());
    ASSERT_TRUE(rtsp.start());
    const char* photo = "london_030_neutral.jpg";
    ASSERT_TRUE(write_empty_room_clip(program_ / "room.avi"));
    ASSERT_TRUE(write_scene_clip(program_ / "door.avi", face_fixture(photo)));
    Employee person;
    person.code = "EMP-030";
    person.name = "Jordan Avery";
    const std::int64_t avery = enrol_photo(db_.db(), shared_face_engine(), person, photo);

    Camera studio;
    studio.name = "Studio Cam";
    studio.camera_type = "rtsp";
    studio.source = rtsp.url();
    studio.mode = "office";
    db_->add_camera(studio);
    // add_camera has filled in the id of the object passed to it, so it can be read here.
    std::vector<std::int64_t> recorded{*studio.id};
    for (const char* name : {"Hall Cam", "Desk Cam", "Lab Cam"})
        recorded.push_back(add_file_camera(db_.db(), name, program_ / "room.avi"));
    db_->set_setting("storage_recording_enabled", "true");
    db_->set_setting("storage_local_dir", (program_ / "recordings").string());
    // With 20-second chunks the minute in the studio crosses several chunk changes, the places
    // where a hole could appear.
    db_->set_setting("storage_chunk_seconds", "20");
    storage_ = std::make_unique<StorageManager>(db_.db());

    window_ = std::make_unique<MainWindow>(db_.db(), &shared_face_engine(), storage_.get());
    window_->set_prompts(prompts_);
    window_->show();
    MultiStreamManager& manager = window_->stream_manager();
    ASSERT_TRUE(wait_for([&] { return manager.running_camera_ids().size() == 4; }, 5000));
    // The condition never holds, so this is a plain wait of three seconds and its result is
    // ignored.
    wait_for([] { return false; }, 3000); // every camera has its first frames

    // The studio opens the camera the live page records.
    window_->switch_page(int(PageIndex::FacialLearner));
    FacialLearnerTab& learner = window_->facial_learner_tab();
    // The entry is found by the stored source address, so the studio opens the very stream that is
    // being recorded.
    learner.camera_combo()->setCurrentIndex(learner.camera_combo()->findData(QString::fromStdString(rtsp.url())));
    learner.start_button()->click();
    ASSERT_TRUE(learner.is_streaming());
    const int opened = seconds_of_day(now().toString("HH:mm:ss").toStdString());
    // Someone walks up to the door camera while the studio is open.
    const std::int64_t door = add_file_camera(db_.db(), "Door Cam", program_ / "door.avi");
    // The camera joins after the window has started its streams, so it is started by hand with its
    // full record read back from the database.
    for (const Camera& camera : db_->get_cameras())
        if (camera.id == door)
            manager.start_camera(camera);
    bool clocked_in = false;
    wait_for(
        [&] {
            // Once true the flag stays true and the query is skipped. Returning false regardless
            // uses up the whole minute, even after an early clock-in.
            clocked_in = clocked_in || scalar("SELECT count(*) FROM attendance WHERE employee_id = " +
                                              std::to_string(avery)) == "1";
            return false;
        },
        60000);
    EXPECT_TRUE(learner.is_streaming()) << "the studio streamed the whole minute";
    EXPECT_GT(learner.canvas()->pixmap().width(), 0);
    window_->switch_page(int(PageIndex::Live));
    EXPECT_FALSE(learner.is_streaming());
    const int closed = seconds_of_day(now().toString("HH:mm:ss").toStdString());
    // Recording runs on past the closing time, so that the last chunk can end at or after it.
    wait_for([] { return false; }, 2000);
    window_.reset(); // every recorder closes and indexes its chunk

    EXPECT_TRUE(clocked_in) << "the door camera clocked the person in while the studio was open";
    const auto indexed = chunks();
    // The door camera is left out: it started after the studio opened and could not cover that
    // moment.
    for (const std::int64_t camera : recorded) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        ASSERT_TRUE(indexed.contains(camera));
        const std::vector<Chunk>& list = indexed.at(camera);
        EXPECT_LE(list.front().start, opened);
        EXPECT_GE(list.back().end, closed);
        // Times are whole seconds, so two are allowed: an end at 100 and a start at 102 pass, a
        // start at 103 fails.
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_LE(list[i].start - list[i - 1].end, 2) << "a hole after chunk " << i;
    }
}

} // namespace
} // namespace qv::test
