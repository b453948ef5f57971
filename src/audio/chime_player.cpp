/*
 * Plays chime requests on background threads and works down a chain of fallbacks until something
 * is heard. start_chime hooks the application exit, takes the current output and starts a thread
 * in ChimeThreads; that thread goes through run_chime to play_modes and, if the requested sounds
 * fail, to last_resort. Separate mutexes guard the thread set, the exit hook and the process-wide
 * output. Stop requests travel by stop token and are checked between attempts, so that a chime cut
 * short is not taken for a failed one.
 */
#include "audio/chime_player.h"

#include "threads/thread_set.h"
#include "utils/log.h"
#include "audio/qt_audio_output.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace qv {

namespace {

// ---- fallback chain ---------------------------------------------------------

std::optional<SystemBeep> system_beep_of(const std::string& sound_type)
{
    if (sound_type == "windows_ding")
        return SystemBeep::Ok;
    if (sound_type == "windows_asterisk")
        return SystemBeep::Asterisk;
    return std::nullopt;
}

// One attempt; an exception from the output counts as a failure.
bool try_play(AudioOutput& output, const ChimePlan& plan, AudioKind kind, const std::stop_token& stop)
{
    try {
        return output.play(plan, kind, stop);
    } catch (const std::exception& error) {
        log_line("Chime", std::string("Playback error: ") + error.what());
    } catch (...) {
        log_line("Chime", "Playback error: unknown exception");
    }
    return false;
}

// Reached when the requested sounds failed or something threw. Each step runs only if the one
// before it failed, and a success counts as Fallback because it is not the sound that was asked
// for.
ChimeResult last_resort(AudioOutput& output, const std::stop_token& stop)
{
    if (stop.stop_requested())
        return ChimeResult::Stopped;
    if (try_play(output, fallback_tone_plan(), AudioKind::Buzzer, stop) ||
        try_play(output, system_beep_plan(SystemBeep::Ok), AudioKind::SystemBeep, stop))
        return ChimeResult::Fallback;
    // Checked again because a stop during either attempt also makes try_play return false, and the
    // bell must not ring for that.
    if (stop.stop_requested())
        return ChimeResult::Stopped;
    try {
        output.ring_bell();
    } catch (...) {
    }
    return ChimeResult::Silent;
}

ChimeResult play_modes(const ChimeRequest& request, AudioOutput& output, const std::stop_token& stop)
{
    if (!output.available()) {
        output.ring_bell();
        return ChimeResult::Silent;
    }
    if (const auto beep = system_beep_of(request.sound_type)) {
        if (try_play(output, system_beep_plan(*beep), AudioKind::SystemBeep, stop))
            return ChimeResult::Played;
        if (stop.stop_requested())
            return ChimeResult::Stopped;
        // Otherwise the name is not in the tone table: the default pair plays.
    }

    const ChimePlan plan = plan_chime(request.sound_type, request.pitch_preset, request.volume, request.duration_ms);
    const bool buzzer_only = request.output_mode == "buzzer";
    const bool combined = request.output_mode == "combined";

    if (buzzer_only || combined) {
        // A false result may also mean a stop; last_resort checks for that before it plays
        // anything.
        if (!try_play(output, plan, AudioKind::Buzzer, stop))
            return last_resort(output, stop);
        if (buzzer_only)
            return ChimeResult::Played;
    }
    // In "combined" mode this is the second half, after the tone generator has played; in "host"
    // mode it is the first attempt.
    if (try_play(output, plan, AudioKind::Wav, stop))
        return ChimeResult::Played;
    if (stop.stop_requested())
        return ChimeResult::Stopped;
    if (combined)
        return ChimeResult::Fallback; // the tone generator half was heard
    if (try_play(output, plan, AudioKind::Buzzer, stop))
        return ChimeResult::Fallback;
    return last_resort(output, stop);
}

// ---- owned threads ----------------------------------------------------------

// Every chime thread, joined once finished (on the next start) or at
// application/process exit. Chimes start from any thread, so the set is
// used under a mutex; a stop asks the chimes' stop source, which ends a
// playing sink within one event-loop turn, so the bounded join is short.
class ChimeThreads {
public:
    // Built on first use; its destructor stops and joins what is left at process exit.
    static ChimeThreads& instance()
    {
        static ChimeThreads threads;
        return threads;
    }

    ~ChimeThreads() { stop_all(); }

    void start(std::function<void(std::stop_token)> work)
    {
        std::lock_guard lock(mutex_);
        // True on the first start and after a stop_all. The stop source is renewed with the set
        // because a stop request cannot be withdrawn: chimes started with the old one would stop
        // at once.
        if (!threads_) {
            threads_ = std::make_unique<ThreadSet>("Chime");
            stop_ = std::stop_source();
        }
        // Counted before the thread exists, so a wait_idle right after start already sees this
        // chime; the handler below takes the count back if the thread cannot be started.
        ++running_;
        try {
            threads_->start([this, token = stop_.get_token(), work = std::move(work)](const std::atomic<bool>&) {
                // The count drops even when the chime throws (the set's boundary logs it).
                const std::shared_ptr<void> finished(nullptr, [this](void*) {
                    // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr
                    // would not do, so this runs however the work ends.
                    std::lock_guard end_lock(mutex_);
                    --running_;
                    idle_.notify_all();
                });
                work(token);
            });
        } catch (...) {
            --running_;
            throw;
        }
    }

    bool wait_idle(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
    }

    void stop_all()
    {
        std::unique_ptr<ThreadSet> threads;
        std::stop_source stop;
        {
            // The set is only moved out under the lock and is joined after its release: a
            // finishing chime needs mutex_ to lower running_, so joining while holding it would
            // deadlock. A chime started meanwhile gets a new set.
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
            // The copy shares its state with the original, so the request below reaches the tokens
            // already handed out.
            stop = stop_;
        }
        if (threads)
            threads->stop_all(GuardedThread::kDefaultStopWait, [&stop] { stop.request_stop(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::unique_ptr<ThreadSet> threads_;
    std::stop_source stop_; // one for the chimes of the current set
    // Guarded by mutex_ and not reset by stop_all; each chime takes back its own count.
    std::size_t running_ = 0;
};

// Chimes must not outlive the Qt application object their sinks belong to:
// its destructor runs the post routines, which stop and join them.
std::mutex g_app_hook_mutex;
// The application object the exit routine is registered for, so that it is added once per object
// rather than once per chime.
QCoreApplication* g_hooked_app = nullptr;

void stop_chimes_at_app_exit()
{
    {
        std::lock_guard lock(g_app_hook_mutex);
        // Cleared so that a later application object is hooked again, even if it gets the same
        // address.
        g_hooked_app = nullptr;
    }
    ChimeThreads::instance().stop_all();
}

void hook_application_exit()
{
    QCoreApplication* app = QCoreApplication::instance();
    std::lock_guard lock(g_app_hook_mutex);
    // Without an application object nothing is registered, and the destructor of ChimeThreads does
    // the stopping.
    if (app != nullptr && app != g_hooked_app) {
        qAddPostRoutine(&stop_chimes_at_app_exit);
        g_hooked_app = app;
    }
}

// ---- process-wide output ----------------------------------------------------

std::mutex g_output_mutex;
std::shared_ptr<AudioOutput> g_output;

} // namespace

ChimeResult run_chime(const ChimeRequest& request, AudioOutput& output, std::stop_token stop)
{
    // try_play already absorbs playback errors, so this catches what is thrown elsewhere, such as
    // by available() or the planning; the last resort is then still tried.
    try {
        return play_modes(request, output, stop);
    } catch (const std::exception& error) {
        log_line("Chime", std::string("Chime failed: ") + error.what());
    } catch (...) {
        log_line("Chime", "Chime failed: unknown exception");
    }
    try {
        return last_resort(output, stop);
    } catch (...) {
        return ChimeResult::Silent;
    }
}

void start_chime(const ChimeRequest& request, std::function<void(ChimeResult)> on_finished)
{
    hook_application_exit();
    // The thread owns a copy of the request and a share of the output, so set_audio_output does
    // not disturb a chime already started. The callback runs before the chime stops counting as
    // running, so wait_for_chimes also covers it, and calling that function from inside the
    // callback would wait out its timeout.
    ChimeThreads::instance().start(
        [request, output = audio_output(), on_finished = std::move(on_finished)](std::stop_token stop) {
            const ChimeResult result = run_chime(request, *output, stop);
            if (!on_finished)
                return;
            try {
                on_finished(result);
            } catch (...) {
                log_line("Chime", "Completion callback threw; ignored");
            }
        });
}

bool wait_for_chimes(std::chrono::milliseconds timeout) { return ChimeThreads::instance().wait_idle(timeout); }

void stop_chimes() { ChimeThreads::instance().stop_all(); }

std::shared_ptr<AudioOutput> audio_output()
{
    std::lock_guard lock(g_output_mutex);
    // Created on first use, and again after set_audio_output(nullptr).
    if (!g_output)
        g_output = std::make_shared<QtAudioOutput>();
    return g_output;
}

void set_audio_output(std::shared_ptr<AudioOutput> output)
{
    std::lock_guard lock(g_output_mutex);
    g_output = std::move(output);
}

// Reading the previous output creates the default one if there was none. Nested objects must end
// in reverse order, or an inner one would put back an output that its outer one had already
// replaced.
ScopedAudioOutput::ScopedAudioOutput(std::shared_ptr<AudioOutput> output) : previous_(audio_output())
{
    set_audio_output(std::move(output));
}

ScopedAudioOutput::~ScopedAudioOutput() { set_audio_output(std::move(previous_)); }

} // namespace qv
