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
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path();
    return fs::current_path(ec);
}

struct PathState {
    std::mutex mutex;
    bool located = false;
    fs::path base;
    Layout layout = Layout::Portable;
    fs::path share;
    fs::path data_override;
};

PathState& path_state()
{
    static PathState state;
    return state;
}

// Called with the state's mutex held.
void locate(PathState& state, const fs::path& executable_dir)
{
    state.base = fs::absolute(executable_dir).lexically_normal();
    const fs::path share = state.base.parent_path() / "share" / kProgramName;
    std::error_code ec;
    const bool installed = state.base.filename() == "bin" && fs::is_directory(share, ec);
    state.layout = installed ? Layout::Installed : Layout::Portable;
    state.share = installed ? share : state.base;
    state.located = true;
}

PathState& located_state(std::unique_lock<std::mutex>& lock)
{
    auto& state = path_state();
    lock = std::unique_lock(state.mutex);
    if (!state.located)
        locate(state, executable_dir());
    return state;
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
    if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
        return value;
    return home_dir() / fallback;
}

} // namespace

fs::path BASE_DIR()
{
    std::unique_lock<std::mutex> lock;
    return located_state(lock).base;
}

void set_base_dir(const fs::path& dir)
{
    auto& state = path_state();
    std::lock_guard lock(state.mutex);
    state.base = fs::absolute(dir);
    state.layout = Layout::Portable;
    state.share = state.base;
    state.located = true;
}

void locate_program(const fs::path& executable_dir)
{
    auto& state = path_state();
    std::lock_guard lock(state.mutex);
    locate(state, executable_dir);
}

void set_data_dir(const fs::path& dir)
{
    auto& state = path_state();
    std::lock_guard lock(state.mutex);
    state.data_override = dir.empty() ? fs::path() : fs::absolute(dir).lexically_normal();
}

Layout LAYOUT()
{
    std::unique_lock<std::mutex> lock;
    return located_state(lock).layout;
}

fs::path SHARE_DIR()
{
    std::unique_lock<std::mutex> lock;
    return located_state(lock).share;
}

fs::path CONFIG_DIR()
{
    std::unique_lock<std::mutex> lock;
    const PathState& state = located_state(lock);
    if (!state.data_override.empty())
        return state.data_override;
    return xdg_dir("XDG_CONFIG_HOME", ".config") / kProgramName;
}

fs::path DATA_DIR()
{
    std::unique_lock<std::mutex> lock;
    const PathState& state = located_state(lock);
    if (!state.data_override.empty())
        return state.data_override;
    if (state.layout == Layout::Installed)
        return xdg_dir("XDG_DATA_HOME", fs::path(".local") / "share") / kProgramName;
    return state.base / "data";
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
    return (LAYOUT() == Layout::Portable ? BASE_DIR() : DATA_DIR()) / "crash.log";
}

void ensure_program_dirs()
{
    for (const auto& dir : {DATA_DIR(), EMPLOYEE_PHOTOS_DIR(), SNAPSHOTS_DIR()})
        fs::create_directories(dir);
    if (LAYOUT() == Layout::Portable)
        for (const auto& dir : {MODELS_DIR(), RESOURCES_DIR()})
            fs::create_directories(dir);
}

const ZoneColor& zone_color(std::string_view zone_type)
{
    const auto type = zone_type_from_text(zone_type);
    for (const auto& entry : ZONE_COLORS)
        if (entry.type == type)
            return entry;
    return ZONE_COLORS.back();
}

} // namespace qv::config
