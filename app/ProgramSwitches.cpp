// Switches that change how the running program behaves: no tool tips
// ("-nohints"), unexpected errors logged also while closing ("-allerrors"),
// the portable program's notice and the drive it runs from.
#include "app/Program.h"

#include "components/StandardDialogs.h"
#include "store/FileStorage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

namespace {

// Swallows the tool tips of every window ("-nohints").
class NoToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        return e->type() == QEvent::ToolTip || e->type() == QEvent::WhatsThis;
    }
};

// How often the portable program looks whether its drive is still there.
constexpr int kDriveCheckMs = 2000;

} // namespace

void Program::applySwitches()
{
    if (!cmd_.doHints && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(new NoToolTips(this));
        log(QStringLiteral("Hints switched off"), true);
    }
}

void Program::UnexpectedError(const QString& text)
{
    // Nothing is shown to the user; while the program closes only with "-allerrors".
    if (appClosing_ && !cmd_.doAllErrors)
        return;
    log(QStringLiteral("Unexpected Error: ") + text, true, 8);
}

void Program::showPortableNotice()
{
    if (folders_.DoPortable && CanShowDialog(odUSB))
        ShowOptionalDialog(odUSB);
}

void Program::watchProgramDrive()
{
    // A portable program whose drive goes away writes nothing more: the
    // phrase files and settings lived there.
    if (!folders_.DoPortable || folders_.ExeFolder.isEmpty())
        return;
    auto* timer = new QTimer(this);
    timer->setInterval(kDriveCheckMs);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (QFileInfo::exists(folders_.ExeFolder))
            return;
        timer->stop();
        ProgramDriveRemoved();
    });
    timer->start();
}

void Program::ProgramDriveRemoved()
{
    if (driveRemoved_)
        return;
    driveRemoved_ = true;
    FileStorageSettings().SavingDisabled = true;
    log(QStringLiteral("The program's drive was removed: nothing is saved any more"), true, 1);
    ExitProgram();
}
