#pragma once
// The seam between the face engine and whatever checks an uncertain face
// (the Gemini client). The engine has already stored the pending entry for
// the signature; the verifier must return at once, do its work on its own
// thread, and write exactly one entry for the signature into the cache
// (confirmed, rejected or failed) with the lifetimes of verification_cache.h.

#include "vision/verification_cache.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// One employee the face may belong to, with the portrait a verifier compares.
struct CandidateProfile {
    std::int64_t id = 0;
    std::string name;
    std::string photo_path; // may be empty
    int access_level = 1;
};

class IdentityVerifier {
public:
    virtual ~IdentityVerifier() = default;
    // False while the verifier is busy: the engine then stores no pending
    // entry and asks about the face at a later sighting.
    virtual bool accepts_request() const { return true; }
    // crop: the engine's own copy (8-bit BGR); profiles: best-ranked first.
    virtual void verify_async(cv::Mat crop, std::vector<CandidateProfile> profiles, std::string signature,
                              std::shared_ptr<VerificationCache> cache)
        = 0;
};

} // namespace qv
