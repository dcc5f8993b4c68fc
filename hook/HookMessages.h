#pragma once
// Message numbers of the keyboard-hook protocol and the program's own posted
// messages. Plain constants without Qt, shared by the hook library.
#include <cstdint>

namespace hookmsg {

inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_HOTKEY = 0x0312;
inline constexpr std::uint32_t WM_USER = 1024;

// Hook thread -> main window
inline constexpr std::uint32_t WM_HOOKCHAR = WM_USER + 1;        // 1025 wParam UTF-16 unit, lParam low byte vk
inline constexpr std::uint32_t WM_HOOKKEYDOWN = WM_USER + 2;     // 1026 wParam vk, lParam flags below
inline constexpr std::uint32_t WM_HOOKCAPS = WM_USER + 3;        // 1027 Caps Lock pressed
inline constexpr std::uint32_t WM_HOOKNOP = WM_USER + 4;         // 1028 no action
inline constexpr std::uint32_t WM_HOOKFAILED = WM_USER + 5;      // 1029 the hook failed
inline constexpr std::uint32_t WM_HOOKDIAG = WM_USER + 8;        // 1032 wParam event 0..16, lParam value
inline constexpr std::uint32_t WM_HOOKKEYUP = WM_USER + 12;      // 1036 wParam vk, lParam flags below
inline constexpr std::uint32_t WM_MOUSEHOOK = WM_USER + 14;      // 1038 wParam x, lParam y
inline constexpr std::uint32_t WM_HOOKPING = WM_USER + 18;       // 1042 both directions
inline constexpr std::uint32_t WM_HOOKMODIFIER = WM_USER + 20;   // 1044 wParam vk, lParam 2 Shift 4 Ctrl 8 Alt 0x10 Win
inline constexpr std::uint32_t WM_HOOKBLOCKACK = WM_USER + 21;   // 1045 wParam keyboard-block state
inline constexpr std::uint32_t WM_HOOKREADY = WM_USER + 22;      // 1046
inline constexpr std::uint32_t WM_HOOKPASTE = WM_USER + 36;      // 1060 wParam window
// lParam of 1026/1036: the program's own input; the key or button went to
// one of the program's own windows, the hook's grabs standing aside for it
// (no hotkey: it was typed into that window). A user's key whose grab was
// let go for the program's own keys is reported as any other.
inline constexpr std::intptr_t kKeyInjected = 1;
inline constexpr std::intptr_t kKeyInOwnWindow = 2;
// The insertion's keyboard block (1031) held the user's key from every
// window: the program sends it on after the insertion.
inline constexpr std::intptr_t kKeyHeldByBlock = 4;

// Program -> hook thread
inline constexpr std::uint32_t WM_BLOCK = WM_USER + 6;           // 1030 wParam 1 enabled / 0 disabled
inline constexpr std::uint32_t WM_BLOCKKEYBORD = WM_USER + 7;    // 1031 wParam 1 block / 0 release
// lParam of WM_BLOCKKEYBORD: the block of a passive menu, held apart from the
// insertion's (lParam 0): every keyboard, XTest's too, until the menu
// releases it; neither releases the other's, and it is not acknowledged.
inline constexpr std::intptr_t kMenuKeyboardBlock = 1;
inline constexpr std::uint32_t WM_TEMPDISABLE = WM_USER + 9;     // 1033 wParam 1 switched off / 0 on
inline constexpr std::uint32_t WM_BLOCKKEY = WM_USER + 10;       // 1034 wParam word, lParam 1 block / 0 stop
inline constexpr std::uint32_t WM_IGNORECAPS = WM_USER + 11;     // 1035 wParam 0/1
inline constexpr std::uint32_t WM_BLOCKENTER = WM_USER + 17;     // 1041
inline constexpr std::uint32_t WM_BLOCKMOD = WM_USER + 19;       // 1043 (diagnostics word only)

// Main window's own posted messages used by the engine
inline constexpr std::uint32_t WM_XMLERROR = WM_USER + 23;       // 1047
inline constexpr std::uint32_t WM_EMPTYDOWNLOAD = WM_USER + 26;  // 1050
inline constexpr std::uint32_t WM_EXECPHRASE = WM_USER + 30;     // 1054
inline constexpr std::uint32_t WM_BADHOTKEY = WM_USER + 33;      // 1057
inline constexpr std::uint32_t WM_WINEVENT = WM_USER + 50;       // 1074 foreground / focus change

// Extra-information marker of the program's own simulated input.
inline constexpr std::uint32_t KEY_EXTRA_INFO = 747273397u;

} // namespace hookmsg
