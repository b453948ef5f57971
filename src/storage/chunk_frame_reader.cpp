/*
 * Finds the picture a video file shows at a given offset by seeking back to a key frame and
 * decoding forward. The constructor opens the file and the decoder once; frame_at then reuses
 * them, resetting the decoder on each request. Two frames take turns: one receives what the
 * decoder gives out, the other keeps the latest picture not after the target. Decoding ends at the
 * first frame beyond the target or when the input runs out.
 */
#include "storage/chunk_frame_reader.h"

#include "storage/archive_media.h"
#include "storage/libav_handles.h"
#include "storage/libav_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qv {

struct ChunkFrameReader::State {
    std::unique_ptr<ArchiveInput> input;
    av::CodecPtr codec;
    av::FramePtr decoded = av::FramePtr(av_frame_alloc());
    av::FramePtr shown = av::FramePtr(av_frame_alloc());
    av::PacketPtr packet = av::PacketPtr(av_packet_alloc());
    av::ScalerPtr scaler;
    int stream = -1;
    AVRational time_base{1, 1000};
    std::int64_t first_pts = 0;
    std::int64_t nominal_duration = 0; // one frame at the stream's rate, in time_base
};

// state_ is set only after the last step has succeeded, so a failure anywhere leaves is_open()
// false and frame_at returning empty pictures.
ChunkFrameReader::ChunkFrameReader(const std::filesystem::path& path) : path_(path)
{
    auto state = std::make_unique<State>();
    state->input = std::make_unique<ArchiveInput>(path);
    if (!state->input->ok() || avformat_find_stream_info(state->input->get(), nullptr) < 0)
        return;
    const AVCodec* decoder = nullptr;
    state->stream = av_find_best_stream(state->input->get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream < 0 || !decoder || !state->decoded || !state->shown || !state->packet)
        return;
    AVStream* stream = state->input->get()->streams[state->stream];
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec || avcodec_parameters_to_context(state->codec.get(), stream->codecpar) < 0)
        return;
    // With one thread there is no frame threading, which would hold back extra frames before
    // giving out the first.
    state->codec->thread_count = 1;
    if (avcodec_open2(state->codec.get(), decoder, nullptr) < 0)
        return;
    state->time_base = stream->time_base;
    state->first_pts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{25, 1};
    // At 25 frames a second and a time base of 1/12800, one frame lasts 512 units.
    state->nominal_duration = av_rescale_q(1, av_inv_q(rate), state->time_base);
    state_ = std::move(state);
}

ChunkFrameReader::~ChunkFrameReader() = default;

cv::Mat ChunkFrameReader::frame_at(std::int64_t offset_ms)
{
    if (!state_ || offset_ms < 0)
        return {};
    State& s = *state_;
    // Stream time need not start at 0, so the offset is added to the first timestamp: 2000 ms at
    // 1/12800 is first_pts + 25600.
    const std::int64_t target = s.first_pts + av_rescale_q(offset_ms, AVRational{1, 1000}, s.time_base);
    s.input->renew_deadline();
    if (av_seek_frame(s.input->get(), s.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return {};
    // The decoder may still hold frames of the previous request, or have been drained to its end;
    // without the flush it would give out old pictures or refuse new packets.
    avcodec_flush_buffers(s.codec.get());
    av_frame_unref(s.shown.get());
    bool have_shown = false;
    std::int64_t shown_end = 0;
    bool past_target = false;
    bool draining = false;

    // The shown frame is the last one that starts at or before the target.
    while (!past_target) {
        if (!draining) {
            s.input->renew_deadline();
            const int read = av_read_frame(s.input->get(), s.packet.get());
            if (read < 0) {
                draining = true; // end of file, or a damaged tail: what was read is what there is
                // A null packet starts draining: the decoder gives out the frames it still holds.
                avcodec_send_packet(s.codec.get(), nullptr);
            } else {
                const bool ours = s.packet->stream_index == s.stream;
                const int sent = ours ? avcodec_send_packet(s.codec.get(), s.packet.get()) : 0;
                av_packet_unref(s.packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    continue; // a damaged packet: the next key frame recovers
            }
        }
        int received = 0;
        while ((received = avcodec_receive_frame(s.codec.get(), s.decoded.get())) == 0) {
            const std::int64_t pts = s.decoded->best_effort_timestamp;
            // A frame without a timestamp counts as being on screen at the target, since it cannot
            // be placed otherwise.
            if (pts == AV_NOPTS_VALUE || pts <= target) {
                const std::int64_t duration = s.decoded->pkt_duration > 0 ? s.decoded->pkt_duration : s.nominal_duration;
                av_frame_unref(s.shown.get());
                av_frame_move_ref(s.shown.get(), s.decoded.get());
                have_shown = true;
                // This end matters only if no later frame follows. A last frame at 25088 lasting
                // 512 ends at 25600: a target of 25599 still shows it, 25600 gives an empty
                // picture.
                shown_end = (pts == AV_NOPTS_VALUE ? target : pts) + duration;
            } else {
                av_frame_unref(s.decoded.get());
                past_target = true;
            }
        }
        if (draining)
            break; // everything the decoder held has come out
    }
    // After the last frame's own time the file shows nothing.
    if (!have_shown || (!past_target && target >= shown_end))
        return {};
    return av::to_bgr(*s.shown, s.scaler);
}

} // namespace qv
