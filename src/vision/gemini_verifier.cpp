#include "vision/gemini_verifier.h"

#include "utils/log.h"
#include "vision/verification_cache.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace qv {

// Everything a request thread uses; it outlives the verifier while a thread
// that was left running at shut-down still holds it.
struct GeminiVerifier::Shared {
    explicit Shared(GeminiConfig c) : config(std::move(c)) {}
    const GeminiConfig config;
    std::atomic<bool> cancelled{false};
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    int in_flight = 0; // under mutex
};

GeminiVerifier::GeminiVerifier(GeminiConfig config) : shared_(std::make_shared<Shared>(std::move(config))) {}

GeminiVerifier::~GeminiVerifier()
{
    shared_->cancelled = true;
    wait_idle(kShutdownWait);
    // A request still in a call ends by cancellation or time-out and writes nothing.
    const int abandoned = requests_.stop_all(std::chrono::milliseconds(0));
    if (abandoned > 0)
        log_line("FaceEngine", std::to_string(abandoned) + " Google AI verification request(s) abandoned at shut-down");
}

bool GeminiVerifier::accepts_request() const
{
    std::lock_guard lock(shared_->mutex);
    return !shared_->cancelled && shared_->in_flight < kMaxInFlight;
}

int GeminiVerifier::in_flight() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->in_flight;
}

bool GeminiVerifier::wait_idle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [this] { return shared_->in_flight == 0; });
}

const GeminiConfig& GeminiVerifier::config() const { return shared_->config; }

void GeminiVerifier::verify_async(cv::Mat crop, std::vector<CandidateProfile> profiles, std::string signature,
                                    std::shared_ptr<VerificationCache> cache)
{
    requests_.reap();
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled || shared_->in_flight >= kMaxInFlight) {
            // Full: forget the pending entry so a later sighting asks again.
            cache->erase(signature);
            return;
        }
        ++shared_->in_flight;
    }
    // The thread holds only the shared state, its copies and the cache.
    const auto put = [shared = shared_, signature, cache](const VerificationVerdict& verdict) {
        if (!shared->cancelled)
            cache->put(signature, verdict.employee_id, verdict.name, verdict.access_level, verdict.confidence,
                       verdict.ttl_seconds);
    };
    const auto finished = [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        --shared->in_flight;
        shared->idle.notify_all();
    };
    try {
        requests_.start(
            [shared = shared_, crop = std::move(crop), profiles = std::move(profiles), put,
             finished](const std::atomic<bool>&) {
                const std::shared_ptr<const std::atomic<bool>> cancel(shared, &shared->cancelled);
                put(verdict_for(verify_with_gemini(shared->config, crop, profiles, cancel), profiles));
                finished();
            },
            // A request that threw (logged at the thread's boundary) counts as a failed verification.
            [put, finished](const std::string&) {
                put(failed_verdict());
                finished();
            });
    } catch (const std::exception&) {
        finished();
        cache->erase(signature);
        throw;
    }
}

} // namespace qv
