// The real program draining a backlog to the cloud gateway: killed with
// SIGKILL in the middle and started again, it still delivers every event
// (a batch may go twice: delivery is at-least-once, the gateway dedupes by id).

#include "app/program_run.h"
#include "attendance/attendance_ledger.h"
#include "database/db_manager.h"
#include "support/cloud_gateway.h"
#include "support/test_cameras.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

namespace qv::test {
namespace {

// Both tests run the built program as a child process and judge it from outside, by what a local
// gateway or socket received and by SQL on the database file. The first fills the outbox in this
// process through the attendance ledger, then lets two program runs drain it one after the other.
// Its blocks matter: the database handle and each run are gone before the next step works on the
// same folder. The second test starts from an unconfigured folder and expects silence.
constexpr const char* kReady = "[Startup] Main window shown";

// Flattens the batches into one list, keeping their order and any repeats: the size counts
// deliveries, not distinct events.
std::vector<std::int64_t> arrivals(const CloudGateway& gateway)
{
    std::vector<std::int64_t> ids;
    for (const auto& request : gateway.requests_to("/sync/attendance")) {
        const auto body = nlohmann::json::parse(request["body"].get<std::string>());
        for (const auto& event : body["events"])
            ids.push_back(event["id"]);
    }
    return ids;
}

TEST(CloudSync, ABacklogSurvivesAKillInTheMiddleOfTheDrain)
{
    // 4 threads x 1250 people x 2 events (a sighting and a clock-out) make 10000, so the number
    // must stay divisible by 8.
    constexpr int kEvents = 10000;
    ProgramFolder folder;
    CloudGateway gateway;
    ASSERT_TRUE(gateway.start());
    gateway.set_mode({{"delay_ms", 60}}); // about 15 s for the whole drain
    {
        std::filesystem::create_directories(folder.database().parent_path());
        DatabaseManager db(folder.database());
        db.seed_mode_cameras();
        // A running camera could add events of its own and upset the exact counts below.
        deactivate_all_cameras(db);
        db.set_setting("storage_recording_enabled", "false");
        db.set_setting("beep_enabled", "false");
        db.set_setting("cloud_endpoint_url", gateway.endpoint());
        db.set_setting("cloud_api_key", "qx-drain-key");
        db.set_setting("cloud_sync_enabled", "true");
        db.set_setting("cloud_sync_interval_sec", "1");
        std::vector<std::thread> cameras;
        for (int t = 0; t < 4; ++t)
            cameras.emplace_back([&db, t] {
                // Each thread has its own ledger, but all four write through the one database
                // object, so the queue is filled under contention.
                AttendanceLedger ledger(db);
                for (int i = 0; i < kEvents / 8; ++i) {
                    // The ranges do not overlap: thread 0 takes people 1 to 1250, thread 3 takes
                    // 3751 to 5000.
                    const std::int64_t person = 1 + t * (kEvents / 8) + i;
                    ledger.record_sighting(person, "CAM");
                    ledger.clock_out(person, now());
                }
            });
        for (auto& camera : cameras)
            camera.join();
    }
    ASSERT_EQ(query_file(folder.database(), "SELECT COUNT(*) FROM cloud_sync_queue WHERE status = 'pending'"),
              std::to_string(kEvents));

    {
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kReady)) << run.output();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Waits for 3333 arrivals, so the kill lands well inside the drain. The deadline only
        // keeps a stalled drain from hanging the test; the assertion after the loop reports it.
        while (arrivals(gateway).size() < kEvents / 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(arrivals(gateway).size(), std::size_t(kEvents / 3));
        run.stop_with(SIGKILL);
    }
    const auto before_restart = arrivals(gateway).size();
    EXPECT_LT(before_restart, std::size_t(kEvents)) << "the drain ended before the kill";
    {
        ProgramRun again(folder);
        ASSERT_TRUE(again.wait_for_output(kReady)) << again.output();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        // The loop ends once no row is pending, which a row in some other state would also allow,
        // so the last check counts the synced rows.
        while (query_file(folder.database(), "SELECT COUNT(*) FROM cloud_sync_queue WHERE status = 'pending'") != "0" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(again.stop_with(SIGTERM), 0) << again.output();
    }

    const auto ids = arrivals(gateway);
    const std::set<std::int64_t> distinct(ids.begin(), ids.end());
    // 10000 distinct ids with lowest 1 and highest 10000 can only be the full run 1 to 10000, with
    // no gap.
    EXPECT_EQ(distinct.size(), std::size_t(kEvents));
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), kEvents);
    // Oldest first: each event's first arrival comes after every smaller id's.
    std::set<std::int64_t> seen;
    std::int64_t highest = 0;
    for (const std::int64_t id : ids) {
        // Only a first arrival is compared. The order 1, 2, 3, 2, 3, 4 passes, while 1, 3, 2 fails
        // at 2.
        if (seen.insert(id).second) {
            EXPECT_GT(id, highest);
            highest = id;
        }
    }
    EXPECT_LE(ids.size() - distinct.size(), 50u); // at most the batch in flight went twice
    EXPECT_EQ(query_file(folder.database(), "SELECT COUNT(*) FROM cloud_sync_queue WHERE status = 'synced'"),
              std::to_string(kEvents));
}

// A listener on the port the first releases sent to; closed when done.
class LoopbackListener {
public:
    explicit LoopbackListener(int port)
    {
        // Non-blocking, so that accept() fails at once when nobody is waiting; connections()
        // relies on that to end its loop.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // True only when all three steps succeed. A port already in use fails at bind, and the
        // test is then skipped.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~LoopbackListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listening() const { return listening_; }
    // Connections the kernel completed for us, accepted now.
    int connections()
    {
        // The kernel completes connections without accept(), so those made during the run wait in
        // the queue until counted here. Counting also removes them: a second call sees only newer
        // ones.
        int count = 0;
        for (int client = ::accept(fd_, nullptr, nullptr); client >= 0; client = ::accept(fd_, nullptr, nullptr)) {
            ::close(client);
            ++count;
        }
        return count;
    }

private:
    int fd_ = -1;
    bool listening_ = false;
};

TEST(CloudSync, ANewInstallationSendsNothingBeforeItIsConfigured)
{
    // Must listen before the program starts, or an early connection would be refused and go
    // uncounted.
    LoopbackListener listener(8000);
    if (!listener.listening())
        GTEST_SKIP() << "port 8000 is taken on this machine";
    ProgramFolder folder;
    ProgramRun run(folder.binary(), {"--headless"}, folder.dir() / "data" / "logs" / "quorvantel.log");
    ASSERT_TRUE(run.wait_for_output("without a window")) << run.output();
    run.keep_running_for(180 * 1000); // three sync intervals and the backup check of a new database
    EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    // Counted after the program has ended, so an attempt made during shutdown is included.
    EXPECT_EQ(listener.connections(), 0) << run.output();
    EXPECT_EQ(query_file(folder.database(), "SELECT value FROM app_settings WHERE key = 'cloud_sync_enabled'"),
              "false");
    EXPECT_EQ(query_file(folder.database(), "SELECT value FROM app_settings WHERE key = 'cloud_auto_backup'"),
              "false");
    EXPECT_EQ(query_file(folder.database(), "SELECT value FROM app_settings WHERE key = 'cloud_endpoint_url'"), "");
}

} // namespace
} // namespace qv::test
