#include "net/ptz_controller.h"

#include "utils/log.h"
#include "net/onvif_request.h"
#include "settings/setting_values.h"
#include "utils/settings_source.h"
#include "net/soap_post.h"

#include <exception>
#include <regex>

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
    const auto deadline = std::chrono::steady_clock::now() + kShutdownGrace;
    while (commands_in_flight() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancelled_ = true;
    for (Command& command : commands_)
        if (command.thread.joinable())
            command.thread.join();
}

std::unique_ptr<OnvifPTZController> OnvifPTZController::from_rtsp_url(const std::string& url,
                                                                      const std::string& fallback_password,
                                                                      int onvif_port,
                                                                      const std::string& profile_token)
{
    // userinfo up to the last "@" of the authority; host a bracketed IPv6
    // literal or a name without ":" and "/"; an optional numeric port.
    static const std::regex pattern(R"(^rtsp://(?:([^/]*)@)?(\[[0-9A-Fa-f:.]+\]|[^:/\[\]@]+)(?::\d*)?(?:[/?#].*)?$)");
    const auto first = url.find_first_not_of(" \t\r\n");
    const std::string trimmed =
        first == std::string::npos ? std::string() : url.substr(first, url.find_last_not_of(" \t\r\n") - first + 1);
    std::smatch match;
    if (!std::regex_match(trimmed, match, pattern))
        return std::make_unique<OnvifPTZController>(kDefaultHost, kDefaultPort, kDefaultUser, fallback_password,
                                                    kDefaultProfileToken);
    std::string user = kDefaultUser;
    std::string password = fallback_password;
    if (match[1].matched) {
        const std::string userinfo = match[1].str();
        const auto colon = userinfo.find(':');
        if (colon != 0 && !userinfo.empty())
            user = userinfo.substr(0, colon);
        if (colon != std::string::npos && colon + 1 < userinfo.size())
            password = userinfo.substr(colon + 1);
    }
    std::string host = match[2].str();
    if (host.front() == '[')
        host = host.substr(1, host.size() - 2);
    return std::make_unique<OnvifPTZController>(host, onvif_port, user, password, profile_token);
}

std::string OnvifPTZController::endpoint() const
{
    const bool ipv6 = ip_.find(':') != std::string::npos;
    return (ipv6 ? "[" + ip_ + "]" : ip_) + ":" + std::to_string(port_);
}

std::string OnvifPTZController::service_url() const { return "http://" + endpoint() + kServicePath; }

void OnvifPTZController::continuous_move(double pan, double tilt, const std::string& timeout)
{
    send("ContinuousMove", onvif::continuous_move_body(profile_token_, pan, tilt, timeout));
}

void OnvifPTZController::step_move(double pan, double tilt, int duration_ms)
{
    send("ContinuousMove", onvif::continuous_move_body(profile_token_, pan, tilt, onvif::step_timeout(duration_ms)));
}

void OnvifPTZController::stop() { send("Stop", onvif::stop_body(profile_token_)); }

int OnvifPTZController::commands_in_flight()
{
    reap_finished();
    return static_cast<int>(commands_.size());
}

void OnvifPTZController::reap_finished()
{
    for (auto it = commands_.begin(); it != commands_.end();) {
        if (it->done.load()) {
            it->thread.join();
            it = commands_.erase(it);
        } else {
            ++it;
        }
    }
}

void OnvifPTZController::send(std::string command, std::string body)
{
    reap_finished();
    Command& slot = commands_.emplace_back();
    // The thread reads only values it owns and the controller's constant
    // fields; the controller joins it before those go away.
    slot.thread = std::thread([this, &slot, command = std::move(command), body = std::move(body)] {
        try {
            const std::string request = onvif::envelope(onvif::make_username_token(username_, password_), body);
            const PostResult result =
                post_soap(service_url(), onvif::kContentType, request, kRequestTimeout, cancelled_);
            if (result.http_status == 200 || cancelled_.load()) {
                // sent, or abandoned because the controller is going away
            } else if (result.http_status != 0) {
                log_line("PTZ", command + " to " + endpoint() + " refused: HTTP " + std::to_string(result.http_status));
            } else {
                log_line("PTZ", command + " to " + endpoint() + " failed: " + result.error);
            }
        } catch (const std::exception& error) {
            log_line("PTZ", command + " to " + endpoint() + " not sent: " + error.what());
        }
        slot.done = true;
    });
}

} // namespace qv
