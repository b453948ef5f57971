#include "storage/chunk_writer.h"

#include "database/db_manager.h"
#include "storage/chunk_naming.h"
#include "storage/storage_config.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "VideoRecorder";

std::string mib_text(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool supported_frame(const cv::Mat& frame)
{
    return frame.depth() == CV_8U && (frame.channels() == 3 || frame.channels() == 1 || frame.channels() == 4);
}

// The frame as 8-bit blue-green-red at the chunk's size.
cv::Mat fit_to_chunk(const cv::Mat& frame, const cv::Size& size)
{
    cv::Mat bgr = frame;
    if (frame.channels() == 1)
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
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
    if (!options_.disk_status)
        options_.disk_status = file_system_disk_status();
    options_.space_check_interval_frames = std::max(1, options_.space_check_interval_frames);
    if (clean_name_ != clean_camera_name(camera_name_))
        log("Camera name '" + camera_name_ + "' of Cam " + std::to_string(camera_id_) +
            " has no letters or digits; its recordings are filed as '" + clean_name_ + "'");
}

ChunkWriter::~ChunkWriter()
{
    try {
        close();
    } catch (const std::exception& error) {
        log("Error closing chunk for Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
}

void ChunkWriter::log(const std::string& message) const { log_line(kLog, message); }

bool ChunkWriter::rotate_due(const QDateTime& now) const
{
    if (!writer_)
        return true;
    const qint64 elapsed_ms = start_.msecsTo(now);
    return elapsed_ms >= qint64{config_->chunk_duration_sec()} * 1000;
}

bool ChunkWriter::write(const cv::Mat& frame)
{
    if (frame.empty())
        return false;
    if (!supported_frame(frame)) {
        if (bad_frame_log_.allow())
            log("Ignored a frame of unsupported type " + cv::typeToString(frame.type()) + " for Cam " +
                std::to_string(camera_id_));
        return false;
    }

    const QDateTime now = qv::now();
    if (rotate_due(now)) {
        // After a refusal for lack of space, give the clean-up some frames before asking again.
        if (!writer_ && rotation_backoff_frames_ > 0) {
            --rotation_backoff_frames_;
            return false;
        }
        if (!rotate(frame, now))
            return false;
    }

    try {
        writer_->write(fit_to_chunk(frame, size_));
    } catch (const std::exception& error) {
        if (write_failure_log_.allow())
            log("Error writing frame for Cam " + std::to_string(camera_id_) + ": " + error.what());
        return false;
    }
    ++frames_;
    if (++frames_since_space_check_ >= options_.space_check_interval_frames)
        check_space_while_writing();
    return true;
}

bool ChunkWriter::rotate(const cv::Mat& frame, const QDateTime& now)
{
    close();
    if (!config_->recording_enabled())
        return false;

    const fs::path folder = config_->get_active_directory() / camera_folder_name(camera_id_, clean_name_) /
                            day_folder_name(now);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        if (folder_failure_log_.allow())
            log("Failed to create recording directory " + folder.string() + ": " + ec.message());
        return false;
    }

    std::uint64_t free = 0;
    if (low_on_space(folder, &free)) {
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
    return open_chunk(folder, frame, now);
}

bool ChunkWriter::open_chunk(const fs::path& folder, const cv::Mat& frame, const QDateTime& now)
{
    const fs::path path = fs::absolute(folder / chunk_file_name(clean_name_, now)).lexically_normal();
    // A chunk started within the same second as the previous one would get
    // its name and overwrite a finished, indexed chunk; wait for the next second.
    std::error_code ec;
    if (fs::exists(path, ec)) {
        if (name_taken_log_.allow())
            log("Chunk file " + path.string() + " already exists; Cam " + std::to_string(camera_id_) +
                " starts its next chunk in the next second");
        return false;
    }

    const cv::Size size = frame.size();
    try {
        auto writer = std::make_unique<cv::VideoWriter>(path.string(), cv::VideoWriter::fourcc('m', 'p', '4', 'v'),
                                                        fps_, size, true);
        if (!writer->isOpened())
            throw std::runtime_error("could not open " + path.string());
        writer_ = std::move(writer);
    } catch (const std::exception& error) {
        if (open_failure_log_.allow())
            log(std::string("Failed to initialize VideoWriter: ") + error.what());
        fs::remove(path, ec);
        return false;
    }

    path_ = path;
    folder_ = folder;
    size_ = size;
    start_ = now;
    start_text_ = time_of_day_text(now);
    date_text_ = day_folder_name(now);
    frames_ = 0;
    frames_since_space_check_ = 0;
    return true;
}

bool ChunkWriter::close()
{
    if (!writer_)
        return false;
    try {
        writer_->release();
    } catch (const std::exception& error) {
        log("Error closing chunk for Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
    writer_.reset();
    const fs::path path = std::exchange(path_, {});

    std::error_code ec;
    if (!fs::exists(path, ec))
        return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || !is_keepable(size, frames_)) {
        fs::remove(path, ec);
        return false;
    }

    const QDateTime end = qv::now();
    const qint64 duration = std::max<qint64>(0, start_.msecsTo(end) / 1000);
    database_.add_recording(camera_id_, camera_name_, date_text_, start_text_, time_of_day_text(end), path.string(),
                            static_cast<std::int64_t>(size), duration);
    run_quota_check();
    return true;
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
    return *bytes < options_.min_free_bytes;
}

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
    try {
        options_.quota_check();
    } catch (const std::exception& error) {
        log("Storage clean-up failed after a chunk of Cam " + std::to_string(camera_id_) + ": " + error.what());
    }
}

} // namespace qv
