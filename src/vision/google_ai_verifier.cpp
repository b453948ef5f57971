/*
 * Runs each check on a thread of its own and stores the outcome in the cache the caller passed in.
 * verify_async takes a slot in the shared counter before the thread starts, and the thread gives
 * it back as its last step. The counter and the idle signal live in Shared under its mutex, so
 * detached threads can still use them after the verifier is gone. The request list has no lock, so
 * verify_async and destruction must not overlap.
 */
#include "vision/google_ai_verifier.h"

#include "utils/log.h"
#include "vision/verification_cache.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace qv {

// Everything a request thread uses; it outlives the verifier while a thread
// that was left running at shut-down still holds it.
struct GoogleAIVerifier::Shared {
    explicit Shared(GoogleAIConfig c) : config(std::move(c)) {}
    const GoogleAIConfig config;
    std::atomic<bool> cancelled{false};
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    int in_flight = 0; // under mutex
};

GoogleAIVerifier::GoogleAIVerifier(GoogleAIConfig config) : shared_(std::make_shared<Shared>(std::move(config))) {}

GoogleAIVerifier::~GoogleAIVerifier()
{
    // Set before waiting, so that running requests can stop early and their results are kept out
    // of the cache.
    shared_->cancelled = true;
    const bool idle = wait_idle(kShutdownWait);
    join_finished();
    // Destroying a std::thread that is still joinable terminates the program, so whatever
    // join_finished left behind has to be detached.
    for (Request& request : requests_)
        request.thread.detach(); // still in a call: it ends by cancellation or time-out and writes nothing
    if (!idle)
        log_line("FaceEngine", std::to_string(requests_.size())
                                   + " Google AI verification request(s) abandoned at shut-down");
}

bool GoogleAIVerifier::accepts_request() const
{
    std::lock_guard lock(shared_->mutex);
    return !shared_->cancelled && shared_->in_flight < kMaxInFlight;
}

int GoogleAIVerifier::in_flight() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->in_flight;
}

bool GoogleAIVerifier::wait_idle(std::chrono::milliseconds timeout) const
{
    // wait_for needs a unique_lock because it releases the mutex while it sleeps; finishing
    // threads need that mutex to lower the counter.
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [this] { return shared_->in_flight == 0; });
}

const GoogleAIConfig& GoogleAIVerifier::config() const { return shared_->config; }

void GoogleAIVerifier::join_finished()
{
    for (auto it = requests_.begin(); it != requests_.end();) {
        // The flag is set near the very end of the work, so this join waits only for a thread's
        // last few instructions, not for a network call.
        if (it->done->load()) {
            it->thread.join();
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
}

void GoogleAIVerifier::verify_async(cv::Mat crop, std::vector<CandidateProfile> profiles, std::string signature,
                                    std::shared_ptr<VerificationCache> cache)
{
    // Finished threads stay in the list until joined, so clearing them on each call keeps it from
    // growing.
    join_finished();
    {
        // Test and increment share one lock, so two callers cannot both take the last slot. An
        // earlier accepts_request reserves nothing.
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled || shared_->in_flight >= kMaxInFlight) {
            // Full: forget the pending entry so a later sighting asks again.
            cache->erase(signature);
            return;
        }
        ++shared_->in_flight;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    // signature and cache are copied, not moved, because the catch below needs them if the thread
    // cannot start.
    auto work = [shared = shared_, done, crop = std::move(crop), profiles = std::move(profiles),
                 signature, cache] {
        // Points at the flag but shares ownership of the whole Shared object, so the flag lives as
        // long as anyone holds this pointer.
        const std::shared_ptr<const std::atomic<bool>> cancel(shared, &shared->cancelled);
        try {
            const auto answer = verify_with_google_ai(shared->config, crop, profiles, cancel);
            const VerificationVerdict verdict = verdict_for(answer, profiles);
            if (!shared->cancelled)
                cache->put(signature, verdict.employee_id, verdict.name, verdict.access_level, verdict.confidence,
                           verdict.ttl_seconds);
        } catch (const std::exception& error) {
            log_line("FaceEngine", std::string("Google AI verification failed: ") + error.what());
            if (!shared->cancelled) {
                const VerificationVerdict verdict = failed_verdict();
                cache->put(signature, verdict.employee_id, verdict.name, verdict.access_level, verdict.confidence,
                           verdict.ttl_seconds);
            }
        }
        std::lock_guard lock(shared->mutex);
        --shared->in_flight;
        // Set while the mutex is held, so whoever sees the counter at zero also sees this flag.
        // After a successful idle wait, join_finished can therefore join every thread.
        done->store(true);
        shared->idle.notify_all();
    };
    try {
        requests_.push_back({std::thread(std::move(work)), done});
    } catch (const std::exception&) {
        // The work never ran, so its slot and the pending entry are given back here before the
        // error goes on to the caller.
        std::lock_guard lock(shared_->mutex);
        --shared_->in_flight;
        cache->erase(signature);
        throw;
    }
}

} // namespace qv
