#pragma once
// A browser for desktop tests: made the handler of web pages in the private
// XDG folders of a program's environment (XDG_DATA_HOME, XDG_CONFIG_HOME), it
// writes each address or file it is given to a log, one a line. The real
// xdg-open then finds it as the desktop would find a browser.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

namespace testsupport {

inline bool installLoggingBrowser(const QProcessEnvironment& env, const QString& log)
{
    const QString apps = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/applications");
    if (!apps.startsWith(QLatin1Char('/')) || !QDir().mkpath(apps)
        || !QDir().mkpath(env.value(QStringLiteral("XDG_CONFIG_HOME"))))
        return false;
    const QString script = apps + QStringLiteral("/logging-browser.sh");
    QFile s(script);
    if (!s.open(QIODevice::WriteOnly)
        || s.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.toUtf8() + "'\n") <= 0)
        return false;
    s.close();
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile entry(apps + QStringLiteral("/logging-browser.desktop"));
    if (!entry.open(QIODevice::WriteOnly)
        || entry.write("[Desktop Entry]\nType=Application\nName=Logging browser\nExec=" + script.toUtf8()
                       + " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n")
               <= 0)
        return false;
    entry.close();
    QProcess mime;
    mime.setProcessEnvironment(env);
    mime.start(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("logging-browser.desktop"),
                                             QStringLiteral("text/html")});
    return mime.waitForFinished(10000) && mime.exitStatus() == QProcess::NormalExit && mime.exitCode() == 0;
}

// Where a page the browser was given leads: the address of its refresh, or
// the page itself when it has none. `given` is an address or a path.
inline QUrl pageTarget(const QString& given)
{
    const QUrl url = given.contains(QLatin1String("://")) ? QUrl(given) : QUrl::fromLocalFile(given);
    QFile page(url.toLocalFile());
    if (!page.open(QIODevice::ReadOnly))
        return url;
    const QRegularExpression refresh(QStringLiteral("http-equiv=\"refresh\" content=\"0; url=([^\"]+)\""));
    const QRegularExpressionMatch m = refresh.match(QString::fromUtf8(page.readAll()));
    return m.hasMatch() ? QUrl(m.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"))) : url;
}

} // namespace testsupport
