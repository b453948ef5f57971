/*
 * Opens a network video source through libavformat, then hands out one decoded BGR picture per
 * read and passes each video packet on to the sink if one is set. The constructor runs open and
 * then open_decoder, and releases everything if either fails. Each read loops over packets: decode
 * comes first, follow_stream_changes then compares the result with the current description, and
 * the packet goes out with whichever description is current by then. A deadline shared through
 * deadline_ns_ lets the interrupt callback cut off blocking FFmpeg calls.
 */
#include "video/network_stream_reader.h"

#include "storage/libav_picture.h"
#include "utils/clock.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace qv {
namespace {

// Steady clock, so a change of the system time can neither shorten nor stretch a deadline.
std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A description like `base` with another picture size and, when given, other parameter sets.
std::shared_ptr<const EncodedVideo> changed_video(const EncodedVideo& base, int width, int height,
                                                  const std::uint8_t* extradata, std::size_t extradata_size)
{
    // Works on a private copy, so `base` stays as it is for whoever still holds it. Null is
    // returned when the copy cannot be made, and the caller then keeps its old description.
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters || avcodec_parameters_copy(parameters, &base.parameters()) < 0) {
        avcodec_parameters_free(&parameters);
        return nullptr;
    }
    parameters->width = width;
    parameters->height = height;
    if (extradata && extradata_size > 0) {
        // The copied parameter sets are freed and their size zeroed before the new allocation, so
        // a failed allocation leaves a consistent "no extradata" rather than a size without data.
        // The zeroed padding is what FFmpeg requires behind extradata, because its bit readers may
        // read past the end.
        av_freep(&parameters->extradata);
        parameters->extradata_size = 0;
        parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata) {
            std::copy(extradata, extradata + extradata_size, parameters->extradata);
            parameters->extradata_size = static_cast<int>(extradata_size);
        }
    }
    auto video = std::make_shared<EncodedVideo>(*parameters, base.time_base_num(), base.time_base_den());
    avcodec_parameters_free(&parameters);
    return video;
}

// The parameter sets a key frame carries in-band (a camera that changed its
// resolution sends new ones with it); empty when it carries none.
std::vector<std::uint8_t> parameter_sets_in(const AVPacket& packet, const AVCodecParameters& parameters)
{
    std::vector<std::uint8_t> found;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext* context = nullptr;
    if (!filter || av_bsf_alloc(filter, &context) < 0)
        return found;
    // The filter takes over the reference it is sent, so it gets a clone and the caller's packet
    // stays usable for the sink. The emptied clone then receives the filter's output.
    av::PacketPtr copy(av_packet_clone(&packet));
    if (copy && avcodec_parameters_copy(context->par_in, &parameters) >= 0 && av_bsf_init(context) >= 0 &&
        av_bsf_send_packet(context, copy.get()) >= 0 && av_bsf_receive_packet(context, copy.get()) >= 0) {
        std::size_t size = 0;
        const std::uint8_t* data = av_packet_get_side_data(copy.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
        // Copied into the vector, since the side data dies with the clone at the end of this
        // function.
        if (data)
            found.assign(data, data + size);
    }
    av_bsf_free(&context);
    return found;
}

} // namespace

NetworkStreamReader::NetworkStreamReader(const std::string& url, const std::string& options,
                                         std::chrono::milliseconds timeout)
    : timeout_(timeout), decoded_(av_frame_alloc()), packet_(av_packet_alloc())
{
    // The order matters: open_decoder reads input_ and stream_, which open sets. The chain stops
    // at the first failure, and release then drops whatever was already built while error_ keeps
    // its text.
    open_ = decoded_ && packet_ && open(url, options) && open_decoder();
    if (!open_)
        release();
}

NetworkStreamReader::~NetworkStreamReader() { release(); }

int NetworkStreamReader::interrupt(void* self)
{
    // FFmpeg polls this during blocking calls, and 1 makes the call give up. A deadline of 0 means
    // no limit.
    const auto* reader = static_cast<const NetworkStreamReader*>(self);
    const std::int64_t deadline = reader->deadline_ns_.load();
    return deadline > 0 && steady_ns() > deadline ? 1 : 0;
}

bool NetworkStreamReader::open(const std::string& url, const std::string& options)
{
    AVDictionary* dictionary = nullptr;
    // Keys end at ";" and pairs at "|", so "a;1|b;2" gives a=1 and b=2.
    av_dict_parse_string(&dictionary, options.c_str(), ";", "|", 0);
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        av_dict_free(&dictionary);
        error_ = "out of memory";
        return false;
    }
    // Installed before the input is opened, so connecting is covered too. The callback keeps a raw
    // pointer to this object, which therefore has to stay at its address; copying is deleted in
    // the header.
    context->interrupt_callback.callback = &NetworkStreamReader::interrupt;
    context->interrupt_callback.opaque = this;
    // One deadline covers both opening the input and probing its streams; it is not renewed in
    // between.
    deadline_ns_ = steady_ns() + std::chrono::nanoseconds(timeout_).count();
    int result = avformat_open_input(&context, url.c_str(), nullptr, &dictionary); // frees context on failure
    av_dict_free(&dictionary);
    if (result < 0) {
        error_ = av_error_text(result);
        return false;
    }
    // Ownership passes to input_ only now, because a failed avformat_open_input has already freed
    // the context. From here on an early return needs no clean-up of its own.
    input_.reset(context);
    if ((result = avformat_find_stream_info(context, nullptr)) < 0) {
        error_ = av_error_text(result);
        return false;
    }
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) {
        error_ = "no video stream that can be decoded";
        return false;
    }
    // Only the video is read; the demuxer may drop the rest at once.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (static_cast<int>(i) != stream_)
            context->streams[i]->discard = AVDISCARD_ALL;
    const AVStream& stream = *context->streams[stream_];
    video_ = std::make_shared<EncodedVideo>(*stream.codecpar, stream.time_base.num, stream.time_base.den);
    return true;
}

bool NetworkStreamReader::open_decoder()
{
    const AVCodecParameters& parameters = *input_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    decoder_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), &parameters) < 0) {
        error_ = "no decoder for the video stream";
        return false;
    }
    decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slices, not frames, in parallel: a frame comes out for the packet that
    // carried it, so the newest picture is never held back in the decoder.
    decoder_->thread_type = FF_THREAD_SLICE;
    const int result = avcodec_open2(decoder_.get(), codec, nullptr);
    if (result < 0) {
        error_ = av_error_text(result);
        return false;
    }
    return true;
}

bool NetworkStreamReader::can_copy_packets() const
{
    if (!video_)
        return false;
    // Answers for the current description, so the result can change after follow_stream_changes
    // has replaced video_.
    const AVCodecParameters& parameters = video_->parameters();
    return (parameters.codec_id == AV_CODEC_ID_H264 || parameters.codec_id == AV_CODEC_ID_HEVC) &&
           parameters.width > 0 && parameters.height > 0 && parameters.extradata_size > 0;
}

void NetworkStreamReader::follow_stream_changes(const AVPacket& packet)
{
    std::size_t size = 0;
    const std::uint8_t* extradata = av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
    const cv::Size picture = video_->size();
    // A width of 0 means that decoded_ holds no picture, which must not pass for a change of size.
    const bool new_size =
        decoded_->width > 0 && (decoded_->width != picture.width || decoded_->height != picture.height);
    if (!extradata && !new_size)
        return;
    std::vector<std::uint8_t> in_band;
    // Reached without side data only when the size changed, so the extraction filter is not run
    // for every key frame. in_band lives outside this block because extradata points into it until
    // changed_video has copied the bytes.
    if (!extradata && (packet.flags & AV_PKT_FLAG_KEY)) {
        in_band = parameter_sets_in(packet, video_->parameters());
        extradata = in_band.empty() ? nullptr : in_band.data();
        size = in_band.size();
    }
    // With a 1920x1080 description and a 1280x720 picture, the new one says 1280x720. New
    // parameter sets without a new size keep the old width and height. A fresh object replaces
    // video_ instead of an edit in place, so earlier holders of the pointer still see the
    // description they were given.
    auto changed = changed_video(*video_, new_size ? decoded_->width : picture.width,
                                 new_size ? decoded_->height : picture.height, extradata, size);
    if (changed)
        video_ = std::move(changed);
}

bool NetworkStreamReader::decode(const AVPacket& packet, cv::Mat& frame)
{
    const int sent = avcodec_send_packet(decoder_.get(), &packet);
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return false; // a damaged packet: the next key frame recovers
    // Emptied first, so when no frame comes out decoded_ has width 0 and follow_stream_changes
    // sees no picture to compare.
    av_frame_unref(decoded_.get());
    if (avcodec_receive_frame(decoder_.get(), decoded_.get()) < 0)
        return false;
    frame = av::to_bgr(*decoded_, scaler_);
    return !frame.empty();
}

bool NetworkStreamReader::read(cv::Mat& frame)
{
    if (!open_)
        return false;
    // Set once per call, not per packet: skipped streams and packets that yield no picture all use
    // up the same time. With a timeout of 5000 ms the whole loop has 5 seconds before FFmpeg's
    // reads are interrupted.
    deadline_ns_ = steady_ns() + std::chrono::nanoseconds(timeout_).count();
    while (true) {
        if (av_read_frame(input_.get(), packet_.get()) < 0)
            return false; // closed, timed out or broken: the grabber counts a failed read
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_.get());
            continue;
        }
        // Taken before decoding, so the time spent in the decoder does not shift the packet's
        // time.
        const QDateTime captured_at = qv::now();
        const bool got = decode(*packet_, frame);
        // Has to run after decode, which supplies the picture size, and before the sink, so the
        // very packet that brings a change already carries the new description.
        follow_stream_changes(*packet_);
        // Runs whether or not a picture came out, so a packet that fails to decode still reaches
        // the sink.
        if (packet_sink_)
            packet_sink_(*this, make_encoded_packet(video_, *packet_, captured_at));
        av_packet_unref(packet_.get());
        if (got)
            return true;
    }
}

void NetworkStreamReader::release()
{
    // Can be called repeatedly: the handles are simply empty the second time, and read returns
    // false from here on. video_ and error_ are kept and can still be queried.
    open_ = false;
    decoder_.reset();
    input_.reset();
    scaler_.reset();
}

} // namespace qv
