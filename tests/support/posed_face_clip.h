#pragma once
// A camera picture of one fixture person at several head angles, for the
// learner tests. The fixture photos are all frontal; a horizontal shear of
// the photo moves the nose sideways against the eyes, which the head-pose
// estimate reads as a turned head (shear -0.6: about -20° yaw, a profile
// label). It is a stand-in for a real turn, not a 3D rotation.

#include <opencv2/core/mat.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

// The photo, scaled to 3/4 of the frame's height and sheared by `shear`
// (x += shear * (y - centre)), pasted in the middle of a mid-grey frame.
cv::Mat posed_face_frame(const std::string& photo, double shear, cv::Size frame_size = {640, 480});

// An H.264 clip (no B-frames, a key frame every 5 frames) showing each shear
// in turn for frames_per_pose frames at fps.
bool make_posed_face_clip(const std::filesystem::path& file, const std::string& photo,
                          const std::vector<double>& shears, int fps, int frames_per_pose,
                          cv::Size frame_size = {640, 480});

} // namespace qv::test
