/*
 * Hands out connections under one mutex, with open_ counting those idle, in use or being opened. A
 * taken connection must end in exactly one _give_back or _drop, otherwise its place stays occupied
 * and waiting threads may never wake.
 */
#include "connection_pool.h"

namespace qv::gateway {

ConnectionPool::ConnectionPool(std::string conninfo, int max_connections)
    : conninfo_(std::move(conninfo)), max_connections_(max_connections)
{
}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<pqxx::connection> ConnectionPool::_take()
{
    {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] { return !idle_.empty() || open_ < max_connections_; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        // The place is reserved before the lock is released, so connecting blocks nobody else and
        // the limit still holds.
        ++open_;
    }
    try {
        return std::make_unique<pqxx::connection>(conninfo_);
    } catch (const std::exception& error) {
        _drop();
        throw DatabaseUnavailable(error.what());
    }
}

void ConnectionPool::_give_back(std::unique_ptr<pqxx::connection> connection)
{
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(connection));
    }
    available_.notify_one();
}

void ConnectionPool::_drop()
{
    {
        std::lock_guard lock(mutex_);
        --open_;
        // The server went away: the idle connections are as dead as this one.
        open_ -= int(idle_.size());
        idle_.clear();
    }
    // Several places may be free now: with open_ at 5 and 2 idle, 2 remain counted.
    available_.notify_all();
}

bool is_connection_failure(const pqxx::sql_error& error)
{
    // Class 08 is connection exceptions; 57P covers shutdowns such as 57P01, but not 57014, a
    // cancelled query.
    const std::string state = error.sqlstate();
    return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0;
}

} // namespace qv::gateway
