#pragma once
// What the evidence dialog reads, as calls for a background thread: the rows
// and their face pictures, then where each row's footage stands. Both may
// touch a share (the data folder, the recordings), so the window's thread
// never calls them.

#include "database/clock_evidence.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qv {

class DatabaseManager;

// One clock event with its decoded picture (null when it is missing or unreadable).
struct EvidenceItem {
    EvidenceRecord record;
    QImage picture;
};

// Where a clock event's footage stands.
struct FootageState {
    enum class Kind {
        NoFootage,  // the camera was not recording
        Purged,     // the chunk is gone (retention, quota, deleted)
        Recorded,   // a closed chunk
        Recording,  // the chunk is still open: it plays as far as it is written
        Unanswered, // the storage did not answer in time (an offline share)
    };
    Kind kind = Kind::NoFootage;
    std::filesystem::path chunk; // where it plays from (it may have moved below the archive folder)
};

// The attendance row's clock events, oldest first, with their pictures.
std::vector<EvidenceItem> load_evidence_items(DatabaseManager& db, std::int64_t attendance_id);

// Looks for the chunk where it was written, then below the storage folders
// (an archive that moved), and asks the index whether it is still open.
FootageState locate_footage(DatabaseManager& db, const std::optional<FootageReference>& footage);

} // namespace qv
