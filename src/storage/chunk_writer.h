#pragma once
// ChunkWriter: one camera's current MP4 chunk. It opens a chunk on the first
// frame, rotates after the configured length, scales frames to the chunk's
// size, and on closing either indexes the chunk and runs the quota check or
// deletes it when it is too short to be worth keeping. The recorder thread
// is its only user; only open_chunk_path() may be asked from other threads.
//
// Every frame is written at its capture time, so a chunk's media time is the
// wall-clock time it covers however few frames arrive. Chunks are fragmented
// MP4 (FragmentedMp4Writer): a crash leaves a file that plays up to its last
// second. Free space is checked before every new chunk and every few frames
// while writing; below the reserve the chunk is closed while it is still
// sound and the storage clean-up runs. A failed write (disk full, folder
// deleted) closes the chunk at once and indexes what reached the file.
//
// A network camera's own H.264/H.265 packets are copied into the chunk
// unchanged (write_packet): such a chunk starts on a key frame, and its
// rotation waits for the first key frame after the chunk length. Packet times
// come from the stream, anchored to the capture time of the chunk's first
// packet; a stream clock that jumps away from the wall clock is re-anchored,
// and times that repeat or go back are moved just past the previous packet.
// A change of codec, size or parameter sets starts a new chunk.

#include "storage/disk_status.h"
#include "storage/encoded_packet.h"
#include "storage/log_throttle.h"

#include <QDateTime>
#include <opencv2/core/mat.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qv {

class DatabaseManager;
class FragmentedMp4Writer;
class StorageConfig;

struct RecorderOptions {
    // Runs after every indexed chunk and when the disk runs low (the storage manager's quota check).
    std::function<void()> quota_check;
    // Free-space readings; the real file system when null.
    std::shared_ptr<const DiskStatusSource> disk_status;
    // Free space below which no chunk is opened or kept open.
    std::uint64_t min_free_bytes = std::uint64_t{128} << 20;
    // Frames between free-space checks of an open chunk (about 2 s at 25 fps).
    int space_check_interval_frames = 50;
    // Copied packets: how long a due rotation (or a first chunk) waits for a
    // key frame before the chunk is closed anyway and the wait is logged.
    std::chrono::milliseconds key_frame_wait{10000};
};

// A frame's place in the footage: its chunk file and the media time at which it plays.
struct ChunkPlace {
    std::filesystem::path chunk;
    std::int64_t offset_ms = 0;
};

class ChunkWriter {
public:
    static constexpr std::uintmax_t kMinChunkBytes = 4097;
    static constexpr int kMinChunkFrames = 5;
    // A capture time this far behind the previous frame's is a clock change:
    // the chunk is closed and the next one starts at the new time.
    static constexpr qint64 kBackwardJumpMs = 2000;
    // A copied packet whose stream time is this far from its capture time is
    // re-anchored to the capture time (camera clock reset, stream restarted).
    static constexpr qint64 kStreamClockSlackMs = 1000;

    // A closed chunk is kept (and indexed) only when it is larger than 4096
    // bytes and holds at least 5 frames.
    static bool is_keepable(std::uintmax_t file_bytes, std::int64_t frames)
    {
        return file_bytes >= kMinChunkBytes && frames >= kMinChunkFrames;
    }

    ChunkWriter(std::int64_t camera_id, std::string camera_name, std::shared_ptr<const StorageConfig> config,
                DatabaseManager& database, RecorderOptions options);
    ~ChunkWriter(); // closes the open chunk
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void set_fps(double fps) { fps_ = fps; }
    double fps() const { return fps_; }

    // Opens or rotates the chunk when due, then writes the frame at its
    // capture time (now when not given). True when written.
    bool write(const cv::Mat& frame);
    bool write(const cv::Mat& frame, const QDateTime& captured_at);
    // Copies a camera's compressed packet at its stream time (see above). True when written.
    bool write_packet(const EncodedPacket& packet);
    // Closes the open chunk at the current time. True when it was indexed.
    bool close();

    bool is_open() const { return writer_ != nullptr; }
    const std::filesystem::path& current_path() const { return path_; }
    // The chunk file being written, empty when none; safe from any thread.
    // It stays set until the closed chunk's index row is written, so a scan
    // that reads it before the index never takes a chunk for an orphan.
    std::filesystem::path open_chunk_path() const;
    // Where the frame captured at `moment` plays: the open chunk, or the one
    // closed just before it when the frame came earlier; nothing when neither
    // holds that moment. Safe from any thread.
    std::optional<ChunkPlace> place_of(const QDateTime& moment) const;
    int frames_in_chunk() const { return frames_; }
    const std::string& clean_name() const { return clean_name_; }

private:
    using WriterMaker = std::function<std::unique_ptr<FragmentedMp4Writer>(const std::filesystem::path&)>;

    bool rotate_due(const QDateTime& captured_at);
    // Closes the open chunk and opens the next one with `make`.
    bool rotate(const QDateTime& captured_at, const WriterMaker& make);
    bool open_chunk(const std::filesystem::path& folder, const QDateTime& captured_at, const WriterMaker& make);
    // Copied packets: false when the packet cannot start or continue a chunk.
    bool chunk_ready_for(const EncodedPacket& packet);
    bool key_frame_overdue(const QDateTime& captured_at);
    // The packet's decoding and showing times in milliseconds from the chunk's start.
    std::pair<std::int64_t, std::int64_t> packet_times_ms(const EncodedPacket& packet);
    // Ends the file with its last frame lasting until `end`, then indexes or deletes it.
    bool close_at(const QDateTime& end);
    // After a failed write: keeps what reached the file, measured from the file itself.
    void close_after_failure(const std::string& error);
    bool index_chunk(const std::filesystem::path& path, std::uintmax_t bytes, qint64 duration_ms, const QDateTime& end);
    void set_open_chunk_path(const std::filesystem::path& path);
    // Free bytes of the folder's volume; nullopt when they cannot be read.
    std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) const;
    bool low_on_space(const std::filesystem::path& folder, std::uint64_t* free) const;
    void check_space_while_writing();
    void run_quota_check();
    void log(const std::string& message) const;

    std::int64_t camera_id_;
    std::string camera_name_;
    std::string clean_name_;
    std::shared_ptr<const StorageConfig> config_;
    DatabaseManager& database_;
    RecorderOptions options_;
    double fps_ = 25.0;

    std::unique_ptr<FragmentedMp4Writer> writer_;
    // The stream an open chunk of copied packets was begun with; null for encoded chunks.
    std::shared_ptr<const EncodedVideo> chunk_video_;
    std::int64_t anchor_stream_time_ = kNoTime; // stream time (its time base) shown at anchor_ms_
    std::int64_t anchor_ms_ = 0;
    QDateTime key_wait_since_; // a key frame awaited since then; invalid when none is awaited
    bool key_wait_logged_ = false;
    std::filesystem::path path_;
    mutable std::mutex open_path_mutex_;
    std::filesystem::path open_path_; // guarded by open_path_mutex_
    QDateTime open_start_;             // guarded by open_path_mutex_: capture time at media time 0
    std::filesystem::path previous_path_; // guarded by open_path_mutex_: the chunk closed last
    QDateTime previous_start_;         // guarded by open_path_mutex_
    std::filesystem::path folder_;
    cv::Size size_;
    QDateTime start_;
    QDateTime last_capture_;
    std::string start_text_;
    std::string date_text_;
    int frames_ = 0;
    int frames_since_space_check_ = 0;
    int rotation_backoff_frames_ = 0;

    LogThrottle folder_failure_log_;
    LogThrottle open_failure_log_;
    LogThrottle write_failure_log_;
    LogThrottle low_space_log_;
    LogThrottle name_taken_log_;
    LogThrottle bad_frame_log_;
    LogThrottle clock_jump_log_;
    LogThrottle stream_clock_log_;
    LogThrottle stream_change_log_;
};

} // namespace qv
