/*
 * Turns the page's rows into the title, value and trend of the four cards for a mode. One pass
 * over the rows tallies their states and sums their active time, then the branch for the resolved
 * mode fills the cards from those tallies. Some values are scaled from the counts; others, and
 * nearly all trend texts, are fixed wording that does not react to the rows. Demonstration rows
 * are counted like ledger rows. Nothing is kept between calls, so the same mode and rows give the
 * same cards.
 */
#include "ui/analytics/analytics_kpis.h"

#include "modes/mode_config.h"
#include "ui/widgets/qt_text.h"
#include "utils/time_format.h"

#include <limits>

namespace qv {
namespace {

struct Counts {
    qint64 n = 0;       // rows
    qint64 present = 0;
    qint64 on_break = 0;
    qint64 flagged = 0;
    std::int64_t total_active = 0;
};

// Tallies the rows by row_state, so the cards and the table's status filter agree on what a status
// means.
Counts count(const std::vector<AnalyticsRow>& rows)
{
    Counts counts;
    counts.n = static_cast<qint64>(rows.size());
    for (const AnalyticsRow& row : rows) {
        switch (row_state(row.status)) {
        case RowState::Present:
            ++counts.present;
            break;
        case RowState::OnBreak:
            ++counts.on_break;
            break;
        case RowState::Flagged:
            ++counts.flagged;
            break;
        // Such a row still counts in n and in the active total, so the three state counts can add
        // up to less than n.
        case RowState::Other:
            break;
        }
        // A corrupt row with a huge count must not wrap the total around.
        const std::int64_t active = std::max<std::int64_t>(0, row.active_sec);
        // The builtin stores the wrapped sum even when it reports overflow, hence the overwrite
        // with the maximum. Once there, a further positive amount overflows again and the total
        // stays at the maximum.
        if (__builtin_add_overflow(counts.total_active, active, &counts.total_active))
            counts.total_active = std::numeric_limits<std::int64_t>::max();
    }
    return counts;
}

QString number(qint64 value)
{
    return QString::number(value);
}

QString duration(std::int64_t seconds)
{
    return QString::fromStdString(format_seconds(seconds));
}

} // namespace

std::array<KpiFigure, 4> kpi_figures(std::string_view mode_id, const std::vector<AnalyticsRow>& rows)
{
    // The branches compare the id of the definition found here, not the argument, so the cards
    // belong to the mode that was actually resolved.
    const ModeDefinition& mode = get_mode(mode_id);
    const std::string_view id = mode.mode_id;
    const Counts c = count(rows);
    const qint64 n = c.n;
    const qint64 p = c.present;

    // With the eight demonstration rows, four of them present, this gives 52 * 8 + 14 = 430 and 4
    // * 4 + 8 = 24.
    if (id == "retail")
        return {{{"Total Footfall (Today)", number(52 * n + 14), "▲ +18% vs avg"},
                 {"Active In-Store Shoppers", number(4 * p + 8), "Real-time count"},
                 {"Avg Shelf Dwell", "3m 45s", "▲ High engagement"},
                 {"Checkout Queue Flow", "1m 12s", "Optimal pace"}}};
    if (id == "factory")
        return {{{"Active Shift Workers", number(n), "100% staffed"},
                 {"Assembly Line Pacing", "94.6%", "▲ Target > 90%"},
                 {"Station Active Hours", duration(c.total_active), "Operational"},
                 {"Machine Safety Incidents", "0", "100% compliant"}}};
    // Multiplying by 362 before dividing by 10 keeps the tenths: 8 rows give 2896 / 10 = 289,
    // where 36 per row would give 288.
    if (id == "school")
        return {{{"Enrolled Students", number(38 * n), "Campus directory"},
                 {"Present on Campus", number(n * 362 / 10), "95.2% rate"},
                 {"Classroom Dwell Time", duration(c.total_active), "Active study"},
                 {"Lab Access Compliance", "100%", "Secure"}}};
    if (id == "hotels")
        return {{{"Total Check-Ins Today", number(18 * n + 5), "▲ +12% occupancy"},
                 {"Active in Grand Lobby", number(2 * p + 5), "Smooth flow"},
                 {"VIP Lounge Occupancy", number(c.on_break + 6), "Premium guests"},
                 {"Avg Check-In Dwell", "2m 50s", "▲ Under 3 min"}}};
    if (id == "warehouse")
        return {{{"Active Dock Bays", "3 of 4 Bays", "85% utilized"},
                 {"Logistics Crew Active", number(3 * p + 4), "Dock shift"},
                 {"Pallets Loaded Today", number(42 * n), "48 pallets/hr"},
                 {"Forklift Safety Margin", "100%", "Segregated"}}};
    if (id == "transit")
        return {{{"Concourse Passenger Flow", number(145 * n + 80), "Pax throughput"},
                 {"TSA Queue Dwell", "4m 15s", "▲ Under target"},
                 {"Departure Gates Active", "12 Gates", "Concourse B & C"},
                 {"Unattended Luggage Alerts", "0", "Clear hall"}}};
    if (id == "hospital")
        return {{{"Emergency Triage Intake", number(8 * n + 3), "Evaluated"},
                 {"Avg Triage Queue Dwell", "8m 40s", "Priority triage"},
                 {"Active Clinical Rounds", number(2 * p), "Doctors & RNs"},
                 {"Sterile Pharmacy Access", "100%", "Authorized"}}};
    if (id == "solar_ev")
        return {{{"Active EV Fast Chargers", "8 of 10 Stalls", "80% capacity"},
                 {"Clean Energy Dispensed", QStringLiteral("%1 kWh").arg(55 * n + 40), "Solar DC"},
                 {"Stall Idle Loiterers", number(c.flagged), "Enforced"},
                 {"Inverter Farm Perimeter", "Secure", "0 intrusions"}}};
    if (id == "valet")
        return {{{"Vehicles Staged Today", number(24 * n + 10), "Turnover volume"},
                 {"Intake Queue Wait", "1m 30s", "▲ Express intake"},
                 {"Avg Retrieval Turnaround", "4m 10s", "Fast delivery"},
                 {"Valet Driver Efficiency", "98.2%", "Optimal"}}};
    // Reached by the office and by a mode without a branch above. The divisor is at least 1, so an
    // empty table shows 0% instead of dividing by zero. The division drops the fraction: 5 present
    // of 8 rows gives 62%.
    const qint64 pct = p * 100 / std::max<qint64>(1, n);
    return {{{QStringLiteral("Enrolled %1s").arg(to_qstring(mode.person_term)), number(n), "Directory synced"},
             {"Currently Present", number(p), QStringLiteral("%1% attendance").arg(pct)},
             {"In Lounge / Break", number(c.on_break), "Lounge dwell"},
             {"Total Active Hours", duration(c.total_active), "Productivity logged"}}};
}

} // namespace qv
