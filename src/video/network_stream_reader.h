#pragma once
// NetworkStreamReader: a network camera read once with libavformat. Every
// read decodes the next video frame (BGR) for the analysis; with a packet
// sink, every video packet also goes on unchanged, so an H.264/H.265 camera
// is recorded without a second encoding. Audio and other streams are skipped.
//
// The same connection rules as the OpenCV capture had: RTSP over TCP, no
// input buffering, low delay, socket time-outs, and an open and a read each
// cut off after their time-out (an interrupt callback), so a hung camera
// cannot hold the grabber longer than that.
//
// A decoded picture of another size than the stream's description (the
// camera changed its resolution), or new parameter sets announced by the
// demuxer, give a new description: the packets from there on carry it, and
// the recorder starts a new chunk.
//
// One thread at a time: opened on the worker's thread, then read and
// released by the grabber's.

#include "storage/encoded_packet.h"
#include "storage/libav_handles.h"
#include "video/frame_reader.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qv {

using EncodedPacketSink = std::function<void(const FrameReader& from, EncodedPacket packet)>;

class NetworkStreamReader : public FrameReader {
public:
    // Opens url within `timeout`; reads are cut off after `timeout` too.
    // options: FFmpeg's input options as "key;value|key;value".
    NetworkStreamReader(const std::string& url, const std::string& options, std::chrono::milliseconds timeout);
    ~NetworkStreamReader() override;
    NetworkStreamReader(const NetworkStreamReader&) = delete;
    NetworkStreamReader& operator=(const NetworkStreamReader&) = delete;

    bool is_open() const override { return open_; }
    bool read(cv::Mat& frame) override;
    void release() override;

    // Why the open failed (FFmpeg's words, never the URL); empty when open.
    const std::string& error() const { return error_; }
    // H.264 or H.265 with a known size and parameter sets: its packets can go into an MP4 as they are.
    bool can_copy_packets() const;
    // Set before the first read: every video packet goes there too.
    void set_packet_sink(EncodedPacketSink sink) { packet_sink_ = std::move(sink); }
    std::shared_ptr<const EncodedVideo> video() const { return video_; }

private:
    static int interrupt(void* self);
    bool open(const std::string& url, const std::string& options);
    bool open_decoder();
    // Sends the packet to the decoder; true with a frame in `frame`.
    bool decode(const AVPacket& packet, cv::Mat& frame);
    void follow_stream_changes(const AVPacket& packet);

    std::chrono::milliseconds timeout_;
    std::atomic<std::int64_t> deadline_ns_{0}; // steady clock; past it, FFmpeg's calls give up
    av::InputPtr input_;
    av::CodecPtr decoder_;
    av::FramePtr decoded_;
    av::PacketPtr packet_;
    av::ScalerPtr scaler_;
    int stream_ = -1;
    bool open_ = false;
    std::string error_;
    std::shared_ptr<const EncodedVideo> video_;
    EncodedPacketSink packet_sink_;
};

} // namespace qv
