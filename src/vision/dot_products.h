#pragma once
// Similarity of one face vector with many: one pass over a packed row-major
// matrix of 128-value float rows. This is the hot loop of matching a face
// against a large enrolled set, kept to plain arithmetic on contiguous
// floats so the compiler turns it into SIMD code.

#include <cstddef>

namespace qv {

inline constexpr int kDotRowLength = 128;

// out[r] = dot(rows[r * 128 .. r * 128 + 127], query) for r in [0, row_count).
void dot_products(const float* rows, std::size_t row_count, const float* query, float* out);

} // namespace qv
