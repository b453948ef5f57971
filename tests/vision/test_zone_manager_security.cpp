// Zone security: who may stand in a restricted zone, unknown people at the
// gates, and the cooldowns that keep one presence from raising a flood.

#include "vision/tracker_test_support.h"
#include "vision/zone_manager.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Exercises the alert decision of check_zone_security: who triggers one, what it says and how soon
// it can repeat. The zone's type selects the rule, then the subject's id, level or name decides,
// and a cooldown kept in the manager may still suppress the alert. Because the manager remembers
// raised alerts, the order of checks within a test matters, and the standing clock sets the time
// between them.
constexpr std::int64_t kCamera = 4;
const PolygonPoints kSquare{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};

Zone make_zone(const std::string& name, const std::string& type, int min_level = 1)
{
    Zone zone;
    zone.camera_id = kCamera;
    zone.name = name;
    zone.zone_type = type;
    zone.polygon_coords = kSquare;
    zone.min_access_level = min_level;
    return zone;
}

class ZoneSecurity : public ::testing::Test {
protected:
    // Fixes the camera name and returns the alert, if any. A call that raises one also starts its
    // cooldown, so repeating it is not neutral.
    std::optional<Alert> check(const Zone& zone, const std::string& name, std::optional<std::int64_t> id, int level)
    {
        return manager.check_zone_security(zone, name, id, level, "Vault Cam");
    }

    test::StandingClock clock;
    ZoneManager manager{kCamera};
    const Zone vault = make_zone("Server Vault", "restricted", 3);
};

TEST_F(ZoneSecurity, RestrictedZoneNeedsAnIdAndTheLevel)
{
    struct Case {
        std::string name;
        std::optional<std::int64_t> id;
        int level;
        bool alert;
    };
    // The subjects differ in name, so no cooldown from one case can hide the alert of another.
    // Level 3 meets the requirement exactly.
    const Case cases[] = {
        {"Avery", 1, 3, false},
        {"Blake", 2, 4, false},
        {"Casey", 3, 2, true},
        {"Unknown", std::nullopt, 5, true}, // no id is never authorised
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(vault, c.name, c.id, c.level).has_value(), c.alert) << c.name;
}

TEST_F(ZoneSecurity, BreachAlertCarriesTheCameraAndTheWording)
{
    const auto alert = check(vault, "Casey", 3, 2);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->camera_id, kCamera);
    EXPECT_EQ(alert->camera_name, "Vault Cam");
    EXPECT_EQ(alert->alert_type, "restricted_breach");
    EXPECT_EQ(alert->severity, "critical");
    EXPECT_EQ(alert->message, "SECURITY ALERT: Unauthorized access in Server Vault! Subject 'Casey' (Access Level: 2) "
                              "breached restricted zone (Required: Level 3)");
    // The manager only builds the alert; it carries no id yet.
    EXPECT_FALSE(alert->id);
    EXPECT_FALSE(alert->acknowledged);
}

TEST_F(ZoneSecurity, BreachCooldownIsPerZoneAndSubject)
{
    ASSERT_TRUE(check(vault, "Casey", 3, 2));
    EXPECT_TRUE(check(vault, "Unknown", std::nullopt, 1)) << "another subject has its own cooldown";
    EXPECT_TRUE(check(make_zone("Cage", "restricted", 3), "Casey", 3, 2)) << "another zone has its own cooldown";

    // At exactly 15000 ms the cooldown still holds. One more millisecond ends it, which also shows
    // that the refused check did not restart it.
    clock.advance_ms(15000);
    EXPECT_FALSE(check(vault, "Casey", 3, 2)) << "15 s is not more than 15 s";
    clock.advance_ms(1);
    EXPECT_TRUE(check(vault, "Casey", 3, 2));
    // The alert just raised started a new cooldown, so the same breach at the same moment stays
    // silent.
    EXPECT_FALSE(check(vault, "Casey", 3, 2));
}

TEST_F(ZoneSecurity, UnknownAtAnyGateOfTheCameraSharesOneCooldown)
{
    const Zone front = make_zone("Front Gate", "entry_exit");
    const Zone back = make_zone("Back Gate", "entry_exit");

    const auto alert = check(front, "Unknown", std::nullopt, 1);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alert_type, "unknown_person");
    EXPECT_EQ(alert->severity, "warning");
    EXPECT_EQ(alert->message, "NOTICE: Unregistered person detected entering via Front Gate");

    // 20 s would be past the breach cooldown, but gate notices wait longer. The second gate is
    // silenced by the first one's notice.
    clock.advance_ms(20000);
    EXPECT_FALSE(check(back, "Unknown", std::nullopt, 1));
    // 30001 ms after the first notice, counted from that notice and not from the refused check.
    clock.advance_ms(10001);
    const auto later = check(back, "Unknown", std::nullopt, 1);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->message, "NOTICE: Unregistered person detected entering via Back Gate");
}

TEST_F(ZoneSecurity, OtherPresenceRaisesNothing)
{
    const Zone gate = make_zone("Gate", "entry_exit");
    EXPECT_FALSE(check(gate, "Avery", 1, 1)) << "a known person at the gate";
    // A track still being voted on shows such a name and has no id, so it must not be reported as
    // unregistered.
    EXPECT_FALSE(check(gate, "Verifying Avery...", std::nullopt, 1)) << "only the exact name Unknown";
    for (const char* type : {"workstation", "break_room", "clock_out", "general", "other"})
        EXPECT_FALSE(check(make_zone("Z", type), "Unknown", std::nullopt, 1)) << type;
}

TEST_F(ZoneSecurity, ZoneWithoutAreaRaisesNothing)
{
    // Only the shape differs from the vault, where the same unknown subject does raise a breach,
    // so the missing area alone explains the silence.
    Zone line = vault;
    line.polygon_coords = {{0.1, 0.1}, {0.9, 0.9}};
    EXPECT_FALSE(check(line, "Unknown", std::nullopt, 1));
}

} // namespace
} // namespace qv
