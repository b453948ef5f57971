/*
 * Turns one camera's frames or compressed packets into a run of MP4 files with index rows. Both
 * write paths first settle whether the open chunk can take the input, going through rotate() and
 * open_chunk() when it cannot, then hand it to writer_ with a time in milliseconds counted from
 * start_. A chunk ends in close_at(), which takes its length from the capture clock, or in
 * close_after_failure(), which measures the file; both lead to index_chunk() and then withdraw the
 * published path. A null writer_ means that no chunk is open.
 */
#include "storage/chunk_writer.h"

#include "database/db_manager.h"
#include "storage/chunk_naming.h"
#include "storage/chunk_probe.h"
#include "storage/fragmented_mp4_writer.h"
#include "storage/storage_config.h"
#include "utils/clock.h"
#include "utils/log.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "VideoRecorder";

// The shift divides by 1048576 and rounds down: 128 << 20 bytes print as "128 MiB", anything under
// one mebibyte as "0 MiB".
std::string mib_text(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// "10 s", "0.5 s"
std::string seconds_text(std::chrono::milliseconds wait)
{
    // Works in whole tenths and cuts off the rest: 1250 ms gives 12 tenths and prints "1.2 s".
    const auto tenths = wait.count() / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

bool supported_frame(const cv::Mat& frame)
{
    return frame.depth() == CV_8U && (frame.channels() == 3 || frame.channels() == 1 || frame.channels() == 4);
}

// The encoder works on even sizes: an odd frame loses its last row or column.
cv::Size chunk_size_for(const cv::Size& frame)
{
    // Clearing the lowest bit turns 1921x1081 into 1920x1080. A side of one pixel would become 0,
    // so it is raised to 2 and fit_to_chunk() stretches the frame to match.
    return {std::max(2, frame.width & ~1), std::max(2, frame.height & ~1)};
}

// The frame as 8-bit blue-green-red at the chunk's size.
cv::Mat fit_to_chunk(const cv::Mat& frame, const cv::Size& size)
{
    // This copy shares the caller's pixels. A conversion below allocates a new buffer because the
    // type differs, so the caller's frame is not altered; with no conversion and no scaling the
    // result still shares its memory.
    cv::Mat bgr = frame;
    if (frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
    // A source that changes size in mid-chunk is stretched to the chunk's size without keeping its
    // proportions: 640x480 frames in a 1280x720 chunk become 1280x720.
    if (bgr.size() == size)
        return bgr;
    cv::Mat scaled;
    cv::resize(bgr, scaled, size, 0, 0, cv::INTER_AREA);
    return scaled;
}

} // namespace

ChunkWriter::ChunkWriter(std::int64_t camera_id, std::string camera_name, std::shared_ptr<const StorageConfig> config,
                         DatabaseManager& database, RecorderOptions options)
    : camera_id_(camera_id),
      camera_name_(std::move(camera_name)),
      clean_name_(safe_camera_name(camera_name_)),
      config_(std::move(config)),
      database_(database),
      options_(std::move(options))
{
    // free_bytes() uses the source without a null check, so it has to be set here.
    if (!options_.disk_status)
        options_.disk_status = file_system_disk_status();
    // The same number serves as the back-off after a refusal; at 0 there would be no pause between
    // attempts.
    options_.space_check_interval_frames = std::max(1, options_.space_check_interval_frames);
    if (clean_name_ != clean_camera_name(camera_name_))
        log("Camera name '" + camera_name_ + "' of Cam " + std::to_string(camera_id_) +
            " has no letters or digits; its recordings are filed as '" + clean_name_ + "'");
}

ChunkWriter::~ChunkWriter()
{
    // An exception that leaves a destructor ends the process, so errors from indexing or clean-up
    // stop here.
    try {
        close();
    } catch (const std::exception& error) {
        log("Error closing chunk for Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
}

void ChunkWriter::log(const std::string& message) const { log_line(kLog, message); }

bool ChunkWriter::rotate_due(const QDateTime& captured_at)
{
    if (!writer_)
        return true;
    // The difference is positive when the new time lies before the last one. A step back of 2001
    // ms rotates; one of exactly 2000 ms does not, and write() places that frame 1 ms after the
    // previous one.
    if (captured_at.msecsTo(last_capture_) > kBackwardJumpMs) {
        if (clock_jump_log_.allow())
            log("Capture time of Cam " + std::to_string(camera_id_) + " went back from " +
                last_capture_.toString(Qt::ISODate).toStdString() + " to " +
                captured_at.toString(Qt::ISODate).toStdString() + " (clock change); a new chunk starts");
        return true;
    }
    // Length is counted from the capture time of the first frame, not from the number of frames.
    // The product is taken in 64 bits so that a long configured length cannot overflow an int.
    return start_.msecsTo(captured_at) >= qint64{config_->chunk_duration_sec()} * 1000;
}

bool ChunkWriter::write(const cv::Mat& frame) { return write(frame, qv::now()); }

bool ChunkWriter::write(const cv::Mat& frame, const QDateTime& captured_at)
{
    if (frame.empty())
        return false;
    if (!supported_frame(frame)) {
        if (bad_frame_log_.allow())
            log("Ignored a frame of unsupported type " + cv::typeToString(frame.type()) + " for Cam " +
                std::to_string(camera_id_));
        return false;
    }

    // A chunk of copied packets is closed when the source turns to frames: a chunk holds one kind.
    if (rotate_due(captured_at) || chunk_video_) {
        // After a refusal for lack of space or a failed write, give the
        // clean-up some frames before asking again.
        if (!writer_ && rotation_backoff_frames_ > 0) {
            // Each refused frame pays off one: after a back-off of 50, the next 50 frames are
            // dropped and the 51st tries to open a chunk.
            --rotation_backoff_frames_;
            return false;
        }
        const cv::Size size = chunk_size_for(frame.size());
        // When this fails, the previous chunk has already been closed; the frame is dropped and a
        // later one tries again.
        if (!rotate(captured_at, [&](const fs::path& path) {
                return std::make_unique<FragmentedMp4Writer>(path, size, fps_);
            }))
            return false;
    }

    // Times only grow inside a chunk: a repeated or slightly earlier capture
    // time (a clock adjustment under the back-jump limit) follows the last frame.
    const qint64 pts = std::max<qint64>(start_.msecsTo(captured_at), writer_->last_pts_ms() + 1);
    try {
        writer_->write(fit_to_chunk(frame, size_), pts);
    } catch (const std::exception& error) {
        close_after_failure(error.what());
        return false;
    }
    // Holds the furthest time seen, not the latest, so small steps back add up: two of 1500 ms
    // each leave the frame 3000 ms behind and rotate_due() starts a new chunk.
    if (captured_at > last_capture_)
        last_capture_ = captured_at;
    ++frames_;
    if (++frames_since_space_check_ >= options_.space_check_interval_frames)
        check_space_while_writing();
    // True means that this frame was written, even if the space check has just closed the chunk.
    return true;
}

bool ChunkWriter::write_packet(const EncodedPacket& packet)
{
    // The calls below dereference packet.video unchecked, so a packet without a stream description
    // must end here.
    if (!packet.packet || !packet.video || packet.size() <= 0)
        return false;
    if (!chunk_ready_for(packet))
        return false;
    // Has to follow chunk_ready_for(), since it reads start_ and writer_, which the opening of a
    // chunk sets.
    const auto [dts_ms, pts_ms] = packet_times_ms(packet);
    try {
        writer_->write_packet(*packet.packet, dts_ms, pts_ms);
    } catch (const std::exception& error) {
        close_after_failure(error.what());
        return false;
    }
    if (packet.captured_at > last_capture_)
        last_capture_ = packet.captured_at;
    ++frames_;
    if (++frames_since_space_check_ >= options_.space_check_interval_frames)
        check_space_while_writing();
    return true;
}

// The first call starts the wait and later ones measure from it in capture time: with 10000 ms, a
// wait begun at 12:00:00 is overdue at 12:00:10. A key packet or a newly opened chunk clears the
// start.
bool ChunkWriter::key_frame_overdue(const QDateTime& captured_at)
{
    if (!key_wait_since_.isValid())
        key_wait_since_ = captured_at;
    return key_wait_since_.msecsTo(captured_at) >= options_.key_frame_wait.count();
}

// The order of the tests matters. A changed stream or a chunk of encoded frames is closed first,
// so that the later tests find no writer and ask for a key frame. An open chunk that is not due
// takes any packet; a due one takes non-key packets until the wait runs out; with no chunk open
// they are dropped.
bool ChunkWriter::chunk_ready_for(const EncodedPacket& packet)
{
    const QDateTime& at = packet.captured_at;
    const std::string camera = "Cam " + std::to_string(camera_id_);
    if (packet.key()) {
        key_wait_since_ = QDateTime();
        key_wait_logged_ = false;
    }
    if (writer_ && chunk_video_ && !chunk_video_->same_stream_as(*packet.video)) {
        if (stream_change_log_.allow())
            log("The stream of " + camera + " changed to " + packet.video->codec_name() + " " +
                std::to_string(packet.video->size().width) + "x" + std::to_string(packet.video->size().height) +
                "; its chunk is closed and a new one starts at a key frame");
        close_at(std::max(at, last_capture_));
    }
    if (writer_ && !chunk_video_)
        close_at(std::max(at, last_capture_)); // an encoded chunk: a chunk holds one kind
    if (writer_ && !rotate_due(at))
        return true;

    // No chunk, or its rotation is due: only a key frame begins the next one.
    if (!packet.key()) {
        if (!key_frame_overdue(at))
            return writer_ != nullptr; // the open chunk goes on until the key frame comes
        // Packets keep arriving here after the chunk is closed; the flag limits the message to one
        // per wait.
        if (!key_wait_logged_) {
            key_wait_logged_ = true;
            log(camera + " has sent no key frame for " + seconds_text(options_.key_frame_wait) + "; " +
                (writer_ ? "its chunk is closed and " : "") + "recording waits for the next key frame");
        }
        if (writer_)
            close_at(std::max(at, last_capture_));
        return false;
    }
    if (!writer_ && rotation_backoff_frames_ > 0) {
        --rotation_backoff_frames_;
        return false;
    }
    const std::shared_ptr<const EncodedVideo> video = packet.video;
    if (!rotate(at, [&](const fs::path& path) { return std::make_unique<FragmentedMp4Writer>(path, *video, fps_); }))
        return false;
    // Must come after rotate(), because open_chunk() clears chunk_video_. Once set, it marks the
    // chunk as copied packets, which makes write() close it when a frame arrives.
    chunk_video_ = video;
    return true;
}

std::pair<std::int64_t, std::int64_t> ChunkWriter::packet_times_ms(const EncodedPacket& packet)
{
    const AVRational time_base{packet.video->time_base_num(), packet.video->time_base_den()};
    const std::int64_t wall_ms = start_.msecsTo(packet.captured_at);
    // Decoding time is preferred, showing time is the substitute. With neither, or with an
    // unusable time base, the capture time below is used alone.
    const std::int64_t stream_time = packet.dts() != kNoTime ? packet.dts() : packet.pts();
    std::int64_t media_ms = wall_ms;
    if (stream_time != kNoTime && time_base.num > 0 && time_base.den > 0) {
        // Opening a chunk clears the anchor, so the first packet with a stream time sets it again.
        if (anchor_stream_time_ == kNoTime) {
            anchor_stream_time_ = stream_time;
            anchor_ms_ = wall_ms;
        }
        // Only the distance from the anchor counts, so a stream may begin at any number. With time
        // base 1/90000, an anchor of 900000 at 0 ms puts a packet at 990000 at 1000 ms.
        media_ms = anchor_ms_ + av_rescale_q(stream_time - anchor_stream_time_, time_base, AVRational{1, 1000});
        // With 61500 ms by the stream and 60000 ms by the capture clock, the gap of 1500 exceeds
        // 1000: this packet goes to 60000 and becomes the anchor, and one 3600 ticks of 1/90000
        // later goes to 60040.
        if (std::llabs(media_ms - wall_ms) > kStreamClockSlackMs) {
            if (stream_clock_log_.allow())
                log("Stream time of Cam " + std::to_string(camera_id_) + " is " + std::to_string(media_ms - wall_ms) +
                    " ms off its capture time; the chunk follows the capture time from here");
            anchor_stream_time_ = stream_time;
            anchor_ms_ = wall_ms;
            media_ms = wall_ms;
        }
    }
    // Decoding times only grow in a file; a repeated or earlier one follows the previous packet.
    const std::int64_t dts_ms = std::max(media_ms, writer_->last_pts_ms() + 1);
    // Kept as a distance from the decoding time, so when that is moved the showing time moves
    // along. A gap of 7200 ticks at 1/90000 is 80 ms: decoded at 1000, shown at 1080.
    std::int64_t shown_after_ms = 0; // a B-frame camera shows a frame after it is decoded
    if (packet.pts() != kNoTime && packet.dts() != kNoTime && time_base.num > 0 && time_base.den > 0)
        shown_after_ms =
            std::max<std::int64_t>(0, av_rescale_q(packet.pts() - packet.dts(), time_base, AVRational{1, 1000}));
    return {dts_ms, dts_ms + shown_after_ms};
}

bool ChunkWriter::rotate(const QDateTime& now, const WriterMaker& make)
{
    // Closing comes before every test, so a false result leaves no chunk open. After a clock set
    // back from 12:00:30 to 11:59:00, the old chunk still ends at 12:00:30 and the next starts at
    // 11:59:00.
    if (writer_)
        close_at(std::max(now, last_capture_));
    // This class asks only here, so switching recording off takes effect at the next rotation, not
    // in the middle of a chunk.
    if (!config_->recording_enabled())
        return false;

    // Worked out anew for each chunk from its start: one begun at 23:59:50 stays whole in that
    // day's folder.
    const fs::path folder = config_->get_active_directory() / camera_folder_name(camera_id_, clean_name_) /
                            day_folder_name(now);
    // The folder must exist before its volume is queried; a folder that is already there is no
    // error.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        if (folder_failure_log_.allow())
            log("Failed to create recording directory " + folder.string() + ": " + ec.message());
        return false;
    }

    std::uint64_t free = 0;
    if (low_on_space(folder, &free)) {
        // The clean-up may free enough, so space is read a second time before the chunk is
        // refused.
        run_quota_check();
        if (low_on_space(folder, &free)) {
            rotation_backoff_frames_ = options_.space_check_interval_frames;
            if (low_space_log_.allow())
                log("Low disk space at " + folder.string() + ": " + mib_text(free) + " free, below the " +
                    mib_text(options_.min_free_bytes) + " reserve after the storage clean-up; Cam " +
                    std::to_string(camera_id_) + " is not recording until space is freed");
            return false;
        }
    }
    return open_chunk(folder, now, make);
}

bool ChunkWriter::open_chunk(const fs::path& folder, const QDateTime& now, const WriterMaker& make)
{
    // The same normalised absolute path goes to the writer, the index row and open_chunk_path().
    const fs::path path = fs::absolute(folder / chunk_file_name(clean_name_, now)).lexically_normal();
    // A chunk started within the same second as the previous one would get
    // its name and overwrite a finished, indexed chunk; wait for the next second.
    std::error_code ec;
    if (fs::exists(path, ec)) {
        if (name_taken_log_.allow())
            log("Chunk file " + path.string() + " already exists; Cam " + std::to_string(camera_id_) +
                " starts its next chunk in the next second");
        // No back-off is set: after a chunk named for 12:00:00, a frame of 12:00:00.960 is refused
        // and one of 12:00:01.000 can open the next.
        return false;
    }

    try {
        writer_ = make(path);
    } catch (const std::exception& error) {
        writer_.reset();
        rotation_backoff_frames_ = options_.space_check_interval_frames;
        if (open_failure_log_.allow())
            log(std::string("Failed to initialize VideoWriter: ") + error.what());
        // Removes whatever the failed attempt left, or a file without an index row would remain.
        fs::remove(path, ec);
        return false;
    }

    path_ = path;
    folder_ = folder;
    size_ = writer_->size();
    chunk_video_.reset();
    anchor_stream_time_ = kNoTime;
    key_wait_since_ = QDateTime();
    key_wait_logged_ = false;
    start_ = now;
    last_capture_ = now;
    // Fixed at the opening, so the row carries the day and time of the start even when the chunk
    // ends after midnight.
    start_text_ = time_of_day_text(now);
    date_text_ = day_folder_name(now);
    frames_ = 0;
    frames_since_space_check_ = 0;
    // Needs start_ to be set already, since it publishes that time together with the path.
    set_open_chunk_path(path);
    return true;
}

fs::path ChunkWriter::open_chunk_path() const
{
    std::lock_guard lock(open_path_mutex_);
    return open_path_;
}

void ChunkWriter::set_open_chunk_path(const fs::path& path)
{
    std::lock_guard lock(open_path_mutex_);
    // Closing moves the open chunk into the previous slot; opening leaves that slot alone, so
    // place_of() can still answer for frames from before the rotation.
    if (path.empty() && !open_path_.empty()) {
        previous_path_ = open_path_;
        previous_start_ = open_start_;
    }
    open_path_ = path;
    open_start_ = path.empty() ? QDateTime() : start_;
}

std::optional<ChunkPlace> ChunkWriter::place_of(const QDateTime& moment) const
{
    std::lock_guard lock(open_path_mutex_);
    // With an open chunk begun at 12:10:00 and the previous one at 12:00:00, 12:10:02 gives the
    // open chunk at 2000 ms and 12:09:59.500 the previous one at 599500 ms.
    if (!open_path_.empty() && open_start_.isValid() && moment >= open_start_)
        return ChunkPlace{open_path_, open_start_.msecsTo(moment)};
    if (!previous_path_.empty() && previous_start_.isValid() && moment >= previous_start_)
        return ChunkPlace{previous_path_, previous_start_.msecsTo(moment)};
    return std::nullopt;
}

bool ChunkWriter::close()
{
    if (!writer_)
        return false;
    // A clock set back since the last frame must not end the chunk before it.
    return close_at(std::max(qv::now(), last_capture_));
}

bool ChunkWriter::close_at(const QDateTime& end)
{
    if (!writer_)
        return false;
    try {
        writer_->finish(start_.msecsTo(end));
    } catch (const std::exception& error) {
        close_after_failure(error.what());
        return false;
    }
    // The writer is released before the file is measured or removed; Windows can refuse to delete
    // a file that is held open.
    writer_.reset();
    chunk_video_.reset();
    const fs::path path = std::exchange(path_, {});

    std::error_code ec;
    // A file that has vanished counts as 0 bytes and is therefore not kept.
    const std::uintmax_t size = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
    const bool keep = !ec && is_keepable(size, frames_);
    if (!keep)
        fs::remove(path, ec);
    // A chunk whose row could not be written stays on disk: the recovery at
    // the next start indexes it.
    const bool indexed = keep && index_chunk(path, size, start_.msecsTo(end), end);
    set_open_chunk_path({});
    if (indexed)
        run_quota_check();
    return indexed;
}

// Frames the writer accepted may not have reached the file, so frames_ and the capture clock are
// not used: count and length come from measure_chunk(). A chunk begun at 12:00:00 and measured at
// 42300 ms ends at 12:00:42.300 and is indexed with 42 s.
void ChunkWriter::close_after_failure(const std::string& error)
{
    const fs::path path = std::exchange(path_, {});
    std::unique_ptr<FragmentedMp4Writer> writer = std::move(writer_);
    chunk_video_.reset();
    try {
        writer.reset(); // frees the encoder; what it could not write is lost
    } catch (const std::exception&) {
    }
    rotation_backoff_frames_ = options_.space_check_interval_frames;

    std::error_code ec;
    const std::uintmax_t size = fs::exists(path, ec) ? fs::file_size(path, ec) : 0;
    const std::optional<ChunkMedia> media = ec ? std::nullopt : measure_chunk(path);
    const bool keep = media && is_keepable(size, media->frames);
    if (!keep)
        fs::remove(path, ec);
    // media is dereferenced only behind keep or indexed, and both imply that it holds a value.
    const bool indexed = keep && index_chunk(path, size, media->duration_ms, start_.addMSecs(media->duration_ms));
    set_open_chunk_path({});
    if (write_failure_log_.allow())
        log("Error writing frame for Cam " + std::to_string(camera_id_) + ": " + error + "; chunk closed" +
            (indexed ? " and indexed with the " + std::to_string(media->frames) + " frames that reached the file"
                     : " and discarded (nothing playable reached the file)"));
    // Runs whether or not the chunk was indexed, since a full disk may have caused the failure.
    run_quota_check();
}

bool ChunkWriter::index_chunk(const fs::path& path, std::uintmax_t bytes, qint64 duration_ms, const QDateTime& end)
{
    // Whole seconds, rounded down: 59999 ms is stored as 59, and a negative length as 0.
    return database_.add_recording(camera_id_, camera_name_, date_text_, start_text_, time_of_day_text(end),
                                   path.string(), static_cast<std::int64_t>(bytes), std::max<qint64>(0, duration_ms / 1000));
}

std::optional<std::uint64_t> ChunkWriter::free_bytes(const fs::path& folder) const
{
    std::string error;
    const auto space = options_.disk_status->query(folder, &error);
    if (!space)
        return std::nullopt;
    return space->free_bytes;
}

bool ChunkWriter::low_on_space(const fs::path& folder, std::uint64_t* free) const
{
    // Figures that cannot be read say nothing about space; the writer's own errors still apply.
    const auto bytes = free_bytes(folder);
    if (!bytes)
        return false;
    *free = *bytes;
    // Strictly below: with a reserve of 128 MiB, exactly 128 MiB free still allows recording.
    return *bytes < options_.min_free_bytes;
}

// Sets no back-off of its own: the next frame reaches rotate(), whose space test decides whether a
// new chunk may open.
void ChunkWriter::check_space_while_writing()
{
    frames_since_space_check_ = 0;
    std::uint64_t free = 0;
    if (!low_on_space(folder_, &free))
        return;
    const fs::path folder = folder_;
    log("Low disk space at " + folder.string() + ": " + mib_text(free) + " free, below the " +
        mib_text(options_.min_free_bytes) + " reserve; closed the chunk of Cam " + std::to_string(camera_id_) +
        " and ran the storage clean-up");
    if (!close())
        run_quota_check(); // close() runs it only for an indexed chunk
}

void ChunkWriter::run_quota_check()
{
    if (!options_.quota_check)
        return;
    // The callback runs inside write() or close(), after the chunk has been dealt with; its
    // failure is logged so that it does not break off recording.
    try {
        options_.quota_check();
    } catch (const std::exception& error) {
        log("Storage clean-up failed after a chunk of Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
}

} // namespace qv
