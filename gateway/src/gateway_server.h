#pragma once
// GatewayServer: the HTTP side of the gateway. The workstations' API under
// /api/v1 (health, attendance and audit event batches, streamed backup uploads, each with the
// X-Tenant-ID header and a bearer key), the head-office page and its admin
// API behind a login, and /healthz for a load balancer. Every answer comes
// from the database, so instances can be added or restarted freely.

#include "backup_folder.h"
#include "gateway_store.h"

#include "protocol/envelope.h"
#include "protocol/limits.h"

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
    std::uint64_t max_backup_bytes = 16ULL * 1024 * 1024 * 1024;
    std::uint64_t backup_free_reserve = 64 * 1024 * 1024; // left free on the backup disk
    int threads = 16;
};

class GatewayServer {
public:
    GatewayServer(GatewayStore& store, GatewayOptions options);
    ~GatewayServer();

    // Binds the listening socket; returns the port (useful with port 0), or -1.
    int bind();
    // Serves until stop(); returns false when the socket could not be served.
    bool serve();
    void stop();

private:
    void _install_routes();
    void _sync(protocol::SyncPath path, const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader);

    GatewayStore& store_;
    GatewayOptions options_;
    BackupFolder backups_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace qv::gateway
