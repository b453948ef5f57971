// Cameras: the video sources, with the sector mode each belongs to.

#include "database/db_manager.h"

#include "database/camera_secret.h"
#include "database/camera_source_kind.h"
#include "utils/log.h"


namespace qv {

namespace {

constexpr const char* kDefaultMode = "office";

// Cameras are always stored with a mode; an empty one means the default mode.
const std::string& stored_mode(const std::string& mode)
{
    static const std::string fallback = kDefaultMode;
    return mode.empty() ? fallback : mode;
}

// The words of the live kinds (network streams and webcams) as an SQL list:
// fixed words of our own, never outside text.
std::string live_type_words()
{
    std::string list;
    for (const CameraSourceKind kind : {CameraSourceKind::Network, CameraSourceKind::Webcam})
        for (const std::string_view word : camera_source_kind_words(kind))
            list += (list.empty() ? "'" : ", '") + std::string(word) + "'";
    return list;
}

int positive_or(std::int64_t value, int fallback) { return value > 0 ? static_cast<int>(value) : fallback; }

// Rows written by older versions or by hand may hold NULLs and zeros; the
// rest of the program relies on usable values.
Camera read_camera(const Statement& row)
{
    Camera camera;
    camera.id = row.get_int64("id");
    camera.name = row.get_text("name");
    camera.source = row.get_text("source");
    SourcePasswords passwords;
    if (unseal_source_passwords(row.get_text("source_secret"), passwords)) {
        camera.source = join_source_passwords(camera.source, passwords);
    } else {
        log_line_once("camera password " + std::to_string(*camera.id), "DB",
                      "The password of camera #" + std::to_string(*camera.id) +
                          " cannot be decrypted for this user; the camera connects without it");
    }
    camera.camera_type = row.get_text("camera_type");
    camera.location = row.get_text("location");
    camera.is_active = row.get_int64("is_active") != 0;
    camera.fps = positive_or(row.get_int64("fps"), 30);
    camera.width = positive_or(row.get_int64("width"), 1280);
    camera.height = positive_or(row.get_int64("height"), 720);
    camera.mode = stored_mode(row.get_text("mode"));
    return camera;
}

} // namespace

std::int64_t DatabaseManager::add_camera(Camera& camera)
{
    sqlite3* db = get_connection();
    const SplitSource split = split_source_passwords(camera.source);
    Statement statement(db, "INSERT INTO cameras (name, source, source_secret, camera_type, location, is_active, fps, "
                            "width, height, mode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    statement
        .bind_all(camera.name, split.source, seal_source_passwords(split.passwords), camera.camera_type,
                  camera.location, camera.is_active, camera.fps, camera.width, camera.height, stored_mode(camera.mode))
        .run();
    camera.id = sqlite3_last_insert_rowid(db);
    return *camera.id;
}

void DatabaseManager::update_camera(const Camera& camera)
{
    if (!camera.id)
        return;
    const SplitSource split = split_source_passwords(camera.source);
    Statement statement(get_connection(),
                        "UPDATE cameras SET name = ?, source = ?, source_secret = ?, camera_type = ?, location = ?, "
                        "is_active = ?, fps = ?, width = ?, height = ?, mode = ? WHERE id = ?");
    statement
        .bind_all(camera.name, split.source, seal_source_passwords(split.passwords), camera.camera_type,
                  camera.location, camera.is_active, camera.fps, camera.width, camera.height, stored_mode(camera.mode),
                  *camera.id)
        .run();
}

void DatabaseManager::delete_camera(std::int64_t camera_id)
{
    // Zones and recordings of the camera stay: foreign keys are not enforced.
    Statement statement(get_connection(), "DELETE FROM cameras WHERE id = ?");
    statement.bind_all(camera_id).run();
}

std::vector<Camera> DatabaseManager::get_cameras(bool active_only, const std::optional<std::string>& mode)
{
    // Live sources come first so that the grid fills with real cameras before
    // files and synthetic scenes. The mode filter compares the mode as it is
    // read back, so a row without a mode counts as an "office" camera.
    static const std::string query =
        "SELECT id, name, source, source_secret, camera_type, location, is_active, fps, width, height, mode "
        "FROM cameras "
        "WHERE (?1 = 0 OR is_active = 1) "
        "AND (?2 IS NULL OR COALESCE(NULLIF(mode, ''), 'office') = ?2) "
        "ORDER BY CASE WHEN lower(trim(camera_type)) IN (" + live_type_words() + ") THEN 0 ELSE 1 END, id";
    Statement statement(get_connection(), query);
    std::optional<std::string> mode_filter;
    if (mode && !mode->empty())
        mode_filter = *mode;
    statement.bind_all(active_only, mode_filter);

    std::vector<Camera> cameras;
    while (statement.step())
        cameras.push_back(read_camera(statement));
    return cameras;
}

void DatabaseManager::seal_clear_camera_passwords(sqlite3* db)
{
    struct Clear {
        std::int64_t id;
        SplitSource split;
    };
    std::vector<Clear> rows;
    {
        Statement statement(db, "SELECT id, source FROM cameras WHERE COALESCE(source_secret, '') = ''");
        while (statement.step()) {
            SplitSource split = split_source_passwords(statement.get_text("source"));
            if (!split.passwords.empty())
                rows.push_back({statement.get_int64("id"), std::move(split)});
        }
    }
    if (rows.empty())
        return;
    Transaction transaction(db);
    for (const Clear& row : rows)
        Statement(db, "UPDATE cameras SET source = ?, source_secret = ? WHERE id = ?")
            .bind_all(row.split.source, seal_source_passwords(row.split.passwords), row.id)
            .run();
    transaction.commit();
    // The old pages go through the log once more: copied back and the log emptied, no clear copy stays.
    exec_sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    log_line("DB", "Sealed the stored passwords of " + std::to_string(rows.size()) + " camera(s)");
}

} // namespace qv
