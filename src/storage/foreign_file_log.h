#pragma once
// Files below the archive that are not this program's chunks are left alone
// and named in the log once per run, however often clean-up, scan and
// recovery come across them.

#include <filesystem>
#include <string_view>

namespace qv {

// Logs "[component] Leaving <path> alone: <reason>" the first time a path is
// reported in this process; later reports of the same path stay silent.
// Returns true when the line was written.
bool log_foreign_file_once(std::string_view component, const std::filesystem::path& path, std::string_view reason);

} // namespace qv
