#include "modes/mode_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct ExpectedMode {
    const char* mode_id;
    const char* name;
    const char* badge;
    const char* tagline;
    const char* person_term;
    const char* department_term;
    const char* location_term;
    const char* primary_dwell_term;
    const char* secondary_dwell_term;
    const char* primary_analytics_title;
    int benchmark_dwell_min;
    bool has_facial_learner;
};

// In selector order.
const ExpectedMode kExpected[] = {
    {"office", "Office Mode", "CORPORATE OPERATIONS",
     "Workplace attendance, workstation dwell analytics & secure server vault access control", "Employee", "Department",
     "Desk / Workstation", "Desk Active Time", "Break Room / Lounge", "Employee Attendance & Workstation Timesheets",
     45, true},
    {"retail", "Retail Megastore", "SHELF INTELLIGENCE & TRAFFIC",
     "Customer footfall counting, shelf dwell times, interest heatmaps & checkout queue monitoring", "Customer / Staff",
     "Customer Segment", "Shelf / Aisle Display", "Shelf Browse Duration", "Checkout Queue Time",
     "Shelf Engagement & Customer Footfall Intelligence", 3, false},
    {"factory", "Factory & Plant", "INDUSTRIAL PRODUCTIVITY",
     "Shift worker attendance, assembly line active vs idle times & machinery hazard alerts", "Plant Worker",
     "Shift & Work Bay", "Assembly Workstation", "Active Machine Time", "Station Idle Time",
     "Workstation Productivity & Shift Efficiency Metrics", 50, true},
    {"school", "School & Campus", "CAMPUS SAFETY & ATTENDANCE",
     "Student & faculty check-in, classroom presence & science lab perimeter security alerts", "Student / Staff",
     "Grade & Section", "Classroom / Lab", "Classroom Duration", "Recess / Cafeteria",
     "Student & Faculty Daily Campus Attendance", 40, false},
    {"hotels", "Hotels & Resorts", "HOSPITALITY & GUEST INTELLIGENCE",
     "Guest check-in dwell, lobby flow, VIP lounge recognition & penthouse access security", "Guest / Associate",
     "Room Tier & Suite", "Lobby / Concierge Bay", "Lobby Check-In Dwell", "VIP Lounge Time",
     "Hospitality Guest Flow & Concierge Service Metrics", 8, false},
    {"warehouse", "Warehouse & Logistics", "LOGISTICS & DOCK THROUGHPUT",
     "Forklift segregation, dock bay occupancy, pallet throughput & worker loading dwell times", "Logistics Crew",
     "Dock Bay & Sector", "Loading Bay / Pallet Station", "Dock Loading Dwell", "QC & Staging Time",
     "Freight Dock Bay Utilization & Forklift Hazard Monitoring", 25, false},
    {"transit", "Transportation Hubs", "TRANSIT & AIRPORT CONCOURSE",
     "Passenger throughput, security checkpoint wait times, boarding gates & unattended luggage alerts",
     "Passenger / Crew", "Terminal & Flight Gate", "Concourse / Boarding Gate", "Security Queue Wait",
     "Boarding Gate Dwell", "Passenger Concourse Throughput & TSA Queue Analytics", 12, false},
    {"hospital", "Hospitals & Clinics", "CLINICAL TRIAGE & STERILE CARE",
     "Patient triage queue dwell, staff rounding frequency, sterile pharmacy vault access & ER bays",
     "Patient / Medical Staff", "Clinical Ward / Specialty", "Triage / Treatment Bay", "Triage Waiting Dwell",
     "Staff Rounding Time", "Emergency Triage Wait Times & Clinical Staff Rounding", 18, false},
    {"solar_ev", "Solar & EV Hubs", "CLEAN ENERGY & CHARGING HUBS",
     "EV charging bay occupancy, charger idle fee loitering & solar inverter perimeter protection", "EV Driver / Tech",
     "Charger Bank / Array", "Charging Stall / Inverter", "Active Fast-Charge Time", "Stall Idle Loiter Time",
     "EV Charger Bay Utilization & Overstay Loitering Analytics", 30, false},
    {"valet", "Valet Parkings", "VALET DISPATCH & FLEET TURNOVER",
     "Drop-off & retrieval wait times, bay dwell time, attendant efficiency & vehicle transit safety",
     "Vehicle Owner / Valet", "Staging Deck & Zone", "Porte-Cochere / Staging Bay", "Retrieval Turnaround",
     "Intake Staging Dwell", "Valet Retrieval Turnaround & Driver Dispatch Pacing", 5, false},
};

TEST(Modes, TableHoldsEveryModeInSelectorOrderWithItsTexts)
{
    ASSERT_EQ(qv::MODES.size(), std::size(kExpected));
    for (std::size_t i = 0; i < qv::MODES.size(); ++i) {
        const qv::ModeDefinition& mode = qv::MODES[i];
        const ExpectedMode& expected = kExpected[i];
        SCOPED_TRACE(expected.mode_id);
        EXPECT_EQ(mode.mode_id, expected.mode_id);
        EXPECT_EQ(mode.name, expected.name);
        EXPECT_EQ(mode.badge, expected.badge);
        EXPECT_EQ(mode.tagline, expected.tagline);
        EXPECT_EQ(mode.person_term, expected.person_term);
        EXPECT_EQ(mode.department_term, expected.department_term);
        EXPECT_EQ(mode.location_term, expected.location_term);
        EXPECT_EQ(mode.primary_dwell_term, expected.primary_dwell_term);
        EXPECT_EQ(mode.secondary_dwell_term, expected.secondary_dwell_term);
        EXPECT_EQ(mode.primary_analytics_title, expected.primary_analytics_title);
        EXPECT_EQ(mode.benchmark_dwell_min, expected.benchmark_dwell_min);
        EXPECT_EQ(mode.has_facial_learner, expected.has_facial_learner);
    }
}

TEST(Modes, GetModeFindsEachIdAndResolvesAnythingElseToOffice)
{
    for (const auto& mode : qv::MODES) {
        SCOPED_TRACE(std::string(mode.mode_id));
        EXPECT_EQ(&qv::get_mode(mode.mode_id), &mode);
    }
    for (const char* unknown : {"", "Office", "OFFICE", " office", "airport", "solar-ev", "solar ev"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(qv::get_mode(unknown).mode_id, "office");
        EXPECT_EQ(qv::get_mode(unknown).name, "Office Mode");
    }
}

TEST(Modes, OnlyOfficeAndFactoryOfferTheFacialLearner)
{
    std::set<std::string> with_learner;
    for (const auto& mode : qv::MODES)
        if (mode.has_facial_learner)
            with_learner.insert(std::string(mode.mode_id));
    EXPECT_EQ(with_learner, (std::set<std::string>{"office", "factory"}));
}

} // namespace
