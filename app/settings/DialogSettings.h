#pragma once
// The show-again switches of the optional dialogs, kept with the rest of
// config.xml: reads come from the loaded settings, a change is stored there
// and written at once, so a ticked "don't ask again" survives a crash.
#include "components/StandardDialogs.h"
#include "app/settings/MainConfig.h"

#include <functional>

class ConfigDialogSettings : public IDialogSettings {
public:
    ConfigDialogSettings(MainConfig& config, std::function<void()> save);
    bool ReadBool(const QString& section, const QString& key, bool def) override;
    void WriteBool(const QString& section, const QString& key, bool value) override;

private:
    // Index of a key of section "Dialogs", -1 for any other.
    static int indexOf(const QString& section, const QString& key);

    MainConfig& m_config;
    std::function<void()> m_save;
};
