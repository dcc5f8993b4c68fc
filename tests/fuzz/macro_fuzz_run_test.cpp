// Builds and runs each fuzz target (tests/fuzz: the macro language, the
// phrase-file, RTF and import readers) for a bounded time, through
// scripts/sanitize.sh --only fuzz in a sanitized clang build of its own
// (build/fuzz). scripts/test.sh leaves this test out when its sanitizer stage
// builds and runs the same fuzzers. It uses the processors ctest grants it
// (KESTROVA_FUZZ_JOBS). Skipped where clang is not installed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

int runStep(const QString& program, const QStringList& args, int timeoutMs, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        *output = QString::fromLocal8Bit(p.readAll()) + QStringLiteral("\n(timed out)");
        return -2;
    }
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

} // namespace

TEST(MacroFuzz, RunsForABoundedTime)
{
    const QString clang = QStandardPaths::findExecutable(QStringLiteral("clang++"));
    if (clang.isEmpty())
        GTEST_SKIP() << "clang++ not installed";
    const QByteArray src = qgetenv("KESTROVA_SOURCE_DIR");
    const QByteArray build = qgetenv("KESTROVA_BUILD_DIR");
    if (src.isEmpty() || build.isEmpty())
        GTEST_SKIP() << "run through ctest";
    const QString fuzzBuild = qEnvironmentVariable("KESTROVA_FUZZ_DIR", QString::fromLocal8Bit(build) + QStringLiteral("/fuzz"));
    const QString jobs = QString::number(std::max(1, qEnvironmentVariableIntValue("KESTROVA_FUZZ_JOBS")));
    qputenv("KESTROVA_SANITIZE_BUILD", fuzzBuild.toLocal8Bit());
    qputenv("JOBS", jobs.toLocal8Bit());
    // The build, then two targets of 20 s each, eleven import readers of 8 s each and the RTF
    // reader's fixed runs, plus their start-up and final corpus merge, `jobs` of them at a time.
    QString out;
    EXPECT_EQ(runStep(QStringLiteral("bash"),
                      {QString::fromLocal8Bit(src) + QStringLiteral("/scripts/sanitize.sh"), QStringLiteral("--only"),
                       QStringLiteral("fuzz")},
                      1700000, &out),
              0)
        << out.toStdString();
}
