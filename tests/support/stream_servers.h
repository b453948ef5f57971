#pragma once
// Real cameras on 127.0.0.1 for the stream tests: an RTSP relay and an HTTP
// MJPEG server (tests/support/servers/*.py) run as child processes on a free
// port, plus the clips and frames they serve, made with ffmpeg. The test can
// kill a server mid-stream and start it again on the same port, or freeze it
// (SIGSTOP) to play a hung camera. Children are started with posix_spawn,
// never fork: the test process is multi-threaded (and ThreadSanitizer does
// not support a fork there).

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// A QCoreApplication for tests that need queued signals.
void ensure_core_application();

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_local_port();

// Once per test process, in a temporary folder kept until exit:
// a 4 s 640 x 360 25 fps H.264 clip with a key frame every 5 frames ...
const std::filesystem::path& shared_h264_clip();
// ... and 50 JPEG frames of the same pattern.
const std::filesystem::path& shared_jpeg_frames();

// Writes a clip of `frames` frames (mp4v) with ffmpeg; false on failure.
bool make_clip(const std::filesystem::path& file, int width, int height, int fps, int frames);
// Writes a camera-like H.264 clip (a key frame every 5 frames, no B-frames).
bool make_h264_clip(const std::filesystem::path& file, int width, int height, int fps, int seconds);

// Runs ffmpeg with these arguments (quiet, overwriting its output); false on failure.
bool run_ffmpeg(const std::vector<std::string>& arguments);

// The video packets of a file as ffprobe reads them: an independent view of
// what our reader and writer handled.
struct ProbedPacket {
    int size = 0;
    bool key = false;
    double dts_s = 0; // NaN when the file gives none
    double pts_s = 0;
};
std::vector<ProbedPacket> ffprobe_video_packets(const std::filesystem::path& file);
// The first video stream's "codec_name,profile,width,height,pix_fmt"; empty when unreadable.
std::string ffprobe_video_stream(const std::filesystem::path& file);

// Encodes numbered image files (an ffmpeg pattern such as "dir/%05d.png") into
// a camera-like H.264 clip at fps; false on failure.
bool encode_h264_frames(const std::string& pattern, int fps, const std::filesystem::path& file);

// The file's media duration in seconds as ffprobe reports it (format=duration),
// an independent reading of what our writer produced; nullopt when ffprobe cannot tell.
std::optional<double> ffprobe_duration_seconds(const std::filesystem::path& file);

// A camera that accepts connections and never answers: a socket listening
// on 127.0.0.1 that nobody accepts from (the kernel completes the
// handshakes). Closed with the object.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class StreamServer {
public:
    enum class Kind { Rtsp, Mjpeg };
    // clip: what an RTSP server plays (the shared 25 fps clip when empty).
    StreamServer(Kind kind, int port, std::filesystem::path clip = {});
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // Starts the server and waits (bounded) until it accepts connections.
    bool start();
    // SIGTERM and wait: the camera goes away, its sockets close.
    void stop();
    // SIGSTOP / SIGCONT: the camera hangs with its sockets open.
    void freeze();
    void thaw();

    std::string url() const;
    int port() const { return port_; }
    bool running() const;

private:
    Kind kind_;
    int port_;
    std::filesystem::path clip_;
    pid_t pid_ = -1;
    int output_ = -1; // the server's standard output, kept open while it runs
};

// The project's own ONVIF PTZ service on 127.0.0.1 (servers/onvif_ptz_stub.py):
// checks each request's WS-Security digest, Created freshness and nonce
// uniqueness, and records every request as one JSON line in a file. It ends
// by itself after `lifetime_seconds` if the test never stops it.
class OnvifStub {
public:
    // hang: read each request and never answer.
    OnvifStub(int port, std::string password, std::filesystem::path log_file, bool hang = false,
              int lifetime_seconds = 120);
    ~OnvifStub();
    OnvifStub(const OnvifStub&) = delete;
    OnvifStub& operator=(const OnvifStub&) = delete;

    bool start();
    void stop();
    // The recorded requests so far, one JSON object text per request.
    std::vector<std::string> requests() const;
    int port() const { return port_; }

private:
    int port_;
    std::string password_;
    std::filesystem::path log_file_;
    bool hang_;
    int lifetime_seconds_;
    pid_t pid_ = -1;
    int output_ = -1;
};

} // namespace qv::test
