#pragma once
// The program's own command-line options. Qt's options (-platform, -style,
// ...) are taken out by the application object before these are read.

#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

struct LaunchOptions {
    bool headless = false;
    bool set_admin_pin = false; // replace the administrator PIN from standard input, then end
    std::filesystem::path data_dir; // empty: the layout's own folders
    // Set when the program ends at once (help, version, a bad option) with
    // this code after printing `message` (to standard output when 0, else standard error).
    std::optional<int> exit_code;
    std::string message;
};

// The version this program was built as.
const char* program_version();

// True when the arguments ask for something that needs no window: the
// application object is then made without a display connection.
bool runs_without_window(int argc, const char* const* argv);

// Reads the arguments, the program name first.
LaunchOptions parse_launch_options(const QStringList& arguments);

} // namespace qv
