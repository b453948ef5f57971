// A camera added through the settings page reaches the running program: a
// network camera served on 127.0.0.1 is added with the dialog, appears on
// the live page with its picture and records; deleting it stops its worker
// and its recorder indexes the last chunk.

#include "scripted_prompts.h"
#include "ui/settings/settings_fixture.h"
#include "storage/storage_manager.h"
#include "support/stream_servers.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/settings/camera_edit_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/settings/settings_cameras_page.h"
#include "ui/live/single_camera_view.h"
#include "video/multi_stream_manager.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <algorithm>

namespace qv::test {
namespace {

TEST(SettingsEndToEnd, ACameraAddedInSettingsStreamsRecordsAndStopsWhenDeleted)
{
    TempDir chunks;
    TestDatabase db;
    db->seed_mode_cameras();
    deactivate_all_cameras(db.db());
    db->set_setting("storage_recording_enabled", "true");
    db->set_setting("storage_local_dir", chunks.path().string());
    StorageManager storage(db.db());
    db.open_admin_session(); // an administrator at the console
    StreamServer server(StreamServer::Kind::Rtsp, free_local_port());
    ASSERT_TRUE(server.start());

    ScriptedPrompts prompts;
    auto window = std::make_unique<MainWindow>(db.db(), nullptr, &storage);
    window->set_prompts(prompts);
    window->show();
    window->switch_page(int(PageIndex::Settings));
    SettingsCamerasPage& page = window->settings_tab().cameras_page();

    prompts.dialogs.push_back([&](QDialog& dialog) {
        auto& edit = dynamic_cast<CameraEditDialog&>(dialog);
        edit.name_edit()->setText("Loading Bay");
        edit.address_edit()->setText("127.0.0.1");
        edit.port_spin()->setValue(server.port());
        edit.user_edit()->clear();
        edit.path_edit()->setText("/live");
        EXPECT_EQ(edit.stream_url().toStdString(), server.url());
        QTest::mouseClick(edit.save_button(), Qt::LeftButton);
        return dialog.result();
    });
    QTest::mouseClick(page.add_ip_button(), Qt::LeftButton);

    std::int64_t id = 0;
    for (const Camera& camera : db->get_cameras())
        if (camera.name == "Loading Bay")
            id = camera.id.value_or(0);
    ASSERT_GT(id, 0);
    const auto running = window->stream_manager().running_camera_ids();
    EXPECT_NE(std::find(running.begin(), running.end(), id), running.end());
    SingleCameraView* view = window->camera_grid().view_for(id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(process_events_until([&] { return view->is_online() && !view->latest_frame().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(view->latest_frame().size(), cv::Size(640, 360));
    const auto recorder = storage.get_recorder(id, "Loading Bay");
    ASSERT_TRUE(process_events_until([&] { return !recorder->open_chunk_path().empty(); }, std::chrono::seconds(10)));
    const std::filesystem::path chunk = recorder->open_chunk_path();
    QTest::qWait(3000); // a few seconds of footage

    int row = 0;
    while (row < page.table()->rowCount() && page.table()->item(row, 0)->text() != QString::number(id))
        ++row;
    ASSERT_LT(row, page.table()->rowCount());
    page.table()->selectRow(row);
    prompts.yes_no_answers = {true};
    QTest::mouseClick(page.delete_button(), Qt::LeftButton);
    EXPECT_TRUE(window->stream_manager().running_camera_ids().empty());
    EXPECT_EQ(window->camera_grid().view_for(id), nullptr);
    bool indexed = false;
    for (const RecordingEntry& entry : db->get_recordings())
        indexed = indexed || (entry.camera_name == "Loading Bay" && std::filesystem::path(entry.file_path).filename() == chunk.filename() &&
                              entry.duration_seconds >= 2);
    EXPECT_TRUE(indexed) << "the last chunk " << chunk << " was not indexed";
    window.reset();
}

} // namespace
} // namespace qv::test
