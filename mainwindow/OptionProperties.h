/*
 * A plain aggregate of option fields, each with a default member initializer, so a
 * default-constructed instance holds the built-in values. The phrase menus copy the popup fields
 * in before showing a popup and write the width and item count back when the cursor popup hides.
 * Switching the language stores the new language ID in DefaultLanguage.
 */
#pragma once
// Option properties of the main window with their values at start. They start
// from these built-in values each time; only config.xml persists.
#include <QString>
#include <cstdint>

struct OptionProperties {
    std::uint8_t PopupModifier = 4;
    std::uint8_t PopupShortcutType = 2;
    int PopupSearchCount = 0;
    bool CanEditDictionary = true;
    bool ShowHidden = true;
    bool ShowPopupQuickSearch = true;
    bool Bloomberg = true;
    bool DoRegEx = false;
    bool doUpdates = false;
    bool ClipPlain = false;
    bool ClipTrim = false;
    int AcMinLength = 0;
    int AcMinCount = 0;
    bool DoLastUsedFormat = false;
    std::uint8_t LastFormat = 0;
    std::uint8_t DefaultLanguage = 0;
    int PayOffValue = 0;
    QString AllowedGlobalApps;
    QString DeclinedGlobalApps;
    QString CharsBefore;
    QString CharsAfter;
    bool DoBubbles = false;
    std::uint16_t TrayPopupHotkey = 0;
    std::uint16_t NewPhraseHotkey = 0;
    std::uint16_t LastPhraseHotkey = 0;
    std::uint16_t EnDisHotkey = 0;
    std::uint16_t OpenSetHotkey = 0;
    std::uint16_t ExecKey = 0;
    bool WatchClipboard = false;
    bool ForceFocus = false;
    int GlobalTimingInterval = 0;
    bool doIgnoreCaps = false;
    bool doAutoSkip = false;
    bool DoFloatingHints = false;
    bool doMinOnClose = false;
    bool doCancelOnEsc = false;
    std::uint8_t SortPopupMode = 0;
    std::uint8_t SortPopupCol = 0;
    std::uint8_t SortPopupDir = 0;
    int MaxPopupItems = 0;
    // Written from the menus' width when a popup hides; 0 means never set, and the menus then keep
    // their own width.
    int maxPopupDescLength = 0;
    bool DoPortable = false;
    int LoadCount = 0;
    int SaveCount = 0;
    int BusyCount = 0;
    bool DoMultipleFiles = true;
};
