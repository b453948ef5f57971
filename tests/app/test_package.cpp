// The Debian package that scripts/package builds, unpacked into a throw-away
// root (dpkg -x): the installed program reports its version, and runs
// headless against a loopback RTSP camera, recording and indexing it under
// its data folder and ending cleanly on SIGTERM.

#include "app/headless_check.h"
#include "app/program_run.h"
#include "support/child_process.h"
#include "support/stream_servers.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {
namespace fs = std::filesystem;

// The newest quorvantel_*.deb in the package folder (not the gateway's), or an empty path.
fs::path built_package()
{
    fs::path newest;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(QV_PACKAGE_DIR, ec))
        if (entry.path().extension() == ".deb" && entry.path().filename().string().rfind("quorvantel_", 0) == 0 &&
            (newest.empty() || fs::last_write_time(entry.path()) > fs::last_write_time(newest)))
            newest = entry.path();
    return newest;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path deb = built_package();
        if (deb.empty())
            GTEST_SKIP() << "no package in " << QV_PACKAGE_DIR << ": run scripts/package first";
        const auto unpacked = run_and_read({"dpkg", "-x", deb.string(), root_.path().string()}, 60000);
        ASSERT_TRUE(unpacked) << "dpkg -x " << deb;
        ASSERT_TRUE(fs::is_regular_file(program())) << program();
    }
    fs::path program() const { return root_ / "usr" / "bin" / "quorvantel"; }

    TempDir root_;
};

TEST_F(Package, TheInstalledProgramReportsItsVersion)
{
    ProgramRun run(program(), {"--version"}, {});
    EXPECT_EQ(run.wait_for_exit(30000), 0);
    EXPECT_NE(run.output().find("Quorvantel 1.0.0"), std::string::npos) << run.output();
}

TEST_F(Package, TheInstalledProgramRecordsHeadlessIntoItsDataFolder)
{
    StreamServer camera(StreamServer::Kind::Rtsp, free_local_port());
    ASSERT_TRUE(camera.start());
    TempDir data;
    prepare_single_camera(data.path(), camera.url());
    check_headless_recording(program(), data.path(), 20);
    // Models came from the package's share folder: the engine found them.
    const std::string log = read_text(data / "logs" / "quorvantel.log");
    EXPECT_EQ(log.find("model missing"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error loading models"), std::string::npos) << log;
}

} // namespace
} // namespace qv::test
