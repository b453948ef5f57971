// The directory page on a real database: poll, search and filters, the
// roster, deletion, the reset of today and the routes to the dialogs.

#include "ui/directory/directory_fixture.h"
#include "ui/directory/employee_id_card.h"
#include "ui/directory/directory_format.h"
#include "ui/directory/employees_tab.h"
#include "ui/shell/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace qv::test {
namespace {

// Runs the directory page on a database filled by each test and works it through its own buttons,
// search box and filter. Employees are read when the page opens, attendance on every poll, so
// people are added first and rows may follow at any time. Answers to prompts are scripted
// beforehand, and what was asked is checked afterwards. PIN checks finish off the calling thread,
// so the tests wait for the prompt that follows them. The page is destroyed before the fixture's
// database and prompts, which it refers to.
class EmployeesTabTest : public DirectoryTest {
protected:
    EmployeesTab& open()
    {
        tab_ = std::make_unique<EmployeesTab>(db_.db(), nullptr, nullptr);
        tab_->set_prompts(prompts_);
        tab_->resize(1400, 800);
        return *tab_;
    }
    // Clicking refresh polls at once, so a test need not wait for the timer.
    void poll() { tab_->refresh_button()->click(); }
    // Reads the rows the table has at that moment, from top to bottom; a search leaves fewer rows,
    // not hidden ones.
    QStringList table_column(int column) const
    {
        QStringList values;
        for (int row = 0; row < tab_->table()->rowCount(); ++row)
            values << tab_->table()->item(row, column)->text();
        return values;
    }
    // Uses isHidden() because most tests never show the page, and then no card would count as
    // visible. The names come in the order of the page's own list.
    QStringList shown_cards() const
    {
        QStringList names;
        for (const auto& employee : tab_->all_employees())
            if (!tab_->card(*employee.id)->isHidden())
                names << QString::fromStdString(employee.name);
        return names;
    }

    std::unique_ptr<EmployeesTab> tab_;
};

TEST_F(EmployeesTabTest, TitlesAndHeadersFollowTheMode)
{
    EmployeesTab& tab = open();
    EXPECT_EQ(tab.title_label()->text(), "Personnel Directory & Biometric Profiles");
    EXPECT_EQ(tab.enroll_button()->text(), "+ Enroll Personnel");
    EXPECT_EQ(tab.summary_label()->text(), "0 On-Floor  |  0 Away");
    // The mode changes the wording of a page that is already open; its widgets stay the same.
    tab.set_mode("school");
    EXPECT_EQ(tab.title_label()->text(), "Student / Staff Directory & Smart Badges");
    EXPECT_EQ(tab.enroll_button()->text(), "+ Enroll Student / Staff");
    EXPECT_EQ(tab.table()->horizontalHeaderItem(1)->text(), "Student / Staff Code");
    EXPECT_EQ(tab.table()->columnCount(), 8);
    EXPECT_EQ(tab.poll_timer()->interval(), 1000);
    EXPECT_TRUE(tab.poll_timer()->isActive());
}

TEST_F(EmployeesTabTest, ThePollTurnsCardsOnlineAndCountsThem)
{
    const auto ada = add_person("E1", "Ada");
    const auto bob = add_person("E2", "Bob");
    add_person("E3", "Cy");
    EmployeesTab& tab = open();
    // With no attendance yet, all three people count as away.
    EXPECT_EQ(tab.summary_label()->text(), "0 On-Floor  |  3 Away");

    put_row(ada, {});
    put_row(bob, {.status = "Left", .check_out = "09:50:00"});
    poll();
    EXPECT_EQ(tab.summary_label()->text(), "1 On-Floor  |  2 Away");
    EXPECT_EQ(tab.card(ada)->pill()->text(), "ONLINE");
    EXPECT_EQ(tab.card(bob)->pill()->text(), "CLOCKED OUT");

    // The timer polls as well: a row written by a worker shows within a second.
    put_row(bob, {.status = "Present"});
    // The timer fires every 1000 ms, so 2500 ms leaves room for two ticks.
    QTRY_COMPARE_WITH_TIMEOUT(tab.card(bob)->pill()->text(), QString("ONLINE"), 2500);
    EXPECT_EQ(tab.summary_label()->text(), "2 On-Floor  |  1 Away");

    // After midnight the new day has no rows: everyone is away.
    clock_->set(QDateTime(QDate(2026, 12, 17), QTime(0, 0, 5)));
    // The earlier rows are still in the database; they no longer count because the poll asks for
    // the clock's new date.
    poll();
    EXPECT_EQ(tab.summary_label()->text(), "0 On-Floor  |  3 Away");
}

TEST_F(EmployeesTabTest, SearchFindsCardsAndRowsAndThePresenceFilterOnlyCards)
{
    const auto ada = add_person("E1", "Ada", "Finance", "Analyst");
    add_person("E2", "Bob", "Engineering", "Tester");
    add_person("OPS-9", "Cy", "Operations", "Engineer");
    put_row(ada, {});
    EmployeesTab& tab = open();
    EXPECT_EQ(shown_cards(), QStringList({"Ada", "Bob", "Cy"}));

    // Blanks around the text and the difference between capitals and small letters are ignored, so
    // "  FIN " finds the department Finance.
    tab.search_box()->setText("  FIN ");
    EXPECT_EQ(shown_cards(), QStringList({"Ada"}));
    EXPECT_EQ(table_column(2), QStringList({"Ada"}));
    tab.search_box()->setText("engineer"); // Bob's department, Cy's role
    EXPECT_EQ(shown_cards(), QStringList({"Bob", "Cy"}));
    EXPECT_EQ(table_column(2), QStringList({"Bob", "Cy"}));
    tab.search_box()->setText("ops-9");
    EXPECT_EQ(shown_cards(), QStringList({"Cy"}));
    tab.search_box()->clear();

    // The search was cleared first, so this part shows the effect of the filter alone.
    tab.presence_filter()->setCurrentText("On-Floor Only");
    EXPECT_EQ(shown_cards(), QStringList({"Ada"}));
    EXPECT_EQ(table_column(2), QStringList({"Ada", "Bob", "Cy"})) << "the filter leaves the roster alone";
    tab.presence_filter()->setCurrentText("Away / Grayed Out Only");
    EXPECT_EQ(shown_cards(), QStringList({"Bob", "Cy"}));
}

TEST_F(EmployeesTabTest, TheRosterShowsEveryColumn)
{
    const auto ada = add_person("E1", "Ada", "Finance", "", 4);
    const auto bob = add_person("E2", "Bob", "Finance", "Tester", 1);
    // The defaults fill in the rest: the role "Engineer" and level 1, as the expected columns
    // show.
    add_person("E3", "Cy");
    Employee with_vector = *db_->get_employee_by_id(bob);
    with_vector.embedding = Bytes(512, 1);
    db_->update_employee(with_vector);
    put_row(ada, {.status = "Late (+12m)", .first_seen = "09:12:00", .active = 60});
    put_row(bob, {.status = "Left (OT +40m)", .check_out = "09:40:00", .active = 60});
    EmployeesTab& tab = open();
    EXPECT_EQ(table_column(0), QStringList({QString::number(ada), QString::number(bob), "3"}));
    EXPECT_EQ(table_column(4), QStringList({"—", "Tester", "Engineer"}));
    // Only the level 4 row here carries "(Admin)". An empty role shows a dash instead of a blank
    // cell.
    EXPECT_EQ(table_column(5), QStringList({"Level 4 (Admin)", "Level 1", "Level 1"}));
    EXPECT_EQ(table_column(6), QStringList({"Missing", "Enrolled (128-D)", "Missing"}));
    // Ada's 48 minutes run from 09:12 to the clock's 10:00, while Bob's 40 stop at his check-out
    // at 09:40. The stored 60 seconds are used for neither, and the overtime in Bob's status is
    // not shown.
    EXPECT_EQ(table_column(7), QStringList({"Online [LATE] (48m 00s)", "Clocked Out (40m 00s)", "Away"}));

    tab.table_button()->click();
    EXPECT_EQ(tab.view_stack()->currentIndex(), 1);
    tab.badges_button()->click();
    EXPECT_EQ(tab.view_stack()->currentIndex(), 0);
}

TEST_F(EmployeesTabTest, NamesInAnyScriptShowAsTyped)
{
    // The first name holds quotes and SQL and has to be stored as mere text; the count of four
    // below also shows that the table is still there.
    const char* names[] = {"O'Brien \"Bo\"; DROP TABLE employees;--", "李小龙", "محمد علي", "Zoë 😀"};
    for (int i = 0; i < 4; ++i)
        add_person("N" + std::to_string(i), names[i]);
    EmployeesTab& tab = open();
    QStringList expected;
    // The expected names follow the page's own order, so the test does not depend on how names in
    // different scripts are sorted.
    for (const auto& employee : tab.all_employees())
        expected << QString::fromStdString(employee.name);
    EXPECT_EQ(table_column(2), expected);
    EXPECT_EQ(tab.cards_map().size(), 4u);
    EXPECT_EQ(scalar("SELECT count(*) FROM employees"), "4");
    tab.search_box()->setText("李");
    EXPECT_EQ(shown_cards(), QStringList({"李小龙"}));
}

TEST_F(EmployeesTabTest, DeletingAsksAndKeepsThePortraitFile)
{
    const auto ada = add_person("E1", "Ada");
    const auto photo = db_.dir() / "ada.jpg";
    std::ofstream(photo) << "portrait bytes";
    Employee stored = *db_->get_employee_by_id(ada);
    stored.photo_path = photo.string();
    db_->update_employee(stored);
    EmployeesTab& tab = open();

    // The first answer is No, and the record must survive it; only the second click, answered Yes,
    // deletes.
    prompts_.yes_no_answers = {false};
    tab.card(ada)->delete_button()->click();
    ASSERT_EQ(prompts_.count("yes_no"), 1);
    EXPECT_EQ(prompts_.asked.back().title, "Confirm Deletion");
    EXPECT_EQ(prompts_.asked.back().text,
              "Are you sure you want to remove 'Ada' and all associated attendance/biometric records?");
    EXPECT_TRUE(db_->get_employee_by_id(ada));

    prompts_.yes_no_answers = {true};
    tab.card(ada)->delete_button()->click();
    EXPECT_FALSE(db_->get_employee_by_id(ada));
    EXPECT_TRUE(tab.cards_map().empty());
    // Deleting the person removes the record and the card but leaves the picture on disk.
    EXPECT_TRUE(std::filesystem::exists(photo));
    // No event loop is running here to carry out a deferred deletion, so it is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old card goes safely
}

TEST_F(EmployeesTabTest, ResetNeedsThePinAndAYes)
{
    const auto ada = add_person("E1", "Ada");
    put_row(ada, {});
    EmployeesTab& tab = open();
    ASSERT_EQ(tab.card(ada)->pill()->text(), "ONLINE");

    // An open admin session would let the reset through without asking for the PIN.
    db_->admin_session().lock();
    // Three attempts in turn: a dismissed prompt, an empty PIN and a wrong one.
    prompts_.secrets = {std::nullopt, QString(""), QString("0000")};
    for (int i = 0; i < 3; ++i)
        tab.reset_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.count("critical") == 1; }, 30000)); // checked off the thread
    EXPECT_EQ(prompts_.asked.back().title, "Access Denied");
    EXPECT_EQ(prompts_.asked.back().text,
              "Incorrect Admin Security PIN. Today's attendance reset has been rejected.");

    // The right PIN alone does not reset anything; the question after it is answered No first.
    prompts_.secrets = {QString(kTestAdminPin)};
    prompts_.yes_no_answers = {false};
    tab.reset_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.count("yes_no") == 1; }, 30000));
    EXPECT_EQ(prompts_.asked.back().title, "Confirm Today's Attendance Reset");
    EXPECT_TRUE(prompts_.yes_no_default_no.back()) << "No is the default";
    EXPECT_EQ(scalar("SELECT count(*) FROM attendance"), "1") << "No deletes nothing";
    EXPECT_EQ(tab.card(ada)->pill()->text(), "ONLINE");

    prompts_.yes_no_answers = {true};
    tab.reset_button()->click(); // the session the PIN opened is still open
    // Three failed attempts and the right PIN make four, so the last click did not ask again.
    EXPECT_EQ(prompts_.count("secret"), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM attendance"), "0");
    // The card and the summary change with the reset itself, without another poll by the test.
    EXPECT_EQ(tab.card(ada)->pill()->text(), "AWAY");
    EXPECT_EQ(tab.summary_label()->text(), "0 On-Floor  |  1 Away");
    EXPECT_EQ(prompts_.asked.back().title, "Attendance Reset Confirmed");
    EXPECT_EQ(prompts_.asked.back().text, "Successfully reset today's attendance (1 records cleared).\nAll personnel "
                                          "must now be sighted by the camera to register new check-ins.");
}

TEST_F(EmployeesTabTest, ADatabaseFailureIsReportedAndThePageGoesOn)
{
    const auto ada = add_person("E1", "Ada");
    EmployeesTab& tab = open();
    // Drops the table under the open page, so the next query for attendance fails.
    Statement(db_->get_connection(), "DROP TABLE attendance").run();
    tab.refresh_button()->click(); // the poll logs and keeps the cards
    // A failed poll brings no prompt to wait for; the card simply keeps the state it had.
    EXPECT_EQ(tab.card(ada)->pill()->text(), "AWAY");
    // Only the Yes is scripted, no PIN: unlike the reset test, this one has not locked the admin
    // session.
    prompts_.yes_no_answers = {true};
    tab.reset_button()->click();
    EXPECT_EQ(prompts_.asked.back().kind, "critical");
    EXPECT_EQ(prompts_.asked.back().title, "Database Error");
    // The report needs the same table, and its failure too ends in a message instead of a dialog.
    tab.card(ada)->report_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Database Error");
}

TEST_F(EmployeesTabTest, AlterStatusChoosesThePersonThenAsksThePin)
{
    db_->admin_session().lock();
    EmployeesTab& tab = open();
    // With nobody enrolled the page says so at once, although the session is locked.
    tab.alter_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "No Employees");
    EXPECT_EQ(prompts_.asked.back().text, "No enrolled personnel found.");

    const auto ada = add_person("E1", "Ada");
    const auto bob = add_person("E2", "Bob");
    // The page read its people when it was opened, so the two added since then are unknown to it
    // until this call.
    tab.reload_employees();
    // The choice carries the id after the name and code, so the answer points to exactly one
    // record.
    prompts_.items = {QString("Bob (E2) — #%1").arg(bob)};
    prompts_.secrets = {QString("0000")};
    tab.alter_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.count("warn") == 1; }, 30000));
    ASSERT_EQ(prompts_.item_lists.size(), 1u);
    EXPECT_EQ(prompts_.item_lists[0],
              QStringList({QString("Ada (E1) — #%1").arg(ada), QString("Bob (E2) — #%1").arg(bob)}));
    EXPECT_EQ(prompts_.asked.back().title, "Access Denied");
    EXPECT_EQ(prompts_.asked.back().text, "Incorrect Admin Security PIN!\n\nStatus alteration requires "
                                          "administrative clearance.");

    // A selected roster row is the person, even while the cards are shown.
    tab.table()->selectRow(0);
    prompts_.secrets = {QString(kTestAdminPin)};
    tab.alter_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.count("dialog") == 1; }, 30000));
    // The count is still the one from the first attempt: the selected row answered the question of
    // whom to alter.
    EXPECT_EQ(prompts_.count("item"), 1);
    EXPECT_EQ(prompts_.asked.back().kind, "dialog");
    EXPECT_EQ(prompts_.asked.back().title, "Admin Status Clearance — Ada (E1)");

    // The card's own button means that card's person, even though Ada's row is still selected in
    // the roster.
    tab.card(bob)->status_button()->click(); // the session is open now
    EXPECT_EQ(prompts_.asked.back().title, "Admin Status Clearance — Bob (E2)");
}

TEST_F(EmployeesTabTest, ReportEditAndEnrolOpenTheirDialogs)
{
    const auto ada = add_person("E1", "Ada");
    EmployeesTab& tab = open();
    tab.card(ada)->report_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Employee Attendance & Timesheet Dossier: Ada (E1)");
    // The signal is emitted directly, which spares the test from placing a double click on a cell;
    // row 0 is Ada.
    emit tab.table()->cellDoubleClicked(0, 3);
    EXPECT_EQ(prompts_.count("dialog"), 2);
    tab.card(ada)->edit_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Edit Record: Ada (E1)");
    tab.enroll_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Enroll New Employee");
}

TEST_F(EmployeesTabTest, LocatePassesOnlyACameraName)
{
    const auto ada = add_person("E1", "Ada");
    const auto bob = add_person("E2", "Bob");
    put_row(ada, {.camera = "Lobby"});
    put_row(bob, {.camera = ""});
    EmployeesTab& tab = open();
    QSignalSpy located(&tab, &EmployeesTab::locate_camera_requested);
    QSignalSpy calibrate(&tab, &EmployeesTab::calibrate_requested);
    // Both people are present, so both buttons work, and only the empty camera name keeps Bob's
    // click from being passed on. He goes first, while the count must still be zero.
    tab.card(bob)->locate_button()->click();
    EXPECT_EQ(located.count(), 0) << "no camera name: nothing to locate";
    tab.card(ada)->locate_button()->click();
    ASSERT_EQ(located.count(), 1);
    EXPECT_EQ(located.at(0).at(0).toString(), "Lobby");
    tab.card(ada)->calibrate_button()->click();
    ASSERT_EQ(calibrate.count(), 1);
    EXPECT_EQ(calibrate.at(0).at(0).toLongLong(), ada);
}

TEST_F(EmployeesTabTest, TheGridUsesTheViewportWidth)
{
    for (int i = 0; i < 6; ++i)
        add_person("E" + std::to_string(i), "Person " + std::to_string(i));
    EmployeesTab& tab = open();
    tab.resize(1700, 900);
    tab.show();
    // Showing and resizing only queue the layout work; the viewport has its real width once these
    // events are handled.
    QApplication::processEvents();
    // Six people would fill more than four columns, so the limit is what is seen here.
    EXPECT_EQ(tab.grid_columns(), 4);
    // Under the theme, the page fits the window's smallest content area (1120 px less the sidebar).
    qApp->setStyleSheet(get_theme_qss("white"));
    // 1120 - 264 leaves 856 pixels. A failed expectation does not end the test, so the style sheet
    // is still reset on the next line.
    EXPECT_LE(tab.minimumSizeHint().width(), 1120 - 264);
    qApp->setStyleSheet(QString());
    tab.resize(860, 900);
    QApplication::processEvents();
    // The first check ties the grid to the formula for the width actually measured, and the second
    // fixes the outcome at two columns.
    EXPECT_EQ(tab.grid_columns(), card_grid_columns(tab.card_scroll()->viewport()->width(), tab.width()));
    EXPECT_EQ(tab.grid_columns(), 2);
}

} // namespace
} // namespace qv::test
