#pragma once
// Old history leaves the database in small batches, so the tables stop
// growing while a site runs for years: alerts and tracking events older than
// the retention period, clock evidence (rows and their face pictures) as old,
// and outbox rows the gateway accepted that long ago. Attendance, the admin
// trail and undelivered outbox rows are never pruned.
// Each batch is its own short transaction: the cameras' writers wait for one
// batch at most, never for the whole clean-up.

#include <QDateTime>

namespace qv {

class DatabaseManager;

struct PrunedHistory {
    int alerts = 0;
    int tracking_events = 0;
    int delivered_events = 0;
    int evidence = 0;

    int total() const { return alerts + tracking_events + delivered_events + evidence; }
};

// Prunes what is older than `older_than`; batches of batch_rows rows.
PrunedHistory prune_history(DatabaseManager& db, const QDateTime& older_than, int batch_rows = 500);
// The same, with the cut-off from the stored retention setting and the clock.
PrunedHistory prune_history_past_retention(DatabaseManager& db);

} // namespace qv
