// One person's day through the real parts: enrolled from a photo through the
// dialog, seen by a running file camera (which records sightings), clocked
// in, shown ONLINE, sent home by an administrator, and never clocked in
// again by the camera that still sees them.

#include "ui/directory/camera_window_fixture.h"
#include "support/scene_clip.h"
#include "ui/directory/admin_alter_status_dialog.h"
#include "ui/directory/employee_enroll_dialog.h"
#include "ui/directory/employee_id_card.h"
#include "video/multi_stream_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <functional>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class DirectoryEndToEnd : public CameraWindowTest {
protected:
    // The window goes before the engine its workers use.
    ~DirectoryEndToEnd() override { window_.reset(); }

    int count(const std::string& sql) { return std::stoi(scalar(sql)); }

    std::unique_ptr<FaceEngine> engine_;
};

TEST_F(DirectoryEndToEnd, EnrolSeeClockInAlterAndStayOut)
{
    const fs::path photo = face_fixture("london_030_neutral.jpg");
    const fs::path clip = program_ / "entrance.avi";
    ASSERT_TRUE(write_scene_clip(clip, photo));
    add_file_camera(db_.db(), "Entrance Cam", clip);
    // Somebody else is enrolled already, so the worker's gallery is not empty
    // and the new vector must come with the regular refresh.
    add_person("E0", "Someone Else");

    engine_ = std::make_unique<FaceEngine>(); // the program's models, as the workers use
    window_ = std::make_unique<MainWindow>(db_.db(), engine_.get(), storage_.get());
    window_->set_prompts(prompts_);
    window_->show();
    EmployeesTab& tab = window_->employees_tab();
    ASSERT_TRUE(wait_for([&] { return !window_->stream_manager().running_camera_ids().empty(); }, 5000));

    // Enrol through the dialog, as the operator would.
    prompts_.dialogs.push_back([&](QDialog& dialog) {
        auto& enrol = dynamic_cast<EmployeeEnrollDialog&>(dialog);
        enrol.code_edit()->setText("EMP-030");
        enrol.name_edit()->setText("Jordan Avery");
        enrol.department_edit()->setText("Operations");
        enrol.process_portrait_file(QString::fromStdString(photo.string()));
        if (!wait_for([&] { return !enrol.busy(); }, 20000))
            return int(QDialog::Rejected);
        enrol.save_button()->click();
        return enrol.result();
    });
    tab.enroll_button()->click();
    ASSERT_EQ(prompts_.asked.back().title, "Enrolled") << prompts_.asked.back().text.toStdString();
    const Employee person = db_->get_employees().at(0).code == "EMP-030" ? db_->get_employees().at(0)
                                                                         : db_->get_employees().at(1);
    ASSERT_TRUE(person.embedding);
    EmployeeIdCard* card = tab.card(*person.id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->pill()->text(), "AWAY");

    // The live page analyses the camera: the person is clocked in.
    window_->switch_page(int(PageIndex::Live));
    ASSERT_TRUE(wait_for([&] { return count("SELECT count(*) FROM attendance WHERE employee_id = " +
                                            std::to_string(*person.id)) == 1; },
                         30000))
        << "the worker never clocked the new person in";
    EXPECT_EQ(scalar("SELECT current_camera FROM attendance"), "Entrance Cam");

    // The directory's next poll turns the card ONLINE.
    window_->switch_page(int(PageIndex::Directory));
    card = tab.card(*person.id);
    ASSERT_TRUE(wait_for([&] { return card->pill()->text() == "ONLINE"; }, 2500));
    EXPECT_EQ(tab.summary_label()->text(), "1 On-Floor  |  1 Away");

    // The administrator sends the person home.
    prompts_.dialogs.push_back([&](QDialog& dialog) {
        auto& alter = dynamic_cast<AdminAlterStatusDialog&>(dialog);
        alter.status_box()->setCurrentText("Left (Clock Out / Departed)");
        alter.reason_edit()->setPlainText("Sent home: site closed early");
        alter.apply_button()->click();
        return alter.result();
    });
    card->status_button()->click();
    ASSERT_EQ(prompts_.asked.back().title, "Status Altered Successfully") << prompts_.asked.back().text.toStdString();
    card = tab.card(*person.id);
    EXPECT_EQ(card->pill()->text(), "CLOCKED OUT");
    const std::string check_out = scalar("SELECT check_out FROM attendance");
    EXPECT_FALSE(check_out.empty());

    // Still in view of a working camera: no new clock-in, the day stays closed.
    window_->switch_page(int(PageIndex::Live));
    wait_for([] { return false; }, 5000);
    EXPECT_EQ(scalar("SELECT status FROM attendance"), "Left");
    EXPECT_EQ(scalar("SELECT check_out FROM attendance"), check_out);
    EXPECT_EQ(count("SELECT count(*) FROM cloud_sync_queue WHERE event_type = 'clock_in'"), 1);
    window_->switch_page(int(PageIndex::Directory));
    EXPECT_EQ(tab.card(*person.id)->pill()->text(), "CLOCKED OUT");
}

} // namespace
} // namespace qv::test
