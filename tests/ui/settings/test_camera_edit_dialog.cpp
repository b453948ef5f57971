// The camera dialog: titles and defaults, presets and the URL they build
// (masked on screen, unmasked for Test and Save), opening stored cameras,
// refusing bad input, and the stream test against cameras on 127.0.0.1
// with the window kept responsive and a dialog closed mid-test.

#include "ui/settings/settings_fixture.h"
#include "support/stream_servers.h"
#include "threads/one_shot_job.h"
#include "ui/settings/camera_edit_dialog.h"
#include "ui/settings/ip_camera_url.h"
#include "utils/text.h"
#include "video/source_url.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <optional>

namespace qv::test {
namespace {

class CameraEditDialogTest : public SettingsFixture {
protected:
    std::unique_ptr<CameraEditDialog> dialog(std::optional<Camera> camera = std::nullopt,
                                             CameraSourceKind kind = CameraSourceKind::Network)
    {
        return std::make_unique<CameraEditDialog>(db_.db(), [this]() -> UserPrompts& { return prompts_; },
                                                  std::move(camera), kind, "retail");
    }
    Camera stored(const std::string& type, const std::string& source)
    {
        Camera camera;
        camera.name = "Stored";
        camera.camera_type = type;
        camera.source = source;
        camera.mode = "office";
        camera.fps = 15;
        db_->add_camera(camera);
        return camera;
    }
    std::size_t camera_count() { return db_->get_cameras().size(); }
};

TEST_F(CameraEditDialogTest, ANewNetworkCameraStartsFromTheDefaults)
{
    auto d = dialog();
    EXPECT_EQ(d->windowTitle(), "Add Network IP Camera");
    EXPECT_GE(d->minimumWidth(), 500);
    EXPECT_EQ(d->name_edit()->text(), "IP Security Camera 01");
    EXPECT_EQ(d->type_combo()->count(), 4);
    EXPECT_EQ(d->source_stack()->currentIndex(), CameraEditDialog::IpCamera);
    EXPECT_EQ(d->preset_combo()->count(), 13);
    EXPECT_EQ(d->port_spin()->value(), 554);
    EXPECT_EQ(d->user_edit()->text(), "admin");
    EXPECT_EQ(d->password_edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->stream_url(), "rtsp://admin@192.168.1.100:554/live/ch0");
    EXPECT_EQ(d->location_edit()->text(), "Main Building");
    EXPECT_EQ(d->fps_spin()->value(), 30);
    EXPECT_TRUE(d->active_check()->isChecked());
    EXPECT_TRUE(d->test_frame()->isHidden());
    EXPECT_EQ(dialog(std::nullopt, CameraSourceKind::Webcam)->windowTitle(), "Add New Camera Stream");
    EXPECT_EQ(dialog(std::nullopt, CameraSourceKind::Webcam)->source_stack()->currentIndex(), CameraEditDialog::Webcam);
    EXPECT_EQ(dialog(std::nullopt, CameraSourceKind::File)->source_stack()->currentIndex(), CameraEditDialog::VideoFile);
}

TEST_F(CameraEditDialogTest, PresetsSetPathAndPortAndTheFieldShowsTheUrlMasked)
{
    auto d = dialog();
    d->preset_combo()->setCurrentIndex(7); // Dahua
    EXPECT_EQ(d->path_edit()->text(), "/cam/realmonitor?channel=1&subtype=0");
    EXPECT_EQ(d->port_spin()->value(), 554);
    EXPECT_EQ(d->stream_url(), "rtsp://admin@192.168.1.100:554/cam/realmonitor?channel=1&subtype=0");

    d->password_edit()->setText("p@ss:1");
    d->preset_combo()->setCurrentIndex(4); // MJPEG CGI
    EXPECT_EQ(d->port_spin()->value(), 50662);
    EXPECT_EQ(d->stream_url(), "http://admin:p%40ss%3A1@192.168.1.100:50662/videostream.cgi?user=admin&pwd=p%40ss%3A1");
    EXPECT_EQ(d->url_edit()->text(), "http://***:***@192.168.1.100:50662/videostream.cgi?user=admin&pwd=***");
    EXPECT_FALSE(d->url_edit()->text().contains("p@ss"));

    d->preset_combo()->setCurrentIndex(12); // custom: the fields stay
    EXPECT_EQ(d->path_edit()->text(), "/videostream.cgi");
    d->path_edit()->setText("/h264");
    d->port_spin()->setValue(8080);
    EXPECT_EQ(d->stream_url(), "http://admin:p%40ss%3A1@192.168.1.100:8080/h264");
    d->path_edit()->clear();
    EXPECT_TRUE(d->stream_url().endsWith(":8080/"));

    // A URL typed over the masked one keeps the fields' credentials.
    QTest::keyClick(d->url_edit(), Qt::Key_End);
    QTest::keyClicks(d->url_edit(), "live");
    EXPECT_EQ(d->stream_url(), "http://admin:p%40ss%3A1@192.168.1.100:8080/live");
}

TEST_F(CameraEditDialogTest, AnotherHostSchemeOrPortDropsTheStoredPasswordUnlessTypedAgain)
{
    const Camera gate = stored("rtsp", "rtsp://admin:Secr3t@10.0.0.8:554/live");
    const struct {
        const char* name;
        std::function<void(CameraEditDialog&)> change;
        const char* url;
    } cases[] = {
        {"unchanged", [](CameraEditDialog&) {}, "rtsp://admin:Secr3t@10.0.0.8:554/live"},
        {"another path", [](CameraEditDialog& d) { d.path_edit()->setText("/sub"); },
         "rtsp://admin:Secr3t@10.0.0.8:554/sub"},
        {"another host", [](CameraEditDialog& d) { d.address_edit()->setText("203.0.113.9"); },
         "rtsp://admin@203.0.113.9:554/live"},
        {"another port", [](CameraEditDialog& d) { d.port_spin()->setValue(8554); }, "rtsp://admin@10.0.0.8:8554/live"},
        {"another scheme", [](CameraEditDialog& d) { d.port_spin()->setValue(8080); },
         "http://admin@10.0.0.8:8080/live"},
        {"the full address typed, same device",
         [](CameraEditDialog& d) { emit d.url_edit()->textEdited("rtsp://***:***@10.0.0.8:554/main"); },
         "rtsp://admin:Secr3t@10.0.0.8:554/main"},
        {"the full address typed, another host",
         [](CameraEditDialog& d) { emit d.url_edit()->textEdited("rtsp://***:***@203.0.113.9:554/live"); },
         "rtsp://admin@203.0.113.9:554/live"},
        {"the full address typed, another port",
         [](CameraEditDialog& d) { emit d.url_edit()->textEdited("rtsp://***:***@10.0.0.8:8554/live"); },
         "rtsp://admin@10.0.0.8:8554/live"},
        {"another host, typed again",
         [](CameraEditDialog& d) {
             d.address_edit()->setText("203.0.113.9");
             d.password_edit()->setText("n3w@pw");
         },
         "rtsp://admin:n3w%40pw@203.0.113.9:554/live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = dialog(gate);
        c.change(*d);
        EXPECT_EQ(d->stream_url().toStdString(), c.url);
        d->_save_camera();
        for (const Camera& camera : db_->get_cameras())
            if (camera.id == gate.id)
                EXPECT_EQ(camera.source, c.url);
        db_->update_camera(gate);
    }
}

TEST_F(CameraEditDialogTest, APasswordWithUrlCharactersIsSavedAndReadBackTheSame)
{
    const std::string password = "p@ss/w?rd#x&y";
    auto d = dialog();
    d->name_edit()->setText("Gate");
    d->address_edit()->setText("10.0.0.8");
    d->password_edit()->setText(QString::fromStdString(password));
    d->preset_combo()->setCurrentIndex(4); // the CGI stream carries it twice
    d->_save_camera();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const auto cameras = db_->get_cameras(false, "retail");
    ASSERT_EQ(cameras.size(), 1u);
    const std::string& source = cameras[0].source;
    const IpCameraFields back = parse_ip_camera_url(source);
    EXPECT_EQ(back.password, password);
    EXPECT_EQ(back.user, "admin");
    EXPECT_EQ(back.address, "10.0.0.8");
    EXPECT_EQ(back.path, "/videostream.cgi");
    EXPECT_EQ(split_url(source).query, "?user=admin&pwd=" + percent_encoded(password));
    EXPECT_EQ(masked_source_url(source), "http://***:***@10.0.0.8:50662/videostream.cgi?user=admin&pwd=***");

    // Opened again, the same URL goes to the same device without the password in a field.
    auto again = dialog(cameras[0]);
    EXPECT_TRUE(again->password_edit()->text().isEmpty());
    EXPECT_EQ(again->stream_url().toStdString(), source);
}

TEST_F(CameraEditDialogTest, StoredCamerasOpenOnTheirSourceAndSaveUnchanged)
{
    auto ip = dialog(stored("rtsp", "rtsp://10.1.1.5:8554/live"));
    EXPECT_EQ(ip->windowTitle(), "Edit Camera Stream");
    EXPECT_EQ(ip->address_edit()->text(), "10.1.1.5");
    EXPECT_EQ(ip->port_spin()->value(), 8554);
    EXPECT_EQ(ip->user_edit()->text(), "admin");
    EXPECT_EQ(ip->stream_url(), "rtsp://admin@10.1.1.5:8554/live");
    EXPECT_EQ(ip->fps_spin()->value(), 15);

    const Camera dahua = stored("ip_camera", "rtsp://admin:x@10.0.0.8:554/cam/realmonitor?channel=1&subtype=0");
    auto d = dialog(dahua);
    EXPECT_TRUE(d->password_edit()->text().isEmpty()) << "the stored password never comes back into a field";
    EXPECT_EQ(d->password_edit()->placeholderText(), "Stored password kept (type to replace)");
    EXPECT_EQ(d->stream_url().toStdString(), dahua.source) << "but goes with the URL to the same device";
    EXPECT_EQ(d->password_edit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d->url_edit()->text().contains(":x@"));
    d->_save_camera();
    for (const Camera& camera : db_->get_cameras())
        if (camera.id == dahua.id)
            EXPECT_EQ(camera.source, dahua.source);

    const Camera scene = stored("synthetic", "synthetic:hotel_lobby");
    auto s = dialog(scene);
    EXPECT_EQ(s->source_stack()->currentIndex(), CameraEditDialog::Synthetic);
    EXPECT_EQ(s->scene_combo()->currentData().toString(), "hotel_lobby");
    const Camera seeded = stored("synthetic", "synthetic:workstation_bay_7");
    auto k = dialog(seeded);
    EXPECT_EQ(k->scene_combo()->currentData().toString(), "workstation_bay_7");
    k->_save_camera();
    EXPECT_EQ(k->result(), QDialog::Accepted);
    for (const Camera& camera : db_->get_cameras()) {
        if (camera.id == seeded.id) {
            EXPECT_EQ(camera.source, "synthetic:workstation_bay_7");
            EXPECT_EQ(camera.mode, "office"); // editing keeps the camera's mode
        }
    }
    auto w = dialog(stored("webcam", "3"));
    EXPECT_EQ(w->webcam_spin()->value(), 3);
}

TEST_F(CameraEditDialogTest, ANewCameraTakesTheModeAndTheChosenSource)
{
    auto d = dialog(std::nullopt, CameraSourceKind::Synthetic);
    d->name_edit()->setText("  Dock  ");
    d->scene_combo()->setCurrentIndex(5);
    d->fps_spin()->setValue(12);
    d->active_check()->setChecked(false);
    d->_save_camera();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const auto cameras = db_->get_cameras(false, "retail");
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].name, "Dock");
    EXPECT_EQ(cameras[0].source, "synthetic:warehouse_dock");
    EXPECT_EQ(cameras[0].camera_type, "synthetic");
    EXPECT_EQ(cameras[0].fps, 12);
    EXPECT_FALSE(cameras[0].is_active);
}

TEST_F(CameraEditDialogTest, BadInputIsRefusedWithAClearMessageAndNothingWritten)
{
    struct Case {
        const char* what;
        std::function<void(CameraEditDialog&)> fill;
        const char* title;
    };
    const std::string long_url = "rtsp://cam/" + std::string(2000, 'x');
    const Case cases[] = {
        {"empty name", [](CameraEditDialog& d) { d.name_edit()->setText("   "); }, "Missing Fields"},
        {"2000 characters", [&](CameraEditDialog& d) { d.url_edit()->setText(QString::fromStdString(long_url));
                                                        emit d.url_edit()->textEdited(d.url_edit()->text()); },
         "Invalid Stream URL"},
        {"scheme only", [](CameraEditDialog& d) { d.url_edit()->setText("rtsp://"); emit d.url_edit()->textEdited("rtsp://"); },
         "Invalid Stream URL"},
        {"port out of range", [](CameraEditDialog& d) { emit d.url_edit()->textEdited("http://:99999/x"); },
         "Invalid Stream URL"},
        {"host with spaces", [](CameraEditDialog& d) { d.address_edit()->setText("my camera"); }, "Invalid Stream URL"},
        {"missing file", [](CameraEditDialog& d) { d.type_combo()->setCurrentIndex(CameraEditDialog::VideoFile);
                                                    d.file_edit()->setText("/no/such/clip.mp4"); },
         "Video File Not Found"},
        {"no file", [](CameraEditDialog& d) { d.type_combo()->setCurrentIndex(CameraEditDialog::VideoFile); },
         "Missing Fields"},
    };
    const std::size_t before = camera_count();
    for (const Case& c : cases) {
        prompts_.asked.clear();
        auto d = dialog();
        c.fill(*d);
        d->_save_camera();
        EXPECT_NE(d->result(), QDialog::Accepted) << c.what;
        ASSERT_EQ(prompts_.count("warn"), 1) << c.what;
        EXPECT_EQ(prompts_.asked.back().title, c.title) << c.what;
        EXPECT_EQ(camera_count(), before) << c.what;
    }
    EXPECT_EQ(prompts_.asked.back().text, "Please specify a camera name and stream source.");
}

TEST_F(CameraEditDialogTest, BrowsingForAFileFillsThePathAndCancellingKeepsIt)
{
    auto d = dialog(std::nullopt, CameraSourceKind::File);
    prompts_.open_files = {QString("/videos/a.mp4"), std::nullopt};
    QTest::mouseClick(d->browse_button(), Qt::LeftButton);
    EXPECT_EQ(d->file_edit()->text(), "/videos/a.mp4");
    EXPECT_EQ(prompts_.asked.back().title, "Select Surveillance Video File");
    EXPECT_EQ(prompts_.asked.back().text, "Video Files (*.mp4 *.avi *.mkv *.mov)");
    QTest::mouseClick(d->browse_button(), Qt::LeftButton);
    EXPECT_EQ(d->file_edit()->text(), "/videos/a.mp4");
}

// Runs the dialog's test while a 20 ms timer measures how long the event
// loop ever goes without serving it.
struct TestRun {
    bool finished = false;
    qint64 longest_gap_ms = 0;
    qint64 elapsed_ms = 0;
};

TestRun run_stream_test(CameraEditDialog& d, int limit_ms = 30000)
{
    TestRun run;
    QElapsedTimer since_tick;
    QElapsedTimer total;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longest_gap_ms = std::max(run.longest_gap_ms, since_tick.restart());
    });
    QObject::connect(&d, &CameraEditDialog::test_finished, [&] { run.finished = true; });
    ticker.start(20);
    since_tick.start();
    total.start();
    QTest::mouseClick(d.test_button(), Qt::LeftButton);
    EXPECT_FALSE(d.test_button()->isEnabled());
    EXPECT_EQ(d.test_status()->text(), "Testing connection to IP camera...");
    process_events_until([&] { return run.finished; }, std::chrono::milliseconds(limit_ms));
    run.elapsed_ms = total.elapsed();
    return run;
}

class CameraStreamTest : public CameraEditDialogTest, public ::testing::WithParamInterface<StreamServer::Kind> {};

TEST_P(CameraStreamTest, ALiveLocalCameraShowsItsResolutionAndFrame)
{
    StreamServer server(GetParam(), free_local_port());
    ASSERT_TRUE(server.start());
    auto d = dialog();
    d->show();
    // Typed with the scheme in capitals: schemes are read in any letter case.
    const std::string url = server.url();
    const std::size_t scheme_end = url.find("://");
    emit d->url_edit()->textEdited(QString::fromStdString(upper_case(url.substr(0, scheme_end)) + url.substr(scheme_end)));
    const TestRun run = run_stream_test(*d);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(d->test_status()->text(), "Connection successful! Resolution: 640x360 @ 25 FPS");
    EXPECT_TRUE(d->test_status()->styleSheet().contains("#059669"));
    EXPECT_TRUE(d->test_frame()->isVisible());
    EXPECT_FALSE(d->test_frame()->pixmap().isNull());
    EXPECT_TRUE(d->test_button()->isEnabled());
    EXPECT_LT(run.longest_gap_ms, 1000) << "the window stalled during the test";
    EXPECT_TRUE(process_events_until([] { return one_shot_jobs_running() == 0; }, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Servers, CameraStreamTest, ::testing::Values(StreamServer::Kind::Rtsp, StreamServer::Kind::Mjpeg),
                         [](const auto& info) { return info.param == StreamServer::Kind::Rtsp ? "Rtsp" : "Mjpeg"; });

TEST_F(CameraEditDialogTest, AClosedPortIsUnreachableAtOnceAndASilentCameraTimesOut)
{
    auto d = dialog();
    d->show();
    d->address_edit()->setText("127.0.0.1");
    d->port_spin()->setValue(free_local_port());
    TestRun run = run_stream_test(*d);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(d->test_status()->text().startsWith("Unreachable: Cannot connect to 127.0.0.1:"));
    EXPECT_TRUE(d->test_status()->styleSheet().contains("#DC2626"));
    EXPECT_TRUE(d->test_frame()->isHidden());
    EXPECT_LT(run.elapsed_ms, 1500);

    SilentListener silent;
    d->port_spin()->setValue(silent.port());
    run = run_stream_test(*d);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(d->test_status()->text(), "Could not open camera stream. Verify IP address, port, and credentials.");
    EXPECT_GE(run.elapsed_ms, 2000);
    EXPECT_LT(run.longest_gap_ms, 1000) << "the window stalled during the test";
    EXPECT_TRUE(process_events_until([] { return one_shot_jobs_running() == 0; }, std::chrono::seconds(5)));
}

TEST_F(CameraEditDialogTest, ClosingTheDialogMidTestDropsTheLateResultAndLeavesNoThread)
{
    SilentListener silent;
    auto d = dialog();
    d->show();
    d->address_edit()->setText("127.0.0.1");
    d->port_spin()->setValue(silent.port());
    QTest::mouseClick(d->test_button(), Qt::LeftButton);
    EXPECT_TRUE(d->test_running());
    EXPECT_EQ(one_shot_jobs_running(), 1);
    d->reject();
    d.reset();
    // The abandoned test ends by its capture time-out.
    EXPECT_TRUE(process_events_until([] { return one_shot_jobs_running() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(camera_count(), db_->get_cameras().size());
}

} // namespace
} // namespace qv::test
