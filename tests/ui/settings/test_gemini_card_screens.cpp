// Pictures of the Gemini card for a person to look at, in its three status
// looks: active, enabled without a key, disabled. Runs only when
// QV_SCREENSHOT_DIR names a folder (run the binary under xvfb-run).

#include "screenshot_folder.h"
#include "ui/settings/gemini_card_fixture.h"

#include <QLabel>

#include <cstdio>
#include <filesystem>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

TEST_F(GeminiCardTest, ScreenshotsOfTheThreeStatusLooks)
{
    const auto folder = screenshot_folder();
    if (!folder)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the Gemini card's screenshots";
    const fs::path out = *folder;
    struct Look {
        const char* file;
        const char* enabled;
        const char* key;
    };
    for (const Look& look : {Look{"gemini_card_active.png", "true", kTestApiKey},
                             Look{"gemini_card_key_missing.png", "true", ""},
                             Look{"gemini_card_disabled.png", "false", kTestApiKey}}) {
        store(look.enabled, look.key, "gemini-3.5-flash-lite");
        GeminiCard& card = build_card();
        card.resize(760, card.sizeHint().height());
        card.show();
        QTest::qWait(300);
        const fs::path file = out / look.file;
        ASSERT_TRUE(card.grab().save(QString::fromStdString(file.string())));
        std::printf("screenshot %s: %s\n", file.c_str(), card.status_label()->text().toUtf8().constData());
    }
}

} // namespace
} // namespace qv::test
