#pragma once
// Start-up recovery of chunks that an interrupted run (a crash, a kill, a
// power cut) left without an index row: every chunk file in the recording
// layout (cam_{id}_{name}/YYYY-MM-DD/{name}_YYYY-MM-DD_HHMMSS.mp4) inside a
// camera folder of this workstation that has no row and that no recorder is
// writing is measured from its contents and indexed once with its real
// duration. A file that was read through and holds no playable frame is
// deleted; a file that could not be read (no permission, an I/O error, a
// share that does not answer) is kept, named in the log and tried again at
// the next start.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace qv {

class DatabaseManager;

struct RecoveryReport {
    int indexed = 0;
    int discarded = 0;
    int unreadable = 0; // kept for the next start
};

// open_chunks: the files recorders are writing, asked after the folders are
// read. stop: checked between files.
RecoveryReport recover_interrupted_chunks(DatabaseManager& database, const std::vector<std::filesystem::path>& roots,
                                          const std::function<std::set<std::filesystem::path>()>& open_chunks,
                                          const std::atomic<bool>& stop);

} // namespace qv
