/*
 * Picks where secrets are kept once one is first needed: SecretServiceAvailable asks the D-Bus
 * session bus whether the secret service is running or can be activated, and CreateSecretStore
 * acts on that answer. With no service, secrets go to a FileSecretStore on the fallback file. With
 * a service, LoadKeychainSecretStore loads the keychain module and calls its exported factory,
 * using the given file or else the first existing one of KeychainModulePaths. When that load
 * fails, an UnavailableSecretStore returns the load error from every call instead of falling back
 * to the file.
 */
#include "remote/KeychainSecretStore.h"

#include "remote/FileSecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// The well-known bus name, looked for both among the current owners and among the activatable
// services.
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

using StoreFactory = ISecretStore* (*)(const QString& service);

// Stands in for the secret service when its module cannot be loaded.
class UnavailableSecretStore : public ISecretStore {
public:
    explicit UnavailableSecretStore(QString why) : m_why(std::move(why)) {}
    bool WriteSecret(const QString&, const QString&, QString* error) override { return fail(error); }
    std::optional<QString> ReadSecret(const QString&, QString* error) override
    {
        fail(error);
        return std::nullopt;
    }
    bool DeleteSecret(const QString&, QString* error) override { return fail(error); }

private:
    // The one failure path for every call: it copies the stored reason into *error when the caller
    // asked for one, and answers false.
    bool fail(QString* error) const
    {
        if (error)
            *error = m_why;
        return false;
    }
    QString m_why;
};

} // namespace

bool SecretServiceAvailable(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString dbus = QStringLiteral("org.freedesktop.DBus");
    const QString path = QStringLiteral("/org/freedesktop/DBus");
    QDBusMessage has = QDBusMessage::createMethodCall(dbus, path, dbus, QStringLiteral("NameHasOwner"));
    has << kSecretsName;
    // This call blocks for at most timeoutMs. An error reply or a time-out gives a non-reply type,
    // which falls through to the activatable check instead of returning false.
    const QDBusMessage owner = bus.call(has, QDBus::Block, timeoutMs);
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool())
        return true;
    const QDBusMessage list = bus.call(
        QDBusMessage::createMethodCall(dbus, path, dbus, QStringLiteral("ListActivatableNames")), QDBus::Block,
        timeoutMs);
    // A service that is not running but that the bus can start on demand also counts as available.
    return list.type() == QDBusMessage::ReplyMessage && list.arguments().value(0).toStringList().contains(kSecretsName);
}

QStringList KeychainModulePaths()
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString file = QStringLiteral("/kestrova/libkestrova-keychain.so");
    // Both candidates are cleaned so the "/../" collapses. When the install library folder is
    // plain lib, both give the same path and removeDuplicates keeps one.
    QStringList paths{QDir::cleanPath(bin + QStringLiteral("/../" KESTROVA_INSTALL_LIBDIR) + file),
                      QDir::cleanPath(bin + QStringLiteral("/../lib") + file)};
    paths.removeDuplicates();
    return paths;
}

std::unique_ptr<ISecretStore> LoadKeychainSecretStore(const QString& service, QString* error,
                                                      const QString& moduleFile)
{
    QString file = moduleFile;
    if (file.isEmpty()) {
        const QStringList paths = KeychainModulePaths();
        // Defaults to the first candidate even when none exists, so the load error names the
        // expected installed path.
        file = paths.first();
        for (const QString& p : paths)
            if (QFileInfo::exists(p)) {
                file = p;
                break;
            }
    }
    // Never unloaded: the stores it makes run its code.
    QLibrary module(file);
    // resolve loads the library when needed; a load failure and a missing entry point both give
    // null here.
    auto make = reinterpret_cast<StoreFactory>(module.resolve(KeychainModuleEntry));
    if (!make) {
        if (error)
            *error = QStringLiteral("The secret service module could not be loaded: %1").arg(module.errorString());
        return nullptr;
    }
    // The factory's raw pointer is adopted. The QLibrary object goes out of scope without unload,
    // so the module stays mapped for the stores it made.
    return std::unique_ptr<ISecretStore>(make(service));
}

std::unique_ptr<ISecretStore> CreateSecretStore(const QString& service, const QString& fallbackFile)
{
    // Checked first, so the module is never loaded on a desktop without a secret service.
    if (!SecretServiceAvailable())
        return std::make_unique<FileSecretStore>(fallbackFile);
    QString why;
    if (auto store = LoadKeychainSecretStore(service, &why))
        return store;
    return std::make_unique<UnavailableSecretStore>(why);
}
