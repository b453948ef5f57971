#pragma once
// Measures a chunk file from its own contents: how many frames it holds and
// how much media time they cover. Used for chunks that were not closed
// normally (a failed write, a crash), whose index row must say what the file
// really plays. Reads packets only, no decoding; stops at the first damaged
// packet, which is where a file cut short by a crash ends.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qv {

struct ChunkMedia {
    std::int64_t frames = 0;
    std::int64_t duration_ms = 0; // from the first frame's start to the last frame's end
};

// nullopt when the file cannot be opened as a video at all; *unreadable then
// tells whether the file itself could not be read (permission, I/O error,
// time-out) rather than holding no video. Files are opened as MP4 only
// (archive_media.h).
std::optional<ChunkMedia> measure_chunk(const std::filesystem::path& path, bool* unreadable = nullptr);

// The media length the file's container states, read from its headers (and
// the fragment headers of a fragmented file) without reading the frames:
// cheap enough for a whole archive. nullopt when the file does not open as
// a video or states no length.
std::optional<std::int64_t> stated_duration_ms(const std::filesystem::path& path);

} // namespace qv
