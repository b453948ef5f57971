#pragma once
// Shared pieces of the face tests: the real models and fixture photos, and
// ways to place a photo into a larger frame.

#include "database/embedding_codec.h"
#include "support/temp_dir.h"
#include "vision/face_engine.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::test {

inline std::filesystem::path model_dir() { return std::filesystem::path(QV_SOURCE_DIR) / "assets" / "models"; }

inline FaceModelPaths bundled_models()
{
    return {model_dir() / "face_detection_yunet.onnx", model_dir() / "face_recognition_mobilefacenet.onnx"};
}

inline std::filesystem::path face_photo(const std::string& name) { return fixtures_dir() / "faces" / name; }

inline cv::Mat read_face_photo(const std::string& name)
{
    cv::Mat image = cv::imread(face_photo(name).string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(image.empty()) << name;
    return image;
}

// A plain mid-grey frame with the photo pasted at `at` (top-left corner).
// Stores the person with the face vector the engine takes from a fixture
// photo; a photo without a readable face fails the calling test.
inline std::int64_t enrol_photo(DatabaseManager& db, FaceEngine& engine, Employee person, const std::string& photo)
{
    const auto vector = engine.extract_embedding_from_image(read_face_photo(photo));
    EXPECT_TRUE(vector.has_value()) << photo;
    if (vector)
        person.embedding = encode_face_vectors(*vector);
    return db.add_employee(person);
}

inline cv::Mat frame_with_photo(cv::Size frame_size, const cv::Mat& photo, cv::Point at)
{
    cv::Mat frame(frame_size, CV_8UC3, cv::Scalar(128, 128, 128));
    photo.copyTo(frame(cv::Rect(at, photo.size())));
    return frame;
}

inline const char* const kFacePhotos[] = {
    "astronaut_eileen_collins.png", "lisa_session1_a.jpg",    "lisa_session1_b.jpg",    "lisa_session2_a.jpg",
    "lisa_session2_b.jpg",          "london_001_neutral.jpg", "london_001_smiling.jpg", "london_004_neutral.jpg",
    "london_004_smiling.jpg",       "london_005_neutral.jpg", "london_005_smiling.jpg", "london_006_neutral.jpg",
    "london_006_smiling.jpg",       "london_025_neutral.jpg", "london_025_smiling.jpg", "london_030_neutral.jpg",
    "london_030_smiling.jpg",       "london_037_neutral.jpg", "london_037_smiling.jpg", "london_042_neutral.jpg",
    "london_042_smiling.jpg",
};

// A unit vector whose cosine with `feature` is exactly `cosine`, made by
// tilting the feature towards `other` (a random direction when empty).
inline cv::Mat vector_at_cosine(const cv::Mat& feature, double cosine, const cv::Mat& other = {})
{
    cv::Mat q, o;
    feature.reshape(1, 1).convertTo(q, CV_64F);
    q /= cv::norm(q);
    if (other.empty()) {
        o.create(1, 128, CV_64F);
        cv::RNG(11).fill(o, cv::RNG::NORMAL, 0, 1);
    } else {
        other.reshape(1, 1).convertTo(o, CV_64F);
    }
    o -= q * o.dot(q);
    o /= cv::norm(o);
    cv::Mat mixed = q * cosine + o * std::sqrt(1.0 - cosine * cosine);
    cv::Mat out;
    mixed.convertTo(out, CV_32F);
    return out;
}

// Who is in a fixture photo: london_NNN_* share NNN, every lisa_* is one person.
inline std::string person_of(const std::string& photo)
{
    if (photo.rfind("lisa_", 0) == 0)
        return "lisa";
    if (photo.rfind("london_", 0) == 0)
        return photo.substr(0, 10);
    return photo;
}

} // namespace qv::test
