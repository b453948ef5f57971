#include "vision/dot_products.h"

namespace qv {

void dot_products(const float* rows, std::size_t row_count, const float* query, float* out)
{
    // Sixteen independent running sums: each lane adds in a fixed order, so
    // the compiler may vectorise without reordering any float addition.
    constexpr int kLanes = 16;
    static_assert(kDotRowLength % kLanes == 0);
    for (std::size_t r = 0; r < row_count; ++r) {
        const float* row = rows + r * kDotRowLength;
        float lanes[kLanes] = {};
        for (int k = 0; k < kDotRowLength; k += kLanes)
            for (int j = 0; j < kLanes; ++j)
                lanes[j] += row[k + j] * query[k + j];
        float sum = 0.0f;
        for (float lane : lanes)
            sum += lane;
        out[r] = sum;
    }
}

} // namespace qv
