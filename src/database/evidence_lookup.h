#pragma once
// Read-only look-ups about clock evidence for the pages that offer it: which
// ledger rows have some, and whether a chunk a row points to is still being
// recorded. Kept apart from clock_evidence.h, which the whole database
// facade includes.

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace qv {

class DatabaseManager;

// The attendance rows among attendance_ids that have evidence (one indexed
// look-up each), so a page offers "Evidence" only where there is some.
std::set<std::int64_t> attendance_with_evidence(DatabaseManager& db, const std::vector<std::int64_t>& attendance_ids);

// True when the recordings index has a row for the chunk. A recorder indexes
// its chunk when it closes it, so a chunk on the disk without a row is being
// recorded right now.
bool chunk_is_indexed(DatabaseManager& db, const std::filesystem::path& chunk);

} // namespace qv
