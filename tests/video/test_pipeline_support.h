#pragma once
// Shared pieces of the pipeline tests: a ledger on a real database with a
// stopped clock, people enrolled from the fixture photos with the real face
// models, and frames that show those photos.

#include "../vision/test_face_support.h"
#include "support/attendance_fixture.h"

#include "video/frame_pipeline.h"
#include "vision/epoch_seconds.h"
#include "vision/face_engine.h"

#include <memory>
#include <string>

namespace qv::test {

// Judged a direct gaze by the engine in frame_showing(), and not.
inline constexpr const char* kGazer = "london_005_neutral.jpg";
inline constexpr const char* kWalker = "london_001_neutral.jpg";

class PipelineTest : public AttendanceTest {
protected:
    static void SetUpTestSuite() { enrolment_engine_ = std::make_unique<FaceEngine>(bundled_models(), 0.6f, 0.5f); }
    static void TearDownTestSuite() { enrolment_engine_.reset(); }

    // Starts at 10:00 so that a clock-in reads "Late" and a clock-out "Half Day" / "Early Departure".
    PipelineTest() { at("2026-12-02", "10:00:00"); }

    Camera stored_camera(const std::string& type = "rtsp", const std::string& name = "Lobby Cam")
    {
        Camera camera;
        camera.name = name;
        camera.camera_type = type;
        camera.source = type == "synthetic" ? "synthetic:workstation" : "rtsp://10.0.0.5/stream";
        db_->add_camera(camera);
        return camera;
    }

    // Stores a person whose face vector is taken from the photo.
    std::int64_t enrol(const std::string& name, const std::string& photo, int access_level = 1)
    {
        Employee employee;
        employee.code = "EMP-" + name;
        employee.name = name;
        employee.department = "Operations";
        employee.role = "Engineer";
        employee.access_level = access_level;
        return enrol_photo(db_.db(), *enrolment_engine_, employee, photo);
    }

    std::unique_ptr<FramePipeline> pipeline_for(const Camera& camera)
    {
        return std::make_unique<FramePipeline>(camera, db_.db(),
                                               std::make_unique<FaceEngine>(bundled_models(), 0.6f, 0.5f));
    }

    // A 1280 x 720 frame with the photo at `at`.
    static cv::Mat frame_showing(const std::string& photo, cv::Point at = {300, 40})
    {
        return frame_with_photo({1280, 720}, read_face_photo(photo), at);
    }
    static cv::Mat empty_scene() { return cv::Mat(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128)); }

    void advance(double seconds) { clock_->advance_ms(static_cast<qint64>(seconds * 1000.0 + 0.5)); }

    int attendance_rows() { return count("SELECT COUNT(*) FROM attendance"); }

    // Feeds the same frame every `step` seconds until a track holds the person
    // (or `max_frames` pass); returns the last result.
    PipelineResult until_identified(FramePipeline& pipeline, const cv::Mat& frame, std::int64_t employee_id,
                                    double step = 0.1, int max_frames = 10)
    {
        PipelineResult result;
        for (int i = 0; i < max_frames; ++i) {
            if (i > 0)
                advance(step);
            result = pipeline.process(frame, true);
            for (const Track& track : result.tracks)
                if (track.current_employee_id == employee_id)
                    return result;
        }
        ADD_FAILURE() << "employee " << employee_id << " was never identified";
        return result;
    }

    static inline std::unique_ptr<FaceEngine> enrolment_engine_;
};

} // namespace qv::test
