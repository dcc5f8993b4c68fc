#pragma once
// The fixed table between X keysyms and the Windows-style virtual-key codes
// that hotkey words store (low byte of a hotkey word). Phrase files carry
// virtual keys, so the same word must mean the same key on every machine:
// the table maps keysyms, never keyboard-dependent keycodes.
//
// Header-only and free of Qt, so the hook library uses it too.
#include <cstdint>

namespace platform {

// Virtual-key codes the program names in code.
enum VirtualKey : std::uint8_t {
    VK_LBUTTON = 1, VK_RBUTTON = 2, VK_MBUTTON = 4,
    VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13,
    VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19, VK_CAPITAL = 20,
    VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
    VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
    VK_SNAPSHOT = 44, VK_INSERT = 45, VK_DELETE = 46,
    VK_LWIN = 91, VK_RWIN = 92, VK_APPS = 93,
    VK_NUMPAD0 = 96, VK_MULTIPLY = 106, VK_ADD = 107, VK_SEPARATOR = 108,
    VK_SUBTRACT = 109, VK_DECIMAL = 110, VK_DIVIDE = 111,
    VK_F1 = 112, VK_F24 = 135, VK_NUMLOCK = 144, VK_SCROLL = 145,
    VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162, VK_RCONTROL = 163,
    VK_LMENU = 164, VK_RMENU = 165,
};

struct KeysymVk {
    std::uint32_t keysym;
    std::uint8_t vk;
};

// Keysym -> virtual key. The first entry for a virtual key is its primary
// keysym (used to go from a virtual key back to a keycode).
inline constexpr KeysymVk kKeysymVkTable[] = {
    {0xff08, VK_BACK}, {0xff09, VK_TAB}, {0xfe20, VK_TAB} /* ISO_Left_Tab */,
    {0xff0d, VK_RETURN}, {0xff8d, VK_RETURN} /* KP_Enter */,
    {0xff13, VK_PAUSE}, {0xffe5, VK_CAPITAL}, {0xff1b, VK_ESCAPE}, {0x0020, VK_SPACE},
    {0xff55, VK_PRIOR}, {0xff56, VK_NEXT}, {0xff57, VK_END}, {0xff50, VK_HOME},
    {0xff51, VK_LEFT}, {0xff52, VK_UP}, {0xff53, VK_RIGHT}, {0xff54, VK_DOWN},
    {0xff61, VK_SNAPSHOT}, {0xff63, VK_INSERT}, {0xffff, VK_DELETE},
    // keypad with Num Lock off
    {0xff9a, VK_PRIOR}, {0xff9b, VK_NEXT}, {0xff9c, VK_END}, {0xff95, VK_HOME},
    {0xff96, VK_LEFT}, {0xff97, VK_UP}, {0xff98, VK_RIGHT}, {0xff99, VK_DOWN},
    {0xff9e, VK_INSERT}, {0xff9f, VK_DELETE},
    {'0', 48}, {'1', 49}, {'2', 50}, {'3', 51}, {'4', 52},
    {'5', 53}, {'6', 54}, {'7', 55}, {'8', 56}, {'9', 57},
    {'a', 65}, {'b', 66}, {'c', 67}, {'d', 68}, {'e', 69}, {'f', 70}, {'g', 71},
    {'h', 72}, {'i', 73}, {'j', 74}, {'k', 75}, {'l', 76}, {'m', 77}, {'n', 78},
    {'o', 79}, {'p', 80}, {'q', 81}, {'r', 82}, {'s', 83}, {'t', 84}, {'u', 85},
    {'v', 86}, {'w', 87}, {'x', 88}, {'y', 89}, {'z', 90},
    {'A', 65}, {'B', 66}, {'C', 67}, {'D', 68}, {'E', 69}, {'F', 70}, {'G', 71},
    {'H', 72}, {'I', 73}, {'J', 74}, {'K', 75}, {'L', 76}, {'M', 77}, {'N', 78},
    {'O', 79}, {'P', 80}, {'Q', 81}, {'R', 82}, {'S', 83}, {'T', 84}, {'U', 85},
    {'V', 86}, {'W', 87}, {'X', 88}, {'Y', 89}, {'Z', 90},
    {0xffeb, VK_LWIN}, {0xffec, VK_RWIN}, {0xff67, VK_APPS},
    {0xffb0, 96}, {0xffb1, 97}, {0xffb2, 98}, {0xffb3, 99}, {0xffb4, 100},
    {0xffb5, 101}, {0xffb6, 102}, {0xffb7, 103}, {0xffb8, 104}, {0xffb9, 105},
    {0xffaa, VK_MULTIPLY}, {0xffab, VK_ADD}, {0xffac, VK_SEPARATOR},
    {0xffad, VK_SUBTRACT}, {0xffae, VK_DECIMAL}, {0xffaf, VK_DIVIDE},
    {0xffbe, 112}, {0xffbf, 113}, {0xffc0, 114}, {0xffc1, 115}, {0xffc2, 116},
    {0xffc3, 117}, {0xffc4, 118}, {0xffc5, 119}, {0xffc6, 120}, {0xffc7, 121},
    {0xffc8, 122}, {0xffc9, 123}, {0xffca, 124}, {0xffcb, 125}, {0xffcc, 126},
    {0xffcd, 127}, {0xffce, 128}, {0xffcf, 129}, {0xffd0, 130}, {0xffd1, 131},
    {0xffd2, 132}, {0xffd3, 133}, {0xffd4, 134}, {0xffd5, 135},
    {0xff7f, VK_NUMLOCK}, {0xff14, VK_SCROLL},
    {0xffe1, VK_LSHIFT}, {0xffe2, VK_RSHIFT}, {0xffe3, VK_LCONTROL}, {0xffe4, VK_RCONTROL},
    {0xffe9, VK_LMENU}, {0xffea, VK_RMENU}, {0xffe7, VK_LMENU} /* Meta_L */,
    {0xffe8, VK_RMENU} /* Meta_R */,
    // AltGr (ISO_Level3_Shift) and the other level shifts have no entry: they
    // choose which character a key types and are no modifier of a hotkey.
    {0xffed, VK_LWIN} /* Hyper_L */, {0xffee, VK_RWIN} /* Hyper_R */,
    // punctuation of the US layout (the "OEM" keys)
    {';', 186}, {':', 186}, {'=', 187}, {'+', 187}, {',', 188}, {'<', 188},
    {'-', 189}, {'_', 189}, {'.', 190}, {'>', 190}, {'/', 191}, {'?', 191},
    {'`', 192}, {'~', 192}, {'[', 219}, {'{', 219}, {'\\', 220}, {'|', 220},
    {']', 221}, {'}', 221}, {'\'', 222}, {'"', 222},
};

inline constexpr std::uint8_t keysymToVirtualKey(std::uint32_t keysym)
{
    for (const auto& e : kKeysymVkTable)
        if (e.keysym == keysym)
            return e.vk;
    return 0;
}

// Primary keysym of a virtual key; 0 when the key has none.
inline constexpr std::uint32_t virtualKeyToKeysym(std::uint8_t vk)
{
    switch (vk) {  // generic modifiers: their left key
    case VK_SHIFT: return 0xffe1;
    case VK_CONTROL: return 0xffe3;
    case VK_MENU: return 0xffe9;
    default: break;
    }
    for (const auto& e : kKeysymVkTable)
        if (e.vk == vk)
            return e.keysym;
    return 0;
}

// Keysyms of keys of their own that report as another key's virtual key
// whatever the locks (the keypad's Enter is Enter): a blocked word takes
// their keys as well, or they would reach the program in front while the
// word's key does not.
inline constexpr KeysymVk kAlsoBlockedKeysyms[] = {{0xff8d, VK_RETURN} /* KP_Enter */};

// The keypad's keys that report as another key's virtual key while Num Lock
// is off (KP_Up is Up): a blocked word takes them in the lock states without
// Num Lock, where they type digits.
inline constexpr KeysymVk kAlsoBlockedWithoutNumLock[] = {
    {0xff95, VK_HOME}, {0xff96, VK_LEFT}, {0xff97, VK_UP},    {0xff98, VK_RIGHT},  {0xff99, VK_DOWN},
    {0xff9a, VK_PRIOR}, {0xff9b, VK_NEXT}, {0xff9c, VK_END}, {0xff9e, VK_INSERT}, {0xff9f, VK_DELETE},
};

inline constexpr bool isKeypadKeysym(std::uint32_t keysym)
{
    return keysym >= 0xff80 && keysym <= 0xffbd;
}

// Hook modifier bits (message 1044): 2 Shift, 4 Ctrl, 8 Alt, 0x10 Win.
inline constexpr std::uint8_t hookModifierBit(std::uint8_t vk)
{
    switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return 2;
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return 4;
    case VK_MENU: case VK_LMENU: case VK_RMENU: return 8;
    case VK_LWIN: case VK_RWIN: return 0x10;
    default: return 0;
    }
}

} // namespace platform
