/*
 * Measures a video file by its packets, or reads the length its container states. measure_chunk
 * counts the video packets that have a timestamp and spans them from the earliest start to the
 * latest end, stopping at the first damaged one. It keeps a failed read apart from missing
 * content, because chunk recovery deletes files on the strength of that difference.
 */
#include "storage/chunk_probe.h"

#include "storage/archive_media.h"
#include "storage/libav_handles.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <limits>
#include <memory>

namespace qv {
std::optional<ChunkMedia> measure_chunk(const std::filesystem::path& path, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    ArchiveInput input(path);
    if (!input.ok()) {
        if (unreadable)
            *unreadable = is_read_failure(input.error());
        return std::nullopt;
    }
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return std::nullopt;
    const AVRational time_base = input->streams[video]->time_base;

    av::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return std::nullopt;
    // A file cut short by a crash or a full disk ends inside its last
    // fragment: a packet that reaches the end of the file may be cut.
    const std::int64_t file_size = input->pb ? avio_size(input->pb) : -1;
    ChunkMedia media;
    // Packets come in decoding order, so timestamps may step back and both ends need min and max.
    // Starts of 0, 80 and 40 ms, each lasting 40, span 0 to 120 ms.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last_end = std::numeric_limits<std::int64_t>::min();
    int read = 0;
    for (input.renew_deadline(); (read = av_read_frame(input.get(), packet.get())) >= 0; input.renew_deadline()) {
        // In a file of 5000 bytes, a packet of 800 bytes at position 4200 touches the end and is
        // not counted.
        const bool reaches_end = file_size > 0 && packet->pos >= 0 && packet->pos + packet->size >= file_size;
        const bool damaged =
            packet->stream_index == video && ((packet->flags & AV_PKT_FLAG_CORRUPT) || reaches_end);
        const bool usable = packet->stream_index == video && !damaged;
        if (usable && packet->pts != AV_NOPTS_VALUE) {
            ++media.frames;
            first = std::min(first, packet->pts);
            last_end = std::max(last_end, packet->pts + std::max<std::int64_t>(packet->duration, 0));
        }
        av_packet_unref(packet.get());
        if (damaged)
            break;
    }
    // After a stop at a damaged packet, read is still 0 or more, so the frames before it are kept.
    if (read < 0 && is_read_failure(read)) {
        // Cut short by the volume, not by the content: what was read says nothing.
        if (unreadable)
            *unreadable = true;
        return std::nullopt;
    }
    // Without frames, both ends still hold their extreme starting values, and subtracting them
    // would overflow.
    if (media.frames > 0)
        media.duration_ms = av_rescale_q(last_end - first, time_base, AVRational{1, 1000});
    return media;
}

std::optional<std::int64_t> stated_duration_ms(const std::filesystem::path& path)
{
    ArchiveInput input(path);
    if (!input.ok())
        return std::nullopt;
    if (avformat_find_stream_info(input.get(), nullptr) < 0 ||
        av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0)
        return std::nullopt;
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0)
        return std::nullopt;
    // The container's length is in microseconds: 61500000 becomes 61500 ms.
    return av_rescale(input->duration, 1000, AV_TIME_BASE);
}

} // namespace qv
