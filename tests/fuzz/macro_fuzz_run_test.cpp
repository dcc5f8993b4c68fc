// Runs each fuzz target (a separate clang project, see
// tests/fuzz/CMakeLists.txt: the macro language, the phrase-file, RTF and
// import readers) for a bounded time. The main build builds them into
// build/fuzz; where it did not, this test configures and builds them. It
// uses the processors ctest grants it (KESTROVA_FUZZ_JOBS). Skipped where
// clang is not installed.
#include <gtest/gtest.h>

#include <QDir>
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
    const QString fuzzSrc = QString::fromLocal8Bit(src) + QStringLiteral("/tests/fuzz");
    const QString fuzzBuild = qEnvironmentVariable("KESTROVA_FUZZ_DIR", QString::fromLocal8Bit(build) + QStringLiteral("/fuzz"));
    const QString jobs = QString::number(std::max(1, qEnvironmentVariableIntValue("KESTROVA_FUZZ_JOBS")));
    QString out;
    QStringList configure{QStringLiteral("-S"), fuzzSrc, QStringLiteral("-B"), fuzzBuild,
                          QStringLiteral("-DCMAKE_CXX_COMPILER=") + clang, QStringLiteral("-DFUZZ_SECONDS=20")};
    if (!QStandardPaths::findExecutable(QStringLiteral("ninja")).isEmpty())
        configure << QStringLiteral("-G") << QStringLiteral("Ninja");
    if (QDir(fuzzBuild).exists(QStringLiteral("CMakeCache.txt")))
        configure = QStringList{QStringLiteral("-S"), fuzzSrc, QStringLiteral("-B"), fuzzBuild};
    ASSERT_EQ(runStep(QStringLiteral("cmake"), configure, 300000, &out), 0) << out.toStdString();
    ASSERT_EQ(runStep(QStringLiteral("cmake"), {QStringLiteral("--build"), fuzzBuild, QStringLiteral("--parallel"), jobs}, 480000, &out), 0)
        << out.toStdString();
    // Two targets of 20 s each, eleven import readers of 8 s each and the RTF reader's fixed
    // runs, plus their start-up and final corpus merge, `jobs` of them at a time.
    EXPECT_EQ(runStep(QStringLiteral("ctest"), {QStringLiteral("--test-dir"), fuzzBuild, QStringLiteral("--output-on-failure"),
                                                 QStringLiteral("--parallel"), jobs},
                      1500000, &out),
              0)
        << out.toStdString();
}
