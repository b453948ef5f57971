// What the gateway refuses stays here, apart, with its reason, and never
// holds up the events behind it; the administrator trail travels on its own
// path; an answer of the contract that names nothing delivered nothing.

#include "cloud_test_support.h"

#include "cloud/cloud_sync_worker.h"
#include "database/admin_change.h"
#include "net/http_client.h"

#include <fstream>
#include <sstream>

namespace qv::test {
namespace {

std::vector<std::string> paths_of(const CloudGateway& gateway)
{
    std::vector<std::string> paths;
    for (const auto& request : gateway.requests())
        paths.push_back(request["path"]);
    return paths;
}

TEST_F(CloudEngineTest, ARefusedEventAtTheHeadOfTheQueueIsSetApartAndTheRestIsDeliveredInTheSamePass)
{
    enqueue(5);
    gateway_.set_mode({{"refused", {{"1", "payload: camera_name holds the character U+0000"}}}});
    start_engine();
    sync_and_wait();
    ASSERT_EQ(gateway_.requests_to("/sync/attendance").size(), 1u);
    const auto stats = db_->get_sync_queue_stats();
    EXPECT_EQ(stats->pending, 0);
    EXPECT_EQ(stats->synced, 4);
    EXPECT_EQ(stats->refused, 1);
    const auto refused = db_->get_refused_sync_events();
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->at(0).id, 1);
    EXPECT_EQ(refused->at(0).reason, "payload: camera_name holds the character U+0000");
    EXPECT_EQ(signals_.statuses.back().status, CloudStatus::Synced);
    EXPECT_EQ(signals_.statuses.back().message, "Replicated 4 attendance events to cloud. 1 refused, kept apart.");

    // Later passes never send it again on their own; sent again on request, it goes first.
    enqueue(1);
    gateway_.set_mode(nlohmann::json::object());
    sync_and_wait();
    EXPECT_EQ(ids_sent().back(), 6);
    EXPECT_EQ(db_->resend_refused_sync_events(), 1);
    sync_and_wait();
    EXPECT_EQ(ids_sent().back(), 1);
    EXPECT_EQ(db_->get_sync_queue_stats()->refused, 0);
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
}

TEST_F(CloudEngineTest, AnAnswerOfTheContractThatNamesNoAcceptedIdsIsAFailure)
{
    enqueue(3);
    gateway_.set_mode({{"names_nothing", true}});
    start_engine();
    sync_and_wait();
    EXPECT_EQ(engine_->current_status(), CloudStatus::Offline);
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 3);
    EXPECT_EQ(db_->get_setting("cloud_last_synced_at"), "");
    EXPECT_EQ(db_.scalar("SELECT error_message FROM cloud_sync_queue WHERE id = 1"),
              "The gateway's answer names no accepted events: nothing counts as delivered.");
}

TEST_F(CloudEngineTest, TheTrailTravelsOnItsOwnPathAndAGatewayWithoutItNeverHoldsUpAttendance)
{
    {
        AdminChange change(db_.db());
        change.record("Setting theme", "dark", "light");
        change.commit();
    }
    enqueue(2);
    gateway_.set_mode({{"audit", 404}});
    start_engine();
    sync_and_wait();
    EXPECT_EQ(paths_of(gateway_), (std::vector<std::string>{"/api/v1/sync/attendance", "/api/v1/sync/audit"}));
    const auto attendance = nlohmann::json::parse(gateway_.requests()[0]["body"].get<std::string>());
    for (const auto& event : attendance["events"])
        EXPECT_EQ(event["event_type"], "clock_in");
    const auto trail = nlohmann::json::parse(gateway_.requests()[1]["body"].get<std::string>())["events"];
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail[0]["event_type"], "admin_change");
    EXPECT_EQ(trail[0]["payload"]["action"], "Setting theme");
    EXPECT_EQ(engine_->current_status(), CloudStatus::Synced);
    EXPECT_EQ(db_.scalar("SELECT status || ':' || retry_count FROM cloud_sync_queue WHERE event_type = 'admin_change'"),
              "pending:0");
    EXPECT_EQ(db_.scalar("SELECT count(*) FROM cloud_sync_queue WHERE status = 'synced'"), "2");

    gateway_.set_mode(nlohmann::json::object()); // the gateway learnt the path
    sync_and_wait();
    EXPECT_EQ(db_->get_sync_queue_stats()->pending, 0);
}

TEST_F(CloudEngineTest, AnEventTooLargeForAnyBatchIsSetApartHereAndTheOthersGo)
{
    nlohmann::ordered_json huge;
    huge["employee_id"] = 1;
    huge["camera_name"] = std::string(7 * 1024 * 1024, 'n');
    ASSERT_GT(db_->enqueue_sync_event("clock_in", 1, huge), 0);
    enqueue(2);
    start_engine();
    sync_and_wait();
    EXPECT_EQ(ids_sent(), (std::vector<std::int64_t>{2, 3}));
    const auto refused = db_->get_refused_sync_events();
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->at(0).reason.rfind("The event is larger than a gateway accepts", 0), 0u);
}

std::string golden(const char* name)
{
    std::ifstream file(std::string(QV_SOURCE_DIR) + "/tests/contract/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> members_of(const std::string& json_text)
{
    const auto json = nlohmann::ordered_json::parse(json_text);
    std::vector<std::string> members;
    for (const auto& item : json.items())
        members.push_back(item.key());
    return members;
}

// The stub the workstation tests sync into answers with the golden answer's members, in its order.
TEST_F(CloudEngineTest, TheStubGatewayAnswersTheGoldenBatchAsTheContractsGoldenAnswer)
{
    gateway_.set_mode({{"refused", {{"42", "payload: camera_name is longer than 256 characters"}}}});
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = gateway_.endpoint() + "/sync/attendance";
    request.headers = {"Content-Type: application/json"};
    request.body = golden("attendance_batch.json");
    const HttpResponse response = perform_http(request);
    ASSERT_TRUE(response.transport_ok) << response.error;
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(members_of(response.body), members_of(golden("answer.json")));
    const SettledBatch settled = settle_batch(response.body, {41, 42});
    EXPECT_EQ(settled.delivered, (std::vector<std::int64_t>{41}));
    ASSERT_EQ(settled.refused.size(), 1u);
    EXPECT_EQ(settled.refused[0].reason, "payload: camera_name is longer than 256 characters");
}

} // namespace
} // namespace qv::test
