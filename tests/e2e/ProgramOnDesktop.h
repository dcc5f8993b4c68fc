#pragma once
// The program under Xvfb with its own home, beside another program (a Tk
// text field that keeps its content, and the clipboard as it sees it, in two
// files): what the desktop tests of the program share.
#include "tests/support/ProgramLog.h"
#include "tests/support/TargetWindowScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The target: a Tk text field keeping its content and the clipboard in files.
const char* const kTarget = testsupport::kTargetWindowScript;

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << qPrintable(x.error());
        env = x.programEnvironment(home.path());
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    QString debugLog() const { return testsupport::debugLogText(home.path()); }
    // Starts the program with its debug log and waits until its keyboard
    // hook is ready.
    void startProgram()
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Hook Ready"); }, 30000)) << qPrintable(debugLog());
    }
    void type(const QString& text) { x.run({"xdotool", "type", "--delay", "40", text}); }

    testsupport::XvfbSession x;
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess program;
};

} // namespace
