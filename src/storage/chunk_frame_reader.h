#pragma once
// ChunkFrameReader: the picture a recorded file shows at a time of its own
// media clock. Each request seeks (to the key frame before the time) and
// decodes up to it; the decoder stays open between requests on the same
// file. One thread at a time.

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qv {

class ChunkFrameReader {
public:
    explicit ChunkFrameReader(const std::filesystem::path& path);
    ~ChunkFrameReader();
    ChunkFrameReader(const ChunkFrameReader&) = delete;
    ChunkFrameReader& operator=(const ChunkFrameReader&) = delete;

    bool is_open() const { return state_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

    // The 8-bit BGR frame on screen at offset_ms after the file's first
    // frame; empty when the file shows nothing there (before its first or
    // after its last frame, or a damaged stretch).
    cv::Mat frame_at(std::int64_t offset_ms);

private:
    struct State;
    std::filesystem::path path_;
    std::unique_ptr<State> state_;
};

} // namespace qv
