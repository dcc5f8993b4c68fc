// The program-hotkeys dialog in the running program: Esc in its key field
// closes it, and -shutdown ends the program while it is open.
#include "store/FileNode.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
struct ProgramHotkeysDialog : ProgramOnDesktop {
    // Asks the running program for the dialog through a second start, then waits for a window
    // titled exactly "Program hotkeys" and returns its id, or an empty string if none shows.
    QString openDialog()
    {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"wqx://execctrl:ProgramHotkeysAct"});
        second.waitForFinished(40000);
        QString id;
        if (!testsupport::waitFor([&] { return !(id = visibleWindow(title)).isEmpty(); }))
            return QString();
        // Repeats the activation until xdotool reports this window as active, so the keys the test
        // sends next reach the dialog.
        testsupport::waitFor([&] {
            x.run({"xdotool", "windowactivate", "--sync", id});
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            return active.trimmed() == id.toLatin1();
        });
        return id;
    }
    const QString title = QStringLiteral("^Program hotkeys$");
};
} // namespace

TEST_F(ProgramHotkeysDialog, EscapeClosesItAndShutdownEndsTheProgram)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    ASSERT_FALSE(openDialog().isEmpty()) << qPrintable(debugLog().right(3000));
    // The Escape goes to the dialog's key field, which openDialog made active.
    x.key({"Escape"});
    EXPECT_TRUE(testsupport::waitFor([&] { return visibleWindow(title).isEmpty(); })) << "Esc closed the dialog";

    // Opened again so that -shutdown is tried while the dialog is still up.
    ASSERT_FALSE(openDialog().isEmpty());
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-shutdown"});
    EXPECT_TRUE(second.waitForFinished(40000));
    EXPECT_TRUE(program.waitForFinished(30000)) << "-shutdown ended the program";
    // Prints only the tail of the debug log, and only when a check failed.
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
