// The real program where its keyboard hook cannot start (no X display, Qt's
// offscreen platform): it says so in a box while it starts. A termination
// signal while the box is open (the session ends) saves and ends the program;
// it is not left waiting in the box.
#include "tests/support/ProgramLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

TEST(ProgramStart, TerminationWhileTheHookFailureIsShownEndsTheProgram)
{
    testsupport::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env = testsupport::withProgramHome(env, home.path());

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {QStringLiteral("-debug")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto log = [&] { return testsupport::debugLogText(home.path()); };
    const bool boxShown = testsupport::waitFor([&] { return log().contains("Keyboard hook failed"); }, 30000);
    if (!boxShown) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(boxShown) << qPrintable(log());

    program.terminate(); // SIGTERM
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << qPrintable(log());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(log().contains("Session is ending"));
    EXPECT_TRUE(log().contains("Closing..."));
    EXPECT_TRUE(QFile::exists(home.path("config/Kestrova/config.xml")));
}
