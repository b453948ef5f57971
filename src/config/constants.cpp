/*
 * Works out where the program's files lie and answers each path question from one mutex-guarded
 * record. The first query locates the running executable unless set_base_dir() or locate_program()
 * has already filled the record in. The getters copy the record under the lock and build their
 * path from the copy, so a later change of folder shows in the next call. The data override is
 * stored apart from the location, so moving the base folder leaves it in place.
 */
#include "config/constants.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace qv::config {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "quorvantel";

fs::path executable_dir()
{
    // The error code keeps both lookups from throwing. When the link cannot be read, the working
    // directory stands in for the executable's folder.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path();
    return fs::current_path(ec);
}

struct Paths {
    bool located = false;
    fs::path base;
    Layout layout = Layout::Portable;
    fs::path share;
    fs::path data_override;
};

// Function statics: other statics may ask for a path while they are made.
std::mutex& paths_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Paths& paths_state()
{
    static Paths paths;
    return paths;
}

// Called with paths_mutex() held.
void locate(const fs::path& executable_dir)
{
    Paths& paths = paths_state();
    // The tests below look only at the path's text, so "/opt/q/lib/../bin" must first become
    // "/opt/q/bin" for the share folder to come out as /opt/q/share/quorvantel.
    paths.base = fs::absolute(executable_dir).lexically_normal();
    const fs::path share = paths.base.parent_path() / "share" / kProgramName;
    std::error_code ec;
    // Both signs are needed: a folder that merely happens to be called bin stays portable, and so
    // does one whose share folder cannot be examined.
    const bool installed = paths.base.filename() == "bin" && fs::is_directory(share, ec);
    paths.layout = installed ? Layout::Installed : Layout::Portable;
    paths.share = installed ? share : paths.base;
    paths.located = true;
}

// A copy of the paths, the running executable located first when nobody has yet.
Paths current()
{
    // The check and the locating happen under one lock, so simultaneous first calls locate once.
    // locate() must not lock again, as the mutex is not recursive.
    std::lock_guard lock(paths_mutex());
    if (!paths_state().located)
        locate(executable_dir());
    return paths_state();
}

// The home folder: $HOME, else the account's entry (a service may start without HOME).
fs::path home_dir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    return fs::temp_directory_path();
}

// $variable when set and absolute (as the XDG rules ask), else home/fallback.
fs::path xdg_dir(const char* variable, const fs::path& fallback)
{
    // A relative value such as "data" is ignored like an unset one, so the result never depends on
    // the working directory through this variable.
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
        return value;
    return home_dir() / fallback;
}

} // namespace

fs::path BASE_DIR() { return current().base; }

void set_base_dir(const fs::path& dir)
{
    std::lock_guard lock(paths_mutex());
    Paths& paths = paths_state();
    paths.base = fs::absolute(dir);
    // Portable even when dir is a bin/ with a share folder beside it; only locate() tests for the
    // installed layout.
    paths.layout = Layout::Portable;
    paths.share = paths.base;
    paths.located = true;
}

void locate_program(const fs::path& executable_dir)
{
    std::lock_guard lock(paths_mutex());
    locate(executable_dir);
}

void set_data_dir(const fs::path& dir)
{
    std::lock_guard lock(paths_mutex());
    // Empty is the mark for "no override", so it is stored as it is and not passed to
    // fs::absolute().
    paths_state().data_override = dir.empty() ? fs::path() : fs::absolute(dir).lexically_normal();
}

Layout LAYOUT() { return current().layout; }
fs::path SHARE_DIR() { return current().share; }

fs::path CONFIG_DIR()
{
    const Paths paths = current();
    if (!paths.data_override.empty())
        return paths.data_override;
    return xdg_dir("XDG_CONFIG_HOME", ".config") / kProgramName;
}

fs::path DATA_DIR()
{
    // One copy serves both decisions, so the override and the layout belong to the same moment.
    const Paths paths = current();
    if (!paths.data_override.empty())
        return paths.data_override;
    if (paths.layout == Layout::Installed)
        return xdg_dir("XDG_DATA_HOME", fs::path(".local") / "share") / kProgramName;
    return paths.base / "data";
}

fs::path MODELS_DIR() { return SHARE_DIR() / "models"; }
fs::path RESOURCES_DIR() { return SHARE_DIR() / "resources"; }
fs::path EMPLOYEE_PHOTOS_DIR() { return DATA_DIR() / "employees"; }
fs::path SNAPSHOTS_DIR() { return DATA_DIR() / "snapshots"; }
fs::path LOGS_DIR() { return DATA_DIR() / "logs"; }
fs::path DATABASE_PATH() { return DATA_DIR() / "surveillance.db"; }
fs::path YUNET_MODEL_PATH() { return MODELS_DIR() / "face_detection_yunet.onnx"; }
fs::path SFACE_MODEL_PATH() { return MODELS_DIR() / "face_recognition_sface.onnx"; }

fs::path CRASH_LOG_PATH()
{
    // A portable program ignores the data override here, while an installed one follows it through
    // DATA_DIR().
    return (LAYOUT() == Layout::Portable ? BASE_DIR() : DATA_DIR()) / "crash.log";
}

void ensure_program_dirs()
{
    // Folders that already exist are left alone; one that cannot be created throws.
    for (const auto& dir : {DATA_DIR(), EMPLOYEE_PHOTOS_DIR(), SNAPSHOTS_DIR()})
        fs::create_directories(dir);
    if (LAYOUT() == Layout::Portable)
        for (const auto& dir : {MODELS_DIR(), RESOURCES_DIR()})
            fs::create_directories(dir);
}

const ZoneColor& zone_color(std::string_view zone_type)
{
    // An unknown word gives an empty optional, which equals no entry's type. The fallback relies
    // on General staying last in ZONE_COLORS.
    const auto type = zone_type_from_text(zone_type);
    for (const auto& entry : ZONE_COLORS)
        if (entry.type == type)
            return entry;
    return ZONE_COLORS.back();
}

} // namespace qv::config
