/*
 * Keeps the default source in one atomic pointer it does not own; the registered object must
 * outlive its use.
 */
#include "utils/settings_source.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<SettingsSource*> g_default_source{nullptr};
}

SettingsSource* default_settings_source() { return g_default_source.load(); }

void set_default_settings_source(SettingsSource* source) { g_default_source.store(source); }

} // namespace qv
