#include "attendance/attendance_ledger.h"

#include "attendance/evidence_picture.h"
#include "attendance/shift_day.h"
#include "attendance/shift_rules.h"
#include "config/zone_type.h"
#include "database/attendance_status.h"
#include "database/event_time.h"
#include "database/outbox_insert.h"
#include "database/shift_rows.h"
#include "database/time_of_day.h"
#include "protocol/instant.h"
#include "protocol/payloads.h"
#include "utils/clock.h"
#include "utils/live_time.h"

#include <algorithm>
#include <memory>

namespace qv {

namespace {

std::string evidence_time(const QDateTime& local) { return local.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString(); }

// A clock event's evidence made outside the write lock: the figures and
// footage place, and the picture already on the disk under its temporary name.
struct PreparedEvidence {
    ClockEvidence evidence;
    std::unique_ptr<EvidencePicture> picture;

    PreparedEvidence(DatabaseManager& db, const EvidenceSource& source, ClockEventKind event, const QDateTime& moment)
        : evidence(source())
    {
        picture = std::make_unique<EvidencePicture>(evidence_folder(db.db_path()), event, moment, evidence.picture_jpeg);
        evidence.picture_jpeg.clear();
    }

    void insert(DatabaseManager& db, std::int64_t attendance_id, std::int64_t employee_id, ClockEventKind event,
                const QDateTime& moment, const std::string& camera_name) const
    {
        insert_clock_evidence(db.get_connection(), attendance_id, employee_id, event, evidence_time(moment),
                              camera_name, evidence, picture->name());
    }
};

// A day's first row, opened at `time`.
AttendanceRecord first_row(std::int64_t employee_id, const std::string& date, const std::string& time,
                           std::string status, std::string camera, std::string zone)
{
    AttendanceRecord row;
    row.employee_id = employee_id;
    row.date = date;
    row.first_seen = time;
    row.last_seen = time;
    row.status = std::move(status);
    row.current_camera = std::move(camera);
    row.current_zone = std::move(zone);
    return row;
}

// The time the open row has run at `moment`, in elapsed seconds from its
// first sighting; rows without that moment (older ones, an administrator's)
// measure between their wall-clock times.
std::int64_t elapsed_on_row(DatabaseManager& db, const AttendanceRecord& row, const QDateTime& moment,
                            const std::string& time)
{
    if (const auto first = protocol::parse_instant(row_first_seen_at(db, *row.id)))
        return std::max<std::int64_t>(0, (moment.toMSecsSinceEpoch() - first->epoch_ms) / 1000);
    return calculate_live_active_seconds(row.first_seen, time, 0);
}

} // namespace

ShiftDay AttendanceLedger::shift_day(std::int64_t employee_id, const QDateTime& moment)
{
    return shift_day_of(db_, employee_id, moment.toLocalTime(), [&](const QDate& day) {
        const auto row = db_.attendance_day_row(employee_id, iso_day(day));
        return row && !status::is_clocked_out(row->status, row->check_out);
    });
}

bool AttendanceLedger::is_clocked_out_at(std::int64_t employee_id, const QDateTime& moment)
{
    return is_clocked_out_on(employee_id, shift_day(employee_id, moment).day);
}

bool AttendanceLedger::record_sighting(std::int64_t employee_id, const QDateTime& moment, const SightingPlace& place)
{
    return sighting(employee_id, moment, place, true, nullptr);
}

bool AttendanceLedger::record_sighting(std::int64_t employee_id, const std::string& camera_name,
                                       const std::optional<std::string>& zone_name,
                                       const std::optional<std::string>& zone_type, int delta_seconds)
{
    return record_sighting(employee_id, now(), {camera_name, zone_name, zone_type, delta_seconds});
}

bool AttendanceLedger::record_camera_sighting(std::int64_t employee_id, const QDateTime& moment,
                                              const SightingPlace& place, const EvidenceSource* clock_in)
{
    return sighting(employee_id, moment, place, clock_in != nullptr, clock_in);
}

bool AttendanceLedger::is_clocked_out_on(std::int64_t employee_id, const QDate& day)
{
    const auto row = db_.attendance_day_row(employee_id, iso_day(day));
    return row && status::is_clocked_out(row->status, row->check_out);
}

bool AttendanceLedger::sighting(std::int64_t employee_id, const QDateTime& at, const SightingPlace& place,
                                bool may_clock_in, const EvidenceSource* evidence)
{
    const QDateTime moment = at.toLocalTime();
    const ShiftDay day = shift_day(employee_id, moment);
    const std::string date = iso_day(day.day);
    const std::string time = clock_time(moment.time());
    const std::string zone = place.zone_name.value_or("General");
    const bool at_workstation = place.zone_type && is_zone_type(*place.zone_type, ZoneType::Workstation);
    const bool in_break_room = place.zone_type && is_zone_type(*place.zone_type, ZoneType::BreakRoom);
    const int delta = place.delta_seconds;

    // The evidence costs an encode and two disk flushes: made before the
    // write lock, and only when a read without the lock shows no row yet.
    const bool wants_evidence = may_clock_in && evidence && *evidence;
    std::optional<PreparedEvidence> prepared;
    if (wants_evidence && !db_.attendance_day_row(employee_id, date))
        prepared.emplace(db_, *evidence, ClockEventKind::ClockIn, moment);

    // The write lock is taken before the read, so two cameras that see the
    // same person at the same moment cannot both clock them in.
    Transaction transaction(db_.get_connection());
    auto row = db_.attendance_day_row(employee_id, date);
    if (!row && !may_clock_in)
        return false;

    if (!row) {
        const ArrivalStatus arrival = day.shift ? classify_arrival_at(day.schedule, day.shift->start, moment)
                                                : classify_arrival(day.schedule, time);
        AttendanceRecord fresh = first_row(employee_id, date, time, arrival.status, place.camera_name, zone);
        fresh.total_active_seconds = delta;
        fresh.workstation_seconds = at_workstation ? delta : 0;
        fresh.breakroom_seconds = in_break_room ? delta : 0;
        if (const auto row_id = db_.insert_attendance_row(fresh)) {
            note_row_opening(db_, *row_id, occurred_at_text(moment), !day.shift);
            // The day was reset between the read and the lock: the evidence is made now, under the lock.
            if (wants_evidence && !prepared)
                prepared.emplace(db_, *evidence, ClockEventKind::ClockIn, moment);
            if (prepared)
                prepared->insert(db_, *row_id, employee_id, ClockEventKind::ClockIn, moment, place.camera_name);
            const protocol::ClockInPayload payload{.employee_id = employee_id,
                                                   .employee_code = db_.employee_code(employee_id),
                                                   .date = date,
                                                   .first_seen = time,
                                                   .status = arrival.status,
                                                   .camera_name = place.camera_name,
                                                   .zone_name = zone,
                                                   .occurred_at = occurred_at_text(moment),
                                                   .time_zone = site_time_zone()};
            insert_sync_event(db_.get_connection(), protocol::EventType::ClockIn, *row_id, protocol::to_json(payload));
            transaction.commit();
            if (prepared)
                prepared->picture->publish();
            return true;
        }
        // Another writer clocked the person in first: this is a sighting of that row.
        row = db_.attendance_day_row(employee_id, date);
        if (!row)
            throw DatabaseError(SQLITE_CONSTRAINT, "The day's attendance row vanished inside its transaction");
    }

    // From here on a picture prepared for a clock-in (another camera clocked
    // the person in between the read without the lock and the lock) is
    // removed on return, as on every path that does not commit it.

    // A clocked-out person is never clocked in again by a sighting.
    if (status::is_clocked_out(row->status, row->check_out))
        return false;

    // The open day's live time runs to the sighting's own moment, not to
    // whenever the transaction runs.
    const std::int64_t accumulated = row->total_active_seconds + delta;
    row->last_seen = time;
    row->total_active_seconds = std::max(accumulated, elapsed_on_row(db_, *row, moment, time));
    row->workstation_seconds += at_workstation ? delta : 0;
    row->breakroom_seconds += in_break_room ? delta : 0;
    if (!status::is_kept_by_sightings(row->status))
        row->status = std::string(in_break_room ? status::kOnBreak : status::kPresent);
    row->current_camera = place.camera_name;
    row->current_zone = zone;
    db_.update_attendance_sighting(*row);
    transaction.commit();
    return false;
}

std::pair<bool, std::string> AttendanceLedger::clock_out(std::int64_t employee_id, const QDateTime& at,
                                                         const EvidenceSource& evidence,
                                                         const std::string& camera_name)
{
    const QDateTime moment = at.toLocalTime();
    const ShiftDay day = shift_day(employee_id, moment);
    const std::string date = iso_day(day.day);
    const std::string time = clock_time(moment.time());

    std::optional<PreparedEvidence> prepared;
    if (evidence)
        prepared.emplace(db_, evidence, ClockEventKind::ClockOut, moment);

    Transaction transaction(db_.get_connection());
    const auto row = db_.attendance_day_row(employee_id, date);

    std::string status;
    std::int64_t entity_id = -1;
    std::int64_t attendance_id = -1;
    std::int64_t total = 1;
    if (!row) {
        // Clock-out without a clock-in: a one-second day at the checkout point.
        status = day.shift ? classify_departure_without_arrival_at(day.shift->end, moment)
                           : classify_departure_without_arrival(day.schedule, time);
        AttendanceRecord fresh = first_row(employee_id, date, time, status, "Checkout Point", "Exit");
        fresh.check_out = time;
        fresh.total_active_seconds = 1;
        const auto row_id = db_.insert_attendance_row(fresh);
        if (!row_id)
            throw DatabaseError(SQLITE_CONSTRAINT, "The day's attendance row appeared inside its transaction");
        attendance_id = *row_id;
        note_row_opening(db_, attendance_id, occurred_at_text(moment), !day.shift);
    } else {
        total = std::max(row->total_active_seconds, elapsed_on_row(db_, *row, moment, time));
        status = day.shift ? classify_departure_at(day.schedule, day.shift->end, moment, total)
                           : classify_departure(day.schedule, time, total);
        db_.close_attendance_row(*row->id, time, status, total);
        entity_id = *row->id;
        attendance_id = *row->id;
    }

    if (prepared)
        prepared->insert(db_, attendance_id, employee_id, ClockEventKind::ClockOut, moment, camera_name);
    const protocol::ClockOutPayload payload{.employee_id = employee_id,
                                            .employee_code = db_.employee_code(employee_id),
                                            .date = date,
                                            .check_out = time,
                                            .status = status,
                                            .total_active_seconds = total,
                                            .occurred_at = occurred_at_text(moment),
                                            .time_zone = site_time_zone()};
    insert_sync_event(db_.get_connection(), protocol::EventType::ClockOut, entity_id, protocol::to_json(payload));
    transaction.commit();
    if (prepared)
        prepared->picture->publish();
    return {true, "Employee #" + std::to_string(employee_id) + " clocked out at " + time + " (" + status + ")"};
}

} // namespace qv
