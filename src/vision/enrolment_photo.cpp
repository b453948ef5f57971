#include "vision/enrolment_photo.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace qv {
namespace {

std::optional<cv::Mat> fail(std::string* error, std::string reason)
{
    if (error)
        *error = std::move(reason);
    return std::nullopt;
}

bool starts_with(const std::vector<unsigned char>& bytes, std::initializer_list<unsigned char> prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// libjpeg decodes a cut-off JPEG without complaint and greys out the missing
// part; a face vector from such a picture would be silently wrong. A complete
// JPEG carries its end-of-image marker (FF D9), possibly followed by padding.
bool jpeg_is_complete(const std::vector<unsigned char>& bytes)
{
    for (std::size_t i = bytes.size(); i >= 2; --i)
        if (bytes[i - 2] == 0xFF && bytes[i - 1] == 0xD9)
            return true;
    return false;
}

} // namespace

std::optional<cv::Mat> load_enrolment_photo(const std::filesystem::path& path, std::string* error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return fail(error, "not a readable file: " + path.string());
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0)
        return fail(error, "empty or unreadable file: " + path.string());
    if (size > kMaxEnrolmentPhotoBytes)
        return fail(error, "file too large for a photo: " + path.string());

    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return fail(error, "cannot read " + path.string());
    if (starts_with(bytes, {0xFF, 0xD8, 0xFF}) && !jpeg_is_complete(bytes))
        return fail(error, "truncated JPEG: " + path.string());

    try {
        // IMREAD_COLOR turns grey, alpha and 16-bit files into 8-bit BGR.
        cv::Mat image = cv::imdecode(bytes, cv::IMREAD_COLOR);
        if (image.empty())
            return fail(error, "not an image: " + path.string());
        return image;
    } catch (const cv::Exception& e) {
        return fail(error, "cannot decode " + path.string() + ": " + e.err);
    }
}

} // namespace qv
