// Workstations syncing into the real head-office gateway: a site reinstalled
// or restored from a backup, whose outbox ids start again, loses nothing; an
// event that reaches two gateway instances at once is stored once; a person
// is their code, not a site's row number; a refused event is set apart at the
// site while the events behind it arrive in the same pass.

#include "attendance/attendance_ledger.h"
#include "cloud/database_snapshot.h"
#include "cloud/sync_engine.h"
#include "gateway_fixture.h"
#include "protocol/payloads.h"
#include "utils/clock.h"
#include "support/event_loop.h"
#include "support/scoped_time_zone.h"
#include "support/stream_servers.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QTime>

#include <atomic>
#include <memory>

namespace qv::test {
namespace {

using gateway::test::GatewayTest;
using gateway::test::Site;

// One workstation: its database and its cloud engine, pointed at a gateway instance.
class Workstation {
public:
    Workstation(std::unique_ptr<DatabaseManager> db, const Site& site, int port) : db_(std::move(db))
    {
        db_->set_setting("cloud_endpoint_url", "http://127.0.0.1:" + std::to_string(port) + "/api/v1");
        db_->set_setting("cloud_tenant_id", site.tenant);
        db_->set_setting("cloud_api_key", site.key);
        db_->set_setting("cloud_sync_interval_sec", "0");
        db_->set_setting("cloud_sync_enabled", "true");
        engine_ = std::make_unique<CloudSyncEngine>(*db_);
        QObject::connect(engine_.get(), &CloudSyncEngine::idle, [this] { ++idle_; });
    }

    DatabaseManager& db() { return *db_; }

    // Clock-ins of the person with this local id and code, one a minute from 08:00.
    void clock_in(int count, std::int64_t employee_id, const std::string& code, const std::string& camera = "CAM 01")
    {
        for (int i = 0; i < count; ++i) {
            ++written_;
            protocol::ClockInPayload payload{employee_id, code, "2026-12-18",
                                             QTime(8, 0).addSecs(60 * written_).toString("HH:mm:ss").toStdString(),
                                             "Present", camera, "General",
                                             "2026-12-18T08:00:00.000+01:00", "Europe/Berlin"};
            ASSERT_GT(db_->enqueue_sync_event("clock_in", written_, protocol::to_json(payload)), 0);
        }
    }

    // One sync (the engine drains a backlog batch after batch); true once it went idle.
    bool sync()
    {
        start_sync();
        return finish_sync();
    }
    void start_sync()
    {
        idle_before_ = idle_;
        engine_->sync_now();
    }
    bool finish_sync() { return process_events_until([&] { return idle_ > idle_before_; }, std::chrono::seconds(60)); }

    std::int64_t pending() { return db_->get_sync_queue_stats()->pending; }
    std::vector<std::string> uids()
    {
        std::vector<std::string> result;
        Statement rows(db_->get_connection(), "SELECT event_uid FROM cloud_sync_queue ORDER BY id");
        while (rows.step())
            result.push_back(rows.get_text(0));
        return result;
    }

private:
    std::unique_ptr<DatabaseManager> db_;
    std::unique_ptr<CloudSyncEngine> engine_;
    int idle_ = 0;
    int idle_before_ = 0;
    int written_ = 0;
};

class SitesIntoGateway : public GatewayTest {
protected:
    void SetUp() override
    {
        ensure_core_application();
        GatewayTest::SetUp();
    }

    std::unique_ptr<DatabaseManager> new_database(const std::string& name)
    {
        auto db = std::make_unique<DatabaseManager>(folder_.path() / (name + ".db"));
        store_admin_pin(*db);
        return db;
    }

    std::unique_ptr<DatabaseManager> copy_of(DatabaseManager& db, const std::string& name)
    {
        const auto target = folder_.path() / (name + ".db");
        std::atomic<bool> cancel{false};
        copy_database_snapshot(db.db_path(), target, cancel);
        return std::make_unique<DatabaseManager>(target);
    }

    long long stored(const std::string& tenant)
    {
        return count("SELECT count(*) FROM events WHERE tenant_id = '" + tenant + "'");
    }

    // How many of these uids the gateway holds, counting repeats.
    long long held(const std::vector<std::string>& uids)
    {
        return count("SELECT count(*) FROM events WHERE event_uid = ANY ('{" + join(uids) + "}'::text[])");
    }

    static std::string join(const std::vector<std::string>& items)
    {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : ",") + item;
        return text;
    }

    TempDir folder_;
};

TEST_F(SitesIntoGateway, AReinstalledSiteLosesNoEventWhenItsOutboxIdsStartAgain)
{
    auto& gateway = start_gateway();
    const Site site = add_site("SITE-REINSTALL");
    std::vector<std::string> before;
    {
        Workstation first(new_database("first"), site, gateway.port());
        first.clock_in(100, 7, "EMP-7");
        ASSERT_TRUE(first.sync());
        ASSERT_EQ(first.pending(), 0);
        before = first.uids();
    }
    Workstation reinstalled(new_database("reinstalled"), site, gateway.port());
    reinstalled.clock_in(100, 7, "EMP-7");
    ASSERT_TRUE(reinstalled.sync());
    EXPECT_EQ(reinstalled.pending(), 0);
    EXPECT_EQ(stored(site.tenant), 200);
    EXPECT_EQ(held(before), 100);
    EXPECT_EQ(held(reinstalled.uids()), 100);
    EXPECT_EQ(count("SELECT count(DISTINCT event_uid) FROM events"), 200);
}

TEST_F(SitesIntoGateway, ASiteRestoredFromABackupLosesNoEventAndRepeatsNone)
{
    auto& gateway = start_gateway();
    const Site site = add_site("SITE-RESTORED");
    auto original = std::make_unique<Workstation>(new_database("original"), site, gateway.port());
    original->clock_in(40, 7, "EMP-7");
    ASSERT_TRUE(original->sync());
    // The backup is taken after 40 events, some of them not yet marked sent.
    Statement(original->db().get_connection(), "UPDATE cloud_sync_queue SET status = 'pending' WHERE id > 30").run();
    auto backup = copy_of(original->db(), "backup");
    Statement(original->db().get_connection(), "UPDATE cloud_sync_queue SET status = 'synced' WHERE id > 30").run();
    original->clock_in(60, 7, "EMP-7");
    ASSERT_TRUE(original->sync());
    ASSERT_EQ(stored(site.tenant), 100);
    original.reset();

    Workstation restored(std::move(backup), site, gateway.port());
    restored.clock_in(100, 7, "EMP-7");
    ASSERT_TRUE(restored.sync());
    EXPECT_EQ(restored.pending(), 0);
    EXPECT_EQ(restored.uids().size(), 140u);
    EXPECT_EQ(held(restored.uids()), 140); // every one of the restored site's events once
    EXPECT_EQ(stored(site.tenant), 200);   // and the 60 the backup never saw are still there
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE tenant_id = 'SITE-RESTORED' AND event_id BETWEEN 41 AND 100"),
              120); // two different events under each of the reused ids
}

TEST_F(SitesIntoGateway, TheSameEventsSentToTwoGatewayInstancesAtOnceAreStoredOnce)
{
    auto& a = start_gateway();
    auto& b = start_gateway();
    const Site site = add_site("SITE-TWICE");
    Workstation one(new_database("one"), site, a.port());
    one.clock_in(50, 7, "EMP-7");
    Workstation two(copy_of(one.db(), "two"), site, b.port()); // the same events, the same identities
    ASSERT_EQ(one.uids(), two.uids());
    one.start_sync(); // both workers send side by side
    two.start_sync();
    ASSERT_TRUE(one.finish_sync());
    ASSERT_TRUE(two.finish_sync());
    EXPECT_EQ(one.pending(), 0);
    EXPECT_EQ(two.pending(), 0);
    EXPECT_EQ(stored(site.tenant), 50);
    EXPECT_EQ(held(one.uids()), 50);
}

TEST_F(SitesIntoGateway, APersonIsTheirCodeNotASitesRowNumber)
{
    auto& gateway = start_gateway();
    const Site north = add_site("SITE-NORTH");
    const Site south = add_site("SITE-SOUTH");
    Workstation a(new_database("north"), north, gateway.port());
    Workstation b(new_database("south"), south, gateway.port());
    a.clock_in(3, 7, "NORTH-0007", "North door");
    b.clock_in(2, 7, "SOUTH-0042", "South door");
    ASSERT_TRUE(a.sync());
    ASSERT_TRUE(b.sync());

    const auto person = [&](const std::string& code) { return admin_get("/admin/api/person?code=" + code); };
    const auto northern = person("NORTH-0007");
    ASSERT_EQ(northern.size(), 3u);
    for (const auto& event : northern)
        EXPECT_EQ(event["tenant_id"], "SITE-NORTH");
    const auto southern = person("SOUTH-0042");
    ASSERT_EQ(southern.size(), 2u);
    for (const auto& event : southern)
        EXPECT_EQ(event["tenant_id"], "SITE-SOUTH");
}

TEST_F(SitesIntoGateway, ARefusedEventAtTheHeadOfTheQueueIsSetApartAndTheRestArriveInTheSamePass)
{
    auto& gateway = start_gateway();
    const Site site = add_site("SITE-REFUSED");
    Workstation station(new_database("station"), site, gateway.port());
    station.clock_in(1, 7, "EMP-7", std::string("CAM\0 01", 7)); // a name PostgreSQL cannot store
    station.clock_in(4, 8, "EMP-8");
    ASSERT_TRUE(station.sync());
    EXPECT_EQ(count("SELECT count(*) FROM events"), 4);
    const auto stats = station.db().get_sync_queue_stats();
    EXPECT_EQ(stats->pending, 0);
    EXPECT_EQ(stats->synced, 4);
    EXPECT_EQ(stats->refused, 1);
    const auto refused = station.db().get_refused_sync_events();
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->at(0).id, 1);
    EXPECT_NE(refused->at(0).reason.find("U+0000"), std::string::npos) << refused->at(0).reason;
    EXPECT_EQ(count("SELECT count(*) FROM tenants WHERE last_batch_size IS NOT NULL"), 1); // one pass, one batch
}

// A frame taken at 23:59:59.6 and analysed after midnight: its clock-in is
// the first day's in the ledger, the evidence, the outbox and at the head office,
// whichever side of UTC the site is on.
TEST_F(SitesIntoGateway, AClockInAtTheLastMomentOfADayStaysOnThatDayAllTheWayToTheHeadOffice)
{
    struct Case {
        const char* zone;
        const char* tenant;
        const char* shown;
    };
    const Case cases[] = {
        {"Europe/Berlin", "SITE-EAST", "2026-12-02 23:59:59 Europe/Berlin"},
        {"America/New_York", "SITE-WEST", "2026-12-02 23:59:59 America/New_York"},
    };
    auto& gateway = start_gateway();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const ScopedTimeZone zone(c.zone);
        const auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 3), QTime(0, 0, 0, 200)));
        const ScopedClock analysed_after_midnight(clock);
        Workstation station(new_database(c.tenant), add_site(c.tenant), gateway.port());
        Employee person;
        person.code = std::string("NIGHT-") + c.tenant;
        person.name = "Night Porter";
        const std::int64_t id = station.db().add_employee(person);
        ClockEvidence evidence;
        evidence.picture_jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
        const EvidenceSource source = [&] { return evidence; };
        const QDateTime captured(QDate(2026, 12, 2), QTime(23, 59, 59, 600));
        ASSERT_TRUE(AttendanceLedger(station.db()).record_camera_sighting(id, captured, {"Gate Cam"}, &source));
        ASSERT_TRUE(station.sync());
        ASSERT_EQ(station.pending(), 0);

        DatabaseManager& db = station.db();
        const auto rows = db.get_attendance_records(std::string("2026-12-02"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].first_seen, "23:59:59");
        const auto evidence_rows = evidence_for_attendance(db, *rows[0].id);
        ASSERT_EQ(evidence_rows.size(), 1u);
        EXPECT_EQ(evidence_rows[0].recorded_at.substr(0, 10), "2026-12-02");
        Statement outbox(db.get_connection(), "SELECT payload FROM cloud_sync_queue WHERE event_type = 'clock_in'");
        ASSERT_TRUE(outbox.step());
        EXPECT_EQ(nlohmann::json::parse(outbox.get_text(0))["date"], "2026-12-02");

        // The head office's list of the day, as its page fetches it.
        const auto on_day = [&](const std::string& day) {
            nlohmann::json mine = nlohmann::json::array();
            for (const auto& row : admin_get("/admin/api/clock-ins?date=" + day))
                if (row["tenant_id"] == c.tenant)
                    mine.push_back(row);
            return mine;
        };
        const auto first_day = on_day("2026-12-02");
        ASSERT_EQ(first_day.size(), 1u);
        EXPECT_EQ(first_day[0]["site_time"], c.shown);
        EXPECT_EQ(first_day[0]["employee_code"], person.code);
        EXPECT_TRUE(on_day("2026-12-03").empty());
    }
}

} // namespace
} // namespace qv::test
