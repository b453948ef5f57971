#pragma once
// For tests of objects that report through queued signals: a wait that runs
// the event loop (ensure_core_application in stream_servers.h gives
// binaries without widgets their application object).

#include <chrono>
#include <functional>

namespace qv::test {

// Runs queued events until the condition holds; false after the timeout.
bool process_events_until(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace qv::test
