// Per-track bookkeeping of the frame pipeline.

#include "video/pipeline_track_state.h"

#include "vision/epoch_seconds.h"


namespace qv {

bool SightingLimiter::take(int track_id, double now)
{
    const auto it = last_.find(track_id);
    if (it != last_.end() && now - it->second + kTimeSlack < interval_)
        return false;
    // Tracks end without telling the pipeline; entries idle this long belong
    // to tracks that have long expired (a coasting track dies within seconds).
    std::erase_if(last_, [&](const auto& entry) { return now - entry.second > 600.0; });
    last_[track_id] = now;
    return true;
}

bool AlertLimiter::allows(int track_id, const std::string& zone_key, double now) const
{
    const auto it = last_.find({track_id, zone_key});
    return it == last_.end() || now - it->second + kTimeSlack >= cooldown_;
}

void AlertLimiter::note(int track_id, const std::string& zone_key, double now)
{
    std::erase_if(last_, [&](const auto& entry) { return now - entry.second + kTimeSlack >= cooldown_; });
    last_[{track_id, zone_key}] = now;
}

bool GazeContinuity::judged(int track_id, std::uint64_t frame_index)
{
    const auto it = last_.find(track_id);
    const bool continuous = it != last_.end() && it->second + 1 == frame_index;
    // Tracks expire after about 60 unjudged frames; older entries are dead.
    std::erase_if(last_, [&](const auto& entry) { return entry.second + 1000 < frame_index; });
    last_[track_id] = frame_index;
    return continuous;
}

} // namespace qv
