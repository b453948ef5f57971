#pragma once
// What one sync request may hold. Both sides read these numbers from here:
// the workstation fills its batches up to them, the gateway refuses past them.

#include <cstddef>
#include <cstdint>

namespace qv::protocol {

// The contract spoken by this code; a gateway names it in its answers.
inline constexpr int kContractVersion = 2;

inline constexpr std::size_t kMaxEventsPerBatch = 50;
// A request body the gateway reads whole. Large enough that one oversized
// event still arrives and is refused on its own, instead of stopping its batch.
inline constexpr std::size_t kMaxBatchBytes = 8 * 1024 * 1024;
// One event's serialised size a workstation sends at most; a larger one is
// refused on the workstation itself.
inline constexpr std::size_t kMaxEventBytes = 6 * 1024 * 1024;
// Characters of a name, status or other short text in a payload.
inline constexpr std::size_t kMaxTextCharacters = 256;
// Characters of an administrator trail value (old or new setting value).
inline constexpr std::size_t kMaxTrailValueCharacters = 4096;
// Levels of arrays and objects in a request (the batch, its events and their payloads need 4).
inline constexpr int kMaxNestingDepth = 16;
// The largest integer a payload may carry: what a JavaScript number keeps exactly.
inline constexpr std::int64_t kMaxInteger = (std::int64_t(1) << 53) - 1;
// A day's active seconds cannot pass a month.
inline constexpr std::int64_t kMaxActiveSeconds = 31LL * 24 * 3600;

} // namespace qv::protocol
