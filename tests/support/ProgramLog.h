#pragma once
// What the program under test wrote to its debug logs ("-debug") below a
// private home made by testsupport::withProgramHome (XvfbSession::programEnvironment).
#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

inline QString debugLogText(const QString& home)
{
    QDir d(home + QStringLiteral("/state/Kestrova/Debug_Kestrova"));
    QString all;
    for (const QString& f : d.entryList({QStringLiteral("Debug_Kestrova_*.txt")}, QDir::Files)) {
        QFile file(d.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

} // namespace testsupport
