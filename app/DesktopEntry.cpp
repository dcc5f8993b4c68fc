#include "app/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Keeps a path with blanks or quotes one argument of the Exec line.
QString quoteExec(const QString& path)
{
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
} // namespace

QString DesktopEntryText(const QString& exePath)
{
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

bool InstallDesktopEntry(const QString& applicationsFolder, const QString& exePath)
{
    const QString text = DesktopEntryText(exePath);
    if (text.isEmpty() || !QDir().mkpath(applicationsFolder))
        return false;
    const QString fileName = applicationsFolder + QStringLiteral("/kestrova.desktop");
    QFile old(fileName);
    if (old.open(QIODevice::ReadOnly) && QString::fromUtf8(old.readAll()) == text)
        return true;
    old.close();
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    if (!f.commit())
        return false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty())
        QProcess::startDetached(xdgMime, {QStringLiteral("default"), QStringLiteral("kestrova.desktop"),
                                          QStringLiteral("x-scheme-handler/wqx")});
    return true;
}
