#pragma once
// The learner studio's guidance picture: a centring reticle, and for the
// face found the box, a 25-point face mesh built from its five landmarks and
// the pose angles as text. Pure drawing; callable from any thread.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qv {

inline constexpr int kLearnerMeshPoints = 25;
// Mesh lines as pairs of 1-based point numbers.
inline constexpr std::array<std::pair<int, int>, 37> kLearnerMeshLines{{
    {6, 7},   {7, 10},  {10, 8},  {8, 9},   {21, 6},  {22, 9},  {21, 23}, {22, 23}, {10, 23}, {7, 1},
    {8, 2},   {10, 11}, {1, 11},  {2, 11},  {11, 3},  {12, 3},  {13, 3},  {12, 14}, {13, 14}, {3, 14},
    {4, 14},  {5, 14},  {4, 15},  {5, 15},  {4, 24},  {5, 25},  {24, 15}, {25, 15}, {24, 16}, {25, 16},
    {15, 16}, {17, 16}, {18, 16}, {19, 1},  {20, 2},  {19, 17}, {20, 18},
}};

// The 25 mesh points of a detection row (15 values, frame pixels), each
// coordinate truncated to an integer; empty for a shorter row.
std::vector<cv::Point> learner_mesh_points(const std::vector<float>& row);

// "Yaw: {yaw}° | Pitch: {pitch}° [{LABEL}] • 25-Point Rig Active (25/25)".
std::string learner_pose_text(int yaw, int pitch, const std::string& label);

// Paints the overlay onto canvas (8-bit BGR). face_row empty: no face.
void paint_learner_overlay(cv::Mat& canvas, const std::vector<float>& face_row, int yaw, int pitch,
                           const std::string& label);

} // namespace qv
