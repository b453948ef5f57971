#pragma once
// ConnectionPool: PostgreSQL connections shared by the request threads. A
// connection is handed to one thread at a time; one that broke (the server
// restarted or went away) is dropped instead of returned, so the next request
// connects afresh and the gateway recovers without a restart of its own.

#include <pqxx/pqxx>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::gateway {

// The database cannot be reached right now; requests answer 503 and are retried by the sites.
class DatabaseUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConnectionPool {
public:
    ConnectionPool(std::string conninfo, int max_connections);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Runs work on a pooled connection. Connection failures become DatabaseUnavailable
    // (and the connection is dropped); other errors pass through unchanged.
    template <typename Work>
    auto with_connection(Work&& work) -> decltype(work(std::declval<pqxx::connection&>()));

private:
    std::unique_ptr<pqxx::connection> _take();
    void _give_back(std::unique_ptr<pqxx::connection> connection);
    void _drop();

    const std::string conninfo_;
    const int max_connections_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    int open_ = 0;
};

// True for errors that mean the server is gone or not accepting work (shutdown, restart, connection lost).
bool is_connection_failure(const pqxx::sql_error& error);

template <typename Work>
auto ConnectionPool::with_connection(Work&& work) -> decltype(work(std::declval<pqxx::connection&>()))
{
    std::unique_ptr<pqxx::connection> connection = _take();
    try {
        if constexpr (std::is_void_v<decltype(work(*connection))>) {
            work(*connection);
            _give_back(std::move(connection));
        } else {
            auto result = work(*connection);
            _give_back(std::move(connection));
            return result;
        }
    } catch (const pqxx::broken_connection& error) {
        connection.reset();
        _drop();
        throw DatabaseUnavailable(error.what());
    } catch (const pqxx::in_doubt_error& error) {
        connection.reset();
        _drop();
        throw DatabaseUnavailable(error.what());
    } catch (const pqxx::sql_error& error) {
        const bool gone = is_connection_failure(error);
        if (gone || !connection->is_open()) {
            connection.reset();
            _drop();
            throw DatabaseUnavailable(error.what());
        }
        _give_back(std::move(connection));
        throw;
    } catch (...) {
        if (connection && connection->is_open())
            _give_back(std::move(connection));
        else {
            connection.reset();
            _drop();
        }
        throw;
    }
}

} // namespace qv::gateway
