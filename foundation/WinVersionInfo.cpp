#include "foundation/WinVersionInfo.h"

#include <QFile>
#include <QSysInfo>

QString GetWindowsVersionName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_NAME="))
                continue;
            QString v = QString::fromUtf8(line.mid(12)).trimmed();
            if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\''))))
                v = v.mid(1, v.size() - 2);
            if (!v.isEmpty())
                return v;
        }
    }
    const QString p = QSysInfo::prettyProductName();
    return p.isEmpty() ? QStringLiteral("Error") : p;
}

bool IsWindowsServer()
{
    return false;
}
