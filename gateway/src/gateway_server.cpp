/*
 * Answers the gateway's HTTP requests: checks size and identity, then hands the work to the store
 * and the backup folder. The constructor installs the routes; the caller then binds and serves, in
 * that order. A request passes the pre-routing size check, then its route, which authenticates a
 * site by tenant and key or a browser by session cookie. Handlers run on a pool of threads, keep
 * request data in locals and share the store, the options, the backup folder and the login
 * throttle. Exceptions they let out become 503 or 500 answers in one handler.
 */
#include "gateway_server.h"

#include "batch_parser.h"
#include "gateway_log.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>

namespace qv::gateway {

namespace {

// The routes and _body_limit both build their paths from this prefix; if they differed, a route
// would fall back to the small body limit.
constexpr const char* kApi = "/api/v1";

void answer(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    // The replace handler swaps invalid UTF-8 for a substitute character; with the default handler
    // dump would throw and the answer would become a 500.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& error)
{
    answer(response, status, {{"error", error}});
}

// Used by the exception handler for DatabaseUnavailable. The 503 with Retry-After tells a client
// that the same request is worth sending again.
void unavailable(httplib::Response& response)
{
    response.set_header("Retry-After", "5");
    refuse(response, 503, "database unavailable, try again shortly");
}

// Gives "" for a missing header or another scheme, which the caller refuses like a wrong key. The
// prefix must match exactly at position 0: "Bearer abc" gives "abc", "bearer abc" gives "".
std::string bearer_key(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
}

// The site a request speaks for, when its tenant and key check out; otherwise answers 401 (403 for a
// disabled site) and returns "".
std::string authenticated_site(GatewayStore& store, const httplib::Request& request, httplib::Response& response)
{
    const std::string tenant = request.get_header_value("X-Tenant-ID");
    const std::string key = bearer_key(request);
    // The cheap checks run first, so a malformed tenant id, an empty key or one over 256 bytes
    // costs neither a query nor a key hash. These cases end in the same 401 as a wrong key.
    const SiteAccess access = !valid_tenant_id(tenant) || key.empty() || key.size() > 256
                                  ? SiteAccess::Refused
                                  : store.authenticate_site(tenant, key);
    if (access == SiteAccess::Refused) {
        response.set_header("WWW-Authenticate", "Bearer");
        refuse(response, 401, "unknown tenant or wrong API key");
        return {};
    }
    if (access == SiteAccess::Disabled) {
        refuse(response, 403, "this site is disabled at the head office");
        return {};
    }
    // Cannot be empty here, because valid_tenant_id refuses "". Callers rely on that: an empty
    // result means the answer is already written and they must return at once.
    return tenant;
}

// Sets present to false both for a missing header and for one stoull cannot read, such as "abc" or
// a number beyond 64 bits. A caller that must tell the two apart has to test has_header itself, as
// the pre-routing handler does.
std::uint64_t content_length(const httplib::Request& request, bool& present)
{
    present = request.has_header("Content-Length");
    if (!present)
        return 0;
    try {
        return std::stoull(request.get_header_value("Content-Length"));
    } catch (const std::exception&) {
        present = false;
        return 0;
    }
}

// True (with 413 answered) when the announced body is over the limit. A body a few times the limit is
// read and dropped, so the client is not cut off before it reads the answer; anything larger never
// reaches a handler (see the pre-routing check).
bool announced_too_large(const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& reader, std::uint64_t limit, const std::string& what)
{
    bool present = false;
    const std::uint64_t length = content_length(request, present);
    // Without an announced length there is nothing to compare, so the body goes on to read_body,
    // which counts the bytes as they arrive.
    if (!present || length <= limit)
        return false;
    reader([](const char*, std::size_t) { return true; });
    refuse(response, 413, what + " larger than " + std::to_string(limit) + " bytes");
    return true;
}

// How many times its limit a refused body may be and still be read and dropped.
constexpr std::uint64_t kDrainedLimits = 4;

// Reads a request body up to limit bytes; false (with 413 answered) when it is longer.
bool read_body(const httplib::ContentReader& reader, std::uint64_t limit, std::string& body,
               httplib::Response& response, const std::string& what)
{
    bool too_long = false;
    reader([&](const char* data, std::size_t size) {
        // Tested before appending, so body never grows past limit. With a limit of 10 and 8 bytes
        // held, a piece of 3 makes 11 and stops the reading, while a piece of 2 still fits.
        if (body.size() + size > limit) {
            too_long = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    if (too_long)
        refuse(response, 413, what + " larger than " + std::to_string(limit) + " bytes");
    // Reports only the length check; a body that ended early still gives true and is left to the
    // parser of the caller.
    return !too_long;
}

// Finds the admin session token among the request's cookies, or gives "". The name must stand at
// the start or after a semicolon, so a cookie called "xqv_admin" is not taken for it.
std::string session_cookie(const httplib::Request& request)
{
    const std::string cookies = request.get_header_value("Cookie");
    static const std::regex pattern(R"((?:^|;\s*)qv_admin=([A-Za-z0-9_\-]+))");
    std::smatch match;
    return std::regex_search(cookies, match, pattern) ? match[1].str() : std::string();
}

// "YYYY-MM-DD" from the query, or today's UTC date.
std::string requested_date(const httplib::Request& request)
{
    const std::string date = request.get_param_value("date");
    static const std::regex pattern(R"(^\d{4}-\d{2}-\d{2}$)");
    // Only the shape is checked: "2024-13-45" passes. The store compares the value as text with
    // site_day, so an impossible date finds no rows rather than raising a database error.
    if (std::regex_match(date, pattern))
        return date;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // gmtime_r fills a local struct, where gmtime would share one static buffer between the
    // request threads.
    gmtime_r(&seconds, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// The snapshot name a site gave, kept only when it is a plain file name.
std::string snapshot_name(const httplib::Request& request)
{
    const std::string name = request.get_header_value("X-Snapshot-Name");
    // Allows 1 to 100 characters, starting with a letter or digit, and has no slash in the set. A
    // missing header is "" and fails the match too, so it also gets the default name.
    static const std::regex pattern(R"(^[A-Za-z0-9][A-Za-z0-9_.\-]{0,99}$)");
    return std::regex_match(name, pattern) ? name : std::string("backup.enc");
}

// The URL-safe Base64 alphabet with its padding sign. The backup route applies it to every byte,
// so a line break at the end of an upload is enough to refuse it.
bool is_token_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '=';
}

// The choice rests on the certificate alone. A certificate or key that does not load shows up
// later through valid(), so the caller has to ask before binding.
std::unique_ptr<httplib::Server> make_server(const GatewayOptions& options)
{
    if (options.tls_certificate.empty())
        return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(options.tls_certificate.c_str(), options.tls_key.c_str());
}

} // namespace

// Members are built in the order the class declares them, and the later ones read options_, not
// the moved-from parameter. options_ must therefore stay declared before backups_, login_throttle_
// and server_.
GatewayServer::GatewayServer(GatewayStore& store, GatewayOptions options)
    : store_(store), options_(std::move(options)), backups_(options_.backup_dir),
      login_throttle_(options_.login_delays, options_.login_clock), server_(make_server(options_))
{
    const int threads = options_.threads;
    // httplib takes ownership of the pool returned here. The thread count is copied into the
    // lambda, which the library calls later, when it starts listening.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    // This library limit holds for the whole server, so it has to admit the largest body, a
    // backup. The smaller limits come from _body_limit and the routes.
    server_->set_payload_max_length(options_.max_backup_bytes);
    // One request per connection: a body a handler refused unread would otherwise be parsed as the
    // connection's next request (and read whole while looking for its first line).
    server_->set_keep_alive_max_count(1);
    // The timeouts bound each wait on the socket, not the whole request, so a long backup upload
    // can go on while its bytes keep coming.
    server_->set_read_timeout(30);
    server_->set_write_timeout(30);
    _install_routes();
}

// Stops a server that is still running before its members are destroyed, since the route lambdas
// hold this.
GatewayServer::~GatewayServer() { stop(); }

bool GatewayServer::valid() const { return server_->is_valid(); }

// Gives the body limit for a request from its method and exact path. With the default options that
// is 16 GiB for a backup, max_batch_bytes for the two event routes and 16 KiB for the rest. A new
// route that takes larger bodies needs a case here, or the pre-routing handler refuses them before
// the route runs.
std::uint64_t GatewayServer::_body_limit(const httplib::Request& request) const
{
    if (request.method != "POST")
        return options_.max_small_body_bytes;
    if (request.path == std::string(kApi) + "/sync/backup")
        return options_.max_backup_bytes;
    for (const protocol::SyncPath path : {protocol::SyncPath::Attendance, protocol::SyncPath::Audit})
        if (request.path == std::string(kApi) + std::string(protocol::path_suffix(path)))
            return options_.max_batch_bytes;
    return options_.max_small_body_bytes;
}

// Gives the address that admin logins are throttled and logged under. X-Forwarded-For counts only
// when the options say a proxy is in front; otherwise a client could name a new address for each
// attempt.
std::string GatewayServer::_client_address(const httplib::Request& request) const
{
    if (options_.behind_tls_proxy && request.has_header("X-Forwarded-For")) {
        const std::string forwarded = request.get_header_value("X-Forwarded-For");
        // The last entry is the one the proxy added; earlier ones may come from the client. "a, b"
        // gives " b" and then "b". Without a comma rfind returns npos, and npos + 1 wraps to 0, so
        // the whole text is taken.
        std::string last = forwarded.substr(forwarded.rfind(',') + 1);
        // For a text of spaces only, find_first_not_of gives npos and everything is erased, so the
        // socket's own address is used below.
        last.erase(0, last.find_first_not_of(' '));
        // The cut to 64 characters bounds what a header can put into the throttle and the log.
        if (!last.empty())
            return last.substr(0, 64);
    }
    return request.remote_addr;
}

// Must succeed before serve(), which listens on the socket opened here. With port 0 the system
// picks the port and the return value is the only place it is reported.
int GatewayServer::bind()
{
    if (options_.port == 0)
        return server_->bind_to_any_port(options_.host);
    return server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
}

bool GatewayServer::serve() { return server_->listen_after_bind(); }

void GatewayServer::stop()
{
    // A server that is not running is left alone, so calling stop() twice, or before serve(), does
    // nothing.
    if (server_ && server_->is_running())
        server_->stop();
}

// Every readable batch is answered 200: its good events stored (or found stored), each bad one refused alone.
void GatewayServer::_sync(protocol::SyncPath path, const httplib::Request& request, httplib::Response& response,
                          const httplib::ContentReader& reader)
{
    if (announced_too_large(request, response, reader, options_.max_batch_bytes, "batch"))
        return;
    // The key is checked before the body is read into memory, so an unknown sender cannot make the
    // gateway hold a batch.
    const std::string tenant = authenticated_site(store_, request, response);
    if (tenant.empty())
        return;
    std::string body;
    if (!read_body(reader, options_.max_batch_bytes, body, response, "batch"))
        return;
    ParsedBatch batch = parse_batch(body, tenant, path);
    body.clear();
    // An error here concerns the batch as a whole, and nothing is stored. Single bad events arrive
    // in batch.refused instead and do not stop the good ones.
    if (!batch.error.empty()) {
        refuse(response, batch.status, batch.error);
        return;
    }
    protocol::SyncAnswer sync_answer;
    // The count passed on includes the refused events: 97 good and 3 refused give 100. A batch
    // without a good event skips record_batch and only asks the database for the time, so the
    // answer still carries received_at.
    if (!batch.events.empty())
        sync_answer =
            store_.record_batch(tenant, batch.events, std::int64_t(batch.events.size() + batch.refused.size()));
    else
        sync_answer.received_at = store_.server_time();
    // Appended to whatever refusals record_batch already put into the answer, so the site gets one
    // list for both.
    for (protocol::RefusedEvent& refused : batch.refused)
        sync_answer.refused.push_back(std::move(refused));
    response.status = 200;
    response.set_content(protocol::to_json(sync_answer).dump(-1, ' ', false, protocol::Json::error_handler_t::replace),
                         "application/json");
}

// Login and logout both use these flags, so the expiring cookie has the same path as the one it
// replaces. Secure is added when the browser's side of the connection is HTTPS, here or at the
// proxy; over plain HTTP a browser would drop such a cookie.
std::string GatewayServer::_cookie_flags() const
{
    const bool secure = options_.behind_tls_proxy || !options_.tls_certificate.empty();
    return std::string("HttpOnly; SameSite=Strict; Path=/") + (secure ? "; Secure" : "");
}

// The admin key comes only from the JSON body: never from the address, where logs and history keep it.
void GatewayServer::_log_in(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader)
{
    const std::string address = _client_address(request);
    // Asked before the body is read or a key is hashed, so a throttled address costs almost
    // nothing. A wait above zero means this attempt is not tried at all.
    const std::chrono::milliseconds wait = login_throttle_.begin_attempt(address);
    if (wait.count() > 0) {
        // Retry-After takes whole seconds, so the wait is rounded up: 1200 ms becomes 2. Rounding
        // down would invite a retry that is still too early. The exact figure goes into
        // retry_after_ms.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
        response.set_header("Retry-After", std::to_string(seconds));
        answer(response, 429, {{"error", "too many admin logins from this address, try again later"},
                               {"retry_after_ms", wait.count()}});
        return;
    }
    if (announced_too_large(request, response, reader, options_.max_small_body_bytes, "login"))
        return;
    std::string text;
    if (!read_body(reader, options_.max_small_body_bytes, text, response, "login"))
        return;
    // With exceptions off, broken JSON yields a discarded value that is not an object. It then
    // gives an empty key, as {"key": 5} does, and ends in the ordinary 401.
    const auto body = nlohmann::json::parse(text, nullptr, false);
    const std::string key =
        body.is_object() && body.contains("key") && body["key"].is_string() ? body["key"].get<std::string>() : "";
    // An empty key or one over 256 bytes never reaches the store, which spares a query and a key
    // hash.
    const std::optional<std::string> token =
        key.empty() || key.size() > 256 ? std::nullopt : store_.open_admin_session(key);
    if (!token) {
        log_line("Gateway", "Refused an admin login from " + address);
        refuse(response, 401, "wrong admin key");
        return;
    }
    // Reached only once a session is open; each earlier return leaves the throttle without word of
    // a success.
    login_throttle_.succeeded(address);
    // Max-Age is 12 * 3600 = 43200 seconds, the same span as kSessionHours in the store. Change
    // both together, or the browser and the database will disagree on when a login ends.
    response.set_header("Set-Cookie", "qv_admin=" + *token + "; " + _cookie_flags() + "; Max-Age=43200");
    answer(response, 200, {{"status", "ok"}});
}

// The head-office page's login and admin API.
void GatewayServer::_install_admin_routes()
{
    httplib::Server& http = *server_;
    const std::string cookie_flags = _cookie_flags();
    http.Post("/admin/login", [this](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) { _log_in(request, response, reader); });
    // Needs no valid session: the cookie is cleared even when the token is missing or has expired.
    // The flags are captured by value because the local string is gone by the time a request
    // arrives.
    http.Post("/admin/logout", [this, cookie_flags](const httplib::Request& request, httplib::Response& response,
                                                    const httplib::ContentReader&) {
        const std::string token = session_cookie(request);
        if (!token.empty())
            store_.close_admin_session(token);
        response.set_header("Set-Cookie", "qv_admin=; " + cookie_flags + "; Max-Age=0");
        answer(response, 200, {{"status", "ok"}});
    });
    // Wraps a function that returns JSON text into a handler that checks the session on each
    // request before running it. Admin data routes must be registered through this wrapper, as
    // nothing else asks for the login.
    const auto admin_view = [this](auto view) {
        return [this, view](const httplib::Request& request, httplib::Response& response) {
            if (!store_.admin_session_valid(session_cookie(request))) {
                refuse(response, 401, "log in first");
                return;
            }
            response.status = 200;
            // The store's views already return JSON text built by PostgreSQL, so it goes out as it
            // is; passing it through answer() would quote it as a string.
            response.set_content(view(request), "application/json");
        };
    };
    http.Get("/admin/api/sites", admin_view([this](const httplib::Request& request) {
                 return store_.sites_overview(requested_date(request));
             }));
    http.Get("/admin/api/clock-ins", admin_view([this](const httplib::Request& request) {
                 return store_.clock_ins_on(requested_date(request));
             }));
    http.Get("/admin/api/person", admin_view([this](const httplib::Request& request) {
                 const std::string code = request.get_param_value("code");
                 // A UTF-8 character takes at most 4 bytes, so a code of kMaxTextCharacters
                 // characters is never shortened, while a longer parameter is bounded before the
                 // query.
                 return store_.person_events(code.substr(0, 4 * protocol::kMaxTextCharacters));
             }));
    http.Get("/admin/api/backups", admin_view([this](const httplib::Request& request) {
                 // 64 is the longest id valid_tenant_id accepts, so the cut cannot change a real
                 // one.
                 return store_.backups_of(request.get_param_value("tenant_id").substr(0, 64));
             }));
}

void GatewayServer::_install_routes()
{
    httplib::Server& http = *server_;
    const std::string api = kApi;

    // Handlers let store failures propagate to this one place. C++ takes the first catch that
    // fits, so the specific one stands before std::exception. The failure's text goes to the log
    // only; the client gets a fixed message.
    http.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                  std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const DatabaseUnavailable& unreachable) {
            log_line("Gateway", std::string("Database unavailable: ") + unreachable.what());
            unavailable(response);
        } catch (const std::exception& failure) {
            log_line("Gateway", request.method + " " + request.path + " failed: " + failure.what());
            refuse(response, 500, "internal error");
        }
    });
    // Set after routing, so a handler need not repeat these headers. no-store keeps attendance
    // data and session answers out of caches, and the content policy limits the page to its own
    // scripts and styles.
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    });
    // A client that asks first learns of a too large body before sending it.
    http.set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
        bool present = false;
        const std::uint64_t length = content_length(request, present);
        if (present && length > _body_limit(request)) {
            refuse(response, 413, "request body too large");
            return 413;
        }
        // Tells the client to go on and send the body. An absent or unreadable length also gets
        // here and is dealt with after this step.
        return 100;
    });
    // Every route's body limit holds before a byte of the body is read: a body far over it is refused
    // here, on the headers alone; the routes read the rest up to their limit.
    http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Tested apart from content_length(), which reports a missing and an unreadable header
        // alike. A missing one passes on to the route; an unreadable one gets 400 below.
        if (!request.has_header("Content-Length"))
            return httplib::Server::HandlerResponse::Unhandled;
        bool present = false;
        const std::uint64_t length = content_length(request, present);
        if (!present) {
            refuse(response, 400, "unreadable Content-Length");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::uint64_t limit = _body_limit(request);
        // With a limit of 16384 bytes, an announced 65536 still goes to the route, which can drain
        // it and answer 413, while 65537 is refused here. Backups get no such margin, since
        // draining several times 16 GiB would tie up a thread.
        if (length > limit && (limit == options_.max_backup_bytes || length > kDrainedLimits * limit)) {
            refuse(response, 413, "request body larger than " + std::to_string(limit) + " bytes");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
        // Asks the database for the time, so a DatabaseUnavailable from it makes this probe a 503
        // and not a 200 from a gateway that cannot store anything.
        answer(response, 200, {{"status", "ok"}, {"server_time", store_.server_time()}});
    });

    // Lets a site test its tenant id and key without sending data. The check also updates the
    // site's last contact time in the store.
    http.Get(api + "/tenant/health", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string tenant = authenticated_site(store_, request, response);
        if (tenant.empty())
            return;
        answer(response, 200, {{"status", "ok"}, {"tenant_id", tenant}, {"server_time", store_.server_time()}});
    });

    for (const protocol::SyncPath path : {protocol::SyncPath::Attendance, protocol::SyncPath::Audit})
        http.Post(api + std::string(protocol::path_suffix(path)),
                  [this, path](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) { _sync(path, request, response, reader); });

    // Streams a backup to disk piece by piece, never holding it whole in memory. The order is
    // identity, announced length, free space, file, commit, database row; each refusal before the
    // commit returns with the upload uncommitted.
    http.Post(api + "/sync/backup", [this](const httplib::Request& request, httplib::Response& response,
                                           const httplib::ContentReader& reader) {
        const std::string tenant = authenticated_site(store_, request, response);
        if (tenant.empty())
            return;
        bool present = false;
        const std::uint64_t length = content_length(request, present);
        // The length is required because the space check needs it before the first byte, and
        // because it later shows whether the upload arrived whole.
        if (!present) {
            refuse(response, 411, "a backup upload needs a Content-Length");
            return;
        }
        if (length == 0 || length > options_.max_backup_bytes) {
            refuse(response, 413, "backup size must be between 1 byte and " +
                                      std::to_string(options_.max_backup_bytes) + " bytes");
            return;
        }
        // Checked before a file is started, with backup_free_reserve passed as the space to leave
        // free. The disk can still fill up during the upload, which the checks after reading
        // handle.
        if (!backups_.has_room_for(length, options_.backup_free_reserve)) {
            log_line("Gateway", "Backup from " + tenant + " refused: the backup disk is full");
            refuse(response, 507, "backup storage full");
            return;
        }
        const std::filesystem::path file = backups_.new_file_for(tenant);
        BackupUpload upload(file);
        bool not_a_token = false;
        bool failed = false;
        bool first = true;
        std::uint64_t received = 0;
        // After a refusal the rest of the body is still read (and dropped), so the site gets the answer
        // instead of a reset connection.
        const bool complete = reader([&](const char* data, std::size_t size) {
            // Counts dropped pieces too, so it measures what arrived, while upload.written()
            // measures what was stored.
            received += size;
            // In Base64 the first character holds the top six bits of the first byte: 0x80 is
            // 10000000, its top bits 100000 are 32, and character 32 is 'g'.
            if (first && size > 0 && data[0] != 'g') // a Fernet token starts with version byte 0x80
                not_a_token = true;
            first = false;
            // Each piece is checked before it is written, so one with a foreign byte never reaches
            // the file. Once the flag is set, later pieces are neither checked nor written.
            if (!not_a_token && !std::all_of(data, data + size, is_token_character))
                not_a_token = true;
            if (!not_a_token && !failed && !upload.write(data, size))
                failed = true;
            return true;
        });
        // Tested before the general error below, so the site gets 507 for a full disk and not a
        // plain 500.
        if (upload.disk_full()) {
            log_line("Gateway", "Backup from " + tenant + " refused: " + upload.error());
            refuse(response, 507, "backup storage full");
            return;
        }
        if (not_a_token) {
            refuse(response, 400, "the body is not a Fernet token");
            return;
        }
        if (!upload.error().empty()) {
            log_line("Gateway", "Backup from " + tenant + " failed: " + upload.error());
            refuse(response, 500, "storing the backup failed");
            return;
        }
        // No write has failed by now, so a mismatch means the body was cut short: 600 bytes
        // received of an announced 1000 give 400, and the part is never committed.
        if (!complete || received != length || upload.written() != length) {
            refuse(response, 400, "the upload ended before Content-Length bytes");
            return;
        }
        // The file is committed before its row is written, so the database never lists a backup
        // whose file is not finished. The commit itself can also find the disk full, hence the
        // second look at disk_full().
        if (!upload.commit()) {
            log_line("Gateway", "Backup from " + tenant + " failed: " + upload.error());
            refuse(response, upload.disk_full() ? 507 : 500,
                   upload.disk_full() ? "backup storage full" : "storing the backup failed");
            return;
        }
        // The name on disk is the gateway's own, from new_file_for. The site's name is kept only
        // as a label and never becomes a path.
        const StoredBackup stored{file.filename().string(), snapshot_name(request), std::int64_t(length)};
        std::vector<StoredBackup> expired;
        try {
            expired = store_.record_backup(tenant, stored, options_.backups_kept);
        } catch (...) {
            backups_.remove(tenant, stored.file_name); // an unlisted file would never be cleaned up
            // Rethrown so that the exception handler still answers 503 or 500, and the site knows
            // the backup was not accepted.
            throw;
        }
        // record_backup has already committed the deletion of these rows, so no backup that is
        // still listed loses its file.
        for (const StoredBackup& old : expired)
            backups_.remove(tenant, old.file_name);
        answer(response, 201, {{"accepted", true}, {"size_bytes", length}, {"snapshot_name", stored.snapshot_name}});
    });

    // httplib tries patterns in the order they were added, so the admin routes must come before
    // the catch-all ones below, which would otherwise answer /admin/login with 404.
    _install_admin_routes();

    // Any other body-carrying request: answered without reading its body.
    const auto not_found = [](const httplib::Request&, httplib::Response& response, const httplib::ContentReader&) {
        refuse(response, 404, "not found");
    };
    http.Post(".*", not_found);
    http.Put(".*", not_found);
    http.Patch(".*", not_found);
    http.Delete(".*", not_found);

    // With no web directory set, the gateway serves the API alone and has no page at "/".
    if (!options_.web_dir.empty())
        http.set_mount_point("/", options_.web_dir.string());
}

} // namespace qv::gateway
