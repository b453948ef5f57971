// The packaged systemd units as systemd itself rates their sandboxing.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Above this systemd-analyze calls a unit "MEDIUM" or worse.
constexpr double kMaxExposure = 4.0;

// Rates the unit files in the source tree, so a sandboxing option removed from either one shows up
// here as a higher exposure.
TEST(ServiceUnits, BothUnitsAreSandboxedToAnExposureOfFourOrLess)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed: the units' sandboxing is not rated";
    const QString units[] = {
        QStringLiteral(QV_SOURCE_DIR "/packaging/quorvantel@.service"),
        QStringLiteral(QV_SOURCE_DIR "/packaging/gateway/quorvantel-gateway.service"),
    };
    for (const QString& unit : units) {
        SCOPED_TRACE(unit.toStdString());
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Offline mode rates the file itself, without asking a running service manager about a
        // loaded unit.
        process.start(analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"), unit});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAll());
        // From a line ending in "x.service: 3.1 OK" this captures 3.1.
        const QRegularExpressionMatch level =
            QRegularExpression(QStringLiteral("Overall exposure level for \\S+: (\\d+\\.\\d)")).match(output);
        // Must stop the test here: a missing level would be captured as empty text, convert to 0
        // and pass the limit below.
        ASSERT_TRUE(level.hasMatch()) << output.toStdString();
        EXPECT_LE(level.captured(1).toDouble(), kMaxExposure) << output.toStdString();
    }
}

} // namespace
} // namespace qv::test
