#pragma once
// Evidence of a clock-in or clock-out: the face picture the camera saw, the
// place of that frame in the footage, and the figures that let the face
// count. A row is written in the clock event's own transaction and never
// changed; its picture lives in the data folder's "evidence" folder under a
// name the program makes. The picture is written (src/attendance) under the
// name plus kPictureTempSuffix before the transaction and renamed after the
// commit. Pictures are never put in the cloud outbox.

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

// A picture not yet renamed into place: its final name plus this.
inline constexpr const char* kPictureTempSuffix = ".tmp";

// Inside the caller's transaction: inserts the row. `picture` is the file
// name the picture has once renamed; empty when no picture could be stored.
// SQLite errors throw.
void insert_clock_evidence(sqlite3* db, std::int64_t attendance_id, std::int64_t employee_id, ClockEventKind event,
                           const std::string& recorded_at, const std::string& camera_name,
                           const ClockEvidence& evidence, const std::string& picture);

// The start's clean-up of the evidence folder: a temporary picture whose
// final name a row names is a clock event that committed before a crash
// could rename it, so the rename is finished; other temporary files and the
// pictures no row names (a prune, a crash before the commit) are removed.
// Returns how many files were removed.
int remove_orphan_evidence_pictures(DatabaseManager& db);

// The evidence of an attendance row, oldest first (its clock-in, then clock-outs).
std::vector<EvidenceRecord> evidence_for_attendance(DatabaseManager& db, std::int64_t attendance_id);
// True when the referenced chunk is still on the disk.
bool footage_still_exists(const FootageReference& footage);

} // namespace qv
