#pragma once
// Zone polygons as stored in zones.polygon_coords: a JSON list of [x, y]
// number pairs (fractions of the frame), in drawing order.

#include "database/models.h"

#include <string>
#include <string_view>

namespace qv {

std::string polygon_to_json(const PolygonPoints& points);

// Empty (or blank) text is an empty polygon. Anything that is not a list of
// [x, y] number pairs throws std::invalid_argument saying what is wrong.
PolygonPoints polygon_from_json(std::string_view text);

} // namespace qv
