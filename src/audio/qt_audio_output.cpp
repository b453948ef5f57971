#include "audio/qt_audio_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace qv {

namespace {

// A PulseAudio sink may report Idle on an early underrun, before it has pulled
// all the data, so "played" means: every byte pulled and the stream's playback
// clock at the end of the audio (it reaches the exact length). The clock may
// lag the wall clock by over a second on a null sink; the time-out allows that.
constexpr qint64 kEndToleranceUs = 20'000;
constexpr int kTimeoutMarginMs = 3000;
constexpr int kPollMs = 10;

// Chimes of several threads may ask at once; the first question also builds
// Qt's media back end, which is not meant to be built twice in parallel.
QAudioDevice default_device()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return QMediaDevices::defaultAudioOutput();
}

QAudioFormat chime_format()
{
    QAudioFormat format;
    format.setSampleRate(kChimeSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Plays the PCM part of an in-memory WAV to its end.
bool play_wav(const std::vector<std::uint8_t>& wav, std::stop_token stop)
{
    if (!QCoreApplication::instance() || wav.size() <= kWavHeaderBytes)
        return false;
    const QAudioDevice device = default_device();
    const QAudioFormat format = chime_format();
    if (device.isNull() || !device.isFormatSupported(format))
        return false;

    // The sink takes raw PCM: skip the RIFF header of our own fixed layout.
    QByteArray pcm(reinterpret_cast<const char*>(wav.data() + kWavHeaderBytes),
                   static_cast<qsizetype>(wav.size() - kWavHeaderBytes));
    QBuffer buffer(&pcm);
    buffer.open(QIODevice::ReadOnly);

    QEventLoop loop; // also gives this thread the event dispatcher the sink and timers need
    QAudioSink sink(device, format);
    const qint64 audio_us = static_cast<qint64>(pcm.size() / 2) * 1'000'000 / kChimeSampleRate;
    const auto played_to_end = [&] {
        return buffer.atEnd() && sink.processedUSecs() >= audio_us - kEndToleranceUs;
    };
    const auto check = [&] {
        if (sink.state() == QAudio::StoppedState || played_to_end())
            loop.quit();
    };
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Application exit asks every chime to stop; posting is safe from any thread.
    std::stop_callback on_stop(stop,
                               [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });

    sink.start(&buffer);
    // A failed open has already stopped the sink; there is nothing to wait for.
    if (sink.state() != QAudio::StoppedState) {
        poll.start(kPollMs);
        watchdog.start(static_cast<int>(audio_us / 1000 + kTimeoutMarginMs));
        loop.exec();
    }

    // At the time-out, all data pulled and an idle sink also counts as played.
    const bool reached_end = !stop.stop_requested() &&
                             (played_to_end() || (buffer.atEnd() && sink.state() == QAudio::IdleState));
    sink.stop();
    return reached_end;
}

} // namespace

bool QtAudioOutput::available()
{
    return QCoreApplication::instance() != nullptr && !default_device().isNull();
}

bool QtAudioOutput::play(const ChimePlan& plan, AudioKind kind, std::stop_token stop)
{
    const auto samples = kind == AudioKind::Buzzer ? render_buzzer_samples(plan) : render_chime_samples(plan);
    return play_wav(wav_bytes(samples), std::move(stop));
}

void QtAudioOutput::ring_bell()
{
    if (isatty(STDOUT_FILENO) == 1) {
        std::fputs("\a", stdout);
        std::fflush(stdout);
    }
}

} // namespace qv
