/*
 * Keeps its own copy of a stream's codec parameters and pairs it with reference-counted packets,
 * so neither depends on the buffers of the reader that produced them. Packets share one
 * description through a shared_ptr. The packet accessors also answer when no packet is held, with
 * false, kNoTime or zero.
 */
#include "storage/encoded_packet.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <new>

namespace qv {

EncodedVideo::EncodedVideo(const AVCodecParameters& parameters, int time_base_num, int time_base_den)
    : parameters_(avcodec_parameters_alloc()), time_base_num_(time_base_num), time_base_den_(time_base_den)
{
    if (!parameters_ || avcodec_parameters_copy(parameters_, &parameters) < 0) {
        // The destructor does not run for a constructor that throws, so the allocation is released
        // here; freeing a null pointer does nothing.
        avcodec_parameters_free(&parameters_);
        throw std::bad_alloc();
    }
    // The tag the network gave means nothing in an MP4: the muxer picks its own.
    parameters_->codec_tag = 0;
}

EncodedVideo::~EncodedVideo() { avcodec_parameters_free(&parameters_); }

cv::Size EncodedVideo::size() const { return {parameters_->width, parameters_->height}; }

const char* EncodedVideo::codec_name() const { return avcodec_get_name(parameters_->codec_id); }

bool EncodedVideo::same_stream_as(const EncodedVideo& other) const
{
    const AVCodecParameters& a = *parameters_;
    const AVCodecParameters& b = *other.parameters_;
    // The sizes are compared before the bytes, so memcmp stays inside both blocks; two empty ones
    // match without reading pointers that may be null.
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, a.extradata_size) == 0);
}

bool EncodedPacket::key() const { return packet && (packet->flags & AV_PKT_FLAG_KEY); }

std::int64_t EncodedPacket::pts() const
{
    return packet && packet->pts != AV_NOPTS_VALUE ? packet->pts : kNoTime;
}

std::int64_t EncodedPacket::dts() const
{
    return packet && packet->dts != AV_NOPTS_VALUE ? packet->dts : kNoTime;
}

int EncodedPacket::size() const { return packet ? packet->size : 0; }

EncodedPacket make_encoded_packet(std::shared_ptr<const EncodedVideo> video, const AVPacket& source,
                                  const QDateTime& captured_at)
{
    EncodedPacket result;
    result.video = std::move(video);
    result.captured_at = captured_at;
    av::PacketPtr copy(av_packet_alloc());
    // If either call fails, packet stays null while video and captured_at are already set: test
    // packet to notice the failure.
    if (copy && av_packet_ref(copy.get(), &source) == 0)
        result.packet = std::move(copy);
    return result;
}

} // namespace qv
