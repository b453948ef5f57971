/*
 * Converts zone polygons to and from JSON text, keeping point order; reading checks the shape of
 * the whole list and throws at the first bad point.
 */
#include "database/polygon_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace qv {

std::string polygon_to_json(const PolygonPoints& points)
{
    // Starting from an array makes an empty polygon "[]" instead of "null".
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [x, y] : points)
        list.push_back({x, y});
    return list.dump();
}

PolygonPoints polygon_from_json(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {};
    const auto list = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (list.is_discarded())
        throw std::invalid_argument("not valid JSON");
    if (!list.is_array())
        throw std::invalid_argument("not a JSON list");
    PolygonPoints points;
    points.reserve(list.size());
    for (const auto& point : list) {
        // The index counts from zero: in [[0.1, 0.2], [0.3]] the error names point 1.
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            throw std::invalid_argument("point " + std::to_string(points.size()) + " is not an [x, y] number pair");
        points.emplace_back(point[0].get<double>(), point[1].get<double>());
    }
    return points;
}

} // namespace qv
