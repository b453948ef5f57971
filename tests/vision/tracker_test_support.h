#pragma once
// Faces and a standing clock for the tracker tests.

#include "utils/clock.h"
#include "vision/detected_face.h"

#include <QDateTime>

#include <memory>
#include <string>

namespace qv::test {

inline DetectedFace known_face(std::int64_t id, const std::string& name, cv::Rect box, bool direct_gaze = false)
{
    DetectedFace face;
    face.bbox = box;
    face.employee_id = id;
    face.employee_name = name;
    face.access_level = static_cast<int>(id % 3) + 1;
    face.is_direct_gaze = direct_gaze;
    face.is_gaze_known = true;
    return face;
}

inline DetectedFace unknown_face(cv::Rect box)
{
    DetectedFace face;
    face.bbox = box;
    return face;
}

// Installs a clock that only moves when told to.
class StandingClock {
public:
    StandingClock()
        : clock_(std::make_shared<ManualClock>(QDateTime(QDate(2024, 3, 6), QTime(9, 0)))), scope_(clock_)
    {
    }
    void advance_ms(qint64 ms) { clock_->advance_ms(ms); }

private:
    std::shared_ptr<ManualClock> clock_;
    ScopedClock scope_;
};

} // namespace qv::test
