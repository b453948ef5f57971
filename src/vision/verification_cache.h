#pragma once
// Answers of the background identity verification, keyed by face signature.
// Shared between the engine's owner thread and the verification threads, so
// every access holds the mutex; threads keep the cache alive through a
// shared_ptr even if the engine goes away first.
//
// Expiry is read from qv::now(). Expired entries are dropped whenever an
// entry is written, so the map holds only the signatures of the last minute
// or so instead of growing with every face ever seen.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv {

inline constexpr double kPendingVerificationSeconds = 12.0;
inline constexpr double kConfirmedVerificationSeconds = 30.0;
inline constexpr double kRejectedVerificationSeconds = 15.0;
inline constexpr double kFailedVerificationSeconds = 10.0;

struct VerificationEntry {
    std::optional<std::int64_t> employee_id; // empty: pending, rejected or failed
    std::string name;
    int access_level = 1;
    float confidence = 0.0f;
    double expires_at = 0.0; // seconds since the epoch
};

class VerificationCache {
public:
    // The entry for a signature while it has not expired.
    std::optional<VerificationEntry> find(const std::string& signature) const;

    // Stores an entry valid for ttl_seconds from now (replacing any other).
    void put(const std::string& signature, std::optional<std::int64_t> employee_id, std::string name,
             int access_level, float confidence, double ttl_seconds);

    // Stores the pending entry (no id, "Verifying...") unless an unexpired
    // entry exists; true when this call stored it and so owns the request.
    bool try_begin_pending(const std::string& signature);

    // Drops the entry (a request that could not start), so the face is asked about again.
    void erase(const std::string& signature);
    void clear();
    std::size_t size() const;

    static double now_seconds();

private:
    void evict_expired_locked(double now);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, VerificationEntry> entries_;
};

} // namespace qv
