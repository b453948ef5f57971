#include "storage/fragmented_mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

// Milliseconds: the encoder's clock (MPEG-4 Part 2 allows a resolution up to 65535).
constexpr AVRational kMillisecond{1, 1000};

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void fail(const std::string& what, int code)
{
    throw std::runtime_error(what + ": " + av_error_text(code));
}

} // namespace

void FragmentedMp4Writer::create_file(const std::filesystem::path& path, double nominal_fps)
{
    const double fps = std::isfinite(nominal_fps) && nominal_fps > 0 ? nominal_fps : 25.0;
    nominal_interval_ms_ = std::max<std::int64_t>(1, std::llround(1000.0 / fps));
    AVFormatContext* format = nullptr;
    const int result = avformat_alloc_output_context2(&format, nullptr, "mp4", path.string().c_str());
    if (result < 0 || !format)
        fail("cannot set up an MP4 file", result);
    format_.reset(format);
    stream_ = avformat_new_stream(format_.get(), nullptr);
    packet_.reset(av_packet_alloc());
    held_.reset(av_packet_alloc());
    if (!stream_ || !packet_ || !held_)
        throw std::runtime_error("out of memory opening the file");
}

void FragmentedMp4Writer::write_header(const std::filesystem::path& path)
{
    stream_->time_base = kMillisecond;
    int result = avio_open(&format_->pb, path.string().c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        fail("cannot create " + path.string(), result);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // Also close a fragment once it holds half a second: a slow camera's
    // frames reach the file one by one instead of a key-frame interval at a time.
    av_dict_set(&options, "frag_duration", std::to_string(kMaxFragmentMs * 1000).c_str(), 0);
    result = avformat_write_header(format_.get(), &options);
    av_dict_free(&options);
    if (result < 0)
        fail("cannot write the MP4 header", result);
    header_written_ = true;
    check_io(avio_flush_and_error(), "cannot write the MP4 header");
}

FragmentedMp4Writer::FragmentedMp4Writer(const std::filesystem::path& path, cv::Size size, double nominal_fps)
    : size_(size)
{
    if (size.width <= 0 || size.height <= 0 || size.width % 2 || size.height % 2)
        throw std::invalid_argument("frame size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                    " is not a positive even size");
    create_file(path, nominal_fps);
    const double fps = 1000.0 / static_cast<double>(nominal_interval_ms_);

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder)
        throw std::runtime_error("this FFmpeg has no MPEG-4 Part 2 encoder");
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        throw std::runtime_error("out of memory opening the encoder");

    AVCodecContext& codec = *codec_;
    codec.width = size.width;
    codec.height = size.height;
    codec.pix_fmt = AV_PIX_FMT_YUV420P;
    codec.time_base = kMillisecond;
    codec.framerate = av_d2q(fps, 1000);
    // OpenCV's writer settings for this codec (a bit budget of 1.5 x rate x
    // pixels, quantiser 3 at best), so recordings keep the quality and size
    // they had. The budget per frame follows the nominal rate, not the time
    // between frames, so irregular frames neither starve nor flood it.
    const double bit_rate = 1.5 * fps * size.width * size.height;
    codec.bit_rate = static_cast<std::int64_t>(std::min(bit_rate, double{INT_MAX}));
    codec.qmin = 3;
    // A key frame (and so a fragment on disk) every 12 frames as OpenCV's
    // writer has it, and in any case every second (write()).
    codec.gop_size = 12;
    codec.max_b_frames = 0; // a frame's packet comes out at once: nothing waits in the encoder at a crash
    codec.thread_count = 1; // one camera, one core at most: the other cameras need the rest
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(codec_.get(), encoder, nullptr);
    if (result < 0)
        fail("cannot open the MPEG-4 encoder", result);
    if ((result = avcodec_parameters_from_context(stream_->codecpar, codec_.get())) < 0)
        fail("cannot describe the video stream", result);
    write_header(path);

    frame_.reset(av_frame_alloc());
    if (!frame_)
        throw std::runtime_error("out of memory opening the encoder");
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = size.width;
    frame_->height = size.height;
    if ((result = av_frame_get_buffer(frame_.get(), 0)) < 0)
        fail("cannot allocate a picture", result);
    scaler_.reset(sws_getContext(size.width, size.height, AV_PIX_FMT_BGR24, size.width, size.height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_)
        throw std::runtime_error("cannot set up the colour conversion");
}

FragmentedMp4Writer::FragmentedMp4Writer(const std::filesystem::path& path, const EncodedVideo& video,
                                         double nominal_fps)
    : size_(video.size())
{
    const AVCodecParameters& parameters = video.parameters();
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || size_.width <= 0 || size_.height <= 0)
        throw std::invalid_argument("not a video stream with a known picture size");
    create_file(path, nominal_fps);
    const int result = avcodec_parameters_copy(stream_->codecpar, &parameters);
    if (result < 0)
        fail("cannot describe the video stream", result);
    stream_->codecpar->codec_tag = 0;
    write_header(path);
}

FragmentedMp4Writer::~FragmentedMp4Writer()
{
    try {
        finish(last_pts_ms_ + nominal_interval_ms_);
    } catch (const std::exception&) {
        // The owner closes explicitly and hears of errors there; a destructor must not throw.
    }
}

int FragmentedMp4Writer::avio_flush_and_error()
{
    avio_flush(format_->pb);
    return format_->pb->error;
}

void FragmentedMp4Writer::check_io(int result, const char* what) const
{
    if (result < 0)
        fail(what, result);
}

void FragmentedMp4Writer::write(const cv::Mat& bgr, std::int64_t pts_ms)
{
    if (finished_)
        throw std::logic_error("the file is already finished");
    if (!codec_)
        throw std::logic_error("this file copies a camera's packets; it encodes no frames");
    if (bgr.type() != CV_8UC3 || bgr.size() != size_)
        throw std::invalid_argument("expected an 8-bit BGR frame of the file's size");
    if (pts_ms <= last_pts_ms_)
        throw std::invalid_argument("frame times must grow");

    int result = av_frame_make_writable(frame_.get());
    if (result < 0)
        fail("cannot reuse the picture", result);
    const std::uint8_t* source[1] = {bgr.data};
    const int source_stride[1] = {static_cast<int>(bgr.step[0])};
    sws_scale(scaler_.get(), source, source_stride, 0, size_.height, frame_->data, frame_->linesize);

    frame_->pts = pts_ms;
    // A key frame once the next frame would be more than a second after the
    // last one: each key frame closes a fragment.
    const bool key = last_key_pts_ms_ < 0 || pts_ms - last_key_pts_ms_ + nominal_interval_ms_ > kMaxKeyIntervalMs;
    frame_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    last_pts_ms_ = pts_ms;
    ++frames_;
    encode(frame_.get());
}

void FragmentedMp4Writer::write_packet(const AVPacket& packet, std::int64_t dts_ms, std::int64_t pts_ms)
{
    if (finished_)
        throw std::logic_error("the file is already finished");
    if (codec_)
        throw std::logic_error("this file encodes frames; it takes no packets");
    if (dts_ms <= last_pts_ms_ || pts_ms < dts_ms)
        throw std::invalid_argument("packet times must grow and show no frame before its decoding");
    int result = av_packet_ref(packet_.get(), &packet);
    if (result < 0)
        fail("cannot take a packet", result);
    packet_->dts = dts_ms;
    packet_->pts = pts_ms;
    packet_->duration = 0;
    packet_->pos = -1;
    last_pts_ms_ = dts_ms;
    ++frames_;
    pass_packet(packet_.get());
}

void FragmentedMp4Writer::encode(AVFrame* frame)
{
    int result = avcodec_send_frame(codec_.get(), frame);
    if (result < 0)
        fail("the encoder refused a frame", result);
    while ((result = avcodec_receive_packet(codec_.get(), packet_.get())) >= 0)
        pass_packet(packet_.get());
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        fail("the encoder failed", result);
}

void FragmentedMp4Writer::pass_packet(AVPacket* packet)
{
    if (packet->flags & AV_PKT_FLAG_KEY)
        last_key_pts_ms_ = packet->pts;
    if (holding_)
        write_held(packet->dts);
    av_packet_unref(held_.get());
    av_packet_move_ref(held_.get(), packet);
    holding_ = true;
}

void FragmentedMp4Writer::write_held(std::int64_t end_ms)
{
    AVPacket* packet = held_.get();
    holding_ = false;
    packet->duration = std::max<std::int64_t>(1, end_ms - packet->dts);
    packet->stream_index = stream_->index;
    av_packet_rescale_ts(packet, kMillisecond, stream_->time_base);
    const int result = av_write_frame(format_.get(), packet);
    av_packet_unref(packet);
    check_io(result, "cannot write a frame");
    // A fragment may have closed before this frame: send it to the file
    // now, and hear of a full disk or a vanished file at once.
    check_io(avio_flush_and_error(), "cannot write a fragment");
}

void FragmentedMp4Writer::finish(std::int64_t end_ms)
{
    if (finished_)
        return;
    finished_ = true;
    if (!header_written_)
        return;
    if (codec_)
        encode(nullptr); // drains the encoder
    if (holding_)
        write_held(std::max(end_ms, last_pts_ms_ + 1));
    check_io(av_write_trailer(format_.get()), "cannot finish the file");
    check_io(avio_flush_and_error(), "cannot finish the file");
    const int closed = avio_closep(&format_->pb);
    check_io(closed, "cannot close the file");
}

} // namespace qv
