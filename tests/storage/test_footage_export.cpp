// Export of a recorded segment: the proposed file name, and the copy's
// failures on real small file systems (full, read-only), which must leave
// neither a truncated export nor a ".partial" file behind.

#include "storage/footage_export.h"
#include "storage/footage_export_worker.h"
#include "storage_test_support.h"
#include "support/event_loop.h"
#include "support/stream_servers.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <functional>
#include <cstring>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Follows an export from its proposed file name through the copy to the worker that runs it in the
// background. copy_with_times returns nothing on success and an error text on failure, and the
// worker passes that outcome on through its finished signal, with an empty text for success. Tests
// of the worker therefore process events until running() turns false before they look at the
// results. Disk failures come from small tmpfs mounts and not from simulated errors.
TEST(FootageExport, FileNameKeepsOnlySafeCharactersOfTheCamera)
{
    struct Case {
        const char* camera;
        const char* expected;
    };
    // Letters, digits, underscore and hyphen stay and everything else is dropped, so "../../etc/x"
    // becomes "etcx" and cannot point out of the chosen folder. A name with nothing left becomes
    // "Camera". The times lose their colons, giving 080000_to_080500.
    const Case cases[] = {
        {"Lobby", "Quorvantel_Lobby_2026-03-14_080000_to_080500.mp4"},
        {"Front Door #2", "Quorvantel_FrontDoor2_2026-03-14_080000_to_080500.mp4"},
        {"../../etc/x", "Quorvantel_etcx_2026-03-14_080000_to_080500.mp4"},
        {"gate_1-b", "Quorvantel_gate_1-b_2026-03-14_080000_to_080500.mp4"},
        {"  ", "Quorvantel_Camera_2026-03-14_080000_to_080500.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(export_file_name(c.camera, "2026-03-14", "08:00:00 - 08:05:00"), c.expected) << c.camera;
}

// Gives each test a recorded file of 2 MiB, a size chosen against the mounts below: too large for
// the 1 MiB disk, small enough for the 8 MiB one.
class FootageExportDisk : public ::testing::Test {
protected:
    FootageExportDisk() { write_file(source_, 2 * 1024 * 1024); }

    // The copy failed with the reason given, and nothing is left at the target.
    void expect_failed_cleanly(const fs::path& target, const std::string& reason)
    {
        const auto error = copy_with_times(source_, target);
        // Stops before the error is dereferenced in the next check.
        ASSERT_TRUE(error.has_value()) << target;
        EXPECT_EQ(*error, reason);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target.string() + ".partial"));
        EXPECT_EQ(fs::file_size(source_), 2u * 1024 * 1024) << "the recorded file is untouched";
    }

    TempDir dir_;
    // Built from dir_, so it has to stay declared after it.
    fs::path source_ = dir_.path() / "cam_1" / "chunk.mp4";
};

TEST_F(FootageExportDisk, FullDiskLeavesNoTruncatedExport)
{
    // Half of the recording fits, so the copy can fail after data was already written, which is
    // when a truncated file could stay behind.
    TmpfsMount small("size=1m");
    QV_REQUIRE_MOUNT(small);
    expect_failed_cleanly(small.path() / "clip.mp4", std::strerror(ENOSPC));
}

TEST_F(FootageExportDisk, ReadOnlyDiskIsReportedAsSuch)
{
    TmpfsMount disk("size=8m");
    QV_REQUIRE_MOUNT(disk);
    // The disk is mounted writable and then switched to read-only. As it has room for the file,
    // the error can only come from the write protection.
    ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    expect_failed_cleanly(disk.path() / "clip.mp4", std::strerror(EROFS));
}

TEST_F(FootageExportDisk, TargetFolderMissingOrTheRecordedFileItself)
{
    expect_failed_cleanly(dir_.path() / "nowhere" / "clip.mp4", std::strerror(ENOENT));
    // Opening the recording as its own target would truncate it before a byte was read. The copy
    // must refuse first, and the size check proves that the recording survived.
    const auto error = copy_with_times(source_, source_);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "the target is the recorded file itself");
    EXPECT_EQ(fs::file_size(source_), 2u * 1024 * 1024);
}

TEST_F(FootageExportDisk, WorkerReportsOnceAndRunsOneExportAtATime)
{
    ensure_core_application();
    FootageExportWorker worker;
    std::vector<std::pair<QString, QString>> results;
    QObject::connect(&worker, &FootageExportWorker::finished,
                     [&](const QString& target, const QString& error) { results.emplace_back(target, error); });
    const fs::path target = dir_.path() / "clip.mp4";
    ASSERT_TRUE(worker.start(source_, target));
    // A start during a running export is refused, not queued: second.mp4 must still be missing
    // after the first one has finished.
    EXPECT_FALSE(worker.start(source_, dir_.path() / "second.mp4")) << "a second export while one runs";
    ASSERT_TRUE(process_events_until([&] { return !worker.running(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].first, QString::fromStdString(target.string()));
    EXPECT_TRUE(results[0].second.isEmpty()) << results[0].second.toStdString();
    EXPECT_EQ(fs::file_size(target), fs::file_size(source_));
    EXPECT_FALSE(fs::exists(dir_.path() / "second.mp4"));

    // The same worker takes a new export once the last one is done. Two results after three calls
    // to start show that the refused call reported nothing.
    ASSERT_TRUE(worker.start(source_, dir_.path() / "nowhere" / "clip.mp4"));
    ASSERT_TRUE(process_events_until([&] { return !worker.running(); }));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].second.toStdString(), std::strerror(ENOENT));
}

TEST_F(FootageExportDisk, WorkerLooksForAFileIndexedOnAnotherDriveBelowTheArchive)
{
    ensure_core_application();
    FootageExportWorker worker;
    // Starts with a text that is not empty, so a signal that never arrives cannot pass for
    // success.
    QString error = "not finished";
    QObject::connect(&worker, &FootageExportWorker::finished,
                     [&](const QString&, const QString& reported) { error = reported; });
    // The index still names the drive the file came from; it lies in the archive folder now.
    const fs::path indexed = dir_.path() / "old-drive" / source_.filename();
    const fs::path target = dir_.path() / "clip.mp4";
    // The third argument is the archive folder to search. The indexed path shares only its file
    // name with the real location, so the name alone must be enough to find it.
    ASSERT_TRUE(worker.start(indexed, target, source_.parent_path()));
    ASSERT_TRUE(process_events_until([&] { return !worker.running(); }));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(fs::file_size(target), fs::file_size(source_));
}

TEST(FootageExportWorker, ACopyThatThrowsIsReportedAndTheWorkerDoesNotStayRunning)
{
    ensure_core_application();
    struct NotAStdException {};
    // The second copy throws a type outside the std::exception family, which a handler for
    // std::exception alone would let through.
    const std::function<std::optional<std::string>(const fs::path&, const fs::path&)> copies[] = {
        [](const fs::path&, const fs::path&) -> std::optional<std::string> { throw fs::filesystem_error("share lost", std::make_error_code(std::errc::io_error)); },
        [](const fs::path&, const fs::path&) -> std::optional<std::string> { throw NotAStdException{}; },
    };
    for (const auto& copy : copies) {
        // The copy function handed in replaces the real one, so the paths given to start need not
        // exist.
        FootageExportWorker worker(nullptr, copy);
        std::vector<QString> errors;
        QObject::connect(&worker, &FootageExportWorker::finished,
                         [&](const QString&, const QString& error) { errors.push_back(error); });
        ASSERT_TRUE(worker.start("/nowhere/in.mp4", "/nowhere/out.mp4"));
        ASSERT_TRUE(process_events_until([&] { return !worker.running(); }, std::chrono::seconds(5)));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_FALSE(errors[0].isEmpty()) << "a failure is never reported as a finished export";
        EXPECT_TRUE(worker.start("/nowhere/in.mp4", "/nowhere/out.mp4")) << "the next export can start";
        // Waits for the second run as well, because its report writes into errors, which is
        // destroyed before the worker at the end of the loop body.
        ASSERT_TRUE(process_events_until([&] { return !worker.running(); }, std::chrono::seconds(5)));
    }
}

} // namespace
} // namespace qv::test
