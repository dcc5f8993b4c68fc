/*
 * Accounts map to secrets in one hash under one mutex, so threads of the code under test may
 * write, read and delete together; writes and deletes always report success and never touch the
 * error text, while a read clears it and answers nullopt for an unknown account.
 */
#pragma once
// An in-memory secret store for tests; installs itself while it lives.
#include "foundation/SecretStore.h"

#include <QHash>
#include <QMutex>

class FakeSecretStore : public ISecretStore {
public:
    FakeSecretStore() { SetSecretStore(this); }
    // Unregisters only while it is still the installed store, so a fake installed after it stays
    // in place.
    ~FakeSecretStore() override { if (SecretStore() == this) SetSecretStore(nullptr); }

    bool WriteSecret(const QString& account, const QString& secret, QString*) override {
        QMutexLocker lock(&mutex_);
        secrets_.insert(account, secret);
        return true;
    }
    std::optional<QString> ReadSecret(const QString& account, QString* error) override {
        QMutexLocker lock(&mutex_);
        if (error) error->clear();
        auto it = secrets_.constFind(account);
        if (it == secrets_.constEnd()) return std::nullopt;
        return *it;
    }
    bool DeleteSecret(const QString& account, QString*) override {
        QMutexLocker lock(&mutex_);
        secrets_.remove(account);
        return true;
    }
    QHash<QString, QString> secrets() const { QMutexLocker lock(&mutex_); return secrets_; }

private:
    mutable QMutex mutex_;
    QHash<QString, QString> secrets_;
};
