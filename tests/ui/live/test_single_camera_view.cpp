// The camera card: zone drawing from clicks to a stored zone row, the zone
// dialog's choices, clearing zones and the connection state.

#include "scripted_prompts.h"
#include "support/test_database.h"
#include "ui/widgets/elided_label.h"
#include "ui/live/single_camera_view.h"
#include "ui/widgets/video_display_label.h"
#include "ui/live/zone_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace qv::test {
namespace {

// Drives a camera card with simulated mouse clicks and checks what reaches the database, the
// scripted prompts and the card's own widgets. The first press of the draw button starts a
// drawing, clicks on the surface collect corners, and the second press counts them, asks for the
// zone's details and stores the polygon as fractions of the picture. The answers to a prompt must
// be queued before the click that asks for them. The tests after the fixture's own build a
// separate card or use the zone dialog directly.
class CameraCardTest : public ::testing::Test {
protected:
    CameraCardTest()
    {
        Camera camera;
        camera.name = "Desk Cam";
        camera.source = "synthetic:office_workstation";
        camera.location = "Floor 2";
        db_->add_camera(camera);
        // add_camera sets the id in the object it is given, so it can be read here and the card
        // below is built from a camera that has its id.
        camera_id_ = *camera.id;
        db_.open_admin_session(); // zones are camera set-up
        card_ = std::make_unique<SingleCameraView>(camera, db_.db());
        card_->set_prompts(prompts_);
        card_->resize(800, 500);
        card_->show();
        // Lets the event loop lay out the shown card, so that the surface has its real size before
        // a test works out click positions.
        QTest::qWait(20);
    }

    VideoDisplayLabel& surface() { return *card_->video_surface(); }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(&surface(), button, {}, at);
    }
    // A 4:3 frame in the wide surface: letterbox bands left and right.
    void show_square_ish_frame()
    {
        card_->update_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 90, 160)));
        ASSERT_FALSE(surface().pixmap().isNull());
    }
    std::vector<Zone> zones() { return db_->get_zones_for_camera(camera_id_); }

    TestDatabase db_;
    std::int64_t camera_id_ = 0;
    ScriptedPrompts prompts_;
    // Held by pointer because the card can be built only once the camera is stored. Declared last,
    // it is destroyed before the database and the prompts it was given.
    std::unique_ptr<SingleCameraView> card_;
};

TEST_F(CameraCardTest, ClickedCornersBecomeAZoneOfPictureFractionsAndTheCardSignalsIt)
{
    show_square_ish_frame();
    // The stored zones are counted first, so the test does not depend on whether a new camera
    // starts with some.
    const auto before = zones().size();
    QSignalSpy updated(card_.get(), &SingleCameraView::zone_updated);

    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);
    EXPECT_EQ(card_->draw_button()->text(), "Finish Zone");
    EXPECT_TRUE(card_->drawing_banner()->isVisible());
    // Read after the banner appeared: it moves the picture up a little.
    const QRectF picture = surface().picture_rect();
    // Without a band beside the picture, the click left of it further down would not test what it
    // is meant to.
    ASSERT_LT(picture.width(), surface().contentsRect().width()) << "the frame should be letterboxed";
    // Turns fractions of the picture into a surface position; the cast drops the part of a pixel,
    // which the tolerance below makes up for.
    const auto at = [&](double fx, double fy) {
        return QPoint(int(picture.left() + fx * picture.width()), int(picture.top() + fy * picture.height()));
    };
    click(at(0.25, 0.25));
    click(at(0.75, 0.25));
    click(at(0.5, 0.8), Qt::RightButton); // not a corner
    click(at(0.75, 0.75));
    click(QPoint(int(picture.left()) - 20, int(picture.top() + picture.height() / 2))); // letterbox band
    // Three left clicks inside the picture and the one in the band count; the right click added
    // nothing.
    ASSERT_EQ(surface().current_poly_points().size(), 4u);

    // Queued before the second press, which asks for it. The quotes and apostrophes show that the
    // name passes through storage and the message unchanged.
    prompts_.zones.push_back(ZoneDialogData{"Reception \"Desk\" 'A'", "workstation", 2});
    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);

    const auto stored = zones();
    ASSERT_EQ(stored.size(), before + 1);
    const Zone& zone = stored.back();
    EXPECT_EQ(zone.name, "Reception \"Desk\" 'A'");
    EXPECT_EQ(zone.zone_type, "workstation");
    EXPECT_EQ(zone.min_access_level, 2);
    EXPECT_EQ(zone.color_hex, "#3498db");
    ASSERT_EQ(zone.polygon_coords.size(), 4u);
    // Allows two pixels of the width, about 0.0033 for a picture 600 wide. It serves the vertical
    // values too: at 4:3 one pixel of height is as large a fraction as 1.33 pixels of width.
    const double tolerance = 2.0 / picture.width(); // whole-pixel clicks
    EXPECT_NEAR(zone.polygon_coords[0].first, 0.25, tolerance);
    EXPECT_NEAR(zone.polygon_coords[0].second, 0.25, tolerance);
    EXPECT_NEAR(zone.polygon_coords[2].first, 0.75, tolerance);
    EXPECT_NEAR(zone.polygon_coords[2].second, 0.75, tolerance);
    EXPECT_DOUBLE_EQ(zone.polygon_coords[3].first, 0.0) << "a click left of the picture lands on its left edge";
    EXPECT_NEAR(zone.polygon_coords[3].second, 0.5, tolerance);
    // Coordinates are stored with four decimals, so 0.25037 would be kept as 0.2504. Rounding a
    // stored value again must therefore not change it.
    for (const auto& [x, y] : zone.polygon_coords) {
        EXPECT_DOUBLE_EQ(x, std::round(x * 10000) / 10000);
        EXPECT_DOUBLE_EQ(y, std::round(y * 10000) / 10000);
    }

    // The signal comes once for the finished zone, not for each corner.
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(0).value<qint64>(), camera_id_);
    EXPECT_EQ(prompts_.asked.back().title, "Zone Created");
    EXPECT_EQ(prompts_.asked.back().text, "Surveillance Zone 'Reception \"Desk\" 'A'' saved successfully!");
    EXPECT_FALSE(surface().drawing_mode());
    EXPECT_EQ(card_->draw_button()->text(), "Draw Zone");
    EXPECT_FALSE(card_->drawing_banner()->isVisible());
}

TEST_F(CameraCardTest, TooFewCornersOrACancelledDialogStoreNothing)
{
    const auto before = zones().size();
    QSignalSpy updated(card_.get(), &SingleCameraView::zone_updated);

    // Two corners: a warning, and the points are gone.
    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);
    click({100, 100});
    click({200, 120});
    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);
    // Two corners are one short of a polygon, so the warning comes and the zone dialog is not
    // reached.
    ASSERT_EQ(prompts_.count("warn"), 1);
    EXPECT_EQ(prompts_.asked.back().title, "Invalid Polygon");
    EXPECT_EQ(prompts_.asked.back().text, "Please click at least 3 points to define a valid zone.");
    EXPECT_EQ(prompts_.count("zone"), 0);
    EXPECT_TRUE(surface().current_poly_points().empty());
    EXPECT_FALSE(surface().drawing_mode());
    EXPECT_EQ(card_->draw_button()->text(), "Draw Zone");

    // Three corners, dialog cancelled.
    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);
    EXPECT_TRUE(surface().current_poly_points().empty()) << "a new drawing starts empty";
    click({100, 100});
    click({200, 120});
    click({150, 200});
    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);
    // Three corners are enough to open the dialog. No zone answer was queued, which the scripted
    // prompts treat as a cancel.
    EXPECT_EQ(prompts_.count("zone"), 1);
    EXPECT_FALSE(surface().drawing_mode());

    // Starts one more drawing to show that the corners of the cancelled one do not come back.
    QTest::mouseClick(card_->draw_button(), Qt::LeftButton);
    EXPECT_TRUE(surface().current_poly_points().empty());

    EXPECT_EQ(zones().size(), before);
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(CameraCardTest, ClearingZonesAsksFirst)
{
    // Adds a zone so that there is something to delete, whatever the camera started with.
    Zone extra;
    extra.camera_id = camera_id_;
    extra.name = "Extra";
    extra.polygon_coords = {{0, 0}, {1, 0}, {1, 1}};
    db_->add_zone(extra);
    ASSERT_GE(zones().size(), 1u);
    QSignalSpy updated(card_.get(), &SingleCameraView::zone_updated);

    // Answers are used in order: the first press is declined and the second accepted.
    prompts_.yes_no_answers = {false, true};
    QTest::mouseClick(card_->clear_button(), Qt::LeftButton);
    EXPECT_EQ(prompts_.asked.back().title, "Clear Zones");
    EXPECT_EQ(prompts_.asked.back().text, "Are you sure you want to remove all defined zones for Desk Cam?");
    EXPECT_FALSE(zones().empty()) << "declined: nothing deleted";
    EXPECT_EQ(updated.count(), 0);

    QTest::mouseClick(card_->clear_button(), Qt::LeftButton);
    EXPECT_TRUE(zones().empty());
    // One signal over both presses, so the declined one sent none.
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(CameraCardTest, ConnectionStateShowsInPillAndBanner)
{
    // A new card counts as online before any status has been reported.
    EXPECT_TRUE(card_->is_online());
    EXPECT_EQ(card_->status_pill()->text(), "ONLINE");
    EXPECT_FALSE(card_->error_banner()->isVisible());

    // With no message given, the banner falls back to its own text; the next call shows that a
    // given message replaces it.
    card_->set_connection_status(false);
    EXPECT_FALSE(card_->is_online());
    EXPECT_EQ(card_->status_pill()->text(), "NO SIGNAL");
    EXPECT_TRUE(card_->error_banner()->isVisible());
    EXPECT_EQ(card_->error_banner()->text(), "Camera Connection Lost — No Signal");

    card_->set_connection_status(false, "Stream timeout / RTSP camera unreachable");
    EXPECT_EQ(card_->error_banner()->text(), "Stream timeout / RTSP camera unreachable");

    card_->set_connection_status(true, "Reconnected & Streaming");
    EXPECT_EQ(card_->status_pill()->text(), "ONLINE");
    EXPECT_FALSE(card_->error_banner()->isVisible());
}

TEST_F(CameraCardTest, AHiddenCardKeepsTheFrameWithoutShowingIt)
{
    card_->hide();
    const cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(0, 255, 0));
    card_->update_frame(frame);
    // Equal data pointers mean that the card shares the pixel buffer and does not copy it, so a
    // frame must not be changed after it is handed over.
    EXPECT_EQ(card_->latest_frame().data, frame.data);
    EXPECT_TRUE(surface().pixmap().isNull());

    card_->show();
    // The picture is made from a frame that arrives while the card is visible.
    card_->update_frame(frame);
    EXPECT_FALSE(surface().pixmap().isNull());
    card_->update_frame(cv::Mat());
    EXPECT_FALSE(surface().pixmap().isNull()) << "an empty frame leaves the last picture";
}

TEST(CameraCardHeader, ALongNameOnANarrowCardEndsInAnEllipsisAndKeepsTheWholeNameAsTooltip)
{
    TestDatabase db;
    Camera camera;
    camera.name = "CAM 03 - Employee Lounge and Kitchenette (north wing)";
    camera.location = "Floor 2 - Lounge";
    db->add_camera(camera);
    SingleCameraView card(camera, db.db());
    // At 420 pixels the name does not fit beside the other parts of the header, which forces the
    // shortening.
    card.resize(420, 300);
    card.show();
    QTest::qWait(20);
    // The label is looked up by its object name, so changing that name in the card breaks this
    // test.
    auto* name = card.findChild<ElidedLabel*>("cardTitle");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->shown_text().endsWith(QStringLiteral("…"))) << name->shown_text().toStdString();
    EXPECT_TRUE(name->shown_text().startsWith("CAM")) << name->shown_text().toStdString();
    EXPECT_EQ(name->toolTip().toStdString(), camera.name);
    EXPECT_TRUE(card.focus_button()->isVisible());

    card.resize(1400, 300);
    // The label shortens its text to fit the new width once the resize has been handled. The
    // tooltip is there only while the text is cut.
    QTest::qWait(20);
    EXPECT_EQ(name->shown_text().toStdString(), camera.name);
    EXPECT_TRUE(name->toolTip().isEmpty());
}

TEST(ZoneDialogTest, ClassificationFillsNameAndLevelOnlyWhenChanged)
{
    ZoneDialog dialog;
    // A fresh dialog already stands on clock_out but holds a neutral name, so the suggested names
    // come only with a change of type.
    auto data = dialog.get_data();
    EXPECT_EQ(data.zone_type, "clock_out");
    EXPECT_EQ(data.name, "Zone 1");
    EXPECT_EQ(data.min_access_level, 1);

    struct Case {
        const char* zone_type;
        const char* name; // after typing "My zone" and then choosing
        int level;
    };
    // The rows run in order on one dialog, and each starts from what the row before left: general
    // comes second so that it finds "Restricted Area". clock_out comes last because it is the
    // initial choice, and picking it first would change nothing.
    const Case cases[] = {
        {"restricted", "Restricted Area", 3},
        {"general", "Restricted Area", 1}, // the name already there stays
        {"entry_exit", "Entrance / Exit Gate", 1},
        {"break_room", "Lounge / Cafeteria", 1},
        {"workstation", "Workstation Bay", 1},
        {"clock_out", "Clock-Out Stand Zone", 1},
    };
    for (const Case& c : cases) {
        dialog.type_box()->setCurrentIndex(dialog.type_box()->findData(QString(c.zone_type)));
        data = dialog.get_data();
        EXPECT_EQ(data.zone_type, c.zone_type);
        EXPECT_EQ(data.name, c.name) << c.zone_type;
        EXPECT_EQ(data.min_access_level, c.level) << c.zone_type;
    }

    // Restricted raises the level to 3, so the level of 1 at the end shows that general resets it
    // even though it leaves the name alone.
    dialog.type_box()->setCurrentIndex(dialog.type_box()->findData(QString("restricted")));
    dialog.name_edit()->setText("  Typed  ");
    dialog.type_box()->setCurrentIndex(dialog.type_box()->findData(QString("general")));
    EXPECT_EQ(dialog.get_data().name, "Typed") << "general keeps a typed name, trimmed";
    EXPECT_EQ(dialog.get_data().min_access_level, 1);
}

TEST(ZoneDialogTest, NamesAreRequiredAndBounded)
{
    ZoneDialog dialog;
    // Spaces alone count as no name, since the name is judged after trimming.
    dialog.name_edit()->setText("   ");
    EXPECT_FALSE(dialog.save_button()->isEnabled());
    dialog.name_edit()->setText("Dock");
    EXPECT_TRUE(dialog.save_button()->isEnabled());

    // The keys are typed as a user would, so the edit's own limit applies: "Dock" and 500 more
    // letters would make 504 characters, and the name stops at kMaxNameLength.
    QTest::keyClicks(dialog.name_edit(), QString(500, QChar('x')));
    EXPECT_EQ(dialog.get_data().name.size(), ZoneDialog::kMaxNameLength);
}

} // namespace
} // namespace qv::test
