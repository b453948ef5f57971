// The clock-in face quality gate on the vision page: its limits saved behind
// the administrator session, and the figures of the last faces seen.

#include "ui/settings/settings_fixture.h"
#include "ui/settings/quality_gate_card.h"
#include "ui/settings/settings_vision_page.h"
#include "database/admin_change.h"
#include "video/recent_face_checks.h"
#include "screenshot_folder.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace qv::test {
namespace {

class QualityGateCardTest : public SettingsFixture {
protected:
    QualityGateCard& card()
    {
        if (!card_)
            card_ = std::make_unique<QualityGateCard>(db_.db(), [this]() -> UserPrompts& { return prompts_; }, checks_,
                                                      nullptr);
        return *card_;
    }
    void type_limits()
    {
        card().min_height_spin()->setValue(64);
        card().min_sharpness_spin()->setValue(55.5);
        card().min_score_spin()->setValue(0.85);
        card().max_yaw_spin()->setValue(25);
        card().max_pitch_spin()->setValue(20);
    }
    std::vector<std::string> stored_limits()
    {
        std::vector<std::string> values;
        for (const char* key : {"clock_face_min_height_px", "clock_face_min_sharpness", "clock_face_min_score",
                                "clock_face_max_yaw_degrees", "clock_face_max_pitch_degrees"})
            values.push_back(db_->get_setting(key));
        return values;
    }

    RecentFaceChecks checks_;
    std::unique_ptr<QualityGateCard> card_;
};

TEST_F(QualityGateCardTest, TheFiveLimitsAreStoredOnlyInsideTheSessionAndInTheTrail)
{
    const std::vector<std::string> before = stored_limits();
    db_->admin_session().lock();
    type_limits();
    prompts_.secrets.push_back(std::nullopt); // the PIN question is cancelled
    QTest::mouseClick(card().save_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.count("secret"), 1);
    EXPECT_EQ(stored_limits(), before) << "locked: nothing stored";
    EXPECT_TRUE(recent_admin_changes(db_.db()).empty());

    prompts_.secrets.push_back(QString::fromLatin1(kTestAdminPin));
    QTest::mouseClick(card().save_button(), Qt::LeftButton);
    // The PIN is checked off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.count("inform") == 1; }, 30000));
    EXPECT_EQ(prompts_.asked.back().title, "Quality Gate Saved");
    EXPECT_EQ(stored_limits(), (std::vector<std::string>{"64", "55.5", "0.85", "25", "20"}));
    const auto trail = recent_admin_changes(db_.db());
    ASSERT_EQ(trail.size(), 5u);
    EXPECT_EQ(trail.back().action, "Setting clock_face_min_height_px");
    EXPECT_EQ(trail.back().old_value, "48");
    EXPECT_EQ(trail.back().new_value, "64");

    // A page opened later starts from the stored limits.
    QualityGateCard again(db_.db(), [this]() -> UserPrompts& { return prompts_; }, checks_, nullptr);
    EXPECT_EQ(again.min_height_spin()->value(), 64);
    EXPECT_DOUBLE_EQ(again.min_score_spin()->value(), 0.85);
}

TEST_F(QualityGateCardTest, TheLastFacesSeenShowBesideTheLimitsNewestFirstWithTheirVerdicts)
{
    const struct {
        FaceQuality quality;
        FaceQualityVerdict verdict;
    } faces[] = {
        {{59, 464.3, 0.98, 3, -6}, FaceQualityVerdict::Good},
        {{38, 133.6, 0.97, -4, -2}, FaceQualityVerdict::TooSmall},
        {{97, 28.0, 0.91, -2, -6}, FaceQualityVerdict::Blurred},
        {{255, 1632.2, 0.90, -48, 7}, FaceQualityVerdict::Turned},
        {{415, 648.1, 0.74, -15, -3}, FaceQualityVerdict::LowScore},
    };
    for (const auto& face : faces)
        checks_.add({7, QDateTime(QDate(2026, 12, 1), QTime(9, 15, 30)), face.quality, face.verdict});
    card().refresh_figures();

    using Row = QualityGateCard::Row;
    const auto text = [&](Row row, int index) { return card().figure(row, index)->text().toStdString(); };
    const auto marked = [&](Row row, int index) { return card().figure(row, index)->property("misses").toBool(); };
    // Newest first: the low-score face, then the turned one, ...
    EXPECT_EQ(text(Row::Height, 0), "415");
    EXPECT_EQ(text(Row::Sharpness, 0), "648");
    EXPECT_EQ(text(Row::Score, 0), "0.74");
    EXPECT_EQ(text(Row::Yaw, 0), "-15");
    EXPECT_EQ(text(Row::Pitch, 0), "-3");
    EXPECT_EQ(text(Row::Camera, 0), "#7");
    const char* verdicts[] = {"low score", "turned", "blurred", "too small", "passes"};
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(text(Row::Verdict, index), verdicts[index]);
    EXPECT_EQ(text(Row::Height, 5), "") << "no sixth face";

    // The figure that misses its limit is marked, the others are not.
    EXPECT_TRUE(marked(Row::Score, 0));
    EXPECT_FALSE(marked(Row::Height, 0));
    EXPECT_TRUE(marked(Row::Yaw, 1));
    EXPECT_TRUE(marked(Row::Sharpness, 2));
    EXPECT_TRUE(marked(Row::Height, 3));
    for (Row row : {Row::Height, Row::Sharpness, Row::Score, Row::Yaw, Row::Pitch})
        EXPECT_FALSE(marked(row, 4));
    // Marks follow the limit typed beside them.
    card().min_height_spin()->setValue(60);
    card().refresh_figures();
    EXPECT_TRUE(marked(Row::Height, 4));

    // More faces than the card shows: only the newest ten.
    for (int height = 100; height < 112; ++height)
        checks_.add({7, QDateTime::currentDateTime(), FaceQuality{height, 100.0, 0.9, 0, 0}, FaceQualityVerdict::Good});
    card().refresh_figures();
    EXPECT_EQ(text(Row::Height, 0), "111");
    EXPECT_EQ(text(Row::Height, QualityGateCard::kShownFaces - 1), "102");
}

TEST_F(QualityGateCardTest, ScreenshotWithTheLastFacesSeen)
{
    const auto out = screenshot_folder();
    if (!out)
        GTEST_SKIP() << "set QV_SCREENSHOT_DIR to take the quality gate's screenshot";
    const FaceQuality seen[] = {{59, 464.3, 0.98, 3, -6}, {38, 133.6, 0.97, -4, -2}, {97, 28.0, 0.91, -2, -6},
                                {255, 1632.2, 0.90, -48, 7}, {415, 648.1, 0.74, -15, -3}};
    for (const FaceQuality& quality : seen)
        checks_.add({7, QDateTime(QDate(2026, 12, 1), QTime(9, 15, 30)), quality,
                     judge_face_quality(quality, read_face_quality_limits(db_.db()))});
    card().resize(1100, 420);
    card().refresh_figures();
    card().show();
    save_widget_picture(card(), *out / "quality_gate_card.png", 300);
}

TEST_F(QualityGateCardTest, TheVisionPageHoldsTheCard)
{
    SettingsTab& tab = open_tab();
    ASSERT_NE(tab.vision_page().quality_gate_card(), nullptr);
    EXPECT_EQ(tab.vision_page().quality_gate_card()->min_height_spin()->value(), 48);
}

} // namespace
} // namespace qv::test
