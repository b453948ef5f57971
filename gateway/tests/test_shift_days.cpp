// A night shift at the head office: its clock-in and clock-out carry the day
// the shift started, so the page shows one shift on that day and nothing on
// the calendar day the person went home.

#include "gateway_fixture.h"

#include "protocol/instant.h"
#include "protocol/payloads.h"

namespace qv::gateway::test {
namespace {

class NightShiftAtHeadOffice : public GatewayTest {
protected:
    // One event as a workstation's outbox sends it.
    static nlohmann::json wire_event(const Site& site, std::int64_t id, protocol::EventType type,
                                     decltype(protocol::WireEvent::payload) payload, const std::string& created_at)
    {
        protocol::WireEvent event;
        event.id = id;
        event.event_uid = event_uid(site.tenant, 1, id);
        event.event_type = protocol::event_type_name(type);
        event.entity_id = 1;
        event.payload = std::move(payload);
        event.created_at = created_at;
        return nlohmann::json::parse(protocol::to_json(event).dump());
    }
};

TEST_F(NightShiftAtHeadOffice, ANightShiftShowsAsOneShiftOnTheDayItStarted)
{
    start_gateway();
    const Site site = add_site("NIGHTS");
    const protocol::ClockInPayload in{.employee_id = 1,
                                      .employee_code = "EMP-030",
                                      .date = "2026-12-07",
                                      .first_seen = "21:58:00",
                                      .status = "Present",
                                      .camera_name = "Staff Gate",
                                      .zone_name = "General",
                                      .occurred_at = protocol::format_instant({1796680680000, 0}),
                                      .time_zone = "Europe/London"};
    const protocol::ClockOutPayload out{.employee_id = 1,
                                        .employee_code = "EMP-030",
                                        .date = "2026-12-07",
                                        .check_out = "06:05:00",
                                        .status = "Left",
                                        .total_active_seconds = 8 * 3600 + 7 * 60,
                                        .occurred_at = protocol::format_instant({1796709900000, 0}),
                                        .time_zone = "Europe/London"};
    nlohmann::json events = nlohmann::json::array();
    events.push_back(wire_event(site, 1, protocol::EventType::ClockIn, protocol::to_json(in), "2026-12-07 21:58:00"));
    events.push_back(wire_event(site, 2, protocol::EventType::ClockOut, protocol::to_json(out), "2026-12-08 06:05:00"));
    const nlohmann::json body{{"tenant_id", site.tenant},
                              {"client_timestamp", "2026-12-08T06:05:05.000000+00:00"},
                              {"batch_size", 2},
                              {"events", events}};
    const auto answer = post_batch(site, body);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;

    EXPECT_EQ(count("SELECT count(DISTINCT site_day) FROM events WHERE tenant_id = 'NIGHTS'"), 1);
    const auto first_day = admin_get("/admin/api/clock-ins?date=2026-12-07");
    ASSERT_EQ(first_day.size(), 1u) << first_day.dump();
    EXPECT_EQ(first_day[0]["employee_code"], "EMP-030");
    EXPECT_TRUE(admin_get("/admin/api/clock-ins?date=2026-12-08").empty());
    const auto sites = admin_get("/admin/api/sites?date=2026-12-07");
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0]["clock_ins_today"], 1);
}

} // namespace
} // namespace qv::gateway::test
