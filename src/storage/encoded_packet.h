#pragma once
// A camera's compressed video as it came off the network, for recording
// without re-encoding: the stream's description (codec, size, parameter
// sets, time base) and its packets, each with the wall-clock time it was read.
// The FFmpeg headers stay in the .cpp.

#include "storage/libav_handles.h"

#include <QDateTime>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <memory>

struct AVCodecParameters;

namespace qv {

// Immutable once made; shared by every packet of one stream description.
class EncodedVideo {
public:
    // Copies the parameters; time_base_num/den: the packets' time base.
    EncodedVideo(const AVCodecParameters& parameters, int time_base_num, int time_base_den);
    ~EncodedVideo();
    EncodedVideo(const EncodedVideo&) = delete;
    EncodedVideo& operator=(const EncodedVideo&) = delete;

    const AVCodecParameters& parameters() const { return *parameters_; }
    int time_base_num() const { return time_base_num_; }
    int time_base_den() const { return time_base_den_; }
    cv::Size size() const;
    // "h264", "hevc", ...
    const char* codec_name() const;
    // Same codec, size and parameter sets: packets of one may go into a chunk begun with the other.
    bool same_stream_as(const EncodedVideo& other) const;

private:
    AVCodecParameters* parameters_;
    int time_base_num_;
    int time_base_den_;
};

// Packet times of the stream, in its time base; kNoTime when the stream gave none.
inline constexpr std::int64_t kNoTime = INT64_MIN;

struct EncodedPacket {
    std::shared_ptr<const EncodedVideo> video;
    av::PacketPtr packet; // a reference of its own to the packet's data
    QDateTime captured_at;

    bool key() const;
    std::int64_t pts() const;
    std::int64_t dts() const;
    int size() const;
};

// A new reference to `source` (its data is shared, not copied) with its
// description and capture time; an empty packet when out of memory.
EncodedPacket make_encoded_packet(std::shared_ptr<const EncodedVideo> video, const AVPacket& source,
                                  const QDateTime& captured_at);

} // namespace qv
