#include "remote/KeychainSecretStore.h"

#include "remote/FileSecretStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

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

} // namespace

TKeychainSecretStore::TKeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

bool TKeychainSecretStore::WriteSecret(const QString& account, const QString& secret, QString* error)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(account);
    job.setTextData(secret);
    return runJob(job, error);
}

std::optional<QString> TKeychainSecretStore::ReadSecret(const QString& account, QString* error)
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

bool TKeychainSecretStore::DeleteSecret(const QString& account, QString* error)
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

bool SecretServiceAvailable(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString dbus = QStringLiteral("org.freedesktop.DBus");
    const QString path = QStringLiteral("/org/freedesktop/DBus");
    QDBusMessage has = QDBusMessage::createMethodCall(dbus, path, dbus, QStringLiteral("NameHasOwner"));
    has << kSecretsName;
    const QDBusMessage owner = bus.call(has, QDBus::Block, timeoutMs);
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool())
        return true;
    const QDBusMessage list = bus.call(
        QDBusMessage::createMethodCall(dbus, path, dbus, QStringLiteral("ListActivatableNames")), QDBus::Block,
        timeoutMs);
    return list.type() == QDBusMessage::ReplyMessage && list.arguments().value(0).toStringList().contains(kSecretsName);
}

std::unique_ptr<ISecretStore> CreateSecretStore(const QString& service, const QString& fallbackFile)
{
    if (SecretServiceAvailable())
        return std::make_unique<TKeychainSecretStore>(service);
    return std::make_unique<TFileSecretStore>(fallbackFile);
}
