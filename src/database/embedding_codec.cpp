/*
 * Converts face vectors between matrix rows and stored bytes, copying each float's bit pattern so
 * that encoding then decoding returns the same values. A matrix with zero rows is the exception:
 * its empty blob decodes to nothing.
 */
#include "database/embedding_codec.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace qv {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559, "face vectors are IEEE 754 single floats");

std::optional<cv::Mat> decode_face_vectors(const Bytes& blob)
{
    // Empty needs its own test because 0 % 512 is 0. 1024 bytes give two rows; 1000 are rejected.
    if (blob.empty() || blob.size() % kFaceVectorBytes != 0)
        return std::nullopt;
    const int rows = static_cast<int>(blob.size() / kFaceVectorBytes);
    cv::Mat vectors(rows, kFaceVectorLength, CV_32F);
    const std::uint8_t* byte = blob.data();
    for (int r = 0; r < rows; ++r) {
        auto* row = vectors.ptr<float>(r);
        for (int c = 0; c < kFaceVectorLength; ++c, byte += 4) {
            // Widening first keeps the shift by 24 out of a signed int's sign bit. Bytes 00 00 80
            // 3F give 0x3F800000, which is 1.0f.
            const std::uint32_t bits = std::uint32_t{byte[0]} | std::uint32_t{byte[1]} << 8 |
                                       std::uint32_t{byte[2]} << 16 | std::uint32_t{byte[3]} << 24;
            row[c] = std::bit_cast<float>(bits);
        }
    }
    return vectors;
}

Bytes encode_face_vectors(const cv::Mat& vectors)
{
    if (vectors.type() != CV_32F || vectors.cols != kFaceVectorLength)
        throw std::invalid_argument("face vectors must be CV_32F rows of 128 values");
    Bytes blob;
    blob.reserve(static_cast<std::size_t>(vectors.rows) * kFaceVectorBytes);
    for (int r = 0; r < vectors.rows; ++r) {
        // Fetched per row because a submatrix's rows need not be adjacent in memory.
        const auto* row = vectors.ptr<float>(r);
        for (int c = 0; c < kFaceVectorLength; ++c) {
            const auto bits = std::bit_cast<std::uint32_t>(row[c]);
            for (int shift = 0; shift < 32; shift += 8)
                blob.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    return blob;
}

} // namespace qv
