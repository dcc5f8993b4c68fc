// The module kestrova-keychain: secrets in the desktop's secret service
// through QtKeychain. The program loads it when the first secret is needed
// (remote/KeychainSecretStore.cpp), so QtKeychain is not loaded at start-up.
#include "foundation/SecretStore.h"

#include <QEventLoop>
#include <QtGlobal>
#include <qt6keychain/keychain.h>

namespace {

// Runs a keychain job to its end in a local loop of the calling thread (the
// jobs answer through queued D-Bus replies).
bool runJob(QKeychain::Job& job, QString* error)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.errorString();
    return false;
}

class KeychainSecretStore : public ISecretStore {
public:
    // service: the name the entries are filed under ("Kestrova").
    explicit KeychainSecretStore(QString service) : m_service(std::move(service)) {}

    bool WriteSecret(const QString& account, const QString& secret, QString* error) override
    {
        QKeychain::WritePasswordJob job(m_service);
        job.setKey(account);
        job.setTextData(secret);
        return runJob(job, error);
    }

    std::optional<QString> ReadSecret(const QString& account, QString* error) override
    {
        if (error)
            error->clear();
        QKeychain::ReadPasswordJob job(m_service);
        job.setKey(account);
        QString failure;
        if (runJob(job, &failure))
            return job.textData();
        if (job.error() != QKeychain::EntryNotFound && error)
            *error = failure;
        return std::nullopt;
    }

    bool DeleteSecret(const QString& account, QString* error) override
    {
        QKeychain::DeletePasswordJob job(m_service);
        job.setKey(account);
        QString failure;
        if (runJob(job, &failure) || job.error() == QKeychain::EntryNotFound)
            return true;
        if (error)
            *error = failure;
        return false;
    }

private:
    QString m_service;
};

} // namespace

// The module's one entry point (KeychainModuleEntry in
// remote/KeychainSecretStore.h); the caller owns the store.
extern "C" Q_DECL_EXPORT ISecretStore* kestrova_keychain_store(const QString& service)
{
    return new KeychainSecretStore(service);
}
