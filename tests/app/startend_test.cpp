// The real program where its keyboard hook cannot start (no X display, Qt's
// offscreen platform): it says so in a box while it starts. An end asked for
// while the box is open (the session ends with a termination signal, or a
// second start with -shutdown) saves and ends the program; it is not left
// waiting in the box.
#include "tests/support/ProgramLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

TEST(ProgramStart, AnEndAskedForWhileTheHookFailureIsShownEndsTheProgram)
{
    const QString program = qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "termination signal" : "second start with -shutdown");
        testsupport::TempDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env = testsupport::withProgramHome(env, home.path());

        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program, {QStringLiteral("-debug")});
        ASSERT_TRUE(first.waitForStarted(10000));
        const auto log = [&] { return testsupport::debugLogText(home.path()); };
        const bool boxShown = testsupport::waitFor([&] { return log().contains("Keyboard hook failed"); }, 30000);
        if (!boxShown) {
            first.kill();
            first.waitForFinished();
        }
        ASSERT_TRUE(boxShown) << qPrintable(log());

        if (bySignal) {
            first.terminate(); // SIGTERM
        } else {
            QProcess second;
            second.setProcessEnvironment(env);
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.start(program, {QStringLiteral("-shutdown")});
            EXPECT_TRUE(second.waitForFinished(40000));
            EXPECT_EQ(second.exitCode(), 0) << "the running program took the request";
        }
        const bool ended = first.waitForFinished(20000);
        if (!ended) {
            first.kill();
            first.waitForFinished();
        }
        ASSERT_TRUE(ended) << qPrintable(log());
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(log().contains("Ending without questions"));
        EXPECT_TRUE(log().contains("Closing..."));
        EXPECT_TRUE(QFile::exists(home.path("config/Kestrova/config.xml")));
    }
}
