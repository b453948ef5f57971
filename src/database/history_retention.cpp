#include "database/history_retention.h"

#include "database/clock_evidence.h"
#include "database/db_manager.h"
#include "database/sqlite_statement.h"
#include "settings/setting_values.h"
#include "utils/clock.h"
#include "utils/utc_timestamp.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv {
namespace {

// Deletes up to batch_rows matching rows per transaction until none are left.
int delete_in_batches(DatabaseManager& db, const std::string& table, const std::string& condition,
                      const std::string& cut_off, int batch_rows)
{
    const std::string sql = "DELETE FROM " + table + " WHERE id IN (SELECT id FROM " + table + " WHERE " + condition +
                            " ORDER BY id LIMIT ?)";
    sqlite3* connection = db.get_connection();
    int deleted = 0;
    for (;;) {
        Transaction transaction(connection);
        Statement(connection, sql).bind_all(cut_off, batch_rows).run();
        const int batch = sqlite3_changes(connection);
        transaction.commit();
        deleted += batch;
        if (batch < batch_rows)
            return deleted;
    }
}

// Evidence rows leave in batches like the rest; their pictures are removed
// once the batch has committed (a crash in between leaves pictures without a
// row, which the next start removes).
int prune_evidence(DatabaseManager& db, const std::string& cut_off, int batch_rows)
{
    sqlite3* connection = db.get_connection();
    const std::filesystem::path folder = evidence_folder(db.db_path());
    int deleted = 0;
    for (;;) {
        std::vector<std::string> pictures;
        Transaction transaction(connection);
        Statement select(connection, "SELECT picture FROM clock_evidence WHERE recorded_at < ? ORDER BY id LIMIT ?");
        select.bind_all(cut_off, batch_rows);
        while (select.step())
            pictures.push_back(select.get_text(0));
        Statement(connection, "DELETE FROM clock_evidence WHERE id IN (SELECT id FROM clock_evidence "
                              "WHERE recorded_at < ? ORDER BY id LIMIT ?)")
            .bind_all(cut_off, batch_rows)
            .run();
        const int batch = sqlite3_changes(connection);
        transaction.commit();
        std::error_code ec;
        for (const std::string& picture : pictures)
            if (!picture.empty())
                std::filesystem::remove(folder / picture, ec);
        deleted += batch;
        if (batch < batch_rows)
            return deleted;
    }
}

} // namespace

PrunedHistory prune_history(DatabaseManager& db, const QDateTime& older_than, int batch_rows)
{
    // Alerts and tracking events keep local "yyyy-MM-dd HH:mm:ss" times; the
    // outbox keeps UTC ISO times: each is compared in its own form.
    const std::string local = older_than.toString("yyyy-MM-dd HH:mm:ss").toStdString();
    PrunedHistory pruned;
    pruned.alerts = delete_in_batches(db, "alerts", "timestamp < ?", local, batch_rows);
    pruned.tracking_events = delete_in_batches(db, "tracking_events", "timestamp < ?", local, batch_rows);
    pruned.delivered_events = delete_in_batches(db, "cloud_sync_queue", "status = 'synced' AND synced_at < ?",
                                                utc_iso_timestamp(older_than), batch_rows);
    pruned.evidence = prune_evidence(db, local, batch_rows);
    return pruned;
}

PrunedHistory prune_history_past_retention(DatabaseManager& db)
{
    const int days = read_whole(db, setting::kHistoryRetentionDays);
    return prune_history(db, now().addDays(-days));
}

} // namespace qv
