// The program's log file: bounded by rotation, and a line that keeps coming
// is counted instead of written each time.

#include "support/temp_dir.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LogFileTest : public ::testing::Test {
protected:
    ~LogFileTest() override { close_log_file(); }

    fs::path file() const { return dir_.path() / "logs" / "quorvantel.log"; }
    fs::path numbered(int n) const { return fs::path(file().string() + "." + std::to_string(n)); }

    TempDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 17), QTime(14, 2, 11)));
    ScopedClock scoped_clock_{clock_};
};

TEST_F(LogFileTest, TheFileRotatesBySizeAndKeepsOnlyTheNewestFiles)
{
    ASSERT_TRUE(open_log_file(file(), LogFileLimits{1000, 2, std::chrono::seconds{0}}));
    for (int i = 0; i < 100; ++i)
        log_line("Camera", "line " + std::to_string(i) + " of a camera that keeps talking");
    close_log_file();

    for (const fs::path& path : {file(), numbered(1), numbered(2)}) {
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_LE(fs::file_size(path), 1000u) << path;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    EXPECT_FALSE(fs::exists(numbered(3)));
    EXPECT_NE(read_all(file()).find("[Camera] line 99 of"), std::string::npos) << "the newest line is in the file";
    EXPECT_NE(read_all(numbered(1)).find("line 80 of"), std::string::npos) << ".1 holds the lines before";
}

TEST_F(LogFileTest, ARepeatedLineIsCountedAndTheCountWrittenWhenItsWindowEnds)
{
    ASSERT_TRUE(open_log_file(file(), LogFileLimits{1 << 20, 2, std::chrono::seconds{600}}));
    for (int i = 0; i < 200; ++i) {
        log_line("Camera", "Office Door offline: connection refused");
        clock_->advance_seconds(1);
    }
    log_line("Camera", "Lobby online");
    std::string text = read_all(file());
    EXPECT_EQ(count_of(text, "Office Door offline"), 1);
    EXPECT_EQ(count_of(text, "Lobby online"), 1);

    clock_->advance_seconds(600);
    log_line("Camera", "Office Door offline: connection refused");
    text = read_all(file());
    EXPECT_NE(text.find("[Camera] Office Door offline: connection refused … repeated 199 more times since "
                        "2026-12-17 14:02:11\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "Office Door offline"), 3) << "the first line, its count, and the new window's first";

    // A clock set back ends the windows too.
    log_line("Camera", "Office Door offline: connection refused");
    clock_->advance_seconds(-3600);
    log_line("Camera", "Clock set back");
    EXPECT_EQ(count_of(read_all(file()), "Office Door offline: connection refused … repeated 1 more time since"), 1);
}

TEST_F(LogFileTest, ClosingWritesWhatIsStillCounted)
{
    ASSERT_TRUE(open_log_file(file()));
    for (int i = 0; i < 3; ++i)
        log_line("Storage", "Share not mounted");
    close_log_file();
    EXPECT_EQ(count_of(read_all(file()), "[Storage] Share not mounted … repeated 2 more times since"), 1);
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedLeavesTheLinesOnStandardOutput)
{
    fs::create_directories(file()); // a folder where the file should be
    EXPECT_FALSE(open_log_file(file()));
    testing::internal::CaptureStdout();
    log_line("Camera", "still heard");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Camera] still heard\n");
}

} // namespace
} // namespace qv::test
