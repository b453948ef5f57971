// Cached database lists of one camera's pipeline.

#include "video/pipeline_caches.h"

#include "settings/setting_values.h"
#include "utils/log.h"


namespace qv {

void PipelineCaches::refresh_if_due(DatabaseManager& db, double now, const std::string& camera_label)
{
    // Reads and clears the flag in one step, so an invalidate() that arrives during the reload
    // stays set for the next call.
    const bool forced = invalidated_.exchange(false);
    if (!forced && loaded_once_ && !gallery_.empty() && now - last_refresh_ <= kRefreshSeconds)
        return;
    // Noted before the queries, so with a filled gallery a failing database is tried once per
    // interval and not on every call.
    last_refresh_ = now;
    loaded_once_ = true;
    try {
        auto gallery = db.get_employee_embeddings();
        auto today = db.get_attendance_records();
        std::vector<CandidateProfile> candidates;
        // Has its own handler, so failing to read the profiles does not cost the gallery and the
        // attendance rows.
        try {
            for (const Employee& employee : db.get_employees())
                candidates.push_back({employee.id.value_or(0), employee.name, employee.photo_path.value_or(""),
                                      employee.access_level});
        } catch (const std::exception&) {
            candidates.clear(); // verification then simply has no profiles to offer
        }
        const double gaze_target = read_number(db, setting::kGazeCheckoutSeconds);
        const double recheck_seconds = read_number(db, setting::kFaceRecheckSeconds);
        const FaceQualityLimits quality_limits = read_face_quality_limits(db);
        // The members change only after the last read has succeeded; an exception before this
        // point leaves the previous set whole, never a mix of old and new.
        gallery_ = std::move(gallery);
        today_ = std::move(today);
        candidates_ = std::move(candidates);
        gaze_target_ = gaze_target;
        recheck_seconds_ = recheck_seconds;
        quality_limits_ = quality_limits;
    } catch (const std::exception& error) {
        log_line("StreamWorker", "Error refreshing cached lists for camera " + camera_label + ": " + error.what());
    }
}

} // namespace qv
