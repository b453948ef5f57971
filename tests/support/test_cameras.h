#pragma once
// Cameras for tests that run real workers: small synthetic scenes, and a way
// to keep the seeded demonstration cameras from starting.

#include <cstdint>
#include <string>

namespace qv {
class DatabaseManager;
}

namespace qv::test {

// A 320x180 synthetic desk scene in the given mode.
std::int64_t add_synthetic_camera(DatabaseManager& db, const std::string& name, const std::string& mode,
                                  bool active = true);
// Every stored camera inactive: only the cameras a test adds afterwards run.
void deactivate_all_cameras(DatabaseManager& db);

// Threads of this process right now.
int thread_count();

} // namespace qv::test
