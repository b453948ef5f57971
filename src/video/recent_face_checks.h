#pragma once
// The last faces the clock-in quality gate judged, on any camera: what each
// measured and the gate's verdict, for the vision settings page, so a site
// can see why a face was not clocked. A bounded ring behind a mutex: camera
// pipelines add from their analysis threads, the page copies it on a timer.

#include "video/face_quality_gate.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace qv {

struct RecentFaceCheck {
    std::int64_t camera_id = 0; // 0: a camera not saved yet
    QDateTime seen_at;
    FaceQuality quality;
    FaceQualityVerdict verdict = FaceQualityVerdict::Good;
};

class RecentFaceChecks {
public:
    static constexpr std::size_t kKept = 10;

    explicit RecentFaceChecks(std::size_t capacity = kKept) : capacity_(capacity) {}
    RecentFaceChecks(const RecentFaceChecks&) = delete;
    RecentFaceChecks& operator=(const RecentFaceChecks&) = delete;

    // The process's own: every camera adds here.
    static RecentFaceChecks& shared();

    // The oldest check goes once the ring is full.
    void add(const RecentFaceCheck& check);
    std::vector<RecentFaceCheck> newest_first() const;
    void clear();

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<RecentFaceCheck> checks_; // oldest first
};

} // namespace qv
