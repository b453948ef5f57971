#pragma once
// The zones of one camera: operator-drawn polygons stored as fractions of the
// image, turned into pixels for whatever frame size the camera delivers.
// Answers which zone holds a point, turns presence in a guarded zone into an
// alert (with per-subject cooldowns) and paints the zones onto a frame.
//
// Threads: the stream worker looks zones up every frame; a zone reload may be
// triggered from the user-interface thread. The zone list is replaced as a
// whole, so a lookup sees either the old list or the new one, never a mix.

#include "database/models.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DatabaseManager;

class ZoneManager {
public:
    explicit ZoneManager(std::int64_t camera_id);

    std::int64_t camera_id() const { return camera_id_; }

    // Keeps the zones of this camera, in the given order, replacing the set.
    void set_zones(const std::vector<Zone>& zones);
    // Loads this camera's zones from the store. On a failure the zones in
    // effect stay as they were, one line is logged and false is returned.
    bool reload(DatabaseManager& db);
    std::vector<Zone> zones() const;

    // A zone takes part in lookups, alerts and drawing only with at least
    // three points, all of them finite numbers.
    static bool is_usable(const Zone& zone);
    // Polygon in pixels for a frame of the given size (truncated); empty when
    // a coordinate is not a finite number.
    static std::vector<cv::Point> get_pixel_polygon(const Zone& zone, int width, int height);

    // First zone (in list order) whose polygon holds the point, boundary
    // included; nothing for an empty frame size.
    std::optional<Zone> find_zone_for_point(cv::Point point, int width, int height) const;

    // Restricted zone entered without the access level, or an unknown person
    // at an entry/exit: an alert unless its cooldown is still running. The
    // caller stores and announces the alert.
    std::optional<Alert> check_zone_security(const Zone& zone, const std::string& track_name,
                                             std::optional<std::int64_t> employee_id, int access_level,
                                             const std::string& camera_name);

    // Paints every usable zone (fill, outline, label) blended at `opacity`.
    cv::Mat& draw_zones(cv::Mat& frame, double opacity = 0.25) const;

private:
    using ZoneList = std::vector<Zone>;
    std::shared_ptr<const ZoneList> current() const;
    bool cooldown_passed_locked(const std::string& key, double cooldown_seconds, double now);

    const std::int64_t camera_id_;

    mutable std::mutex zones_mutex_;
    std::shared_ptr<const ZoneList> zones_;

    std::mutex cooldown_mutex_;
    std::map<std::string, double> last_alert_time_; // cooldown key -> seconds since the epoch
};

} // namespace qv
