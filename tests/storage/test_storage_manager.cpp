// The storage manager: the recorder registry, the disk status map and the
// write test of a destination folder.

#include "storage/storage_manager.h"

#include "storage_fixture.h"

#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::kGiB;
using test::StorageTest;

// Runs a StorageManager on the fixture's test database with a FakeDiskStatus whose figures a test
// sets, so the expected sizes and percentages do not depend on the machine. The tests go from the
// recorder registry to the status report, the folder write test, and a run where recorders and
// settings saves overlap. Fixture and manager share the disk object, so a set() or fail_with()
// changes what the next status query returns. The disk is declared before the manager because
// members are initialised in declaration order and the manager's initialiser uses it.
class StorageManagerTest : public StorageTest {
protected:
    std::shared_ptr<test::FakeDiskStatus> disk = std::make_shared<test::FakeDiskStatus>();
    StorageManager manager{db.db(), disk};
};

TEST_F(StorageManagerTest, OneRecorderPerCameraForAsLongAsItIsNotStopped)
{
    // The camera id alone selects the recorder: asking for id 1 under another name returns the
    // same object and leaves its name as it was.
    auto first = manager.get_recorder(1, "Gate");
    EXPECT_EQ(manager.get_recorder(1, "Renamed Gate"), first);
    EXPECT_EQ(first->camera_name(), "Gate") << "the name given at construction is kept";
    EXPECT_NE(manager.get_recorder(2, "Dock"), first);
    EXPECT_FALSE(first->is_running()) << "handed out idle";

    first->start(25.0, {160, 120});
    manager.stop_recorder(1);
    EXPECT_FALSE(first->is_running());
    // The old recorder is still held by `first`, so its address cannot be reused and unequal
    // pointers really mean a new object.
    EXPECT_NE(manager.get_recorder(1, "Gate"), first) << "a stopped-and-forgotten camera gets a new recorder";

    auto dock = manager.get_recorder(2, "Dock");
    dock->start(25.0, {160, 120});
    manager.stop_all_recorders();
    EXPECT_FALSE(dock->is_running());
    EXPECT_NE(manager.get_recorder(2, "Dock"), dock);
}

TEST_F(StorageManagerTest, RecordersFromTheManagerIndexTheirChunksAndShareItsConfiguration)
{
    auto recorder = manager.get_recorder(5, "Yard");
    recorder->start(25.0, {160, 120});
    for (int i = 0; i < 6; ++i)
        recorder->submit_frame(test::noise_frame({160, 120}, i));
    // The stop comes before the query because the chunk gets its row when it is closed.
    recorder->stop();
    const auto rows = db->get_recordings(5);
    ASSERT_EQ(rows.size(), 1u);
    // A chunk lies at camera folder / day / file, so two parent_path() steps lead from the file to
    // the camera folder.
    EXPECT_EQ(fs::path(rows[0].file_path).parent_path().parent_path(), recordings / "cam_5_Yard");

    // The fourth argument turns recording off. The recorder was handed out before this save, so
    // its refusal of the next frame shows that it reads the manager's configuration and not a
    // copy.
    manager.config().save("local", recordings.string(), "", false, 300, 95.0);
    recorder->start(25.0, {160, 120});
    recorder->submit_frame(test::noise_frame());
    EXPECT_EQ(recorder->queued_frames(), 0u) << "the saved flag reaches the running recorders";
    recorder->stop();
}

TEST_F(StorageManagerTest, StatusReportsTheVolumeInGibibytesRoundedToOneDecimal)
{
    // Used and free space are rounded separately: 95.06 becomes 95.1 and 4.94 becomes 4.9. The
    // used share, 95.06 %, also becomes 95.1.
    disk->set(100 * kGiB, 95 * kGiB + 6 * kGiB / 100); // 95.06 GiB used
    const StorageStatus status = manager.get_storage_status();
    EXPECT_TRUE(status.is_accessible);
    EXPECT_EQ(status.target_path, recordings.string());
    EXPECT_EQ(status.storage_mode, "local");
    EXPECT_DOUBLE_EQ(status.total_gb, 100.0);
    EXPECT_DOUBLE_EQ(status.used_gb, 95.1);
    EXPECT_DOUBLE_EQ(status.free_gb, 4.9);
    EXPECT_DOUBLE_EQ(status.used_pct, 95.1);
    EXPECT_DOUBLE_EQ(status.max_quota_pct, 95.0);
    EXPECT_TRUE(status.recording_enabled);
    EXPECT_FALSE(status.error.has_value());

    disk->set(0, 0);
    EXPECT_DOUBLE_EQ(manager.get_storage_status().used_pct, 0.0) << "an empty volume is not a division by zero";
}

TEST_F(StorageManagerTest, UnreadableOrUnusableTargetIsReportedAsNotAccessible)
{
    // A failed query yields 100 % used with zero sizes, while the cap is still the configured one.
    // Callers have to look at is_accessible before they trust the percentage.
    disk->fail_with("No such device");
    StorageStatus status = manager.get_storage_status();
    EXPECT_FALSE(status.is_accessible);
    EXPECT_EQ(status.error, "No such device");
    EXPECT_DOUBLE_EQ(status.used_pct, 100.0);
    EXPECT_DOUBLE_EQ(status.total_gb, 0.0);
    EXPECT_DOUBLE_EQ(status.free_gb, 0.0);
    EXPECT_DOUBLE_EQ(status.max_quota_pct, 95.0);

    // The disk answers normally again, so only the path itself can make the target inaccessible in
    // this half.
    disk->set(100 * kGiB, 10 * kGiB);
    fs::remove_all(recordings);
    test::write_file(recordings, 10); // the folder is a file
    status = manager.get_storage_status();
    EXPECT_FALSE(status.is_accessible);
    EXPECT_TRUE(status.error.has_value() && !status.error->empty());
}

TEST_F(StorageManagerTest, StatusOfARealSmallVolume)
{
    test::TmpfsMount mount;
    QV_REQUIRE_MOUNT(mount);
    // Without an injected source the manager asks the real file system.
    StorageManager real(db.db());
    real.config().save("local", mount.path().string(), "", true, 300, 95.0);
    test::write_file(mount.path() / "ballast.bin", 16 << 20);

    const StorageStatus status = real.get_storage_status();
    ASSERT_TRUE(status.is_accessible);
    EXPECT_EQ(status.total_bytes, std::uint64_t{64} << 20);
    // The mount holds 64 MiB, so 16 MiB of ballast is 25 %. One MiB of slack covers what the file
    // system uses for itself. The total of 0.0625 GiB is shown as 0.1.
    EXPECT_NEAR(static_cast<double>(status.used_bytes), 16 << 20, 1 << 20);
    EXPECT_NEAR(status.used_pct, 25.0, 1.0);
    EXPECT_DOUBLE_EQ(status.total_gb, 0.1);
}

TEST_F(StorageManagerTest, WriteTestOnAUsableFolderCreatesItAndCleansUp)
{
    // Neither `new` nor `archive` exists yet, so the write test has to create both levels. The
    // blanks around the path must be trimmed, as the message repeats the bare path.
    const fs::path target = base.path() / "new" / "archive";
    const auto [ok, message] = manager.test_write_permissions("  " + target.string() + " ");
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "Successfully verified read and write access to " + target.string() + ".");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target)) << "the probe file is removed";
}

TEST_F(StorageManagerTest, WriteTestRefusesEmptyFileAndReadOnlyTargets)
{
    EXPECT_EQ(manager.test_write_permissions("   "),
              (std::pair<bool, std::string>{false, "Destination path cannot be empty."}));

    const fs::path file = base.path() / "plain.txt";
    test::write_file(file, 5);
    const auto [file_ok, file_message] = manager.test_write_permissions(file.string());
    EXPECT_FALSE(file_ok);
    // rfind with position 0 matches only at the start of the string, which makes this a prefix
    // test; the system's own error text follows.
    EXPECT_EQ(file_message.rfind("Permission or access error: ", 0), 0u) << file_message;

    // A read-only mount refuses writes even to root, whom permission bits would not stop.
    test::TmpfsMount read_only("size=1m,ro");
    QV_REQUIRE_MOUNT(read_only);
    const auto [ok, message] = manager.test_write_permissions(read_only.path().string());
    EXPECT_FALSE(ok);
    EXPECT_EQ(message.rfind("Permission or access error: Read-only file system", 0), 0u) << message;
}

TEST(StorageManagerInstance, IsOneObjectForTheWholeProcess)
{
    static test::ScopedBaseDir base; // outlive the process-wide manager
    static test::TestDatabase db;
    // Only this first call passes a database; the later calls without an argument must return the
    // same object, with the same recorder registry.
    StorageManager& first = StorageManager::instance(&db.db());
    EXPECT_EQ(&StorageManager::instance(), &first);
    EXPECT_EQ(first.get_recorder(9, "Gate"), StorageManager::instance().get_recorder(9, "Gate"));
}

TEST_F(StorageManagerTest, RecordersQuotaChecksAndSettingsSavesRunSideBySide)
{
    // Several cameras close chunks (each running the quota check) while the
    // settings page saves: every chunk must be indexed, nothing may race.
    set_and_reload("storage_chunk_seconds", "60");
    // At 20 % used the quota check has nothing to delete, so the file and row counts at the end
    // depend on recording alone.
    disk->set(100 * kGiB, 20 * kGiB);
    std::vector<std::shared_ptr<NonBlockingVideoRecorder>> cameras;
    for (int id = 1; id <= 3; ++id) {
        cameras.push_back(manager.get_recorder(id, "Cam " + std::to_string(id)));
        cameras.back()->start(25.0, {96, 72});
    }
    std::atomic<bool> saving{true};
    std::thread settings([&] {
        while (saving)
            manager.config().save("local", recordings.string(), "", true, 60, 90.0);
    });
    const QDateTime start = clock->now();
    for (int second = 0; second < 200; second += 2) {
        // The clock runs to 198 s in steps of 2 s, which crosses the 60 s chunk length several
        // times, so chunks close while settings are being saved.
        clock->set(start.addSecs(second));
        for (auto& camera : cameras)
            camera->submit_frame(test::noise_frame({96, 72}, second));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The flag must be cleared before the join, or the settings thread would loop for ever.
    saving = false;
    settings.join();
    manager.stop_all_recorders();

    std::size_t chunks = 0;
    for (int id = 1; id <= 3; ++id)
        chunks += db->get_recordings(id).size();
    EXPECT_EQ(chunks, test::files_below(recordings).size()) << "every file on disk is indexed";
    // Without this lower bound the equality above would also hold for zero files and zero rows.
    EXPECT_GE(chunks, 3u);
}

} // namespace
} // namespace qv
