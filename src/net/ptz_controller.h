#pragma once
// OnvifPTZController: pan/tilt commands to a network camera's ONVIF PTZ
// service (ContinuousMove, timed steps, Stop). Each command is one SOAP 1.2
// request with a WS-Security PasswordDigest, sent from its own short-lived
// thread so the caller never waits for the camera. Commands are
// fire-and-forget: a failure is logged in one line ("[PTZ] ...") and
// otherwise swallowed; the camera's own move time-out ends a move whose stop
// is lost. Threads are not ordered: a stop may overtake the move before it.
//
// Owned and called by one thread (the learner page). The destructor gives
// the requests in flight 250 ms to finish (so a last stop reaches a camera
// that answers), then cancels the rest and joins their threads, which takes
// about 50 ms more; the join is bounded, and a thread left behind uses only
// its own copies. The password is used only for the digest: it is never
// sent, logged or shown.

#include "threads/thread_set.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

class SettingsSource;

// The stored password used when a camera URL carries none, or the factory
// value when the setting is missing, empty or cannot be read (without a
// settings store, too).
std::string ptz_fallback_password(SettingsSource* settings);

class OnvifPTZController {
public:
    static constexpr int kDefaultPort = 10080;
    static constexpr const char* kDefaultHost = "192.168.1.64";
    static constexpr const char* kDefaultUser = "admin";
    static constexpr const char* kDefaultProfileToken = "PROFILE_000";
    static constexpr const char* kServicePath = "/onvif/ptz_services";
    static constexpr const char* kHeldMoveTimeout = "PT1.5S";
    static constexpr int kDefaultStepMs = 300;
    static constexpr std::chrono::milliseconds kRequestTimeout{2000};
    static constexpr std::chrono::milliseconds kShutdownGrace{250};

    OnvifPTZController(std::string host, int port, std::string user, std::string password,
                       std::string profile_token = kDefaultProfileToken);
    ~OnvifPTZController();
    OnvifPTZController(const OnvifPTZController&) = delete;
    OnvifPTZController& operator=(const OnvifPTZController&) = delete;

    // "rtsp://[user[:password]@]host[:port][/...]": the URL's host (an IPv6
    // literal in brackets too), user ("admin" when absent) and password
    // (fallback_password when absent); the RTSP port is ignored. The
    // credentials end at the last "@", so a password may hold "@" and ":".
    // Any other text gives a controller with every default.
    static std::unique_ptr<OnvifPTZController> from_rtsp_url(const std::string& url,
                                                             const std::string& fallback_password,
                                                             int onvif_port = kDefaultPort,
                                                             const std::string& profile_token = kDefaultProfileToken);

    // Speeds in ONVIF's normalised space, clamped to -1..1: positive pan
    // turns right, positive tilt tilts up.
    void continuous_move(double pan, double tilt, const std::string& timeout = kHeldMoveTimeout);
    void step_move(double pan, double tilt, int duration_ms = kDefaultStepMs);
    void stop();

    const std::string& ip() const { return ip_; }
    int port() const { return port_; }
    const std::string& username() const { return username_; }
    const std::string& profile_token() const { return profile_token_; }
    // "host:port", with an IPv6 host in brackets.
    std::string endpoint() const;
    std::string service_url() const;
    // Whether the controller holds this password (tests; nothing else reads it).
    bool uses_password(const std::string& candidate) const { return candidate == password_; }
    // Command threads started and not yet joined.
    int commands_in_flight();

private:
    void send(std::string command, std::string body);

    const std::string ip_;
    const int port_;
    const std::string username_;
    const std::string password_;
    const std::string profile_token_;
    ThreadSet commands_{"PTZ"}; // touched by the owning thread only
};

} // namespace qv
