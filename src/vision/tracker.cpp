// Frame-to-frame association of identified faces with tracks.

#include "vision/tracker.h"

#include "vision/epoch_seconds.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qv {

namespace {

constexpr double kMinAcceptedIou = 0.15;
constexpr double kBoxSizeReach = 1.8;  // a big (near) face may jump further between frames
// A person walking across the view moves about this many face sizes a second,
// so the reach grows with the time since the track's face was last paired:
// at a few analysed frames a second a walker's face jumps several of its own
// sizes between them. Beyond a second the person could be anywhere.
constexpr double kFaceSizesPerSecond = 5.0;
constexpr double kLongestReachSeconds = 1.0;
constexpr int kRecentlySeenUpdates = 15; // a track unmatched this long no longer holds its person

double distance(const cv::Point& a, const cv::Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

MultiObjectTracker::MultiObjectTracker(int max_disappeared, double max_distance)
    : max_disappeared_(max_disappeared), max_distance_(max_distance)
{
}

std::vector<Track> MultiObjectTracker::snapshot_locked() const
{
    std::vector<Track> result;
    result.reserve(tracks_.size());
    for (const auto& [id, track] : tracks_)
        result.push_back(track);
    return result;
}

void MultiObjectTracker::coast_all_locked()
{
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        it->second.predict_position();
        if (it->second.disappeared > max_disappeared_)
            it = tracks_.erase(it);
        else
            ++it;
    }
}

void MultiObjectTracker::register_locked(DetectedFace face, const std::set<EmployeeId>* claimed)
{
    // A person already held by a live track cannot be voted onto a second one.
    if (claimed && face.employee_id && claimed->count(*face.employee_id)) {
        face.employee_id.reset();
        face.employee_name = "Unknown";
    }
    const int id = next_track_id_++;
    auto [it, inserted] = tracks_.emplace(id, Track(id, face.bbox));
    it->second.update_identity(face, {});
}

std::vector<Track> MultiObjectTracker::update(const std::vector<DetectedFace>& faces)
{
    std::lock_guard lock(mutex_);

    std::vector<const DetectedFace*> known;
    unknown_faces_.clear();
    for (const auto& face : faces) {
        if (face.employee_id)
            known.push_back(&face);
        else
            unknown_faces_.push_back(face);
    }

    if (known.empty()) {
        coast_all_locked();
        return snapshot_locked();
    }

    if (tracks_.empty()) {
        for (const DetectedFace* face : known)
            register_locked(*face, nullptr);
        return snapshot_locked();
    }

    std::vector<Track*> tracks;
    for (auto& [id, track] : tracks_)
        tracks.push_back(&track);

    // Nearest face of every track (the first one on a tie).
    std::vector<std::size_t> nearest(tracks.size(), 0);
    std::vector<double> nearest_distance(tracks.size(), 0.0);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        double best = -1.0;
        for (std::size_t f = 0; f < known.size(); ++f) {
            const double d = distance(tracks[t]->centroid, box_centroid(known[f]->bbox));
            if (best < 0.0 || d < best) {
                best = d;
                nearest[t] = f;
            }
        }
        nearest_distance[t] = best;
    }

    // Closest pairs first; equal distances keep creation order.
    std::vector<std::size_t> order(tracks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return nearest_distance[a] < nearest_distance[b]; });

    std::set<EmployeeId> claimed;
    for (const Track* track : tracks)
        if (track->confirmed_employee_id && track->disappeared < kRecentlySeenUpdates)
            claimed.insert(*track->confirmed_employee_id);

    const double now = epoch_seconds();
    std::vector<bool> track_matched(tracks.size(), false);
    std::vector<bool> face_matched(known.size(), false);
    for (const std::size_t t : order) {
        const std::size_t f = nearest[t];
        if (track_matched[t] || face_matched[f])
            continue;
        Track& track = *tracks[t];
        const DetectedFace& face = *known[f];
        const double iou = compute_bbox_iou(track.bbox, face.bbox);
        const double since_seen = std::clamp(now - track.last_matched_time, 0.0, kLongestReachSeconds);
        const double allowed = std::max(max_distance_, (kBoxSizeReach + kFaceSizesPerSecond * since_seen) *
                                                           std::max(track.bbox.width, track.bbox.height));
        if (iou < kMinAcceptedIou && nearest_distance[t] > allowed)
            continue;

        track.update_position(face.bbox);
        // Only tracks seen lately hold their person: once a track has been
        // lost for a while, the same person found on another track can be
        // voted in there (both briefly show the person until the old one
        // expires) instead of waiting out the old track's whole coast.
        std::set<EmployeeId> held_elsewhere;
        for (const Track* other : tracks)
            if (other != &track && other->confirmed_employee_id && other->disappeared < kRecentlySeenUpdates)
                held_elsewhere.insert(*other->confirmed_employee_id);
        track.update_identity(face, held_elsewhere);
        if (track.confirmed_employee_id)
            claimed.insert(*track.confirmed_employee_id);
        track_matched[t] = true;
        face_matched[f] = true;
    }

    std::vector<int> expired;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (track_matched[t])
            continue;
        tracks[t]->predict_position();
        if (tracks[t]->disappeared > max_disappeared_)
            expired.push_back(tracks[t]->track_id);
    }
    tracks.clear(); // the pointers die with the erasures below
    for (const int id : expired)
        tracks_.erase(id);

    for (std::size_t f = 0; f < known.size(); ++f)
        if (!face_matched[f])
            register_locked(*known[f], &claimed);

    return snapshot_locked();
}

std::vector<Track> MultiObjectTracker::predict_only()
{
    std::lock_guard lock(mutex_);
    unknown_faces_.clear();
    coast_all_locked();
    return snapshot_locked();
}

void MultiObjectTracker::reset()
{
    std::lock_guard lock(mutex_);
    tracks_.clear();
    unknown_faces_.clear();
}

std::vector<Track> MultiObjectTracker::tracks() const
{
    std::lock_guard lock(mutex_);
    return snapshot_locked();
}

std::vector<DetectedFace> MultiObjectTracker::unknown_faces() const
{
    std::lock_guard lock(mutex_);
    return unknown_faces_;
}

bool MultiObjectTracker::modify_track(int track_id, const std::function<void(Track&)>& change)
{
    std::lock_guard lock(mutex_);
    const auto it = tracks_.find(track_id);
    if (it == tracks_.end())
        return false;
    change(it->second);
    return true;
}

} // namespace qv
