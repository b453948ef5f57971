/*
 * Answers yes-or-no questions about clock evidence and recordings with one-row probes, where LIMIT
 * 1 stops at the first match and no column is read.
 */
#include "database/evidence_lookup.h"

#include "database/db_manager.h"
#include "database/sqlite_statement.h"

namespace qv {

std::set<std::int64_t> attendance_with_evidence(DatabaseManager& db, const std::vector<std::int64_t>& attendance_ids)
{
    std::set<std::int64_t> found;
    if (attendance_ids.empty())
        return found;
    Statement lookup(db.get_connection(), "SELECT 1 FROM clock_evidence WHERE attendance_id = ? LIMIT 1");
    for (const std::int64_t id : attendance_ids) {
        // One prepared statement serves every id, so it is reset before each new binding.
        lookup.reset();
        lookup.bind_all(id);
        if (lookup.step())
            found.insert(id);
    }
    return found;
}

bool chunk_is_indexed(DatabaseManager& db, const std::filesystem::path& chunk)
{
    Statement lookup(db.get_connection(), "SELECT 1 FROM recordings WHERE file_path = ? LIMIT 1");
    // The path is compared as text, so it must be spelt as it was stored.
    lookup.bind_all(chunk.string());
    return lookup.step();
}

} // namespace qv
