// Durations, initials, the card grid's columns and the portrait renderers.

#include "ui/directory/directory_format.h"
#include "ui/widgets/portraits.h"

#include <QImage>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Checks the directory's text and picture helpers on plain values, without a database or a window.
// The first three tests run tables of cases through one function each and print the input with a
// failure, so the bad row can be told from the rest. The last one draws pictures and reads single
// pixels back. The tests share no state and may run in any order.
TEST(DirectoryFormat, DurationText)
{
    // Negative input counts as zero, and hours never roll over into days. 3661 is 3600 + 60 + 1,
    // hence "1h 01m 01s"; a larger unit appears only once it is reached.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0s"}, {-5, "0s"}, {59, "59s"}, {60, "1m 00s"}, {61, "1m 01s"}, {3661, "1h 01m 01s"},
        {36000, "10h 00m 00s"}, {100 * 3600 + 59, "100h 00m 59s"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(format_duration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(DirectoryFormat, InitialsFromNameOrCode)
{
    struct Case {
        const char* name;
        const char* code;
        const char* initials;
    };
    const Case cases[] = {
        {"Ada Byron King", "E1", "AB"}, // three words: the first two letters shown
        {"", "E1", "S"},                // "Staff"
        {"   ", "xq-7", "XQ"},          // blanks only: the code
        {"   ", "", "EM"},
        {"zoë", "", "Z"},
        {"李 小龙", "", "李小"},
        {"محمد علي", "", "مع"},
        {"😀 Smile", "", "😀S"},        // a surrogate pair is never cut in half
    };
    for (const auto& c : cases)
        EXPECT_EQ(initials_for(QString::fromUtf8(c.name), QString::fromUtf8(c.code)), QString::fromUtf8(c.initials))
            << c.name;
}

TEST(DirectoryFormat, CardColumnsFollowTheViewport)
{
    struct Case {
        int viewport;
        int tab;
        int columns;
    };
    // In the fifth row 500 - 40 = 460 is raised to 960, which gives two columns. In the last, 1640
    // - 40 = 1600 gives four, as a measured viewport of 1600 does.
    const Case cases[] = {
        {700, 800, 1}, {760, 800, 2}, {1600, 1700, 4}, {3000, 3100, 4}, // at most four
        {100, 500, 2},   // too narrow to measure: never fewer than 960 px gives
        {379, 1640, 4},  // the tab (less 40) decides
    };
    for (const auto& c : cases)
        EXPECT_EQ(card_grid_columns(c.viewport, c.tab), c.columns) << c.viewport << " / " << c.tab;
}

TEST(DirectoryFormat, PortraitRenderersKeepTheSizeAndNeverFail)
{
    QImage photo(300, 150, QImage::Format_RGB32);
    photo.fill(Qt::red);
    const QPixmap rounded = make_rounded_pixmap(QPixmap::fromImage(photo), 82, 104);
    // The pixel reads below need these dimensions, so a wrong size ends the test here.
    ASSERT_EQ(rounded.size(), QSize(82, 104));
    const QImage image = rounded.toImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corner is cut round";
    EXPECT_EQ(QColor(image.pixel(41, 52)), QColor(Qt::red));
    EXPECT_TRUE(make_rounded_pixmap(QPixmap(), 82, 104).isNull());

    const QImage grey = make_grayscale_pixmap(rounded).toImage();
    const QColor middle = grey.pixelColor(41, 52);
    EXPECT_TRUE(middle.red() == middle.green() && middle.green() == middle.blue()) << "grey, not red";
    EXPECT_LT(middle.red(), 255);
    EXPECT_TRUE(make_grayscale_pixmap(QPixmap()).isNull());

    const QImage active = make_initials_pixmap("ab", 82, 104).toImage();
    const QImage inactive = make_initials_pixmap("ab", 82, 104, 8, false).toImage();
    // The point (5, 50) is near the left edge at mid-height, away from the round corners and the
    // centred letters, so it shows the background colour.
    EXPECT_EQ(QColor(active.pixel(5, 50)), QColor("#2563EB"));
    EXPECT_EQ(QColor(inactive.pixel(5, 50)), QColor("#94A3B8"));
    EXPECT_TRUE(make_initials_pixmap("ab", 0, 104).isNull());

    const QIcon first = create_trash_icon();
    EXPECT_FALSE(first.isNull());
    // Copies of one QIcon share a cache key, while a newly drawn icon gets its own; equal keys
    // therefore prove reuse.
    EXPECT_EQ(first.cacheKey(), create_trash_icon().cacheKey()) << "drawn once per colour and size";
    EXPECT_NE(first.cacheKey(), create_trash_icon("#000000").cacheKey());
}

} // namespace
} // namespace qv::test
