// The attendance engine: first sighting of the day clocks a person in with an
// arrival status, later sightings add active / workstation / break-room time,
// and a clock-out classifies the departure. Clock-ins and clock-outs are
// committed together with their outbox event: when the event cannot be
// written the whole sighting rolls back and the error reaches the caller (the
// stream worker logs it, and the next sighting a second later tries again).

#include "database/db_manager.h"
#include "settings/setting_values.h"

#include "config/zone_type.h"
#include "database/attendance_status.h"
#include "database/outbox_insert.h"
#include "database/time_of_day.h"
#include "utils/clock.h"
#include "utils/live_time.h"
#include "utils/log.h"
#include "utils/text.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

std::string evidence_time(const QDateTime& moment) { return moment.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString(); }

// A picture written inside a clock event's transaction is removed again
// when the transaction does not commit.
class PictureUntilCommit {
public:
    explicit PictureUntilCommit(std::optional<std::filesystem::path> picture) : picture_(std::move(picture)) {}
    ~PictureUntilCommit()
    {
        std::error_code ec;
        if (picture_)
            std::filesystem::remove(*picture_, ec);
    }
    PictureUntilCommit(const PictureUntilCommit&) = delete;
    PictureUntilCommit& operator=(const PictureUntilCommit&) = delete;
    void committed() { picture_.reset(); }

private:
    std::optional<std::filesystem::path> picture_;
};

} // namespace

ShiftSchedule DatabaseManager::get_shift_schedule()
{
    ShiftSchedule schedule;
    schedule.shift_name = read_text(*this, setting::kShiftName);
    schedule.start_time = read_text(*this, setting::kShiftStartTime);
    schedule.end_time = read_text(*this, setting::kShiftEndTime);
    // Numbers that do not read keep their defaults rather than breaking every sighting.
    schedule.grace_period_mins = read_whole(*this, setting::kShiftGracePeriodMins);
    schedule.half_day_hours = read_number(*this, setting::kShiftHalfDayHours);
    schedule.overtime_hours = read_number(*this, setting::kShiftOvertimeHours);
    return schedule;
}

void DatabaseManager::save_shift_schedule(const std::string& shift_name, const std::string& start_time,
                                          const std::string& end_time, int grace_period_mins, double half_day_hours,
                                          double overtime_hours)
{
    const std::string name = trimmed(shift_name);
    const std::string start = trimmed(start_time);
    const std::string end = trimmed(end_time);
    if (!std::isfinite(half_day_hours) || !std::isfinite(overtime_hours))
        throw std::invalid_argument("Shift hours must be numbers.");
    sqlite3* db = get_connection();
    Transaction transaction(db);
    set_setting(setting::kShiftName.name, name.empty() ? setting::kShiftName.default_text : name);
    set_setting(setting::kShiftStartTime.name, start.empty() ? setting::kShiftStartTime.default_text : start);
    set_setting(setting::kShiftEndTime.name, end.empty() ? setting::kShiftEndTime.default_text : end);
    set_setting(setting::kShiftGracePeriodMins.name, number_text(setting::kShiftGracePeriodMins, grace_period_mins));
    set_setting(setting::kShiftHalfDayHours.name, number_text(setting::kShiftHalfDayHours, half_day_hours));
    set_setting(setting::kShiftOvertimeHours.name, number_text(setting::kShiftOvertimeHours, overtime_hours));
    transaction.commit();
}

ArrivalStatus DatabaseManager::calculate_shift_arrival_status(const std::string& arrival_time)
{
    const ArrivalStatus on_time{std::string(status::kPresent), 0, "On Time"};
    const ShiftSchedule schedule = get_shift_schedule();
    const auto start = minutes_of_day(schedule.start_time);
    const auto arrival = minutes_of_day(arrival_time);
    if (!start || !arrival)
        return on_time;
    if (*arrival <= *start + schedule.grace_period_mins)
        return on_time;
    const int late = std::max(1, *arrival - *start);
    const std::string label = status::late_by(late);
    return {label, late, label};
}

std::optional<AttendanceRecord> DatabaseManager::today_row(sqlite3* db, std::int64_t employee_id,
                                                           const std::string& date)
{
    Statement statement(db,
                        "SELECT id, first_seen, last_seen, check_out, total_active_seconds, workstation_seconds, "
                        "breakroom_seconds, status FROM attendance WHERE employee_id = ? AND date = ?");
    statement.bind_all(employee_id, date);
    if (!statement.step())
        return std::nullopt;
    AttendanceRecord row;
    row.id = statement.get_int64("id");
    row.employee_id = employee_id;
    row.date = date;
    row.first_seen = statement.get_text("first_seen");
    row.last_seen = statement.get_text("last_seen");
    row.check_out = statement.get_text("check_out");
    row.total_active_seconds = statement.get_int64("total_active_seconds");
    row.workstation_seconds = statement.get_int64("workstation_seconds");
    row.breakroom_seconds = statement.get_int64("breakroom_seconds");
    row.status = statement.get_text("status");
    return row;
}

bool DatabaseManager::is_employee_clocked_out_today(std::int64_t employee_id)
{
    const auto row = today_row(get_connection(), employee_id, iso_day(now().date()));
    if (!row)
        return false;
    return status::is_clocked_out(row->status, row->check_out);
}

bool DatabaseManager::record_employee_sighting(std::int64_t employee_id, const std::string& camera_name,
                                               const std::optional<std::string>& zone_name,
                                               const std::optional<std::string>& zone_type, int delta_seconds,
                                               bool /*is_active_cooldown*/)
{
    return sighting(employee_id, camera_name, zone_name, zone_type, delta_seconds, true, nullptr);
}

bool DatabaseManager::record_camera_sighting(std::int64_t employee_id, const std::string& camera_name,
                                             const std::optional<std::string>& zone_name,
                                             const std::optional<std::string>& zone_type, int delta_seconds,
                                             const EvidenceSource* clock_in)
{
    return sighting(employee_id, camera_name, zone_name, zone_type, delta_seconds, clock_in != nullptr, clock_in);
}

bool DatabaseManager::sighting(std::int64_t employee_id, const std::string& camera_name,
                               const std::optional<std::string>& zone_name,
                               const std::optional<std::string>& zone_type, int delta_seconds, bool may_clock_in,
                               const EvidenceSource* evidence)
{
    const QDateTime moment = now();
    const std::string date = iso_day(moment.date());
    const std::string time = clock_time(moment.time());
    const std::string zone = zone_name.value_or("General");
    const bool at_workstation = zone_type && is_zone_type(*zone_type, ZoneType::Workstation);
    const bool in_break_room = zone_type && is_zone_type(*zone_type, ZoneType::BreakRoom);

    sqlite3* db = get_connection();
    // The write lock is taken before the read, so two cameras that see the
    // same person at the same moment cannot both clock them in.
    Transaction transaction(db);
    auto row = today_row(db, employee_id, date);
    if (!row && !may_clock_in)
        return false;

    if (!row) {
        const ArrivalStatus arrival = calculate_shift_arrival_status(time);
        Statement insert(db,
                         "INSERT INTO attendance (employee_id, date, first_seen, last_seen, check_out, "
                         "total_active_seconds, workstation_seconds, breakroom_seconds, status, current_camera, "
                         "current_zone, alteration_reason) VALUES (?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, '')");
        insert.bind_all(employee_id, date, time, time, delta_seconds, at_workstation ? delta_seconds : 0,
                        in_break_room ? delta_seconds : 0, arrival.status, camera_name, zone);
        try {
            insert.run();
        } catch (const DatabaseError& error) {
            if (!error.is_constraint())
                throw;
            // Another writer clocked the person in first: this is a sighting of that row.
            row = today_row(db, employee_id, date);
            if (!row)
                throw;
        }
        if (!row) {
            const std::int64_t row_id = sqlite3_last_insert_rowid(db);
            nlohmann::ordered_json payload;
            payload["employee_id"] = employee_id;
            payload["date"] = date;
            payload["first_seen"] = time;
            payload["status"] = arrival.status;
            payload["camera_name"] = camera_name;
            payload["zone_name"] = zone;
            const auto picture =
                evidence && *evidence ? insert_clock_evidence(db, db_path_, row_id, employee_id, ClockEventKind::ClockIn,
                                                              evidence_time(moment), camera_name, (*evidence)())
                                      : std::nullopt;
            PictureUntilCommit guard(picture);
            insert_sync_event(db, protocol::EventType::ClockIn, row_id, payload);
            transaction.commit();
            guard.committed();
            return true;
        }
    }

    // A clocked-out person is never clocked in again by a sighting.
    if (status::is_clocked_out(row->status, row->check_out))
        return false;

    const std::int64_t accumulated = row->total_active_seconds + delta_seconds;
    const std::int64_t total = std::max(accumulated, calculate_live_active_seconds(row->first_seen, "", accumulated));
    const std::string status = status::is_kept_by_sightings(row->status)
                                   ? row->status
                                   : std::string(in_break_room ? status::kOnBreak : status::kPresent);

    Statement update(db,
                     "UPDATE attendance SET last_seen = ?, total_active_seconds = ?, workstation_seconds = ?, "
                     "breakroom_seconds = ?, status = ?, current_camera = ?, current_zone = ? WHERE id = ?");
    update.bind_all(time, total, row->workstation_seconds + (at_workstation ? delta_seconds : 0),
                    row->breakroom_seconds + (in_break_room ? delta_seconds : 0), status, camera_name, zone, *row->id);
    update.run();
    transaction.commit();
    return false;
}

std::pair<bool, std::string> DatabaseManager::checkout_employee(std::int64_t employee_id,
                                                                const EvidenceSource& evidence,
                                                                const std::string& camera_name)
{
    const ShiftSchedule schedule = get_shift_schedule();
    const auto shift_end = minutes_of_day(schedule.end_time);
    const auto half_day_seconds = static_cast<std::int64_t>(schedule.half_day_hours * 3600);

    const QDateTime moment = now();
    const std::string date = iso_day(moment.date());
    const std::string time = clock_time(moment.time());
    const int now_minutes = moment.time().hour() * 60 + moment.time().minute();

    sqlite3* db = get_connection();
    Transaction transaction(db);
    const auto row = today_row(db, employee_id, date);

    std::string status;
    std::int64_t entity_id = -1;
    std::int64_t attendance_id = -1;
    std::int64_t total = 1;
    if (!row) {
        // Clock-out without a clock-in: a one-second day at the checkout point.
        status = time.substr(0, 5) < schedule.end_time ? status::kEarlyDeparture : status::kLeft;
        Statement insert(db,
                         "INSERT INTO attendance (employee_id, date, first_seen, last_seen, check_out, "
                         "total_active_seconds, workstation_seconds, breakroom_seconds, status, current_camera, "
                         "current_zone, alteration_reason) "
                         "VALUES (?, ?, ?, ?, ?, 1, 0, 0, ?, 'Checkout Point', 'Exit', '')");
        insert.bind_all(employee_id, date, time, time, time, status).run();
        attendance_id = sqlite3_last_insert_rowid(db);
    } else {
        total = calculate_live_active_seconds(row->first_seen, time, row->total_active_seconds);
        if (!shift_end)
            status = status::kLeft;
        else if (total < half_day_seconds)
            status = status::kHalfDay;
        else if (now_minutes < *shift_end - 15)
            status = status::early_departure_by(std::max(1, *shift_end - now_minutes));
        else if (now_minutes >= *shift_end + 30)
            status = status::overtime_by(now_minutes - *shift_end);
        else
            status = status::kLeft;
        Statement update(db,
                         "UPDATE attendance SET check_out = ?, last_seen = ?, status = ?, total_active_seconds = ? "
                         "WHERE id = ?");
        update.bind_all(time, time, status, total, *row->id).run();
        entity_id = *row->id;
        attendance_id = *row->id;
    }

    nlohmann::ordered_json payload;
    payload["employee_id"] = employee_id;
    payload["date"] = date;
    payload["check_out"] = time;
    payload["status"] = status;
    payload["total_active_seconds"] = total;
    const auto picture = evidence ? insert_clock_evidence(db, db_path_, attendance_id, employee_id,
                                                          ClockEventKind::ClockOut, evidence_time(moment),
                                                          camera_name, evidence())
                                  : std::nullopt;
    PictureUntilCommit guard(picture);
    insert_sync_event(db, protocol::EventType::ClockOut, entity_id, payload);
    transaction.commit();
    guard.committed();
    return {true, "Employee #" + std::to_string(employee_id) + " clocked out at " + time + " (" + status + ")"};
}

} // namespace qv
