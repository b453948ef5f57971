// The learner studio page: captures from frames of fixture faces, the blur
// gate, the "ambient" pose, what saving stores for people with and without a
// photo, the guards, pan/tilt keys against the ONVIF stub, and the whole road
// on the loopback RTSP camera up to live recognition of a turned face.

#include "database/embedding_codec.h"
#include "scripted_prompts.h"
#include "support/posed_face_clip.h"
#include "support/stream_servers.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "ui/learner/facial_learner_tab.h"
#include "utils/clock.h"
#include "video/frame_pipeline.h"
#include "video/pipeline_caches.h"
#include "vision/head_pose.h"
#include "vision/test_face_support.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class LearnerTabTest : public ::testing::Test {
protected:
    LearnerTabTest() : previous_base_(config::BASE_DIR())
    {
        config::set_base_dir(program_.path());
        engine_ = std::make_unique<FaceEngine>(bundled_models(), 0.6f, 0.5f);
        db_.open_admin_session(); // an administrator at the console; the locked case locks first
    }
    ~LearnerTabTest() override
    {
        tab_.reset();
        config::set_base_dir(previous_base_);
    }

    FacialLearnerTab& open()
    {
        tab_ = std::make_unique<FacialLearnerTab>(db_.db(), engine_.get(), [this]() -> UserPrompts& { return prompts_; });
        tab_->set_worker_models(bundled_models());
        return *tab_;
    }
    std::int64_t add_person(const std::string& code, const std::string& name)
    {
        Employee employee;
        employee.code = code;
        employee.name = name;
        employee.department = "Engineering";
        return db_->add_employee(employee);
    }
    // A frame as the worker hands it: the fixture person turned by `shear`.
    LearnerFrame frame_of(const std::string& photo, double shear, bool blurred = false)
    {
        LearnerFrame frame;
        frame.raw = posed_face_frame(photo, shear);
        if (blurred)
            cv::GaussianBlur(frame.raw, frame.raw, {31, 31}, 0);
        frame.face_row = LearnerVideoWorker::largest_face(*engine_->detector(), frame.raw);
        const FacePose pose = estimate_face_pose(frame.face_row);
        frame.yaw = pose.yaw;
        frame.pitch = pose.pitch;
        frame.label = QString::fromStdString(pose.label);
        frame.painted = frame.raw.clone();
        return frame;
    }
    void select(std::int64_t id) { tab_->select_employee_for_calibration(id); }
    std::vector<std::string> captured_keys() const
    {
        std::vector<std::string> keys;
        for (const CapturedPose& pose : tab_->calibration().poses())
            keys.push_back(pose.key);
        return keys;
    }

    TempDir program_;
    fs::path previous_base_;
    TestDatabase db_;
    ScriptedPrompts prompts_;
    std::unique_ptr<FaceEngine> engine_;
    std::unique_ptr<FacialLearnerTab> tab_;
};

TEST_F(LearnerTabTest, SavingStoresTheScansInCaptureOrderAndKeepsAPhotoEnrolment)
{
    const fs::path photo = program_.path() / "enrolled.jpg";
    fs::copy_file(face_photo("lisa_session1_a.jpg"), photo);
    const struct {
        const char* name;
        bool photo_enrolled;
        std::vector<double> shears;
    } cases[] = {{"one front capture, no photo", false, {0.0}}, {"photo enrolment kept", true, {0.0, -0.6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = add_person(c.photo_enrolled ? "Emp-8" : "Emp-7 A", "Lisa");
        Employee stored = *db_->get_employee_by_id(id);
        const Bytes enrolment(kFaceVectorBytes, 7);
        if (c.photo_enrolled) {
            stored.embedding = enrolment;
            stored.photo_path = photo.string();
            db_->update_employee(stored);
        }
        FacialLearnerTab& tab = open();
        select(id);
        QSignalSpy updated(&tab, &FacialLearnerTab::biometrics_updated);
        for (const double shear : c.shears) {
            tab.handle_frame(frame_of("lisa_session2_a.jpg", shear));
            tab.capture_current_pose();
        }
        ASSERT_EQ(tab.calibration().count(), static_cast<int>(c.shears.size()));
        EXPECT_EQ(captured_keys().front(), "front");
        EXPECT_EQ(tab.checklist().status_label("front")->text(), "Done");
        EXPECT_TRUE(tab.save_button()->isEnabled());
        tab.save_button()->click();

        const Employee after = *db_->get_employee_by_id(id);
        ASSERT_TRUE(after.scanned_embeddings);
        EXPECT_EQ(after.scanned_embeddings->size(), c.shears.size() * kFaceVectorBytes);
        const cv::Mat scans = *decode_face_vectors(*after.scanned_embeddings);
        for (int i = 0; i < scans.rows; ++i)
            EXPECT_EQ(cv::norm(scans.row(i), tab.calibration().poses()[i].vector.reshape(1, 1)), 0.0) << "order " << i;
        if (c.photo_enrolled) {
            EXPECT_EQ(after.embedding, enrolment);
            EXPECT_EQ(after.photo_path, photo.string());
        } else {
            EXPECT_EQ(after.embedding, after.scanned_embeddings) << "no photo: the scans are the enrolment too";
            ASSERT_TRUE(after.photo_path);
            const fs::path portrait = *after.photo_path;
            EXPECT_EQ(portrait.parent_path(), config::EMPLOYEE_PHOTOS_DIR());
            EXPECT_EQ(portrait.filename().string().rfind("emp_7_a_calibrated_", 0), 0u) << portrait;
            EXPECT_FALSE(cv::imread(portrait.string()).empty());
        }
        EXPECT_EQ(tab.calibration_badge_label()->text(),
                  QString("Calibrated: %1 Multi-Angle Poses Active").arg(c.shears.size()));
        ASSERT_EQ(updated.count(), 1);
        EXPECT_EQ(updated.at(0).at(0).toLongLong(), id);
        EXPECT_EQ(prompts_.asked.back().title, "Biometrics Hardcoded Successfully");
        tab_.reset();
    }
}

TEST_F(LearnerTabTest, SavingToTheCardNeedsTheOpenSessionAndIsAudited)
{
    const std::int64_t id = add_person("E-3", "Cy");
    FacialLearnerTab& tab = open();
    select(id);
    tab.handle_frame(frame_of("lisa_session2_a.jpg", 0.0));
    tab.capture_current_pose();
    ASSERT_EQ(tab.calibration().count(), 1);

    db_->admin_session().lock();
    tab.save_button()->click(); // no PIN scripted: the operator cancels
    EXPECT_EQ(prompts_.count("secret"), 1);
    EXPECT_FALSE(db_->get_employee_by_id(id)->scanned_embeddings);
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM admin_audit"), "0");

    db_.open_admin_session();
    tab.save_button()->click();
    EXPECT_TRUE(db_->get_employee_by_id(id)->scanned_embeddings);
    EXPECT_EQ(db_.scalar("SELECT action || ': ' || new_value FROM admin_audit"), "Person recalibrated: 1 poses");
}

TEST_F(LearnerTabTest, AutoScanSkipsBlurredFramesAndCapturesAnOffTargetPoseOnceAsAmbient)
{
    const std::int64_t id = add_person("E-1", "Lisa");
    FacialLearnerTab& tab = open();
    select(id);
    tab.auto_scan_button()->click();
    ASSERT_TRUE(tab.auto_scan());
    EXPECT_EQ(tab.auto_scan_button()->text(), "Stop Auto-Scan");

    const LearnerFrame blurred = frame_of("lisa_session2_a.jpg", 0.0, /*blurred=*/true);
    ASSERT_TRUE(blurred.has_face());
    EXPECT_LE(laplacian_variance(blurred.raw), kAutoCaptureMinSharpness);
    tab.handle_frame(blurred);
    EXPECT_EQ(tab.calibration().count(), 0) << "a blurred frame is never auto-captured";

    // A head turned about 15°: between the frontal and the profile labels.
    LearnerFrame turned;
    for (double shear = -0.40; shear >= -0.62 && turned.label != "ambient"; shear -= 0.02)
        turned = frame_of("lisa_session2_b.jpg", shear);
    ASSERT_EQ(turned.label, "ambient") << "yaw " << turned.yaw;
    tab.handle_frame(turned);
    tab.handle_frame(turned);
    EXPECT_EQ(captured_keys(), std::vector<std::string>{"ambient"});
    EXPECT_EQ(tab.checklist().progress_label()->text(), "1 / 5 Poses");
    EXPECT_EQ(tab.checklist().progress_bar()->value(), 1);
    for (const PoseTarget& target : kPoseTargets)
        EXPECT_EQ(tab.checklist().status_label(target.key)->text(), "Pending") << "no row for ambient";

    tab.reset_button()->click();
    EXPECT_EQ(tab.calibration().count(), 0);
    EXPECT_EQ(tab.checklist().progress_label()->text(), "0 / 5 Poses");
    EXPECT_FALSE(tab.save_button()->isEnabled());
}

TEST_F(LearnerTabTest, GuardsAskInsteadOfStoringAndSwitchingPersonEndsTheScan)
{
    const std::int64_t ada = add_person("E-1", "Ada");
    const std::int64_t bo = add_person("E-2", "Bo");
    FacialLearnerTab& tab = open();
    EXPECT_EQ(tab.person_name()->text(), "No employee selected");
    EXPECT_EQ(tab.calibration_badge_label()->text(), "Status: Not Calibrated");
    tab.handle_frame(frame_of("lisa_session2_a.jpg", 0.0));
    tab.capture_button()->click();
    tab.save_calibration_to_card();
    tab.ptz_panel().auto_center_button()->setEnabled(true);
    tab.auto_center();
    ASSERT_EQ(prompts_.asked.size(), 3u);
    EXPECT_EQ(prompts_.asked[0].title, "No Employee Selected");
    EXPECT_EQ(prompts_.asked[1].title, "No Employee Selected");
    EXPECT_EQ(prompts_.asked[2].title, "PTZ Standby");
    EXPECT_EQ(prompts_.asked[2].text, "PTZ motor is only active for network cameras.");

    select(ada);
    tab.handle_frame(LearnerFrame{});
    tab.capture_current_pose();
    EXPECT_EQ(prompts_.asked.back().title, "No Face Detected");
    EXPECT_EQ(tab.status_bar()->text(), "ALIGN FACE INSIDE TARGET RETICLE");

    tab.set_auto_scan(true);
    tab.handle_frame(frame_of("lisa_session2_a.jpg", 0.0));
    EXPECT_EQ(tab.calibration().count(), 1);
    EXPECT_TRUE(tab.status_bar()->text().startsWith("FRONTAL POSE (Yaw: ")) << tab.status_bar()->text().toStdString();
    select(bo); // mid-scan
    EXPECT_FALSE(tab.auto_scan());
    EXPECT_EQ(tab.calibration().count(), 0);
    EXPECT_FALSE(tab.save_button()->isEnabled());
    tab.handle_frame(frame_of("lisa_session2_a.jpg", 0.0));
    EXPECT_EQ(tab.calibration().count(), 0) << "nothing captured for the new person unasked";
    EXPECT_FALSE(db_->get_employee_by_id(ada)->scanned_embeddings);
    EXPECT_FALSE(db_->get_employee_by_id(bo)->scanned_embeddings);
}

TEST_F(LearnerTabTest, ArrowKeysAndButtonsSendSignedCommandsToTheCamerasOnvifService)
{
    TempDir logs;
    OnvifStub stub(OnvifPTZController::kDefaultPort, "Pa:ss@1", logs / "ptz.jsonl");
    if (!stub.start())
        GTEST_SKIP() << "ONVIF port 10080 is taken on this machine";
    Camera camera;
    camera.name = "Lobby PTZ";
    camera.camera_type = "rtsp";
    camera.source = "rtsp://admin:Pa:ss@1@127.0.0.1:8554/live";
    db_->add_camera(camera);
    FacialLearnerTab& tab = open();
    ASSERT_EQ(tab.camera_combo()->count(), 2);
    EXPECT_EQ(tab.camera_combo()->itemText(0), "Lobby PTZ (rtsp://***:***@127.0.0.1:855)");
    EXPECT_EQ(tab.camera_combo()->itemText(1), "Local USB Webcam #0");
    EXPECT_EQ(tab.ptz_panel().badge()->text(), "PTZ ONLINE (127.0.0.1:10080)");

    const auto wait_for = [&](std::size_t n) {
        QElapsedTimer timer;
        timer.start();
        while (stub.requests().size() < n && timer.elapsed() < 10000)
            QTest::qWait(20);
        return stub.requests();
    };
    tab.ptz_panel().mode_combo()->setCurrentIndex(3); // Hold Continuous
    QTest::keyPress(&tab, Qt::Key_Up);
    wait_for(1);
    QTest::keyPress(&tab, Qt::Key_Up, Qt::NoModifier, -1); // plain press again: a new move
    wait_for(2);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), /*autorep=*/true);
    QApplication::sendEvent(&tab, &repeat);
    QTest::keyRelease(&tab, Qt::Key_Up);
    wait_for(3);
    tab.ptz_panel().mode_combo()->setCurrentIndex(0); // Step Pulse (300ms)
    QTest::mouseClick(tab.ptz_panel().button(PtzDirection::Right), Qt::LeftButton);
    wait_for(4);
    QTest::keyPress(&tab, Qt::Key_Space);
    const auto lines = wait_for(5);
    ASSERT_EQ(lines.size(), 5u) << "the auto-repeated press sent nothing";
    std::vector<nlohmann::json> requests;
    for (const std::string& line : lines)
        requests.push_back(nlohmann::json::parse(line));
    for (const auto& request : requests)
        EXPECT_TRUE(request["accepted"].get<bool>()) << request.dump();
    EXPECT_EQ(requests[0]["y"], "0.35");
    EXPECT_EQ(requests[0]["x"], "0.00");
    EXPECT_EQ(requests[0]["timeout"], "PT1.5S");
    EXPECT_EQ(requests[2]["command"], "Stop") << "releasing a held arrow stops the camera";
    EXPECT_EQ(requests[3]["x"], "0.35");
    EXPECT_EQ(requests[3]["timeout"], "PT0.3S");
    EXPECT_EQ(requests[4]["command"], "Stop");
}

TEST_F(LearnerTabTest, ACalibrationFromTheLoopbackCameraMakesTheLivePathRecogniseATurnedFace)
{
    // Enrolled from one frontal photo of an earlier session, kept on disk: the
    // calibration then adds its scans beside the photo's vector.
    const std::int64_t lisa = add_person("EMP-LISA", "Lisa");
    Employee stored = *db_->get_employee_by_id(lisa);
    const fs::path photo = program_.path() / "lisa.jpg";
    fs::copy_file(face_photo("lisa_session1_a.jpg"), photo);
    stored.photo_path = photo.string();
    stored.embedding = encode_face_vectors(*engine_->extract_embedding_from_image(read_face_photo("lisa_session1_a.jpg")));
    db_->update_employee(stored);
    const std::vector<GalleryEntry> photo_only = db_->get_employee_embeddings();

    // The live camera (1280x720) sees her head turned (left profile) in
    // another session. The shear is kept at -0.5: at -0.6 the landmarks the
    // detector finds on its 720-px working copy of this synthetic turn drift
    // about 24 px, and its vector meets even a capture of the same turn only
    // at about 0.5.
    const auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    ScopedClock scoped(clock);
    db_.open_admin_session(); // the clock went back a day, which locks the session
    Camera live;
    live.name = "Desk";
    live.camera_type = "rtsp";
    live.source = "rtsp://10.0.0.5/stream";
    live.is_active = false;
    db_->add_camera(live);
    FramePipeline pipeline(live, db_.db(), std::make_unique<FaceEngine>(bundled_models(), 0.6f, 0.5f));
    const cv::Mat sighting = posed_face_frame("lisa_session2_b.jpg", -0.5, {1280, 720});
    const auto identified = [&] {
        for (int i = 0; i < 8; ++i) {
            clock->advance_ms(100);
            for (const Track& track : pipeline.process(sighting, true).tracks)
                if (track.current_employee_id == lisa)
                    return true;
        }
        return false;
    };
    // The engine's own road: working-size detection, then the vector from the full frame.
    const auto live_face = [&](const std::vector<GalleryEntry>& gallery) {
        const std::vector<DetectedFace> faces = engine_->detect_and_recognize(sighting, gallery);
        EXPECT_EQ(faces.size(), 1u);
        return faces.empty() ? DetectedFace{} : faces.front();
    };
    const DetectedFace before = live_face(photo_only);
    ASSERT_EQ(before.pose_label, "left");
    EXPECT_FALSE(before.employee_id) << "the frontal photo alone does not match the turned face";
    EXPECT_LT(before.match_confidence, 0.5f);
    EXPECT_FALSE(identified()) << "nor does the pipeline name her";

    // The studio calibrates her from the loopback RTSP camera.
    TempDir clips;
    ASSERT_TRUE(make_posed_face_clip(clips / "lisa.mp4", "lisa_session2_a.jpg", {0.0, -0.6, 0.6}, 25, 25));
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port(), clips / "lisa.mp4");
    ASSERT_TRUE(server.start());
    Camera studio;
    studio.name = "Studio";
    studio.camera_type = "rtsp";
    studio.source = server.url();
    db_->add_camera(studio);
    FacialLearnerTab& tab = open();
    select(lisa);
    tab.start_button()->click();
    ASSERT_TRUE(tab.is_streaming());
    EXPECT_EQ(tab.start_button()->text(), "Stop Camera");
    tab.set_auto_scan(true);
    QElapsedTimer timer;
    timer.start();
    while (tab.calibration().count() < 3 && timer.elapsed() < 60000)
        QTest::qWait(50);
    EXPECT_FALSE(tab.canvas()->pixmap().isNull()) << "the painted stream is shown";
    tab.stop_stream();
    EXPECT_EQ(tab.canvas()->text(), "Camera stream offline.\nSelect a camera source and click 'Start Camera'.");
    ASSERT_GE(tab.calibration().count(), 3) << "front and both profiles captured from the stream";
    ASSERT_TRUE(tab.calibration().has("left"));
    tab.save_calibration_to_card();
    const Employee calibrated = *db_->get_employee_by_id(lisa);
    ASSERT_EQ(calibrated.scanned_embeddings->size(),
              static_cast<std::size_t>(tab.calibration().count()) * kFaceVectorBytes);
    ASSERT_EQ(calibrated.embedding, stored.embedding) << "the photo's vector stays";

    // The same sighting through the same engine, now against the stored
    // gallery (scans first, then the photo): the scans name her.
    const DetectedFace after = live_face(db_->get_employee_embeddings());
    std::printf("live similarity of the turned face: photo alone %.3f, with the scans %.3f\n",
                before.match_confidence, after.match_confidence);
    EXPECT_EQ(after.employee_id, lisa);
    EXPECT_GE(after.match_confidence, 0.6f);
    EXPECT_GE(after.match_confidence, before.match_confidence + 0.2f);

    // The running pipeline picks the new vectors up at its next cache refresh
    // and names her on the same frames that found nobody before.
    clock->advance_ms(static_cast<qint64>(PipelineCaches::kRefreshSeconds * 1000) + 100);
    EXPECT_TRUE(identified()) << "the pipeline recognises the turned face after the calibration";
}

} // namespace
} // namespace qv::test
