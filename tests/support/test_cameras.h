#pragma once
// Cameras for tests that run real workers: small synthetic scenes, and a way
// to keep the seeded demonstration cameras from starting.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {
class DatabaseManager;
}

namespace qv::test {

// A 320x180 synthetic desk scene in the given mode.
std::int64_t add_synthetic_camera(DatabaseManager& db, const std::string& name, const std::string& mode,
                                  bool active = true);
// A looping video file camera in office mode, 640x480 at 10 frames a second.
std::int64_t add_file_camera(DatabaseManager& db, const std::string& name, const std::filesystem::path& clip);
// Every stored camera inactive: only the cameras a test adds afterwards run.
void deactivate_all_cameras(DatabaseManager& db);

// Threads of this process right now.
int thread_count();

} // namespace qv::test
