// A phrase file that failed to load or save: the error report, the user's
// choice (read-only, the backup, ignore) and the restore from the backup.
#include "app/Program.h"

#include "mainwindow/Texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>

namespace {

// Ids passed to MwText for the captions and messages that the error and warning dialogs below
// show.
enum : int {
    txtErrorCaption = 825,
    txtInfoCaption = 837,
    txtQuestionCaption = 840,
    txtWarningCaption = 823,
    txtBlockedWriting = 910,
    txtLoadFailed = 911,
    txtIgnoreQuestion = 912,
    txtRestored = 913,
    txtReadOnly = 917,
    txtWarningMessage = 960,
    txtSaveWarning = 2217,
};

} // namespace

// Returns false when no log folder is set or error.txt cannot be opened, and otherwise the result
// of commit. LogFolder is joined to the file name without a separator, so it is expected to end
// with one. Each report replaces the previous one.
bool Program::writeErrorReport(const QString& errorText, const QString& fileName)
{
    if (folders_.LogFolder.isEmpty())
        return false;
    QDir().mkpath(folders_.LogFolder);
    QString body = errorText;
    // The three replaces first fold CRLF and lone CR into LF, then widen every LF to CRLF. For
    // example, "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n", with no line ending doubled.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QString report = QStringLiteral("Error log: \r\n") + ApplicationTitle() + QLatin1Char(' ')
                     + QCoreApplication::applicationVersion() + QStringLiteral("\r\n") + body
                     + QStringLiteral("\r\nSystem: ") + QSysInfo::prettyProductName();
    if (!fileName.isEmpty())
        report += QStringLiteral("\r\nPhrase file: ") + fileName;
    // QSaveFile writes to a temporary file and replaces error.txt only on commit, so a reader
    // never sees a half-written report.
    QSaveFile f(folders_.LogFolder + QStringLiteral("error.txt"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(report.toUtf8());
    return f.commit();
}

bool Program::restoreFromBackup(const QString& fileName)
{
    const QString backup = fileName + QStringLiteral(".bak");
    if (!QFileInfo::exists(backup))
        return false;
    // The damaged file is kept beside it, under a name that is not in use.
    QString kept;
    if (QFileInfo::exists(fileName)) {
        const QString base = fileName + QStringLiteral(".damaged-")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        kept = base;
        // Tries base, then base-2, base-3 and so on until a name is free. Two restores within the
        // same second therefore do not collide.
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = base + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(fileName, kept))
            return false;
    }
    // QFile::copy does not overwrite an existing target, which is why the original had to be
    // renamed out of the way first.
    if (!QFile::copy(backup, fileName)) {
        if (!kept.isEmpty())
            QFile::rename(kept, fileName);
        return false;
    }
    // Owner write permission is added so that the restored file can be saved again even when the
    // backup was read-only.
    QFile::setPermissions(fileName, QFile::permissions(fileName) | QFileDevice::WriteOwner);
    QString error;
    // With no phrase store loaded, the file is only replaced on disk.
    if (s_.phrases && !s_.phrases->ReloadFile(fileName, &error))
        log(QStringLiteral("Reloading failed: ") + error, true, 1);
    return true;
}

// The error is logged and reported before anything else, even when there is no UI. Kind 1 blocks
// writing to the file, and kind 2 only shows the error with a save warning. Any other kind asks
// the user how to go on.
void Program::FileError(int kind, const QString& errorText, const QString& fileName)
{
    log(errorText, true, 1);
    writeErrorReport(errorText, fileName);
    if (!s_.errorUi)
        return;
    if (kind == 1) {
        if (s_.phrases)
            s_.phrases->BlockWriting(fileName);
        s_.errorUi->ShowError(MwText(txtErrorCaption), errorText + QStringLiteral("\n\n") + MwText(txtBlockedWriting));
        return;
    }
    if (kind == 2) {
        s_.errorUi->ShowError(MwText(txtErrorCaption), errorText + QStringLiteral("\n\n") + MwText(txtSaveWarning));
        return;
    }
    const bool canRestore = QFileInfo::exists(fileName + QStringLiteral(".bak"));
    const auto choice = s_.errorUi->AskLoadFailure(MwText(txtErrorCaption),
                                                   errorText + QStringLiteral("\n\n") + MwText(txtLoadFailed), canRestore);
    switch (choice) {
    case IFileErrorUI::ReadOnly:
        s_.errorUi->ShowInformation(MwText(txtInfoCaption), MwText(txtReadOnly));
        if (s_.phrases)
            s_.phrases->BlockWriting(fileName);
        break;
    case IFileErrorUI::RestoreBackup:
        // The information is shown before the restore is tried. If the restore fails, a second
        // error follows that shows only the file name.
        s_.errorUi->ShowInformation(MwText(txtInfoCaption), MwText(txtRestored));
        if (!restoreFromBackup(fileName))
            s_.errorUi->ShowError(MwText(txtErrorCaption), fileName);
        break;
    case IFileErrorUI::Ignore:
        // Declining the confirmation re-posts the whole question through singleShot(0). This lets
        // the current call return and the event loop run instead of recursing. The texts are
        // captured by value so they outlive the caller's references.
        if (!s_.errorUi->ConfirmIgnore(MwText(txtQuestionCaption), MwText(txtIgnoreQuestion))) {
            // Asked again, later, as a new message.
            QTimer::singleShot(0, this, [this, kind, errorText, fileName] { FileError(kind, errorText, fileName); });
        }
        break;
    }
}

// Does nothing when no error UI is attached.
void Program::FileWarning()
{
    if (s_.errorUi)
        s_.errorUi->ShowWarning(MwText(txtWarningCaption), MwText(txtWarningMessage));
}
