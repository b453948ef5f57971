#pragma once
// What a video file's place and name say about it when it is found in the
// archive without an index row: the camera folder "cam_{id}_...", a date
// YYYY-MM-DD anywhere in the path, a start time "_HHMMSS.mp4" at the end of
// the name. Each answer is absent when the text does not hold it.

#include <QTime>

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// "cam_3_Lobby" -> 3: the folder starts with "cam_" and the text up to the
// next "_" is all digits.
std::optional<std::int64_t> camera_id_from_folder(const std::string& folder_name);

// The first YYYY-MM-DD in the text.
std::optional<std::string> first_date_in(const std::string& text);

// "Lobby_2026-02-01_142530.mp4" -> "14:25:30" (the digits as they stand,
// even when they are no valid time).
std::optional<std::string> start_time_from_name(const std::string& file_name);

// start + seconds on a 24-hour clock that wraps at midnight; the start
// itself when it is no HH:MM:SS time.
std::string end_time_after(const std::string& start_hhmmss, std::int64_t seconds);

// The letters and digits of a camera name, lower-cased (for finding the
// name inside a file name).
std::string letters_and_digits_lower(const std::string& name);

} // namespace qv
