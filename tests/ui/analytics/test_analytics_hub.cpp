// The analytics page on a real database: which rows it shows per mode, the
// key figures, the table's sorting and filters, mode changes and the live tick.

#include "analytics_test_support.h"
#include "screenshot_folder.h"
#include "database/sqlite_statement.h"
#include "ui/analytics/analytics_kpi_card.h"
#include "ui/analytics/hourly_activity_chart.h"
#include "ui/shell/styles.h"
#include "ui/analytics/zone_utilisation_card.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace qv::test {
namespace {

// The headings the operator sees (hidden columns left out).
QStringList headers(const AnalyticsHub& hub)
{
    QStringList texts;
    // Hidden columns are skipped, so a position in the returned list can differ from the table's
    // column index. Code that needs a fixed column asks the table directly.
    for (int column = 0; column < hub.table()->columnCount(); ++column)
        if (!hub.table()->isColumnHidden(column))
            texts << hub.table()->horizontalHeaderItem(column)->text();
    return texts;
}

// ---- Which rows a mode shows ----

struct RowsCase {
    // Used as the test's name suffix, so it has to be a plain identifier.
    const char* name;
    const char* mode;
    int records;           // ledger rows of the day (codes E-1 ...)
    QStringList expected;  // ids, top to bottom
};

// Each case opens the page in one mode with a given number of ledger rows. Two office records are
// followed by all eight demonstration people, six records get none, and retail shows its
// demonstration people even when the ledger has three rows.
class AnalyticsRowsTest : public AnalyticsHubTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(AnalyticsRowsTest, ShowsLedgerRowsFirstThenDemonstrationPeople)
{
    const RowsCase& c = GetParam();
    // The minute grows with i, so E-6 is seen last and heads the list. The text "10:0" plus i is a
    // valid time only up to i = 9.
    for (int i = 1; i <= c.records; ++i)
        add_ledger_row({.code = "E-" + std::to_string(i), .name = "Real Person " + std::to_string(i),
                        .last_seen = "10:0" + std::to_string(i) + ":00"});
    AnalyticsHub& hub = open(c.mode);
    EXPECT_EQ(ids(), c.expected);
    // Demonstration rows are marked; ledger rows are not.
    for (int row = 0; row < hub.table()->rowCount(); ++row) {
        // The case's ledger codes start with "E-" and the demonstration ids with a mode prefix
        // such as "OFF-", so the id alone tells which marks a row must carry.
        const bool demo = !hub.table()->item(row, 0)->text().startsWith(QLatin1String("E-"));
        // Three separate marks are checked: a flag in the id cell's user data, italics on the
        // name, and a tooltip on the active duration that ledger rows lack.
        EXPECT_EQ(hub.table()->item(row, 0)->data(Qt::UserRole).toBool(), demo) << row;
        EXPECT_EQ(hub.table()->item(row, 1)->font().italic(), demo) << row;
        EXPECT_EQ(hub.table()->item(row, 5)->toolTip().isEmpty(), !demo) << row;
    }
}

// The ledger's order is last sighting first.
INSTANTIATE_TEST_SUITE_P(
    Modes, AnalyticsRowsTest,
    ::testing::Values(RowsCase{"OfficeTwoRecords", "office", 2, QStringList{"E-2", "E-1"} + demo_ids("OFF")},
                      RowsCase{"OfficeSixRecords", "office", 6, {"E-6", "E-5", "E-4", "E-3", "E-2", "E-1"}},
                      RowsCase{"OfficeNoRecords", "office", 0, demo_ids("OFF")},
                      RowsCase{"SchoolOneRecord", "school", 1, QStringList{"E-1"} + demo_ids("SCH")},
                      RowsCase{"RetailIgnoresTheLedger", "retail", 3, demo_ids("RET")},
                      RowsCase{"SolarEv", "solar_ev", 0, demo_ids("SOL")},
                      RowsCase{"UnknownIdIsOffice", "bogus", 0, demo_ids("OFF")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalyticsHubTest, TopUpSkipsDemonstrationNamesAlreadyTaken)
{
    // Casey Sample is also the name of demonstration person OFF-101. One real row plus the seven
    // remaining demonstration people gives eight names; without the name check there would be
    // nine, with Casey twice.
    add_ledger_row({.code = "E-9", .name = "Casey Sample"});
    open();
    const QStringList names = column(1);
    EXPECT_EQ(names.size(), 8);
    EXPECT_EQ(names.count("Casey Sample"), 1);
    EXPECT_EQ(ids().first(), "E-9");
    EXPECT_FALSE(ids().contains("OFF-101")) << "the demonstration Casey is left out";
}

TEST_F(AnalyticsHubTest, RetailShowsFootfallOfItsEightDemonstrationPeople)
{
    AnalyticsHub& hub = open(QStringLiteral("retail"));
    EXPECT_EQ(hub.card(0).title(), "Total Footfall (Today)");
    EXPECT_EQ(hub.card(0).value(), "430");
    // Four of the eight demonstration people are present, so the card reads 4 x 4 + 8 = 24.
    EXPECT_EQ(hub.card(1).value(), "24") << "4 x 4 present + 8";
    EXPECT_EQ(column(2).first(), "Tech & Computing");
    EXPECT_EQ(column(2).last(), "Inventory Backroom");
    const QStringList first_seen = column(3);
    // The eight first sightings span 08:15 to 09:39, which is 84 minutes over seven gaps, or 12
    // minutes from one person to the next if evenly spaced.
    EXPECT_EQ(first_seen.first(), "08:15:00");
    EXPECT_EQ(first_seen.last(), "09:39:00");
    EXPECT_EQ(column(4).last(), "15:49:45");
    for (const AnalyticsRow& row : hub.rows()) {
        // The digits after "RET-" give the person's index: RET-103 is i = 3.
        const int i = std::stoi(row.id.substr(4)) - 100;
        // The active time has a varying part, so a range is checked. For i = 3 the base is 14400 +
        // 3600 = 18000 seconds and the value must lie between 18100 and 18500.
        EXPECT_GE(row.active_sec, 14400 + 1200 * i + 100);
        EXPECT_LE(row.active_sec, 14400 + 1200 * i + 500);
        // Integer division rounds the 78% share down, and the second figure takes the whole
        // remainder so that both add up exactly. An active time of 14501 gives 11310 and 3191.
        EXPECT_EQ(row.primary_sec, row.active_sec * 78 / 100);
        EXPECT_EQ(row.primary_sec + row.secondary_sec, row.active_sec);
    }
}

TEST_F(AnalyticsHubTest, OfficeCardsCountTheRows)
{
    // Three of the six rows read Present, which gives 3 and 50% on the second card. The active
    // times add up to 100 + 200 + 300 + 400 + 500 + 3600 = 5100 seconds, shown as 1h 25m 00s. Six
    // rows also keep demonstration people out of the counts.
    add_ledger_row({.code = "E-1", .name = "Ana", .active = 100, .status = "Present"});
    add_ledger_row({.code = "E-2", .name = "Ben", .active = 200, .status = "Late (+16m)"});
    add_ledger_row({.code = "E-3", .name = "Cem", .active = 300, .status = "On Break"});
    add_ledger_row({.code = "E-4", .name = "Dan", .active = 400, .status = "Present"});
    add_ledger_row({.code = "E-5", .name = "Eve", .active = 500, .status = "Left"});
    add_ledger_row({.code = "E-6", .name = "Fay", .active = 3600, .status = "Present"});
    AnalyticsHub& hub = open();
    EXPECT_EQ(hub.card(0).title(), "Enrolled Employees");
    EXPECT_EQ(hub.card(0).value(), "6");
    EXPECT_EQ(hub.card(1).value(), "3");
    EXPECT_EQ(hub.card(1).trend(), "50% attendance");
    EXPECT_EQ(hub.card(2).value(), "1");
    EXPECT_EQ(hub.card(3).value(), "1h 25m 00s");
}

TEST_F(AnalyticsHubTest, LedgerRowShowsStoredFiguresAndLocation)
{
    add_ledger_row({.code = "E-1", .name = "Zoë Ærø", .first_seen = "09:01:02", .last_seen = "11:30:00",
                    .active = 5409, .workstation = 4000, .breakroom = 309, .camera = "Front Desk", .zone = "Pod 3"});
    // The earlier last sighting puts this person second. With an empty camera name the location
    // falls back to "Main Building".
    add_ledger_row({.code = "E-2", .name = "No Camera", .last_seen = "09:00:00", .camera = ""});
    open();
    // Only the first two entries are compared, because demonstration people fill the rows below
    // the two ledger rows.
    EXPECT_EQ(column(1).mid(0, 2), (QStringList{"Zoë Ærø", "No Camera"}));
    EXPECT_EQ(column(3).first(), "09:01:02");
    EXPECT_EQ(column(5).first(), "1h 30m 09s");
    EXPECT_EQ(column(6).first(), "1h 06m 40s");
    EXPECT_EQ(column(7).first(), "5m 09s");
    EXPECT_EQ(column(9).mid(0, 2), (QStringList{"Front Desk › Pod 3", "Main Building"}));
}

TEST_F(AnalyticsHubTest, DemonstrationLocationsUseTheModesCamerasOrAStandInName)
{
    // This database has no cameras: every mode is a mode without cameras.
    open(QStringLiteral("hotels"));
    // The zone letter goes round A, B, C by row, so the fourth person is back at Zone A.
    EXPECT_EQ(column(9).mid(0, 4), (QStringList{"CAM 01 - Hotels & Resorts › Zone A",
                                                "CAM 01 - Hotels & Resorts › Zone B",
                                                "CAM 01 - Hotels & Resorts › Zone C",
                                                "CAM 01 - Hotels & Resorts › Zone A"}));

    Camera first;
    first.name = "Lobby North";
    first.source = "synthetic:lobby";
    first.mode = "hotels";
    db_->add_camera(first);
    // The copy keeps the source and mode, so both cameras belong to hotels and differ only in
    // name.
    Camera second = first;
    second.name = "Pool Deck";
    db_->add_camera(second);
    // Setting the mode that is already shown still rebuilds the rows, which is how the new cameras
    // reach the page. Cameras and zones rotate separately: the third person gets the first of two
    // cameras again, but Zone C.
    hub_->set_mode(QStringLiteral("hotels"));
    EXPECT_EQ(column(9).mid(0, 3),
              (QStringList{"Lobby North › Zone A", "Pool Deck › Zone B", "Lobby North › Zone C"}));
}

// ---- Sorting ----

struct SortCase {
    const char* name;
    // Index of the table column to sort, counted with hidden columns included.
    int column;
    std::vector<LedgerRow> rows;
    QStringList ascending; // the column's texts after an ascending sort
};

// Each case fills the ledger, sorts one column in ascending order and compares the texts shown.
// The expected lists are orders that a plain text sort would get wrong.
class AnalyticsSortTest : public AnalyticsHubTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(AnalyticsSortTest, SortsByTheNumberBehindTheText)
{
    const SortCase& c = GetParam();
    for (const LedgerRow& row : c.rows)
        add_ledger_row(row);
    AnalyticsHub& hub = open();
    hub.table()->sortItems(c.column, Qt::AscendingOrder);
    EXPECT_EQ(column(c.column), c.ascending);
    // A refresh keeps the chosen order.
    hub.refresh_data();
    // A refresh fills the table again from the ledger, whose own order is last sighting first, so
    // the chosen sort has to survive that.
    EXPECT_EQ(column(c.column), c.ascending);
}

// Pads a case to six rows and leaves longer lists as they are. Numbering starts at the current
// size: two given rows get fillers Z-92 to Z-95 with 90002 to 90005 active seconds, shown as 25h
// 00m 02s to 25h 00m 05s. Those high values and the 23:59:59 times keep the fillers at the end of
// an ascending sort.
std::vector<LedgerRow> six(std::vector<LedgerRow> rows)
{
    // Six ledger rows: no demonstration people in the way.
    for (int i = static_cast<int>(rows.size()); i < 6; ++i)
        rows.push_back({.code = "Z-9" + std::to_string(i), .name = "Filler " + std::to_string(i),
                        .first_seen = "23:59:59", .last_seen = "23:59:59", .active = 90000 + i});
    return rows;
}

// As text, "1h 00m 00s" would come before "9m 05s" and E-10 before E-9; by number they go the
// other way. ABC has no digits and counts as 0. Among the times, the empty one and 25:00:00 both
// count as midnight and stand in the order of their last sightings, while "9:5" is accepted as a
// time after 08:00:00.
INSTANTIATE_TEST_SUITE_P(
    Columns, AnalyticsSortTest,
    ::testing::Values(
        SortCase{"Durations",
                 5,
                 six({{.code = "A-1", .name = "Hour", .active = 3600}, {.code = "A-2", .name = "Nine", .active = 545}}),
                 {"9m 05s", "1h 00m 00s", "25h 00m 02s", "25h 00m 03s", "25h 00m 04s", "25h 00m 05s"}},
        SortCase{
            "IdsWithoutDigitsSortAsZero",
            0,
            six({{.code = "E-10", .name = "Ten"}, {.code = "ABC", .name = "Letters"}, {.code = "E-9", .name = "Nine"}}),
            {"ABC", "E-9", "E-10", "Z-93", "Z-94", "Z-95"}},
        SortCase{"MalformedTimesSortAsMidnight",
                 3,
                 six({{.code = "T-1", .name = "Empty", .first_seen = "", .last_seen = "10:00:04"},
                      {.code = "T-2", .name = "Short", .first_seen = "9:5", .last_seen = "10:00:03"},
                      {.code = "T-3", .name = "Bad", .first_seen = "25:00:00", .last_seen = "10:00:02"},
                      {.code = "T-4", .name = "Eight", .first_seen = "08:00:00", .last_seen = "10:00:01"}}),
                 {"", "25:00:00", "08:00:00", "9:5", "23:59:59", "23:59:59"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Status cells and filters ----

TEST_F(AnalyticsHubTest, LedgerStatusIsShownGreyAndOnlyUnderAllStatuses)
{
    // A ledger status such as "Late (+16m)" belongs to none of the three status groups. The groups
    // hold 4 + 3 + 1 = 8 demonstration people, and the ninth row appears under "all" alone.
    add_ledger_row({.code = "E-1", .name = "Late Person", .status = "Late (+16m)"});
    AnalyticsHub& hub = open();
    ASSERT_EQ(column(1).first(), "Late Person");
    QTableWidgetItem* status = hub.table()->item(0, 8);
    EXPECT_EQ(status->text(), "Late (+16m)");
    EXPECT_EQ(status->foreground().color(), QColor("#475569"));
    EXPECT_EQ(status->textAlignment(), int(Qt::AlignCenter));

    struct FilterCase {
        const char* key;
        const char* text;
        int rows;
    };
    // Demonstration people: 4 present, 3 on break, 1 flagged.
    for (const FilterCase c : {FilterCase{"active", "Active / Present", 4}, FilterCase{"break", "On Break / Idle", 3},
                               FilterCase{"alert", "Flagged / Alert", 1}, FilterCase{"all", "All Statuses", 9}}) {
        // The entry is found by its key, so the test does not depend on the order in the box. An
        // unknown key gives index -1 and an empty text, which the next check catches.
        hub.status_filter()->setCurrentIndex(hub.status_filter()->findData(QString::fromLatin1(c.key)));
        EXPECT_EQ(hub.status_filter()->currentText(), c.text);
        EXPECT_EQ(hub.table()->rowCount(), c.rows) << c.key;
        EXPECT_EQ(column(1).contains("Late Person"), std::string(c.key) == "all");
    }
}

TEST_F(AnalyticsHubTest, StatusColoursComeLighterOnTheDarkTheme)
{
    add_ledger_row({.code = "E-1", .name = "Late Person", .status = "Late (+16m)"});
    AnalyticsHub& hub = open();
    // The style sheet belongs to the whole application, not to this page, so the test has to clear
    // it again before it ends or later tests would see dark colours.
    qApp->setStyleSheet(get_theme_qss("one_dark_pro"));
    hub.show();
    // The status colours are expected to change once the rows are filled again, so a refresh
    // follows each change of theme. Row 0 is the ledger row and row 1 the first demonstration
    // person, who is present.
    hub.refresh_data();
    EXPECT_EQ(hub.table()->item(0, 8)->foreground().color(), QColor("#94A3B8"));
    EXPECT_EQ(hub.table()->item(1, 8)->foreground().color(), QColor("#4ADE80"));
    qApp->setStyleSheet(QString());
    hub.refresh_data();
    EXPECT_EQ(hub.table()->item(0, 8)->foreground().color(), QColor("#475569"));
}

TEST_F(AnalyticsHubTest, DemonstrationStatusesShowThePagesWordsAndColours)
{
    AnalyticsHub& hub = open();
    struct Expected {
        int row;
        const char* text;
        const char* colour;
    };
    // Rows 0, 1 and 5 give one example of each status: present, on break and flagged.
    for (const Expected e : {Expected{0, "● Active", "#15803D"}, Expected{1, "● Idle / Dwell", "#B45309"},
                             Expected{5, "▲ Alert / Breach", "#B91C1C"}}) {
        EXPECT_EQ(hub.table()->item(e.row, 8)->text(), QString::fromUtf8(e.text));
        EXPECT_EQ(hub.table()->item(e.row, 8)->foreground().color(), QColor(e.colour));
    }
}

TEST_F(AnalyticsHubTest, SearchAndDepartmentFiltersCombine)
{
    // The letters Ö, ı and ç check that the search ignores case beyond ASCII, and the camera name
    // checks that the location is searched too.
    add_ledger_row({.code = "E-1", .name = "Örsan Kılıç", .department = "Finance & Legal", .camera = "Vault Cam"});
    AnalyticsHub& hub = open();
    struct SearchCase {
        const char* text;
        QStringList ids;
    };
    for (const SearchCase& c :
         {SearchCase{"  örsan ", {"E-1"}}, SearchCase{"VAULT", {"E-1"}}, SearchCase{"off-10", demo_ids("OFF")},
          SearchCase{"zone b", {"OFF-101", "OFF-104", "OFF-107"}}, SearchCase{"nobody", {}},
          SearchCase{"", QStringList{"E-1"} + demo_ids("OFF")}}) {
        // The cases show that outer spaces are dropped, that case does not matter and that part of
        // a word is enough. "off-10" finds all of OFF-100 to OFF-107, and "zone b" finds every
        // third person from OFF-101. The last case clears the search, which the department checks
        // below depend on.
        hub.search_field()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(ids(), c.ids) << c.text;
    }
    hub.department_filter()->setCurrentIndex(hub.department_filter()->findData("Finance & Legal"));
    EXPECT_EQ(ids(), (QStringList{"E-1", "OFF-106"})) << "the ledger row's department matches exactly";
    hub.department_filter()->setCurrentIndex(hub.department_filter()->findData("Software Engineering"));
    EXPECT_EQ(ids(), (QStringList{"OFF-100", "OFF-103"}));
    // The department still allows OFF-100 and OFF-103, and the search narrows them to one: a row
    // must pass both filters.
    hub.search_field()->setText("drew");
    EXPECT_EQ(ids(), QStringList{"OFF-103"});
}

// ---- Mode changes and dates ----

TEST_F(AnalyticsHubTest, AModeChangeRelabelsThePage)
{
    AnalyticsHub& hub = open();
    // "sample" occurs in every demonstration person's row, so the search can stay active through
    // the mode change without hiding anyone.
    hub.search_field()->setText("sample");
    hub.set_mode(QStringLiteral("retail"));
    EXPECT_EQ(headers(hub), (QStringList{"Customer / Staff ID", "Customer / Staff Name", "Customer Segment",
                                         "Arrival / In", "Last Sighting", "Active Duration", "Shelf Browse Duration",
                                         "Checkout Queue Time", "Compliance / Status", "Current Area & Zone"}));
    QStringList departments;
    for (int i = 0; i < hub.department_filter()->count(); ++i)
        departments << hub.department_filter()->itemText(i);
    EXPECT_EQ(departments, (QStringList{"All Customer Segments", "Tech & Computing", "Audio & Mobile", "Appliances",
                                        "Checkout Lane", "Inventory Backroom"}));
    // The box is refilled with the new mode's departments, and the choice has to land on "all"; a
    // department of the old mode would match nobody.
    EXPECT_EQ(hub.department_filter()->currentData().toString(), "all");
    EXPECT_EQ(hub.chart_title()->text(), "Hourly Retail Megastore Activity Flow (Today)");
    EXPECT_EQ(hub.chart().primary_colour(), QColor("#0891B2"));
    EXPECT_EQ(hub.chart().bars().size(), 12u);
    EXPECT_EQ(hub.chart().bars().front(), (HourlyActivityChart::Bar{"08:00", 15}));
    EXPECT_EQ(hub.card(3).title(), "Checkout Queue Flow");
    const auto bars = hub.zone_card().bars();
    // Stops the test on a wrong count, since front() must not be called on an empty list.
    ASSERT_EQ(bars.size(), 4);
    EXPECT_EQ(bars.front()->value(), 55);
    EXPECT_EQ(ids(), demo_ids("RET")) << "the search text still applies";

    hub.set_mode(QStringLiteral("office"));
    // Both modes have four zones, so bars left over from retail would make eight.
    EXPECT_EQ(hub.zone_card().bars().size(), 4) << "the previous mode's zones are gone";
    EXPECT_EQ(hub.table()->horizontalHeaderItem(6)->text(), "Desk Active Time");
}

TEST_F(AnalyticsHubTest, ADayWithoutRecordsShowsDemonstrationPeople)
{
    // The row is stored one day before the day the page opens on, so the page starts with
    // demonstration people alone. Moving the date picker back brings up this person plus the eight
    // others, nine in all.
    add_ledger_row({.code = "E-1", .name = "Yesterday Only"}, "2026-12-01");
    AnalyticsHub& hub = open();
    EXPECT_EQ(ids(), demo_ids("OFF"));
    hub.date_picker()->setDate(QDate(2026, 12, 1));
    EXPECT_EQ(ids().first(), "E-1");
    EXPECT_EQ(ids().size(), 9);
}

// ---- The live tick ----

TEST_F(AnalyticsHubTest, TickRereadsLedgerRowsAndAnimatesOnlyDemonstrationRows)
{
    // Keeps the employee's database id, which the UPDATE further down needs to change this one
    // ledger row.
    const std::int64_t ana = add_ledger_row({.code = "E-1", .name = "Ana", .last_seen = "09:30:00", .active = 1000});
    AnalyticsHub& hub = open();
    EXPECT_EQ(hub.tick_timer()->interval(), 2500);
    EXPECT_TRUE(hub.tick_timer()->isActive());
    // Baseline of the demonstration people's active seconds, taken before any tick.
    std::int64_t demo_total = 0;
    for (const AnalyticsRow& row : hub.rows())
        demo_total += row.demo ? row.active_sec : 0;

    // The clock moves to noon, so a demonstration row touched by a tick can be recognised by its
    // new last sighting.
    at(kDay, "12:00:00");
    for (int tick = 0; tick < 40; ++tick)
        hub.live_tick();
    EXPECT_EQ(hub.rows().front().active_sec, 1000) << "nobody measured more";
    EXPECT_EQ(hub.rows().front().last_seen, "09:30:00");

    std::int64_t moved_total = 0;
    int moved = 0;
    for (const AnalyticsRow& row : hub.rows()) {
        moved_total += row.demo ? row.active_sec : 0;
        moved += row.demo && row.last_seen == "12:00:00" ? 1 : 0;
    }
    // Which rows move is not fixed, so the test checks limits and not exact rows: some row moved,
    // the gain is an even number of seconds, and 40 ticks add at most 80 seconds, an average of
    // two a tick over all rows together.
    EXPECT_GT(moved, 0);
    EXPECT_EQ((moved_total - demo_total) % 2, 0);
    EXPECT_GT(moved_total, demo_total);
    EXPECT_LE(moved_total - demo_total, 80);

    // Changes the ledger behind the page's back. The single tick that follows must show the new
    // figures, 1500 seconds as 25m 00s, without a refresh.
    Statement(db_->get_connection(), "UPDATE attendance SET total_active_seconds = 1500, last_seen = '10:00:00'"
                                     " WHERE employee_id = ?")
        .bind_all(ana)
        .run();
    hub.live_tick();
    EXPECT_EQ(column(5).first(), "25m 00s");
    EXPECT_EQ(column(4).first(), "10:00:00");
}

TEST_F(AnalyticsHubTest, APersonClockedInAppearsAtTheNextTickAndTheCardsFollow)
{
    AnalyticsHub& hub = open();
    EXPECT_EQ(ids(), demo_ids("OFF"));
    const std::int64_t ana = add_person("E-7", "Ana Real");
    // The clock is set first because the sighting is stamped with the current time.
    at(kDay, "09:00:00");
    ASSERT_TRUE(ledger_.record_sighting(ana, "Desk Cam", std::string("Desk 1"), std::string("workstation")));
    hub.live_tick();
    EXPECT_EQ(ids().first(), "E-7");
    EXPECT_EQ(ids().size(), 9);
    // The card counts the rows shown, one real person and eight demonstration people. The tick has
    // to update the cards as well as the table when a ledger row appears.
    EXPECT_EQ(hub.card(0).value(), "9");
}

TEST_F(AnalyticsHubTest, TickInADemonstrationModeReadsNoLedger)
{
    add_ledger_row({.code = "E-1", .name = "Ana"});
    AnalyticsHub& hub = open(QStringLiteral("factory"));
    // Remembers the card's text after opening, to compare it once ten ticks have passed.
    const QString workers = hub.card(0).value();
    for (int tick = 0; tick < 10; ++tick)
        hub.live_tick();
    // Ana has a ledger row for the day but never appears, as factory shows demonstration people
    // alone.
    EXPECT_EQ(ids(), demo_ids("FAC"));
    EXPECT_EQ(hub.card(0).value(), workers) << "the cards change only on a refresh";
}

// ---- Bad input ----

TEST_F(AnalyticsHubTest, CorruptLedgerFiguresShowWithoutBreakingThePage)
{
    // Negative seconds are shown as 0s. This row comes first because the two others carry early
    // last sightings.
    add_ledger_row({.code = "E-1", .name = "Negative", .active = -50, .workstation = -1, .breakroom = -2});
    add_ledger_row({.code = "E-2",
                    .name = "Huge",
                    .last_seen = "09:00:00",
                    .active = std::numeric_limits<long long>::max(),
                    .workstation = std::numeric_limits<long long>::max()});
    // Two rows at the largest value make the plain sum of active times overflow, which is what the
    // total on the fourth card has to withstand.
    add_ledger_row({.code = "E-3", .name = "Also Huge", .last_seen = "08:00:00",
                    .active = std::numeric_limits<long long>::max()});
    AnalyticsHub& hub = open();
    EXPECT_EQ(column(5).first(), "0s");
    EXPECT_EQ(column(6).first(), "0s");
    EXPECT_FALSE(hub.card(3).value().isEmpty()) << "the total saturates instead of wrapping";
    // Both huge rows tie on the largest value, and the one seen last stays ahead.
    hub.table()->sortItems(5, Qt::DescendingOrder);
    EXPECT_EQ(column(1).first(), "Huge");
    for (int tick = 0; tick < 20; ++tick)
        hub.live_tick();
    hub.grab(); // paints every part
}

// A ledger that cannot be read must not look like a day of demonstration
// people: the page says so and shows no rows until the ledger is back.
TEST_F(AnalyticsHubTest, AnUnreadableLedgerShowsNoSampleRowsAndSaysSo)
{
    add_ledger_row({.code = "E-1", .name = "Real Person"});
    AnalyticsHub& hub = open();
    ASSERT_EQ(ids().first(), "E-1");
    // isHidden() reads the notice's own state, so it is meaningful even when the page is not on
    // screen; isVisible() would also need the page itself to be shown.
    EXPECT_TRUE(hub.ledger_notice()->isHidden());

    // Collects the log from here until GetCapturedStdout() below, which must be reached so that
    // the capture ends and the message can be checked.
    testing::internal::CaptureStdout();
    // Renaming the table makes every read of it fail while its rows are kept, so renaming it back
    // restores the same ledger.
    exec_sql(db_->get_connection(), "ALTER TABLE attendance RENAME TO attendance_away");
    // The three ways by which the page reads the ledger again. They run one after another on the
    // same page, so each must keep the notice up, and the last leaves the page in school mode,
    // which also uses the ledger.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"live tick", [&] { hub.live_tick(); }},
        {"refresh", [&] { hub.refresh_data(); }},
        {"mode change", [&] { hub.set_mode(QStringLiteral("school")); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_TRUE(hub.rows().empty());
        EXPECT_EQ(hub.table()->rowCount(), 0);
        EXPECT_FALSE(hub.ledger_notice()->isHidden());
        EXPECT_TRUE(hub.ledger_notice()->text().startsWith("The attendance ledger is unavailable"));
        // All four cards show a dash. A zero would look like a real count of an empty day.
        for (int card = 0; card < 4; ++card)
            EXPECT_EQ(hub.card(card).value(), "—") << "no count stands in for the unread ledger";
    }
    // Pictures are taken only when a screenshot folder is set, so the checks do not depend on
    // them. The application-wide theme is cleared again afterwards.
    if (const auto folder = screenshot_folder()) {
        hub.resize(1280, 800);
        hub.show();
        for (const char* theme : {"white", "one_dark_pro"}) {
            qApp->setStyleSheet(get_theme_qss(theme));
            // Runs the event loop for a moment so that the new style is applied and painted before
            // the page is grabbed.
            QTest::qWait(200);
            const std::string name = std::string("analytics_ledger_unavailable_") + theme + ".png";
            hub.grab().save(QString::fromStdString((*folder / name).string()));
        }
        qApp->setStyleSheet(QString());
    }
    // A demonstration mode reads no ledger and has nothing to hide.
    hub.set_mode(QStringLiteral("retail"));
    EXPECT_EQ(ids(), demo_ids("RET"));
    EXPECT_TRUE(hub.ledger_notice()->isHidden());

    // The table is still renamed here, so returning from retail must empty the rows again and not
    // keep retail's people.
    hub.set_mode(QStringLiteral("office"));
    EXPECT_EQ(hub.table()->rowCount(), 0);
    exec_sql(db_->get_connection(), "ALTER TABLE attendance_away RENAME TO attendance");
    // One ordinary tick is enough to recover once the table is back; neither a refresh nor a mode
    // change is needed.
    hub.live_tick();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ids(), QStringList{"E-1"} + demo_ids("OFF")) << "the top-up returns with the ledger";
    EXPECT_TRUE(hub.ledger_notice()->isHidden());
    // The dash has to give way to a value again after that same tick.
    EXPECT_NE(hub.card(0).value(), "—");
    EXPECT_NE(output.find("[AnalyticsHub] Attendance not read: "), std::string::npos);
}

} // namespace
} // namespace qv::test
