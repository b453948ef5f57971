// The quorvantel-gateway Debian package that scripts/package builds, unpacked
// into a throw-away root (dpkg -x), and the exposure of its systemd unit.

#include "pg_cluster.h"

#include <gtest/gtest.h>

#include <regex>

namespace qv::gateway::test {
namespace {

namespace fs = std::filesystem;

// The newest quorvantel-gateway_*.deb in the package folder, or an empty path.
fs::path built_package()
{
    std::string newest = output_of("ls -t " QV_PACKAGE_DIR "/quorvantel-gateway_*.deb 2>/dev/null | head -n 1");
    while (!newest.empty() && newest.back() == '\n')
        newest.pop_back();
    return newest;
}

TEST(GatewayPackage, TheUnpackedProgramReportsItsVersionBesideItsPageUnitAndSettings)
{
    const fs::path deb = built_package();
    if (deb.empty())
        GTEST_SKIP() << "no gateway package in " << QV_PACKAGE_DIR << ": run scripts/package first";
    const fs::path root = fs::temp_directory_path() / ("qv-gateway-package-" + std::to_string(getpid()));
    fs::remove_all(root);
    ASSERT_EQ(run("dpkg -x '" + deb.string() + "' '" + root.string() + "'"), 0);
    EXPECT_EQ(output_of((root / "usr/bin/quorvantel-gateway").string() + " --version"), "quorvantel-gateway 1.0.0\n");
    for (const char* file : {"usr/share/quorvantel-gateway/web/index.html", "lib/systemd/system/quorvantel-gateway.service",
                             "etc/default/quorvantel-gateway", "usr/lib/sysusers.d/quorvantel-gateway.conf",
                             "usr/share/man/man8/quorvantel-gateway.8.gz"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    fs::remove_all(root);
}

TEST(GatewayPackage, TheServiceUnitsExposureIsAtMostFour)
{
    if (run("command -v systemd-analyze >/dev/null") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    const std::string report = output_of("systemd-analyze security --offline=yes " QV_GATEWAY_UNIT " 2>&1");
    std::smatch level;
    ASSERT_TRUE(std::regex_search(report, level, std::regex(R"(Overall exposure level for \S+: (\d+\.\d+))")))
        << report;
    std::printf("[ measure  ] quorvantel-gateway.service exposure: %s\n", level[1].str().c_str());
    EXPECT_LE(std::stod(level[1].str()), 4.0) << report;
}

} // namespace
} // namespace qv::gateway::test
