// Local-first replication: clock events written by several camera threads
// while the gateway is away all arrive once it is back, each exactly once,
// oldest first.

#include "cloud_test_support.h"
#include "attendance/attendance_ledger.h"
#include "utils/clock.h"

#include <set>
#include <algorithm>
#include <atomic>
#include <thread>

namespace qv::test {
namespace {

TEST_F(CloudEngineTest, TenThousandClockEventsWrittenOfflineAllArriveOnceInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPeoplePerThread = 1250; // a clock-in and a clock-out each: 10,000 events
    db_->set_setting("beep_enabled", "false");
    const int port = gateway_.port();
    gateway_.stop();
    start_engine();

    std::vector<std::thread> cameras;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        cameras.emplace_back([&, t] {
            AttendanceLedger ledger(db_.db());
            try {
                for (int i = 0; i < kPeoplePerThread; ++i) {
                    const std::int64_t person = 1 + t * kPeoplePerThread + i;
                    if (!ledger.record_sighting(person, "CAM " + std::to_string(t), std::nullopt, std::nullopt))
                        ++failures;
                    if (!ledger.clock_out(person, now()).first)
                        ++failures;
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    // Meanwhile the engine keeps trying and buffers.
    sync_and_wait();
    EXPECT_EQ(engine_->current_status(), CloudStatus::Offline);
    for (auto& camera : cameras)
        camera.join();
    ASSERT_EQ(failures, 0);
    ASSERT_EQ(db_->get_sync_queue_stats()->pending, 10000);

    CloudGateway back(port);
    ASSERT_TRUE(back.start());
    signals_.idle = 0;
    engine_->sync_now();
    ASSERT_TRUE(run_events_until([&] { return signals_.idle > 0; }, 240000));

    std::vector<std::int64_t> ids;
    for (const auto& request : back.requests_to("/sync/attendance")) {
        const auto body = nlohmann::json::parse(request["body"].get<std::string>());
        for (const auto& event : body["events"])
            ids.push_back(event["id"]);
    }
    ASSERT_EQ(ids.size(), 10000u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 10000u);
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
    EXPECT_EQ(db_->get_sync_queue_stats()->synced, 10000);
    EXPECT_EQ(engine_->current_status(), CloudStatus::Synced);
}

} // namespace
} // namespace qv::test
