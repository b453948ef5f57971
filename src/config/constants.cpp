#include "config/constants.h"

#include <mutex>
#include <system_error>

namespace qv::config {
namespace fs = std::filesystem;

namespace {

fs::path executable_dir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path();
    return fs::current_path(ec);
}

struct BaseDirState {
    std::mutex mutex;
    fs::path dir;
};

BaseDirState& base_state()
{
    static BaseDirState state;
    return state;
}

} // namespace

fs::path BASE_DIR()
{
    auto& state = base_state();
    std::lock_guard lock(state.mutex);
    if (state.dir.empty())
        state.dir = executable_dir();
    return state.dir;
}

void set_base_dir(const fs::path& dir)
{
    auto& state = base_state();
    std::lock_guard lock(state.mutex);
    state.dir = fs::absolute(dir);
}

fs::path DATA_DIR() { return BASE_DIR() / "data"; }
fs::path MODELS_DIR() { return BASE_DIR() / "models"; }
fs::path RESOURCES_DIR() { return BASE_DIR() / "resources"; }
fs::path EMPLOYEE_PHOTOS_DIR() { return DATA_DIR() / "employees"; }
fs::path SNAPSHOTS_DIR() { return DATA_DIR() / "snapshots"; }
fs::path LOGS_DIR() { return DATA_DIR() / "logs"; }
fs::path DATABASE_PATH() { return DATA_DIR() / "surveillance.db"; }
fs::path YUNET_MODEL_PATH() { return MODELS_DIR() / "face_detection_yunet.onnx"; }
fs::path SFACE_MODEL_PATH() { return MODELS_DIR() / "face_recognition_sface.onnx"; }

void ensure_program_dirs()
{
    for (const auto& dir : {DATA_DIR(), MODELS_DIR(), RESOURCES_DIR(), EMPLOYEE_PHOTOS_DIR(), SNAPSHOTS_DIR()})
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
