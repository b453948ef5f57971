// quorvantel-gateway: the head-office end of cloud sync.
//   quorvantel-gateway serve [--listen HOST] [--port N] [--backup-dir DIR] [--web-dir DIR] [--keep-backups N]
//                            [--tls-cert FILE --tls-key FILE] [--behind-tls-proxy]
//   quorvantel-gateway add-site TENANT [NAME]      prints "tenant: …" and "api key: …"
//   quorvantel-gateway rotate-site-key TENANT      prints "tenant: …" and the new "api key: …"
//   quorvantel-gateway disable-site TENANT         the site's requests are refused from now on
//   quorvantel-gateway set-admin-key               prints "admin key: …"
//   quorvantel-gateway migrate
//   quorvantel-gateway --version
// The PostgreSQL connection comes from --db CONNINFO or the QV_GATEWAY_DB
// variable (a libpq connection string or URI; the variable keeps a password
// out of the process list).

#include "gateway_log.h"
#include "gateway_server.h"
#include "gateway_store.h"
#include "key_hash.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qv::gateway;

namespace {

// The command line after parsing. Option names are stored without their leading "--", and options
// without a value hold "yes".
struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

// Options that take no value.
const std::set<std::string> kFlags = {"--behind-tls-proxy", "--version"};

// Options may stand before or after the command, and a repeated one keeps its last value. For
// example, "serve --port 9000 --behind-tls-proxy" gives command "serve", port "9000" and
// behind-tls-proxy "yes". An option that takes a value consumes the next word whatever it looks
// like, so a new option without a value must be added to kFlags.
Arguments parse(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (kFlags.count(word))
            arguments.options[word.substr(2)] = "yes";
        else if (word.rfind("--", 0) == 0 && i + 1 < argc)
            arguments.options[word.substr(2)] = argv[++i];
        else if (arguments.command.empty())
            arguments.command = word;
        else
            arguments.positional.push_back(word);
    }
    return arguments;
}

// The fallback applies only when the option is absent; one given as an empty string is returned
// empty.
std::string option(const Arguments& arguments, const std::string& name, const std::string& fallback)
{
    const auto found = arguments.options.find(name);
    return found == arguments.options.end() ? fallback : found->second;
}

// Resolves the running executable through /proc, so the default folders do not depend on where the
// gateway was started from. The current folder is used only if the link cannot be read.
fs::path program_folder()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Waits (bounded) for the database at start-up, then creates or upgrades the schema.
void migrate_when_reachable(GatewayStore& store)
{
    // Only DatabaseUnavailable is retried; any other error leaves at once. The 30th failure is
    // rethrown, so there are at most 29 pauses of one second, plus the time the tries themselves
    // take.
    for (int attempt = 1;; ++attempt) {
        try {
            store.migrate();
            return;
        } catch (const DatabaseUnavailable& error) {
            if (attempt >= 30)
                throw;
            log_line("Gateway", std::string("Waiting for the database: ") + error.what());
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

// Runs the server until it is stopped and returns the process exit code: 2 for options that do not
// fit together, 1 when it cannot start or serving fails, 0 after a normal stop. Exceptions, such
// as a port that is not a number, are left to main.
int serve(const Arguments& arguments, const std::string& conninfo)
{
    GatewayOptions options;
    options.host = option(arguments, "listen", "127.0.0.1");
    options.port = std::stoi(option(arguments, "port", "8000"));
    options.backup_dir = option(arguments, "backup-dir", (program_folder() / "gateway-backups").string());
    options.web_dir = option(arguments, "web-dir", (program_folder() / "gateway-web").string());
    // At least one backup is kept, so 0 or a negative number counts as 1.
    options.backups_kept = std::max(1, std::stoi(option(arguments, "keep-backups", "10")));
    options.tls_certificate = option(arguments, "tls-cert", "");
    options.tls_key = option(arguments, "tls-key", "");
    options.behind_tls_proxy = arguments.options.count("behind-tls-proxy") > 0;
    // True when exactly one of the two is given; both or neither is fine.
    if (options.tls_certificate.empty() != options.tls_key.empty()) {
        log_line("Gateway", "--tls-cert and --tls-key go together");
        return 2;
    }
    fs::create_directories(options.backup_dir);

    // SIGINT/SIGTERM end the server from a thread of their own.
    sigset_t stop_signals;
    // The signals must be blocked before any other thread starts, because new threads inherit this
    // mask. A thread with them unblocked could take the signal's default action and end the
    // process before sigwait sees it.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has closed would otherwise kill the process; now the
    // write just reports an error.
    std::signal(SIGPIPE, SIG_IGN);

    // The store is declared before the server that uses it, so it is destroyed after it.
    GatewayStore store(conninfo, options.threads);
    migrate_when_reachable(store);
    GatewayServer server(store, options);
    if (!server.valid()) {
        log_line("Gateway", "Cannot load the TLS certificate " + options.tls_certificate.string() + " or its key");
        return 1;
    }
    const int port = server.bind();
    if (port < 0) {
        log_line("Gateway", "Cannot listen on " + options.host + ":" + std::to_string(options.port));
        return 1;
    }
    // The lambda holds server by reference, so this thread has to be joined before serve returns.
    // The early returns above come before it starts and have nothing to join.
    std::thread stopper([&server, stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        server.stop();
    });
    // Prints the port that bind returned rather than the one asked for.
    std::printf("listening: %s://%s:%d/api/v1\n", options.tls_certificate.empty() ? "http" : "https",
                options.host.c_str(), port);
    // Output to a pipe or file is buffered, so without the flush a program waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);
    const bool served = server.serve();
    // serve() also ends when the socket fails: wake the signal thread so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // Destroying a std::thread that was not joined would terminate the process.
    stopper.join();
    log_line("Gateway", "Stopped");
    return served ? 0 : 1;
}

} // namespace

// Exit codes are 0 for success, 1 for a failure reported in the log and 2 for wrong usage. Apart
// from serve, each command runs once against the store, prints its result and ends.
int main(int argc, char** argv)
{
    const Arguments arguments = parse(argc, argv);
    // Answered before the connection string is checked, so it works without a database.
    if (arguments.options.count("version")) {
        std::cout << "quorvantel-gateway " << QV_GATEWAY_VERSION << std::endl;
        return 0;
    }
    // getenv answers null for an unset variable, which must not reach std::string, hence the empty
    // text below. --db wins over the variable.
    const char* from_environment = std::getenv("QV_GATEWAY_DB");
    const std::string conninfo = option(arguments, "db", from_environment ? from_environment : "");
    if (arguments.command.empty() || conninfo.empty()) {
        std::cerr << "usage: quorvantel-gateway serve|add-site TENANT [NAME]|rotate-site-key TENANT|"
                     "disable-site TENANT|set-admin-key|migrate (--db CONNINFO or QV_GATEWAY_DB) [--listen HOST] "
                     "[--port N] [--backup-dir DIR] [--web-dir DIR] [--keep-backups N] "
                     "[--tls-cert FILE --tls-key FILE] [--behind-tls-proxy]\n"
                     "       quorvantel-gateway --version\n";
        return 2;
    }
    try {
        if (arguments.command == "serve")
            return serve(arguments, conninfo);
        // These commands make their store calls one after another, so one connection is enough.
        GatewayStore store(conninfo, 1);
        // The schema is brought up to date before any of these commands, so add-site also works on
        // a new database; for migrate this is the whole job.
        migrate_when_reachable(store);
        if (arguments.command == "migrate")
            return 0;
        if (arguments.command == "add-site" && !arguments.positional.empty()) {
            const std::string tenant = arguments.positional[0];
            // Without a name the site is shown under its tenant id.
            const std::string name = arguments.positional.size() > 1 ? arguments.positional[1] : tenant;
            const std::string key = store.add_site(tenant, name);
            // The store keeps only a digest, so this output is the one chance to note the key.
            std::cout << "tenant: " << tenant << "\napi key: " << key << std::endl;
            return 0;
        }
        if (arguments.command == "rotate-site-key" && !arguments.positional.empty()) {
            const std::string tenant = arguments.positional[0];
            const std::string key = store.rotate_site_key(tenant);
            std::cout << "tenant: " << tenant << "\napi key: " << key << std::endl;
            return 0;
        }
        if (arguments.command == "disable-site" && !arguments.positional.empty()) {
            // Throws for an unknown site, so the confirmation is printed only after the site was
            // really disabled.
            store.disable_site(arguments.positional[0]);
            std::cout << "disabled: " << arguments.positional[0] << std::endl;
            return 0;
        }
        if (arguments.command == "set-admin-key") {
            const std::string key = random_secret("qva_");
            // Stored before it is printed, so a key that could not be saved is never shown. This
            // also ends the admin sessions that are open.
            store.set_admin_key(key);
            std::cout << "admin key: " << key << std::endl;
            return 0;
        }
        std::cerr << "unknown command: " << arguments.command << "\n";
        return 2;
    } catch (const std::exception& error) {
        log_line("Gateway", error.what());
        return 1;
    }
}
