// The monthly dossier: profile lines, month navigation, cards and banner
// at the policy thresholds, the timesheet and the CSV export.

#include "ui/directory/directory_fixture.h"
#include "support/temp_dir.h"
#include "ui/directory/individual_report_dialog.h"
#include "ui/directory/monthly_dossier.h"

#include <QLabel>
#include <QTableWidget>

#include <fstream>
#include <sstream>

namespace qv::test {
namespace {

class ReportTest : public DirectoryTest {
protected:
    std::unique_ptr<IndividualReportDialog> open(std::int64_t id)
    {
        return std::make_unique<IndividualReportDialog>(db_.db(), id, prompts_);
    }
    void late_days(std::int64_t id, int count)
    {
        for (int day = 1; day <= count; ++day)
            put_row(id, {.status = "Late (+20m)", .first_seen = "09:20:00",
                         .date = QString("2026-11-%1").arg(day, 2, 10, QChar('0')).toStdString()});
    }
    static std::string read_all(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ReportTest, AnUnknownIdShowsAPlaceholderPerson)
{
    auto dialog = open(4242);
    EXPECT_EQ(dialog->windowTitle(), "Employee Attendance & Timesheet Dossier: Employee #4242 (EMP-???)");
    EXPECT_EQ(dialog->employee().department, "General");
    EXPECT_EQ(dialog->month_label()->text(), "December 2026");
    EXPECT_EQ(dialog->timesheet()->rowCount(), 0);
    EXPECT_EQ(dialog->biometric_label()->text(), "Biometric Status: Uncalibrated");
}

TEST_F(ReportTest, TheBiometricLineCountsTheVectors)
{
    const auto id = add_person("E1", "Ada");
    const std::pair<std::size_t, const char*> cases[] = {
        {1024, "Biometric Status: Enrolled with Standard Photo Embedding"},
        {2048, "AI Facial Learner: Calibrated with 4 Multi-Angle Poses (Front, Left/Right Profile, 20-Point "
               "Biometrics)"},
    };
    for (const auto& [bytes, text] : cases) {
        Employee employee = *db_->get_employee_by_id(id);
        employee.embedding = Bytes(bytes, 0);
        db_->update_employee(employee);
        EXPECT_EQ(open(id)->biometric_label()->text(), QString::fromUtf8(text));
    }
}

TEST_F(ReportTest, MonthsWrapAroundTheYear)
{
    const auto id = add_person("E1", "Ada");
    auto dialog = open(id);
    for (int i = 0; i < 11; ++i)
        dialog->show_previous_month();
    EXPECT_EQ(dialog->month_label()->text(), "January 2026");
    dialog->show_previous_month();
    EXPECT_EQ(dialog->month_label()->text(), "December 2025");
    EXPECT_EQ(dialog->year(), 2025);
    dialog->show_next_month();
    EXPECT_EQ(dialog->month_label()->text(), "January 2026");
}

TEST_F(ReportTest, TheBannerAndLateCardFollowThePolicyThreshold)
{
    struct Case {
        int lates;
        const char* banner_start;
        const char* late_colour;
    };
    const Case cases[] = {
        {0, "PERFECT ATTENDANCE RECORD: Zero late arrivals logged for November 2026.", "#059669"},
        {4, "ATTENDANCE WARNING: 4 late arrival(s) logged. Within allowable limit (4 days max).", "#D97706"},
        {5, "LATE ATTENDANCE POLICY BREACH: Ada has recorded 5 late arrivals this month.", "#DC2626"},
    };
    const auto id = add_person("E1", "Ada");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lates);
        Statement(db_->get_connection(), "DELETE FROM attendance").run();
        late_days(id, c.lates);
        auto dialog = open(id);
        dialog->show_previous_month();
        EXPECT_TRUE(dialog->policy_banner()->text().startsWith(c.banner_start)) << dialog->policy_banner()->text().toStdString();
        EXPECT_EQ(dialog->card(IndividualReportDialog::Late)->current_color(), c.late_colour);
        EXPECT_EQ(dialog->card(IndividualReportDialog::Late)->value_label()->text(), QString("%1 Days").arg(c.lates));
        EXPECT_EQ(dialog->card(IndividualReportDialog::Late)->sub_label()->text(), "Policy Max: 4 allowable");
        EXPECT_EQ(dialog->timesheet()->rowCount(), c.lates);
    }
}

TEST_F(ReportTest, TheTimesheetShowsTheMonthsRows)
{
    const auto id = add_person("E1", "Ada");
    put_row(id, {.status = "Present", .first_seen = "08:55:00", .check_out = "17:05:00", .active = 3661,
                 .reason = "note", .date = "2026-12-01"});
    put_row(id, {.status = "Early Departure (-20m)", .check_out = "", .active = 60, .date = "2026-12-02"});
    auto dialog = open(id);
    QTableWidget* sheet = dialog->timesheet();
    ASSERT_EQ(sheet->rowCount(), 2);
    const auto text = [&](int row, int column) { return sheet->item(row, column)->text(); };
    EXPECT_EQ(text(0, 1), "Tuesday");
    EXPECT_EQ(text(0, 2), "08:55:00");
    EXPECT_EQ(text(0, 3), "17:05:00");
    EXPECT_EQ(text(0, 4), "1h 01m 01s");
    EXPECT_EQ(text(0, 7), "note");
    EXPECT_EQ(text(1, 3), "— (Active)");
    EXPECT_EQ(sheet->item(1, 6)->foreground().color(), QColor("#7C3AED"));
    EXPECT_EQ(sheet->item(0, 6)->foreground().color(), QColor("#059669"));
    EXPECT_EQ(dialog->card(IndividualReportDialog::DaysPresent)->value_label()->text(), "2 Days");
    EXPECT_EQ(dialog->card(IndividualReportDialog::ActiveHours)->value_label()->text(), "1.0 hrs");
}

TEST_F(ReportTest, TheCsvOfAnEmptyMonthHasEverySummaryRow)
{
    const auto id = add_person("E-9", "O'Brien \"Bo\"; 李 😀", "Ops, North", "");
    auto dialog = open(id);
    dialog->show_next_month(); // January 2027: no records, no absences yet
    TempDir out;
    const auto file = out / "dossier.csv";
    prompts_.save_files = {QString::fromStdString(file.string())};
    dialog->export_csv();
    EXPECT_EQ(prompts_.asked[prompts_.asked.size() - 2].text,
              "Monthly_Timesheet_E-9_2027_01.csv | CSV Files (*.csv)");
    EXPECT_EQ(prompts_.asked.back().title, "Export Successful");
    EXPECT_EQ(prompts_.asked.back().text, "Monthly timesheet dossier successfully exported to:\n" +
                                              QString::fromStdString(file.string()));
    EXPECT_EQ(read_all(file),
              "MONTHLY PERSONNEL ATTENDANCE & TIMESHEET DOSSIER\r\n"
              "Period,January 2027\r\n"
              "Employee Name,\"O'Brien \"\"Bo\"\"; 李 😀\"\r\n"
              "Employee Code,E-9\r\n"
              "Department,\"Ops, North\"\r\n"
              "Designation,\r\n"
              "\r\n"
              "MONTHLY SUMMARY METRICS\r\n"
              "Days Present,0\r\nAbsent Days,0\r\nLate Arrivals,0\r\nEarly Clock-outs,0\r\n"
              "Total Active Hours,0.0\r\nTotal Desk Hours,0.0\r\nMax Acceptable Lates Policy,4\r\n"
              "Policy Status,COMPLIANT\r\n"
              "\r\n"
              "DAILY ATTENDANCE TIMESHEET\r\n"
              "Date,Day,Check-In,Check-Out,Active Duration,Desk Duration,Status,Audit Notes\r\n");

    prompts_.save_files = {std::nullopt};
    dialog->export_csv();
    EXPECT_EQ(prompts_.asked.back().kind, "save_file") << "Cancel does nothing";

    prompts_.save_files = {QString::fromStdString((out / "no/such/folder/x.csv").string())};
    dialog->export_csv();
    EXPECT_EQ(prompts_.asked.back().title, "Export Failed");
    EXPECT_TRUE(prompts_.asked.back().text.startsWith("Could not export CSV: "));
}

TEST_F(ReportTest, APersonDeletedWhileTheReportIsOpenLeavesAnEmptyMonth)
{
    const auto id = add_person("E1", "Ada");
    put_row(id, {});
    auto dialog = open(id);
    ASSERT_EQ(dialog->timesheet()->rowCount(), 1);
    db_->delete_employee(id);
    dialog->refresh_dashboard();
    EXPECT_EQ(dialog->timesheet()->rowCount(), 0);
    EXPECT_EQ(dialog->windowTitle(), "Employee Attendance & Timesheet Dossier: Ada (E1)");
}

} // namespace
} // namespace qv::test
