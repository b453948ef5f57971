/*
 * Stores the evidence of clock events, reads it back, and brings the picture folder in line with
 * the rows. A row holds only the picture's file name; the folder is worked out from the database
 * path each time, so the two can move together. The insert joins the caller's transaction while
 * the picture file is placed outside it, and the clean-up settles what a stop between the two
 * leaves behind.
 */
#include "database/clock_evidence.h"

#include "database/db_manager.h"
#include "database/sqlite_statement.h"
#include "utils/file_descriptor.h"
#include "utils/log.h"

#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

const char* event_word(ClockEventKind event) { return event == ClockEventKind::ClockIn ? "clock_in" : "clock_out"; }

EvidenceRecord read_record(const Statement& row, const fs::path& folder)
{
    EvidenceRecord record;
    record.id = row.get_int64("id");
    record.attendance_id = row.get_int64("attendance_id");
    record.employee_id = row.get_int64("employee_id");
    // Any word other than "clock_out" reads as a clock-in.
    record.event = row.get_text("event") == "clock_out" ? ClockEventKind::ClockOut : ClockEventKind::ClockIn;
    record.recorded_at = row.get_text("recorded_at");
    // A NULL camera stays an empty optional instead of turning into camera 0.
    if (!row.is_null("camera_id"))
        record.camera_id = row.get_int64("camera_id");
    record.camera_name = row.get_text("camera_name");
    if (const std::string picture = row.get_text("picture"); !picture.empty())
        record.picture = folder / picture;
    record.figures.similarity = row.get_double("similarity");
    record.figures.face_height_px = static_cast<int>(row.get_int64("face_height_px"));
    record.figures.sharpness = row.get_double("sharpness");
    record.figures.detector_score = row.get_double("detector_score");
    record.figures.yaw = static_cast<int>(row.get_int64("yaw"));
    record.figures.pitch = static_cast<int>(row.get_int64("pitch"));
    // An empty path is how the insert marks a camera that was not recording.
    if (const std::string chunk = row.get_text("footage_path"); !chunk.empty())
        record.footage = FootageReference{chunk, row.get_int64("footage_offset_ms")};
    return record;
}

} // namespace

fs::path evidence_folder(const fs::path& db_path) { return db_path.parent_path() / "evidence"; }

void insert_clock_evidence(sqlite3* db, std::int64_t attendance_id, std::int64_t employee_id, ClockEventKind event,
                           const std::string& recorded_at, const std::string& camera_name,
                           const ClockEvidence& evidence, const std::string& picture)
{
    Statement insert(db, "INSERT INTO clock_evidence (attendance_id, employee_id, event, recorded_at, camera_id, "
                         "camera_name, picture, similarity, face_height_px, sharpness, detector_score, yaw, pitch, "
                         "footage_path, footage_offset_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const EvidenceFigures& f = evidence.figures;
    // The values follow the column list above one for one; a new column needs its place in both.
    // The JPEG bytes are not stored here, only the file name.
    insert.bind_all(attendance_id, employee_id, event_word(event), recorded_at, evidence.camera_id, camera_name,
                    picture, f.similarity, f.face_height_px, f.sharpness, f.detector_score, f.yaw, f.pitch,
                    evidence.footage ? evidence.footage->chunk_path : std::string(),
                    evidence.footage ? std::optional<std::int64_t>(evidence.footage->offset_ms) : std::nullopt);
    insert.run();
}

// Must not run while a clock event is between writing its temporary picture and its commit: no row
// names that file yet, so it would be removed.
int remove_orphan_evidence_pictures(DatabaseManager& db)
{
    const fs::path folder = evidence_folder(db.db_path());
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return 0;
    std::set<std::string> named;
    Statement rows(db.get_connection(), "SELECT picture FROM clock_evidence WHERE picture != ''");
    while (rows.step())
        named.insert(rows.get_text(0));
    int removed = 0;
    int finished = 0;
    // increment(ec) overwrites the error of a failed removal, so one stubborn file does not end
    // the walk; a failed step through the folder does.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string ext = path.extension().string();
        // Files with other extensions are left alone, whoever put them there.
        if (!it->is_regular_file(ec) || (ext != ".jpg" && ext != kPictureTempSuffix))
            continue;
        const std::string name = path.filename().string();
        if (named.contains(name))
            continue;
        // For "a.jpg.tmp" the extension is ".tmp" and the stem "a.jpg"; a row naming "a.jpg" shows
        // that the event committed and only the rename is owed.
        if (ext == kPictureTempSuffix && named.contains(path.stem().string())) {
            std::error_code renamed;
            fs::rename(path, folder / path.stem(), renamed);
            if (!renamed) {
                ++finished;
                continue;
            }
        }
        if (fs::remove(path, ec))
            ++removed;
    }
    if (finished > 0) {
        // A rename is a change to the folder, so the folder itself is synced to make the new names
        // last through a power cut.
        if (FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; dir.fd >= 0)
            ::fsync(dir.fd);
        log_line("Evidence", "Finished placing " + std::to_string(finished) + " face picture(s) a stop interrupted");
    }
    if (removed > 0)
        log_line("Evidence", "Removed " + std::to_string(removed) + " face picture(s) without an evidence row");
    return removed;
}

std::vector<EvidenceRecord> evidence_for_attendance(DatabaseManager& db, std::int64_t attendance_id)
{
    // read_record takes columns by name, so SELECT * does not tie it to the table's column order.
    // Ids grow with each insert, which gives the order of events.
    Statement rows(db.get_connection(), "SELECT * FROM clock_evidence WHERE attendance_id = ? ORDER BY id");
    rows.bind_all(attendance_id);
    const fs::path folder = evidence_folder(db.db_path());
    std::vector<EvidenceRecord> records;
    while (rows.step())
        records.push_back(read_record(rows, folder));
    return records;
}

bool footage_still_exists(const FootageReference& footage)
{
    // The error code form turns an unreadable path into false instead of an exception.
    std::error_code ec;
    return !footage.chunk_path.empty() && fs::is_regular_file(footage.chunk_path, ec);
}

} // namespace qv
