/*
 * Answers lookups of categories, hourly bars and zones from a constant table built at compile
 * time. The public functions all search it through find_analytics, and each then applies its own
 * fallback when the id is unknown: a general pair of categories, or the figures of the first
 * entry. Results are spans and references into static data, so callers may keep them for as long
 * as the program runs, and reading them from several threads needs no lock.
 */
#include "modes/mode_analytics.h"

#include <algorithm>

namespace qv
{
namespace
{
// One mode's analytics figures.
struct ModeAnalytics {
    // Matched exactly, letter case included: "office" is found, "Office" is not. Ids must stay
    // unique, since the search stops at the first match and a second entry with the same id would
    // never be reached.
    std::string_view mode_id;
    // An entry written with fewer than five names still compiles; the rest become empty views,
    // which mode_categories would hand out as blank categories.
    std::array<std::string_view, 5> categories;
    // The bars run in hour order, and their values are not percentages: the highest is 175, for
    // "transit" at "14:00". Anything drawing them has to scale to the data rather than assume a
    // limit of 100.
    HourlyProfile profile;
    // The four percentages of each entry add up to 100, as in 45 + 8 + 28 + 19 for "office".
    // Nothing checks this, so changing one figure means adjusting another. The order is as
    // written, not sorted by share.
    std::array<ZoneUtilisation, 4> zones;
};

// Has two names where a table entry has five, so callers must go by the size of the span and not
// index up to 4. It has static storage because mode_categories returns a view of it.
constexpr std::array<std::string_view, 2> kGeneralCategories{"General Operations", "Administration"};
// "office" has to stay first, because the profile and zone lookups fall back to the front entry.
// The size is spelled out: an extra entry fails to compile until the number is raised, but
// removing one without lowering it leaves a blank entry at the end.
constexpr std::array<ModeAnalytics, 10> kAnalytics{{
    {
        "office",
        {"Software Engineering", "IT & Infrastructure", "Operations & Marketing", "Finance & Legal", "Executive"},
        {"#2563EB",
         {{{"08:00", 20},
           {"09:00", 65},
           {"10:00", 110},
           {"11:00", 125},
           {"12:00", 95},
           {"13:00", 105},
           {"14:00", 130},
           {"15:00", 118},
           {"16:00", 92},
           {"17:00", 60},
           {"18:00", 35},
           {"19:00", 18}}}},
        {{{"Engineering Desk Pods", 45, "52h active"},
          {"Server Room Vault", 8, "Level 3"},
          {"Staff Lounge", 28, "14h dwell"},
          {"Lobby Turnstiles", 19, "Check-in"}}},
    },
    {
        "retail",
        {"Tech & Computing", "Audio & Mobile", "Appliances", "Checkout Lane", "Inventory Backroom"},
        {"#0891B2",
         {{{"08:00", 15},
           {"09:00", 38},
           {"10:00", 75},
           {"11:00", 115},
           {"12:00", 130},
           {"13:00", 145},
           {"14:00", 160},
           {"15:00", 150},
           {"16:00", 135},
           {"17:00", 110},
           {"18:00", 85},
           {"19:00", 45}}}},
        {{{"Tech Central Display", 55, "High interest"},
          {"Checkout Registers", 25, "1m 15s avg"},
          {"Audio Island Endcap", 15, "Moderate"},
          {"Stockroom Door", 5, "Staff only"}}},
    },
    {
        "factory",
        {"Assembly Line 1", "Heavy Press Bay", "CNC Milling Pod", "Packaging & QC", "Maintenance Crew"},
        {"#059669",
         {{{"08:00", 60},
           {"09:00", 125},
           {"10:00", 130},
           {"11:00", 128},
           {"12:00", 95},
           {"13:00", 132},
           {"14:00", 135},
           {"15:00", 120},
           {"16:00", 85},
           {"17:00", 55},
           {"18:00", 40},
           {"19:00", 20}}}},
        {{{"Assembly Line Alpha", 52, "94% efficiency"},
          {"Heavy Press Machine", 22, "Safety active"},
          {"Pallet Packaging QC", 18, "42 units/hr"},
          {"Shift Gatehouse", 8, "Clock-in"}}},
    },
    {
        "school",
        {"Grade 9-A", "Grade 10-B", "Grade 11-Science", "Grade 12-Honors", "Faculty & Staff"},
        {"#1D4ED8",
         {{{"08:00", 45},
           {"09:00", 140},
           {"10:00", 135},
           {"11:00", 130},
           {"12:00", 110},
           {"13:00", 130},
           {"14:00", 135},
           {"15:00", 95},
           {"16:00", 40},
           {"17:00", 20},
           {"18:00", 10},
           {"19:00", 5}}}},
        {{{"Academic Classrooms", 58, "Active lecture"},
          {"Main Campus Gate", 20, "Arrival flow"},
          {"Science Chemistry Lab", 12, "Restricted"},
          {"Cafeteria & Court", 10, "Recess dwell"}}},
    },
    {
        "hotels",
        {"Deluxe Suite Guest", "Penthouse VIP", "Standard King", "Front Desk Concierge", "Housekeeping Staff"},
        {"#D97706",
         {{{"08:00", 25},
           {"09:00", 45},
           {"10:00", 80},
           {"11:00", 105},
           {"12:00", 115},
           {"13:00", 95},
           {"14:00", 120},
           {"15:00", 135},
           {"16:00", 140},
           {"17:00", 125},
           {"18:00", 90},
           {"19:00", 60}}}},
        {{{"Grand Lobby & Reception", 44, "Check-in desk"},
          {"VIP Club Lounge", 26, "Club floor 14"},
          {"Porte-Cochere Valet", 20, "Drop-off"},
          {"Penthouse Keycard", 10, "Restricted"}}},
    },
    {
        "warehouse",
        {"Inbound Dock Bay 1-2", "Outbound Dock Bay 3-4", "High-Mast Racking", "Pallet QC Station", "Forklift Fleet"},
        {"#EA580C",
         {{{"08:00", 40},
           {"09:00", 95},
           {"10:00", 125},
           {"11:00", 140},
           {"12:00", 110},
           {"13:00", 135},
           {"14:00", 145},
           {"15:00", 130},
           {"16:00", 105},
           {"17:00", 80},
           {"18:00", 50},
           {"19:00", 25}}}},
        {{{"Dock Bays 1-4 Freight", 48, "Active loading"},
          {"High-Mast Racking", 26, "Forklift hazard"},
          {"Pallet Inspection Pod", 18, "QC verified"},
          {"Gatehouse Turnstile", 8, "Clock-in"}}},
    },
    {
        "transit",
        {"Terminal 2 - Gates B1-B10", "Concourse C - International", "Security Checkpoint A", "Baggage Claim Hall",
         "Flight Crew"},
        {"#4F46E5",
         {{{"08:00", 55},
           {"09:00", 110},
           {"10:00", 145},
           {"11:00", 160},
           {"12:00", 140},
           {"13:00", 155},
           {"14:00", 175},
           {"15:00", 165},
           {"16:00", 150},
           {"17:00", 130},
           {"18:00", 95},
           {"19:00", 65}}}},
        {{{"Passenger Concourse Hub", 42, "Flight FIDS"},
          {"TSA Security Queue", 30, "4m screening"},
          {"Gate B14 Jetbridge", 20, "Boarding"},
          {"Airside Service Gate", 8, "Restricted"}}},
    },
    {
        "hospital",
        {"Emergency Triage", "Cardiology Inpatient Ward", "Intensive Care Unit (ICU)", "Narcotics Pharmacy",
         "Trauma Bay"},
        {"#DC2626",
         {{{"08:00", 30},
           {"09:00", 60},
           {"10:00", 85},
           {"11:00", 100},
           {"12:00", 95},
           {"13:00", 90},
           {"14:00", 110},
           {"15:00", 105},
           {"16:00", 95},
           {"17:00", 80},
           {"18:00", 65},
           {"19:00", 45}}}},
        {{{"Emergency Triage Queue", 40, "8m queue"},
          {"Inpatient Ward Rounds", 32, "Clinical care"},
          {"Central Narcotics Vault", 16, "Authorized"},
          {"Ambulance Intake Bay", 12, "Trauma bay"}}},
    },
    {
        "solar_ev",
        {"Ultra-Fast DC Stall 1-4", "EV Level 2 Stall 5-8", "Central Inverter Array", "Substation Bank", "Field Techs"},
        {"#16A34A",
         {{{"08:00", 15},
           {"09:00", 35},
           {"10:00", 65},
           {"11:00", 80},
           {"12:00", 95},
           {"13:00", 110},
           {"14:00", 115},
           {"15:00", 125},
           {"16:00", 105},
           {"17:00", 85},
           {"18:00", 60},
           {"19:00", 30}}}},
        {{{"Ultra-Fast DC Canopy", 54, "350kW active"},
          {"EV Idle Enforcement", 22, "1 overstay"},
          {"Photovoltaic Inverter", 14, "High voltage"},
          {"Perimeter Fence", 10, "Secure"}}},
    },
    {
        "valet",
        {"Porte-Cochere Drop-Off", "Deck 1 Staging", "Deck 2 Staging", "Handover Return Bay", "Valet Attendants"},
        {"#7C3AED",
         {{{"08:00", 20},
           {"09:00", 55},
           {"10:00", 90},
           {"11:00", 115},
           {"12:00", 125},
           {"13:00", 105},
           {"14:00", 130},
           {"15:00", 145},
           {"16:00", 160},
           {"17:00", 135},
           {"18:00", 90},
           {"19:00", 45}}}},
        {{{"Porte-Cochere Drop-Off", 40, "Intake lane"},
          {"Valet Command Podium", 28, "Key vault"},
          {"Level 2 Staging Deck", 22, "Staged cars"},
          {"Handover Return Bay", 10, "4m delivery"}}},
    },
}};

// The entry of mode_id; nullptr when the id has none.
const ModeAnalytics* find_analytics(std::string_view mode_id)
{
    // A plain scan from the front; with ten entries, an unknown id costs ten comparisons, so the
    // table needs no particular order beyond its first entry.
    const auto found = std::find_if(kAnalytics.begin(), kAnalytics.end(),
                                    [mode_id](const ModeAnalytics& entry) { return entry.mode_id == mode_id; });
    // The end iterator must not be dereferenced, so a miss becomes nullptr, which the callers
    // test. A hit points into the table itself and is never to be freed.
    return found == kAnalytics.end() ? nullptr : &*found;
}

} // namespace

std::span<const std::string_view> mode_categories(std::string_view mode_id)
{
    // The array converts to a span of five over the table's own storage, so no names are copied.
    if (const ModeAnalytics* entry = find_analytics(mode_id))
        return entry->categories;
    // Unlike the other two lookups, this one does not borrow the office figures. An id such as
    // "museum" gets these two general names here, yet the office bars and zones from the functions
    // below.
    return kGeneralCategories;
}

const HourlyProfile& mode_hourly_profile(std::string_view mode_id)
{
    const ModeAnalytics* entry = find_analytics(mode_id);
    // Both branches are addresses inside the table, so the returned reference never refers to a
    // temporary. "valet" gets its own bars, with 160 at "16:00"; an unknown id gets those of
    // "office", with 130 at "14:00".
    return (entry ? entry : &kAnalytics.front())->profile;
}

const std::array<ZoneUtilisation, 4>& mode_zones(std::string_view mode_id)
{
    const ModeAnalytics* entry = find_analytics(mode_id);
    // Uses the same fallback as mode_hourly_profile, so for an unknown id the bars and the zones
    // come from the same entry. Change both together, or a screen showing them side by side would
    // mix two modes.
    return (entry ? entry : &kAnalytics.front())->zones;
}

} // namespace qv
