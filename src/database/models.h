#pragma once
// Plain value records of the persistent entities. An absent id means the
// record has not been stored yet; the store's add operations fill it in.

#include "config/zone_type.h"
#include "database/camera_source_kind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv {

using Bytes = std::vector<std::uint8_t>;
using PolygonPoints = std::vector<std::pair<double, double>>; // fractions of width, height

// Local date-time now, ISO 8601 with "T" and microseconds (left out when zero).
// Successive calls return strictly increasing values.
std::string make_created_at();
// Local date-time now as "%Y-%m-%d %H:%M:%S".
std::string make_timestamp();

struct Employee {
    std::optional<std::int64_t> id;
    std::string code;
    std::string name;
    std::string department;
    std::string role;
    std::optional<std::string> photo_path;
    std::optional<Bytes> embedding;
    std::optional<Bytes> scanned_embeddings;
    int access_level = 1;
    std::string created_at = make_created_at();
};

struct Camera {
    std::optional<std::int64_t> id;
    std::string name;
    std::string source;
    std::string camera_type{camera_source_kind_text(CameraSourceKind::Synthetic)};
    std::string location;
    bool is_active = true;
    int fps = 30;
    int width = 1280;
    int height = 720;
    std::string mode = "office";
};

struct Zone {
    std::optional<std::int64_t> id;
    std::int64_t camera_id = 1;
    std::string name;
    std::string zone_type{zone_type_text(ZoneType::Workstation)};
    PolygonPoints polygon_coords;
    std::string color_hex = "#3498db";
    int min_access_level = 1;
};

struct AttendanceRecord {
    std::optional<std::int64_t> id;
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_code;
    std::string department;
    std::string role;
    std::string date;
    std::string first_seen;
    std::string last_seen;
    std::string check_out;
    std::int64_t total_active_seconds = 0;
    std::int64_t workstation_seconds = 0;
    std::int64_t breakroom_seconds = 0;
    std::string status = "Present";
    std::optional<std::string> current_camera;
    std::optional<std::string> current_zone;
    std::string alteration_reason;
};

struct Alert {
    std::optional<std::int64_t> id;
    std::string timestamp = make_timestamp();
    std::int64_t camera_id = 1;
    std::string camera_name;
    std::string alert_type = "restricted_breach";
    std::string message;
    std::string severity = "critical";
    std::optional<std::string> snapshot_path;
    bool acknowledged = false;
};

} // namespace qv
