// Tracker: association of faces with tracks, coasting, expiry, the claim on
// a person held by another track, and a reset from a second thread.

#include "vision/tracker.h"
#include "vision/tracker_test_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <thread>

namespace qv {
namespace {

using test::known_face;
using test::unknown_face;

constexpr std::int64_t kAvery = 11;
constexpr std::int64_t kBlake = 12;

// Each pair is compared in both orders, because overlap must not depend on which box comes first.
// The shifted pair shares 5 x 10 = 50 pixels of a union of 100 + 100 - 50 = 150. Two empty boxes
// have a union of zero, where a plain division would give NaN instead of 0.
TEST(TrackerIou, Table)
{
    struct Case {
        cv::Rect a, b;
        double iou;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, 1.0},
        {{0, 0, 10, 10}, {5, 0, 10, 10}, 50.0 / 150.0},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0.0},  // touching edges share no pixel
        {{0, 0, 10, 10}, {30, 30, 5, 5}, 0.0},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},       // no area at all
        {{0, 0, 10, 10}, {2, 2, 0, 0}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(compute_bbox_iou(c.a, c.b), c.iou) << c.a << " vs " << c.b;
        EXPECT_DOUBLE_EQ(compute_bbox_iou(c.b, c.a), c.iou);
    }
}

class TrackerTest : public ::testing::Test {
protected:
    // One confirmed track for Avery with a 100 x 100 box at the origin.
    void lock_avery_at_origin()
    {
        // Four matching updates are enough for the vote to confirm the person; the tests that
        // start with a locked track depend on that.
        for (int i = 0; i < 4; ++i) {
            tracker.update({known_face(kAvery, "Avery", {0, 0, 100, 100})});
            clock.advance_ms(33);
        }
        // A fatal assertion here leaves this helper, not the test that called it.
        ASSERT_EQ(tracker.tracks().at(0).confirmed_employee_id, kAvery);
    }

    // The tracker is not handed this clock, yet its reach follows it, so the clock works by being
    // alive. Declared before the tracker, it is built first and destroyed last.
    test::StandingClock clock;
    MultiObjectTracker tracker;
};

TEST_F(TrackerTest, KnownFacesBecomeTracksAndUnknownFacesAreHandedBack)
{
    // Known and unknown faces are interleaved to show that both results keep the input order. The
    // centroid is the middle of the box, 100 + 60 / 2 = 130, and the foot point is the middle of
    // its lower edge, y 100 + 60 = 160.
    const auto tracks = tracker.update({unknown_face({5, 5, 50, 50}), known_face(kAvery, "Avery", {100, 100, 60, 60}),
                                        unknown_face({400, 5, 40, 40}), known_face(kBlake, "Blake", {700, 100, 60, 60})});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].track_id, 1);
    EXPECT_EQ(tracks[0].candidate_employee_id, kAvery);
    EXPECT_EQ(tracks[0].centroid, cv::Point(130, 130));
    EXPECT_EQ(tracks[0].foot_point, cv::Point(130, 160));
    EXPECT_EQ(tracks[1].track_id, 2);
    EXPECT_EQ(tracks[1].candidate_employee_id, kBlake);

    const auto unknown = tracker.unknown_faces();
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].bbox.x, 5);
    EXPECT_EQ(unknown[1].bbox.x, 400);

    // A prediction step has no detections, so the unknown faces of the previous update must not be
    // reported again.
    tracker.predict_only();
    EXPECT_TRUE(tracker.unknown_faces().empty());
}

// The track box is 100 x 100 at the origin, so a face further than
// max(160, 1.8 x 100) = 180 pixels away on the next instant is only accepted
// by overlap; the reach grows by 5 face sizes a second since the track's face
// was last seen (a walker between analysed frames), for at most a second.
TEST_F(TrackerTest, PairingAcceptsByDistanceOrOverlap)
{
    struct Case {
        const char* what;
        cv::Rect face;
        qint64 later_ms;
        bool same_track;
    };
    // Distances run between box centres. After 500 ms the reach is 180 + 5 x 100 x 0.5 = 430,
    // between the 400 and 450 cases; after 3 s it is capped at 180 + 500 = 680. The tall box has
    // its centre 250 px away but overlaps by 10000 / 60000 = 0.17.
    const Case cases[] = {
        {"180 px away, no overlap", {180, 0, 100, 100}, 0, true},
        {"181 px away, no overlap", {181, 0, 100, 100}, 0, false},
        {"200 px away, no overlap", {200, 0, 100, 100}, 0, false},
        {"250 px away, overlap 0.17", {0, 0, 100, 600}, 0, true},
        {"400 px away half a second later", {400, 0, 100, 100}, 500, true},
        {"450 px away half a second later", {450, 0, 100, 100}, 500, false},
        {"680 px away three seconds later: a second's reach at most", {680, 0, 100, 100}, 3000, true},
        {"700 px away three seconds later", {700, 0, 100, 100}, 3000, false},
    };
    for (const auto& c : cases) {
        // A new tracker for each case keeps earlier tracks out of the pairing. The clock runs on
        // between cases, so just the gap between the two updates counts.
        MultiObjectTracker fresh;
        fresh.update({known_face(kAvery, "Avery", {0, 0, 100, 100})});
        clock.advance_ms(c.later_ms);
        const auto tracks = fresh.update({known_face(kAvery, "Avery", c.face)});
        if (c.same_track) {
            ASSERT_EQ(tracks.size(), 1u) << c.what;
            EXPECT_EQ(tracks[0].bbox, c.face) << c.what;
            EXPECT_EQ(tracks[0].disappeared, 0) << c.what;
        } else {
            ASSERT_EQ(tracks.size(), 2u) << c.what;
            // One miss is counted even when 3 s have passed: disappeared counts updates, not time.
            EXPECT_EQ(tracks[0].disappeared, 1) << c.what; // coasting
            EXPECT_EQ(tracks[1].bbox, c.face) << c.what;
        }
    }
}

TEST_F(TrackerTest, AWalkerSeenThreeTimesASecondStaysOnOneTrackAndLocks)
{
    // 370 px a second with an 85 px face, analysed every 0.45 s: 165 px jumps.
    std::vector<Track> tracks;
    // Without the growth over time the reach would be max(160, 1.8 x 85 = 153) = 160, short of the
    // 165 px jump, and these boxes do not overlap. After 450 ms it is 160 + 5 x 85 x 0.45 = 351,
    // so all four votes land on one track.
    for (int step = 0; step < 4; ++step) {
        tracks = tracker.update({known_face(kAvery, "Avery", {100 + 165 * step, 260, 85, 85})});
        clock.advance_ms(450);
    }
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].confirmed_employee_id, kAvery);
}

TEST_F(TrackerTest, OneTrackTakesItsNearestFaceAndTheOtherStartsATrack)
{
    tracker.update({known_face(kAvery, "Avery", {100, 100, 80, 80})});
    // Blake's distant face comes first in the list on purpose: the track must choose by distance,
    // about 11 px against 500, and not by input order.
    const auto tracks = tracker.update(
        {known_face(kBlake, "Blake", {600, 100, 80, 80}), known_face(kAvery, "Avery", {110, 104, 80, 80})});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].bbox, cv::Rect(110, 104, 80, 80));
    EXPECT_EQ(tracks[0].consecutive_match_count, 2);
    EXPECT_EQ(tracks[1].track_id, 2);
    EXPECT_EQ(tracks[1].candidate_employee_id, kBlake);
}

TEST_F(TrackerTest, ClosestTrackIsPairedFirstAndTheOtherIsNotOfferedASecondChoice)
{
    tracker.update({known_face(kAvery, "Avery", {0, 0, 100, 100}), known_face(kBlake, "Blake", {150, 0, 100, 100})});
    // One face between both tracks, nearer the second: the second takes it and
    // the first coasts rather than taking the face that is left over.
    const auto tracks = tracker.update({known_face(kBlake, "Blake", {110, 0, 100, 100}),
                                        known_face(kAvery, "Avery", {900, 500, 100, 100})});
    // The face's centre is 110 px from the first track and 40 px from the second, both within the
    // 180 px reach, so the pairing order alone decides who gets it.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].disappeared, 1);
    EXPECT_EQ(tracks[1].bbox, cv::Rect(110, 0, 100, 100));
    EXPECT_EQ(tracks[2].bbox, cv::Rect(900, 500, 100, 100));
}

TEST_F(TrackerTest, CoastingTrackKeepsItsIdentityUntilThe61stMissedUpdate)
{
    lock_avery_at_origin();
    for (int i = 1; i <= 60; ++i) {
        // Prediction steps alternate with updates that hold just an unknown face, because both
        // must count as a miss. The clock stands still here, so the expiry can come from the count
        // alone.
        const auto tracks = i % 2 ? tracker.predict_only() : tracker.update({unknown_face({600, 600, 50, 50})});
        ASSERT_EQ(tracks.size(), 1u) << "update " << i;
        EXPECT_EQ(tracks[0].disappeared, i);
        EXPECT_EQ(tracks[0].current_employee_id, kAvery);
        EXPECT_TRUE(tracks[0].is_rear_or_side_view);
    }
    EXPECT_TRUE(tracker.predict_only().empty());
}

TEST_F(TrackerTest, CoastingFollowsTheLastMotionAndKeepsTheStationaryFlag)
{
    for (int x : {0, 20, 40})
        tracker.update({known_face(kAvery, "Avery", {x, 100, 60, 60})});
    Track before = tracker.tracks().at(0);
    // The first move gives 0.5 x 0 + 0.5 x 20 = 10 and the second gives 15. The clock does not
    // move between the updates, so the speed is in pixels per update, not per second.
    EXPECT_DOUBLE_EQ(before.vx, 15.0); // 0.5 x 10 + 0.5 x 20
    EXPECT_FALSE(before.is_stationary);

    const Track after = tracker.predict_only().at(0);
    EXPECT_EQ(after.bbox, cv::Rect(52, 100, 60, 60)); // 40 + 0.8 x 15
    EXPECT_DOUBLE_EQ(after.vx, 15.0);
    EXPECT_FALSE(after.is_stationary);
}

TEST(TrackerPrediction, BoxStopsAtTheImageEdgeButCentroidDoesNot)
{
    test::StandingClock clock;
    Track track(1, {5, 100, 40, 40});
    // Setting the speed by hand avoids building it up through updates. The step is 0.8 x -20 =
    // -16, so x goes from 5 to -11; the box is held at 0 while the centre uses the unclamped -11 +
    // 20 = 9.
    track.vx = -20.0;
    track.predict_position();
    EXPECT_EQ(track.bbox, cv::Rect(0, 100, 40, 40));
    EXPECT_EQ(track.centroid, cv::Point(-11 + 20, 120));
    EXPECT_EQ(track.foot_point, cv::Point(-11 + 20, 140));
    EXPECT_EQ(track.disappeared, 1);
}

TEST_F(TrackerTest, PersonHeldByARecentlySeenTrackCannotStartASecondOne)
{
    lock_avery_at_origin();
    // The first face is 5 px from the locked track and keeps it fresh in the same update in which
    // the second, out of reach, asks for the same person.
    const auto tracks = tracker.update(
        {known_face(kAvery, "Avery", {5, 0, 100, 100}), known_face(kAvery, "Avery", {800, 400, 100, 100})});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].current_name, "Unknown");
    // The refused track gets no candidate either, so it cannot start collecting votes for a person
    // who is already held.
    EXPECT_FALSE(tracks[1].current_employee_id);
    EXPECT_FALSE(tracks[1].candidate_employee_id);
    EXPECT_FALSE(tracks[1].is_verifying);
}

TEST_F(TrackerTest, PersonLostForFifteenUpdatesCanBeVotedInOnANewTrack)
{
    lock_avery_at_origin();
    for (int i = 0; i < 15; ++i)
        tracker.predict_only();

    // The new face is about 894 px from the old box, beyond even the 680 px cap, so it has to
    // start its own track. The old one reaches 15 + 4 = 19 misses, well short of expiry.
    for (int i = 0; i < 4; ++i) {
        tracker.update({known_face(kAvery, "Avery", {800, 400, 100, 100})});
        clock.advance_ms(33);
    }
    const auto tracks = tracker.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].current_employee_id, kAvery); // still coasting, not yet expired
    EXPECT_EQ(tracks[1].current_employee_id, kAvery);
    EXPECT_EQ(tracks[1].confirmed_employee_id, kAvery);
}

TEST_F(TrackerTest, DegenerateBoxesDoNotUpsetTheTracker)
{
    // Both boxes sit at the origin with no or almost no area, so overlap says little and pairing
    // rests on distances close to zero. The track left without a face must coast, so the count
    // stays at two.
    tracker.update({known_face(kAvery, "Avery", {0, 0, 0, 0}), known_face(kBlake, "Blake", {0, 0, 1, 1})});
    const auto tracks = tracker.update({known_face(kAvery, "Avery", {0, 0, 0, 0})});
    EXPECT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracker.update({}).size(), 2u);
}

TEST_F(TrackerTest, ResetForgetsTracksButNeverReusesIds)
{
    tracker.update({known_face(kAvery, "Avery", {0, 0, 100, 100})});
    const int id = tracker.tracks().at(0).track_id;
    tracker.reset();
    EXPECT_TRUE(tracker.tracks().empty());
    // For an id that is gone, modify_track must return false without running the callback.
    EXPECT_FALSE(tracker.modify_track(id, [](Track&) { FAIL() << "a forgotten track was changed"; }));

    const auto tracks = tracker.update({known_face(kAvery, "Avery", {0, 0, 100, 100})});
    ASSERT_EQ(tracks.size(), 1u);
    // A later id means that a caller still holding the old one cannot change the track of whoever
    // appears next.
    EXPECT_GT(tracks[0].track_id, id);
}

TEST_F(TrackerTest, ModifyTrackChangesTheLiveTrack)
{
    tracker.update({known_face(kAvery, "Avery", {0, 0, 100, 100})});
    // A fresh tracker numbers its first track 1. The change is read back through a new tracks()
    // call, which shows that it reached the tracker's own track.
    EXPECT_TRUE(tracker.modify_track(1, [](Track& track) { track.update_zone("Desk", "workstation"); }));
    EXPECT_EQ(tracker.tracks().at(0).current_zone_name, "Desk");
}

// The attendance reset empties the tracker from the user-interface thread
// while the worker keeps updating it.
TEST_F(TrackerTest, ResetFromAnotherThreadWhileTheWorkerUpdates)
{
    std::atomic<bool> running{true};
    std::thread worker([&] {
        int frame = 0;
        while (running.load()) {
            // The faces drift 7 px a frame and jump back on wrapping at 400, and each fifth frame
            // is a prediction, so resets meet pairing, new tracks and coasting alike.
            const int x = (frame * 7) % 400;
            const auto tracks = (frame % 5 == 4) ? tracker.predict_only()
                                                 : tracker.update({known_face(kAvery, "Avery", {x, 50, 80, 80}),
                                                                   known_face(kBlake, "Blake", {x + 500, 50, 80, 80})});
            // The list is a snapshot: a reset can come between the update and this call, in which
            // case the id is gone and the false result is ignored.
            for (const auto& track : tracks)
                tracker.modify_track(track.track_id, [](Track& live) { live.update_gaze(true, true); });
            ++frame;
        }
    });
    for (int i = 0; i < 300; ++i) {
        tracker.reset();
        const auto tracks = tracker.tracks();
        // Strictly rising ids show that a snapshot taken amid updates holds no duplicate and no
        // disordered track. The check must stay non-fatal: leaving early would destroy a joinable
        // thread, which ends the whole program.
        for (std::size_t t = 1; t < tracks.size(); ++t)
            EXPECT_LT(tracks[t - 1].track_id, tracks[t].track_id);
        std::this_thread::yield();
    }
    // The flag has to be cleared before the join or the worker would loop forever, and the join
    // has to finish before the locals it captured by reference go away.
    running = false;
    worker.join();
}

} // namespace
} // namespace qv
