#pragma once
// The attendance ledger's rules over the database's rows: the first sighting
// of a day clocks a person in with an arrival status, later sightings add
// active / workstation / break-room time, and a clock-out classifies the
// departure. Each clock event is one moment (the analysed frame's capture
// time; callers without a frame pass now()): the row's day and times, its
// status, the evidence and the outbox event all take it. A clock event's row,
// evidence row and outbox event commit together; when one cannot be written
// the whole event rolls back and the error reaches the caller. The evidence
// is made and its picture written before the write lock is taken.

#include "attendance/shift_day.h"
#include "database/clock_evidence.h"
#include "database/db_manager.h"

#include <QDate>
#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qv {

// Where and how long a person was seen.
struct SightingPlace {
    std::string camera_name;
    std::optional<std::string> zone_name{}; // nothing: "General"
    std::optional<std::string> zone_type{};
    int delta_seconds = 1;
};

class AttendanceLedger {
public:
    explicit AttendanceLedger(DatabaseManager& db) : db_(db) {}

    // A sighting at `moment` that may clock the person in, without evidence.
    // True only when this call clocked the person in.
    bool record_sighting(std::int64_t employee_id, const QDateTime& moment, const SightingPlace& place);
    // The same at now(), for callers without a frame.
    bool record_sighting(std::int64_t employee_id, const std::string& camera_name,
                         const std::optional<std::string>& zone_name = std::nullopt,
                         const std::optional<std::string>& zone_type = std::nullopt, int delta_seconds = 1);
    // A camera's sighting: it clocks the person in only when `clock_in` is
    // given (the face passed the quality gate), with the evidence it makes.
    // Without it, a person not yet in the day's ledger is left out.
    bool record_camera_sighting(std::int64_t employee_id, const QDateTime& moment, const SightingPlace& place,
                                const EvidenceSource* clock_in);

    // A clock-out at `moment`; with `evidence`, its evidence row is stored with it.
    std::pair<bool, std::string> clock_out(std::int64_t employee_id, const QDateTime& moment,
                                           const EvidenceSource& evidence = {}, const std::string& camera_name = {});

    // True when the person's row of that day is closed.
    bool is_clocked_out_on(std::int64_t employee_id, const QDate& day);
    // True when the row of the shift day `moment` belongs to is closed.
    bool is_clocked_out_at(std::int64_t employee_id, const QDateTime& moment);
    // The shift day `moment` belongs to for the person (the row it reaches).
    ShiftDay shift_day(std::int64_t employee_id, const QDateTime& moment);

private:
    bool sighting(std::int64_t employee_id, const QDateTime& moment, const SightingPlace& place, bool may_clock_in,
                  const EvidenceSource* evidence);

    DatabaseManager& db_;
};

} // namespace qv
