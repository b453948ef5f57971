// A person walks past a video file camera that records: once they are
// clocked in, the evidence row's footage place plays their face within a
// second of the clock-in, also while that chunk is still being written, and
// its picture is their face. Prints how far the stored place lies from the
// frame the picture was cut from.

#include "test_stream_worker_support.h"

#include "database/clock_evidence.h"
#include "demo_clip/walking_clip.h"
#include "storage/chunk_frame_reader.h"
#include "support/test_cameras.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <limits>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPhoto = "london_005_neutral.jpg";
// The picture's frame is looked for at this step through the footage.
constexpr std::int64_t kSearchStepMs = 20;

double cosine(const cv::Mat& a, const cv::Mat& b) { return a.dot(b) / (cv::norm(a) * cv::norm(b)); }

class EvidenceEndToEnd : public StreamWorkerTest {
protected:
    void SetUp() override
    {
        db->set_setting("gaze_checkout_seconds", "3600"); // nobody clocks out here
        // The clip shows the photo cut to its face, as the demonstration
        // photos are: the evidence picture's margin then holds the backdrop,
        // which tells the frame it came from.
        const cv::Mat photo = read_face_photo(kPhoto);
        const auto faces = engine_.detect_faces(photo);
        ASSERT_EQ(faces.size(), 1u);
        const fs::path face_only = dir_ / "face_only.png";
        ASSERT_TRUE(cv::imwrite(face_only.string(), photo(faces[0].bbox)));
        demo::WalkingClipLayout layout;
        layout.photo_height = 110;
        ASSERT_TRUE(demo::write_walking_clip(clip_, face_only, layout));

        Employee person;
        person.code = "EMP-005";
        person.name = "Robin Hale";
        person.department = "Operations";
        person.role = "Engineer";
        person.photo_path = face_photo(kPhoto).string();
        person_id_ = enrol_photo(db.db(), engine_, person, kPhoto);
        enrolled_ = *engine_.extract_embedding_from_image(read_face_photo(kPhoto));
        const std::int64_t camera_id = add_file_camera(db.db(), "Entrance Cam", clip_);
        for (const Camera& camera : db->get_cameras())
            if (camera.id == camera_id)
                camera_ = camera;
    }

    std::optional<std::int64_t> attendance_id()
    {
        const std::string id =
            db.scalar("SELECT id FROM attendance WHERE employee_id = " + std::to_string(person_id_));
        return id.empty() ? std::nullopt : std::optional<std::int64_t>(std::stoll(id));
    }

    bool indexed(const std::string& chunk)
    {
        for (const RecordingEntry& entry : db->get_recordings(camera_.id))
            if (entry.file_path == chunk)
                return true;
        return false;
    }

    // True when a frame of the chunk between from_ms and to_ms is recognised as the person.
    bool person_seen_between(const fs::path& chunk, std::int64_t from_ms, std::int64_t to_ms)
    {
        ChunkFrameReader reader(chunk);
        EXPECT_TRUE(reader.is_open()) << chunk;
        const auto gallery = db->get_employee_embeddings();
        for (std::int64_t at = std::max<std::int64_t>(0, from_ms); at <= to_ms; at += 200) {
            const cv::Mat frame = reader.frame_at(at);
            if (frame.empty())
                continue;
            for (const DetectedFace& face : engine_.detect_and_recognize(frame, gallery))
                if (face.employee_id == person_id_)
                    return true;
        }
        return false;
    }

    // The media time of the recorded frame the picture was cut from: the
    // backdrop's uneven panels around the face fit only where it stood.
    std::int64_t source_frame_ms(const fs::path& chunk, const cv::Mat& picture, std::int64_t around_ms)
    {
        ChunkFrameReader reader(chunk);
        double best = std::numeric_limits<double>::max();
        std::int64_t best_at = -1;
        const std::int64_t from = std::max<std::int64_t>(0, around_ms - 2000);
        for (std::int64_t at = from; at <= around_ms + 1000; at += kSearchStepMs) {
            const cv::Mat frame = reader.frame_at(at);
            if (frame.empty() || frame.cols < picture.cols || frame.rows < picture.rows)
                continue;
            cv::Mat fit;
            cv::matchTemplate(frame, picture, fit, cv::TM_SQDIFF_NORMED);
            double lowest = 0.0;
            cv::minMaxLoc(fit, &lowest);
            if (lowest < best - 1e-9) { // the first moment that frame is on screen
                best = lowest;
                best_at = at;
            }
        }
        return best_at;
    }

    TempDir dir_;
    fs::path clip_ = dir_ / "entrance.avi";
    FaceEngine engine_{bundled_models(), default_conf_threshold(), default_cosine_threshold()};
    std::int64_t person_id_ = 0;
    cv::Mat enrolled_;
    Camera camera_;
};

TEST_F(EvidenceEndToEnd, TheClockInsFootagePlaceShowsThePersonAndItsPictureIsTheirFace)
{
    ProgramFolderWithModels program;
    ASSERT_TRUE(camera_.id);
    auto worker = make_worker(camera_);
    worker->start();
    const bool clocked_in = wait_until([&] { return attendance_id().has_value(); }, 120000);
    const std::uint64_t frames_at_clock_in = worker->frame_counter();
    ASSERT_TRUE(clocked_in) << "no clock-in within the time-out";

    const auto records = evidence_for_attendance(db.db(), *attendance_id());
    ASSERT_EQ(records.size(), 1u);
    const EvidenceRecord& evidence = records[0];
    EXPECT_EQ(evidence.event, ClockEventKind::ClockIn);
    EXPECT_EQ(evidence.camera_id, camera_.id);
    EXPECT_EQ(evidence.camera_name, "Entrance Cam");
    EXPECT_GE(evidence.figures.similarity, default_cosine_threshold());
    ASSERT_TRUE(evidence.footage) << "the camera records";
    ASSERT_TRUE(evidence.picture);
    const fs::path chunk = evidence.footage->chunk_path;
    const std::int64_t offset = evidence.footage->offset_ms;

    // The chunk is still being written: not indexed yet, and the file is the
    // one that will hold the frame. Its fragments reach the disk at least
    // every second, so a second and a half later the open file plays it.
    EXPECT_TRUE(fs::exists(chunk)) << chunk;
    EXPECT_FALSE(indexed(chunk.string())) << "the chunk is still open";
    ASSERT_TRUE(wait_until([&] { return worker->frame_counter() >= frames_at_clock_in + 15; }, 30000));
    EXPECT_FALSE(ChunkFrameReader(chunk).frame_at(offset).empty()) << "the open chunk plays the moment";
    // The recorder closes the chunk within stop(); an analysis in flight may
    // hold the thread a little longer under a sanitizer.
    worker->stop();
    ASSERT_TRUE(wait_until([&] { return worker->isFinished(); }, 10000));

    // Closed: the same file is indexed and plays the person around the moment.
    EXPECT_TRUE(indexed(chunk.string())) << chunk;
    EXPECT_TRUE(person_seen_between(chunk, offset - 1000, offset + 1000));

    // The picture decodes, is small, and is the person's face.
    const cv::Mat picture = cv::imread(evidence.picture->string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << *evidence.picture;
    EXPECT_LE(fs::file_size(*evidence.picture), 20u * 1024u);
    const auto vector = engine_.extract_embedding_from_image(picture);
    ASSERT_TRUE(vector) << "a face in the picture";
    const double similarity = cosine(*vector, enrolled_);
    EXPECT_GE(similarity, default_cosine_threshold());

    // The frame the picture was cut from, against the stored place (the
    // picture must be the frame's own pixels, not scaled down, to be found).
    ASSERT_LT(std::max(picture.cols, picture.rows), 256);
    const std::int64_t source_ms = source_frame_ms(chunk, picture, offset);
    ASSERT_GE(source_ms, 0) << "the picture's frame is in the chunk";
    std::printf("[ measure  ] clock-in at media %lld ms; the picture's frame shows from %lld ms: "
                "the stored place is %lld ms after it; picture %dx%d, similarity to the enrolment %.3f\n",
                static_cast<long long>(offset), static_cast<long long>(source_ms),
                static_cast<long long>(offset - source_ms), picture.cols, picture.rows, similarity);
    EXPECT_LE(std::abs(offset - source_ms), 1000) << "the footage shows the moment within a second";
    // The place is that frame's own capture time (to the search step), not
    // the later time its analysis ran.
    EXPECT_LT(std::abs(offset - source_ms), kSearchStepMs + 5);
}

} // namespace
} // namespace qv::test
