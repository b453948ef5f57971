/*
 * Releases each FFmpeg object with its matching call; where that call also nulls a pointer, it is
 * only the deleter's own parameter.
 */
#include "storage/libav_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace qv::av {

void InputCloser::operator()(AVFormatContext* context) const { avformat_close_input(&context); }

void OutputCloser::operator()(AVFormatContext* context) const
{
    // avformat_free_context leaves pb open, so the file is closed first; pb is null if none was
    // opened.
    if (context->pb)
        avio_closep(&context->pb);
    avformat_free_context(context);
}

void CodecFreer::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void FrameFreer::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketFreer::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void ScalerFreer::operator()(SwsContext* context) const { sws_freeContext(context); }

} // namespace qv::av
