#pragma once
// Where the program keeps secrets: mail and FTP passwords, web-service keys,
// proxy passwords. Phrases, config.xml and the logs hold only the account
// name ("smtp/work", "ftp/team-server", "bitly/default"); the secret itself
// lives behind this interface. The program installs the desktop's secret
// service (with a private 0600 file when none runs); tests install a fake.
//
// Calls are synchronous and may come from any thread.
#include <QString>
#include <optional>

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // Stores or replaces the secret of an account. False and *error on failure.
    virtual bool WriteSecret(const QString& account, const QString& secret, QString* error) = 0;
    // The secret, or nullopt when the account has none (error empty) or the
    // store failed (*error says why).
    virtual std::optional<QString> ReadSecret(const QString& account, QString* error) = 0;
    // Removes the account's secret; true also when it had none.
    virtual bool DeleteSecret(const QString& account, QString* error) = 0;
};

// The process-wide store; null until the program (or a test) installs one.
ISecretStore* SecretStore();
void SetSecretStore(ISecretStore* store);
