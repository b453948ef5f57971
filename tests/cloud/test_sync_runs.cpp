// Sync runs against the tests' own gateway: what is sent, in which batches,
// with which headers, and what the engine reports for every kind of answer.

#include "cloud_test_support.h"

#include "cloud/cloud_sync_worker.h"
#include "utils/clock.h"

#include <chrono>

namespace qv::test {
namespace {

// Runs the sync engine against a local gateway whose answers are switched by a mode object, then
// checks each run from three sides: the requests the gateway recorded, the status and log signals
// the engine sent, and the queue rows and settings left in the database. A typical test queues
// events or writes settings, calls start_engine and then sync_and_wait, which returns once the run
// is over. Loops keep the same fixture for all their cases, so recorded requests, queued events
// and retry counts carry over from one case to the next. The SettleBatch test needs no gateway and
// feeds answers straight to settle_batch.
TEST_F(CloudEngineTest, AnEmptyOutboxOnlyAsksForHealth)
{
    // One gateway mode, with the status and message the run must end on.
    struct Case {
        const char* name;
        nlohmann::json mode;
        CloudStatus status;
        QString message;
    };
    // The first two cases differ only in the server time, so a gateway that leaves it out still
    // counts as connected. The array case shows that an answer with status 200 alone is not enough
    // when its body is not the expected kind.
    const Case cases[] = {
        {"JSON answer with a server time", {{"health", "json"}, {"server_time", "2026-12-16T21:00:00Z"}}, CloudStatus::Synced,
         "Cloud Gateway connected and up to date."},
        {"JSON answer", {{"health", "json"}}, CloudStatus::Synced, "Cloud Gateway connected and up to date."},
        {"an answer that is not JSON", {{"health", "nonjson"}}, CloudStatus::Offline, "Gateway offline. Local events buffered safely."},
        {"a JSON array of 10 MB", {{"health", "big"}}, CloudStatus::Offline, "Gateway offline. Local events buffered safely."},
        {"status 500", {{"health", 500}}, CloudStatus::Offline, "Gateway offline. Local events buffered safely."},
    };
    start_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.set_mode(c.mode);
        // The gateway keeps the requests of earlier cases, so this run is measured as one more
        // than the count taken here. The statuses are cleared instead, which lets indexes 0 and 1
        // below mean this run's signals.
        const auto asked = gateway_.requests().size();
        signals_.statuses.clear();
        sync_and_wait();
        // ASSERT stops the test here if nothing arrived, because back() on an empty list below
        // would be undefined.
        ASSERT_EQ(gateway_.requests().size(), asked + 1);
        EXPECT_EQ(gateway_.requests().back()["path"], "/api/v1/tenant/health");
        // A run gives exactly two signals: Syncing at its start and the outcome at its end.
        ASSERT_EQ(signals_.statuses.size(), 2u);
        EXPECT_EQ(signals_.statuses[0].status, CloudStatus::Syncing);
        EXPECT_EQ(signals_.statuses[1].status, c.status);
        EXPECT_EQ(signals_.statuses[1].message, c.message);
        EXPECT_EQ(engine_->current_status(), c.status);
    }
    // Checked once after all five runs: with nothing queued, even a healthy gateway gets no
    // attendance request.
    EXPECT_TRUE(gateway_.requests_to("/sync/attendance").empty());
}

// One sync_and_wait must drain the whole queue: 120 events leave as 50, 50 and 20, so a run goes
// on to the next batch until nothing is pending.
TEST_F(CloudEngineTest, ABacklogGoesOutOldestFirstInBatchesOfFifty)
{
    enqueue(120);
    start_engine();
    sync_and_wait();
    const auto batches = gateway_.requests_to("/sync/attendance");
    ASSERT_EQ(batches.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& batch : batches)
        sizes.push_back(nlohmann::json::parse(batch["body"].get<std::string>())["events"].size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
    // The new queue numbers its rows from 1, so position i must hold id i + 1; ids[50], the first
    // of the second batch, is 51. This catches events that are skipped, doubled or out of order
    // across batch borders.
    const auto ids = ids_sent();
    ASSERT_EQ(ids.size(), 120u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], std::int64_t(i + 1));
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
    EXPECT_EQ(engine_->current_status(), CloudStatus::Synced);
    // The time the engine reports and the one kept in the settings must be the same text, so
    // neither may be reformatted alone.
    EXPECT_EQ(engine_->last_sync_time().toStdString(), db_->get_setting("cloud_last_synced_at"));
    // The log counts by batch, not by run: the last line names 20 events, not 120, and gives the
    // number pending after that batch.
    EXPECT_TRUE(signals_.log.contains("[SYNC SUCCESS] Replicated 20 attendance events to cloud. (Pending: 0)"));
}

// Each pass queues one event and starts the engine again, so the second pass also shows that the
// event delivered in the first is not sent twice.
TEST_F(CloudEngineTest, RequestsCarryTheTenantTheKeyAndTheEventsAsStored)
{
    struct Case {
        const char* tenant;
        const char* sent;
    };
    // An empty tenant setting goes out as TENANT-LOCAL-EVAL, and a filled one goes out unchanged.
    // The same value must appear in the header and in the body.
    for (const Case c : {Case{"", "TENANT-LOCAL-EVAL"}, Case{"TENANT-042", "TENANT-042"}}) {
        SCOPED_TRACE(c.sent);
        db_->set_setting("cloud_tenant_id", c.tenant);
        db_->set_setting("cloud_endpoint_url", gateway_.endpoint() + "//"); // trailing slashes are dropped
        nlohmann::ordered_json payload;
        payload["employee_id"] = 7;
        payload["zone_name"] = "Café ☕";
        const auto id = db_->enqueue_sync_event("clock_in", 12, payload);
        start_engine();
        sync_and_wait();
        // The gateway still holds the first pass's request, so back() picks the one from this
        // pass.
        const auto request = gateway_.requests_to("/sync/attendance").back();
        EXPECT_EQ(request["path"], "/api/v1/sync/attendance");
        EXPECT_EQ(request["headers"]["X-Tenant-ID"], c.sent);
        EXPECT_EQ(request["headers"]["Authorization"], "Bearer qx-test-key");
        EXPECT_EQ(request["headers"]["Content-Type"], "application/json");
        EXPECT_EQ(request["headers"]["User-Agent"], "Quorvantel-Edge-Client/2.0");
        // The ordered type keeps the members in the order they were sent. Plain nlohmann::json
        // sorts its keys, which would make the order check below meaningless.
        const auto body = nlohmann::ordered_json::parse(request["body"].get<std::string>());
        std::vector<std::string> members;
        for (const auto& item : body.items())
            members.push_back(item.key());
        EXPECT_EQ(members, (std::vector<std::string>{"tenant_id", "client_timestamp", "batch_size", "events"}));
        EXPECT_EQ(body["tenant_id"], c.sent);
        // In the second pass this would be 2 if the first event were still pending.
        EXPECT_EQ(body["batch_size"], 1);
        const auto& event = body["events"][0];
        EXPECT_EQ(event["id"], id);
        EXPECT_EQ(event["event_type"], "clock_in");
        EXPECT_EQ(event["entity_id"], 12);
        EXPECT_EQ(event["payload"]["zone_name"], "Café ☕");
        EXPECT_EQ(event["retry_count"], 0);
        // 19 characters fit a date and time to the second, such as 2026-03-04 09:05:07, with no
        // fraction and no zone.
        EXPECT_EQ(event["created_at"].get<std::string>().size(), 19u);
        // Unlike created_at, the client timestamp must parse as an ISO date and state its UTC
        // offset, so that the receiver need not know the site's time zone.
        EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(body["client_timestamp"]), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(body["client_timestamp"].get<std::string>().ends_with("+00:00"));
    }
}

// The same three events fail three times on one engine. They must stay pending throughout, while
// the retry count grows and the stored error is replaced by the latest one.
TEST_F(CloudEngineTest, ARefusedOrLostBatchStaysPendingWithItsError)
{
    struct Case {
        const char* name;
        nlohmann::json mode;
        bool gateway_down;
        std::string error_starts;
    };
    // The order matters: the gateway is stopped for the last case and never started again, so a
    // case added after it would find no gateway. For the 10 MB answer only the first 100
    // characters of the body are compared.
    const Case cases[] = {
        {"status 500", {{"sync", 500}}, false, "HTTP 500: {\"error\": \"rejected by gateway\"}"},
        {"a 10 MB answer", {{"sync", "big"}}, false, "HTTP 500: " + std::string(100, 'x')},
        {"gateway down", {}, true, "Network offline: "},
    };
    enqueue(3);
    start_engine();
    int attempt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.set_mode(c.mode);
        if (c.gateway_down)
            gateway_.stop();
        sync_and_wait();
        ++attempt;
        EXPECT_EQ(engine_->current_status(), CloudStatus::Offline);
        EXPECT_EQ(signals_.statuses.back().status, CloudStatus::Offline);
        EXPECT_EQ(signals_.statuses.back().message, "Offline buffer active: 3 records queued.");
        EXPECT_EQ(db_->get_sync_queue_stats()->pending, 3);
        // Event 1 is read for the error and event 3 for the retry count, the two ends of the
        // batch, so a failure recorded on only one of the rows would show.
        const std::string error = db_.scalar("SELECT error_message FROM cloud_sync_queue WHERE id = 1");
        // rfind with position 0 can match only at the very start, so it returns 0 when the error
        // begins with the expected text and npos otherwise.
        EXPECT_EQ(error.rfind(c.error_starts, 0), 0u) << error;
        // The count adds up over the cases: 1 after the status 500, 2 after the 10 MB answer, 3
        // with the gateway down.
        EXPECT_EQ(db_.scalar("SELECT retry_count FROM cloud_sync_queue WHERE id = 3"), std::to_string(attempt));
        EXPECT_TRUE(signals_.log.back().startsWith("[SYNC BUFFERED] " + QString::fromStdString(c.error_starts)));
        EXPECT_TRUE(signals_.log.back().endsWith("(Pending: 3)"));
    }
    // The sync time is written only after a success, so three failed runs leave it unset.
    EXPECT_EQ(db_->get_setting("cloud_last_synced_at"), "");
}

// Two events pass through six bad configurations and must still be pending after each. The log's
// opening words tell an address that was refused outright from a request that was tried and
// failed.
TEST_F(CloudEngineTest, BadEndpointsAndCredentialsAreReportedAndNothingIsLost)
{
    struct Case {
        const char* name;
        std::string endpoint;
        std::string api_key;
        QString message_starts;
        // Offline is the default, so only the cases refused for their address name Failed; the
        // last two leave it out.
        CloudStatus status = CloudStatus::Offline;
    };
    // An endpoint that would carry the key in clear to another machine is refused before any request.
    const QString refused = "[SYNC FAILED] The cloud endpoint must be an https:// address";
    // The ftp and user information cases use the gateway's real port, so a request sent in spite
    // of the refusal could reach it and be noticed by the final check. In the last case the text
    // after the line break would become a header of its own if the key were written into the
    // request as it stands.
    const Case cases[] = {
        {"not a URL", "not a url at all", "qx-test-key", refused, CloudStatus::Failed},
        {"ftp", "ftp://127.0.0.1:" + std::to_string(gateway_.port()) + "/api", "qx-test-key", refused,
         CloudStatus::Failed},
        {"http to another machine", "http://gateway.invalid/api/v1", "qx-test-key", refused, CloudStatus::Failed},
        {"user information", "http://ops:pw@127.0.0.1:" + std::to_string(gateway_.port()) + "/api/v1", "qx-test-key",
         refused, CloudStatus::Failed},
        {"a host that does not resolve", "https://gateway.invalid/api/v1", "qx-test-key",
         "[SYNC BUFFERED] Network offline: "},
        {"a key with a line break", gateway_.endpoint(), "abc\r\nX-Injected: 1", "[SYNC BUFFERED] Sync error: "},
    };
    enqueue(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db_->set_setting("cloud_endpoint_url", c.endpoint);
        db_->set_setting("cloud_api_key", c.api_key);
        start_engine();
        sync_and_wait();
        EXPECT_EQ(engine_->current_status(), c.status);
        ASSERT_FALSE(signals_.log.isEmpty());
        EXPECT_TRUE(signals_.log.back().startsWith(c.message_starts)) << signals_.log.back().toStdString();
        // Log lines quote the reason for a failure, but the key must not appear in them.
        EXPECT_FALSE(signals_.log.back().contains("qx-test-key"));
        EXPECT_EQ(db_->get_sync_queue_stats()->pending, 2);
    }
    EXPECT_TRUE(gateway_.requests().empty()); // the injected header never left the machine
}

// The gateway takes the batch and stays silent. The engine must give up by itself, report it like
// a lost connection and keep the event for a later run.
TEST_F(CloudEngineTest, AGatewayThatNeverAnswersTimesOutAndTheBatchStaysPending)
{
    enqueue(1);
    gateway_.set_mode({{"sync", "hang"}});
    start_engine();
    // Taken after start_engine, so start-up is not counted. steady_clock is used because it does
    // not jump when the system time is changed.
    const auto started = std::chrono::steady_clock::now();
    sync_and_wait();
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the run really waited for an answer and did not fail at once for
    // another reason; the upper one leaves room for a slow machine.
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(signals_.log.back().startsWith("[SYNC BUFFERED] Network offline: ")) << signals_.log.back().toStdString();
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 1);
}

TEST_F(CloudEngineTest, APayloadWithInvalidUtf8IsSentAsValidJson)
{
    // The rows are written with SQL because enqueue_sync_event is given a JSON value, while this
    // test needs stored text that is broken. The bytes ff and fe can never occur in UTF-8.
    Statement(db_->get_connection(), "INSERT INTO cloud_sync_queue (event_type, entity_id, payload, status) "
                                     "VALUES ('clock_in', 1, ?, 'pending')")
        .bind_all(std::string("{\"camera_name\":\"CAM \xff\xfe\"}"))
        .run();
    // Here the text is not JSON at all, and it ends in c3, the first byte of a two-byte character
    // whose second byte is missing.
    Statement(db_->get_connection(), "INSERT INTO cloud_sync_queue (event_type, entity_id, payload, status) "
                                     "VALUES ('clock_in', 2, 'not json \xc3', 'pending')")
        .run();
    start_engine();
    sync_and_wait();
    const auto batches = gateway_.requests_to("/sync/attendance");
    ASSERT_EQ(batches.size(), 1u);
    // Parsing is itself a check: nlohmann::json throws on invalid UTF-8, so a bad byte passed
    // through unchanged would fail the test here.
    const auto body = nlohmann::json::parse(batches[0]["body"].get<std::string>());
    // Neither parses, so both go as their text, with replacement characters for the bad bytes.
    EXPECT_EQ(body["events"][0]["payload"], "{\"camera_name\":\"CAM \xef\xbf\xbd\xef\xbf\xbd\"}");
    // ef bf bd is the replacement character U+FFFD in UTF-8. The lone c3 becomes one of them,
    // while ff and fe above become one each.
    EXPECT_EQ(body["events"][1]["payload"], "not json \xef\xbf\xbd");
    // Both events count as delivered, so a damaged payload cannot hold up the queue.
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
}

// The setting is stored in capitals, so the switch must be read without regard to case. The signal
// is checked right after sync_now with no waiting, which means the refusal has to be given before
// the call returns.
TEST_F(CloudEngineTest, DisabledSyncSendsNothingAndSaysSo)
{
    db_->set_setting("cloud_sync_enabled", "FALSE");
    enqueue(4);
    start_engine();
    engine_->sync_now();
    // One signal only: a disabled engine does not announce Syncing first. It still counts the four
    // events waiting.
    ASSERT_EQ(signals_.statuses.size(), 1u);
    EXPECT_EQ(signals_.statuses[0].status, CloudStatus::Disabled);
    EXPECT_EQ(signals_.statuses[0].pending, 4);
    EXPECT_EQ(signals_.statuses[0].message, "Cloud synchronization is disabled.");
    EXPECT_FALSE(engine_->is_busy());
    EXPECT_TRUE(gateway_.requests().empty());
}

// Each case spoils one setting and leaves the other good, so either alone is enough to stop both
// syncs and backups. The published sample key is treated like a missing one.
TEST_F(CloudEngineTest, WithoutAnAddressOrAKeyOfItsOwnNothingIsSentAndThePageIsToldWhatIsMissing)
{
    struct Case {
        const char* name;
        const char* setting;
        const char* value;
    };
    const Case cases[] = {
        {"no address", "cloud_endpoint_url", ""},
        {"no key", "cloud_api_key", ""},
        {"the published sample key", "cloud_api_key", kPublishedSampleApiKey},
    };
    enqueue(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept so that it can be put back at the end of the pass; otherwise the next case would
        // fail for this setting and prove nothing about its own.
        const std::string kept = db_->get_setting(c.setting);
        db_->set_setting(c.setting, c.value);
        // With an interval stored, a lack of one cannot be what leaves next_automatic_backup
        // invalid below.
        db_->set_setting("cloud_backup_interval_hr", "1");
        start_engine();
        engine_->sync_now();
        engine_->upload_backup_now();
        ASSERT_FALSE(signals_.statuses.empty());
        EXPECT_EQ(signals_.statuses.back().status, CloudStatus::NotConfigured);
        EXPECT_EQ(signals_.statuses.back().message,
                  "Cloud sync needs the gateway's address and this site's API key: fill them in and save. Nothing "
                  "was sent.");
        // The loop does not clear this list, so a single entry in every pass relies on the
        // recorded signals starting afresh with each engine.
        ASSERT_EQ(signals_.backups.size(), 1u);
        EXPECT_FALSE(signals_.backups[0].success);
        EXPECT_FALSE(engine_->next_automatic_backup().isValid()) << "no automatic backup either";
        EXPECT_FALSE(engine_->is_busy());
        EXPECT_TRUE(gateway_.requests().empty());
        // The engine goes before the setting is restored, so none is running when the
        // configuration becomes usable again.
        engine_.reset();
        db_->set_setting(c.setting, kept);
    }
}

// Backups are switched on while sync is off, which must plan nothing and leave the anchor unset.
// Saving with sync on then gives a next backup at once, without a restart.
TEST_F(CloudEngineTest, AutomaticBackupsFollowTheSyncSwitch)
{
    db_->set_setting("cloud_sync_enabled", "false");
    db_->set_setting("cloud_auto_backup", "true");
    start_engine();
    EXPECT_FALSE(engine_->next_automatic_backup().isValid());
    EXPECT_EQ(db_->get_setting("cloud_backup_anchor_at"), "") << "the count starts only when backups may run";
    engine_->save_config(true, QString::fromStdString(gateway_.endpoint()), "", "qx-test-key", 0, true);
    EXPECT_TRUE(engine_->next_automatic_backup().isValid());
}

// The four passes cover the rule for the interval: 0 and negative values store 0, a positive value
// below 10 is raised to 10, so 5 becomes 10, and 300 is kept.
TEST_F(CloudEngineTest, SavingStoresTheSettingsAndSyncsAtOnce)
{
    struct Case {
        int interval;
        const char* stored;
    };
    start_engine();
    for (const Case c : {Case{0, "0"}, Case{5, "10"}, Case{-3, "0"}, Case{300, "300"}}) {
        SCOPED_TRACE(c.interval);
        const auto asked = gateway_.requests().size();
        // Read before save_config, which starts a sync by itself. Waiting for a higher count then
        // means the end of this pass's run and not of an earlier one.
        const int before = signals_.idle;
        // The spaces and the line end are there to be trimmed. A line break left in the key would
        // make every later request fail, as the case with a line break above shows.
        engine_->save_config(true, " " + QString::fromStdString(gateway_.endpoint()) + " ", " TENANT-9 ", " new-key\n",
                             c.interval, false);
        ASSERT_TRUE(run_events_until([&] { return signals_.idle > before; }));
        EXPECT_EQ(db_->get_setting("cloud_sync_interval_sec"), c.stored);
        EXPECT_EQ(db_->get_setting("cloud_tenant_id"), "TENANT-9");
        EXPECT_EQ(db_->get_setting("cloud_api_key"), "new-key");
        EXPECT_EQ(db_->get_setting("cloud_auto_backup"), "false");
        EXPECT_EQ(db_->get_setting("cloud_endpoint_url"), gateway_.endpoint());
        EXPECT_EQ(gateway_.requests().size(), asked + 1); // the immediate sync's health check
        EXPECT_TRUE(signals_.log.contains("Cloud settings updated. Target: " + QString::fromStdString(gateway_.endpoint())));
    }
    EXPECT_EQ(gateway_.requests().back()["headers"]["Authorization"], "Bearer new-key");
    // get_setting returned the plain key above, while the raw row must not contain it, so the
    // sealing and opening happen inside the settings calls.
    EXPECT_EQ(db_.scalar("SELECT value FROM app_settings WHERE key = 'cloud_api_key'").find("new-key"),
              std::string::npos); // sealed at rest
}

TEST_F(CloudEngineTest, ThePeriodicSyncRunsEveryIntervalOnceEnabled)
{
    db_->set_setting("cloud_sync_interval_sec", "1"); // stored by an older version; saving raises it to 10
    start_engine();
    // Nothing here calls for a sync, so requests can come only from the engine itself. Two are
    // awaited because a single one could belong to the start and would not prove that the run
    // repeats.
    ASSERT_TRUE(run_events_until([&] { return gateway_.requests().size() >= 2; }, 20000));
    EXPECT_EQ(engine_->current_status(), CloudStatus::Synced);
}

// Every id sent must end up in exactly one of three lists: delivered, refused or unsettled. An
// answer that names no ids in a usable form counts as legacy and delivers the whole batch, unless
// it states the contract.
TEST(SettleBatch, AnAnswerSettlesTheEventsItNamesAndAnOlderGatewaysAcceptanceCoversTheBatch)
{
    const std::vector<std::int64_t> sent{4, 5, 6, 7};
    const std::vector<std::int64_t> none;
    // In the first case 5 and 7 are delivered, 4 and 6 stay unsettled, and 99 is ignored because
    // it was never sent. An empty accepted_ids list is a valid answer that delivers nothing, but a
    // list holding only a string, a fraction and a null has no usable id and falls back to legacy.
    const struct {
        const char* answer;
        std::vector<std::int64_t> delivered;
        std::vector<std::int64_t> refused;
        std::vector<std::int64_t> unsettled;
        bool legacy;
        bool names_nothing;
    } cases[] = {
        {R"({"accepted": true, "accepted_ids": [5, 7, 99]})", {5, 7}, none, {4, 6}, false, false},
        {R"({"accepted_ids": []})", none, none, sent, false, false},
        {R"({"accepted_ids": [4], "refused": [{"id": 6, "reason": "payload: date must be a day"}]})", {4}, {6},
         {5, 7}, false, false},
        {R"({"accepted_ids": ["5", 6.5, null]})", sent, none, none, true, false},
        {R"({"accepted": true})", sent, none, none, true, false},
        {"", sent, none, none, true, false},
        {"<html>ok</html>", sent, none, none, true, false},
        {R"({"accepted_ids": "all"})", sent, none, none, true, false},
        // A gateway that says it speaks the contract and names nothing delivered nothing.
        {R"({"contract": 2, "inserted": 4})", none, none, sent, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const SettledBatch settled = settle_batch(c.answer, sent);
        EXPECT_EQ(settled.delivered, c.delivered);
        // Refused entries carry a reason as well, so their ids are copied out for comparison with
        // the plain list.
        std::vector<std::int64_t> refused;
        for (const RefusedSyncEvent& event : settled.refused)
            refused.push_back(event.id);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(settled.unsettled, c.unsettled);
        EXPECT_EQ(settled.legacy, c.legacy);
        EXPECT_EQ(settled.names_nothing, c.names_nothing);
    }
    // The index is tied to the table above: the third case is the one with a refusal, so a row
    // inserted before it would break this line.
    EXPECT_EQ(settle_batch(cases[2].answer, sent).refused.at(0).reason, "payload: date must be a day");
}

// Six events are sent and 1, 2 and 4 are accepted, which leaves 3, 5 and 6 pending. The id 1234
// was not in the batch and must change neither the rows nor the count of 3 in the message. The run
// still ends as Synced.
TEST_F(CloudEngineTest, WhereTheAnswerNamesAcceptedIdsOnlyThoseAreMarkedSynced)
{
    enqueue(6);
    gateway_.set_mode({{"accepted_ids", {1, 2, 4, 1234}}, {"legacy", false}});
    start_engine();
    sync_and_wait();
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 3);
    // The inner query sorts the rows first, because group_concat by itself promises no order.
    EXPECT_EQ(db_.scalar("SELECT group_concat(id) FROM (SELECT id FROM cloud_sync_queue WHERE status = 'synced' ORDER BY id)"),
              "1,2,4");
    EXPECT_EQ(signals_.statuses.back().status, CloudStatus::Synced);
    EXPECT_EQ(signals_.statuses.back().message, "Replicated 3 attendance events to cloud.");
    EXPECT_EQ(db_.scalar("SELECT group_concat(retry_count) FROM (SELECT retry_count FROM cloud_sync_queue "
                         "WHERE status = 'pending' ORDER BY id)"),
              "1,1,1")
        << "sent but not named: they go again, counted as a retry";

    gateway_.set_mode({{"legacy", true}}); // an older gateway names none: the whole batch counts
    sync_and_wait();
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
    const auto batches = gateway_.requests_to("/sync/attendance");
    // Two runs made two requests, so the first run did not send the unnamed events again straight
    // away. Repeating them within the same run could go on without end.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(batches[1]["body"].get<std::string>())["events"].size(), 3u);
}

} // namespace
} // namespace qv::test
