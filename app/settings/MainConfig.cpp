#include "app/settings/MainConfig.h"
#include "store/FileStorage.h"

#include <algorithm>

namespace {
const QString kDialogs = QStringLiteral("Dialogs");
const QString kMisc = QStringLiteral("Misc");
const QString kSounds = QStringLiteral("Sounds");
const QString kMainWindow = QStringLiteral("Main Window");
const QString kBackups = QStringLiteral("Backups");
const QString kHotkeys = QStringLiteral("Hotkeys");
const QString kCursorPopup = QStringLiteral("CursorPopup");
} // namespace

const char* ProgramHotkeyKey(int index)
{
    static const char* const keys[] = {"NewPhraseHotkey", "LastPhraseHotkey", "EnDisHotkey", "OpenSetHotkey",
                                       "TrayPopupHotkey"};
    return index >= 0 && index < 5 ? keys[index] : "";
}

MainConfig ReadMainConfig(const IniFile& ini, const MainConfig& current, const QRect& primary,
                           const QRect& desktop, const WindowLimits& limits)
{
    MainConfig c = current;
    for (int i = 0; i < kOptionalDialogCount; ++i)
        c.DialogFlags[i] = ini.ReadBool(kDialogs, QLatin1String(OptionalDialogKey(i)), current.DialogFlags[i]);
    c.FirstStart = ini.ReadBool(kMisc, QStringLiteral("FirstStart"), true);
    c.MacroUsed = ini.ReadBool(kMisc, QStringLiteral("MacroUsed"), false);
    c.LanguageFile = ini.ReadString(kMisc, QStringLiteral("LanguageFile"), QString());
    c.FloatingHints = ini.ReadBool(kMisc, QStringLiteral("FloatingHints"), current.FloatingHints);
    for (size_t i = 0; i < c.SoundOn.size(); ++i) {
        c.SoundOn[i] = ini.ReadBool(kSounds, QStringLiteral("On%1").arg(i), current.SoundOn[i]);
        c.SoundFiles[i] = ini.ReadString(kSounds, QStringLiteral("File%1").arg(i), current.SoundFiles[i]);
    }
    c.MainSplitter = ini.ReadFloat(kMainWindow, QStringLiteral("MainSplitter"), 30.0);
    // A splitter outside the window makes one pane vanish: keep the default.
    if (c.MainSplitter <= 0 || c.MainSplitter >= 100)
        c.MainSplitter = 30.0;
    c.Maximized = ini.ReadBool(kMainWindow, QStringLiteral("Maximized"), false);
    // Backups of the phrase files: how many per file (0: none) and below
    // which folder (empty: the phrase folder). Kept as the store's settings.
    FileStorageConfig& storage = FileStorageSettings();
    storage.MaxBackupCount = std::max(0, ini.ReadInteger(kBackups, QStringLiteral("BackupCount"), storage.MaxBackupCount));
    storage.BackupRoot = ini.ReadString(kBackups, QStringLiteral("BackupFolder"), storage.BackupRoot);
    for (int i = 0; i < int(c.ProgramHotkeys.size()); ++i) {
        // A value that is no hotkey word reads as none.
        const int word = ini.ReadInteger(kHotkeys, QLatin1String(ProgramHotkeyKey(i)), 0);
        c.ProgramHotkeys[i] = word > 0 && word <= 0xFFFF ? quint16(word) : 0;
    }

    const int mode = ini.ReadInteger(kCursorPopup, QStringLiteral("PositionMode"), 0);
    c.PopupPositionMode = mode >= 0 && mode <= 5 ? mode : 0;
    c.PopupFixed = QPoint(ini.ReadInteger(kCursorPopup, QStringLiteral("FixedX"), 0),
                          ini.ReadInteger(kCursorPopup, QStringLiteral("FixedY"), 0));

    const int defLeft = primary.left() + (primary.width() - limits.DefaultWidth) / 2;
    const int defTop = primary.top() + (primary.height() - limits.DefaultHeight) / 2;
    c.Geometry = QRect(defLeft, defTop, limits.DefaultWidth, limits.DefaultHeight);
    c.HasLeft = c.HasTop = false;
    if (c.Maximized)
        return c;

    const int left = ini.ReadInteger(kMainWindow, QStringLiteral("Left"), defLeft);
    const int top = ini.ReadInteger(kMainWindow, QStringLiteral("Top"), defTop);
    int width = ini.ReadInteger(kMainWindow, QStringLiteral("Width"), limits.DefaultWidth);
    int height = ini.ReadInteger(kMainWindow, QStringLiteral("Height"), limits.DefaultHeight);
    if (height < limits.MinHeight)
        height = limits.MinHeight;
    if (width < limits.MinWidth)
        width = limits.MinWidth;
    c.Geometry.setSize(QSize(width, height));
    const qint64 dl = desktop.left(), dt = desktop.top();
    if (left >= dl && qint64(left) + width <= dl + desktop.width()) {
        c.Geometry.moveLeft(left);
        c.HasLeft = true;
    }
    if (top >= dt && qint64(top) + height <= dt + desktop.height()) {
        c.Geometry.moveTop(top);
        c.HasTop = true;
    }
    return c;
}

void WriteMainConfig(IniFile& ini, const MainConfig& c)
{
    for (int i = 0; i < kOptionalDialogCount; ++i)
        ini.WriteBool(kDialogs, QLatin1String(OptionalDialogKey(i)), c.DialogFlags[i]);
    ini.WriteBool(kMisc, QStringLiteral("MacroUsed"), c.MacroUsed);
    ini.WriteBool(kMisc, QStringLiteral("FloatingHints"), c.FloatingHints);
    ini.WriteBool(kMisc, QStringLiteral("FirstStart"), false);
    // Only once a language was chosen: the file stays as it was written before.
    if (!c.LanguageFile.isEmpty() || ini.ValueExists(kMisc, QStringLiteral("LanguageFile")))
        ini.WriteString(kMisc, QStringLiteral("LanguageFile"), c.LanguageFile);
    ini.WriteInteger(kMainWindow, QStringLiteral("Left"), c.Geometry.left());
    ini.WriteInteger(kMainWindow, QStringLiteral("Top"), c.Geometry.top());
    ini.WriteInteger(kMainWindow, QStringLiteral("Width"), c.Geometry.width());
    ini.WriteInteger(kMainWindow, QStringLiteral("Height"), c.Geometry.height());
    ini.WriteFloat(kMainWindow, QStringLiteral("MainSplitter"), c.MainSplitter);
    ini.WriteBool(kMainWindow, QStringLiteral("Maximized"), c.Maximized);
    for (int i = 0; i < int(c.ProgramHotkeys.size()); ++i)
        ini.WriteInteger(kHotkeys, QLatin1String(ProgramHotkeyKey(i)), c.ProgramHotkeys[i]);
    ini.WriteInteger(kBackups, QStringLiteral("BackupCount"), FileStorageSettings().MaxBackupCount);
    ini.WriteString(kBackups, QStringLiteral("BackupFolder"), FileStorageSettings().BackupRoot);
    ini.WriteInteger(kCursorPopup, QStringLiteral("PositionMode"), c.PopupPositionMode);
    ini.WriteInteger(kCursorPopup, QStringLiteral("FixedX"), c.PopupFixed.x());
    ini.WriteInteger(kCursorPopup, QStringLiteral("FixedY"), c.PopupFixed.y());
    for (size_t i = 0; i < c.SoundOn.size(); ++i) {
        ini.WriteBool(kSounds, QStringLiteral("On%1").arg(i), c.SoundOn[i]);
        ini.WriteString(kSounds, QStringLiteral("File%1").arg(i), c.SoundFiles[i]);
    }
}

MainConfig LoadConfigFile(const QString& fileName, const MainConfig& current, const QRect& primary,
                           const QRect& desktop, const WindowLimits& limits, QString* error)
{
    IniFile ini;
    ini.Load(fileName, error);
    return ReadMainConfig(ini, current, primary, desktop, limits);
}

bool SaveConfigFile(const QString& fileName, const MainConfig& config, QString* error)
{
    // Keep whatever else the file holds (keys of later versions, hand edits).
    IniFile ini;
    QString readError;
    if (!ini.Load(fileName, &readError)) {
        if (error)
            *error = readError;
        return false;
    }
    WriteMainConfig(ini, config);
    return ini.Save(fileName, error);
}
