// Track identity voting and locking, and the per-track timers that depend on
// the clock: gaze runs, the clock-out cooldown and zone dwell.

#include "vision/tracker.h"
#include "vision/tracker_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::known_face;
using test::unknown_face;

// Drives a single Track through face and gaze updates and checks the public fields it leaves
// behind. Time comes from a standing clock that moves only on advance_ms, so a test sets the exact
// age of a vote, gaze run or cooldown before the next update. Identity tests feed whole faces
// through step. Gaze tests call update_gaze directly, where order matters: the clock moves first,
// then the update measures the time passed. State builds up in the track from call to call, so
// later expectations depend on the earlier steps.
constexpr std::int64_t kAvery = 11;
constexpr std::int64_t kBlake = 12;
const cv::Rect kBox{200, 200, 90, 90};

class TrackerIdentity : public ::testing::Test {
protected:
    Track& step(const DetectedFace& face, const std::set<EmployeeId>& claimed = {})
    {
        track.update_identity(face, claimed);
        return track;
    }

    // Members are constructed in order, so the standing clock is in place before the track exists.
    test::StandingClock clock;
    Track track{1, kBox};
};

TEST_F(TrackerIdentity, LocksOnThirdVoteAfter0_8SecondsElseOnTheFourth)
{
    struct Case {
        int frame_gap_ms;
        int locking_frame;
    };
    // At 300 ms the third vote comes 600 ms after the first, too early, so the fourth locks. At
    // 400 ms it comes at exactly 800 ms, which is enough.
    for (const Case c : {Case{33, 4}, Case{300, 4}, Case{400, 3}, Case{1000, 3}}) {
        test::StandingClock local_clock;
        Track fresh(1, kBox);
        int locked_at = 0;
        // Stopping after five frames leaves locked_at at 0 if the track never locks, which fails
        // the comparison below.
        for (int frame = 1; frame <= 5 && !locked_at; ++frame) {
            fresh.update_identity(known_face(kAvery, "Avery", kBox), {});
            if (fresh.confirmed_employee_id)
                locked_at = frame;
            local_clock.advance_ms(c.frame_gap_ms);
        }
        EXPECT_EQ(locked_at, c.locking_frame) << "frames " << c.frame_gap_ms << " ms apart";
    }
}

TEST_F(TrackerIdentity, VotingShowsProgressAndHidesTheIdentityUntilLocked)
{
    step(known_face(kAvery, "Avery", kBox, true));
    EXPECT_EQ(track.current_name, "Verifying Avery...");
    EXPECT_FALSE(track.current_employee_id);
    EXPECT_TRUE(track.is_verifying);
    EXPECT_DOUBLE_EQ(track.verification_progress, 0.25);
    // The face does look straight at the camera, but the track withholds that until the identity
    // is locked.
    EXPECT_FALSE(track.is_direct_gaze);

    clock.advance_ms(200);
    step(known_face(kAvery, "Avery", kBox, true));
    // The percentage matches the time since the first vote against 0.8 s: 200 / 800 is 25%. The
    // third vote below, at 500 ms, gives 62.5%, shown as 62.
    EXPECT_EQ(track.current_name, "Verifying Avery (25%)");
    EXPECT_EQ(track.consecutive_match_count, 2);
    EXPECT_FALSE(track.current_employee_id);

    clock.advance_ms(300);
    step(known_face(kAvery, "Avery", kBox, true));
    EXPECT_EQ(track.current_name, "Verifying Avery (62%)");

    // The fourth vote locks at 600 ms, before the 0.8 s have passed.
    clock.advance_ms(100);
    step(known_face(kAvery, "Avery", kBox, true));
    EXPECT_EQ(track.current_employee_id, kAvery);
    EXPECT_EQ(track.current_name, "Avery");
    // known_face derives the level from the id: 11 % 3 + 1 is 3.
    EXPECT_EQ(track.current_access_level, known_face(kAvery, "Avery", kBox).access_level);
    EXPECT_FALSE(track.is_verifying);
    EXPECT_DOUBLE_EQ(track.verification_progress, 1.0);
    EXPECT_TRUE(track.is_direct_gaze);
}

TEST_F(TrackerIdentity, ADifferentPersonOnALockedTrackMustWinTheVoteAgain)
{
    // The clock stands still here, so four votes lock the track by count alone.
    for (int i = 0; i < 4; ++i)
        step(known_face(kAvery, "Avery", kBox));
    ASSERT_EQ(track.current_employee_id, kAvery);

    step(known_face(kBlake, "Blake", kBox));
    EXPECT_FALSE(track.current_employee_id);
    EXPECT_EQ(track.current_name, "Verifying Blake...");
    // The confirmed identity outlives the challenge while the current one is cleared, so the two
    // fields disagree until the new vote is won.
    EXPECT_EQ(track.confirmed_employee_id, kAvery);

    // With the vote above these make four, and the lock passes to the second person.
    for (int i = 0; i < 3; ++i)
        step(known_face(kBlake, "Blake", kBox));
    EXPECT_EQ(track.current_employee_id, kBlake);
    EXPECT_EQ(track.confirmed_name, "Blake");
}

TEST_F(TrackerIdentity, CandidateWithoutFurtherVotesIsDroppedAfter1_8Seconds)
{
    step(known_face(kAvery, "Avery", kBox));
    clock.advance_ms(1000);
    step(unknown_face(kBox));
    EXPECT_TRUE(track.is_verifying);
    EXPECT_EQ(track.current_name, "Verifying Avery...");

    // The only vote is now 1900 ms old. The unrecognised frame at 1000 ms kept the candidate but
    // did not renew its time, or it would survive this one too.
    clock.advance_ms(900);
    step(unknown_face(kBox));
    EXPECT_FALSE(track.is_verifying);
    EXPECT_FALSE(track.candidate_employee_id);
    EXPECT_EQ(track.current_name, "Unknown");
    EXPECT_DOUBLE_EQ(track.verification_progress, 0.0);
}

TEST_F(TrackerIdentity, LockedTrackKeepsItsPersonWhenTheFaceIsNotRecognised)
{
    for (int i = 0; i < 4; ++i)
        step(known_face(kAvery, "Avery", kBox, true));
    step(unknown_face(kBox));
    EXPECT_EQ(track.current_employee_id, kAvery);
    EXPECT_TRUE(track.is_rear_or_side_view);
    EXPECT_FALSE(track.is_direct_gaze);
}

TEST_F(TrackerIdentity, IdentityClaimedElsewhereCountsAsNoIdentity)
{
    // The only id the face offers is in the claimed set, so not even a first vote is recorded.
    step(known_face(kAvery, "Avery", kBox), {kAvery});
    EXPECT_FALSE(track.candidate_employee_id);
    EXPECT_EQ(track.current_name, "Unknown");
}

TEST_F(TrackerIdentity, DistanceIsCopiedFromEveryFace)
{
    DetectedFace face = unknown_face(kBox);
    face.is_within_5m = false;
    face.estimated_distance = 6.3f;
    step(face);
    EXPECT_FALSE(track.is_within_5m);
    // The tolerance absorbs the widening of 6.3f, which is not exactly 6.3 as a double.
    EXPECT_NEAR(track.estimated_distance, 6.3, 1e-6);
}

class TrackerGaze : public ::testing::Test {
protected:
    // Moves the clock before updating, so the result includes the ms just passed. The person
    // counts as near enough throughout.
    double gaze_after(int ms, bool direct)
    {
        clock.advance_ms(ms);
        return track.update_gaze(direct, true);
    }

    test::StandingClock clock;
    Track track{1, kBox};
};

TEST_F(TrackerGaze, SteadyGazeAccumulatesFromTheFirstDirectFrame)
{
    EXPECT_DOUBLE_EQ(track.update_gaze(true, true), 0.0);
    EXPECT_NEAR(gaze_after(1500, true), 1.5, 1e-6);
    EXPECT_NEAR(gaze_after(2000, true), 3.5, 1e-6);
}

// The averted frames come every 100 ms. One at 400 ms after the last direct frame leaves the run
// alive, one at 500 ms ends it.
TEST_F(TrackerGaze, ShortFlickersKeepTheRunLongerOnesEndIt)
{
    struct Case {
        int gap_ms;
        bool run_survives;
    };
    for (const Case c : {Case{300, true}, Case{400, true}, Case{500, false}}) {
        test::StandingClock local_clock;
        Track fresh(1, kBox);
        fresh.update_gaze(true, true);
        local_clock.advance_ms(1000);
        fresh.update_gaze(true, true);
        for (int waited = 100; waited <= c.gap_ms; waited += 100) {
            local_clock.advance_ms(100);
            fresh.update_gaze(false, true);
        }
        local_clock.advance_ms(100);
        const double run = fresh.update_gaze(true, true);
        // A surviving run also counts the time spent looking away: for a 300 ms gap it is 1.0 +
        // 0.4 = 1.4 s. After a run has ended, the direct frame starts a new one at 0.
        const double expected = c.run_survives ? 1.0 + (c.gap_ms + 100) / 1000.0 : 0.0;
        EXPECT_NEAR(run, expected, 1e-6) << "gap " << c.gap_ms << " ms";
    }
}

// A frame whose gaze could not be judged ends the run at once, where an
// averted glance of the same length would not; a stream of such frames never
// starts one, so nothing it shows can clock anybody out.
TEST_F(TrackerGaze, AGazeThatCouldNotBeJudgedNeverCountsAsGaze)
{
    track.update_gaze(true, true);
    EXPECT_NEAR(gaze_after(1000, true), 1.0, 1e-6);
    clock.advance_ms(100);
    EXPECT_DOUBLE_EQ(track.update_gaze(std::nullopt, true), 0.0);
    EXPECT_FALSE(track.gaze_start_time);
    for (int frame = 0; frame < 100; ++frame) {
        clock.advance_ms(100);
        EXPECT_DOUBLE_EQ(track.update_gaze(std::nullopt, true), 0.0) << "frame " << frame;
    }
    EXPECT_FALSE(track.gaze_start_time);
}

TEST_F(TrackerIdentity, AFacesGazeJudgementReachesItsTrack)
{
    // Known comes first and unknown second, so the flag must be overwritten by each face. Two
    // votes do not lock the track, so the judgement arrives even during verification.
    for (const bool known : {true, false}) {
        DetectedFace face = known_face(kAvery, "Avery", kBox, true);
        face.is_gaze_known = known;
        step(face);
        EXPECT_EQ(track.is_gaze_known, known);
    }
}

TEST_F(TrackerGaze, FarAwayOrMovingPersonHasNoRun)
{
    track.update_gaze(true, true);
    clock.advance_ms(1000);
    EXPECT_DOUBLE_EQ(track.update_gaze(true, false), 0.0);
    EXPECT_FALSE(track.gaze_start_time);

    // A new run has to start here, otherwise the zero below would prove nothing about movement.
    track.update_gaze(true, true);
    track.is_stationary = false;
    clock.advance_ms(1000);
    EXPECT_DOUBLE_EQ(track.update_gaze(true, true), 0.0);
}

TEST_F(TrackerGaze, CooldownBlocksGazeEvenAfterTheClockOutIsUndone)
{
    track.update_gaze(true, true);
    clock.advance_ms(3500);
    ASSERT_NEAR(track.update_gaze(true, true), 3.5, 1e-6);

    // The cooldown is given in seconds and starts at the current clock time. It also marks the
    // track clocked out and clears the gaze counted so far.
    track.trigger_checkout_cooldown(60.0);
    EXPECT_TRUE(track.is_clocked_out);
    EXPECT_DOUBLE_EQ(track.continuous_gaze_seconds, 0.0);

    track.is_clocked_out = false; // the ledger no longer shows the clock-out
    for (int second = 0; second < 59; ++second)
        EXPECT_DOUBLE_EQ(gaze_after(1000, true), 0.0) << "second " << second;
    // This reaches exactly 60 s, when the cooldown no longer blocks. The update starts a new run,
    // so 2 s later it measures 2.0.
    clock.advance_ms(1000);
    track.update_gaze(true, true);
    EXPECT_NEAR(gaze_after(2000, true), 2.0, 1e-6);
}

TEST_F(TrackerGaze, ClockedOutTrackHasNoRun)
{
    // The flag is set without any cooldown, so it alone must hold the run at zero.
    track.is_clocked_out = true;
    track.update_gaze(true, true);
    EXPECT_DOUBLE_EQ(gaze_after(5000, true), 0.0);
}

TEST(TrackerZone, DwellCountsFromEnteringTheZone)
{
    test::StandingClock clock;
    Track track(1, kBox);
    track.update_zone("Desk 1", "workstation");
    clock.advance_ms(2500);
    track.update_zone("Desk 1", "break_room"); // same zone: the type is not refreshed
    EXPECT_NEAR(track.dwell_time_seconds, 2.5, 1e-6);
    EXPECT_EQ(track.current_zone_type, "workstation");

    // A different zone name restarts the dwell time and takes over the new type.
    track.update_zone("Lounge", "break_room");
    EXPECT_DOUBLE_EQ(track.dwell_time_seconds, 0.0);
    EXPECT_EQ(track.current_zone_type, "break_room");
}

} // namespace
} // namespace qv
