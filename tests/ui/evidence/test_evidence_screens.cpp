// Pictures of the evidence dialog for a person to look at, in the white and
// the dark theme: the face picture, the figures, the footage lines and the
// player showing a frame. Runs only when QV_SCREENSHOT_DIR names a folder.

#include "evidence_fixture.h"
#include "screenshot_folder.h"
#include "ui/analytics/analytics_hub.h"
#include "ui/directory/individual_report_dialog.h"
#include "ui/shell/styles.h"

#include <QApplication>
#include <QPushButton>

namespace qv::test {
namespace {

TEST_F(EvidenceTest, ScreenshotsInBothThemes)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the evidence dialog's screenshots";
    const auto person = add_person("E1", "Ada Lovelace");
    const auto row = clock_in(person, evidence(make_chunk("lobby_085454")));
    at(kEvidenceDay, "17:05:00");
    clock_out(person, evidence(std::nullopt, false));
    db_.open_admin_session();

    for (const char* theme : {"white", "one_dark_pro"}) {
        qApp->setStyleSheet(get_theme_qss(theme));
        EvidenceDialog& dialog = open_dialog(row);
        dialog.resize(760, 900);
        dialog.panel(0)->play_button()->click();
        ASSERT_TRUE(process_events_until([&] { return dialog.player()->frames_shown() >= 3; }));
        save_widget_picture(dialog, *folder / (std::string("evidence_dialog_") + theme + ".png"), 200);
        dialog.player()->stop();
        dialog_.reset();
    }
    qApp->setStyleSheet(QString());
}

// The timesheet and the analytics table with one row that has evidence and one that has none.
TEST_F(EvidenceTest, PlacesScreenshots)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the evidence places' screenshots";
    const auto ada = add_person("E1", "Ada Lovelace");
    const auto bob = add_person("E2", "Bob Manual");
    at("2026-12-10", "09:00:00");
    ASSERT_TRUE(ledger_.record_sighting(ada, "Manual Desk"));
    at(kEvidenceDay, "08:55:00");
    clock_in(ada, evidence(make_chunk("lobby_085454")));
    ASSERT_TRUE(ledger_.record_sighting(bob, "Manual Desk"));

    for (const char* theme : {"white", "one_dark_pro"}) {
        qApp->setStyleSheet(get_theme_qss(theme));
        IndividualReportDialog report(db_.db(), ada, prompts_);
        report.resize(1000, 760);
        report.show();
        save_widget_picture(report, *folder / (std::string("evidence_timesheet_") + theme + ".png"), 200);
        AnalyticsHub hub(db_.db(), [this]() -> UserPrompts& { return prompts_; });
        hub.set_mode("office");
        hub.resize(1500, 900);
        hub.show();
        save_widget_picture(hub, *folder / (std::string("evidence_analytics_") + theme + ".png"), 200);
    }
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace qv::test
