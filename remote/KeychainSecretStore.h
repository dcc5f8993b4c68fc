#pragma once
// The choice between the desktop's secret service and the private file, made
// when the first secret is needed. The secret service is reached through
// QtKeychain in the module kestrova-keychain (remote/keychain/), which is
// loaded then, so the program does not load QtKeychain at every start.
#include "foundation/SecretStore.h"

#include <QString>
#include <QStringList>
#include <memory>

// Whether a secret service answers on the session bus (running or
// activatable). Asks with a short time-out, so it never holds the caller
// for long.
bool SecretServiceAvailable(int timeoutMs = 500);

// The module's exported factory: a new store filing its entries under service.
inline constexpr char KeychainModuleEntry[] = "kestrova_keychain_store";
// Where the module is looked for, first found first: <libdir>/kestrova beside
// the program's bin/ folder, as installed, and lib/kestrova of a build tree
// (from build/bin and build/tests alike).
QStringList KeychainModulePaths();

// The secret-service store from the module file (the first of
// KeychainModulePaths() when empty); nullptr with *error when the module
// cannot be loaded or has no entry point.
std::unique_ptr<ISecretStore> LoadKeychainSecretStore(const QString& service, QString* error,
                                                      const QString& moduleFile = {});

// The desktop's secret service when one is available, else the private
// file fallbackFile. When the service runs but the module cannot be loaded,
// a store whose every call fails with the reason, so no secret silently goes
// elsewhere.
std::unique_ptr<ISecretStore> CreateSecretStore(const QString& service, const QString& fallbackFile);
