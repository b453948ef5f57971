/*
 * Checks load_enrolment_photo from two sides: photos it must return as an 8-bit, three-channel
 * image with no error text, and paths it must refuse with a given reason. Both tests derive their
 * unusual inputs from the fixture photos inside a TempDir, one by re-encoding pixels, the other by
 * cutting raw bytes.
 */
#include "test_face_support.h"

#include "vision/enrolment_photo.h"

#include <fstream>
#include <iterator>

namespace {

using namespace qv::test;

std::string bytes_of(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes exact; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the loader opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(EnrolmentPhoto, LoadsPhotosAsEightBitBgr)
{
    TempDir dir;
    const cv::Mat photo = read_face_photo("london_001_neutral.jpg");
    cv::Mat grey, bgra;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(photo, bgra, cv::COLOR_BGR2BGRA);
    // PNG keeps one and four channels, so the loader meets layouts that it has to convert.
    ASSERT_TRUE(cv::imwrite((dir / "grey.png").string(), grey));
    ASSERT_TRUE(cv::imwrite((dir / "alpha.png").string(), bgra));
    for (const auto& path : {face_photo("london_001_neutral.jpg"), face_photo("astronaut_eileen_collins.png"),
                             dir / "grey.png", dir / "alpha.png"}) {
        SCOPED_TRACE(path.string());
        std::string error;
        const auto image = qv::load_enrolment_photo(path, &error);
        ASSERT_TRUE(image.has_value()) << error;
        EXPECT_EQ(image->type(), CV_8UC3);
        EXPECT_EQ(error, "");
    }
}

TEST(EnrolmentPhoto, RefusesFilesThatAreNotCompletePhotos)
{
    TempDir dir;
    const std::string jpeg = bytes_of(face_photo("london_001_neutral.jpg"));
    const std::string png = bytes_of(face_photo("astronaut_eileen_collins.png"));
    // Half a file keeps its opening signature but loses its end; the reason expected differs
    // between JPEG and PNG.
    write_file(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    write_file(dir / "cut.png", png.substr(0, png.size() / 2));
    write_file(dir / "notes.jpg", "Meeting notes, not a picture.\n");
    write_file(dir / "empty.jpg", "");
    write_file(dir / "header_only.jpg", jpeg.substr(0, 3));
    const struct {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {
        {dir / "cut.jpg", "truncated JPEG"}, {dir / "cut.png", "not an image"},
        {dir / "notes.jpg", "not an image"}, {dir / "empty.jpg", "empty or unreadable file"},
        {dir / "header_only.jpg", "truncated JPEG"}, {dir / "missing.jpg", "not a readable file"},
        {dir.path(), "not a readable file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string error;
        EXPECT_FALSE(qv::load_enrolment_photo(c.path, &error).has_value());
        // Searching backwards from position 0 can only match at the start, so the message may go
        // on after the reason.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    }
}

} // namespace
