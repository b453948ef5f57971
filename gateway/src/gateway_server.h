#pragma once
// GatewayServer: the HTTP side of the gateway. The workstations' API under
// /api/v1 (health, attendance and audit event batches, streamed backup uploads, each with the
// X-Tenant-ID header and a bearer key), the head-office page and its admin
// API behind a login, and /healthz for a load balancer. Every answer comes
// from the database, so instances can be added or restarted freely.
// Each route has its own body limit, checked before a byte of the body is
// read; admin logins are slowed per client address (LoginThrottle).

#include "backup_folder.h"
#include "gateway_store.h"
#include "login_throttle.h"

#include "protocol/envelope.h"
#include "protocol/limits.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
}

namespace qv::gateway {

struct GatewayOptions {
    std::string host = "127.0.0.1";
    int port = 8000; // 0 picks a free port
    std::filesystem::path backup_dir;
    std::filesystem::path web_dir;
    int backups_kept = 10; // per site; older ones are removed
    std::uint64_t max_batch_bytes = protocol::kMaxBatchBytes;
    std::uint64_t max_backup_bytes = 16ULL * 1024 * 1024 * 1024; // the backup route only
    std::uint64_t max_small_body_bytes = 16 * 1024;              // the login and every other route
    std::uint64_t backup_free_reserve = 64 * 1024 * 1024; // left free on the backup disk
    int threads = 16;
    LoginDelays login_delays;
    LoginThrottle::Clock login_clock = std::chrono::steady_clock::now;
    // Serve HTTPS with this certificate and key (PEM files) instead of HTTP.
    std::filesystem::path tls_certificate;
    std::filesystem::path tls_key;
    // A TLS-terminating proxy is in front: the session cookie is marked Secure and a client's
    // address is the last one the proxy added to X-Forwarded-For.
    bool behind_tls_proxy = false;
};

class GatewayServer {
public:
    GatewayServer(GatewayStore& store, GatewayOptions options);
    ~GatewayServer();

    // False when the TLS certificate or key could not be loaded.
    bool valid() const;
    // Binds the listening socket; returns the port (useful with port 0), or -1.
    int bind();
    // Serves until stop(); returns false when the socket could not be served.
    bool serve();
    void stop();

private:
    void _install_routes();
    void _install_admin_routes();
    std::uint64_t _body_limit(const httplib::Request& request) const;
    std::string _client_address(const httplib::Request& request) const;
    std::string _cookie_flags() const;
    void _log_in(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
    void _sync(protocol::SyncPath path, const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader);

    GatewayStore& store_;
    GatewayOptions options_;
    BackupFolder backups_;
    LoginThrottle login_throttle_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace qv::gateway
