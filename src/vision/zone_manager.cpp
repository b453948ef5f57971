// Zone lookup, zone security alerts and the zone overlay.

#include "vision/zone_manager.h"

#include "config/constants.h"
#include "database/db_manager.h"
#include "utils/log.h"
#include "utils/text.h"
#include "vision/epoch_seconds.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr double kRestrictedCooldown = 15.0;
constexpr double kEntryUnknownCooldown = 30.0;
// Has to stay the largest of the cooldowns above: cooldown_passed_locked drops every entry older
// than this, so a longer cooldown would lose its entry and let the next alert through too early.
constexpr double kLongestCooldown = kEntryUnknownCooldown;

// Far outside any real frame, yet safely inside int and inside what the
// drawing code can shift; a stray coordinate such as 1e300 is pinned here.
constexpr double kPixelLimit = 1e6;

// Truncates toward zero: 0.333 of 640 is 213.12 and gives 213. The fraction must not be NaN, which
// std::clamp hands back unchanged and which has no defined conversion to int; get_pixel_polygon
// rejects such points first.
int to_pixel(double fraction, int size)
{
    return static_cast<int>(std::clamp(fraction * size, -kPixelLimit, kPixelLimit));
}

// Blue goes first because OpenCV's drawing calls write the scalar's values to the channels in
// order, and its images are BGR by convention.
cv::Scalar to_scalar(const config::Bgr& bgr) { return {double(bgr.b), double(bgr.g), double(bgr.r)}; }

// Needs a polygon with at least one point, as front() on an empty vector is undefined; draw_zones
// ensures this by skipping unusable zones.
void draw_label(cv::Mat& frame, const std::vector<cv::Point>& polygon, const std::string& text)
{
    const cv::Moments m = cv::moments(polygon);
    cv::Point centre = polygon.front();
    // The centroid is the first moments divided by the area. Points that all lie on one line
    // enclose no area, so the label then stays at the first point instead of dividing by zero.
    if (std::abs(m.m00) > 1e-9)
        centre = {static_cast<int>(m.m10 / m.m00), static_cast<int>(m.m01 / m.m00)};

    constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
    constexpr double kScale = 0.5;
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, kScale, 1, &baseline);
    // putText takes the lower left corner of the text, hence the shift by half its width: a text
    // 100 pixels wide centred on x = 320 starts at 270, and its dark box spans 266 to 374.
    const cv::Point origin(centre.x - size.width / 2, centre.y - 2);
    cv::rectangle(frame, cv::Point(origin.x - 4, origin.y - size.height - 4),
                  cv::Point(origin.x + size.width + 4, centre.y + 4), cv::Scalar(20, 20, 20), cv::FILLED);
    cv::putText(frame, text, origin, kFont, kScale, cv::Scalar(240, 240, 240), 1, cv::LINE_AA);
}

} // namespace

// Starts with an empty list, not a null pointer, so that lookups and drawing can dereference
// current() before the first set_zones.
ZoneManager::ZoneManager(std::int64_t camera_id) : camera_id_(camera_id), zones_(std::make_shared<const ZoneList>())
{
}

void ZoneManager::set_zones(const std::vector<Zone>& zones)
{
    // Filtering and copying happen before the lock is taken, so a reload does not hold up the
    // stream worker while it copies zones.
    auto kept = std::make_shared<ZoneList>();
    std::copy_if(zones.begin(), zones.end(), std::back_inserter(*kept),
                 [this](const Zone& zone) { return zone.camera_id == camera_id_; });
    std::lock_guard lock(zones_mutex_);
    zones_ = std::move(kept);
}

bool ZoneManager::reload(DatabaseManager& db)
{
    try {
        // If the read throws, set_zones is never entered and the published list is untouched.
        set_zones(db.get_zones_for_camera(camera_id_));
        return true;
    } catch (const std::exception& error) {
        log_line("ZoneManager", "Error loading zones of camera " + std::to_string(camera_id_) + ": " + error.what());
        return false;
    }
}

// The lock covers only the copy of the pointer. The caller then walks the list unlocked, and its
// shared ownership keeps that list alive even if set_zones replaces it meanwhile.
std::shared_ptr<const ZoneManager::ZoneList> ZoneManager::current() const
{
    std::lock_guard lock(zones_mutex_);
    return zones_;
}

std::vector<Zone> ZoneManager::zones() const { return *current(); }

bool ZoneManager::is_usable(const Zone& zone)
{
    if (zone.polygon_coords.size() < 3)
        return false;
    return std::all_of(zone.polygon_coords.begin(), zone.polygon_coords.end(), [](const auto& point) {
        return std::isfinite(point.first) && std::isfinite(point.second);
    });
}

std::vector<cv::Point> ZoneManager::get_pixel_polygon(const Zone& zone, int width, int height)
{
    std::vector<cv::Point> pixels;
    pixels.reserve(zone.polygon_coords.size());
    for (const auto& [x, y] : zone.polygon_coords) {
        if (!std::isfinite(x) || !std::isfinite(y))
            return {};
        // On a 640 x 360 frame the point (0.5, 0.25) becomes (320, 90).
        pixels.emplace_back(to_pixel(x, width), to_pixel(y, height));
    }
    return pixels;
}

std::optional<Zone> ZoneManager::find_zone_for_point(cv::Point point, int width, int height) const
{
    // With no image there is no area: every polygon would shrink to the
    // origin and "contain" a point there.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const auto zones = current();
    for (const Zone& zone : *zones) {
        if (!is_usable(zone))
            continue;
        const auto polygon = get_pixel_polygon(zone, width, height);
        // Without distance measuring the test yields +1 inside, 0 on the edge and -1 outside, so
        // >= 0 counts the edge as inside. The zone is returned as a copy and does not depend on
        // the list staying in place.
        if (cv::pointPolygonTest(polygon, cv::Point2f(float(point.x), float(point.y)), false) >= 0)
            return zone;
    }
    return std::nullopt;
}

// The caller must hold cooldown_mutex_. A true result also starts the cooldown anew, so ask only
// when an alert will really follow.
bool ZoneManager::cooldown_passed_locked(const std::string& key, double cooldown_seconds, double now)
{
    const auto it = last_alert_time_.find(key);
    // A refusal leaves the stored time alone: with an alert at 100 and a cooldown of 15, a call at
    // 110 is refused and the stamp stays 100. Someone who remains in the zone is therefore
    // reported again and again, not silenced for good.
    if (it != last_alert_time_.end() && now - it->second <= cooldown_seconds + kTimeSlack)
        return false;
    // Keys carry subject names, so old ones are dropped once no cooldown can
    // depend on them any more.
    std::erase_if(last_alert_time_, [&](const auto& entry) { return now - entry.second > kLongestCooldown; });
    last_alert_time_[key] = now;
    return true;
}

std::optional<Alert> ZoneManager::check_zone_security(const Zone& zone, const std::string& track_name,
                                                      std::optional<std::int64_t> employee_id, int access_level,
                                                      const std::string& camera_name)
{
    if (!is_usable(zone))
        return std::nullopt;
    const double now = epoch_seconds();
    // Held until the return, so two threads reporting the same subject cannot both find the
    // cooldown expired.
    std::lock_guard lock(cooldown_mutex_);

    Alert alert;
    alert.camera_id = camera_id_;
    alert.camera_name = camera_name;

    if (is_zone_type(zone.zone_type, ZoneType::Restricted)) {
        // Without an employee id no access level is enough. With one, a level equal to the minimum
        // passes: level 2 may enter a zone that requires 2.
        const bool authorised = employee_id && access_level >= zone.min_access_level;
        if (authorised)
            return std::nullopt;
        // Camera, zone and subject together form the key, so a second person, or the same person
        // in another restricted zone, raises an alert of their own.
        const std::string key = std::to_string(camera_id_) + "_" + zone.name + "_" + track_name;
        if (!cooldown_passed_locked(key, kRestrictedCooldown, now))
            return std::nullopt;
        alert.alert_type = "restricted_breach";
        alert.severity = "critical";
        alert.message = "SECURITY ALERT: Unauthorized access in " + zone.name + "! Subject '" + track_name +
                        "' (Access Level: " + std::to_string(access_level) +
                        ") breached restricted zone (Required: Level " + std::to_string(zone.min_access_level) +
                        ")";
        return alert;
    }

    if (is_zone_type(zone.zone_type, ZoneType::EntryExit) && track_name == "Unknown") {
        // Leaves the zone name out on purpose of sharing: all entry/exit zones of this camera use
        // one cooldown, and an unknown person at a second door within it raises nothing.
        const std::string key = std::to_string(camera_id_) + "_entry_unknown";
        if (!cooldown_passed_locked(key, kEntryUnknownCooldown, now))
            return std::nullopt;
        alert.alert_type = "unknown_person";
        alert.severity = "warning";
        alert.message = "NOTICE: Unregistered person detected entering via " + zone.name;
        return alert;
    }
    return std::nullopt;
}

cv::Mat& ZoneManager::draw_zones(cv::Mat& frame, double opacity) const
{
    const auto zones = current();
    if (zones->empty() || frame.empty())
        return frame;

    // The fills go onto a copy taken before any outline or label is drawn, and the blend at the
    // end mixes the two images. At opacity 0.25 a frame value of 100 under a fill of 200 becomes
    // 0.25 * 200 + 0.75 * 100 = 125.
    cv::Mat fill = frame.clone();
    for (const Zone& zone : *zones) {
        if (!is_usable(zone))
            continue;
        const auto polygon = get_pixel_polygon(zone, frame.cols, frame.rows);
        const cv::Scalar colour = to_scalar(config::zone_color(zone.zone_type).bgr);
        cv::fillPoly(fill, std::vector<std::vector<cv::Point>>{polygon}, colour);
        cv::polylines(frame, polygon, true, colour, 2);
        draw_label(frame, polygon, zone.name + " (" + upper_case(zone.zone_type) + ")");
    }
    cv::addWeighted(fill, opacity, frame, 1.0 - opacity, 0.0, frame);
    return frame;
}

} // namespace qv
