#pragma once
// A data folder holding one active network camera, and the check that a
// headless run on it records and indexes that camera under the folder and
// ends cleanly on SIGTERM. Shared by the build's program and the installed one.

#include <filesystem>
#include <string>

namespace qv::test {

// Creates the data folder's database (and its key) with the demonstration
// cameras switched off and one active office camera reading url.
void prepare_single_camera(const std::filesystem::path& data_dir, const std::string& url);

// Runs binary --headless --data-dir data_dir for `seconds`, then SIGTERM.
// Fails the current test on any broken expectation.
void check_headless_recording(const std::filesystem::path& binary, const std::filesystem::path& data_dir,
                              int seconds);

} // namespace qv::test
