// An administrator's correction of a day's attendance row.

#include "database/db_manager.h"

namespace qv {

void DatabaseManager::apply_admin_status_change(const AdminStatusChange& change)
{
    // One upsert: the row made or changed and its audit line land together.
    Statement statement(get_connection(),
                        "INSERT INTO attendance (employee_id, date, first_seen, last_seen, check_out, "
                        "total_active_seconds, workstation_seconds, breakroom_seconds, status, current_camera, "
                        "current_zone, alteration_reason) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, 'Admin Portal', 'Manual Override', ?8) "
                        "ON CONFLICT (employee_id, date) DO UPDATE SET "
                        "status = excluded.status, first_seen = excluded.first_seen, last_seen = ?9, "
                        "check_out = excluded.check_out, "
                        "alteration_reason = trim(CASE WHEN coalesce(attendance.alteration_reason, '') = '' "
                        "THEN excluded.alteration_reason "
                        "ELSE attendance.alteration_reason || char(10) || excluded.alteration_reason END, "
                        "' ' || char(9) || char(10) || char(13))");
    statement.bind_all(change.employee_id, change.date, change.first_seen, change.last_seen_if_new, change.check_out,
                       change.active_seconds_if_new, change.status, change.note, change.last_seen_if_kept);
    statement.run(); // autocommit: the statement is its own transaction
}

} // namespace qv
