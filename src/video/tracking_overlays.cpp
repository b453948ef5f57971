// Track boxes, labels and clock-out guidance badges on the live video.

#include "video/tracking_overlays.h"

#include "config/zone_type.h"
#include "utils/live_time.h"
#include "vision/epoch_seconds.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::overlay {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr int kThickness = 1;
constexpr int kLineType = cv::LINE_8; // no anti-aliasing: crisp on compressed video
constexpr double kMainScale = 0.45;
constexpr double kSubScale = 0.38;
constexpr int kRestrictedClearance = 3; // a fixed level, independent of the zone's own minimum
// Seconds of unbroken gaze that must be exceeded before the gaze progress badge takes the place of
// the posture hints.
constexpr double kGazeHintAfter = 0.15;
// Used for both the badge size and its fill, so a full share covers the badge exactly.
constexpr int kGazeBadgeWidth = 240;

const cv::Scalar kWhite{255, 255, 255};
const cv::Scalar kSubText{180, 210, 230};

std::string one_decimal(double value)
{
    // snprintf cuts longer output to fit the buffer and still terminates it.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string distance_text(double metres, bool within_5m)
{
    std::string text = "Dist: " + one_decimal(metres) + "m";
    if (!within_5m)
        text += " (>5m)";
    return text;
}

// Floors after clamping, so 0.999 reads 99 and 100 appears only once progress is complete to
// within the nudge. 0.29 * 100 is slightly below 29 in binary, and the nudge lifts it back to 29.
int percent_of(double progress)
{
    // The same nudge as the tracker's own label, so 25 % never reads 24 %.
    return static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0 + 1e-6));
}

// getTextSize reports the part below the baseline separately, and it is dropped here. The space
// for descenders comes from the padding in label_pill_rect.
int text_height(const std::string& text, double scale)
{
    int baseline = 0;
    return cv::getTextSize(text, kFont, scale, kThickness, &baseline).height;
}

int text_width(const std::string& text, double scale)
{
    int baseline = 0;
    return cv::getTextSize(text, kFont, scale, kThickness, &baseline).width;
}

void put_text(cv::Mat& frame, const std::string& text, cv::Point origin, double scale, const cv::Scalar& colour)
{
    cv::putText(frame, text, origin, kFont, scale, colour, kThickness, kLineType);
}

// Draws the pill with both lines and returns its top edge.
int draw_label_pill(cv::Mat& frame, const cv::Rect& box, const LabelLines& lines, const cv::Scalar& border)
{
    const cv::Rect pill = label_pill_rect(box, lines);
    cv::rectangle(frame, pill, kPillFill, cv::FILLED, kLineType);
    cv::rectangle(frame, pill, border, 1, kLineType);
    const int main_h = text_height(lines.main, kMainScale);
    const int sub_h = text_height(lines.sub, kSubScale);
    // putText takes the baseline's left end, not the top corner, hence the added text height. The
    // offsets 4 and 10 must stay in step with the 16 pixels of padding in label_pill_rect.
    put_text(frame, lines.main, {pill.x + 6, pill.y + main_h + 4}, kMainScale, kWhite);
    put_text(frame, lines.sub, {pill.x + 6, pill.y + main_h + sub_h + 10}, kSubScale, kSubText);
    return pill.y;
}

void draw_badge(cv::Mat& frame, const StatusBadge& badge, int left, int pill_top)
{
    // Leaves 4 pixels between badge and pill, but stops at the top of the frame: a pill at 20 with
    // a 24 pixel badge gives -8, so the badge starts at 0.
    const int top = std::max(0, pill_top - badge.size.height - 4);
    const cv::Rect area(left, top, badge.size.width, badge.size.height);
    cv::rectangle(frame, area, badge.fill, cv::FILLED, kLineType);
    if (badge.progress_width > 0)
        cv::rectangle(frame, cv::Rect(left, top, badge.progress_width, badge.size.height), kGazeProgress,
                      cv::FILLED, kLineType);
    // The border comes after both fills, which would otherwise cover it.
    cv::rectangle(frame, area, badge.border, 1, kLineType);
    put_text(frame, badge.text, {left + 8, top + badge.baseline}, badge.text_scale, badge.text_colour);
}

// The strip takes the bottom 5 rows inside the box. Clamping keeps the amber part within the box
// width; a 90 pixel box at 0.37 gets 33 pixels.
void draw_verification_strip(cv::Mat& frame, const cv::Rect& box, double progress)
{
    const int top = box.y + box.height - 5;
    cv::rectangle(frame, cv::Rect(box.x, top, box.width, 5), kStripBackground, cv::FILLED, kLineType);
    const int filled = static_cast<int>(std::floor(box.width * std::clamp(progress, 0.0, 1.0)));
    if (filled > 0)
        cv::rectangle(frame, cv::Rect(box.x, top, filled, 5), kVerifyingAmber, cv::FILLED, kLineType);
}

void draw_track(cv::Mat& frame, const Track& track, const std::vector<AttendanceRecord>& today, double gaze_target,
                double now)
{
    const cv::Scalar colour = box_colour(track);
    cv::rectangle(frame, track.bbox, colour, 2, kLineType);
    // The strip depends on the missing identity, not on the box colour, so a verifying track in
    // breach has a red box and an amber strip.
    if (!track.current_employee_id && track.is_verifying)
        draw_verification_strip(frame, track.bbox, track.verification_progress);

    const LabelLines lines = track_label(track, active_seconds_for(track, today));
    // The pill goes first because its top edge is where the badge is anchored.
    const int pill_top = draw_label_pill(frame, track.bbox, lines, colour);
    if (const auto badge = status_badge(track, gaze_target, now))
        draw_badge(frame, *badge, track.bbox.x, pill_top);
}

void draw_unknown_face(cv::Mat& frame, const DetectedFace& face)
{
    cv::rectangle(frame, face.bbox, kUnknownBlue, 2, kLineType);
    draw_label_pill(frame, face.bbox, unknown_face_label(face), kUnknownBlue);
}

} // namespace

// OverlayScene::empty uses the same test, so a scene holding nothing but undrawn tracks counts as
// empty.
bool is_drawn(const Track& track) { return track.current_employee_id.has_value() || track.is_verifying; }

cv::Scalar box_colour(const Track& track)
{
    // A missing identity is a breach whatever the access level field holds. With an identity,
    // level 2 is a breach and level 3 is not.
    const bool breach = track.current_zone_type && is_zone_type(*track.current_zone_type, ZoneType::Restricted) &&
                        (!track.current_employee_id || track.current_access_level < kRestrictedClearance);
    // Tested before the verifying state, so someone still being matched in a restricted zone is
    // shown red, not amber.
    if (breach)
        return kBreachRed;
    if (!track.current_employee_id && track.is_verifying)
        return kVerifyingAmber;
    return kIdentifiedGreen;
}

LabelLines track_label(const Track& track, long long active_seconds)
{
    std::string name_text;
    std::string badge_text;
    if (!track.current_employee_id && track.is_verifying) {
        name_text = "MATCHING FACE: " + track.candidate_name;
        badge_text = "VERIFYING (" + std::to_string(percent_of(track.verification_progress)) + "%)";
    } else {
        name_text = track.current_name;
        // A missing identity and an id of 0 both end up as UNREGISTERED.
        const auto id = track.current_employee_id.value_or(0);
        badge_text = id != 0 ? "ID: #" + std::to_string(id) : "UNREGISTERED";
    }
    const std::string view_marker = track.is_rear_or_side_view ? " [Profile/Side Track]" : "";
    const std::string zone_text = "[" + track.current_zone_name.value_or("General") + "]";

    LabelLines lines;
    // An identified track with id 12 seen from the side gets its name followed by "(ID: #12)
    // [Profile/Side Track]"; the marker brings its own leading space.
    lines.main = name_text + " (" + badge_text + ")" + view_marker;
    lines.sub = "Zone: " + zone_text + " | " + distance_text(track.estimated_distance, track.is_within_5m) +
                " | Active: " + std::to_string(active_seconds) + "s";
    return lines;
}

LabelLines unknown_face_label(const DetectedFace& face)
{
    return {"Unknown", "Unregistered Face | " + distance_text(face.estimated_distance, face.is_within_5m)};
}

long long active_seconds_for(const Track& track, const std::vector<AttendanceRecord>& today)
{
    // Negative dwell counts as 0 and fractions are dropped, so 12.9 shows as 12. This value is
    // also the fallback for every path below that finds no usable row.
    const auto dwell = static_cast<long long>(std::max(0.0, track.dwell_time_seconds));
    if (!track.current_employee_id)
        return dwell;
    // The first row with the person's id decides; later rows for the same id are not added to it.
    for (const AttendanceRecord& record : today) {
        if (record.employee_id != *track.current_employee_id)
            continue;
        // Any exception from the calculation turns into the dwell time, so one ledger row cannot
        // stop the painting of the frame.
        try {
            return calculate_live_active_seconds(record.first_seen, record.check_out, record.total_active_seconds,
                                                 record.date);
        } catch (...) {
            return dwell;
        }
    }
    return dwell;
}

// The order of the tests is the priority, and each return hides everything after it. Clock-out and
// clock-in messages beat all guidance, then distance, then a running gaze, then the hints to stand
// still and to look at the lens.
std::optional<StatusBadge> status_badge(const Track& track, double gaze_target, double now)
{
    if (track.is_clocked_out)
        return StatusBadge{"[*] CLOCKED OUT FOR TODAY (No Re-entry)", {285, 24}, {50, 50, 60}, {140, 140, 160},
                           0.4, {230, 230, 240}, 17};
    // Compares against the caller's now, so both values must be epoch seconds; the flash is over
    // at exactly clockin_flash_until.
    if (now < track.clockin_flash_until)
        return StatusBadge{"[*] CLOCKED IN (Check-In Chime Played)", {270, 24}, {180, 90, 20}, {255, 255, 255},
                           0.4, {255, 255, 255}, 17};
    if (!track.is_within_5m)
        return StatusBadge{"[Step within 5m detection zone (" + one_decimal(track.estimated_distance) + "m)]",
                           {295, 20}, {35, 35, 45}, {100, 100, 120}, 0.36, {180, 190, 205}, 15};
    // Comes before the posture hints, so a person whose gaze is already being counted sees the
    // progress rather than another instruction.
    if (track.continuous_gaze_seconds > kGazeHintAfter) {
        const double share =
            gaze_target > 0.0 ? std::min(1.0, track.continuous_gaze_seconds / gaze_target) : 1.0;
        StatusBadge badge{"Eye Lens Gaze: " + one_decimal(track.continuous_gaze_seconds) + "s / " +
                              one_decimal(gaze_target) + "s",
                          {kGazeBadgeWidth, 22}, {20, 24, 30}, {0, 215, 255}, 0.4, {255, 255, 255}, 16};
        // A gaze of 1.5 s against a target of 3.0 s gives a share of 0.5 and a fill of 120 pixels.
        badge.progress_width = static_cast<int>(std::floor(kGazeBadgeWidth * std::max(0.0, share)));
        return badge;
    }
    if (!track.is_stationary)
        return StatusBadge{"[Stand Still to Clock Out]", {210, 20}, {35, 35, 45}, {100, 100, 120}, 0.38,
                           {200, 200, 210}, 15};
    if (!track.is_direct_gaze)
        return StatusBadge{"[Look Directly into Camera Lens to Clock Out]", {300, 20}, {45, 35, 25},
                           {200, 140, 50}, 0.36, {255, 220, 160}, 15};
    // Reached when the person is near, still and looking at the lens, but the gaze run has not yet
    // passed kGazeHintAfter.
    return std::nullopt;
}

cv::Rect label_pill_rect(const cv::Rect& box, const LabelLines& lines)
{
    const int width = std::max(text_width(lines.main, kMainScale), text_width(lines.sub, kSubScale)) + 12;
    // The 16 pixels are 4 above the main line, 6 between the lines and 6 below the second
    // baseline.
    const int height = text_height(lines.main, kMainScale) + text_height(lines.sub, kSubScale) + 16;
    // The pill sits 4 pixels above the box. When there is no room it stops at row 0 and overlaps
    // the box: a box at 30 with a 34 pixel pill gives -8, hence 0.
    return {box.x, std::max(0, box.y - height - 4), width, height};
}

void draw_tracking_overlays(cv::Mat& frame, const std::vector<Track>& tracks,
                            const std::vector<DetectedFace>& unknown_faces,
                            const std::vector<AttendanceRecord>& today, double gaze_target_seconds)
{
    // The colours are on a 0 to 255 scale, so frames of another depth are left untouched.
    if (frame.empty() || frame.depth() != CV_8U)
        return;
    // Read once, so all tracks in this frame are judged at the same moment.
    const double now = epoch_seconds();
    for (const Track& track : tracks)
        if (is_drawn(track))
            draw_track(frame, track, today, gaze_target_seconds, now);
    // Unknown faces are painted last and lie on top where boxes overlap.
    for (const DetectedFace& face : unknown_faces)
        draw_unknown_face(frame, face);
}

bool OverlayScene::empty() const
{
    return unknown_faces.empty() && std::none_of(tracks.begin(), tracks.end(), is_drawn);
}

OverlayScene make_overlay_scene(std::vector<Track> tracks, std::vector<DetectedFace> unknown_faces,
                                const std::vector<AttendanceRecord>& today, double gaze_target_seconds)
{
    // The arguments are moved from here on, so the loop below must search scene.tracks and not the
    // parameter.
    OverlayScene scene{std::move(tracks), std::move(unknown_faces), {}, gaze_target_seconds};
    for (const AttendanceRecord& record : today) {
        const bool tracked = std::any_of(scene.tracks.begin(), scene.tracks.end(), [&](const Track& track) {
            // An empty optional does not equal any id, so tracks without an identity keep no rows.
            // Matching rows are copied in their original order, which leaves the first match in
            // active_seconds_for the same as with the full list.
            return track.current_employee_id == record.employee_id;
        });
        if (tracked)
            scene.today.push_back(record);
    }
    return scene;
}

void draw_overlay_scene(cv::Mat& frame, const OverlayScene& scene)
{
    // The scene stores no time; each call reads the clock again, so a clock-in flash ends on time
    // even while the same scene is being repainted.
    draw_tracking_overlays(frame, scene.tracks, scene.unknown_faces, scene.today, scene.gaze_target_seconds);
}

} // namespace qv::overlay
