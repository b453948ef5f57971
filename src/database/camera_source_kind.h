#pragma once
// What a camera's source is, and the words the cameras table stores for it
// (`camera_type`). Earlier versions and the camera dialog wrote a network
// camera as "rtsp", "ip_camera" or "ip": all of them read as Network, and a
// network camera is written as "rtsp". Every test of a camera's type goes
// through this enum; the words below are the only place they are spelled.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class CameraSourceKind { Network, Webcam, File, Synthetic };

// The word stored for the kind: "rtsp", "webcam", "file" or "synthetic".
std::string_view camera_source_kind_text(CameraSourceKind kind);

// The kind of a stored or chosen type word, letter case and surrounding
// blanks ignored; nothing for a word no version has written.
std::optional<CameraSourceKind> camera_source_kind_from_text(std::string_view text);

// True when the stored word reads as that kind.
inline bool is_camera_source_kind(std::string_view text, CameraSourceKind kind)
{
    return camera_source_kind_from_text(text) == kind;
}

// Every word that reads as the kind, in lower case (for queries that sort or
// filter by kind inside the database).
std::vector<std::string_view> camera_source_kind_words(CameraSourceKind kind);

} // namespace qv
