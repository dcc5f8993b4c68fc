// The program: one instance per user session lives in the tray; a second
// start hands its request to the running one and ends (exit code 0 when it
// was taken, 1 when no instance answered, 2 when it was refused).
#include "app/AppFolders.h"
#include "app/DesktopProgram.h"
#include "app/ProgramApplication.h"
#include "app/SingleInstance.h"
#include "app/StartupTrace.h"
#include "platform/Platform.h"
#include "store/PhraseFileReadAhead.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv)
{
    StartupSteps().Step(QStringLiteral("libraries loaded"));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    const InstanceNames instanceNames = InstanceNames::Default();
    InstanceServer instance(instanceNames);
    // Without a folder of our own the program runs unguarded rather than
    // hand requests (file paths) to a folder someone else controls.
    if (instanceNames.error.isEmpty() && !instance.TryLock()) {
        // Second instance: no window, at most one request, then end.
        QCoreApplication app(argc, argv);
        return int(ForwardToRunningInstance(instanceNames, args));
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
    DesktopProgram program(args, instance, instanceNames);
    return program.Run();
}
