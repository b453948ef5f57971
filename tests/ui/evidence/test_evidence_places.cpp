// "Evidence" where a row of the ledger is shown: the monthly report's
// timesheet, the directory card and the analytics table. A row whose clock
// events left evidence opens the dialog for that very row; any other row
// (a manual change, an older day, a demonstration person) offers it disabled.

#include "evidence_fixture.h"
#include "ui/analytics/analytics_hub.h"
#include "ui/directory/employee_id_card.h"
#include "ui/directory/employees_tab.h"
#include "ui/directory/individual_report_dialog.h"

#include <QPushButton>
#include <QTableWidget>

namespace qv::test {
namespace {

class EvidencePlaces : public EvidenceTest {
protected:
    EvidencePlaces()
    {
        ada_ = add_person("E1", "Ada Lovelace");
        bob_ = add_person("E2", "Bob Manual");
        at("2026-12-10", "09:00:00");
        EXPECT_TRUE(ledger_.record_sighting(ada_, "Manual Desk")); // an older day without evidence
        ada_older_row_ = row_of(ada_, "2026-12-10").id.value_or(0);
        at(kEvidenceDay, "08:55:00");
        ada_row_ = clock_in(ada_, evidence(make_chunk("lobby_085454")));
        EXPECT_TRUE(ledger_.record_sighting(bob_, "Manual Desk"));
        bob_row_ = row_of(bob_, kEvidenceDay).id.value_or(0);
    }

    // The evidence button of the table row whose `key_column` reads `key`.
    static QPushButton* evidence_in(QTableWidget& table, int key_column, const QString& key, int evidence_column)
    {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, key_column) && table.item(row, key_column)->text() == key)
                return qobject_cast<QPushButton*>(table.cellWidget(row, evidence_column));
        return nullptr;
    }

    std::int64_t ada_ = 0;
    std::int64_t bob_ = 0;
    std::int64_t ada_row_ = 0;
    std::int64_t ada_older_row_ = 0;
    std::int64_t bob_row_ = 0;
    std::optional<std::int64_t> opened_for_;
};

TEST_F(EvidencePlaces, TheTimesheetOffersEvidenceForTheRowThatHasSome)
{
    IndividualReportDialog report(db_.db(), ada_, prompts_);
    QTableWidget& sheet = *report.timesheet();
    ASSERT_EQ(sheet.rowCount(), 2);
    EXPECT_EQ(sheet.horizontalHeaderItem(IndividualReportDialog::kEvidenceColumn)->text(), "Evidence");
    // Sorted the other way first: each button stays with its own row.
    sheet.sortItems(0, Qt::DescendingOrder);
    QPushButton* older = evidence_in(sheet, 0, "2026-12-10", IndividualReportDialog::kEvidenceColumn);
    QPushButton* today = evidence_in(sheet, 0, kEvidenceDay, IndividualReportDialog::kEvidenceColumn);
    ASSERT_TRUE(older && today);
    EXPECT_EQ(today->text(), "Evidence");
    EXPECT_TRUE(today->isEnabled());
    EXPECT_FALSE(older->isEnabled());

    expect_evidence_dialog(opened_for_);
    today->click();
    EXPECT_EQ(opened_for_, ada_row_);
}

TEST_F(EvidencePlaces, TheIdCardOffersTheEvidenceOfTodaysRow)
{
    const auto carol = add_person("E3", "Carol Away"); // no row today
    EmployeesTab tab(db_.db(), nullptr, nullptr);
    tab.set_prompts(prompts_);
    tab.refresh_button()->click();

    EXPECT_EQ(tab.card(ada_)->evidence_button()->text(), "Evidence");
    EXPECT_TRUE(tab.card(ada_)->evidence_button()->isEnabled());
    EXPECT_EQ(tab.card(ada_)->evidence_attendance(), ada_row_);
    EXPECT_FALSE(tab.card(bob_)->evidence_button()->isEnabled());
    EXPECT_FALSE(tab.card(carol)->evidence_button()->isEnabled());

    expect_evidence_dialog(opened_for_);
    tab.card(ada_)->evidence_button()->click();
    EXPECT_EQ(opened_for_, ada_row_);
    EXPECT_EQ(prompts_.count("critical") + prompts_.count("warn"), 0);
}

TEST_F(EvidencePlaces, TheAnalyticsTableOffersEvidenceForLedgerRowsOnly)
{
    AnalyticsHub hub(db_.db(), [this]() -> UserPrompts& { return prompts_; });
    hub.set_mode("office");
    QTableWidget& table = *hub.table();
    constexpr int kNameColumn = 1;
    EXPECT_FALSE(table.isColumnHidden(AnalyticsHub::kEvidenceColumn));
    QPushButton* ada = evidence_in(table, kNameColumn, "Ada Lovelace", AnalyticsHub::kEvidenceColumn);
    QPushButton* bob = evidence_in(table, kNameColumn, "Bob Manual", AnalyticsHub::kEvidenceColumn);
    QPushButton* sample = evidence_in(table, kNameColumn, "Avery Sample", AnalyticsHub::kEvidenceColumn);
    ASSERT_TRUE(ada && bob && sample);
    EXPECT_TRUE(ada->isEnabled());
    EXPECT_FALSE(bob->isEnabled());
    EXPECT_FALSE(sample->isEnabled()) << "a demonstration person has no evidence";

    // The live tick re-renders the table; the button still opens Ada's row.
    hub.live_tick();
    ada = evidence_in(table, kNameColumn, "Ada Lovelace", AnalyticsHub::kEvidenceColumn);
    ASSERT_TRUE(ada);
    expect_evidence_dialog(opened_for_);
    ada->click();
    ASSERT_TRUE(process_events_until([&] { return prompts_.count("dialog") == 1; }));
    EXPECT_EQ(opened_for_, ada_row_);

    hub.set_mode("retail");
    EXPECT_TRUE(table.isColumnHidden(AnalyticsHub::kEvidenceColumn)) << "demonstration rows only";
}

} // namespace
} // namespace qv::test
