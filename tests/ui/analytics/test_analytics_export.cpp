// The analytics page's CSV audit report: what it lists, how the file reads
// back, and what the operator is told when it cannot be written.

#include "analytics_test_support.h"
#include "database/shift_store.h"
#include "database/time_of_day.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "ui/analytics/analytics_export.h"
#include "ui/analytics/analytics_kpi_card.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qv::test {
namespace {

// A small RFC 4180 reader: quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> read_csv(const std::filesystem::path& path)
{
    // Binary mode keeps each CR LF pair intact for the row check below. A file that cannot be
    // opened gives an empty text, and the function then returns no rows at all.
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // One empty row is open from the start, so rows.back() is valid before the first field ends.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one. In "Pod ""3""" the first
            // pair adds one quote character and skips its twin, and the final single quote closes
            // the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // starts.
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Outside quotes a CR LF pair ends both the field and the row. A lone CR or LF falls
            // through to the last branch and becomes part of the field, so a report with bare line
            // feeds would come back with too few rows.
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // The last CR LF has already opened one more row, which is dropped here. A report that did not
    // end in CR LF would lose its last record and fail the row counts below.
    rows.pop_back(); // after the last CR LF
    return rows;
}

class AnalyticsExportTest : public AnalyticsHubTest {
protected:
    // Queues the path as the answer to the save dialog and then runs the export, in that order,
    // because with no answer queued the dialog counts as cancelled. The tests call open() first,
    // since the export runs on hub_. The path is returned so that the call can sit inside
    // read_csv().
    std::filesystem::path export_to(const std::filesystem::path& path)
    {
        prompts_.save_files.push_back(QString::fromStdString(path.string()));
        hub_->export_report();
        return path;
    }
    TempDir dir_;
};

TEST_F(AnalyticsExportTest, ListsEveryRealRowWhateverTheFiltersAndRoundTripsThroughAReader)
{
    // The fields carry a comma, quotes, a line break and non-ASCII letters, each of which the
    // export has to quote or pass through unchanged. The durations are seconds: 5409 reads 1h 30m
    // 09s, 4000 reads 1h 06m 40s and 309 reads 5m 09s.
    add_ledger_row({.code = "E-1", .name = "Zoë \"Zo\" Ærø", .department = "R&D, Lab\nWest", .last_seen = "11:00:00",
                    .active = 5409, .workstation = 4000, .breakroom = 309, .status = "Late (+16m)",
                    .camera = "Cam, 1", .zone = "Pod \"3\""});
    add_ledger_row({.code = "E-2", .name = "王小明", .last_seen = "10:00:00", .status = "Present"});
    AnalyticsHub& hub = open();
    hub.search_field()->setText("nobody matches this");
    // Proves that the search really hides both people; otherwise the two exported records would
    // say nothing about filters.
    ASSERT_EQ(hub.table()->rowCount(), 0);

    const auto path = export_to(dir_ / "report.csv");
    ASSERT_EQ(prompts_.count("inform"), 1);
    EXPECT_EQ(prompts_.asked.back().title, "Report Exported");
    EXPECT_EQ(prompts_.asked.back().text, QStringLiteral("Successfully generated audit report with 2 records:\n%1")
                                              .arg(QString::fromStdString(path.string())));
    const auto rows = read_csv(path);
    ASSERT_EQ(rows.size(), 3u) << "headers and the two real rows; no demonstration people";
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Employee ID", "Employee Name", "Department", "Arrival / In",
                                                 "Last Sighting", "Active Duration", "Desk Active Time",
                                                 "Break Room / Lounge", "Compliance / Status",
                                                 "Current Area & Zone"}));
    // E-1 was seen at 11:00 and E-2 at 10:00, so E-1 comes first. The line break inside the
    // department stays a bare LF.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"E-1", "Zoë \"Zo\" Ærø", "R&D, Lab\nWest", "09:00:00", "11:00:00",
                                                 "1h 30m 09s", "1h 06m 40s", "5m 09s", "Late (+16m)",
                                                 "Cam, 1 › Pod \"3\""}));
    EXPECT_EQ(rows[2][1], "王小明");
    EXPECT_EQ(rows[2][8], "Present");
}

TEST_F(AnalyticsExportTest, NamesThatLookLikeFormulasExportAsText)
{
    // The three fields start with @, = and -, characters a spreadsheet may take as the start of a
    // formula. The report puts an apostrophe before each one.
    add_ledger_row({.code = "@E-9", .name = "=1+1", .department = "-Ops", .last_seen = "10:00:00",
                    .status = "Present"});
    open();
    const auto rows = read_csv(export_to(dir_ / "formulas.csv"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "'@E-9");
    EXPECT_EQ(rows[1][1], "'=1+1");
    EXPECT_EQ(rows[1][2], "'-Ops");
}

TEST_F(AnalyticsExportTest, ADayWithoutRecordsExportsTheDemonstrationRows)
{
    AnalyticsHub& hub = open(QStringLiteral("retail"));
    // The filter leaves one flagged person in the table, yet the report holds all eight
    // demonstration people below its headings, nine rows in all.
    hub.status_filter()->setCurrentIndex(hub.status_filter()->findData(QStringLiteral("alert")));
    ASSERT_EQ(hub.table()->rowCount(), 1);
    const auto rows = read_csv(export_to(dir_ / "retail.csv"));
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0][0], "Customer / Staff ID");
    EXPECT_EQ(rows[1][0], "RET-100");
    // Row 0 is the headings and row 1 is RET-100, so row 6 is RET-105.
    EXPECT_EQ(rows[6][8], "Flagged") << "the raw status, not the shown words";
}

TEST_F(AnalyticsExportTest, SuggestsTheModeAndDayAndDoesNothingWhenCancelled)
{
    open(QStringLiteral("solar_ev"));
    hub_->export_report(); // no answer queued: the dialog is cancelled
    ASSERT_EQ(prompts_.asked.size(), 1u);
    EXPECT_EQ(prompts_.asked[0].kind, "save_file");
    EXPECT_EQ(prompts_.asked[0].title, "Export Solar & EV Hubs Audit Report (CSV)");
    // The prompt's recorded text holds more than the suggested path, so the part before the first
    // " | " is cut out. Only the end is compared, as the folder may differ between machines.
    EXPECT_TRUE(prompts_.asked[0].text.section(QStringLiteral(" | "), 0, 0).endsWith("/solar_ev_audit_report_2026-12-02.csv"))
        << prompts_.asked[0].text.toStdString();
}

// Six night workers (so no demonstration people) on two nights: the page and
// its report for each evening show one row a person with the night's hours,
// and the morning after the last night shows none of them.
TEST_F(AnalyticsExportTest, ANightShiftIsOneRowAPersonOnTheDayItStartedOnThePageAndInTheReport)
{
    // Pins the local zone so that the wall-clock times below do not depend on the machine running
    // the test.
    const ScopedTimeZone london("Europe/London");
    const std::int64_t night = add_shift(db_.db(), {"Night Shift", "22:00", "06:00", 5, 4.0, 8.0});
    struct Night {
        const char* evening;
        const char* arrival;
        const char* departure; // the next morning
        const char* active;
        const char* status;
        const char* total; // the six people's hours on the card
    };
    // The first night runs from 21:55 to 06:05, which is 8h 10m, and six people make 49h. The
    // second runs from 22:20 to 05:00, which is 6h 40m or 40h for six, and ends 60 minutes before
    // the shift's 06:00 end, hence the status.
    const Night nights[] = {
        {"2026-12-07", "21:55:00", "06:05:00", "8h 10m 00s", "Left", "49h 00m 00s"},
        {"2026-12-08", "22:20:00", "05:00:00", "6h 40m 00s", "Early Departure (-60m)", "40h 00m 00s"},
    };
    std::vector<std::int64_t> people;
    for (int i = 1; i <= 6; ++i) {
        people.push_back(add_person("N-" + std::to_string(i), "Night Worker " + std::to_string(i)));
        set_employee_shift(db_.db(), people.back(), night);
    }
    for (const Night& n : nights) {
        const std::string morning = iso_day(QDate::fromString(QString::fromLatin1(n.evening), Qt::ISODate).addDays(1));
        // The clock is set before each batch because the ledger stamps its entries with the
        // current time.
        at(n.evening, n.arrival);
        for (const std::int64_t id : people)
            ASSERT_TRUE(ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt));
        // This sighting falls on the next calendar day. It must join the row begun the evening
        // before and not open a second one.
        at(morning, "00:30:00");
        for (const std::int64_t id : people)
            ledger_.record_sighting(id, "CAM 01", std::nullopt, std::nullopt);
        at(morning, n.departure);
        for (const std::int64_t id : people)
            ASSERT_TRUE(ledger_.clock_out(id, now()).first);
    }

    AnalyticsHub& hub = open();
    for (const Night& n : nights) {
        SCOPED_TRACE(n.evening);
        hub.date_picker()->setDate(QDate::fromString(QString::fromLatin1(n.evening), Qt::ISODate));
        ASSERT_EQ(hub.table()->rowCount(), 6);
        EXPECT_FALSE(std::any_of(hub.rows().begin(), hub.rows().end(), [](const AnalyticsRow& row) { return row.demo; }));
        // removeDuplicates() returns how many entries it removed, so six equal values give 5.
        for (int column_index : {3, 4, 5})
            EXPECT_EQ(column(column_index).removeDuplicates(), 5) << "one value in column " << column_index;
        EXPECT_EQ(column(3).first(), n.arrival);
        EXPECT_EQ(column(4).first(), n.departure);
        EXPECT_EQ(column(5).first(), n.active);
        EXPECT_EQ(hub.card(0).value(), "6");
        EXPECT_EQ(hub.card(1).value(), "0"); // all gone home
        EXPECT_EQ(hub.card(3).value(), n.total);

        const auto rows = read_csv(export_to(dir_ / (std::string(n.evening) + ".csv")));
        ASSERT_EQ(rows.size(), 7u) << "headers and one row a person";
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][3], n.arrival);
            EXPECT_EQ(rows[i][4], n.departure);
            EXPECT_EQ(rows[i][5], n.active);
            EXPECT_EQ(rows[i][8], n.status);
        }
    }
    // The 00:30 sightings and 05:00 departures of the second night happened on this date, but
    // their rows belong to the evening of 8 December.
    hub.date_picker()->setDate(QDate(2026, 12, 9)); // the morning after the second night
    EXPECT_FALSE(has_ledger_rows(hub.rows()));
}

struct FailureCase {
    // Becomes the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    const char* path;
    const char* reason; // part of the message
};

class AnalyticsExportFailureTest : public AnalyticsExportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AnalyticsExportFailureTest, TellsTheOperatorWhyAndKeepsThePage)
{
    const FailureCase& c = GetParam();
    open();
    export_to(c.path);
    ASSERT_EQ(prompts_.count("critical"), 1);
    EXPECT_EQ(prompts_.asked.back().title, "Export Failed");
    const QString text = prompts_.asked.back().text;
    EXPECT_TRUE(text.startsWith("Could not export CSV: ")) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
    // The eight demonstration rows are still in the table after the failed export.
    EXPECT_EQ(hub_->table()->rowCount(), 8);
}

// These are Linux paths. /dev/full can be opened but refuses the data, so that failure appears
// while writing or flushing; the missing folder already fails at opening. The /proc case checks
// the message's own words and not a system error text.
INSTANTIATE_TEST_SUITE_P(
    Paths, AnalyticsExportFailureTest,
    ::testing::Values(FailureCase{"FullDisk", "/dev/full", "No space left on device"},
                      FailureCase{"MissingFolder", "/nonexistent-analytics/report.csv", "No such file or directory"},
                      FailureCase{"ReadOnlyFileSystem", "/proc/analytics_report.csv", "Cannot open CSV file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuditRowsTest, DemonstrationRowsStayOnlyWhenNothingIsReal)
{
    AnalyticsRow real{.id = "E-1", .name = "Real"};
    AnalyticsRow demo{.id = "OFF-100", .name = "Avery Sample", .demo = true};
    // One real row is enough to remove every demonstration row; with none, the demonstration rows
    // are kept, and an empty list stays empty.
    EXPECT_EQ(audit_rows({real, demo}), std::vector<AnalyticsRow>{real});
    EXPECT_EQ(audit_rows({demo}), std::vector<AnalyticsRow>{demo});
    EXPECT_TRUE(audit_rows({}).empty());
}

} // namespace
} // namespace qv::test
