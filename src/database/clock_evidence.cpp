#include "database/clock_evidence.h"

#include "database/db_manager.h"
#include "database/sqlite_statement.h"
#include "utils/file_descriptor.h"
#include "utils/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempSuffix = ".tmp";

const char* event_word(ClockEventKind event) { return event == ClockEventKind::ClockIn ? "clock_in" : "clock_out"; }

// "2026-12-02_a12_clock_in_101530123.jpg" from "2026-12-02 10:15:30.123": made
// from numbers and fixed words only, never from anything a camera or a person typed.
std::string picture_name(std::int64_t attendance_id, ClockEventKind event, const std::string& recorded_at)
{
    std::string digits;
    for (std::size_t i = 11; i < recorded_at.size(); ++i)
        if (recorded_at[i] >= '0' && recorded_at[i] <= '9')
            digits += recorded_at[i];
    return recorded_at.substr(0, 10) + "_a" + std::to_string(attendance_id) + "_" + event_word(event) + "_" + digits +
           ".jpg";
}

// The whole picture under a temporary name, flushed, then renamed into place
// and the folder flushed: a crash leaves either no picture or a whole one
// (and perhaps a temporary file the next start removes). Empty when it worked.
std::string write_picture(const fs::path& folder, const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return "cannot make the folder: " + ec.message();
    const fs::path temp = folder / (name + kTempSuffix);
    const fs::path final_path = folder / name;
    FileDescriptor file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (file.fd < 0)
        return std::string("cannot create the file: ") + std::strerror(errno);
    const auto fail = [&](const char* what) {
        const std::string reason = std::string(what) + std::strerror(errno);
        ::unlink(temp.c_str());
        return reason;
    };
    if (!write_all(file.fd, reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        return fail("cannot write the file: ");
    if (::fsync(file.fd) != 0)
        return fail("cannot flush the file: ");
    if (!file.close_now())
        return fail("cannot close the file: ");
    if (::rename(temp.c_str(), final_path.c_str()) != 0)
        return fail("cannot rename the file: ");
    if (FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

EvidenceRecord read_record(const Statement& row, const fs::path& folder)
{
    EvidenceRecord record;
    record.id = row.get_int64("id");
    record.attendance_id = row.get_int64("attendance_id");
    record.employee_id = row.get_int64("employee_id");
    record.event = row.get_text("event") == "clock_out" ? ClockEventKind::ClockOut : ClockEventKind::ClockIn;
    record.recorded_at = row.get_text("recorded_at");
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
    if (const std::string chunk = row.get_text("footage_path"); !chunk.empty())
        record.footage = FootageReference{chunk, row.get_int64("footage_offset_ms")};
    return record;
}

} // namespace

fs::path evidence_folder(const fs::path& db_path) { return db_path.parent_path() / "evidence"; }

std::optional<fs::path> insert_clock_evidence(sqlite3* db, const fs::path& db_path, std::int64_t attendance_id,
                                              std::int64_t employee_id, ClockEventKind event,
                                              const std::string& recorded_at, const std::string& camera_name,
                                              const ClockEvidence& evidence)
{
    const fs::path folder = evidence_folder(db_path);
    std::string picture;
    if (evidence.picture_jpeg.empty()) {
        log_line("Evidence", "No face picture for attendance row " + std::to_string(attendance_id) +
                                 ": the evidence is stored without one");
    } else {
        const std::string name = picture_name(attendance_id, event, recorded_at);
        if (const std::string failure = write_picture(folder, name, evidence.picture_jpeg); failure.empty())
            picture = name;
        else
            log_line("Evidence", "Face picture for attendance row " + std::to_string(attendance_id) +
                                     " not stored (" + failure + "): the evidence is marked missing");
    }
    Statement insert(db, "INSERT INTO clock_evidence (attendance_id, employee_id, event, recorded_at, camera_id, "
                         "camera_name, picture, similarity, face_height_px, sharpness, detector_score, yaw, pitch, "
                         "footage_path, footage_offset_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const EvidenceFigures& f = evidence.figures;
    insert.bind_all(attendance_id, employee_id, event_word(event), recorded_at, evidence.camera_id, camera_name,
                    picture, f.similarity, f.face_height_px, f.sharpness, f.detector_score, f.yaw, f.pitch,
                    evidence.footage ? evidence.footage->chunk_path : std::string(),
                    evidence.footage ? std::optional<std::int64_t>(evidence.footage->offset_ms) : std::nullopt);
    try {
        insert.run();
    } catch (...) {
        if (!picture.empty())
            fs::remove(folder / picture);
        throw;
    }
    return picture.empty() ? std::nullopt : std::optional<fs::path>(folder / picture);
}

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
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string ext = path.extension().string();
        if (!it->is_regular_file(ec) || (ext != ".jpg" && ext != kTempSuffix))
            continue;
        if (named.contains(path.filename().string()))
            continue;
        if (fs::remove(path, ec))
            ++removed;
    }
    if (removed > 0)
        log_line("Evidence", "Removed " + std::to_string(removed) + " face picture(s) without an evidence row");
    return removed;
}

std::vector<EvidenceRecord> evidence_for_attendance(DatabaseManager& db, std::int64_t attendance_id)
{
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
    std::error_code ec;
    return !footage.chunk_path.empty() && fs::is_regular_file(footage.chunk_path, ec);
}

} // namespace qv
