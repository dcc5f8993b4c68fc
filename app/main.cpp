// The program: one instance per user session lives in the tray; a second
// start hands its request to the running one and ends (exit code 0 when it
// was taken, 1 when no instance answered, 2 when it was refused, or when
// the file it was to open or import is none the program can open or import). A start
// whose lock file or its folder cannot be used ends with 3. A start that
// ends without its request carried out says why.
#include "app/AppFolders.h"
#include "app/DesktopProgram.h"
#include "app/ProgramApplication.h"
#include "app/SingleInstance.h"
#include "app/StartupTrace.h"
#include "app/settings/CommandLine.h"
#include "mainwindow/Texts.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "platform/Platform.h"
#include "store/PhraseFileReadAhead.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <X11/Xlib.h>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kCannotStart = 3;
// How long the box of a start that gives up stays: a script that started
// the program gets its exit status without anyone clicking.
constexpr int kGiveUpBoxMs = 5000;

// Whether a box can be shown: the X display of the session is there (the
// application object would end the process without one).
bool screenToShow()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || (!platform.isEmpty() && !platform.startsWith(QLatin1StringView("xcb"))))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

// A start that ends without doing what it was asked says why: on the error
// output at once, and, unless that is a terminal the user reads, in a box
// where there is a screen for one, which closes by itself after a few
// seconds. The box never takes the focus: the running program may be typing
// a text into the window in front (another start's request).
int endSayingWhy(int argc, char** argv, const QString& why, int exitCode)
{
    std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!::isatty(STDERR_FILENO) && screenToShow()) {
        QApplication app(argc, argv);
        QMessageBox box(QMessageBox::Critical, MwText(825), why, QMessageBox::Ok);
        box.setAttribute(Qt::WA_ShowWithoutActivating);
        box.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        QTimer::singleShot(kGiveUpBoxMs, &box, &QMessageBox::reject);
        box.exec();
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    StartupSteps().Step(QStringLiteral("libraries loaded"));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    const InstanceNames instanceNames = InstanceNames::Default();
    InstanceServer instance(instanceNames);
    if (!instance.TryLock()) {
        // Without a lock of our own the program does not run: two copies
        // would work on the same phrase files.
        if (!instance.HeldElsewhere())
            return endSayingWhy(argc, argv, LockProblem(instanceNames, instance), kCannotStart);
        // Second instance: no window, at most one request, then end. When
        // the running instance ends before it listens, this start takes the
        // lock and is the first one (its request is its own start request).
        // A file to open or import that the running one could only refuse
        // is refused here, so that the exit status says so.
        if (const ForwardRequest r = ClassifySecondInstanceArgs(args); r.send && (r.code == icOpen || r.code == icImport))
            if (const QString problem = r.code == icOpen ? OpenOrImportProblem(r.text, ImportCheck::WholeFile)
                                                         : ImportProblem(r.text, ImportCheck::WholeFile);
                !problem.isEmpty())
                return endSayingWhy(argc, argv, problem, int(SendResult::Refused));
        QString why;
        const SendResult sent =
            ForwardToRunningInstance(instanceNames, args, [&instance] { return instance.TryLock(); }, &why);
        if (sent == SendResult::Refused || sent == SendResult::NotReached)
            return endSayingWhy(argc, argv, SecondStartProblem(sent, why), int(sent));
        if (sent == SendResult::Accepted)
            return 0;
    }

    // The session bus's launcher runs while the program comes up.
    platform::lookUpSessionBusAhead();
    // The default phrase file is read while the display and the window
    // system come up; its load takes what was read (store/PhraseFileReadAhead.h).
    PhraseFileReadAhead readAhead([args] { return DefaultPhraseFileBeforeApplication(args); });
    // So are the X connections of the key simulation, the window look-ups
    // and the global hotkeys.
    platform::prepareX11();
    ProgramApplication app(argc, argv);
    StartupSteps().Step(QStringLiteral("application made"));
    DesktopProgram program(args, instance);
    return program.Run();
}
