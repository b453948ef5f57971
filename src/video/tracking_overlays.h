#pragma once
// What the system knows about every person in view, painted on a copy of the
// frame before it is emitted: a coloured box and a two-line label per
// identified or verifying track, one status badge that guides the person
// through the gaze clock-out (or confirms a clock-in / clock-out), and a
// plain box and label for every face without identity. Zones are not painted
// here.
//
// Pure functions over the frame; "now" comes from the process clock.

#include "database/models.h"
#include "vision/detected_face.h"
#include "vision/tracker.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::overlay {

// Colours on video are (blue, green, red).
inline const cv::Scalar kBreachRed{40, 40, 240};
inline const cv::Scalar kVerifyingAmber{0, 205, 255};
inline const cv::Scalar kIdentifiedGreen{50, 220, 90};
inline const cv::Scalar kUnknownBlue{240, 180, 40};
inline const cv::Scalar kPillFill{20, 22, 26};
inline const cv::Scalar kStripBackground{30, 30, 40};
inline const cv::Scalar kGazeProgress{0, 165, 255};

// Whether a track gets a box at all: identified, or identity being voted on.
bool is_drawn(const Track& track);

// Red breach (restricted zone without an identity or below level 3), else
// amber while verifying, else green.
cv::Scalar box_colour(const Track& track);

struct LabelLines {
    std::string main; // scale 0.45
    std::string sub;  // scale 0.38
};

// active_seconds: what the "Active:" field shows.
LabelLines track_label(const Track& track, long long active_seconds);
LabelLines unknown_face_label(const DetectedFace& face);

// Today's live active seconds of the track's person when the cached ledger
// holds a row for them, else the whole seconds spent in the current zone.
long long active_seconds_for(const Track& track, const std::vector<AttendanceRecord>& today);

struct StatusBadge {
    std::string text;
    cv::Size size;
    cv::Scalar fill;
    cv::Scalar border;
    double text_scale = 0.4;
    cv::Scalar text_colour;
    int baseline = 0;         // below the badge top
    int progress_width = -1;  // gaze badge only: orange fill from the left
};

// The first status that applies to the track, or nothing.
std::optional<StatusBadge> status_badge(const Track& track, double gaze_target_seconds, double now_seconds);

// Paints every overlay onto `frame` (8-bit BGR). An empty frame is left alone.
void draw_tracking_overlays(cv::Mat& frame, const std::vector<Track>& tracks,
                            const std::vector<DetectedFace>& unknown_faces,
                            const std::vector<AttendanceRecord>& today, double gaze_target_seconds);

// Where the label pill of a box goes, for the given two lines (exposed so that
// tests can find it on the frame).
cv::Rect label_pill_rect(const cv::Rect& box, const LabelLines& lines);

// What one analysis leaves for the display. The card paints it on every frame
// it shows until the next analysis, so boxes stay on screen at the display
// rate while the analysis runs at its own (lower) rate.
struct OverlayScene {
    std::vector<Track> tracks;
    std::vector<DetectedFace> unknown_faces;
    std::vector<AttendanceRecord> today; // the day's rows of the tracked people only
    double gaze_target_seconds = 0.0;

    // Nothing would be painted: the frame can be shown as it is.
    bool empty() const;
};

OverlayScene make_overlay_scene(std::vector<Track> tracks, std::vector<DetectedFace> unknown_faces,
                                const std::vector<AttendanceRecord>& today, double gaze_target_seconds);
void draw_overlay_scene(cv::Mat& frame, const OverlayScene& scene);

} // namespace qv::overlay
