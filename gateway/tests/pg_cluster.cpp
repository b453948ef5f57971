/*
 * Sets up and runs a private PostgreSQL server by calling its command-line tools through the
 * shell. The constructor makes the folder, picks the port, runs initdb, leaves a watchdog behind
 * and then starts the server. Folder and port stay the same for the object's life, so after stop()
 * and start() the databases are still there and earlier connection strings work again. The shell
 * and port helpers also serve the other test files.
 */
#include "pg_cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace qv::gateway::test {

namespace fs = std::filesystem;

namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

// PostgreSQL's server tools refuse to run as root, so a root test process switches to the postgres
// user for them.
std::string as_postgres(const std::string& command)
{
    return getuid() == 0 ? "runuser -u postgres -- " + command : command;
}

} // namespace

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // Gives -1 when the shell was ended by a signal or could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(const std::string& command)
{
    // The deleter closes the pipe and waits for the command on every way out, but its exit status
    // is lost.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string text;
    std::array<char, 4096> buffer{};
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), count);
    return text;
}

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so bind picks a free one and getsockname writes it back into
    // `address`. The socket is closed again so that the caller's server can bind that port.
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

PgCluster::PgCluster()
{
    // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string.
    std::string pattern = (fs::temp_directory_path() / "qv-gateway-pg-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    folder_ = pattern;
    // The folder belongs to root at this point and is closed to others; initdb, run as postgres,
    // could not write into it without the chown.
    if (getuid() == 0) {
        const passwd* postgres = getpwnam("postgres");
        if (!postgres || chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
            throw std::runtime_error("the postgres user is missing");
    }
    port_ = free_port();
    const std::string data = (folder_ / "data").string();
    if (run(as_postgres(kBin + "initdb -D " + data + " -A trust -U postgres -E UTF8 --no-sync >/dev/null")) != 0)
        throw std::runtime_error("initdb failed");
    // Should this process die without its destructor, the cluster still goes.
    run("setsid sh -c 'while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
        as_postgres(kBin + "pg_ctl -D " + data + " -m immediate stop") + " >/dev/null 2>&1; rm -rf " +
        folder_.string() + "' </dev/null >/dev/null 2>&1 &");
    start();
}

PgCluster::~PgCluster()
{
    stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void PgCluster::start()
{
    const std::string data = (folder_ / "data").string();
    // The socket goes into the cluster's own folder, and -F turns off fsync, which throw-away data
    // does not need.
    const std::string options = "-k " + folder_.string() + " -p " + std::to_string(port_) +
                                " -h 127.0.0.1 -F -c max_connections=200 -c shared_buffers=32MB";
    if (run(as_postgres(kBin + "pg_ctl -D " + data + " -o \"" + options + "\" -l " + (folder_ / "log").string() +
                        " -w start >/dev/null")) != 0)
        throw std::runtime_error("PostgreSQL did not start; see " + (folder_ / "log").string());
    running_ = true;
}

void PgCluster::stop()
{
    // Makes a second stop harmless, such as the destructor's after a test has stopped the server
    // itself.
    if (!running_)
        return;
    run(as_postgres(kBin + "pg_ctl -D " + (folder_ / "data").string() + " -m fast -w stop >/dev/null"));
    running_ = false;
}

std::string PgCluster::conninfo(const std::string& database) const
{
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=" + database +
           " connect_timeout=3";
}

std::string PgCluster::create_database(const std::string& name)
{
    // The name stands unquoted in the SQL, where PostgreSQL folds it to lower case, while conninfo
    // keeps it as given: use lower-case letters, digits and underscores.
    if (run("psql -q -h 127.0.0.1 -p " + std::to_string(port_) + " -U postgres -d postgres -c 'CREATE DATABASE " +
            name + "' >/dev/null") != 0)
        throw std::runtime_error("cannot create database " + name);
    return conninfo(name);
}

} // namespace qv::gateway::test
