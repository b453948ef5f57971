/*
 * Keeps the latest face checks in a bounded queue, with each access under one mutex; readers get a
 * copy, so they hold no lock while using it.
 */
#include "video/recent_face_checks.h"

namespace qv {

RecentFaceChecks& RecentFaceChecks::shared()
{
    static RecentFaceChecks checks;
    return checks;
}

void RecentFaceChecks::add(const RecentFaceCheck& check)
{
    std::lock_guard lock(mutex_);
    checks_.push_back(check);
    while (checks_.size() > capacity_)
        checks_.pop_front();
}

std::vector<RecentFaceCheck> RecentFaceChecks::newest_first() const
{
    std::lock_guard lock(mutex_);
    return {checks_.rbegin(), checks_.rend()};
}

void RecentFaceChecks::clear()
{
    std::lock_guard lock(mutex_);
    checks_.clear();
}

} // namespace qv
