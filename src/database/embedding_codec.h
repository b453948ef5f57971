#pragma once
// Face-vector blobs: the plain concatenation of 128-float vectors, each float
// stored as 4 little-endian bytes (512 bytes per vector, no header). The byte
// order is assembled explicitly so the stored form is the same on any host.

#include "database/models.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <optional>

namespace qv {

inline constexpr int kFaceVectorLength = 128;
inline constexpr std::size_t kFaceVectorBytes = kFaceVectorLength * 4;

// N x 128 CV_32F rows, or nothing when the blob is empty or its length is not
// a whole number of vectors.
std::optional<cv::Mat> decode_face_vectors(const Bytes& blob);

// The stored form of the rows of a CV_32F matrix with 128 columns.
// Throws std::invalid_argument for any other shape or type.
Bytes encode_face_vectors(const cv::Mat& vectors);

} // namespace qv
