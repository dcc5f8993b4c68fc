#pragma once
// A secret store chosen at its first use: finding out whether the desktop's
// secret service runs costs a round trip on the session bus (or starting a
// bus), which a start-up that needs no secret should not wait for.
#include "foundation/SecretStore.h"

#include <functional>
#include <memory>
#include <mutex>

class LazySecretStore : public ISecretStore {
public:
    explicit LazySecretStore(std::function<std::unique_ptr<ISecretStore>()> make) : make_(std::move(make)) {}

    bool WriteSecret(const QString& account, const QString& secret, QString* error) override
    {
        return store().WriteSecret(account, secret, error);
    }
    std::optional<QString> ReadSecret(const QString& account, QString* error) override
    {
        return store().ReadSecret(account, error);
    }
    bool DeleteSecret(const QString& account, QString* error) override
    {
        return store().DeleteSecret(account, error);
    }

private:
    ISecretStore& store()
    {
        std::call_once(made_, [this] { real_ = make_(); });
        return *real_;
    }
    std::function<std::unique_ptr<ISecretStore>()> make_;
    std::once_flag made_;
    std::unique_ptr<ISecretStore> real_;
};
