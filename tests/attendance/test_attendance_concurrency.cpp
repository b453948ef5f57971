// Several cameras (threads) recording sightings of the same people at once.

#include "support/attendance_fixture.h"

#include <atomic>
#include <thread>

namespace qv::test {
namespace {

// Drives one ledger from several threads, as cameras do, and checks that no sighting is lost and
// no person is clocked in twice. The first test spreads many sightings over a group of people; the
// second makes two threads race for a person's first sighting, again and again. In both the clock
// is set before the threads start and then left alone, so the expected seconds follow from the
// number of sightings. The totals are read only after every thread has been joined.
TEST_F(AttendanceTest, ConcurrentSightingsKeepOneRowPerPersonAndEveryEvent)
{
    constexpr int kThreads = 8;
    constexpr int kSightingsPerThread = 2000;
    constexpr int kPeople = 20;
    std::vector<std::int64_t> people;
    for (int i = 0; i < kPeople; ++i)
        people.push_back(add_person("C" + std::to_string(i), "Person " + std::to_string(i)));
    at("2026-12-02", "10:00:00"); // the clock stands still: every sighting adds exactly one second

    std::atomic<int> clock_ins{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference and must outlive the threads.
        threads.emplace_back([&, t] {
            // An exception that leaves a thread's function ends the whole test program, so it is
            // caught here and reported as a failure.
            try {
                for (int i = 0; i < kSightingsPerThread; ++i) {
                    // The offset t makes the threads start on different people while each still
                    // meets everyone equally often.
                    const auto person = people[(i + t) % kPeople];
                    if (ledger_.record_sighting(person, "CAM " + std::to_string(t), "Desk", "workstation"))
                        ++clock_ins;
                }
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(clock_ins.load(), kPeople);
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), kPeople);
    EXPECT_EQ(count("SELECT SUM(total_active_seconds) FROM attendance"), kThreads * kSightingsPerThread);
    EXPECT_EQ(count("SELECT SUM(workstation_seconds) FROM attendance"), kThreads * kSightingsPerThread);
    // Each thread sees a person 2000 / 20 = 100 times, and 8 threads make 800 seconds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance WHERE total_active_seconds = 800"), kPeople);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = 'clock_in'"), kPeople);
}

TEST_F(AttendanceTest, TwoCamerasSeeingAPersonFirstAtTheSameMomentMakeOneRow)
{
    // Repeated so that the two first sightings really do overlap on some rounds.
    at("2026-12-02", "09:00:00");
    for (int round = 0; round < 25; ++round) {
        const auto person = add_person("R" + std::to_string(round), "Racer " + std::to_string(round));
        std::atomic<int> clock_ins{0};
        std::atomic<bool> go{false};
        auto camera = [&](const char* name) {
            // Both threads spin here until go is set, so that the time taken to start them does
            // not decide the race.
            while (!go.load()) {
            }
            if (ledger_.record_sighting(person, name, std::nullopt, std::nullopt))
                ++clock_ins;
        };
        std::thread a(camera, "CAM A");
        std::thread b(camera, "CAM B");
        go = true;
        // The threads use this round's person and atomics by reference, so they must finish before
        // the round ends.
        a.join();
        b.join();
        EXPECT_EQ(clock_ins.load(), 1);
        // Both sightings count, one second each, though only one of them clocked the person in.
        EXPECT_EQ(row_of(person, "2026-12-02").total_active_seconds, 2);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 25);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue"), 25);
}

} // namespace
} // namespace qv::test
