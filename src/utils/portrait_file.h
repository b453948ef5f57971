#pragma once
// Where an enrolment portrait is kept: always a new file directly inside the
// employee photo folder, named from the person's code with every character
// other than an ASCII letter, digit or "_" replaced by "_". Neither the code
// nor the source file's name can lead the copy anywhere else, and an existing
// file (another person's portrait) is never overwritten.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// "{code, lower case, sanitised}_{modification time in s}{extension}", the
// extension being the source's (sanitised, case kept) or ".jpg" without one.
// A code longer than 100 characters is cut so the name stays a valid file name.
std::string portrait_file_name(const std::string& code, const std::filesystem::path& source,
                               long long modified_seconds);

// "{code, lower case, sanitised}_calibrated_{seconds}.jpg": the learner's portrait.
std::string calibrated_portrait_name(const std::string& code, long long seconds);

// Writes bytes to a new file in folder under name (with "_2", "_3", ...
// before the extension when that name is taken); its path, or nothing.
std::optional<std::filesystem::path> write_new_file_into(const std::filesystem::path& folder, const std::string& name,
                                                         const std::vector<unsigned char>& bytes);

// True when path is a file directly inside folder (after resolving links).
bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Copies source into folder under portrait_file_name (with "_2", "_3", ...
// before the extension when that name is taken); the copy's path, or nothing
// when the copy failed.
std::optional<std::filesystem::path> copy_portrait_into(const std::filesystem::path& source,
                                                        const std::filesystem::path& folder,
                                                        const std::string& code);

} // namespace qv
