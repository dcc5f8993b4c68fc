/*
 * Builds, reads and places the program's desktop entry. DesktopEntryText fills the bundled
 * template's @EXEC@ with the quoted program path, and DesktopEntryProgram undoes that quoting to
 * find the program an Exec line starts. InstalledDesktopEntry and InstallDesktopEntry compare that
 * program with the running one to choose between an installed entry and the run-time one. After a
 * change to the entry that serves, xdg-mime is asked, detached, to make it the wqx link handler.
 */
#include "app/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Keeps a path with blanks or quotes one argument of the Exec line.
QString quoteExec(const QString& path)
{
    // Only a path holding one of these characters is quoted. For a\b: the shell escape gives a\\b,
    // quoting gives "a\\b", and the entry-file doubling gives "a\\\\b".
    static const QString special = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = false;
    for (QChar c : path)
        if (special.contains(c))
            needs = true;
    if (!needs)
        return path;
    QString q = path;
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('`'), QLatin1String("\\`"))
        .replace(QLatin1Char('$'), QLatin1String("\\$"));
    // The value is also a string of the entry file, whose own escape rule
    // doubles every backslash.
    q = QLatin1Char('"') + q + QLatin1Char('"');
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return q;
}

QString runtimeEntryName() { return QStringLiteral("kestrova.desktop"); }

void makeLinkHandler(const QString& entryName)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Without xdg-mime nothing is registered, and the detached call's outcome is never checked.
    if (!xdgMime.isEmpty())
        QProcess::startDetached(xdgMime, {QStringLiteral("default"), entryName, QStringLiteral("x-scheme-handler/wqx")});
}

QString readText(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool sameProgram(const QString& a, const QString& b)
{
    // A path that does not exist has an empty canonical form, so the cleaned texts are compared
    // instead.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? QDir::cleanPath(a) == QDir::cleanPath(b) : ca == cb;
}
} // namespace

QString DesktopEntryText(const QString& exePath)
{
    // Makes the ":/app" resource reachable; if the open still fails, the empty result makes
    // InstallDesktopEntry return false.
    Q_INIT_RESOURCE(app);
    QFile f(QStringLiteral(":/app/kestrova.desktop"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    QString exec = quoteExec(exePath);
    exec.replace(QLatin1Char('%'), QLatin1String("%%"));
    text.replace(QLatin1String("@EXEC@"), exec);
    return text;
}

QString DesktopEntryProgram(const QString& entryText)
{
    QString exec;
    for (const QString& line : entryText.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec="))) {
            // Only the first Exec= line counts; mid(5) drops its key.
            exec = line.mid(5).trimmed();
            break;
        }
    // The entry file's own escapes first, then the quoting of the command line.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        // \s, \t and \n become blank, tab and newline, and any other escaped character stands for
        // itself. A trailing lone backslash is kept.
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar c = exec[++i];
            value += c == u's' ? QChar(u' ') : c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c;
        } else {
            value += exec[i];
        }
    }
    QString program;
    if (value.startsWith(u'"')) {
        // The program ends at the first unescaped quote. An unquoted Exec ends at the first blank,
        // which matches quoteExec quoting every path with blanks.
        for (qsizetype i = 1; i < value.size() && value[i] != u'"'; ++i) {
            if (value[i] == u'\\' && i + 1 < value.size())
                ++i;
            program += value[i];
        }
    } else {
        program = value.section(u' ', 0, 0);
    }
    program.replace(QLatin1String("%%"), QLatin1String("%"));
    // A bare name becomes empty when PATH has no such program.
    if (!program.isEmpty() && !program.contains(u'/'))
        program = QStandardPaths::findExecutable(program);
    return program;
}

QString InstalledDesktopEntry(const QString& exePath)
{
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                QLatin1String(kInstalledDesktopId) + QStringLiteral(".desktop"));
    if (file.isEmpty())
        return QString();
    const QString program = DesktopEntryProgram(readText(file));
    // An installed entry that starts another copy of the program is not used.
    return !program.isEmpty() && sameProgram(program, exePath) ? file : QString();
}

bool InstallDesktopEntry(const QString& applicationsFolder, const QString& exePath, QString* entryFile)
{
    const QString fileName = applicationsFolder + QLatin1Char('/') + runtimeEntryName();
    const QString installed = InstalledDesktopEntry(exePath);
    if (!installed.isEmpty()) {
        if (entryFile)
            *entryFile = installed;
        // Only an entry that starts this very program is ours to take away.
        if (QFileInfo::exists(fileName) && sameProgram(DesktopEntryProgram(readText(fileName)), exePath)
            && QFile::remove(fileName))
            makeLinkHandler(QFileInfo(installed).fileName());
        // True even when the run-time entry could not be removed.
        return true;
    }
    const QString text = DesktopEntryText(exePath);
    if (text.isEmpty() || !QDir().mkpath(applicationsFolder))
        return false;
    if (entryFile)
        *entryFile = fileName;
    // Unchanged content is neither rewritten nor registered again with xdg-mime.
    if (readText(fileName) == text)
        return true;
    // QSaveFile replaces the file only on commit, so a failed write leaves the old entry.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    if (!f.commit())
        return false;
    makeLinkHandler(runtimeEntryName());
    return true;
}
