/*
 * Builds the text of authenticated SOAP requests for pan/tilt commands. A caller makes a body with
 * continuous_move_body or stop_body and a token with make_username_token, then joins the two in
 * envelope. The token binds a fresh nonce and the current time to the password through
 * password_digest, so each request should get its own. User name, profile token and time-out are
 * escaped where they enter the XML, but envelope inserts body as it stands, so body must already
 * be well-formed. No state is kept between calls.
 */
#include "net/onvif_request.h"

#include "utils/clock.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace qv::onvif {
namespace {

constexpr int kNonceBytes = 16;
constexpr const char* kPasswordDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char* kBase64BinaryType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

std::string base64(const unsigned char* data, std::size_t size)
{
    // Base64 writes 4 characters for each started group of 3 bytes: the 16-byte nonce gives 24, a
    // 20-byte SHA-1 digest 28. EVP_EncodeBlock also writes a closing NUL, which falls on the
    // string's own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

// Fixed notation with `decimals` digits, independent of the process locale.
std::string fixed(double value, int decimals)
{
    // Both callers clamp the value first, so the text has at most 5 characters, as in "-0.35". An
    // unclamped double could outgrow the buffer.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    // For example, -0.004 with two decimals prints as "-0.00" and becomes "0.00", while "-0.30"
    // holds a 3 and keeps its sign.
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-')
        text.erase(0, 1); // "-0.00" reads as a direction to a camera: write plain zero
    return text;
}

} // namespace

// Both kinds of quote are replaced too, so the result fits attribute values as well as element
// text. Text that is already escaped must not be passed in, since its ampersands would be escaped
// again.
std::string xml_escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string password_digest(std::string_view nonce_bytes, std::string_view created, std::string_view password)
{
    std::string material;
    material.reserve(nonce_bytes.size() + created.size() + password.size());
    // The digest takes the raw nonce bytes, not their Base64 form, and exactly the created text
    // that the envelope carries. The camera repeats the computation, so any difference makes the
    // digests disagree.
    material.append(nonce_bytes).append(created).append(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha1(), nullptr) == 1;
    // The joined text holds the password, so it is wiped before the result is examined and the
    // failing path is covered too.
    OPENSSL_cleanse(material.data(), material.size());
    if (!ok)
        throw std::runtime_error("SHA-1 digest failed");
    return base64(digest, length);
}

UsernameToken make_username_token(const std::string& username, const std::string& password)
{
    unsigned char nonce[kNonceBytes];
    if (RAND_bytes(nonce, kNonceBytes) != 1)
        throw std::runtime_error("no random bytes for the WS-Security nonce");
    UsernameToken token;
    token.username = username;
    token.nonce_base64 = base64(nonce, kNonceBytes);
    // The conversion to UTC is what makes the Z suffix true. The fraction is fixed text, so
    // 08:15:00.900 is sent as 08:15:00.000Z.
    token.created = now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString() + ".000Z";
    token.digest_base64 =
        password_digest(std::string_view(reinterpret_cast<const char*>(nonce), kNonceBytes), token.created, password);
    return token;
}

std::string format_speed(double speed)
{
    // std::clamp would let a NaN through. An infinity also becomes 0 here rather than full speed.
    if (!std::isfinite(speed))
        speed = 0.0;
    return fixed(std::clamp(speed, -1.0, 1.0), 2);
}

std::string step_timeout(int duration_ms)
{
    // 300 ms gives "PT0.3S", 20 ms "PT0.1S" and 5000 ms "PT2.0S".
    const double seconds = std::clamp(duration_ms / 1000.0, 0.1, 2.0);
    return "PT" + fixed(seconds, 1) + "S";
}

std::string continuous_move_body(const std::string& profile_token, double pan, double tilt,
                                 const std::string& timeout)
{
    return "<ContinuousMove xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\">"
           "<ProfileToken>" + xml_escaped(profile_token) + "</ProfileToken>"
           "<Velocity><PanTilt x=\"" + format_speed(pan) + "\" y=\"" + format_speed(tilt) +
           "\" xmlns=\"http://www.onvif.org/ver10/schema\"/></Velocity>"
           "<Timeout>" + xml_escaped(timeout) + "</Timeout>"
           "</ContinuousMove>";
}

std::string stop_body(const std::string& profile_token)
{
    // Only pan and tilt are stopped; a zoom in progress is left alone.
    return "<Stop xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\">"
           "<ProfileToken>" + xml_escaped(profile_token) + "</ProfileToken>"
           "<PanTilt>true</PanTilt><Zoom>false</Zoom>"
           "</Stop>";
}

std::string envelope(const UsernameToken& token, const std::string& body)
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                       "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
                       "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
                       "<s:Header><wsse:Security s:mustUnderstand=\"1\"><wsse:UsernameToken>"
                       "<wsse:Username>") +
           xml_escaped(token.username) + "</wsse:Username>"
           "<wsse:Password Type=\"" + kPasswordDigestType + "\">" + token.digest_base64 + "</wsse:Password>"
           "<wsse:Nonce EncodingType=\"" + kBase64BinaryType + "\">" + token.nonce_base64 + "</wsse:Nonce>"
           "<wsu:Created>" + token.created + "</wsu:Created>"
           "</wsse:UsernameToken></wsse:Security></s:Header>"
           "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" + body + "</s:Body>"
           "</s:Envelope>";
}

} // namespace qv::onvif
