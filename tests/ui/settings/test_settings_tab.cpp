// The settings page's shell and its camera list: categories, the scope
// selector with its counts, the table with masked sources, and adding,
// editing and deleting cameras through the dialog.

#include "ui/settings/settings_fixture.h"
#include "ui/settings/camera_edit_dialog.h"
#include "ui/shell/navigation_labels.h"
#include "ui/settings/settings_cameras_page.h"
#include "ui/settings/settings_storage_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

namespace qv::test {
namespace {

class SettingsTabTest : public SettingsFixture {
protected:
    std::int64_t add_camera(const std::string& name, const std::string& type, const std::string& source,
                            const std::string& mode = "office", const std::string& location = "", bool active = true)
    {
        Camera camera;
        camera.name = name;
        camera.camera_type = type;
        camera.source = source;
        camera.mode = mode;
        camera.location = location;
        camera.is_active = active;
        return db_->add_camera(camera);
    }
    SettingsCamerasPage& page() { return tab_->cameras_page(); }
    QString cell(int row, int column) { return page().table()->item(row, column)->text(); }
    int row_of(std::int64_t id)
    {
        for (int row = 0; row < page().table()->rowCount(); ++row)
            if (cell(row, 0) == QString::number(id))
                return row;
        return -1;
    }
};

TEST_F(SettingsTabTest, SevenCategoriesOneShownAtATime)
{
    SettingsTab& tab = open_tab();
    const QStringList texts{"Surveillance Streams", "Display & Regional",   "Vision & Biometrics", "Audio & Chimes",
                            "Admin Policies",       "Storage & Archiving", "Cloud & Sync Portal"};
    ASSERT_EQ(tab.page_stack()->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(button_caption(tab.category_button(i)), texts[i]);
    EXPECT_EQ(tab.current_category(), 0);

    tab.show_category(SettingsTab::Storage);
    EXPECT_EQ(tab.page_stack()->currentWidget(), static_cast<QWidget*>(&tab.storage_page()));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(tab.category_button(i)->isChecked(), i == 5) << i;
        EXPECT_EQ(tab.category_button(i)->property("active").toBool(), i == 5) << i;
    }
    tab.show_category(7);
    tab.show_category(-1);
    EXPECT_EQ(tab.current_category(), 5);
    QTest::mouseClick(tab.category_button(1), Qt::LeftButton);
    EXPECT_EQ(tab.current_category(), 1);
    EXPECT_FALSE(tab.category_button(5)->isChecked());
}

TEST_F(SettingsTabTest, TheTableShowsTypesLocationsStatusAndMaskedSources)
{
    const auto ip = add_camera("Gate", "ip_camera", "rtsp://admin:Secr3t@10.0.0.5:554/Streaming/101", "office", "Gate A");
    const auto rtsp = add_camera("Yard", "rtsp", "http://cam/videostream.cgi?user=admin&pwd=abc", "office", "", false);
    const auto sim = add_camera("Desk", "synthetic", "synthetic:office_workstation");
    add_camera("Shop", "synthetic", "synthetic:retail_shelf_electronics", "retail");
    open_tab();
    ASSERT_EQ(page().table()->columnCount(), 6);
    EXPECT_EQ(page().table()->horizontalHeaderItem(3)->text(), "Source / RTSP Address");

    const int gate = row_of(ip);
    ASSERT_GE(gate, 0);
    EXPECT_EQ(cell(gate, 2), "IP / RTSP");
    EXPECT_EQ(cell(gate, 3), "rtsp://***:***@10.0.0.5:554/Streaming/101");
    EXPECT_EQ(cell(gate, 4), "Gate A");
    EXPECT_EQ(cell(gate, 5), "ACTIVE");
    const int yard = row_of(rtsp);
    EXPECT_EQ(cell(yard, 2), "IP / RTSP");
    EXPECT_EQ(cell(yard, 3), "http://cam/videostream.cgi?user=admin&pwd=***");
    EXPECT_EQ(cell(yard, 4), "Mode: office");
    EXPECT_EQ(cell(yard, 5), "STANDBY");
    EXPECT_EQ(cell(row_of(sim), 2), "SYNTHETIC");
    EXPECT_EQ(page().table()->item(gate, 5)->textAlignment(), int(Qt::AlignCenter));
    // The stored source keeps its credentials.
    for (const Camera& camera : db_->get_cameras())
        if (camera.id == ip)
            EXPECT_EQ(camera.source, "rtsp://admin:Secr3t@10.0.0.5:554/Streaming/101");
}

TEST_F(SettingsTabTest, TheScopeSelectorCountsAndKeepsItsChoiceAcrossModes)
{
    const int office_before = int(db_->get_cameras(false, "office").size());
    const int total_before = int(db_->get_cameras().size());
    SettingsTab& tab = open_tab();
    QComboBox* scope = page().scope_selector();
    EXPECT_EQ(scope->itemText(0), QString("Active Mode: Office Mode (%1 Cameras)").arg(office_before));
    EXPECT_EQ(scope->itemData(0).toString(), "current");
    EXPECT_EQ(scope->itemText(1), QString("All Sector Modes (%1 Total Streams)").arg(total_before));

    scope->setCurrentIndex(1);
    EXPECT_EQ(page().table()->rowCount(), total_before);
    add_camera("Odd", "synthetic", "synthetic:x", "bogus");
    tab.set_mode("bogus");
    EXPECT_EQ(scope->currentIndex(), 1);
    EXPECT_EQ(scope->itemText(0), "Active Mode: Bogus (1 Cameras)");
    EXPECT_EQ(page().table()->rowCount(), total_before + 1);
    scope->setCurrentIndex(0);
    EXPECT_EQ(page().table()->rowCount(), 1);
    EXPECT_EQ(cell(0, 1), "Odd");
    EXPECT_EQ(cell(0, 4), "Mode: bogus");
}

TEST_F(SettingsTabTest, AddingThroughTheDialogCountsStoresAndAnnouncesOnce)
{
    SettingsTab& tab = open_tab();
    QSignalSpy changed(&tab, &SettingsTab::cameras_changed);
    const int before = page().table()->rowCount();
    prompts_.dialogs.push_back([](QDialog& dialog) {
        auto& edit = dynamic_cast<CameraEditDialog&>(dialog);
        EXPECT_EQ(edit.windowTitle(), "Add New Camera Stream");
        EXPECT_EQ(edit.type_combo()->currentIndex(), CameraEditDialog::Synthetic);
        edit.name_edit()->setText("Lobby Sim");
        for (int i = 0; i < 10; ++i) // ten rapid saves write one camera
            QTest::mouseClick(edit.save_button(), Qt::LeftButton);
        return dialog.result();
    });
    QTest::mouseClick(page().add_local_button(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page().table()->rowCount(), before + 1);
    EXPECT_EQ(page().scope_selector()->currentIndex(), 0);
    EXPECT_TRUE(page().scope_selector()->itemText(0).endsWith(QString("(%1 Cameras)").arg(before + 1)));
    int stored = 0;
    for (const Camera& camera : db_->get_cameras())
        stored += camera.name == "Lobby Sim" ? 1 : 0;
    EXPECT_EQ(stored, 1);

    // A cancelled dialog changes nothing.
    prompts_.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    QTest::mouseClick(page().add_ip_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "Add Network IP Camera");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SettingsTabTest, EditAndDeleteNeedASelectionAndUseTheFirstSelectedRow)
{
    const auto first = add_camera("First", "synthetic", "synthetic:hotel_lobby");
    const auto second = add_camera("Second", "synthetic", "synthetic:warehouse_dock");
    SettingsTab& tab = open_tab();
    QSignalSpy changed(&tab, &SettingsTab::cameras_changed);
    QTest::mouseClick(page().edit_button(), Qt::LeftButton);
    QTest::mouseClick(page().delete_button(), Qt::LeftButton);
    ASSERT_EQ(prompts_.count("inform"), 2);
    EXPECT_EQ(prompts_.asked[0].title, "Selection Required");
    EXPECT_EQ(prompts_.asked[0].text, "Please select a camera to edit.");
    EXPECT_EQ(prompts_.asked[1].text, "Please select a camera to delete.");

    page().table()->setSelectionMode(QAbstractItemView::MultiSelection);
    page().table()->selectRow(row_of(second));
    page().table()->selectRow(row_of(first));
    QString edited_name;
    prompts_.dialogs.push_back([&](QDialog& dialog) {
        auto& edit = dynamic_cast<CameraEditDialog&>(dialog);
        edited_name = edit.name_edit()->text();
        EXPECT_EQ(edit.windowTitle(), "Edit Camera Stream");
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(page().edit_button(), Qt::LeftButton);
    EXPECT_EQ(edited_name, row_of(first) < row_of(second) ? "First" : "Second");

    page().table()->clearSelection();
    page().table()->selectRow(row_of(second));
    prompts_.yes_no_answers = {false, true};
    QTest::mouseClick(page().delete_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "Confirm Delete");
    EXPECT_EQ(prompts_.asked.back().text, QString("Are you sure you want to delete camera 'Second' (ID: #%1)?").arg(second));
    EXPECT_GE(row_of(second), 0);
    EXPECT_EQ(changed.count(), 0);
    QTest::mouseClick(page().delete_button(), Qt::LeftButton);
    EXPECT_EQ(row_of(second), -1);
    EXPECT_EQ(changed.count(), 1);
    for (const Camera& camera : db_->get_cameras())
        EXPECT_NE(camera.id, second);
}

} // namespace
} // namespace qv::test
