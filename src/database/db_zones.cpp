// Zones: polygons drawn on one camera's image, stored as JSON corner lists.

#include "database/db_manager.h"
#include "database/polygon_json.h"
#include "utils/log.h"

namespace qv {

namespace {

constexpr const char* kDefaultZoneColor = "#3498db";

Zone read_zone(const Statement& row)
{
    Zone zone;
    zone.id = row.get_int64("id");
    zone.camera_id = row.get_int64("camera_id");
    zone.name = row.get_text("name");
    zone.zone_type = row.get_text("zone_type");
    // One damaged row (edited by hand, written by a faulty tool) must not
    // take every zone of the camera down with it: the zone keeps its place
    // and type but has no area until someone redraws it.
    try {
        zone.polygon_coords = polygon_from_json(row.get_text("polygon_coords"));
    } catch (const std::exception& error) {
        log_line("DB", "Zone " + std::to_string(*zone.id) + " has an unreadable polygon (" + error.what() +
                           "); reading it as empty");
    }
    zone.color_hex = row.get_text("color_hex");
    if (zone.color_hex.empty())
        zone.color_hex = kDefaultZoneColor;
    const std::int64_t level = row.get_int64("min_access_level");
    zone.min_access_level = level > 0 ? static_cast<int>(level) : 1;
    return zone;
}

} // namespace

std::int64_t DatabaseManager::add_zone(Zone& zone)
{
    sqlite3* db = get_connection();
    Statement statement(db, "INSERT INTO zones (camera_id, name, zone_type, polygon_coords, color_hex, "
                            "min_access_level) VALUES (?, ?, ?, ?, ?, ?)");
    statement
        .bind_all(zone.camera_id, zone.name, zone.zone_type, polygon_to_json(zone.polygon_coords), zone.color_hex,
                  zone.min_access_level)
        .run();
    zone.id = sqlite3_last_insert_rowid(db);
    return *zone.id;
}

void DatabaseManager::update_zone(const Zone& zone)
{
    if (!zone.id)
        return;
    // A zone never moves to another camera.
    Statement statement(get_connection(), "UPDATE zones SET name = ?, zone_type = ?, polygon_coords = ?, "
                                          "color_hex = ?, min_access_level = ? WHERE id = ?");
    statement
        .bind_all(zone.name, zone.zone_type, polygon_to_json(zone.polygon_coords), zone.color_hex,
                  zone.min_access_level, *zone.id)
        .run();
}

void DatabaseManager::delete_zone(std::int64_t zone_id)
{
    Statement statement(get_connection(), "DELETE FROM zones WHERE id = ?");
    statement.bind_all(zone_id).run();
}

std::vector<Zone> DatabaseManager::get_zones_for_camera(std::int64_t camera_id)
{
    Statement statement(get_connection(),
                        "SELECT id, camera_id, name, zone_type, polygon_coords, color_hex, min_access_level "
                        "FROM zones WHERE camera_id = ? ORDER BY id");
    statement.bind_all(camera_id);
    std::vector<Zone> zones;
    while (statement.step())
        zones.push_back(read_zone(statement));
    return zones;
}

} // namespace qv
