// Cameras the grid does not show are still analysed: five file cameras in
// the 2x2 view, one enrolled face on the first card and another on the fifth
// (off screen), and both people are clocked in by their own camera.

#include "support/scene_clip.h"
#include "ui/directory/camera_window_fixture.h"
#include "ui/live/camera_grid_widget.h"
#include "ui/live/single_camera_view.h"
#include "video/multi_stream_manager.h"
#include "video/stream_worker.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <opencv2/videoio.hpp>

#include <functional>
#include <optional>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class OffScreenAttendance : public CameraWindowTest {
protected:
    std::int64_t enrol(const std::string& code, const std::string& name, const char* photo)
    {
        Employee person;
        person.code = code;
        person.name = name;
        person.department = "Operations";
        person.role = "Engineer";
        return enrol_photo(db_.db(), shared_face_engine(), person, photo);
    }
    std::string clocked_in_at(std::int64_t employee_id)
    {
        return scalar("SELECT coalesce(max(current_camera), '') FROM attendance WHERE employee_id = " +
                      std::to_string(employee_id));
    }
};

TEST_F(OffScreenAttendance, TheFifthCameraInTheQuadViewClocksInAsTheFirstDoes)
{
    const char* first_photo = "london_030_neutral.jpg";
    const char* fifth_photo = "london_042_neutral.jpg";
    ASSERT_TRUE(write_scene_clip(program_ / "door.avi", face_fixture(first_photo)));
    ASSERT_TRUE(write_scene_clip(program_ / "yard.avi", face_fixture(fifth_photo)));
    ASSERT_TRUE(write_empty_room_clip(program_ / "empty.avi"));
    const std::int64_t door = add_file_camera(db_.db(), "Door Cam", program_ / "door.avi");
    for (const char* name : {"Hall Cam", "Desk Cam", "Lab Cam"})
        add_file_camera(db_.db(), name, program_ / "empty.avi");
    const std::int64_t yard = add_file_camera(db_.db(), "Yard Cam", program_ / "yard.avi");
    const std::int64_t avery = enrol("EMP-030", "Jordan Avery", first_photo);
    const std::int64_t okafor = enrol("EMP-042", "Sam Okafor", fifth_photo);

    window_ = std::make_unique<MainWindow>(db_.db(), &shared_face_engine(), storage_.get());
    window_->set_prompts(prompts_);
    window_->show();
    window_->switch_page(int(PageIndex::Live));
    MultiStreamManager& manager = window_->stream_manager();
    ASSERT_TRUE(wait_for([&] { return manager.running_camera_ids().size() == 5; }, 5000));
    ASSERT_EQ(window_->camera_grid().current_layout_mode(), "2x2");
    ASSERT_TRUE(wait_for([&] { return !manager.worker(yard)->is_shown(); }, 2000)) << "the fifth card is off screen";
    EXPECT_TRUE(manager.worker(door)->is_shown());

    // Waited-for time until each person's clock-in.
    QElapsedTimer since_shown;
    since_shown.start();
    std::optional<qint64> door_ms, yard_ms;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!door_ms && !clocked_in_at(avery).empty())
                door_ms = since_shown.elapsed();
            if (!yard_ms && !clocked_in_at(okafor).empty())
                yard_ms = since_shown.elapsed();
            return door_ms && yard_ms;
        },
        60000))
        << "door: '" << clocked_in_at(avery) << "', yard: '" << clocked_in_at(okafor) << "'";
    EXPECT_EQ(clocked_in_at(avery), "Door Cam");
    EXPECT_EQ(clocked_in_at(okafor), "Yard Cam");
    // Both cameras show one still face; the hidden one must not wait its turn.
    EXPECT_LE(*yard_ms, *door_ms + 10000) << "door after " << *door_ms << " ms, yard after " << *yard_ms << " ms";
    EXPECT_FALSE(manager.worker(yard)->is_shown());

    // Every card, on screen or not, shows the analysed rate its camera gets:
    // more than nothing and no more than the clip's 10 frames a second allow.
    const QRegularExpression rate_text(QStringLiteral("^AI (\\d+\\.\\d)/s$"));
    for (const auto& [id, card] : window_->camera_grid().camera_views()) {
        QLabel* rate = card->analysis_rate_label();
        ASSERT_TRUE(wait_for([&] { return rate_text.match(rate->text()).hasMatch(); }, 5000))
            << "camera " << id << ": '" << rate->text().toStdString() << "'";
        ASSERT_TRUE(wait_for([&] { return rate_text.match(rate->text()).captured(1).toDouble() > 0.0; }, 5000))
            << "camera " << id << ": '" << rate->text().toStdString() << "'";
        EXPECT_LE(rate_text.match(rate->text()).captured(1).toDouble(), 15.0) << "camera " << id;
    }
}

} // namespace
} // namespace qv::test
