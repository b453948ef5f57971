/*
 * Turns an attendance id into rows with decoded pictures, and a footage reference into a state and
 * the path it plays from. The two calls share nothing but the database, and the second handles one
 * reference at a time.
 */
#include "ui/evidence/evidence_loading.h"

#include "database/db_manager.h"
#include "database/evidence_lookup.h"
#include "storage/footage_clips.h"
#include "storage/storage_config.h"

#include <QImageReader>
#include <QString>

namespace qv {

std::vector<EvidenceItem> load_evidence_items(DatabaseManager& db, std::int64_t attendance_id)
{
    std::vector<EvidenceItem> items;
    for (EvidenceRecord& record : evidence_for_attendance(db, attendance_id)) {
        EvidenceItem item{std::move(record), QImage()};
        // Reads the path from item because record has just been moved from. A failed read gives a
        // null image and the row is kept.
        if (item.record.picture)
            item.picture = QImageReader(QString::fromStdString(item.record.picture->string())).read();
        items.push_back(std::move(item));
    }
    return items;
}

FootageState locate_footage(DatabaseManager& db, const std::optional<FootageReference>& footage)
{
    if (!footage || footage->chunk_path.empty())
        return {};
    const std::filesystem::path written = footage->chunk_path;
    std::optional<std::filesystem::path> found;
    if (footage_still_exists(*footage)) {
        found = written;
    } else {
        const StorageSettings settings = StorageConfig::read(db);
        for (const std::filesystem::path& folder : {settings.nas_path, settings.local_dir}) {
            if (folder.empty())
                continue;
            const std::filesystem::path moved = resolve_clip_path(written, folder);
            if (moved != written && footage_still_exists({moved.string(), 0})) {
                found = moved;
                break;
            }
        }
    }
    if (!found)
        return {FootageState::Kind::Purged, written};
    // The index may know the chunk under its old or its new path, so a hit on either means it is
    // closed.
    const bool open = !chunk_is_indexed(db, written) && !chunk_is_indexed(db, *found);
    return {open ? FootageState::Kind::Recording : FootageState::Kind::Recorded, *found};
}

} // namespace qv
