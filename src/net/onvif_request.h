#pragma once
// The ONVIF PTZ wire format: SOAP 1.2 envelopes authenticated with a
// WS-Security UsernameToken PasswordDigest (UsernameToken Profile 1.0). The
// password only enters the SHA-1 digest; it never appears in a request.

#include <string>
#include <string_view>

namespace qv::onvif {

inline constexpr const char* kContentType = "application/soap+xml; charset=utf-8";

struct UsernameToken {
    std::string username;
    std::string nonce_base64; // 16 random bytes
    std::string created;      // "YYYY-MM-DDThh:mm:ss.000Z"
    std::string digest_base64;
};

// Base64(SHA-1(nonce bytes + created + password)).
std::string password_digest(std::string_view nonce_bytes, std::string_view created, std::string_view password);
// A token with a fresh nonce and the current UTC time of qv::now().
UsernameToken make_username_token(const std::string& username, const std::string& password);

// A speed in -1..1 (clamped; not a number counts as 0) with two decimals: "0.35", "-0.30".
std::string format_speed(double speed);
// "PT{seconds, one decimal}S" for a step of duration_ms, the seconds clamped to 0.1..2.0.
std::string step_timeout(int duration_ms);

std::string continuous_move_body(const std::string& profile_token, double pan, double tilt,
                                 const std::string& timeout);
std::string stop_body(const std::string& profile_token);
// The whole request: declaration, envelope, security header, body.
std::string envelope(const UsernameToken& token, const std::string& body);

std::string xml_escaped(std::string_view text);

} // namespace qv::onvif
