#pragma once
// A read-only view of the settings store. The helpers (chimes) read their
// preferences through it so that they do not depend on the database layer;
// the database facade implements it and registers itself as the default.

#include <string>

namespace qv {

class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    virtual std::string get_setting(const std::string& key, const std::string& default_value = "") = 0;
};

// The process-wide settings store (the database facade once it exists), or nullptr.
SettingsSource* default_settings_source();
void set_default_settings_source(SettingsSource* source);

} // namespace qv
