/*
 * Turns a detected face's position into a fixed-speed pan/tilt velocity, judging each axis
 * separately.
 */
#include "net/ptz_aim.h"

namespace qv {
namespace {

double axis_speed(double offset)
{
    if (offset > kAutoCenterDeadZone)
        return kAutoCenterSpeed;
    if (offset < -kAutoCenterDeadZone)
        return -kAutoCenterSpeed;
    return 0.0;
}

} // namespace

PanTilt auto_center_velocity(double dx, double dy) { return {axis_speed(dx), axis_speed(dy)}; }

PanTilt auto_center_velocity(const std::vector<float>& row, int width, int height)
{
    if (row.size() < 4 || width <= 0 || height <= 0)
        return {};
    const double half_w = width / 2.0, half_h = height / 2.0;
    const double centre_x = row[0] + row[2] / 2.0, centre_y = row[1] + row[3] / 2.0;
    // Image rows grow downwards, hence the swapped vertical terms. In a 640x480 frame, box
    // 400,100,80,80 has its centre at 440,140, so dx is 0.375, dy about 0.417, and both axes get
    // 0.3.
    return auto_center_velocity((centre_x - half_w) / half_w, (half_h - centre_y) / half_h);
}

} // namespace qv
