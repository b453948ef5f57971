// The contract's golden files, read and written again by the contract's own
// code: every file must come back byte for byte. The gateway's test program
// compiles this same file, so both programs are held to the same texts.

#include "protocol/envelope.h"
#include "protocol/limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace qv::protocol {
namespace {

std::string golden(const std::string& name)
{
    std::ifstream file(std::filesystem::path(QV_CONTRACT_DIR) / name);
    std::stringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    return content;
}

std::string compact(const Json& json) { return json.dump(); }

// Reads a batch as the gateway does and writes it as the workstation does.
std::string rewritten_batch(const std::string& text, SyncPath path)
{
    const BatchDocument read = read_batch_document(text);
    if (!read.error.empty())
        return "unreadable: " + read.error;
    SyncBatch batch;
    batch.tenant_id = read.document.value("tenant_id", "");
    batch.client_timestamp = read.document.value("client_timestamp", "");
    std::size_t n = 0;
    for (const Json& item : read.document["events"]) {
        const JudgedEvent judged = judge_event(item, read.too_deep[n++], path);
        if (!judged.good())
            return "refused: " + judged.reason;
        batch.events.push_back(judged.event);
    }
    return compact(to_json(batch));
}

template <typename Payload>
std::function<std::string(const std::string&)> payload_round_trip(Read<Payload> (*reader)(const Json&))
{
    return [reader](const std::string& text) {
        const Read<Payload> read = reader(Json::parse(text));
        return read.value ? compact(to_json(*read.value)) : "refused: " + read.reason;
    };
}

struct GoldenCase {
    const char* file;
    std::function<std::string(const std::string&)> round_trip;
};

TEST(Contract, EveryGoldenFileReadsAndIsWrittenAgainUnchanged)
{
    const GoldenCase cases[] = {
        {"clock_in_payload.json", payload_round_trip(&clock_in_from_json)},
        {"clock_out_payload.json", payload_round_trip(&clock_out_from_json)},
        {"admin_change_payload.json", payload_round_trip(&admin_change_from_json)},
        {"attendance_batch.json", [](const std::string& t) { return rewritten_batch(t, SyncPath::Attendance); }},
        {"audit_batch.json", [](const std::string& t) { return rewritten_batch(t, SyncPath::Audit); }},
        {"answer.json",
         [](const std::string& t) {
             const auto answer = parse_sync_answer(t);
             return answer ? compact(to_json(*answer)) : std::string("unreadable answer");
         }},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = golden(c.file);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(c.round_trip(text), text);
    }
}

TEST(Contract, TheEventsOlderWorkstationsSendStillRead)
{
    const BatchDocument read = read_batch_document(golden("legacy_batch.json"));
    ASSERT_EQ(read.error, "");
    std::size_t n = 0;
    for (const Json& item : read.document["events"]) {
        const JudgedEvent judged = judge_event(item, read.too_deep[n++], SyncPath::Attendance);
        EXPECT_TRUE(judged.good()) << judged.reason;
        EXPECT_EQ(judged.event.event_uid, "");
        EXPECT_EQ(judged.event.payload, item["payload"]); // kept as sent
    }
    EXPECT_EQ(n, 3u);
}

TEST(Contract, TheTrailPathTakesOnlyTrailEvents)
{
    const Json batch = Json::parse(golden("attendance_batch.json"));
    const JudgedEvent judged = judge_event(batch["events"][0], false, SyncPath::Audit);
    EXPECT_EQ(judged.reason, "clock_in events travel on /sync/attendance");
    EXPECT_EQ(judged.id, 41);
}

TEST(Contract, AnAnswerThatNamesNoAcceptedIdsDeliveredNothing)
{
    for (const char* body : {"", "OK", "{}", R"({"accepted": true})", R"({"accepted_ids": "41"})",
                             R"({"accepted_ids": [41, "42"]})", "[41]"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(parse_sync_answer(body).has_value());
    }
    EXPECT_EQ(parse_sync_answer(R"({"accepted_ids": []})")->accepted_ids.size(), 0u);
}

// One bad event among good ones: each row changes one thing of a good event.
TEST(Contract, EachBadEventIsRefusedWithItsReason)
{
    const Json good = Json::parse(golden("attendance_batch.json"))["events"][0];
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        const char* reason_starts;
    };
    const Case cases[] = {
        {"not an object", [](Json& e) { e = Json::array({1, 2}); }, "the event is not a JSON object"},
        {"a payload that is not an object", [](Json& e) { e["payload"] = "x"; },
         "payload: the payload is not a JSON object"},
        {"an unknown event type", [](Json& e) { e["event_type"] = "coffee_break"; }, "unknown event type"},
        {"a name holding U+0000", [](Json& e) { e["payload"]["camera_name"] = std::string("CAM\0 1", 6); },
         "payload: camera_name holds the character U+0000"},
        {"U+0000 in a field nobody reads", [](Json& e) { e["payload"]["note"] = std::string("a\0b", 3); },
         "payload: the payload holds the character U+0000"},
        {"a 4 MiB name", [](Json& e) { e["payload"]["camera_name"] = std::string(4 << 20, 'n'); },
         "payload: camera_name is longer than 256 characters"},
        {"an employee id past 2^53", [](Json& e) { e["payload"]["employee_id"] = std::uint64_t(1) << 63; },
         "payload: employee_id must be a whole number"},
        {"a text employee id", [](Json& e) { e["payload"]["employee_id"] = "7"; },
         "payload: employee_id must be a whole number"},
        {"a fractional retry count", [](Json& e) { e["retry_count"] = 1.5; }, "retry_count must be a whole number"},
        {"a day that does not exist", [](Json& e) { e["payload"]["date"] = "2026-02-30"; },
         "payload: date must be a day"},
        {"a moment without an offset", [](Json& e) { e["payload"]["occurred_at"] = "2026-12-18T23:59:59"; },
         "payload: occurred_at must be a moment"},
        {"an event uid that is not one", [](Json& e) { e["event_uid"] = "../../etc"; }, "event_uid must be a UUID"},
        {"no id", [](Json& e) { e.erase("id"); }, "id is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json event = good;
        c.spoil(event);
        const JudgedEvent judged = judge_event(event, false, SyncPath::Attendance);
        EXPECT_FALSE(judged.good());
        EXPECT_EQ(judged.reason.rfind(c.reason_starts, 0), 0u) << judged.reason;
    }
}

TEST(Contract, AnEventNestedPastTheLimitIsMarkedAndTheOthersStillRead)
{
    const std::size_t levels = 100000;
    const Json good = Json::parse(golden("attendance_batch.json"))["events"][0];
    std::string deep = std::string(levels, '[') + std::string(levels, ']');
    std::string body = R"({"tenant_id":"SITE-NORTH","events":[)" + good.dump() + ",{\"id\":2,\"payload\":" + deep +
                       "}," + good.dump() + "]}";
    const BatchDocument read = read_batch_document(body);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.too_deep, (std::vector<bool>{false, true, false}));
    const JudgedEvent judged = judge_event(read.document["events"][1], true, SyncPath::Attendance);
    EXPECT_EQ(judged.reason, "the event is nested deeper than 16 levels");
    EXPECT_EQ(judged.id, 2);
    // Nesting past the limit outside the events refuses the request as a whole.
    EXPECT_EQ(read_batch_document(R"({"x":)" + deep + R"(,"events":[]})").error,
              "the batch is nested deeper than 16 levels");
}

TEST(Instant, FormatsAndReadsTheSitesOffset)
{
    struct Case {
        const char* text;
        std::int64_t epoch_ms;
        int offset;
    };
    const Case cases[] = {
        {"2026-12-18T23:59:59.600+01:00", 1797634799600, 3600},
        {"2026-12-18T23:59:59.600-05:00", 1797656399600, -18000},
        {"1970-01-01T00:00:00.000+00:00", 0, 0},
        {"2024-02-29T05:30:00.000+05:30", 1709164800000, 19800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = parse_instant(c.text);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->epoch_ms, c.epoch_ms);
        EXPECT_EQ(read->offset_seconds, c.offset);
        EXPECT_EQ(format_instant(*read), c.text);
    }
    for (const char* bad : {"2026-02-29T00:00:00+00:00", "2026-12-18T24:00:00+00:00", "2026-12-18T10:00:00",
                            "2026-12-18T10:00:00+1:00", "yesterday", "2026-12-18T10:00:00.+00:00"})
        EXPECT_FALSE(parse_instant(bad)) << bad;
    EXPECT_EQ(parse_outbox_time("2026-12-18 22:59:59")->epoch_ms, 1797634799000);
}

} // namespace
} // namespace qv::protocol
