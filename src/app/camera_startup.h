#pragma once
// Starting the cameras of the stored sector mode: the one way the window and
// the headless service bring the stream workers up. Failures are logged and
// start-up goes on (a camera that cannot start shows offline).

#include <string>

namespace qv {

class DatabaseManager;
class MultiStreamManager;

// Adds the demonstration cameras once, at the window's first start on a new
// database; a camera deleted afterwards stays deleted. The headless service
// never adds cameras.
void seed_demo_cameras(DatabaseManager& db, const std::string& component);
// The stored sector mode's id; an unknown or unreadable one gives the default mode.
std::string stored_mode_id(DatabaseManager& db);
// Starts (or keeps) one worker per active camera of the mode.
void start_mode_cameras(MultiStreamManager& cameras, const std::string& mode_id, const std::string& component);

} // namespace qv
