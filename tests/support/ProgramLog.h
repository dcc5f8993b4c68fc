#pragma once
// What the program under test wrote to its debug logs ("-debug") below a
// private home made by testsupport::withProgramHome (XvfbSession::programEnvironment).
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QString>
#include <mutex>

namespace testsupport {

// The text of every debug log below `home`, the files in the order of their
// names. Tests ask for it on every look while they wait, and a log grows to
// megabytes: each call reads only what the files gained since the call
// before (whole lines; the program writes each line at once) and adds it to
// what it read then. A file that shrank or went starts the text afresh.
inline QString debugLogText(const QString& home)
{
    struct Log {
        QMap<QString, qint64> read; // each file's bytes taken so far
        QString text;
    };
    static std::mutex mutex;
    static QHash<QString, Log> logs;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!logs.contains(home))
        logs.removeIf([](const auto& other) { return !QDir(other.key()).exists(); }); // homes of tests gone by
    Log& log = logs[home];
    QDir d(home + QStringLiteral("/state/Kestrova/Debug_Kestrova"));
    const QStringList names = d.entryList({QStringLiteral("Debug_Kestrova_*.txt")}, QDir::Files);
    bool fresh = false;
    for (auto it = log.read.cbegin(); it != log.read.cend() && !fresh; ++it)
        fresh = !names.contains(it.key()) || QFileInfo(d.filePath(it.key())).size() < it.value();
    if (fresh)
        log = Log();
    for (const QString& name : names) {
        QFile file(d.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        qint64& read = log.read[name];
        if (!file.seek(read))
            continue;
        const QByteArray added = file.readAll();
        const qsizetype lineEnd = added.lastIndexOf('\n') + 1;
        if (lineEnd == 0)
            continue;
        log.text += QString::fromUtf8(added.constData(), lineEnd);
        read += lineEnd;
    }
    return log.text;
}

} // namespace testsupport
