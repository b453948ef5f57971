#pragma once
// PgCluster: a throw-away PostgreSQL cluster for the gateway tests. initdb
// into a temporary folder owned by postgres, its own free port, listening on
// 127.0.0.1 only. Stopped and removed by the destructor; a watchdog process
// does the same should the test process die without it.

#include <filesystem>
#include <string>

namespace qv::gateway::test {

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    void start();
    void stop(); // fast shutdown: connected sessions are ended
    int port() const { return port_; }
    std::string conninfo(const std::string& database) const;
    // A fresh, empty database; returns its connection string.
    std::string create_database(const std::string& name);

private:
    std::filesystem::path folder_;
    int port_ = 0;
    bool running_ = false;
};

int free_port();
// Runs a shell command; returns its exit status.
int run(const std::string& command);
// Runs a command and returns its standard output.
std::string output_of(const std::string& command);

} // namespace qv::gateway::test
