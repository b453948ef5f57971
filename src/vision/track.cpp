// One tracked person: position and motion, identity voting, zone dwell and
// the gaze clock-out timer.

#include "vision/epoch_seconds.h"
#include "vision/tracker.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double kStationarySpeed = 4.0;      // smoothed pixels per update
constexpr double kCoastFactor = 0.8;          // share of the last motion a coasting track keeps moving
constexpr double kLockAfterSeconds = 0.8;     // a candidate seen this long locks on its third vote
constexpr int kLockVotesAfterTime = 3;
constexpr int kLockVotesAnyTime = 4;
constexpr double kCandidateTimeout = 1.8;     // an unseen candidate is dropped after this
constexpr double kGazeGapTolerance = 0.4;     // a blink or flicker this short keeps a gaze run alive

// An odd width loses its half pixel here, and y is the box's exclusive bottom edge, one row below
// its last pixel.
cv::Point foot_of(const cv::Rect& box) { return {box.x + box.width / 2, box.y + box.height}; }

// Truncates toward zero, kept inside int so that a runaway velocity can never
// make the conversion undefined.
int truncate_to_int(double value)
{
    // The limit must stay below the largest int, about 2.1e9, because casting a double outside the
    // range of int is undefined.
    constexpr double kLimit = 1e9;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

} // namespace

double compute_bbox_iou(const cv::Rect& a, const cv::Rect& b)
{
    // Boxes that lie apart give a negative extent. Without the clamp to zero, two boxes apart on
    // both axes would multiply two negatives into a false overlap.
    const double inter_w = std::max(0.0, std::min<double>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const double inter_h = std::max(0.0, std::min<double>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    const double inter = inter_w * inter_h;
    // The areas are multiplied as doubles so that large boxes cannot overflow int.
    const double uni = static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter;
    return uni > 0.0 ? inter / uni : 0.0;
}

cv::Point box_centroid(const cv::Rect& box) { return {box.x + box.width / 2, box.y + box.height / 2}; }

Track::Track(int id, const cv::Rect& box)
    : track_id(id), bbox(box), centroid(box_centroid(box)), foot_point(foot_of(box)), last_matched_time(epoch_seconds()),
      zone_entry_time(epoch_seconds())
{
}

void Track::lock_identity(const DetectedFace& face)
{
    confirmed_employee_id = face.employee_id;
    confirmed_name = face.employee_name;
    confirmed_access_level = face.access_level;
    show_confirmed_identity(face);
}

// Name and access level come from the values stored at locking, not from this face; only the gaze
// flag is taken from the face.
void Track::show_confirmed_identity(const DetectedFace& face)
{
    current_employee_id = confirmed_employee_id;
    current_name = confirmed_name;
    current_access_level = confirmed_access_level;
    is_rear_or_side_view = false;
    is_direct_gaze = face.is_direct_gaze;
    is_verifying = false;
    verification_progress = 1.0;
}

void Track::update_identity(const DetectedFace& face, const std::set<EmployeeId>& claimed)
{
    is_within_5m = face.is_within_5m;
    estimated_distance = face.estimated_distance;
    is_gaze_known = face.is_gaze_known;

    std::optional<EmployeeId> target = face.employee_id;
    // From here on a claimed id behaves like an unknown face, so it can neither gain votes nor
    // refresh this track.
    if (target && claimed.count(*target))
        target.reset();
    const double now = epoch_seconds();

    if (target && target == confirmed_employee_id) {
        show_confirmed_identity(face);
        return;
    }

    // Another vote for the same candidate. Sightings at 0, 0.4 and 0.8 s lock on the third, while
    // sightings at 0, 0.1, 0.2 and 0.3 s lock on the fourth, before the time is up.
    if (target && target == candidate_employee_id) {
        ++consecutive_match_count;
        const double elapsed = now - candidate_start_time;
        verification_progress = std::clamp(elapsed / kLockAfterSeconds, 0.0, 1.0);
        const bool long_enough = elapsed + kTimeSlack >= kLockAfterSeconds;
        if ((long_enough && consecutive_match_count >= kLockVotesAfterTime) ||
            consecutive_match_count >= kLockVotesAnyTime) {
            lock_identity(face);
            return;
        }
        // Progress measures time only. A second sighting after 1 s shows 100% but still waits for
        // a third vote.
        is_verifying = true;
        // The small nudge keeps clock rounding from showing 25 % as 24 %.
        const int percent = static_cast<int>(std::floor(verification_progress * 100.0 + 1e-6));
        current_name = "Verifying " + face.employee_name + " (" + std::to_string(percent) + "%)";
        // The current id stays empty during voting, so an unproven identity is not reported as
        // this person. A previously confirmed id is kept until the new one locks.
        current_employee_id.reset();
        is_direct_gaze = false;
        return;
    }

    if (target) {
        // A different identity replaces the candidate and its votes are lost; this sighting counts
        // as the first vote.
        candidate_employee_id = target;
        candidate_name = face.employee_name;
        candidate_start_time = now;
        consecutive_match_count = 1;
        is_verifying = true;
        verification_progress = 0.25;
        current_name = "Verifying " + face.employee_name + "...";
        current_employee_id.reset();
        is_direct_gaze = false;
        return;
    }

    // No usable identity on this face (unknown, or claimed by another track).
    if (is_verifying && now - candidate_start_time > kCandidateTimeout + kTimeSlack) {
        // The age runs from the candidate's first vote. Until it passes the limit the votes
        // survive, so a short loss of identity does not restart the count.
        candidate_employee_id.reset();
        is_verifying = false;
        verification_progress = 0.0;
    }
    // A locked track keeps showing its person when a face brings no usable identity, and marks the
    // view as rear or side instead.
    if (confirmed_employee_id) {
        current_employee_id = confirmed_employee_id;
        current_name = confirmed_name;
        current_access_level = confirmed_access_level;
        is_rear_or_side_view = true;
    } else if (!is_verifying) {
        current_name = "Unknown";
        current_employee_id.reset();
        is_rear_or_side_view = false;
    }
    is_direct_gaze = false;
}

void Track::reset_gaze_run()
{
    // last_gaze_time may stay stale because it is read only while gaze_start_time is set, and both
    // are set together.
    continuous_gaze_seconds = 0.0;
    gaze_start_time.reset();
}

double Track::update_gaze(std::optional<bool> direct_gaze, bool within_5m)
{
    const double now = epoch_seconds();
    // Any of these ends the run at once, without the blink tolerance. The end of the cooldown is
    // not enough by itself: is_clocked_out must be false too. is_stationary dates from the last
    // update_position(), so that call should come first.
    if (!direct_gaze || is_clocked_out || now + kTimeSlack < checkout_cooldown_until || !within_5m
        || !is_stationary) {
        reset_gaze_run();
        return 0.0;
    }
    if (*direct_gaze) {
        if (!gaze_start_time)
            gaze_start_time = now;
        last_gaze_time = now;
        continuous_gaze_seconds = now - *gaze_start_time;
    } else if (gaze_start_time && now - last_gaze_time <= kGazeGapTolerance + kTimeSlack) {
        // A short look away still counts towards the run but does not move last_gaze_time. With
        // gaze at 10.0 and 10.5 s, a miss at 10.8 s gives 0.8 s, and a miss at 11.0 s resets to 0.
        continuous_gaze_seconds = now - *gaze_start_time;
    } else {
        reset_gaze_run();
    }
    return continuous_gaze_seconds;
}

void Track::trigger_checkout_cooldown(double seconds)
{
    // Clearing the run first means that gaze time gathered before the clock-out cannot carry over.
    reset_gaze_run();
    is_clocked_out = true;
    checkout_cooldown_until = epoch_seconds() + seconds;
}

void Track::update_position(const cv::Rect& box)
{
    const cv::Point new_centroid = box_centroid(box);
    // Velocity is a running average in pixels per update, not per second, and needs the old
    // centroid, so it comes before the assignments below. From rest, a 10 pixel step gives 5,
    // which counts as moving; standing still next time gives 2.5, which is stationary again.
    vx = 0.5 * vx + 0.5 * (new_centroid.x - centroid.x);
    vy = 0.5 * vy + 0.5 * (new_centroid.y - centroid.y);
    is_stationary = std::hypot(vx, vy) < kStationarySpeed;
    bbox = box;
    centroid = new_centroid;
    foot_point = foot_of(box);
    disappeared = 0;
    last_matched_time = epoch_seconds();
}

void Track::predict_position()
{
    // The velocity itself does not decay while coasting. A box at x = 100 with vx = 5 moves to
    // 104, then 108.
    const int new_x = truncate_to_int(bbox.x + kCoastFactor * vx);
    const int new_y = truncate_to_int(bbox.y + kCoastFactor * vy);
    // The box stays on the image; centroid and foot point follow the motion.
    const cv::Rect unclamped(new_x, new_y, bbox.width, bbox.height);
    bbox = cv::Rect(std::max(0, new_x), std::max(0, new_y), bbox.width, bbox.height);
    centroid = box_centroid(unclamped);
    foot_point = foot_of(unclamped);
    ++disappeared;
    is_rear_or_side_view = true;
}

void Track::update_zone(const std::string& zone_name, const std::string& zone_type)
{
    const double now = epoch_seconds();
    // An unset zone differs from every name, so the first call counts as an entry. Leaving and
    // coming back restarts the dwell time at zero, and the type is stored only when the name
    // changes.
    if (current_zone_name != zone_name) {
        current_zone_name = zone_name;
        current_zone_type = zone_type;
        zone_entry_time = now;
        dwell_time_seconds = 0.0;
    } else {
        dwell_time_seconds = now - zone_entry_time;
    }
}

} // namespace qv
