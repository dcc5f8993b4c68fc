/*
 * Gives a test a temporary folder, removed with the TempDir, and writes named files into it.
 */
#pragma once
#include <QTemporaryDir>
#include <QString>
#include <QFile>

namespace testsupport {

// A temporary folder removed with the test.
struct TempDir {
    QTemporaryDir dir;
    QString path(const QString& name = {}) const
    {
        return name.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + name;
    }
    bool write(const QString& name, const QByteArray& data) const
    {
        QFile f(path(name));
        // False when the file cannot be opened or fewer bytes went in than given; WriteOnly
        // replaces any earlier content.
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};

} // namespace testsupport
