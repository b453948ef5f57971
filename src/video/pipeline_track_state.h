#pragma once
// The pipeline's own per-track bookkeeping: the rate limits of sightings
// written to the ledger (at most one per second per track) and of zone alerts
// (at most one per track per zone per minute, so a person standing in a
// restricted zone does not raise an alert on every frame), and which frames
// judged each track's gaze. Times are seconds since the epoch.
//
// Not synchronised: the frame pipeline guards all of them with its step lock.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace qv {

class SightingLimiter {
public:
    explicit SightingLimiter(double interval_seconds = 1.0) : interval_(interval_seconds) {}

    // True (and the time noted) when no sighting was written for the track in
    // the last interval.
    bool take(int track_id, double now);
    void clear() { last_.clear(); }
    std::size_t size() const { return last_.size(); }

private:
    double interval_;
    std::map<int, double> last_; // track id -> time of the last sighting written
};

class AlertLimiter {
public:
    explicit AlertLimiter(double cooldown_seconds = 60.0) : cooldown_(cooldown_seconds) {}

    // Whether an alert for this track in this zone may be raised now.
    bool allows(int track_id, const std::string& zone_key, double now) const;
    // An alert was raised: start its cooldown (and forget finished ones).
    void note(int track_id, const std::string& zone_key, double now);
    void clear() { last_.clear(); }
    std::size_t size() const { return last_.size(); }

private:
    double cooldown_;
    std::map<std::pair<int, std::string>, double> last_;
};

// A gaze run only counts over frames on which the gaze was judged. A track
// that went unjudged for a frame (a hidden camera only predicts; a failed
// step) must start its run afresh, or the unseen time would count as gaze.
class GazeContinuity {
public:
    // Notes that the track is judged on this frame; true when it was also
    // judged on the frame before.
    bool judged(int track_id, std::uint64_t frame_index);
    void clear() { last_.clear(); }

private:
    std::map<int, std::uint64_t> last_; // track id -> last frame index judged
};

} // namespace qv
