#pragma once
// The program's own system-wide hotkeys by kind, as the "Program hotkeys"
// dialog shows them and the program registers them.
#include <QtGlobal>
#include <array>

struct ProgramHotkeyKinds {
    enum Kind { NewPhrase, LastPhrase, EnDis, OpenSet, TrayPopup, KindCount };
};

// One hotkey word per kind (0: none).
using ProgramHotkeyTable = std::array<quint16, ProgramHotkeyKinds::KindCount>;
