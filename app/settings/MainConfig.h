#pragma once
// The persistent user-interface state in "config.xml" (INI syntax): the
// show-again flags of the optional dialogs, two first-use markers, the
// program's own hotkeys, and the main window's position, size, maximised
// state and splitter position.
#include "components/StandardDialogs.h"
#include "app/settings/IniFile.h"
#include "mainwindow/WindowPlacement.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <array>

// The show-again flags, by index; their keys in section "Dialogs" are
// OptionalDialogKey(index).
constexpr int kOptionalDialogCount = OptionalDialogCount;

// The window's place (WindowPlacement) is kept here with the rest.
struct MainConfig : WindowPlacement {
    std::array<bool, kOptionalDialogCount> DialogFlags;
    bool FirstStart = true;
    bool MacroUsed = false;
    // Hints beside the popup menus' entries ([Misc] FloatingHints).
    bool FloatingHints = false;
    // The event sounds ([Sounds] On0..On4, File0..File4).
    std::array<bool, 5> SoundOn{};
    std::array<QString, 5> SoundFiles;
    // The program hotkeys in ProgramHotkeyActions::Kind order (0 = none), in
    // section "Hotkeys" under ProgramHotkeyKey(index).
    std::array<quint16, 5> ProgramHotkeys{};
    // Where the cursor popup opens (section "CursorPopup"): 0 automatic,
    // 1 below the caret, 2 above it, 3 at the mouse, 5 at PopupFixed.
    int PopupPositionMode = 0;
    QPoint PopupFixed;
    // The language file chosen in the Language menu ([Misc] LanguageFile):
    // a bare file name lies beside the shipped one; empty: the shipped one.
    QString LanguageFile;

    MainConfig() { DialogFlags.fill(true); }
};

const char* ProgramHotkeyKey(int index);

// Reads the settings. primary = the primary monitor's rectangle, desktop =
// the union of all monitors; limits are already scaled.
MainConfig ReadMainConfig(const IniFile& ini, const MainConfig& current, const QRect& primary,
                           const QRect& desktop, const WindowLimits& limits);

// Writes the settings into the ini object (FirstStart is always written as false).
void WriteMainConfig(IniFile& ini, const MainConfig& config);

// Loads and saves config.xml in a folder. A file that cannot be read gives
// the defaults and *error; it is then never written over.
MainConfig LoadConfigFile(const QString& fileName, const MainConfig& current, const QRect& primary,
                           const QRect& desktop, const WindowLimits& limits, QString* error = nullptr);
bool SaveConfigFile(const QString& fileName, const MainConfig& config, QString* error);
