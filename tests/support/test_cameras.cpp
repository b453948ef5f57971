/*
 * Stores ready-made Camera records through DatabaseManager, returning what add_camera() gives, and
 * adds a bulk switch-off and a thread count read from /proc.
 */
#include "support/test_cameras.h"

#include "database/db_manager.h"
#include "database/sqlite_statement.h"

#include <dirent.h>

namespace qv::test {

std::int64_t add_synthetic_camera(DatabaseManager& db, const std::string& name, const std::string& mode, bool active)
{
    Camera camera;
    camera.name = name;
    camera.source = "synthetic:office_workstation";
    camera.mode = mode;
    camera.width = 320;
    camera.height = 180;
    camera.is_active = active;
    return db.add_camera(camera);
}

std::int64_t add_file_camera(DatabaseManager& db, const std::string& name, const std::filesystem::path& clip)
{
    Camera camera;
    camera.name = name;
    camera.source = clip.string();
    camera.camera_type = "file";
    // Rate and size match the clips that scene_clip.h writes.
    camera.fps = 10;
    camera.width = 640;
    camera.height = 480;
    camera.mode = "office";
    return db.add_camera(camera);
}

void deactivate_all_cameras(DatabaseManager& db)
{
    exec_sql(db.get_connection(), "UPDATE cameras SET is_active = 0");
}

int thread_count()
{
    // Each thread has one numeric entry in this folder; the dot test skips "." and "..", so ".",
    // "..", "100" and "101" count as 2. The result is 0 when the folder cannot be opened.
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

} // namespace qv::test
