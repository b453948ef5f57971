#pragma once
// Evidence of a clock-in or clock-out: the face picture the camera saw, the
// place of that frame in the footage, and the figures that let the face
// count. A row is written in the clock event's own transaction and never
// changed; its picture lives in the data folder's "evidence" folder under a
// name the program makes. Pictures are never put in the cloud outbox.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DatabaseManager;

// The figures that decided a face counted.
struct EvidenceFigures {
    double similarity = 0.0;    // cosine similarity to the person's enrolled vectors
    int face_height_px = 0;     // in the camera's own pixels
    double sharpness = 0.0;
    double detector_score = 0.0;
    int yaw = 0;                // degrees
    int pitch = 0;              // degrees
};

// Where the frame plays in the recorded footage.
struct FootageReference {
    std::string chunk_path;
    std::int64_t offset_ms = 0;
};

// What a camera hands over with a clock event.
struct ClockEvidence {
    std::optional<std::int64_t> camera_id;
    std::vector<unsigned char> picture_jpeg; // empty: no picture could be made
    EvidenceFigures figures;
    std::optional<FootageReference> footage; // nothing: the camera was not recording
};

// Made only when the clock event happens (the picture costs an encode).
using EvidenceSource = std::function<ClockEvidence()>;

enum class ClockEventKind { ClockIn, ClockOut };

// One stored row.
struct EvidenceRecord {
    std::int64_t id = 0;
    std::int64_t attendance_id = 0;
    std::int64_t employee_id = 0;
    ClockEventKind event = ClockEventKind::ClockIn;
    std::string recorded_at;            // local "yyyy-MM-dd HH:mm:ss.zzz"
    std::optional<std::int64_t> camera_id;
    std::string camera_name;
    std::optional<std::filesystem::path> picture; // full path; nothing when the picture could not be stored
    EvidenceFigures figures;
    std::optional<FootageReference> footage;
};

// The folder of the pictures: "evidence" beside the database file.
std::filesystem::path evidence_folder(const std::filesystem::path& db_path);

// Inside the caller's transaction: writes the picture (a temporary name,
// flushed to the disk, then renamed, so a crash never leaves half a picture)
// and inserts the row. A picture that cannot be written (disk full) leaves
// the row marked missing with one log line; SQLite errors throw. Returns the
// picture written, for the caller to remove should its transaction fail.
std::optional<std::filesystem::path> insert_clock_evidence(sqlite3* db, const std::filesystem::path& db_path,
                                                           std::int64_t attendance_id, std::int64_t employee_id,
                                                           ClockEventKind event, const std::string& recorded_at,
                                                           const std::string& camera_name,
                                                           const ClockEvidence& evidence);

// Removes the pictures (and leftover temporary files) no row names: what a
// crash between the picture and the commit, or a prune, left behind.
// Returns how many files were removed.
int remove_orphan_evidence_pictures(DatabaseManager& db);

// The evidence of an attendance row, oldest first (its clock-in, then clock-outs).
std::vector<EvidenceRecord> evidence_for_attendance(DatabaseManager& db, std::int64_t attendance_id);
// True when the referenced chunk is still on the disk.
bool footage_still_exists(const FootageReference& footage);

} // namespace qv
