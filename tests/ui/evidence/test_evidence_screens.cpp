// Pictures of the evidence dialog for a person to look at, in the white and
// the dark theme: the face picture, the figures, the footage lines and the
// player showing a frame. Runs only when QV_SCREENSHOT_DIR names a folder.

#include "evidence_fixture.h"
#include "screenshot_folder.h"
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
        dialog.player()->stop();
        save_widget_picture(dialog, *folder / (std::string("evidence_dialog_") + theme + ".png"), 200);
        dialog_.reset();
    }
    qApp->setStyleSheet(QString());
}

} // namespace
} // namespace qv::test
