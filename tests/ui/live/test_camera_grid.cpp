// The live page's grid: layouts, focus, the visibility hand-off to the
// stream manager, locating a camera and the connection summary.

#include "scripted_prompts.h"
#include "support/test_cameras.h"
#include "support/test_database.h"
#include "ui/live/camera_grid_widget.h"
#include "ui/live/single_camera_view.h"
#include "ui/widgets/video_display_label.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace qv::test {
namespace {

using Ids = std::vector<std::int64_t>;

// Checks the camera grid against a test database, with the grid really shown so that visibility
// can be asked of its widgets. A test adds its cameras first and then calls reload_cameras, which
// makes the cards for the active cameras of one mode; after that it drives the grid through its
// boxes and buttons or by direct calls. Results are read from the card's cell in the layout, from
// the widgets' text and visibility, and from the visibility signal, which carries the focused id
// and the list of ids to treat as visible.
class CameraGridTest : public ::testing::Test {
protected:
    CameraGridTest()
    {
        db_->seed_mode_cameras();
        // The seeded cameras are switched off so that the cards and counts in a test come from the
        // cameras it adds itself.
        deactivate_all_cameras(db_.db());
        grid_.set_prompts(prompts_);
        grid_.resize(1200, 800);
        grid_.show();
    }

    std::int64_t add(const std::string& name, const std::string& mode = "office", bool active = true)
    {
        return add_synthetic_camera(db_.db(), name, mode, active);
    }
    Ids add_many(int count, const std::string& mode = "office")
    {
        Ids ids;
        for (int i = 1; i <= count; ++i)
            ids.push_back(add("Cam " + std::to_string(i), mode));
        return ids;
    }
    // (row, column) of a camera's card in the grid; (-1, -1) when not placed.
    std::pair<int, int> position(std::int64_t id)
    {
        // A card that exists but is not placed is not in the layout, so indexOf gives -1 for it.
        const int index = grid_.grid_layout()->indexOf(grid_.view_for(id));
        if (index < 0)
            return {-1, -1};
        int row = 0, column = 0, rows = 0, columns = 0;
        // The call also reports how many rows and columns the card spans; only its top left cell
        // is of interest here.
        grid_.grid_layout()->getItemPosition(index, &row, &column, &rows, &columns);
        return {row, column};
    }
    static std::pair<std::optional<std::int64_t>, Ids> last_visibility(const QSignalSpy& spy)
    {
        // There must be at least one emission in the spy, so call this after a step that changes
        // what is visible.
        const auto& args = spy.last();
        return {args.at(0).value<std::optional<std::int64_t>>(), args.at(1).value<Ids>()};
    }
    // The text must match an entry exactly; otherwise the box keeps its choice and the layout does
    // not change.
    void choose_layout(const QString& text) { grid_.layout_box()->setCurrentText(text); }

    // The database and the prompts are declared before the grid, so they are built first and
    // destroyed after it.
    TestDatabase db_;
    ScriptedPrompts prompts_;
    CameraGridWidget grid_{db_.db()};
};

TEST_F(CameraGridTest, AModeWithoutCamerasShowsTheNoticeAndReportsNothing)
{
    QSignalSpy visibility(&grid_, &CameraGridWidget::grid_visibility_changed);
    // A camera in another mode shows that the notice depends on the chosen mode and not on an
    // empty table.
    add("Elsewhere", "retail");
    grid_.reload_cameras("office");
    EXPECT_TRUE(grid_.camera_views().empty());
    ASSERT_EQ(grid_.grid_layout()->count(), 1);
    auto* notice = qobject_cast<QLabel*>(grid_.grid_layout()->itemAt(0)->widget());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "No active cameras configured for this mode.\nConfigure camera streams in Settings.");
    EXPECT_EQ(visibility.count(), 0);
}

TEST_F(CameraGridTest, GridLayoutsPlaceEveryCardAndReportTheFirstOnesVisible)
{
    // Ten cameras are one more than the nine of the 3x3 view, so the last card lies past the limit
    // in both layouts.
    const Ids ids = add_many(10);
    add("Inactive", "office", false);
    QSignalSpy visibility(&grid_, &CameraGridWidget::grid_visibility_changed);
    grid_.reload_cameras("office");
    ASSERT_EQ(grid_.camera_views().size(), 10u);

    struct Case {
        QString layout_text;
        int columns;
        std::size_t visible;
    };
    for (const Case& c : {Case{"3x3 Multi View", 3, 9}, Case{"2x2 Quad View", 2, 4}}) {
        choose_layout(c.layout_text);
        // Cards fill the rows from left to right: card 7 lands in row 2, column 1 with three
        // columns, and in row 3, column 1 with two.
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(position(ids[i]), std::make_pair(int(i) / c.columns, int(i) % c.columns))
                << c.layout_text.toStdString() << " card " << i;
        const auto [focused, visible] = last_visibility(visibility);
        EXPECT_FALSE(focused.has_value());
        // The signal names just the first nine or four ids in camera order, although the cards
        // after them are placed too.
        EXPECT_EQ(visible, Ids(ids.begin(), ids.begin() + long(c.visible)));
        EXPECT_TRUE(grid_.view_for(ids.back())->isVisible()) << "cards past the limit are still on the page";
    }
    EXPECT_FALSE(grid_.focus_box()->isVisible());
}

TEST_F(CameraGridTest, FocusButtonTogglesSingleFocusAndBackToTheQuadView)
{
    const Ids ids = add_many(5);
    grid_.reload_cameras("office");
    QSignalSpy visibility(&grid_, &CameraGridWidget::grid_visibility_changed);
    choose_layout("3x3 Multi View");

    // The start is 3x3 on purpose, so that the way back can be told apart from a return to the
    // earlier layout.
    QTest::mouseClick(grid_.view_for(ids[2])->focus_button(), Qt::LeftButton);
    EXPECT_EQ(grid_.current_layout_mode(), "1x1");
    EXPECT_EQ(grid_.layout_box()->currentText(), "1x1 Single Focus");
    EXPECT_TRUE(grid_.focus_box()->isVisible());
    EXPECT_EQ(grid_.focus_box()->currentData().value<qint64>(), ids[2]);
    EXPECT_EQ(position(ids[2]), std::make_pair(0, 0));
    EXPECT_FALSE(grid_.view_for(ids[0])->isVisible());
    EXPECT_EQ(last_visibility(visibility), std::make_pair(std::optional<std::int64_t>(ids[2]), Ids{ids[2]}));

    // Choosing another camera in the focus box shows it instead.
    grid_.focus_box()->setCurrentIndex(grid_.focus_box()->findData(QVariant::fromValue<qint64>(ids[4])));
    EXPECT_EQ(grid_.focused_camera_id(), ids[4]);
    EXPECT_EQ(position(ids[4]), std::make_pair(0, 0));
    // Single focus keeps one card in the layout, so the camera focused before has lost its cell.
    EXPECT_EQ(position(ids[2]), std::make_pair(-1, -1));

    QTest::mouseClick(grid_.view_for(ids[4])->focus_button(), Qt::LeftButton);
    EXPECT_EQ(grid_.current_layout_mode(), "2x2") << "back to the quad view, not to 3x3";
    EXPECT_EQ(grid_.layout_box()->currentText(), "2x2 Quad View");
    // The fifth card has index 4, which with two columns is row 2, column 0.
    EXPECT_EQ(position(ids[4]), std::make_pair(2, 0));
}

TEST_F(CameraGridTest, ReloadsKeepLayoutAndFallBackToTheFirstCamera)
{
    const Ids ids = add_many(3);
    grid_.reload_cameras("office");
    grid_.focus_on_camera(ids[1]);
    ASSERT_EQ(grid_.current_layout_mode(), "1x1");

    // The focused camera goes; an empty mode text reloads the current mode.
    for (Camera camera : db_->get_cameras()) {
        // The loop works on copies, so the change counts only once update_camera has stored it.
        if (camera.id == ids[1]) {
            camera.is_active = false;
            db_->update_camera(camera);
        }
    }
    grid_.reload_cameras(QString());
    EXPECT_EQ(grid_.current_mode(), "office");
    EXPECT_EQ(grid_.camera_views().size(), 2u);
    EXPECT_EQ(grid_.current_layout_mode(), "1x1");
    // The focused camera is no longer among the cards, so focus moves to the first one left while
    // the single view stays.
    EXPECT_EQ(grid_.focused_camera_id(), ids[0]);
    EXPECT_EQ(position(ids[0]), std::make_pair(0, 0));
    EXPECT_EQ(grid_.focus_box()->count(), 2);
}

TEST_F(CameraGridTest, LocatingByNameIdOrAnotherMode)
{
    const Ids office = add_many(3);
    const std::int64_t lobby = add("Retail Lobby Entrance", "retail");
    grid_.reload_cameras("office");

    // Names are matched without regard to case, so this finds "Cam 2".
    grid_.focus_on_camera(QString("cAm 2"));
    EXPECT_EQ(grid_.focused_camera_id(), office[1]);
    EXPECT_EQ(grid_.current_layout_mode(), "1x1");

    // A text made of digits can also be the id of a camera.
    grid_.focus_on_camera(QString::number(office[2]));
    EXPECT_EQ(grid_.focused_camera_id(), office[2]);

    grid_.focus_on_camera(lobby); // an id is never looked up in other modes
    EXPECT_EQ(grid_.current_mode(), "office");
    EXPECT_EQ(grid_.focused_camera_id(), office[2]);

    // Part of a name is enough. No office camera matches, so the search goes on to the other
    // modes, and the grid switches to the mode of the camera it finds.
    grid_.focus_on_camera(QString("lobby"));
    EXPECT_EQ(grid_.current_mode(), "retail");
    EXPECT_EQ(grid_.focused_camera_id(), lobby);
    EXPECT_EQ(position(lobby), std::make_pair(0, 0));

    // A text that matches nothing in any mode leaves both the mode and the focus as they were.
    grid_.focus_on_camera(QString("no such camera"));
    EXPECT_EQ(grid_.current_mode(), "retail");
    EXPECT_EQ(grid_.focused_camera_id(), lobby);
}

TEST_F(CameraGridTest, FramesReachTheirCardsAndTheSummaryCountsEveryOfflineCard)
{
    const Ids ids = add_many(3);
    grid_.reload_cameras("office");
    grid_.focus_on_camera(ids[0]); // the others are off the page

    const cv::Mat frame(90, 160, CV_8UC3, cv::Scalar(10, 200, 30));
    grid_.handle_frame(ids[0], frame);
    grid_.handle_frame(ids[1], frame);
    grid_.handle_frame(9999, frame); // no card: dropped
    EXPECT_FALSE(grid_.view_for(ids[0])->video_surface()->pixmap().isNull());
    EXPECT_TRUE(grid_.view_for(ids[1])->video_surface()->pixmap().isNull()) << "not placed: not converted";
    // The unplaced card still holds the raw frame; only the conversion to a picture is saved.
    EXPECT_FALSE(grid_.view_for(ids[1])->latest_frame().empty());

    grid_.handle_connection_status(ids[1], false, "Stream timeout");
    grid_.handle_connection_status(ids[2], false, "");
    // Both offline cards are off the page at this point, so the count of 2 covers cards that the
    // user cannot see.
    EXPECT_EQ(grid_.summary_label()->text(), "2 Camera(s) Offline / No Signal");
    grid_.handle_connection_status(ids[1], true, "Reconnected & Streaming");
    grid_.handle_connection_status(ids[2], true, "Reconnected & Streaming");
    EXPECT_EQ(grid_.summary_label()->text(), "Active Camera Feeds Online");
}

TEST_F(CameraGridTest, RefreshReloadsAndAsksForRestartedStreams)
{
    add_many(2);
    grid_.reload_cameras("office");
    // Added after the reload, so its card can only come from the refresh below.
    const std::int64_t added = add("Late Addition");
    QSignalSpy refresh(&grid_, &CameraGridWidget::refresh_requested);
    QTest::mouseClick(grid_.refresh_button(), Qt::LeftButton);
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_NE(grid_.view_for(added), nullptr);
}

} // namespace
} // namespace qv::test
