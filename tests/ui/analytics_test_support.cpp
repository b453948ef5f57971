/*
 * Writes ledger rows straight into the test database, opens the analytics page over it and reads
 * the page back as plain texts. open() has to run before column(), which reads the table of the
 * page that open() built.
 */
#include "analytics_test_support.h"

#include "database/sqlite_statement.h"

#include <QTableWidget>

namespace qv::test {

std::int64_t AnalyticsHubTest::add_ledger_row(const LedgerRow& row, const std::string& day)
{
    const std::int64_t employee = add_person(row.code, row.name);
    sqlite3* db = db_->get_connection();
    // add_person takes only code and name, so the department is filled in afterwards.
    Statement(db, "UPDATE employees SET department = ? WHERE id = ?").bind_all(row.department, employee).run();
    Statement insert(db, "INSERT INTO attendance (employee_id, date, first_seen, last_seen, total_active_seconds,"
                         " workstation_seconds, breakroom_seconds, status, current_camera, current_zone)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind_all(employee, day, row.first_seen, row.last_seen, static_cast<std::int64_t>(row.active),
                    static_cast<std::int64_t>(row.workstation), static_cast<std::int64_t>(row.breakroom), row.status,
                    row.camera, row.zone)
        .run();
    return employee;
}

AnalyticsHub& AnalyticsHubTest::open(const QString& mode)
{
    // The page asks for prompts through the fixture, so it must not outlive it. A second open()
    // replaces the page.
    hub_ = std::make_unique<AnalyticsHub>(db_.db(), [this]() -> UserPrompts& { return prompts_; });
    hub_->set_mode(mode);
    return *hub_;
}

QStringList AnalyticsHubTest::column(int index) const
{
    QStringList texts;
    QTableWidget* table = hub_->table();
    // A missing cell gives an empty text, so the list keeps one entry per row.
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, index) ? table->item(row, index)->text() : QString());
    return texts;
}

QStringList demo_ids(const QString& prefix)
{
    QStringList ids;
    for (int i = 100; i <= 107; ++i)
        ids << QStringLiteral("%1-%2").arg(prefix).arg(i);
    return ids;
}

} // namespace qv::test
