/*
 * Keeps secrets as "account=secret" lines in one file. Each public call holds the mutex while it
 * reads the whole file into a map, changes the map, and writes all of it back through QSaveFile,
 * so concurrent calls on one store never interleave.
 */
#include "remote/FileSecretStore.h"

#include "foundation/SystemHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {

// Percent-encoding turns '=' and line breaks in a name or secret into escapes, so the line format
// survives any text.
QByteArray encode(const QString& text) { return QUrl::toPercentEncoding(text); }
QString decode(const QByteArray& text) { return QUrl::fromPercentEncoding(text); }

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

FileSecretStore::FileSecretStore(QString fileName)
    : m_fileName(std::move(fileName))
{
}

bool FileSecretStore::load(QMap<QString, QString>& secrets, QString* error) const
{
    QFile file(m_fileName);
    // A missing file is an empty store, not a failure.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const int eq = line.indexOf('=');
        // Skips lines with no '=' and lines with an empty account, such as the empty piece after
        // the final newline.
        if (eq <= 0)
            continue;
        // QMap::insert replaces, so a later line for the same account wins.
        secrets.insert(decode(line.left(eq)), decode(line.mid(eq + 1).trimmed()));
    }
    return true;
}

bool FileSecretStore::save(const QMap<QString, QString>& secrets, QString* error) const
{
    const QFileInfo info(m_fileName);
    QDir dir = info.absoluteDir();
    // A new folder is the owner's alone from its creation.
    if (!dir.exists() && !MakeFolders(dir.path(), 0700)) {
        if (error)
            *error = QStringLiteral("The folder %1 could not be created.").arg(dir.path());
        return false;
    }
    QSaveFile file(m_fileName);
    // The new file is private before the first secret goes into it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        file.write(encode(it.key()) + '=' + encode(it.value()) + '\n');
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool FileSecretStore::WriteSecret(const QString& account, const QString& secret, QString* error)
{
    QMutexLocker lock(&m_mutex);
    QMap<QString, QString> secrets;
    if (!load(secrets, error))
        return false;
    secrets.insert(account, secret);
    return save(secrets, error);
}

std::optional<QString> FileSecretStore::ReadSecret(const QString& account, QString* error)
{
    QMutexLocker lock(&m_mutex);
    // A cleared error lets a caller tell an account that isn't stored (nullopt, empty error) from
    // a file that could not be read.
    if (error)
        error->clear();
    QMap<QString, QString> secrets;
    if (!load(secrets, error))
        return std::nullopt;
    auto it = secrets.constFind(account);
    if (it == secrets.constEnd())
        return std::nullopt;
    return *it;
}

bool FileSecretStore::DeleteSecret(const QString& account, QString* error)
{
    QMutexLocker lock(&m_mutex);
    QMap<QString, QString> secrets;
    if (!load(secrets, error))
        return false;
    // Removing an account that isn't stored leaves the file untouched and counts as success.
    if (!secrets.remove(account))
        return true;
    return save(secrets, error);
}
