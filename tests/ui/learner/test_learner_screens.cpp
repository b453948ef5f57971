// Pictures of the learner studio for a person to look at: the page streaming
// the loopback RTSP camera (a fixture face) with its reticle and mesh, in the
// white and the dark theme. Runs only when QV_SCREENSHOT_DIR names a folder.

#include "screenshot_folder.h"
#include "scripted_prompts.h"
#include "storage/storage_manager.h"
#include "support/posed_face_clip.h"
#include "support/stream_servers.h"
#include "support/temp_dir.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/shell/main_window.h"
#include "ui/shell/styles.h"
#include "vision/test_face_support.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Builds the main window once for each theme, streams a generated face clip into its learner page
// from a local RTSP server, and saves a picture of the whole window. The server, database, storage
// manager and face engine serve both rounds, while the window and its stream are new in each. The
// assertions cover only the making of the clip and the start of the server; the pictures are left
// to the eye.
TEST(LearnerScreens, StreamingWithReticleAndMeshInBothThemes)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the learner's screenshots";
    const fs::path out = *folder;

    TempDir clips;
    ASSERT_TRUE(make_posed_face_clip(clips / "face.mp4", "lisa_session2_a.jpg", {0.0, -0.6}, 25, 50, {1280, 720}));
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clips / "face.mp4");
    ASSERT_TRUE(server.start());
    TestDatabase db;
    db->seed_mode_cameras();
    // This comes before the studio camera is added, so that the studio stays active and the seeded
    // cameras do not stream.
    deactivate_all_cameras(db.db());
    db->set_setting("storage_recording_enabled", "false");
    Camera studio;
    studio.name = "Studio PTZ";
    studio.camera_type = "rtsp";
    studio.source = server.url();
    db->add_camera(studio);
    Employee person;
    person.code = "EMP-201";
    person.name = "Lisa DeBruine";
    person.department = "Research";
    person.role = "Scientist";
    const std::int64_t id = db->add_employee(person);
    StorageManager storage(db.db());
    ScriptedPrompts prompts;
    // Like the storage manager and the prompts, the engine is declared outside the loop and
    // outlives each window that is given a pointer to it.
    FaceEngine engine(bundled_models(), 0.6f, 0.5f);
    db.open_admin_session(); // the studio's camera opens inside the administrator session
    for (const char* theme : {"white", "one_dark_pro"}) {
        MainWindow window(db.db(), &engine, &storage);
        window.set_prompts(prompts);
        window.apply_theme(theme);
        window.resize(1600, 950);
        window.show();
        window.switch_page(int(PageIndex::FacialLearner));
        FacialLearnerTab& tab = window.facial_learner_tab();
        tab.set_worker_models(bundled_models());
        tab.select_employee_for_calibration(id);
        tab.start_button()->click();
        QElapsedTimer timer;
        timer.start();
        // Waits for both a picture and a pose in the status text, for at most 30 seconds; after
        // that the picture is taken with whatever is there. qWait keeps the event loop running, so
        // the page can go on updating.
        while ((tab.canvas()->pixmap().isNull() || !tab.status_bar()->text().contains("POSE")) && timer.elapsed() < 30000)
            QTest::qWait(50);
        tab.capture_current_pose();
        // Gives the page half a second of events to show the result of the capture before it is
        // grabbed.
        QTest::qWait(500);
        window.grab().save(QString::fromStdString((out / (std::string("learner_") + theme + ".png")).string()));
        std::printf("screenshot %s\n", (out / (std::string("learner_") + theme + ".png")).c_str());
        tab.stop_stream();
    }
    // The application object outlives this test, so its style sheet is emptied for tests that
    // follow in the same process.
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace qv::test
