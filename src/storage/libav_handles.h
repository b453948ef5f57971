#pragma once
// Owners of the FFmpeg handles the chunk reader, prober and writer use. The
// FFmpeg headers stay in the .cpp: users that only hold handles need none.

#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qv::av {

struct InputCloser {
    void operator()(AVFormatContext* context) const; // avformat_close_input
};
struct OutputCloser {
    void operator()(AVFormatContext* context) const; // closes the file, then frees the context
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const;
};
struct FrameFreer {
    void operator()(AVFrame* frame) const;
};
struct PacketFreer {
    void operator()(AVPacket* packet) const;
};
struct ScalerFreer {
    void operator()(SwsContext* context) const;
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;   // from avformat_open_input
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>; // from avformat_alloc_output_context2
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

} // namespace qv::av
