#pragma once
// The identity verifier that asks Gemini. Each request runs on a thread of
// its own and ends in exactly one cache entry for its face signature.
//
// At most two requests are in flight per verifier (one verifier per engine):
// a crowded scene or a flapping signature would otherwise start dozens of
// threads. accepts_request() says when both are busy, and the engine then
// simply asks about that face at a later sighting.
//
// Verification never holds up shut-down: the destructor cancels what is in
// flight (libcurl notices within about a second, the request time-out is the
// bound), waits a moment for the threads and leaves any still running to end
// on their own. A cancelled request's answer is dropped.

#include "threads/thread_set.h"
#include "vision/gemini_verification.h"
#include "vision/identity_verifier.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace qv {

class GeminiVerifier final : public IdentityVerifier {
public:
    static constexpr int kMaxInFlight = 2;
    static constexpr std::chrono::milliseconds kShutdownWait{200};

    explicit GeminiVerifier(GeminiConfig config);
    ~GeminiVerifier() override;
    GeminiVerifier(const GeminiVerifier&) = delete;
    GeminiVerifier& operator=(const GeminiVerifier&) = delete;

    bool accepts_request() const override;
    void verify_async(cv::Mat crop, std::vector<CandidateProfile> profiles, std::string signature,
                      std::shared_ptr<VerificationCache> cache) override;

    int in_flight() const;
    // Waits until no request is in flight; false on time-out (tests).
    bool wait_idle(std::chrono::milliseconds timeout) const;
    const GeminiConfig& config() const;

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    ThreadSet requests_{"FaceEngine"}; // touched only by the owner's thread
};

} // namespace qv
