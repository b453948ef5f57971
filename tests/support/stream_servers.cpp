/*
 * Makes test media with ffmpeg, reads files back with ffprobe, and runs Python camera servers as
 * child processes. The shared clip and frames are built on first use in one static temporary
 * folder; an MJPEG server always serves those frames, an RTSP server the shared clip unless it was
 * given its own. On both server classes start() first ends an earlier child, so one object can be
 * restarted on its port, and the destructor ends the child too. A failed ffprobe run comes back as
 * an empty or nullopt value.
 */
#include "support/stream_servers.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {
namespace {

std::filesystem::path servers_dir() { return std::filesystem::path(QV_SOURCE_DIR) / "tests/support/servers"; }

} // namespace

bool run_ffmpeg(const std::vector<std::string>& arguments)
{
    // -nostdin keeps ffmpeg away from the test's own input; as it then cannot ask about an
    // existing output file, -y is needed to overwrite it.
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(command, nullptr);
    if (pid < 0)
        return false;
    const int status = wait_exit(pid, 60000);
    if (status < 0) {
        ::kill(pid, SIGKILL);
        // Waiting again after SIGKILL collects the child, so that it does not stay a zombie;
        // status keeps its negative value and the call returns false.
        wait_exit(pid, 5000);
    }
    return status == 0;
}

namespace {

TempDir& assets_dir()
{
    // Created on first use and destroyed at process exit, which deletes the shared clip and frames
    // with it.
    static TempDir dir;
    return dir;
}

} // namespace

namespace {

// OpenCV's GStreamer and gPhoto2 back-ends (tried by the "any back-end"
// opens of bad URLs and missing files) load GLib, GIO proxy, libgphoto2 and
// libusb code that leaks and locks in ways the sanitizers report as errors
// of their own. The tests run without those two; the opens then fail
// through FFmpeg and the image-sequence reader with the same messages.
const bool third_party_backends_off = [] {
    // Initialising a namespace-scope constant does this ahead of the tests' first video open.
    // Priority 0 turns a back-end off, and the last argument, 1, replaces a value already in the
    // environment.
    return ::setenv("OPENCV_VIDEOIO_PRIORITY_GSTREAMER", "0", 1) == 0 &&
           ::setenv("OPENCV_VIDEOIO_PRIORITY_GPHOTO2", "0", 1) == 0;
}();

// Owns the application object for the test run and destroys it at the end
// of RUN_ALL_TESTS: destroying it from the exit handlers, after main() has
// returned, crashes inside Qt.
class CoreApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { app_.reset(); }
    void create()
    {
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they must
        // not be locals of this call.
        static int argc = 1;
        static char name[] = "qv_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }

private:
    std::unique_ptr<QCoreApplication> app_;
};

} // namespace

void ensure_core_application()
{
    // Qt allows one application object at a time, so an existing one is reused whoever made it.
    if (QCoreApplication::instance())
        return;
    // gtest owns and deletes registered environments.
    auto* environment = static_cast<CoreApplicationEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment));
    // gtest calls SetUp() on its environments before the first test, too late for one registered
    // from inside a running test, so the application is created directly.
    environment->create();
}

// Binding to port 0 lets the kernel choose, and getsockname() reads the choice back. The port is
// not reserved once this returns, so use it soon; 0 means that none was obtained.
int free_local_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// SOCK_CLOEXEC keeps spawned children from inheriting the listener, which would hold the port open
// after this object has closed it.
SilentListener::SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // sin_port is zero here, so the kernel picks the port. port_ stays 0 unless every step
    // succeeds, which is how a caller can tell a failed listener.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(fd_, 16) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool make_clip(const std::filesystem::path& file, int width, int height, int fps, int frames)
{
    // The pattern is generated by ffmpeg, so no input file is needed: 320, 240 and 10 give
    // "testsrc=size=320x240:rate=10".
    const std::string source =
        "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + std::to_string(fps);
    return run_ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", std::to_string(frames), "-c:v", "mpeg4", "-q:v", "5",
                       file.string()});
}

bool make_h264_clip(const std::filesystem::path& file, int width, int height, int fps, int seconds)
{
    const std::string source =
        "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + std::to_string(fps);
    // -g 5 limits the key frame distance and -bf 0 makes decode order equal display order; at 25
    // fps a reader that joins mid-stream meets a key frame within 5 / 25 = 0.2 s. Without yuv420p
    // the RGB pattern would be encoded as 4:4:4, which many decoders do not take.
    return run_ffmpeg({"-f", "lavfi", "-i", source, "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", "-c:v",
                       "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "5", "-bf", "0",
                       file.string()});
}

bool encode_h264_frames(const std::string& pattern, int fps, const std::filesystem::path& file)
{
    // -framerate is an option of the image reader, so it has to stand before -i to set the rate at
    // which the pictures are read.
    return run_ffmpeg({"-framerate", std::to_string(fps), "-i", pattern, "-pix_fmt", "yuv420p", "-c:v", "libx264",
                       "-preset", "ultrafast", "-tune", "zerolatency", "-g", "5", "-bf", "0", file.string()});
}

std::vector<ProbedPacket> ffprobe_video_packets(const std::filesystem::path& file)
{
    std::vector<ProbedPacket> packets;
    const auto text = run_and_read({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "packet=size,flags,dts_time,pts_time", "-of", "csv=p=0", file.string()},
                                   60000);
    if (!text)
        return packets;
    // ffprobe prints N/A for a time the file lacks; std::stod throws on that and the cell becomes
    // NaN.
    auto number = [](const std::string& cell) {
        try {
            return std::stod(cell);
        } catch (const std::exception&) {
            return std::numeric_limits<double>::quiet_NaN();
        }
    };
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');)
            cells.push_back(cell);
        if (cells.size() < 4) // pts_time, dts_time, size, flags (ffprobe's own order)
            continue;
        // The cell order differs from the struct's, hence the indexes 2, 3, 1, 0:
        // "0.080000,0.040000,1234,K__" becomes size 1234, key true, dts 0.04 and pts 0.08.
        packets.push_back({std::atoi(cells[2].c_str()), cells[3].find('K') != std::string::npos, number(cells[1]),
                           number(cells[0])});
    }
    return packets;
}

std::string ffprobe_video_stream(const std::filesystem::path& file)
{
    const auto text = run_and_read({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,profile,width,height,pix_fmt", "-of", "csv=p=0", file.string()},
                                   30000);
    if (!text)
        return {};
    // Drops the newline and whatever follows it; without a newline find() gives npos and substr()
    // takes the whole text.
    std::string line = text->substr(0, text->find('\n'));
    return line;
}

std::optional<double> ffprobe_duration_seconds(const std::filesystem::path& file)
{
    const auto text = run_and_read({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    file.string()},
                                   30000);
    if (!text)
        return std::nullopt;
    // std::stod stops at the trailing newline, so "4.000000" and a newline give 4.0; empty or N/A
    // output throws and becomes nullopt.
    try {
        return std::stod(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const std::filesystem::path& shared_h264_clip()
{
    static std::once_flag once;
    static std::filesystem::path clip;
    // Threads that ask during the build wait here until ffmpeg has ended, so none gets the path
    // while the file is half written. The clip has 4 x 25 = 100 frames.
    std::call_once(once, [] {
        clip = assets_dir() / "camera.mp4";
        make_h264_clip(clip, 640, 360, 25, 4);
    });
    return clip;
}

const std::filesystem::path& shared_jpeg_frames()
{
    static std::once_flag once;
    static std::filesystem::path frames;
    std::call_once(once, [] {
        frames = assets_dir() / "frames";
        std::filesystem::create_directories(frames);
        // 50 frames at 25 fps are two seconds of pattern, numbered 0001.jpg to 0050.jpg.
        run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-frames:v", "50", "-q:v", "5",
                    (frames / "%04d.jpg").string()});
    });
    return frames;
}

StreamServer::StreamServer(Kind kind, int port, std::filesystem::path clip)
    : kind_(kind), port_(port), clip_(std::move(clip))
{
}

StreamServer::~StreamServer() { stop(); }

bool StreamServer::start()
{
    // Without this a second start() would overwrite the pid and descriptor of a child that still
    // holds the port.
    stop();
    std::vector<std::string> command{"python3"};
    // With an empty clip_ the shared clip may be built right here, so a first start() can take as
    // long as an ffmpeg run.
    if (kind_ == Kind::Rtsp)
        command.insert(command.end(), {(servers_dir() / "rtsp_relay.py").string(),
                                       (clip_.empty() ? shared_h264_clip() : clip_).string(),
                                       std::to_string(port_), "live"});
    else
        command.insert(command.end(), {(servers_dir() / "mjpeg_server.py").string(), shared_jpeg_frames().string(),
                                       std::to_string(port_), "25"});
    pid_ = start_server(command, &output_);
    return pid_ >= 0;
}

// Also reached through start() and the destructor when no child exists, so end_child() has to
// accept a pid_ of -1.
void StreamServer::stop() { end_child(pid_, output_); }

void StreamServer::freeze()
{
    // The check is essential: kill() with a pid of -1 signals every process this user may signal.
    if (pid_ >= 0)
        ::kill(pid_, SIGSTOP);
}

void StreamServer::thaw()
{
    if (pid_ >= 0)
        ::kill(pid_, SIGCONT);
}

// Looks at pid_ alone without asking the system: a frozen server counts as running, and so does a
// child that has exited by itself.
bool StreamServer::running() const { return pid_ >= 0; }

std::string StreamServer::url() const
{
    const std::string base = "127.0.0.1:" + std::to_string(port_);
    // The RTSP path repeats the stream name that start() hands to the relay; change both together.
    return kind_ == Kind::Rtsp ? "rtsp://" + base + "/live" : "http://" + base + "/cam.mjpg";
}

OnvifStub::OnvifStub(int port, std::string password, std::filesystem::path log_file, bool hang,
                     int lifetime_seconds)
    : port_(port), password_(std::move(password)), log_file_(std::move(log_file)), hang_(hang),
      lifetime_seconds_(lifetime_seconds)
{
}

OnvifStub::~OnvifStub() { stop(); }

bool OnvifStub::start()
{
    stop();
    std::vector<std::string> command{"python3", (servers_dir() / "onvif_ptz_stub.py").string(), std::to_string(port_),
                                     password_, log_file_.string(), "--lifetime", std::to_string(lifetime_seconds_)};
    if (hang_)
        command.push_back("--hang");
    pid_ = start_server(command, &output_);
    return pid_ >= 0;
}

void OnvifStub::stop() { end_child(pid_, output_); }

std::vector<std::string> OnvifStub::requests() const
{
    std::vector<std::string> lines;
    // A missing file simply yields no lines, so the list is empty until the stub has written
    // something. The log is read afresh on each call.
    std::ifstream file(log_file_);
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace qv::test
