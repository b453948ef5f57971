#include "support/stream_servers.h"

#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>

namespace qv::test {
namespace {

std::filesystem::path servers_dir() { return std::filesystem::path(QV_SOURCE_DIR) / "tests/support/servers"; }

bool run_ffmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

TempDir& assets_dir()
{
    static TempDir dir;
    return dir;
}

} // namespace

void ensure_core_application()
{
    static int argc = 1;
    static char name[] = "test_video";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
}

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

bool make_clip(const std::filesystem::path& file, int width, int height, int fps, int frames)
{
    const QString source = QString("testsrc=size=%1x%2:rate=%3").arg(width).arg(height).arg(fps);
    return run_ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", QString::number(frames), "-c:v", "mpeg4",
                       "-q:v", "5", QString::fromStdString(file.string())});
}

const std::filesystem::path& shared_h264_clip()
{
    static std::once_flag once;
    static std::filesystem::path clip;
    std::call_once(once, [] {
        clip = assets_dir() / "camera.mp4";
        run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-t", "4", "-pix_fmt", "yuv420p", "-c:v",
                    "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "5", "-bf", "0",
                    QString::fromStdString(clip.string())});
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
        run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-frames:v", "50", "-q:v", "5",
                    QString::fromStdString((frames / "%04d.jpg").string())});
    });
    return frames;
}

StreamServer::StreamServer(Kind kind, int port) : kind_(kind), port_(port) {}

StreamServer::~StreamServer() { stop(); }

bool StreamServer::start()
{
    stop();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments;
    if (kind_ == Kind::Rtsp)
        arguments << QString::fromStdString((servers_dir() / "rtsp_relay.py").string())
                  << QString::fromStdString(shared_h264_clip().string()) << QString::number(port_) << "live";
    else
        arguments << QString::fromStdString((servers_dir() / "mjpeg_server.py").string())
                  << QString::fromStdString(shared_jpeg_frames().string()) << QString::number(port_) << "25";
    process_->start("python3", arguments);
    if (!process_->waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < 15000) {
        if (process_->waitForReadyRead(200))
            output += process_->readAllStandardOutput();
        if (output.contains("ready"))
            return true;
        if (process_->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

void StreamServer::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        thaw();
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
}

void StreamServer::freeze()
{
    if (running())
        ::kill(static_cast<pid_t>(process_->processId()), SIGSTOP);
}

void StreamServer::thaw()
{
    if (running())
        ::kill(static_cast<pid_t>(process_->processId()), SIGCONT);
}

bool StreamServer::running() const { return process_ && process_->state() != QProcess::NotRunning; }

std::string StreamServer::url() const
{
    const std::string base = "127.0.0.1:" + std::to_string(port_);
    return kind_ == Kind::Rtsp ? "rtsp://" + base + "/live" : "http://" + base + "/cam.mjpg";
}

} // namespace qv::test
