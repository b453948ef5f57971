// The ONVIF PTZ controller: the request's wire format, the credentials taken
// from a camera URL, and real requests against the project's own ONVIF stub
// on 127.0.0.1, which checks every digest, Created time and nonce.

#include "support/stream_servers.h"
#include "support/temp_dir.h"
#include "net/onvif_request.h"
#include "net/ptz_aim.h"
#include "net/ptz_controller.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(OnvifRequest, SpeedsHaveTwoDecimalsAndAreClampedToTheVelocitySpace)
{
    const struct {
        double speed;
        const char* text;
    } cases[] = {{0.35, "0.35"}, {-0.3, "-0.30"}, {0.6, "0.60"}, {0.0, "0.00"}, {1.7, "1.00"}, {-3.0, "-1.00"},
                 {-0.001, "0.00"}, {std::numeric_limits<double>::quiet_NaN(), "0.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(onvif::format_speed(c.speed), c.text) << c.speed;
}

TEST(OnvifRequest, StepDurationsBecomeTimeoutsBetweenATenthAndTwoSeconds)
{
    const struct {
        int ms;
        const char* timeout;
    } cases[] = {{50, "PT0.1S"}, {100, "PT0.1S"}, {150, "PT0.1S"}, {280, "PT0.3S"}, {300, "PT0.3S"},
                 {600, "PT0.6S"}, {2000, "PT2.0S"}, {5000, "PT2.0S"}, {-40, "PT0.1S"}};
    for (const auto& c : cases)
        EXPECT_EQ(onvif::step_timeout(c.ms), c.timeout) << c.ms;
}

TEST(OnvifRequest, PasswordDigestMatchesTheOnvifGuideExample)
{
    // ONVIF Application Programmer's Guide, UsernameToken example.
    const std::string nonce = "LKqI6G/AikKCQrN0zqZFlg==";
    const std::string raw(reinterpret_cast<const char*>(QByteArray::fromBase64(nonce.c_str()).constData()), 16);
    EXPECT_EQ(onvif::password_digest(raw, "2010-09-16T07:50:45Z", "userpassword"), "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

TEST(OnvifRequest, TheEnvelopeCarriesTheTokenInOrderAndNeverThePassword)
{
    const onvif::UsernameToken token = onvif::make_username_token("ad<min>", "s3cr&t-pass");
    EXPECT_EQ(QByteArray::fromBase64(token.nonce_base64.c_str()).size(), 16);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$)")
                    .match(QString::fromStdString(token.created)).hasMatch())
        << token.created;
    const std::string request = onvif::envelope(token, onvif::stop_body("PROFILE_000"));
    EXPECT_EQ(request.find("s3cr&t-pass"), std::string::npos);
    EXPECT_EQ(request.find("s3cr&amp;t-pass"), std::string::npos);
    EXPECT_NE(request.find("<wsse:Username>ad&lt;min&gt;</wsse:Username>"), std::string::npos);
    const auto user = request.find("<wsse:Username>");
    const auto password = request.find("<wsse:Password Type=");
    const auto nonce = request.find("<wsse:Nonce EncodingType=");
    const auto created = request.find("<wsu:Created>");
    EXPECT_LT(user, password);
    EXPECT_LT(password, nonce);
    EXPECT_LT(nonce, created);
    EXPECT_EQ(request.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    EXPECT_NE(request.find("<PanTilt>true</PanTilt><Zoom>false</Zoom>"), std::string::npos);
    EXPECT_NE(onvif::make_username_token("a", "b").nonce_base64, token.nonce_base64) << "a fresh nonce per request";
}

TEST(OnvifPTZController, CredentialsAndHostComeFromTheRtspUrl)
{
    const struct {
        const char* url;
        const char* host;
        const char* user;
        const char* password;
    } cases[] = {
        {"rtsp://operator:Secret1@10.0.0.7:554/stream1", "10.0.0.7", "operator", "Secret1"},
        {"  rtsp://cam.local/live  ", "cam.local", "admin", "fallback"},
        {"rtsp://10.0.0.9:8554", "10.0.0.9", "admin", "fallback"},
        {"rtsp://admin:p@ss:w0rd@10.0.0.8:554/h264", "10.0.0.8", "admin", "p@ss:w0rd"},
        {"rtsp://viewer@10.0.0.5/live", "10.0.0.5", "viewer", "fallback"},
        {"rtsp://admin:pw@[fe80::1]:554/live", "fe80::1", "admin", "pw"},
        {"rtsp://[2001:db8::5]/live", "2001:db8::5", "admin", "fallback"},
        {"http://10.0.0.7/cam.mjpg", OnvifPTZController::kDefaultHost, "admin", "fallback"},
        {"", OnvifPTZController::kDefaultHost, "admin", "fallback"},
    };
    for (const auto& c : cases) {
        const auto controller = OnvifPTZController::from_rtsp_url(c.url, "fallback");
        EXPECT_EQ(controller->ip(), c.host) << c.url;
        EXPECT_EQ(controller->port(), 10080) << c.url << ": the ONVIF port, never the RTSP port";
        EXPECT_EQ(controller->username(), c.user) << c.url;
        EXPECT_TRUE(controller->uses_password(c.password)) << c.url;
        EXPECT_EQ(controller->profile_token(), "PROFILE_000");
    }
    EXPECT_EQ(OnvifPTZController::from_rtsp_url("rtsp://[fe80::1]/x", "f")->service_url(),
              "http://[fe80::1]:10080/onvif/ptz_services");
}

class PtzAgainstStub : public ::testing::Test {
protected:
    std::unique_ptr<OnvifStub> start_stub(const std::string& password, bool hang = false)
    {
        auto stub = std::make_unique<OnvifStub>(free_local_port(), password, dir_ / "requests.jsonl", hang, 60);
        EXPECT_TRUE(stub->start());
        return stub;
    }
    static std::vector<Json> wait_for_requests(const OnvifStub& stub, std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (stub.requests().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::vector<Json> parsed;
        for (const std::string& line : stub.requests())
            parsed.push_back(Json::parse(line));
        return parsed;
    }
    static void wait_idle(OnvifPTZController& controller)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (controller.commands_in_flight() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }

    TempDir dir_;
};

TEST_F(PtzAgainstStub, MovesStepsAndStopsReachTheCameraSignedWithFreshTokens)
{
    const auto stub = start_stub("Cam:p@ss");
    const auto controller =
        OnvifPTZController::from_rtsp_url("rtsp://admin:Cam:p@ss@127.0.0.1:8554/live", "unused", stub->port());
    controller->continuous_move(0.35, -0.3);
    wait_idle(*controller);
    for (const int ms : {50, 280, 5000}) {
        controller->step_move(-0.6, 2.5, ms);
        wait_idle(*controller); // one at a time: the order of the log is the order sent
    }
    controller->stop();
    wait_idle(*controller);

    const std::vector<Json> requests = wait_for_requests(*stub, 5);
    ASSERT_EQ(requests.size(), 5u);
    for (const Json& request : requests) {
        EXPECT_TRUE(request["accepted"].get<bool>()) << request.dump();
        EXPECT_EQ(request["user"], "admin");
        EXPECT_EQ(request["content_type"], "application/soap+xml; charset=utf-8");
        EXPECT_EQ(request["profile"], "PROFILE_000");
    }
    EXPECT_EQ(requests[0]["command"], "ContinuousMove");
    EXPECT_EQ(requests[0]["x"], "0.35");
    EXPECT_EQ(requests[0]["y"], "-0.30");
    EXPECT_EQ(requests[0]["timeout"], "PT1.5S");
    const char* step_timeouts[] = {"PT0.1S", "PT0.3S", "PT2.0S"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[1 + i]["x"], "-0.60");
        EXPECT_EQ(requests[1 + i]["y"], "1.00") << "clamped to the velocity space";
        EXPECT_EQ(requests[1 + i]["timeout"], step_timeouts[i]);
    }
    EXPECT_EQ(requests[4]["command"], "Stop");
    EXPECT_EQ(requests[4]["pan_tilt"], "true");
    EXPECT_EQ(requests[4]["zoom"], "false");
}

TEST_F(PtzAgainstStub, AWrongPasswordIsRefusedAndReportedInOneLineWithoutThePassword)
{
    const auto stub = start_stub("right-password");
    OnvifPTZController controller("127.0.0.1", stub->port(), "admin", "wrong-password");
    testing::internal::CaptureStdout();
    controller.step_move(0.35, 0.0);
    wait_idle(controller);
    const std::string output = testing::internal::GetCapturedStdout();

    const std::vector<Json> requests = wait_for_requests(*stub, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["accepted"].get<bool>());
    EXPECT_EQ(requests[0]["problem"], "wrong digest");
    EXPECT_EQ(output, "[PTZ] ContinuousMove to 127.0.0.1:" + std::to_string(stub->port()) + " refused: HTTP 401\n");
    EXPECT_EQ(output.find("wrong-password"), std::string::npos);
}

TEST_F(PtzAgainstStub, ACameraThatNeverAnswersCostsEachCommandItsTimeOutAndNothingElse)
{
    const auto stub = start_stub("pw", /*hang=*/true);
    auto controller = std::make_unique<OnvifPTZController>("127.0.0.1", stub->port(), "admin", "pw");
    testing::internal::CaptureStdout();
    const auto started = std::chrono::steady_clock::now();
    controller->step_move(0.3, 0.0);
    controller->stop();
    const auto returned = std::chrono::steady_clock::now() - started;
    EXPECT_LT(returned, 200ms) << "commands return at once";
    EXPECT_EQ(controller->commands_in_flight(), 2);
    wait_idle(*controller);
    const auto ended = std::chrono::steady_clock::now() - started;
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_GE(ended, 1900ms);
    EXPECT_LT(ended, 6s) << "each command ends by its 2 s time-out";
    EXPECT_NE(output.find("failed: Operation timed out after"), std::string::npos) << output;

    // Destroying the controller with commands in flight cancels them at once.
    controller->continuous_move(0.0, 0.5);
    controller->continuous_move(0.0, -0.5);
    std::this_thread::sleep_for(100ms);
    const auto destroying = std::chrono::steady_clock::now();
    controller.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, 1s);
    EXPECT_GE(wait_for_requests(*stub, 2).size(), 2u) << "the stub saw the requests it never answered";
}

TEST(PtzAutoCenter, OffsetsBeyondTheDeadZoneMoveAtAFixedSpeed)
{
    const struct {
        double dx, dy, pan, tilt;
    } cases[] = {{0.08, 0.0, 0.0, 0.0},   {0.081, 0.0, 0.3, 0.0},  {-0.081, 0.0, -0.3, 0.0}, {-0.08, 0.08, 0.0, 0.0},
                 {0.0, 0.081, 0.0, 0.3},  {0.0, -0.5, 0.0, -0.3},  {0.9, -0.9, 0.3, -0.3}};
    for (const auto& c : cases) {
        const PanTilt velocity = auto_center_velocity(c.dx, c.dy);
        EXPECT_EQ(velocity.pan, c.pan) << c.dx << "," << c.dy;
        EXPECT_EQ(velocity.tilt, c.tilt) << c.dx << "," << c.dy;
    }
    // A face box right of and above the centre of a 640 x 480 frame: dx = 0.25, dy = 0.25.
    const PanTilt from_row = auto_center_velocity(std::vector<float>{360, 120, 80, 60}, 640, 480);
    EXPECT_EQ(from_row.pan, 0.3);
    EXPECT_EQ(from_row.tilt, 0.3);
    EXPECT_FALSE(auto_center_velocity(std::vector<float>{300, 220, 40, 40}, 640, 480).moves());
}

TEST(PtzFallbackPassword, TheFactoryValueStandsInForAMissingOrUnreadableSetting)
{
    EXPECT_EQ(ptz_fallback_password(nullptr), "864209753");
}

} // namespace
} // namespace qv::test
