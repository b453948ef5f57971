#pragma once
// What a sighting or a gaze did to a person's day, as the attendance engine
// reports it to its caller. The ledger plays no sound: whoever shows the
// change to people (the window's chime) acts on it.

#include <cstdint>

namespace qv {

enum class AttendanceChangeKind { ClockedIn, ClockedOut };

struct AttendanceChange {
    AttendanceChangeKind kind = AttendanceChangeKind::ClockedIn;
    std::int64_t employee_id = 0;

    bool operator==(const AttendanceChange&) const = default;
};

} // namespace qv
