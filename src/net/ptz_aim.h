#pragma once
// One automatic centring step of a pan/tilt camera on a detected face: the
// face centre's offset from the frame centre, normalised to -1..1 (dx to
// the right, dy upwards), and a fixed 0.3 velocity on each axis whose offset
// lies beyond the 0.08 dead zone.

#include <vector>

namespace qv {

inline constexpr double kAutoCenterDeadZone = 0.08;
inline constexpr double kAutoCenterSpeed = 0.3;
inline constexpr int kAutoCenterStepMs = 280;

struct PanTilt {
    double pan = 0.0;
    double tilt = 0.0;
    bool moves() const { return pan != 0.0 || tilt != 0.0; }
};

// Velocity for the offsets (dx, dy).
PanTilt auto_center_velocity(double dx, double dy);
// Velocity for a detection row (box x, y, w, h first) in a frame of width x height.
PanTilt auto_center_velocity(const std::vector<float>& row, int width, int height);

} // namespace qv
