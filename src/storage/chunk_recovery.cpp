#include "storage/chunk_recovery.h"

#include "database/db_manager.h"
#include "storage/chunk_naming.h"
#include "storage/chunk_probe.h"
#include "storage/chunk_writer.h"
#include "utils/log.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "StorageManager";

struct Candidate {
    fs::path path;
    std::int64_t camera_id = 0;
    std::string clean_name;
    QDateTime start;
};

std::optional<std::int64_t> camera_id_of(const std::string& folder, std::string* clean_name)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^cam_(\d{1,18})_(.*)$)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(folder));
    if (!match.hasMatch())
        return std::nullopt;
    *clean_name = match.captured(2).toStdString();
    return match.captured(1).toLongLong();
}

// The chunk's start from its day folder and the "_YYYY-MM-DD_HHMMSS.mp4" end of its name.
std::optional<QDateTime> chunk_start(const std::string& day, const std::string& file)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^.*_(\d{4}-\d{2}-\d{2})_(\d{6})\.mp4$)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(file));
    if (!match.hasMatch() || match.captured(1).toStdString() != day)
        return std::nullopt;
    const QDateTime start(QDate::fromString(match.captured(1), Qt::ISODate),
                          QTime::fromString(match.captured(2), QStringLiteral("HHmmss")));
    if (!start.isValid())
        return std::nullopt;
    return start;
}

void collect(const fs::path& root, std::vector<Candidate>& found, const std::atomic<bool>& stop)
{
    std::error_code ec;
    for (const auto& camera : fs::directory_iterator(root, ec)) {
        std::string clean_name;
        const auto camera_id = camera_id_of(camera.path().filename().string(), &clean_name);
        if (!camera_id || !camera.is_directory(ec))
            continue;
        for (const auto& day : fs::directory_iterator(camera.path(), ec)) {
            if (stop.load() || !day.is_directory(ec))
                continue;
            const std::string day_name = day.path().filename().string();
            for (const auto& file : fs::directory_iterator(day.path(), ec)) {
                const auto start = chunk_start(day_name, file.path().filename().string());
                if (start && file.is_regular_file(ec))
                    found.push_back({fs::absolute(file.path()).lexically_normal(), *camera_id, clean_name, *start});
            }
        }
    }
}

std::map<std::int64_t, std::string> camera_names(DatabaseManager& database)
{
    std::map<std::int64_t, std::string> names;
    try {
        for (const Camera& camera : database.get_cameras())
            if (camera.id)
                names[*camera.id] = camera.name;
    } catch (const std::exception& error) {
        log_line(kLog, std::string("Camera names unavailable for recovered chunks: ") + error.what());
    }
    return names;
}

} // namespace

RecoveryReport recover_interrupted_chunks(DatabaseManager& database, const std::vector<fs::path>& roots,
                                          const std::function<std::set<fs::path>()>& open_chunks,
                                          const std::atomic<bool>& stop)
{
    RecoveryReport report;
    std::vector<Candidate> candidates;
    for (const fs::path& root : roots)
        collect(root, candidates, stop);
    if (candidates.empty() || stop.load())
        return report;

    // Open files first, then the index: a recorder clears its open file only
    // after its row is written, so every chunk is seen as one or the other.
    const std::set<fs::path> open = open_chunks ? open_chunks() : std::set<fs::path>{};
    const auto indexed = database.get_recording_paths();
    if (!indexed) {
        log_line(kLog, "Chunk recovery skipped: the recordings index cannot be read");
        return report;
    }
    const auto names = camera_names(database);

    for (const Candidate& chunk : candidates) {
        if (stop.load())
            break;
        if (open.count(chunk.path) || indexed->count(chunk.path.string()))
            continue;
        std::error_code ec;
        const std::uintmax_t bytes = fs::file_size(chunk.path, ec);
        if (ec)
            continue; // gone or unreadable right now: the next start looks again
        const auto media = measure_chunk(chunk.path);
        const bool keep = media && ChunkWriter::is_keepable(bytes, media->frames);
        if (!keep) {
            fs::remove(chunk.path, ec);
            ++report.discarded;
            continue;
        }
        const auto name = names.find(chunk.camera_id);
        const QDateTime end = chunk.start.addMSecs(media->duration_ms);
        if (database.add_recording(chunk.camera_id, name != names.end() ? name->second : chunk.clean_name,
                                   day_folder_name(chunk.start), time_of_day_text(chunk.start), time_of_day_text(end),
                                   chunk.path.string(), static_cast<std::int64_t>(bytes), media->duration_ms / 1000))
            ++report.indexed;
    }
    if (report.indexed || report.discarded)
        log_line(kLog, "Recovered " + std::to_string(report.indexed) + " chunk(s) left by an interrupted run; " +
                           std::to_string(report.discarded) + " without playable video removed");
    return report;
}

} // namespace qv
