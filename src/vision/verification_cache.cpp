/*
 * Keeps verification answers by face signature, each with an absolute expiry time. A caller claims
 * a signature with try_begin_pending(), which stores a placeholder, and put() later replaces it
 * with the answer. Until expiry, find() returns whichever of the two is stored.
 */
#include "vision/verification_cache.h"

#include "utils/clock.h"

#include <iterator>

namespace qv {

double VerificationCache::now_seconds() { return static_cast<double>(qv::now().toMSecsSinceEpoch()) / 1000.0; }

std::optional<VerificationEntry> VerificationCache::find(const std::string& signature) const
{
    const double now = now_seconds();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(signature);
    // An entry expiring exactly now is already gone. It is only hidden here; the next write
    // removes it, so size() may still count it.
    if (it == entries_.end() || it->second.expires_at <= now)
        return std::nullopt;
    return it->second;
}

void VerificationCache::put(const std::string& signature, std::optional<std::int64_t> employee_id, std::string name,
                            int access_level, float confidence, double ttl_seconds)
{
    const double now = now_seconds();
    std::lock_guard lock(mutex_);
    evict_expired_locked(now);
    entries_[signature] = {employee_id, std::move(name), access_level, confidence, now + ttl_seconds};
}

// Checking and storing under one lock means that two threads asking together cannot both get true.
bool VerificationCache::try_begin_pending(const std::string& signature)
{
    const double now = now_seconds();
    std::lock_guard lock(mutex_);
    evict_expired_locked(now);
    if (entries_.count(signature) != 0)
        return false; // unexpired (expired ones were just dropped)
    // The placeholder expires as well, so a request that never answers blocks its signature for
    // only 12 s.
    entries_[signature] = {std::nullopt, "Verifying...", 1, 0.0f, now + kPendingVerificationSeconds};
    return true;
}

void VerificationCache::erase(const std::string& signature)
{
    std::lock_guard lock(mutex_);
    entries_.erase(signature);
}

void VerificationCache::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t VerificationCache::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void VerificationCache::evict_expired_locked(double now)
{
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.expires_at <= now ? entries_.erase(it) : std::next(it);
}

} // namespace qv
