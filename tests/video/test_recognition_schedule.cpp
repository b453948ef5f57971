// When a face may keep its track's locked identity without the recogniser.
#include "video/recognition_schedule.h"

#include <gtest/gtest.h>

namespace {

using namespace qv;

Track locked_track(int id, const cv::Rect& box, std::int64_t employee)
{
    Track track(id, box);
    track.confirmed_employee_id = employee;
    track.confirmed_name = "Person " + std::to_string(employee);
    track.confirmed_access_level = 2;
    track.current_employee_id = employee;
    track.current_name = track.confirmed_name;
    return track;
}

DetectedFace face_at(const cv::Rect& box)
{
    DetectedFace face;
    face.bbox = box;
    return face;
}

DetectedFace recognised_as(const cv::Rect& box, std::int64_t employee, float confidence)
{
    DetectedFace face = face_at(box);
    face.employee_id = employee;
    face.match_confidence = confidence;
    return face;
}

const cv::Rect kBox{400, 200, 80, 100};

TEST(RecognitionSchedule, WhichFacesNeedTheRecogniser)
{
    Track voting = locked_track(1, kBox, 7);
    voting.current_employee_id.reset(); // shown as "Verifying ..." for somebody else
    Track coasting = locked_track(1, kBox, 7);
    coasting.disappeared = 1;
    const struct {
        const char* name;
        Track track;
        double recheck;
        double seconds_later;
        cv::Rect face_box;
        bool recognise;
    } cases[] = {
        {"same place, within the interval: carried", locked_track(1, kBox, 7), 1.0, 0.5, kBox + cv::Point(8, 4), false},
        {"the interval is over", locked_track(1, kBox, 7), 1.0, 1.0, kBox, true},
        {"the box jumped", locked_track(1, kBox, 7), 1.0, 0.2, kBox + cv::Point(70, 0), true},
        {"interval 0 recognises every frame", locked_track(1, kBox, 7), 0.0, 0.0, kBox, true},
        {"the track is voting", voting, 1.0, 0.2, kBox, true},
        {"the track lost its face last frame", coasting, 1.0, 0.2, kBox, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecognitionSchedule schedule;
        schedule.set_recheck_seconds(c.recheck);
        Track noted = locked_track(1, kBox, 7);
        schedule.note_recognised({recognised_as(kBox, 7, 0.8f)}, {noted}, 100.0);
        std::vector<DetectedFace> faces{face_at(c.face_box)};
        const auto recognise = schedule.carry_identities(faces, {c.track}, 100.0 + c.seconds_later);
        ASSERT_EQ(recognise.size(), 1u);
        EXPECT_EQ(recognise[0], c.recognise);
        if (!c.recognise) {
            EXPECT_EQ(faces[0].employee_id, 7);
            EXPECT_EQ(faces[0].employee_name, "Person 7");
            EXPECT_EQ(faces[0].access_level, 2);
            EXPECT_FLOAT_EQ(faces[0].match_confidence, 0.8f);
        } else {
            EXPECT_FALSE(faces[0].employee_id);
        }
    }
}

TEST(RecognitionSchedule, OneFacePerTrackAndOnlyTracksRecognisedOnTheirOwnBox)
{
    RecognitionSchedule schedule;
    const Track ana = locked_track(1, kBox, 7);
    const Track ben = locked_track(2, {900, 200, 80, 100}, 8);
    // Ben's track did not take a face recognised as him on this frame: it is not noted.
    schedule.note_recognised({recognised_as(kBox, 7, 0.7f), recognised_as({50, 50, 80, 100}, 8, 0.7f)}, {ana, ben},
                             10.0);

    std::vector<DetectedFace> faces{face_at(kBox + cv::Point(20, 0)), face_at(kBox), face_at(ben.bbox)};
    const auto recognise = schedule.carry_identities(faces, {ana, ben}, 10.5);
    EXPECT_EQ(recognise, (std::vector<bool>{true, false, true})) << "the best overlap takes Ana's identity";

    // A track missing from the tracker's list is forgotten.
    schedule.note_recognised({}, {ben}, 10.6);
    faces = {face_at(kBox)};
    EXPECT_EQ(schedule.carry_identities(faces, {ana}, 10.7), (std::vector<bool>{true}));
}

} // namespace
