/*
 * Turns a face vector into a text key by rounding, serialising and hashing it, so small
 * differences that round away give the same key.
 */
#include "vision/face_signature.h"

#include "database/embedding_codec.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qv {

std::string face_signature(const cv::Mat& feature)
{
    if (feature.total() != static_cast<std::size_t>(kFaceVectorLength) || feature.channels() != 1)
        return {};
    cv::Mat values;
    feature.reshape(1, 1).convertTo(values, CV_32F);

    unsigned char bytes[kFaceVectorBytes];
    for (int i = 0; i < kFaceVectorLength; ++i) {
        // 0.26 and 0.34 both become 0.3.
        const float rounded = static_cast<float>(std::round(static_cast<double>(values.at<float>(i)) * 10.0) / 10.0);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &rounded, sizeof bits);
        // Shifting fixes the byte order whatever the host's is: 0.5, with bits 0x3F000000, is
        // stored as 00 00 00 3F.
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest also yields an empty string, so callers must not use an empty result as a
    // key.
    if (EVP_Digest(bytes, sizeof bytes, digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xA7 becomes "a7".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

} // namespace qv
