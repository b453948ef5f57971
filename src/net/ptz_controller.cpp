/*
 * Sends pan/tilt commands to a camera from background threads. Each command builds its SOAP body
 * on the calling thread and passes it to send, whose worker makes a token, posts the envelope and
 * logs an unsuccessful outcome. The set of workers is the only state that changes after
 * construction, and the flag it gives each worker doubles as the cancel flag of the HTTP request.
 * A controller can also be made from an RTSP URL, whose host and credentials are reused for the
 * ONVIF service.
 */
#include "net/ptz_controller.h"

#include "utils/log.h"
#include "net/onvif_request.h"
#include "settings/setting_values.h"
#include "utils/settings_source.h"
#include "net/soap_post.h"
#include "utils/text.h"

#include <exception>
#include <regex>
#include <thread>

namespace qv {

std::string ptz_fallback_password(SettingsSource* settings)
{
    const std::string factory = setting::kPtzFallbackPassword.default_text;
    if (!settings)
        return factory;
    try {
        const std::string stored = read_text(*settings, setting::kPtzFallbackPassword);
        return stored.empty() ? factory : stored;
    } catch (const std::exception& error) {
        log_line("PTZ", std::string("Fallback password not read: ") + error.what());
        return factory;
    }
}

OnvifPTZController::OnvifPTZController(std::string host, int port, std::string user, std::string password,
                                       std::string profile_token)
    : ip_(std::move(host)), port_(port), username_(std::move(user)), password_(std::move(password)),
      profile_token_(std::move(profile_token))
{
}

OnvifPTZController::~OnvifPTZController()
{
    // The count is refreshed on each pass, so the wait ends as soon as no command is left and
    // reaches the full grace period only for a slow camera. A steady clock keeps the deadline
    // unaffected by changes of the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + kShutdownGrace;
    while (commands_in_flight() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The stop flag cancels a request within libcurl's next poll (50 ms).
    commands_.stop_all();
}

std::unique_ptr<OnvifPTZController> OnvifPTZController::from_rtsp_url(const std::string& url,
                                                                      const std::string& fallback_password,
                                                                      int onvif_port,
                                                                      const std::string& profile_token)
{
    // userinfo up to the last "@" of the authority; host a bracketed IPv6
    // literal or a name without ":" and "/"; an optional numeric port.
    static const std::regex pattern(R"(^rtsp://(?:([^/]*)@)?(\[[0-9A-Fa-f:.]+\]|[^:/\[\]@]+)(?::\d*)?(?:[/?#].*)?$)");
    const std::string source = trimmed(url);
    std::smatch match;
    // This path also ignores onvif_port and profile_token; of the caller's values only
    // fallback_password is kept.
    if (!std::regex_match(source, match, pattern))
        return std::make_unique<OnvifPTZController>(kDefaultHost, kDefaultPort, kDefaultUser, fallback_password,
                                                    kDefaultProfileToken);
    std::string user = kDefaultUser;
    std::string password = fallback_password;
    if (match[1].matched) {
        const std::string userinfo = match[1].str();
        const auto colon = userinfo.find(':');
        // Without a colon, substr(0, npos) takes the whole text as the user name. A colon in first
        // place means an empty name, which leaves the default.
        if (colon != 0 && !userinfo.empty())
            user = userinfo.substr(0, colon);
        // The first colon splits, so "op:a:b" gives the password "a:b". With "op:" nothing follows
        // the colon and the fallback password stays.
        if (colon != std::string::npos && colon + 1 < userinfo.size())
            password = userinfo.substr(colon + 1);
    }
    std::string host = match[2].str();
    // The pattern demands at least one host character, so front() is valid. The brackets come off
    // here because endpoint() adds them again.
    if (host.front() == '[')
        host = host.substr(1, host.size() - 2);
    return std::make_unique<OnvifPTZController>(host, onvif_port, user, password, profile_token);
}

std::string OnvifPTZController::endpoint() const
{
    // A colon in the host marks an IPv6 literal, which needs brackets to set it apart from the
    // port: "fe80::1" with port 10080 gives "[fe80::1]:10080".
    const bool ipv6 = ip_.find(':') != std::string::npos;
    return (ipv6 ? "[" + ip_ + "]" : ip_) + ":" + std::to_string(port_);
}

std::string OnvifPTZController::service_url() const { return "http://" + endpoint() + kServicePath; }

// The time-out goes out as given, whereas step_move has its duration clamped by step_timeout.
void OnvifPTZController::continuous_move(double pan, double tilt, const std::string& timeout)
{
    send("ContinuousMove", onvif::continuous_move_body(profile_token_, pan, tilt, timeout));
}

void OnvifPTZController::step_move(double pan, double tilt, int duration_ms)
{
    send("ContinuousMove", onvif::continuous_move_body(profile_token_, pan, tilt, onvif::step_timeout(duration_ms)));
}

void OnvifPTZController::stop() { send("Stop", onvif::stop_body(profile_token_)); }

int OnvifPTZController::commands_in_flight() { return commands_.reap(); }

void OnvifPTZController::send(std::string command, std::string body)
{
    // The thread owns copies of what it sends, so one left behind by a
    // bounded stop uses nothing of the controller.
    commands_.start([command = std::move(command), body = std::move(body), username = username_,
                     password = password_, url = service_url(),
                     endpoint = endpoint()](const std::atomic<bool>& cancelled) {
        // The token is made on the worker, right before posting, so its creation time is close to
        // the moment of sending.
        const std::string request = onvif::envelope(onvif::make_username_token(username, password), body);
        const PostResult result = post_soap(url, onvif::kContentType, request, kRequestTimeout, cancelled);
        if (result.http_status == 200 || cancelled.load()) {
            // sent, or abandoned because the controller is going away
        } else if (result.http_status != 0) {
            log_line("PTZ", command + " to " + endpoint + " refused: HTTP " + std::to_string(result.http_status));
        } else {
            log_line("PTZ", command + " to " + endpoint + " failed: " + result.error);
        }
    });
}

} // namespace qv
