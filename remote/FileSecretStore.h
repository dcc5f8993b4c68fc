#pragma once
// Secrets in a private file, for desktops where no secret service runs: one
// "account=secret" line per account (both percent-encoded UTF-8), the file
// readable and writable by its owner only (0600), its folder created 0700.
// Every change writes a new file and renames it over the old one, so a
// failed write leaves the old secrets as they were.
#include "foundation/SecretStore.h"

#include <QMap>
#include <QMutex>
#include <QString>

class FileSecretStore : public ISecretStore {
public:
    explicit FileSecretStore(QString fileName);

    bool WriteSecret(const QString& account, const QString& secret, QString* error) override;
    std::optional<QString> ReadSecret(const QString& account, QString* error) override;
    bool DeleteSecret(const QString& account, QString* error) override;

    const QString& fileName() const { return m_fileName; }

private:
    bool load(QMap<QString, QString>& secrets, QString* error) const;
    bool save(const QMap<QString, QString>& secrets, QString* error) const;

    QString m_fileName;
    QMutex m_mutex;
};
