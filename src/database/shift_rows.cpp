/*
 * Stores and reads two facts about an attendance row, its first sighting and whether it began
 * outside a shift, each addressed by the row's id.
 */
#include "database/shift_rows.h"

namespace qv {

void note_row_opening(DatabaseManager& db, std::int64_t attendance_id, const std::string& first_seen_at,
                      bool outside_shift)
{
    Statement(db.get_connection(), "UPDATE attendance SET first_seen_at = ?, outside_shift = ? WHERE id = ?")
        .bind_all(first_seen_at, outside_shift, attendance_id)
        .run();
}

std::string row_first_seen_at(DatabaseManager& db, std::int64_t attendance_id)
{
    Statement statement(db.get_connection(), "SELECT first_seen_at FROM attendance WHERE id = ?");
    statement.bind_all(attendance_id);
    // An unknown id gives the same empty text as a row whose first sighting was never noted.
    return statement.step() ? statement.get_text(0) : std::string();
}

bool row_outside_shift(DatabaseManager& db, std::int64_t attendance_id)
{
    Statement statement(db.get_connection(), "SELECT outside_shift FROM attendance WHERE id = ?");
    statement.bind_all(attendance_id);
    // An unknown id counts as not outside a shift.
    return statement.step() && statement.get_int64(0) != 0;
}

} // namespace qv
