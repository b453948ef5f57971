// Zone manager: pixel polygons, point lookup, loading from the store and the
// zone overlay, including zones and frames that make no geometric sense.

#include "vision/zone_manager.h"

#include "support/test_database.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <limits>
#include <thread>

namespace qv {
namespace {

// Checks how zones stored as fractions of the frame become pixel polygons, and how those serve
// lookup, drawing and security checks. A ZoneManager belongs to one camera and holds a list that
// set_zones or reload replaces as a whole; lookups then walk it in order and the first match wins.
// Zones with fewer than three points or with non-finite coordinates may stay in the list but take
// no part in matching. The tests cover lookup from a hand-set list, reloading from a test
// database, and the pixels that drawing leaves in the frame.
constexpr std::int64_t kCamera = 7;

// Leaves the zone's id unset. The camera defaults to the one the managers here are built for, so
// only tests about foreign zones pass another.
Zone make_zone(const std::string& name, const std::string& type, PolygonPoints points, std::int64_t camera = kCamera)
{
    Zone zone;
    zone.camera_id = camera;
    zone.name = name;
    zone.zone_type = type;
    zone.polygon_coords = std::move(points);
    return zone;
}

// The two shapes overlap between 0.25 and 0.5 of the width, which several tests use to see which
// zone wins.
const PolygonPoints kLeftHalf{{0.0, 0.0}, {0.5, 0.0}, {0.5, 1.0}, {0.0, 1.0}};
const PolygonPoints kCentre{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};

TEST(ZonePixels, FractionsScaleToTheFrameAndTruncate)
{
    const Zone zone = make_zone("Z", "general", {{0.5, 0.25}, {0.3333, 0.9999}, {1.0, 1.0}});
    const auto pixels = ZoneManager::get_pixel_polygon(zone, 1280, 720);
    ASSERT_EQ(pixels.size(), 3u);
    EXPECT_EQ(pixels[0], cv::Point(640, 180));
    // 0.3333 * 1280 is 426.6 and 0.9999 * 720 is 719.9; rounding would give 427 and 720.
    EXPECT_EQ(pixels[1], cv::Point(426, 719));
    // A fraction of 1.0 lands one past the last pixel, so polygon points are not always valid
    // pixel indexes.
    EXPECT_EQ(pixels[2], cv::Point(1280, 720));
}

TEST(ZonePixels, NonFiniteOrHugeCoordinates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One bad coordinate empties the whole polygon. Dropping just that vertex would leave a
    // different shape.
    EXPECT_TRUE(ZoneManager::get_pixel_polygon(make_zone("Z", "general", {{0, 0}, {nan, 0.5}, {1, 1}}), 640, 480)
                    .empty());
    EXPECT_FALSE(ZoneManager::is_usable(make_zone("Z", "general", {{0, 0}, {1, inf}, {1, 1}})));

    // Finite values too large for an int are pinned and keep their sign, so the point stays
    // outside the frame on the correct side. A single point is still converted, as the conversion
    // does not require a usable zone.
    const auto pinned = ZoneManager::get_pixel_polygon(make_zone("Z", "general", {{1e300, -1e300}}), 640, 480);
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_GT(pinned[0].x, 640);
    EXPECT_LT(pinned[0].y, 0);
}

class ZoneLookup : public ::testing::Test {
protected:
    std::optional<std::string> zone_at(int x, int y, int width = 1000, int height = 1000)
    {
        const auto zone = manager.find_zone_for_point({x, y}, width, height);
        return zone ? std::optional(zone->name) : std::nullopt;
    }

    ZoneManager manager{kCamera};
};

TEST_F(ZoneLookup, BoundaryBelongsToTheZoneAndEarlierZonesWinOverlaps)
{
    manager.set_zones({make_zone("Left", "workstation", kLeftHalf), make_zone("Centre", "break_room", kCentre)});
    struct Case {
        int x, y;
        std::optional<std::string> zone;
    };
    // On a 1000 by 1000 frame Left spans x 0 to 500 and Centre 250 to 750 both ways, so 750 is
    // still inside and 751 is not.
    const Case cases[] = {
        {100, 500, "Left"},   {500, 500, "Left"},   // on the right edge of Left, inside Centre
        {0, 0, "Left"},       {600, 500, "Centre"}, // a vertex; only in Centre
        {750, 750, "Centre"}, {751, 500, std::nullopt},
        {900, 100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zone_at(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(ZoneLookup, UnusableZonesAreSkipped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both points looked up below lie on the diagonal of Line, so it would match first if
    // two-point zones were considered.
    manager.set_zones({make_zone("Line", "restricted", {{0.0, 0.0}, {1.0, 1.0}}),
                       make_zone("Broken", "restricted", {{nan, nan}, {0.5, 0.0}, {0.5, 1.0}}),
                       make_zone("Empty", "restricted", {}), make_zone("Left", "workstation", kLeftHalf)});
    EXPECT_EQ(zone_at(100, 100), "Left");
    EXPECT_EQ(zone_at(900, 900), std::nullopt);
}

TEST_F(ZoneLookup, EmptyOrTinyFramesNeverMatchByAccident)
{
    manager.set_zones({make_zone("Centre", "general", kCentre)});
    // In a 0 by 0 frame every vertex falls on (0, 0), and the point would count as lying on the
    // boundary.
    EXPECT_EQ(zone_at(0, 0, 0, 0), std::nullopt);
    EXPECT_EQ(zone_at(0, 0, -5, 10), std::nullopt);
    // The smallest real frame still works: the zone spans 4 to 12.
    EXPECT_EQ(zone_at(8, 8, 16, 16), "Centre");
}

TEST_F(ZoneLookup, ZonesOfOtherCamerasAreDroppedAndTheListIsReplaced)
{
    manager.set_zones({make_zone("Other", "general", kLeftHalf, kCamera + 1), make_zone("Mine", "general", kCentre)});
    ASSERT_EQ(manager.zones().size(), 1u);
    EXPECT_EQ(manager.zones()[0].name, "Mine");

    manager.set_zones({});
    EXPECT_TRUE(manager.zones().empty());
}

// The user-interface thread reloads zones while the worker looks them up:
// each lookup sees one whole list, old or new.
TEST_F(ZoneLookup, ReplacingTheListWhileLookingUp)
{
    const std::vector<Zone> left{make_zone("Left", "general", kLeftHalf), make_zone("Centre", "general", kCentre)};
    const std::vector<Zone> centre{make_zone("Centre", "general", kCentre)};
    // A list must be in place before the thread starts, or the first lookups could find nothing.
    manager.set_zones(left);
    std::atomic<bool> running{true};
    std::thread reloader([&] {
        for (int i = 0; running.load(); ++i)
            manager.set_zones(i % 2 ? left : centre);
    });
    for (int i = 0; i < 2000; ++i) {
        // (400, 400) lies in both zones, so either list gives a match and a miss would mean a list
        // seen half replaced.
        const auto found = zone_at(400, 400);
        ASSERT_TRUE(found);
        EXPECT_TRUE(*found == "Left" || *found == "Centre");
        EXPECT_GE(manager.zones().size(), 1u);
    }
    // The reloader loops until this flag drops, so it must be cleared before join or join would
    // never return.
    running = false;
    reloader.join();
}

class ZoneReload : public ::testing::Test {
protected:
    test::TestDatabase db;
    ZoneManager manager{kCamera};
};

TEST_F(ZoneReload, LoadsThisCamerasZonesInStoreOrder)
{
    Zone first = make_zone("Desk", "workstation", kCentre);
    // The other camera's zone is stored between the two wanted ones, so filtering must also keep
    // their order.
    Zone elsewhere = make_zone("Gate", "entry_exit", kLeftHalf, kCamera + 1);
    Zone second = make_zone("Lounge", "break_room", kLeftHalf);
    db->add_zone(first);
    db->add_zone(elsewhere);
    db->add_zone(second);
    ASSERT_TRUE(manager.reload(db.db()));

    const auto zones = manager.zones();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].name, "Desk");
    EXPECT_EQ(zones[1].name, "Lounge");
    // The point is inside Desk and on the edge of Lounge; Desk wins because it was stored first.
    EXPECT_EQ(manager.find_zone_for_point({500, 500}, 1000, 1000)->name, "Desk");
}

TEST_F(ZoneReload, DamagedPolygonLoadsButIsIgnored)
{
    Zone zone = make_zone("Vault", "restricted", kCentre);
    db->add_zone(zone);
    // Writes the bad text straight to the table, past add_zone. The WHERE clause relies on
    // add_zone having filled in zone.id.
    db.scalar("UPDATE zones SET polygon_coords = 'not json' WHERE id = " + std::to_string(*zone.id));
    ASSERT_TRUE(manager.reload(db.db()));
    ASSERT_EQ(manager.zones().size(), 1u);
    EXPECT_FALSE(manager.find_zone_for_point({500, 500}, 1000, 1000));
    // An unknown person in a restricted zone would normally raise an alert, but a zone without a
    // usable polygon raises none.
    EXPECT_FALSE(manager.check_zone_security(manager.zones()[0], "Unknown", std::nullopt, 1, "Cam"));
}

TEST_F(ZoneReload, FailedReloadKeepsTheZonesInEffect)
{
    Zone zone = make_zone("Desk", "workstation", kCentre);
    db->add_zone(zone);
    ASSERT_TRUE(manager.reload(db.db()));
    // Without the table the query fails. That must be told apart from a camera with no zones,
    // which would rightly empty the list.
    db.scalar("DROP TABLE zones");
    EXPECT_FALSE(manager.reload(db.db()));
    ASSERT_EQ(manager.zones().size(), 1u);
    EXPECT_EQ(manager.zones()[0].name, "Desk");
}

class ZoneDrawing : public ::testing::Test {
protected:
    // Computes the expected pixel in blue, green, red order. Restricted red over grey gives 0.25 *
    // 231 + 0.75 * 100 = 132.75, stored as 133.
    static cv::Vec3b blend(cv::Vec3b under, cv::Scalar colour, double opacity)
    {
        cv::Vec3b out;
        for (int c = 0; c < 3; ++c)
            out[c] = cv::saturate_cast<uchar>(opacity * colour[c] + (1.0 - opacity) * under[c]);
        return out;
    }

    // Allows a difference of 1 per channel, since blending may round differently from the formula
    // above.
    static void expect_near(cv::Vec3b actual, cv::Vec3b expected, const char* where)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(actual[c], expected[c], 1) << where << " channel " << c;
    }

    ZoneManager manager{kCamera};
    const cv::Vec3b grey{100, 100, 100};
};

TEST_F(ZoneDrawing, FillsBlendOutlinesAndLabelsUsableZonesOnly)
{
    // At 640 by 360 the two points of Ghost are (384, 36) and (576, 324). The pixel checked for
    // it, row 300 and column 560, lies exactly on the line between them, so even a bare outline
    // would show.
    manager.set_zones({make_zone("Zone 1", "restricted", kLeftHalf),
                       make_zone("Ghost", "workstation", {{0.6, 0.1}, {0.9, 0.9}}),
                       make_zone("Odd", "no_such_type", {{0.6, 0.05}, {0.95, 0.05}, {0.95, 0.3}, {0.6, 0.3}})});
    cv::Mat frame(360, 640, CV_8UC3, cv::Scalar(100, 100, 100));
    cv::Mat& result = manager.draw_zones(frame);
    // Drawing happens in the caller's frame, and the returned reference is that same frame.
    EXPECT_EQ(&result, &frame);

    // Inside the restricted zone, away from outline and label: restricted red at 25 %.
    expect_near(frame.at<cv::Vec3b>(40, 60), blend(grey, {60, 76, 231}, 0.25), "restricted fill");
    // Unknown type: the "general" colour.
    expect_near(frame.at<cv::Vec3b>(25, 400), blend(grey, {166, 165, 149}, 0.25), "general fill");
    // A two-point zone leaves the frame untouched.
    expect_near(frame.at<cv::Vec3b>(300, 560), grey, "two-point zone");
    // The label box sits on the zone's centroid and is near black before the blend.
    expect_near(frame.at<cv::Vec3b>(180 + 2, 160), blend({20, 20, 20}, {60, 76, 231}, 0.25), "label box");
}

TEST_F(ZoneDrawing, BadFramesAndBadZonesDoNotCrash)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The corners of Far scale to about 6.4e11 pixels at a width of 641, far beyond an int, so
    // drawing depends on the pinning.
    manager.set_zones({make_zone("Left", "restricted", kLeftHalf),
                       make_zone("Nan", "general", {{nan, 0.1}, {0.9, nan}, {0.5, 0.5}}),
                       make_zone("Far", "general", {{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}})});
    // The sizes run from no pixels, through frames too small for a label, to odd dimensions.
    for (const cv::Size size : {cv::Size(0, 0), cv::Size(1, 1), cv::Size(16, 16), cv::Size(641, 361)}) {
        cv::Mat frame(size, CV_8UC3, cv::Scalar(100, 100, 100));
        EXPECT_NO_THROW(manager.draw_zones(frame)) << size;
        EXPECT_EQ(frame.size(), size);
    }
    cv::Mat empty;
    EXPECT_TRUE(manager.draw_zones(empty).empty());
}

} // namespace
} // namespace qv
