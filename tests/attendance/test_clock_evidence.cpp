// Evidence stored with clock events: its row in the event's own transaction,
// its picture made and written before the write lock and renamed into place
// after the commit, whole or marked missing, never edited, never in the
// outbox, pruned with its picture, and never left half-written by a crash.

#include "database/clock_evidence.h"
#include "database/history_retention.h"
#include "support/attendance_fixture.h"
#include "support/child_process.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Sends sightings and clock-outs through the fixture's ledger together with a callback that
// supplies evidence, then compares what ended up in the clock_evidence rows, the attendance and
// outbox tables, and the picture folder beside the database. The callback is how the tests step
// into the middle of a clock event: they look at the connection, let another thread get in first,
// or count calls. Other tests disturb one step, such as a blocked folder, a failing outbox insert
// or an interrupted rename, and check that rows and files still agree. The last two tests work as
// a pair over two processes, linked by a job file and a setting in the shared database.
std::vector<unsigned char> small_jpeg()
{
    cv::Mat picture(64, 48, CV_8UC3, cv::Scalar(40, 120, 200));
    std::vector<unsigned char> bytes;
    cv::imencode(".jpg", picture, bytes);
    return bytes;
}

// The footage path is plain text that no test creates on disk, so the reference can be stored and
// read back while the recording itself is absent.
ClockEvidence sample_evidence()
{
    ClockEvidence evidence;
    evidence.camera_id = 7;
    evidence.picture_jpeg = small_jpeg();
    evidence.figures = {0.81, 96, 212.5, 0.99, -6, 4};
    evidence.footage = FootageReference{"/recordings/2026-12-02/Lobby/chunk.mp4", 12345};
    return evidence;
}

// The error_code overloads turn a missing or unreadable folder into an empty list instead of an
// exception. Tests that expect no pictures therefore also pass when the folder was never created.
// The order of the entries is unspecified, so callers check counts, or the name of a sole file.
std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    return files;
}

class ClockEvidenceTest : public AttendanceTest {
protected:
    // Tests that don't call at() again clock in at this moment, which is why the file names and
    // times below carry 2026-12-02 and 08:55.
    ClockEvidenceTest() { at("2026-12-02", "08:55:00"); }

    // Returns the ledger's own answer: true for a new clock-in, false for a sighting that makes
    // none. The source is a local passed by address, so it only has to live until the call
    // returns.
    bool clock_in(std::int64_t person, const ClockEvidence& evidence)
    {
        const EvidenceSource source = [&] { return evidence; };
        return ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, &source);
    }
    fs::path folder() { return evidence_folder(db_.path()); }
    // Meant for a person with exactly one attendance row; the query sets no order, so with several
    // rows the id would be arbitrary.
    std::int64_t attendance_id(std::int64_t person)
    {
        return std::stoll(db_.scalar("SELECT id FROM attendance WHERE employee_id = " + std::to_string(person)));
    }
};

TEST_F(ClockEvidenceTest, AClockInAndAClockOutEachStoreTheirEvidence)
{
    const auto person = add_person("E1", "Ada");
    ASSERT_TRUE(clock_in(person, sample_evidence()));
    at("2026-12-02", "17:05:00");
    ClockEvidence out = sample_evidence();
    out.footage.reset(); // a camera that was not recording
    ASSERT_TRUE(ledger_.clock_out(person, now(), [&] { return out; }, "Exit Cam").first);

    // The checks below depend on the order of the records, the clock-in first and the clock-out
    // second.
    const auto records = evidence_for_attendance(db_.db(), attendance_id(person));
    ASSERT_EQ(records.size(), 2u);
    const EvidenceRecord& in = records[0];
    EXPECT_EQ(in.event, ClockEventKind::ClockIn);
    EXPECT_EQ(in.employee_id, person);
    EXPECT_EQ(in.camera_id, 7);
    EXPECT_EQ(in.camera_name, "Lobby Cam");
    EXPECT_EQ(in.recorded_at, "2026-12-02 08:55:00.000");
    EXPECT_DOUBLE_EQ(in.figures.similarity, 0.81);
    EXPECT_EQ(in.figures.face_height_px, 96);
    EXPECT_EQ(in.figures.yaw, -6);
    ASSERT_TRUE(in.footage);
    EXPECT_EQ(in.footage->offset_ms, 12345);
    // The record keeps its reference although nothing exists at that path; whether the file is
    // there is a separate question asked of the disk.
    EXPECT_FALSE(footage_still_exists(*in.footage));
    ASSERT_TRUE(in.picture);
    EXPECT_EQ(in.picture->parent_path(), folder());
    // imread reports a file it cannot decode as an empty matrix rather than throwing, so this
    // shows the stored file is a readable picture and not merely present.
    EXPECT_FALSE(cv::imread(in.picture->string()).empty());
    EXPECT_EQ(records[1].event, ClockEventKind::ClockOut);
    EXPECT_EQ(records[1].camera_name, "Exit Cam");
    EXPECT_FALSE(records[1].footage);
    EXPECT_EQ(files_in(folder()).size(), 2u);

    // Never edited, and never carried by the outbox.
    EXPECT_THROW(Statement(db_->get_connection(), "UPDATE clock_evidence SET camera_name = 'x'").run(), DatabaseError);
    // Searches the text of every queued payload, so a file name or a picture field in either event
    // would be counted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE payload LIKE '%jpg%' OR payload LIKE '%picture%'"),
              0);
}

TEST_F(ClockEvidenceTest, APictureThatCannotBeStoredLeavesTheClockInAndMarksTheEvidenceMissing)
{
    const auto person = add_person("E1", "Ada");
    // Must come before the first clock-in, while nothing exists at that path. A regular file there
    // makes it impossible to create or open anything beneath it.
    std::ofstream(folder()) << "a file where the folder should be"; // as a full or broken disk refuses the picture
    ASSERT_TRUE(clock_in(person, sample_evidence()));

    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 1);
    const auto records = evidence_for_attendance(db_.db(), attendance_id(person));
    ASSERT_EQ(records.size(), 1u);
    // Only the picture is missing: the row is still written, and its footage reference does not
    // depend on the picture reaching the disk.
    EXPECT_FALSE(records[0].picture);
    EXPECT_TRUE(records[0].footage);
}

TEST_F(ClockEvidenceTest, ASightingWithoutAGatedFaceNeverClocksIn)
{
    const auto person = add_person("E1", "Ada");
    EXPECT_FALSE(ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, nullptr));
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 0);
    ASSERT_TRUE(clock_in(person, sample_evidence()));
    // Once in, any sighting keeps the day running.
    at("2026-12-02", "08:55:01");
    // False again, but for another reason than the first call: the person is already in. The
    // return value can't tell the two apart, so last_seen is checked to show that the sighting was
    // taken.
    EXPECT_FALSE(ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, nullptr));
    EXPECT_EQ(db_.scalar("SELECT last_seen FROM attendance"), "08:55:01");
    EXPECT_EQ(count("SELECT COUNT(*) FROM clock_evidence"), 1);
}

TEST_F(ClockEvidenceTest, RetentionRemovesOldEvidenceWithItsPicturesAndKeepsTheLedger)
{
    const auto old_person = add_person("E1", "Ada");
    const auto new_person = add_person("E2", "Bo");
    // One clock-in on each side of the cutoff of 1 June used below: 2 May is older and goes, 2
    // December is newer and stays.
    at("2026-05-02", "08:55:00");
    ASSERT_TRUE(clock_in(old_person, sample_evidence()));
    at("2026-12-02", "08:55:00");
    ASSERT_TRUE(clock_in(new_person, sample_evidence()));
    ASSERT_EQ(files_in(folder()).size(), 2u);

    const PrunedHistory pruned = prune_history(db_.db(), QDateTime::fromString("2026-06-01T00:00:00", Qt::ISODate));
    EXPECT_EQ(pruned.evidence, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clock_evidence"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 2);
    const auto kept = files_in(folder());
    ASSERT_EQ(kept.size(), 1u);
    // Picture names carry the day of the event, which shows that the file left over belongs to the
    // newer clock-in.
    EXPECT_NE(kept[0].filename().string().find("2026-12-02"), std::string::npos);
}

TEST_F(ClockEvidenceTest, TheStartRemovesPicturesWithoutARowAndKeepsTheOthers)
{
    const auto person = add_person("E1", "Ada");
    ASSERT_TRUE(clock_in(person, sample_evidence()));
    std::ofstream(folder() / "2026-12-02_a99_clock_in_090000000.jpg") << "no row names me";
    std::ofstream(folder() / "2026-12-02_a98_clock_in_090000000.jpg.tmp") << "half";
    std::ofstream(folder() / "notes.txt") << "not ours to judge";

    // Two of the four files go: the finished name and the temporary name that no row refers to. A
    // file that doesn't look like an evidence picture is left alone even though no row names it.
    EXPECT_EQ(remove_orphan_evidence_pictures(db_.db()), 2);
    EXPECT_EQ(files_in(folder()).size(), 2u); // the row's picture and the foreign file
    EXPECT_TRUE(evidence_for_attendance(db_.db(), attendance_id(person))[0].picture.has_value());
}

// What the folder holds at the commit: the picture under its temporary name only.
struct FolderAtCommit {
    fs::path folder;
    std::vector<std::string> names;

    // Static because SQLite takes a plain function pointer and hands the object back as a void
    // pointer. Returning 0 lets the commit go ahead; any other value would turn it into a
    // rollback. Names add up over commits, so a file seen at two commits would be listed twice.
    static int seen(void* self)
    {
        auto* at_commit = static_cast<FolderAtCommit*>(self);
        for (const fs::path& file : files_in(at_commit->folder))
            at_commit->names.push_back(file.filename().string());
        return 0;
    }
};

TEST_F(ClockEvidenceTest, ThePictureIsMadeBeforeTheLockAndRenamedIntoPlaceAfterTheCommit)
{
    const auto person = add_person("E1", "Ada");
    sqlite3* connection = db_->get_connection();
    bool made_outside_a_transaction = false;
    const EvidenceSource source = [&] {
        // SQLite reports autocommit as non-zero while no explicit transaction is open, so this
        // records whether the ledger asked for the evidence before its BEGIN.
        made_outside_a_transaction = sqlite3_get_autocommit(connection) != 0;
        return sample_evidence();
    };
    FolderAtCommit at_commit{folder(), {}};
    // The hook runs as the transaction is about to commit, which is the last moment at which the
    // final name must not exist yet.
    sqlite3_commit_hook(connection, &FolderAtCommit::seen, &at_commit);
    const bool clocked_in = ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, &source);
    // Taken off before the first ASSERT, because a failing ASSERT returns from the test and would
    // leave SQLite holding a pointer to a local that is gone.
    sqlite3_commit_hook(connection, nullptr, nullptr);
    ASSERT_TRUE(clocked_in);

    EXPECT_TRUE(made_outside_a_transaction);
    const auto records = evidence_for_attendance(db_.db(), attendance_id(person));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].picture);
    const std::string name = records[0].picture->filename().string();
    // Comparing the whole list checks both halves: the temporary file was already written, and no
    // file had its final name. The temporary name is the final one with the suffix appended.
    EXPECT_EQ(at_commit.names, std::vector<std::string>{name + kPictureTempSuffix});
    const auto files = files_in(folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], *records[0].picture);
    EXPECT_FALSE(cv::imread(files[0].string()).empty());
}

TEST_F(ClockEvidenceTest, AClockEventThatRollsBackLeavesNoPicture)
{
    const auto person = add_person("E1", "Ada");
    // The trigger refuses each insert into the outbox, so the event cannot be queued and the whole
    // transaction has to fail with it. Being TEMP, it belongs to this connection and is not stored
    // in the database file.
    exec_sql(db_->get_connection(), "CREATE TEMP TRIGGER outbox_down BEFORE INSERT ON cloud_sync_queue "
                                    "BEGIN SELECT RAISE(ABORT, 'outbox unavailable'); END");
    EXPECT_THROW(clock_in(person, sample_evidence()), DatabaseError);
    // The clock-in above was rolled back, so this clock-out starts from a person without an
    // attendance row and must leave just as little behind.
    EXPECT_THROW(ledger_.clock_out(person, now(), [] { return sample_evidence(); }, "Exit Cam"), DatabaseError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clock_evidence"), 0);
    EXPECT_TRUE(files_in(folder()).empty());
}

TEST_F(ClockEvidenceTest, APicturePreparedForAClockInAnotherCameraWonIsRemoved)
{
    const auto person = add_person("E1", "Ada");
    // Between the read without the lock and the lock, another camera's thread clocks the person in.
    const EvidenceSource source = [&] {
        // Joining inside the source ensures the other clock-in has finished before the evidence is
        // handed over, so the outer call finds that row when it gets the lock.
        std::thread other([&] { EXPECT_TRUE(AttendanceLedger(db_.db()).record_sighting(person, "Door Cam")); });
        other.join();
        return sample_evidence();
    };
    EXPECT_FALSE(ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, &source));

    EXPECT_EQ(count("SELECT COUNT(*) FROM attendance"), 1);
    EXPECT_EQ(db_.scalar("SELECT current_camera FROM attendance"), "Lobby Cam"); // a sighting of the other's row
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_queue WHERE event_type = 'clock_in'"), 1);
    // The winning sighting brought no evidence, and the losing call must not attach its own to a
    // clock-in it didn't make.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clock_evidence"), 0);
    EXPECT_TRUE(files_in(folder()).empty());
}

TEST_F(ClockEvidenceTest, ASightingOfAPersonAlreadyInMakesNoEvidence)
{
    const auto person = add_person("E1", "Ada");
    ASSERT_TRUE(clock_in(person, sample_evidence()));
    int made = 0;
    const EvidenceSource source = [&] {
        ++made;
        return sample_evidence();
    };
    at("2026-12-02", "08:55:01");
    EXPECT_FALSE(ledger_.record_camera_sighting(person, now(), {"Lobby Cam"}, &source));
    // The source must not be called at all, not just have its result dropped; otherwise each later
    // sighting would pay for making a picture.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(files_in(folder()).size(), 1u);
}

TEST_F(ClockEvidenceTest, TheStartFinishesTheRenameACrashAfterTheCommitInterrupted)
{
    const auto person = add_person("E1", "Ada");
    ASSERT_TRUE(clock_in(person, sample_evidence()));
    const fs::path picture = *evidence_for_attendance(db_.db(), attendance_id(person))[0].picture;
    // As a kill between the commit and the rename leaves it.
    fs::rename(picture, picture.string() + kPictureTempSuffix);
    // Also under a temporary name but without a row, so the start has to tell it from the one
    // above by looking at the rows, finishing one and deleting the other.
    std::ofstream(folder() / "2026-12-02_clock_in_085501000_00000000000000aa.jpg.tmp") << "no row names me";

    // Opening the database is all that happens here; the repair is part of the constructor, with
    // no separate call.
    DatabaseManager restarted(db_.path());
    const auto files = files_in(folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], picture);
    EXPECT_FALSE(cv::imread(picture.string()).empty());
}

// ---- A crash right after the clock-in: the child process clocks a person in,
// says so and is killed; the next start finds one row and one whole picture.

fs::path crash_job_file(pid_t parent) { return fs::temp_directory_path() / ("qv_evidence_crash_" + std::to_string(parent)); }

// Runs only as the child of the test below (which names the database in a job file).
TEST(EvidenceCrashChild, ClockInThenWaitForTheKill)
{
    // The parent names the file after its own process id and the child looks for its parent's id,
    // so both arrive at the same path. In an ordinary run the file is absent and the test skips
    // itself.
    std::ifstream job(crash_job_file(getppid()));
    std::string db_path;
    if (!std::getline(job, db_path))
        GTEST_SKIP() << "runs only as the crash test's child";
    DatabaseManager db(db_path);
    const EvidenceSource source = [] { return sample_evidence(); };
    const std::int64_t person = std::stoll(db.get_setting("crash_test_person"));
    ASSERT_TRUE(AttendanceLedger(db).record_camera_sighting(person, now(), {"Lobby Cam"}, &source));
    // endl flushes, which matters here: text still sitting in the buffer would never reach the
    // parent and would be lost with the kill.
    std::cout << "clocked in" << std::endl;
    // Keeps the process alive with the database open, so that the kill ends it before any
    // destructor can tidy up.
    std::this_thread::sleep_for(std::chrono::seconds(30)); // killed long before
}

TEST_F(ClockEvidenceTest, TheEvidenceSurvivesAKillRightAfterTheClockIn)
{
    const auto person = add_person("E1", "Ada");
    db_->set_setting("crash_test_person", std::to_string(person));
    const fs::path job = crash_job_file(getpid());
    std::ofstream(job) << db_.path().string() << "\n";
    // readlink does not write a terminating zero. The zeroed buffer and the length of one less
    // than its size guarantee there is one.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int output = -1;
    pid_t child = spawn({self, "--gtest_filter=EvidenceCrashChild.*"}, &output);
    ASSERT_GT(child, 0);
    // Waiting for the text ensures that the clock-in call has returned before the kill, so the row
    // must be there afterwards.
    const std::string said = read_until(output, "clocked in", 30000);
    kill(child, SIGKILL);
    wait_exit(child, 5000);
    close(output);
    fs::remove(job);
    // Checked only after the child, the pipe and the job file are dealt with, so a failure here
    // leaves none of them behind.
    ASSERT_NE(said.find("clocked in"), std::string::npos) << said;

    // A picture left by a clock-in that did not commit, as a kill a moment earlier would.
    std::ofstream(folder() / "2026-12-02_a77_clock_in_085500000.jpg.tmp") << "half";
    DatabaseManager restarted(db_.path());
    EXPECT_EQ(count("SELECT COUNT(*) FROM clock_evidence"), 1);
    const auto files = files_in(folder());
    // One file means both things at once: the half picture without a row is gone, and the one the
    // row names was kept.
    ASSERT_EQ(files.size(), 1u);
    const auto records = evidence_for_attendance(restarted, attendance_id(person));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].picture);
    EXPECT_EQ(*records[0].picture, files[0]);
    EXPECT_FALSE(cv::imread(files[0].string()).empty());
}

} // namespace
} // namespace qv::test
