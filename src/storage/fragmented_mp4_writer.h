#pragma once
// FragmentedMp4Writer: video in a fragmented MP4 file, written with
// libavformat/libavcodec. Either it encodes BGR frames as MPEG-4 Part 2
// ("mp4v"), or it copies a camera's own compressed packets (H.264, H.265)
// into the file unchanged.
//
// Crash safety: the file begins with an empty index and every key frame (at
// least one a second), or half a second of frames, closes a fragment that
// goes to the file at once, so a file cut short by a kill or a power cut
// still plays up to its last fragment.
//
// Real time: every frame carries its own time in milliseconds from the start
// of the file, and is shown until the next frame's time (the last one until
// the end time given to finish()). A source that delivers slowly or
// irregularly gives a file whose media time is the wall-clock time it covers.
//
// Errors (disk full, file removed, encoder failure) throw std::runtime_error
// with FFmpeg's reason. One thread at a time.

#include "storage/encoded_packet.h"
#include "storage/libav_handles.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>

struct AVStream;

namespace qv {

class FragmentedMp4Writer {
public:
    // A key frame starts a new fragment at least this often.
    static constexpr std::int64_t kMaxKeyIntervalMs = 1000;
    // A fragment is closed once it covers this much media time.
    static constexpr std::int64_t kMaxFragmentMs = 500;
    // Creates the file and opens the encoder for frames of `size`;
    // nominal_fps is the rate the source is expected to keep.
    FragmentedMp4Writer(const std::filesystem::path& path, cv::Size size, double nominal_fps);
    // Creates the file for a camera's own packets of `video` (no encoder);
    // they go in with write_packet() only.
    FragmentedMp4Writer(const std::filesystem::path& path, const EncodedVideo& video, double nominal_fps);
    // Finishes the file when finish() was not called; errors are swallowed.
    ~FragmentedMp4Writer();
    FragmentedMp4Writer(const FragmentedMp4Writer&) = delete;
    FragmentedMp4Writer& operator=(const FragmentedMp4Writer&) = delete;

    // Encodes an 8-bit BGR frame of the writer's size, shown from pts_ms on.
    // pts_ms must be greater than the previous frame's.
    void write(const cv::Mat& bgr, std::int64_t pts_ms);
    // Copies one compressed packet, decoded at dts_ms and shown at pts_ms
    // (pts_ms >= dts_ms); dts_ms must be greater than the previous packet's.
    void write_packet(const AVPacket& packet, std::int64_t dts_ms, std::int64_t pts_ms);
    // Writes what is pending, the last frame lasting until end_ms (at least
    // one millisecond), and closes the file. Later calls do nothing.
    void finish(std::int64_t end_ms);

    cv::Size size() const { return size_; }
    std::int64_t frames() const { return frames_; }
    // Decoding time of the last frame given to write() or write_packet(); -1 before the first.
    std::int64_t last_pts_ms() const { return last_pts_ms_; }

private:
    void create_file(const std::filesystem::path& path, double nominal_fps);
    void write_header(const std::filesystem::path& path);
    void encode(AVFrame* frame);
    // Writes the held packet (its duration up to next_dts_ms) and holds `packet`.
    void pass_packet(AVPacket* packet);
    void write_held(std::int64_t end_ms);
    // Pushes buffered bytes to the file; FFmpeg's sticky I/O error, or 0.
    int avio_flush_and_error();
    void check_io(int result, const char* what) const;

    cv::Size size_;
    av::OutputPtr format_;
    av::CodecPtr codec_;
    av::FramePtr frame_;
    av::PacketPtr packet_;
    // The newest encoded packet: its duration is known only when the next
    // one (or the end time) arrives.
    av::PacketPtr held_;
    bool holding_ = false;
    av::ScalerPtr scaler_;
    AVStream* stream_ = nullptr;
    bool header_written_ = false;
    bool finished_ = false;
    std::int64_t frames_ = 0;
    std::int64_t last_pts_ms_ = -1;
    std::int64_t last_key_pts_ms_ = -1;
    std::int64_t nominal_interval_ms_ = 40;
};

} // namespace qv
