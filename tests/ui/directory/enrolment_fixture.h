#pragma once
// The enrolment tests: a program folder of their own (so portraits land in a
// temporary data/employees) and one face engine on the bundled models,
// shared by the whole binary because loading the models is slow.

#include "config/constants.h"
#include "ui/directory/directory_fixture.h"
#include "support/temp_dir.h"
#include "vision/face_engine.h"
#include "vision/test_face_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>

namespace qv::test {

inline FaceEngine& shared_face_engine()
{
    static FaceEngine engine(
        bundled_models(), default_conf_threshold(), default_cosine_threshold());
    return engine;
}

inline std::filesystem::path face_fixture(const char* name) { return fixtures_dir() / "faces" / name; }

class EnrolmentTest : public DirectoryTest {
protected:
    EnrolmentTest() : previous_base_(config::BASE_DIR())
    {
        shared_face_engine(); // models load from the source tree, before the folder moves
        config::set_base_dir(program_.path());
    }
    ~EnrolmentTest() override { config::set_base_dir(previous_base_); }

    std::filesystem::path photos() const { return config::EMPLOYEE_PHOTOS_DIR(); }
    // A picture without anybody in it.
    std::filesystem::path empty_scene(const char* name = "scene.jpg")
    {
        const auto path = program_ / name;
        cv::imwrite(path.string(), cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 140, 60)));
        return path;
    }

    TempDir program_;
    std::filesystem::path previous_base_;
};

} // namespace qv::test
