// Demonstration cameras: four synthetic cameras per sector mode, each with one
// zone chosen from its name, added at every start where their names are
// missing. A renamed preset therefore comes back under its preset name, while
// a deleted preset zone stays deleted (its camera still exists).
// Synthetic scenes never write the ledger, so the office mode also gets one
// video file camera, off until the user turns it on, playing the clip the
// build makes from a demonstration photo: enrolling that photo shows the
// whole loop (clock-in, evidence, footage) without a real camera.

#include "database/db_manager.h"
#include "config/constants.h"
#include "config/zone_type.h"
#include "database/camera_source_kind.h"
#include "settings/settings_registry.h"
#include "utils/text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace qv {

namespace {

struct CameraPreset {
    std::string_view mode;
    std::string_view name;
    std::string_view source;
    std::string_view location;
};

// In insertion order: on a new database these take ids 1 to 40.
constexpr std::array<CameraPreset, 40> kCameraPresets{{
    {"office", "CAM 01 - Office Workstations", "synthetic:office_workstation", "Floor 2 - Engineering Bay"},
    {"office", "CAM 02 - Secure Server Vault [Restricted]", "synthetic:office_restricted", "Data Center Room 104"},
    {"office", "CAM 03 - Employee Lounge & Cafeteria", "synthetic:office_breakroom", "Floor 2 - Lounge"},
    {"office", "CAM 04 - Lobby Access Turnstiles", "synthetic:office_entrance", "Main Entrance"},
    {"school", "CAM 01 - Main Campus Gate", "synthetic:school_gate", "Main Campus Perimeter"},
    {"school", "CAM 02 - Classroom 4B Lecture Hall", "synthetic:school_classroom", "Academic Block Floor 2"},
    {"school", "CAM 03 - Chemistry Lab [Restricted]", "synthetic:school_lab", "Science Wing Lab 301"},
    {"school", "CAM 04 - Student Hallway & Lockers", "synthetic:school_hallway", "Corridor Alpha"},
    {"retail", "CAM 01 - Store Entrance & Footfall", "synthetic:retail_entrance", "Store Main Turnstile"},
    {"retail", "CAM 02 - Electronics Display Shelf", "synthetic:retail_shelf_electronics", "Aisle 1 - Tech Central"},
    {"retail", "CAM 03 - Cashier Checkout Counter", "synthetic:retail_checkout", "Checkout Counter 1-4"},
    {"retail", "CAM 04 - Inventory Stockroom [Restricted]", "synthetic:office_restricted", "Backroom Storage"},
    {"factory", "CAM 01 - Assembly Line Alpha", "synthetic:factory_assembly", "Plant Floor Line 1"},
    {"factory", "CAM 02 - Heavy Pressing Bay [Hazard Zone]", "synthetic:factory_machinery", "Heavy Machinery Vault"},
    {"factory", "CAM 03 - Packaging & QC Station", "synthetic:factory_packing", "Logistics Dock Bay 4"},
    {"factory", "CAM 04 - Warehouse & Shift Clock-In", "synthetic:factory_entrance", "Plant Turnstiles"},
    {"hotels", "CAM 01 - Grand Lobby & Concierge", "synthetic:hotel_lobby", "Main Lobby & Reception"},
    {"hotels", "CAM 02 - VIP Executive Club Lounge", "synthetic:hotel_vip_lounge", "Floor 14 - VIP Club"},
    {"hotels", "CAM 03 - Penthouse Private Elevator [Restricted]", "synthetic:hotel_penthouse_restricted",
     "Penthouse Elevator Foyer"},
    {"hotels", "CAM 04 - Hotel Porte-Cochere Drop-Off", "synthetic:hotel_entrance", "Main Porte-Cochere"},
    {"warehouse", "CAM 01 - Freight Dock Bays 1-4", "synthetic:warehouse_dock", "Loading Bays 1-4"},
    {"warehouse", "CAM 02 - Forklift Transit Aisle [Hazard Zone]", "synthetic:warehouse_forklift_hazard",
     "Aisle 7 - Heavy Racking"},
    {"warehouse", "CAM 03 - Pallet Packing & QC Inspection", "synthetic:warehouse_packing", "Packing Pod 2"},
    {"warehouse", "CAM 04 - Distribution Gatehouse Clock-In", "synthetic:warehouse_entrance", "Main Gatehouse"},
    {"transit", "CAM 01 - Terminal Central Concourse FIDS", "synthetic:transit_concourse",
     "Terminal 2 - Grand Concourse"},
    {"transit", "CAM 02 - TSA Security Screening Checkpoint", "synthetic:transit_security_queue",
     "Screening Checkpoint Alpha"},
    {"transit", "CAM 03 - Gate B14 Boarding Corridor", "synthetic:transit_platform", "Departure Gate B14"},
    {"transit", "CAM 04 - Airside Tarmac Access Door [Restricted]", "synthetic:transit_airside_restricted",
     "Airside Service Gate"},
    {"hospital", "CAM 01 - Emergency Triage Waiting Lounge", "synthetic:hospital_triage", "Emergency Dept - Triage"},
    {"hospital", "CAM 02 - Inpatient Ward Rounding Corridor", "synthetic:hospital_ward", "Floor 3 - Cardiology Ward"},
    {"hospital", "CAM 03 - Central Narcotics Pharmacy [Restricted]", "synthetic:hospital_pharmacy_restricted",
     "Pharmacy Vault B1"},
    {"hospital", "CAM 04 - ER Ambulance Trauma Intake Bay", "synthetic:hospital_er_bay", "Ambulance Intake Bay 1"},
    {"solar_ev", "CAM 01 - Ultra-Fast DC EV Charging Bays", "synthetic:ev_charging_bays", "Charging Canopy East"},
    {"solar_ev", "CAM 02 - Charger Loitering & Overstay Lane", "synthetic:ev_idle_stall", "Charging Canopy West"},
    {"solar_ev", "CAM 03 - Solar Inverter Transformer Yard [Restricted]", "synthetic:solar_inverter_restricted",
     "Central Inverter Array 4"},
    {"solar_ev", "CAM 04 - Solar Array Perimeter North Fence", "synthetic:solar_array_field", "North Perimeter Fence"},
    {"valet", "CAM 01 - Porte-Cochere Vehicle Drop-Off", "synthetic:valet_portecochere", "Arrival Canopy Lane 1"},
    {"valet", "CAM 02 - Valet Key Dispatch & Command Podium", "synthetic:valet_staging", "Valet Command Station"},
    {"valet", "CAM 03 - Multi-Level Staging Ramp Transit", "synthetic:valet_deck", "Level 2 Staging Deck"},
    {"valet", "CAM 04 - Guest Vehicle Delivery Return Lane", "synthetic:valet_return_lane", "Handover Bay 1-2"},
}};

// The clip lies with the program's resources (build folder or installed
// share folder); its name is fixed by the build (tools/demo_clip).
constexpr std::string_view kDemoClipCamera = "CAM 05 - Demonstration Walk-By (video file)";
constexpr std::string_view kDemoClipFile = "demo_walk_by.avi";

std::string demo_clip_path() { return (config::RESOURCES_DIR() / kDemoClipFile).string(); }

struct Corner {
    double x;
    double y;
};

struct PresetZoneRule {
    std::array<std::string_view, 7> name_contains; // any of these (case-sensitive); none at all matches every name
    std::string_view zone_name;
    ZoneType zone_type;
    std::array<Corner, 4> corners;
    int min_access_level;
};

// The first rule whose keyword occurs in the camera name gives its zone.
constexpr std::array<PresetZoneRule, 5> kPresetZoneRules{{
    {{"Restricted", "Hazard"},
     "Secure Vault Zone [RESTRICTED]",
     ZoneType::Restricted,
     {{{0.22, 0.22}, {0.8, 0.22}, {0.8, 0.85}, {0.22, 0.85}}},
     3},
    {{"Shelf", "Charging", "Dock"},
     "High-Activity Asset Zone",
     ZoneType::Workstation,
     {{{0.25, 0.3}, {0.85, 0.3}, {0.85, 0.7}, {0.25, 0.7}}},
     1},
    {{"Assembly", "Workstations", "Classroom", "Lobby", "Triage", "Podium", "Concourse"},
     "Primary Operations Station",
     ZoneType::Workstation,
     {{{0.2, 0.4}, {0.85, 0.4}, {0.85, 0.75}, {0.2, 0.75}}},
     1},
    {{"Lounge", "Cafeteria"},
     "Executive Lounge & Dwell Area",
     ZoneType::BreakRoom,
     {{{0.3, 0.35}, {0.85, 0.35}, {0.85, 0.75}, {0.3, 0.75}}},
     1},
    {{},
     "Access Gate Area",
     ZoneType::EntryExit,
     {{{0.25, 0.45}, {0.75, 0.45}, {0.75, 0.85}, {0.25, 0.85}}},
     1},
}};

bool rule_matches(const PresetZoneRule& rule, std::string_view camera_name)
{
    bool has_keywords = false;
    for (std::string_view keyword : rule.name_contains) {
        if (keyword.empty())
            continue;
        has_keywords = true;
        if (camera_name.find(keyword) != std::string_view::npos)
            return true;
    }
    return !has_keywords;
}

const PresetZoneRule& zone_rule_for(std::string_view camera_name)
{
    for (const auto& rule : kPresetZoneRules)
        if (rule_matches(rule, camera_name))
            return rule;
    return kPresetZoneRules.back();
}

PolygonPoints to_polygon(const std::array<Corner, 4>& corners)
{
    PolygonPoints points;
    for (const auto& corner : corners)
        points.emplace_back(corner.x, corner.y);
    return points;
}

bool contains_clock(const std::string& name) { return lower_case(name).find("clock") != std::string::npos; }

// The check and the insert of the clock-out zone; the callers hold the
// transaction that makes them one step.
void add_clockout_zone_if_missing(DatabaseManager& store, std::int64_t camera_id)
{
    for (const Zone& zone : store.get_zones_for_camera(camera_id))
        if (is_zone_type(zone.zone_type, ZoneType::ClockOut) || is_zone_type(zone.zone_type, ZoneType::EntryExit) ||
            contains_clock(zone.name))
            return;

    Zone zone;
    zone.camera_id = camera_id;
    zone.name = "Clock-Out Stand Zone";
    zone.zone_type = zone_type_text(ZoneType::ClockOut);
    zone.polygon_coords = {{0.25, 0.2}, {0.75, 0.2}, {0.75, 0.95}, {0.25, 0.95}};
    zone.color_hex = "#8B5CF6";
    zone.min_access_level = 1;
    store.add_zone(zone);
}

// Adds the clip camera when its name is missing. A clip camera still showing
// the clip of another program folder (a moved build folder, a data folder
// shared with the installed program) is pointed at this program's clip; a
// source the user changed to anything else is left alone.
void seed_demo_clip_camera(DatabaseManager& store, const std::set<std::string, std::less<>>& existing_names)
{
    const std::string clip = demo_clip_path();
    if (existing_names.contains(kDemoClipCamera)) {
        for (Camera camera : store.get_cameras()) {
            if (camera.name != kDemoClipCamera ||
                !is_camera_source_kind(camera.camera_type, CameraSourceKind::File) || camera.source == clip ||
                std::filesystem::path(camera.source).filename() != kDemoClipFile)
                continue;
            camera.source = clip;
            store.update_camera(camera);
        }
        return;
    }
    Camera camera;
    camera.name = kDemoClipCamera;
    camera.source = clip;
    camera.camera_type = camera_source_kind_text(CameraSourceKind::File);
    camera.location = "Demonstration clip";
    camera.is_active = false;
    camera.fps = 10;
    camera.width = 640;
    camera.height = 480;
    camera.mode = "office";
    store.add_camera(camera);
    // The walk-by clip is where a new site tries the clock-out by gaze.
    add_clockout_zone_if_missing(store, *camera.id);
}

} // namespace

void DatabaseManager::seed_mode_cameras()
{
    sqlite3* db = get_connection();
    // One transaction: a crash half-way must not leave a preset camera
    // without its zone (the camera's name alone would stop it being reseeded).
    Transaction transaction(db);

    std::set<std::string, std::less<>> existing_names;
    {
        Statement statement(db, "SELECT name FROM cameras");
        while (statement.step())
            existing_names.insert(statement.get_text(0));
    }

    for (const auto& preset : kCameraPresets) {
        if (existing_names.contains(preset.name))
            continue;
        Camera camera;
        camera.name = preset.name;
        camera.source = preset.source;
        camera.camera_type = camera_source_kind_text(CameraSourceKind::Synthetic);
        camera.location = preset.location;
        camera.is_active = true;
        camera.fps = 30;
        camera.width = 1280;
        camera.height = 720;
        camera.mode = preset.mode;
        add_camera(camera);

        const PresetZoneRule& rule = zone_rule_for(preset.name);
        Zone zone; // keeps the record's default colour
        zone.camera_id = *camera.id;
        zone.name = rule.zone_name;
        zone.zone_type = zone_type_text(rule.zone_type);
        zone.polygon_coords = to_polygon(rule.corners);
        zone.min_access_level = rule.min_access_level;
        add_zone(zone);
    }
    seed_demo_clip_camera(*this, existing_names);
    transaction.commit();
}

bool DatabaseManager::seed_demo_cameras_if_due()
{
    // One transaction: two windows starting together seed once, and a failure leaves the flag set.
    Transaction transaction(get_connection());
    if (get_setting(setting::kDemoCamerasDue.name, "false") != "true")
        return false;
    seed_mode_cameras();
    set_setting(setting::kDemoCamerasDue.name, "false");
    transaction.commit();
    return true;
}

void DatabaseManager::seed_clockout_zone_if_missing(std::int64_t camera_id)
{
    // BEGIN IMMEDIATE: two starts racing cannot both see "no zone" and add two.
    Transaction transaction(get_connection());
    add_clockout_zone_if_missing(*this, camera_id);
    transaction.commit();
}

} // namespace qv
