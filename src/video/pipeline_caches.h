#pragma once
// The lists one camera's pipeline reads from the database, refreshed together
// every few seconds instead of on every frame: the recognition gallery, the
// day's attendance rows (for the overlays), the profiles handed to identity
// verification, the gaze clock-out target, the identity re-check interval
// and the quality gate's limits.
//
// Owned and used by the worker thread only; invalidate() may come from any
// thread (the attendance reset).

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "video/face_quality_gate.h"
#include "vision/identity_verifier.h"

#include <atomic>
#include <string>
#include <vector>

namespace qv {

class PipelineCaches {
public:
    static constexpr double kRefreshSeconds = 3.0;

    // Reloads when the lists are older than the refresh interval, when nobody
    // is enrolled (so a first enrolment shows up at once) or after
    // invalidate(). A failed reload keeps the previous lists and is logged
    // with the camera's id; it is tried again at the next interval.
    void refresh_if_due(DatabaseManager& db, double now, const std::string& camera_label);
    void invalidate() { invalidated_.store(true); }

    const std::vector<GalleryEntry>& gallery() const { return gallery_; }
    const std::vector<AttendanceRecord>& today() const { return today_; }
    const std::vector<CandidateProfile>& candidates() const { return candidates_; }
    double gaze_target() const { return gaze_target_; }
    double recheck_seconds() const { return recheck_seconds_; }
    const FaceQualityLimits& quality_limits() const { return quality_limits_; }

private:
    std::vector<GalleryEntry> gallery_;
    std::vector<AttendanceRecord> today_;
    std::vector<CandidateProfile> candidates_;
    double gaze_target_ = default_number(setting::kGazeCheckoutSeconds);
    double recheck_seconds_ = default_number(setting::kFaceRecheckSeconds);
    FaceQualityLimits quality_limits_{
        static_cast<int>(default_number(setting::kClockFaceMinHeightPx)),
        default_number(setting::kClockFaceMinSharpness),
        default_number(setting::kClockFaceMinScore),
        static_cast<int>(default_number(setting::kClockFaceMaxYawDegrees)),
        static_cast<int>(default_number(setting::kClockFaceMaxPitchDegrees)),
    };
    double last_refresh_ = 0.0;
    bool loaded_once_ = false;
    std::atomic<bool> invalidated_{false};
};

} // namespace qv
