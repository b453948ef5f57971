// The workstation program and the head-office gateway, both real programs:
// a file camera shows an enrolled face, the clock-in goes through the outbox
// to the gateway on a throw-away PostgreSQL cluster, arrives there once with
// the site's own time (and stays once through further sync runs and a
// repeat of the batch after a lost answer), and shows on the head-office page.

#include "app/program_run.h"

#include "database/db_manager.h"
#include "gateway_fixture.h"
#include "settings/setting_values.h"
#include "support/child_process.h"
#include "support/scene_clip.h"
#include "support/test_cameras.h"
#include "vision/test_face_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReady = "[Startup] Main window shown";
constexpr const char* kTenant = "SITE-ENTRANCE";
constexpr const char* kPhoto = "london_030_neutral.jpg";

// The text after "label: " on its line.
std::string field(const std::string& text, const std::string& label)
{
    const auto at = text.find(label + ": ");
    if (at == std::string::npos)
        return "";
    const auto start = at + label.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// quorvantel-gateway serving one database on a free loopback port.
class GatewayProgram {
public:
    GatewayProgram(const std::string& conninfo, const fs::path& backups, const fs::path& web)
        : port_(gateway::test::free_port())
    {
        pid_ = spawn({QV_GATEWAY_BINARY, "serve", "--db", conninfo, "--port", std::to_string(port_), "--backup-dir",
                      backups.string(), "--web-dir", web.string()},
                     &output_);
        listening_ = read_until(output_, "listening: ", 30000).find("listening: ") != std::string::npos;
    }
    ~GatewayProgram() { end_child(pid_, output_); }
    GatewayProgram(const GatewayProgram&) = delete;
    GatewayProgram& operator=(const GatewayProgram&) = delete;

    bool listening() const { return listening_; }
    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // SIGTERM; the exit status (-1 when it did not end in time).
    int stop()
    {
        ::kill(pid_, SIGTERM);
        const int status = wait_exit(pid_, 15000);
        if (status >= 0)
            pid_ = -1;
        return status;
    }

private:
    int port_;
    pid_t pid_ = -1;
    int output_ = -1;
    bool listening_ = false;
};

class HeadOffice : public gateway::test::GatewayTest {
protected:
    // Runs a command of the gateway program on this test's database; its output.
    std::string gateway_command(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{QV_GATEWAY_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.insert(command.end(), {"--db", conninfo_});
        return run_and_read(command, 60000).value_or("");
    }

    // Keeps the program running (its output read) until `done` or the time-out.
    static bool run_until(ProgramRun& run, const std::function<bool()>& done, int timeout_ms)
    {
        for (int waited = 0; waited < timeout_ms; waited += 250) {
            if (done())
                return true;
            run.keep_running_for(250);
        }
        return done();
    }

    std::string last_contact()
    {
        return scalar(std::string("SELECT last_contact_at FROM tenants WHERE tenant_id = '") + kTenant + "'");
    }
    // Waits for `runs` further contacts of the workstation with the gateway.
    bool wait_for_contacts(ProgramRun& run, int runs, int timeout_ms)
    {
        std::string seen = last_contact();
        int changes = 0;
        return run_until(
            run,
            [&] {
                const std::string now = last_contact();
                if (now != seen) {
                    seen = now;
                    ++changes;
                }
                return changes >= runs;
            },
            timeout_ms);
    }
};

// A program folder whose database has one person enrolled from a fixture
// photo and one active file camera showing that photo; nothing else runs.
std::int64_t prepare_site(const ProgramFolder& folder, const std::string& endpoint, const std::string& api_key)
{
    const FaceModelPaths models = bundled_models();
    fs::create_directories(folder.dir() / "models");
    fs::copy_file(models.detector, folder.dir() / "models" / "face_detection_yunet.onnx");
    fs::copy_file(models.recognizer, folder.dir() / "models" / "face_recognition_sface.onnx");
    const fs::path clip = folder.dir() / "entrance.avi";
    EXPECT_TRUE(write_scene_clip(clip, face_photo(kPhoto)));

    fs::create_directories(folder.database().parent_path());
    DatabaseManager db(folder.database());
    db.seed_mode_cameras();
    deactivate_all_cameras(db);
    add_file_camera(db, "Entrance Cam", clip);

    FaceEngine engine(models, 0.6f, 0.5f);
    Employee person;
    person.code = "EMP-030";
    person.name = "Jordan Avery";
    person.department = "Operations";
    person.role = "Engineer";
    person.photo_path = face_photo(kPhoto).string();
    const std::int64_t person_id = enrol_photo(db, engine, person, kPhoto);

    db.set_setting(setting::kStorageRecordingEnabled.name, flag_text(false));
    db.set_setting(setting::kBeepEnabled.name, flag_text(false));
    // Nobody clocks out here.
    db.set_setting(setting::kGazeCheckoutSeconds.name, number_text(setting::kGazeCheckoutSeconds, 3600));
    // What the cloud page's Save writes.
    db.set_setting(setting::kCloudSyncEnabled.name, flag_text(true));
    db.set_setting(setting::kCloudEndpointUrl.name, endpoint);
    db.set_setting(setting::kCloudTenantId.name, kTenant);
    db.set_setting(setting::kCloudApiKey.name, api_key);
    db.set_setting(setting::kCloudSyncIntervalSec.name, number_text(setting::kCloudSyncIntervalSec, 10));
    db.set_setting(setting::kCloudAutoBackup.name, flag_text(true));
    return person_id;
}

TEST_F(HeadOffice, AClockInSeenByTheCameraReachesPostgresOnceAndTheHeadOfficePage)
{
    const std::string admin_key = field(gateway_command({"set-admin-key"}), "admin key");
    const std::string site = gateway_command({"add-site", kTenant, "Entrance site"});
    const std::string api_key = field(site, "api key");
    ASSERT_FALSE(admin_key.empty());
    ASSERT_EQ(field(site, "tenant"), kTenant);
    ASSERT_FALSE(api_key.empty()) << site;
    GatewayProgram gateway(conninfo_, backup_dir_, gateway::test::page_with_login(backup_dir_ / "web", admin_key));
    ASSERT_TRUE(gateway.listening());

    ProgramFolder folder;
    const std::int64_t person_id = prepare_site(folder, gateway.address() + "/api/v1", api_key);
    ASSERT_FALSE(HasFailure());
    const std::string stored_key =
        query_file(folder.database(), "SELECT value FROM app_settings WHERE key = 'cloud_api_key'");
    EXPECT_EQ(stored_key.find(api_key), std::string::npos) << "the key is sealed at rest";

    const std::string person = std::to_string(person_id);
    // The head office knows the person by the code every site shares.
    const std::string code = "EMP-030";
    const std::string clock_in_filter = std::string("tenant_id = '") + kTenant +
                                        "' AND event_type = 'clock_in' AND employee_code = '" + code + "'";
    const std::string clock_ins = "SELECT count(*) FROM events WHERE " + clock_in_filter;
    const std::string clock_in_status = "SELECT status FROM cloud_sync_queue WHERE event_type = 'clock_in'";
    const std::string all_events = std::string("SELECT count(*) FROM events WHERE tenant_id = '") + kTenant + "'";
    const auto outbox = [&](const std::string& sql) { return query_file(folder.database(), sql); };
    {
        ProgramRun run(folder);
        ASSERT_TRUE(run.wait_for_output(kReady)) << run.output();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(run_until(run, [&] { return count(clock_ins) > 0; }, 120000))
            << "no clock-in reached PostgreSQL\n" << run.output();
        std::printf("[ measure  ] window shown to the clock-in in PostgreSQL: %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        EXPECT_TRUE(run_until(run, [&] { return outbox(clock_in_status) == "synced"; }, 30000))
            << "the workstation marks the event the gateway accepted";
        // Further sync runs (health checks once the outbox is empty) change nothing.
        ASSERT_TRUE(wait_for_contacts(run, 2, 60000)) << run.output();
        EXPECT_EQ(count(clock_ins), 1);
        EXPECT_EQ(run.stop_with(SIGTERM), 0) << run.output();
    }
    // The gateway's answer lost: the workstation holds the event as not sent
    // and, started again, sends it once more. The gateway keeps its one row.
    const std::string received = scalar("SELECT received_at FROM events WHERE " + clock_in_filter);
    {
        DatabaseManager db(folder.database());
        const auto pending = std::stoll(outbox("SELECT id FROM cloud_sync_queue WHERE event_type = 'clock_in'"));
        ASSERT_TRUE(db.mark_sync_events_failed({pending}, "Network offline: the answer was lost"));
    }
    {
        ProgramRun again(folder);
        ASSERT_TRUE(again.wait_for_output(kReady)) << again.output();
        EXPECT_TRUE(run_until(again, [&] { return outbox(clock_in_status) == "synced"; }, 60000))
            << again.output();
        EXPECT_EQ(again.stop_with(SIGTERM), 0) << again.output();
    }
    EXPECT_EQ(scalar("SELECT received_at FROM events WHERE " + clock_in_filter), received)
        << "a repeat changes nothing";

    // Once in PostgreSQL, with the site's event and time.
    EXPECT_EQ(count(clock_ins), 1);
    EXPECT_EQ(outbox("SELECT count(*) FROM attendance WHERE employee_id = " + person), "1");
    EXPECT_EQ(std::to_string(count(all_events)), outbox("SELECT count(*) FROM cloud_sync_queue"));
    EXPECT_EQ(outbox("SELECT count(*) FROM cloud_sync_queue WHERE status <> 'synced'"), "0");
    const std::string row = " FROM events WHERE " + clock_in_filter;
    const std::string day = outbox("SELECT date FROM attendance WHERE employee_id = " + person);
    const std::string written_at = outbox("SELECT created_at FROM cloud_sync_queue WHERE event_type = 'clock_in'");
    const std::string zone =
        outbox("SELECT json_extract(payload, '$.time_zone') FROM cloud_sync_queue WHERE event_type = 'clock_in'");
    const std::string first_seen = outbox("SELECT first_seen FROM attendance WHERE employee_id = " + person);
    // The moment on the site's own clock, with its zone named.
    const std::string site_time = day + " " + first_seen + " " + zone;
    EXPECT_EQ(scalar("SELECT event_id" + row), outbox("SELECT id FROM cloud_sync_queue WHERE event_type = 'clock_in'"));
    EXPECT_EQ(scalar("SELECT created_at_text" + row), written_at);
    EXPECT_EQ(scalar("SELECT payload->>'employee_code'" + row), code);
    EXPECT_EQ(scalar("SELECT event_uid" + row),
              outbox("SELECT event_uid FROM cloud_sync_queue WHERE event_type = 'clock_in'"));
    EXPECT_EQ(scalar("SELECT payload->>'date'" + row), day);
    EXPECT_EQ(scalar("SELECT payload->>'first_seen'" + row), first_seen);
    EXPECT_EQ(scalar("SELECT payload->>'camera_name'" + row), "Entrance Cam");
    const std::string status = scalar("SELECT payload->>'status'" + row);
    EXPECT_EQ(status, outbox("SELECT status FROM attendance WHERE employee_id = " + person));

    // What the page's script fetches: log in, then today's clock-ins.
    httplib::Client client("127.0.0.1", gateway.port());
    const auto login = client.Post("/admin/login", nlohmann::json{{"key", admin_key}}.dump(), "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    const std::string cookie = login->get_header_value("Set-Cookie");
    const auto listed = client.Get(("/admin/api/clock-ins?date=" + day).c_str(),
                                   {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200);
    const auto shown = nlohmann::json::parse(listed->body);
    ASSERT_EQ(shown.size(), 1u) << shown.dump(2);
    EXPECT_EQ(shown[0]["tenant_id"], kTenant);
    EXPECT_EQ(shown[0]["employee_code"], code);
    EXPECT_EQ(shown[0]["status"], status);
    EXPECT_EQ(shown[0]["camera_name"], "Entrance Cam");
    EXPECT_EQ(shown[0]["site_time"], site_time);

    // The page itself in headless Chromium, with the person's events looked up.
    fs::create_directories(QV_GATEWAY_SCREENSHOT_DIR);
    const fs::path picture = fs::path(QV_GATEWAY_SCREENSHOT_DIR) / "workstation_clock_in.png";
    fs::remove(picture);
    const std::string dom = gateway::test::headless_chromium(
        gateway.address() + "/test-login.html#person=" + code, backup_dir_ / "chromium", picture);
    const auto table = dom.find("id=\"clock-ins\"");
    ASSERT_NE(table, std::string::npos) << dom;
    const std::string clock_in_table = dom.substr(table, dom.find("</table>", table) - table);
    for (const std::string& text : {std::string(kTenant), std::string("Entrance Cam"), site_time, status})
        EXPECT_NE(clock_in_table.find("<td>" + text + "</td>"), std::string::npos) << text << "\n" << clock_in_table;
    const auto events = dom.find("id=\"person\"");
    ASSERT_NE(events, std::string::npos);
    EXPECT_NE(dom.find("<td>clock_in</td>", events), std::string::npos) << dom.substr(events);
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_EQ(dom.find(admin_key), std::string::npos);

    EXPECT_EQ(gateway.stop(), 0);
}

} // namespace
} // namespace qv::test
