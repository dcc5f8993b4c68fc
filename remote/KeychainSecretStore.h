#pragma once
// Secrets in the desktop's secret service (through QtKeychain), and the
// choice between it and the private file at start-up.
#include "foundation/SecretStore.h"

#include <QString>
#include <memory>

class TKeychainSecretStore : public ISecretStore {
public:
    // service: the name the entries are filed under ("Kestrova").
    explicit TKeychainSecretStore(QString service);

    bool WriteSecret(const QString& account, const QString& secret, QString* error) override;
    std::optional<QString> ReadSecret(const QString& account, QString* error) override;
    bool DeleteSecret(const QString& account, QString* error) override;

private:
    QString m_service;
};

// Whether a secret service answers on the session bus (running or
// activatable). Asks with a short time-out, so it never holds the caller
// for long.
bool SecretServiceAvailable(int timeoutMs = 500);

// The desktop's secret service when one is available, else the private
// file fallbackFile.
std::unique_ptr<ISecretStore> CreateSecretStore(const QString& service, const QString& fallbackFile);
