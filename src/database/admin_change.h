#pragma once
// AdminChange: one administrator change and its audit trail, committed
// together. It opens a write transaction on this thread's connection; the
// store calls made while it is open join it, record() adds one row to the
// trail (who: the console, when, what, old -> new) and its outbox event, and
// commit() keeps everything. Destroyed without commit(), it keeps nothing.
// Secret values are written to the trail masked, never in clear.

#include "database/sqlite_statement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class DatabaseManager;
struct SettingKey;

inline constexpr const char* kAdminActor = "console";
inline constexpr const char* kMaskedValue = "***";

struct AdminAuditEntry {
    std::int64_t id = 0;
    std::string changed_at; // local "yyyy-MM-dd HH:mm:ss"
    std::string actor;
    std::string action;
    std::string old_value;
    std::string new_value;
};

class AdminChange {
public:
    explicit AdminChange(DatabaseManager& db);
    AdminChange(const AdminChange&) = delete;
    AdminChange& operator=(const AdminChange&) = delete;

    void record(const std::string& action, const std::string& old_value, const std::string& new_value);
    // Writes a setting and records it when its value changes (masked when the key is a secret).
    void set_setting(const SettingKey& key, const std::string& value);
    void commit();

private:
    DatabaseManager& db_;
    Transaction transaction_;
};

// The newest entries first.
std::vector<AdminAuditEntry> recent_admin_changes(DatabaseManager& db, int limit = 50);

} // namespace qv
