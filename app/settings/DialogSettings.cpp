#include "app/settings/DialogSettings.h"

ConfigDialogSettings::ConfigDialogSettings(MainConfig& config, std::function<void()> save)
    : m_config(config), m_save(std::move(save))
{
}

int ConfigDialogSettings::indexOf(const QString& section, const QString& key)
{
    if (section.compare(OptionalDialogSection, Qt::CaseInsensitive) != 0)
        return -1;
    for (int i = 0; i < kOptionalDialogCount; ++i)
        if (key.compare(QLatin1String(OptionalDialogKey(i)), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool ConfigDialogSettings::ReadBool(const QString& section, const QString& key, bool def)
{
    const int i = indexOf(section, key);
    return i < 0 ? def : m_config.DialogFlags[size_t(i)];
}

void ConfigDialogSettings::WriteBool(const QString& section, const QString& key, bool value)
{
    const int i = indexOf(section, key);
    if (i < 0 || m_config.DialogFlags[size_t(i)] == value)
        return;
    m_config.DialogFlags[size_t(i)] = value;
    if (m_save)
        m_save();
}
