#pragma once
// A database with a stopped clock (2026-12-02 08:00), ledger rows written
// directly, and the analytics page built on it with scripted prompts.

#include "scripted_prompts.h"
#include "support/attendance_fixture.h"
#include "ui/analytics/analytics_hub.h"

#include <QStringList>

#include <memory>
#include <ostream>
#include <optional>
#include <string>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace qv::test {

struct LedgerRow {
    std::string code;
    std::string name;
    std::string department = "Engineering";
    std::string first_seen = "09:00:00";
    std::string last_seen = "10:00:00";
    long long active = 3600;
    long long workstation = 3000;
    long long breakroom = 600;
    std::string status = "Present";
    std::string camera = "Lobby Cam";
    std::string zone = "Desk 1";
};

class AnalyticsHubTest : public AttendanceTest {
protected:
    static constexpr const char* kDay = "2026-12-02";

    // Inserts the employee and the day's attendance row; returns the employee id.
    std::int64_t add_ledger_row(const LedgerRow& row, const std::string& day = kDay);
    AnalyticsHub& open(const QString& mode = QStringLiteral("office"));

    // The shown texts of one column, top to bottom.
    QStringList column(int index) const;
    QStringList ids() const { return column(0); }

    ScriptedPrompts prompts_;
    std::unique_ptr<AnalyticsHub> hub_;
};

// "OFF-100" ... "OFF-107".
QStringList demo_ids(const QString& prefix);

} // namespace qv::test
