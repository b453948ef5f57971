#pragma once
// Reading a photo file chosen for enrolment. The file comes from the
// operator's disk and may be anything: a truncated download, a document
// renamed to .jpg, a huge scan. The result is always 8-bit BGR or nothing.

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv {

inline constexpr std::uintmax_t kMaxEnrolmentPhotoBytes = 40ull * 1024 * 1024;

// The decoded photo, or nothing with a one-line reason in *error.
std::optional<cv::Mat> load_enrolment_photo(const std::filesystem::path& path, std::string* error = nullptr);

} // namespace qv
