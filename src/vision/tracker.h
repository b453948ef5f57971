#pragma once
// Persistent tracks of identified people on one camera. Faces that carry an
// identity are attached to tracks by centroid distance (a reach that grows
// with the face's size and the time since it was last seen) and box overlap; a
// track coasts while its face is lost and is locked to a person only after
// the same identity has been seen on several frames. Each track also holds
// the per-person gaze clock-out timer and zone dwell time.
//
// Threads: the stream worker drives the tracker; the attendance reset empties
// it from the user-interface thread. Every tracker operation takes the
// tracker's own lock, and tracks leave the tracker only as copies, so a reset
// never pulls a track out from under the worker. The worker changes a live
// track through modify_track(), which simply reports false once the track is
// gone.

#include "vision/detected_face.h"

#include <opencv2/core/types.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv {

using EmployeeId = std::int64_t;

// Intersection over union of two (x, y, w, h) boxes; right = x + w, bottom =
// y + h. 0.0 when the union is not positive.
double compute_bbox_iou(const cv::Rect& a, const cv::Rect& b);

// Box centre as (x + w/2, y + h/2), halves rounded down.
cv::Point box_centroid(const cv::Rect& box);

struct Track {
    Track(int id, const cv::Rect& box);

    int track_id = 0;
    cv::Rect bbox;
    cv::Point centroid;
    cv::Point foot_point; // bottom centre of the box; the point placed in zones
    int disappeared = 0;  // consecutive updates without a matched face
    double last_matched_time = 0.0; // when a face was last paired with the track
    double vx = 0.0, vy = 0.0;
    bool is_stationary = true;
    bool is_rear_or_side_view = false;

    std::optional<EmployeeId> confirmed_employee_id;
    std::string confirmed_name = "Unknown";
    int confirmed_access_level = 1;

    std::optional<EmployeeId> current_employee_id; // what the rest of the system shows and logs
    std::string current_name = "Unknown";
    int current_access_level = 1;

    std::optional<EmployeeId> candidate_employee_id;
    std::string candidate_name = "Unknown";
    double candidate_start_time = 0.0;
    int consecutive_match_count = 0;
    bool is_verifying = false;
    double verification_progress = 0.0;

    std::optional<std::string> current_zone_name;
    std::optional<std::string> current_zone_type;
    double zone_entry_time = 0.0;
    double dwell_time_seconds = 0.0;

    bool is_direct_gaze = false;
    bool is_gaze_known = false; // the last face's gaze could be judged
    bool is_within_5m = true;
    double estimated_distance = 2.0;
    std::optional<double> gaze_start_time;
    double last_gaze_time = 0.0;
    double continuous_gaze_seconds = 0.0;
    bool is_clocked_out = false;
    double checkout_cooldown_until = 0.0;
    double clockin_flash_until = 0.0;

    // Identity voting: a new identity locks after three sightings spread over
    // 0.8 s, or after four. `claimed` holds ids confirmed on other tracks;
    // such an id is treated as no identity at all.
    void update_identity(const DetectedFace& face, const std::set<EmployeeId>& claimed);
    // Length of the current direct-gaze run in seconds (0 when there is none).
    // direct_gaze is nullopt when this frame's gaze could not be judged: that
    // ends the run, since a reading that says nothing must not count as gaze.
    double update_gaze(std::optional<bool> direct_gaze, bool within_5m);
    void trigger_checkout_cooldown(double seconds = 30.0);
    void update_position(const cv::Rect& box);
    void predict_position();
    void update_zone(const std::string& zone_name, const std::string& zone_type);

private:
    void lock_identity(const DetectedFace& face);
    // Shows the confirmed identity as current, with this face's gaze.
    void show_confirmed_identity(const DetectedFace& face);
    void reset_gaze_run();
};

class MultiObjectTracker {
public:
    explicit MultiObjectTracker(int max_disappeared = 60, double max_distance = 160.0);

    // One analysed frame. Returns copies of all live tracks in creation order.
    std::vector<Track> update(const std::vector<DetectedFace>& faces);
    // A frame without analysis: coasts every track one step.
    std::vector<Track> predict_only();
    // Forgets every track (today's attendance reset). Ids are never reused.
    void reset();

    std::vector<Track> tracks() const;
    // Faces without identity of the last update (empty after predict_only).
    std::vector<DetectedFace> unknown_faces() const;

    // Runs `change` on the live track under the tracker's lock; false when the
    // track no longer exists. `change` must not call back into the tracker.
    bool modify_track(int track_id, const std::function<void(Track&)>& change);

    int max_disappeared() const { return max_disappeared_; }
    double max_distance() const { return max_distance_; }

private:
    void coast_all_locked();
    void register_locked(DetectedFace face, const std::set<EmployeeId>* claimed);
    std::vector<Track> snapshot_locked() const;

    const int max_disappeared_;
    const double max_distance_;

    mutable std::mutex mutex_;
    int next_track_id_ = 1;
    std::map<int, Track> tracks_; // ids only grow, so id order is creation order
    std::vector<DetectedFace> unknown_faces_;
};

} // namespace qv
