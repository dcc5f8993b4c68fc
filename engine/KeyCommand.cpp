/*
 * Turns the text of a key command into a SimRec and plays a SimRec back as simulated input.
 * ParseKeyCommand looks the first word up in the key-name table, then in the mouse-button table,
 * and peels the -chars and -count options off the rest. SendSimRecs then presses the key, plays
 * the nested record, types the characters and releases the key, Count times, through the Keyboard
 * functions.
 */
#include "engine/KeyCommand.h"

#include "engine/Keyboard.h"

namespace {

// Each entry is a name, a scan code and a virtual key. The virtual key is non-zero only for the
// NUMPAD names, whose scan codes other names share (NUMPAD0 and INS are both 82). Names with scan
// code 0 parse to no key at all.
constexpr KeyName kKeyNames[] = {
    {"CTRL", 29, 0}, {"ALT", 56, 0}, {"SHIFT", 54, 0}, {"BKSP", 14, 0}, {"TAB", 15, 0},
    {"BREAK", 0, 0}, {"DEL", 83, 0}, {"LEFT", 75, 0}, {"RIGHT", 77, 0}, {"UP", 72, 0},
    {"DOWN", 80, 0}, {"ENTER", 28, 0}, {"ESC", 1, 0}, {"STANDBY", 95, 0},
    {"NUMPAD0", 82, 96}, {"NUMPAD1", 79, 97}, {"NUMPAD2", 80, 98}, {"NUMPAD3", 81, 99},
    {"NUMPAD4", 75, 100}, {"NUMPAD5", 76, 101}, {"NUMPAD6", 77, 102}, {"NUMPAD7", 71, 103},
    {"NUMPAD8", 72, 104}, {"NUMPAD9", 73, 105}, {"MULTIPLY", 55, 0}, {"ADD", 78, 0},
    {"SEPARATOR", 0, 0}, {"SUBTRACT", 74, 0}, {"DECIMAL", 83, 0}, {"DIVIDE", 53, 0},
    {"F1", 59, 0}, {"F2", 60, 0}, {"F3", 61, 0}, {"F4", 62, 0}, {"F5", 63, 0}, {"F6", 64, 0},
    {"F7", 65, 0}, {"F8", 66, 0}, {"F9", 67, 0}, {"F10", 68, 0}, {"F11", 87, 0}, {"F12", 88, 0},
    {"F13", 100, 0}, {"F14", 101, 0}, {"F15", 102, 0}, {"F16", 103, 0}, {"INS", 82, 0},
    {"HOME", 71, 0}, {"END", 79, 0}, {"PGDN", 81, 0}, {"PGUP", 73, 0}, {"PRTSC", 84, 0},
    {"SCROLLLOCK", 70, 0}, {"NUMLOCK", 69, 0}, {"CAPSLOCK", 58, 0}, {"LWIN", 91, 0},
    {"RWIN", 92, 0}, {"SPACE", 57, 0}, {"NONE", 0, 0},
};

struct MouseName {
    const char* Name;
    quint16 Code;
};
constexpr MouseName kMouseNames[] = {
    {"LEFTMOUSEBUTTON", 1}, {"MIDDLEMOUSEBUTTON", 4}, {"RIGHTMOUSEBUTTON", 2},
};

// Scan codes whose keys the scan-code map cannot tell apart: the names say.
quint16 distinctVk(const QString& upperName)
{
    // DECIMAL shares scan code 83 with DEL and has no virtual key in the table, so it gets one
    // here; every other name gets 0 and goes by its scan code.
    if (upperName == QLatin1String("DECIMAL"))
        return 110;
    return 0;
}

bool wordAt(const QString& s, qsizetype pos, QLatin1String word)
{
    // Checking the length first keeps mid from reaching past the end; the match ignores case, so
    // "-COUNT" counts too.
    return pos + word.size() <= s.size()
        && QStringView(s).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

const KeyName* KeyNameTable(int& count)
{
    count = int(std::size(kKeyNames));
    return kKeyNames;
}

void ParseKeyCommand(const QString& Text, SimRec& Rec)
{
    // Every field the parser sets is reset first, so a reused record keeps nothing from an earlier
    // command; Child is left as it is.
    Rec.IsMouse = false;
    Rec.vKey = 0;
    Rec.KeyScan = 0;
    Rec.Count = 1;
    Rec.Chars.clear();

    const qsizetype blank = Text.indexOf(QLatin1Char(' '));
    // The keyword is uppercased, so "enter" and "ENTER" find the same entry.
    const QString name = (blank < 0 ? Text : Text.left(blank)).toUpper();
    QString rest = blank < 0 ? QString() : Text.mid(blank + 1);

    for (const auto& k : kKeyNames) {
        if (name == QLatin1String(k.Name)) {
            Rec.vKey = k.VKey ? k.VKey : distinctVk(name);
            Rec.KeyScan = k.Scan;
            break;
        }
    }
    // A key name with scan code 0 also falls through to the mouse names; with no match at all,
    // KeyScan stays 0 and sending presses no key.
    if (Rec.KeyScan == 0) {
        for (const auto& m : kMouseNames) {
            if (name == QLatin1String(m.Name)) {
                Rec.KeyScan = m.Code;
                Rec.IsMouse = true;
                break;
            }
        }
    }

    // Options from the end backwards; those inside a nested command belong to it.
    int depth = 0;
    // Scanning backwards cuts later options off first, and truncating at p leaves every lower
    // index valid. For rest "-chars v -count 3", -count is found at 9 and gives Count 3, rest
    // becomes "-chars v ", and then -chars gives Chars "v".
    for (qsizetype p = rest.size() - 1; p >= 0; --p) {
        if (wordAt(rest, p, QLatin1String("-chars"))) {
            if (depth == 0) {
                // p + 7 skips "-chars" and the blank after it.
                Rec.Chars = rest.mid(p + 7).trimmed();
                rest.truncate(p);
            }
        } else if (wordAt(rest, p, QLatin1String("-count"))) {
            if (depth == 0) {
                bool ok = false;
                // Text that is not a whole number, such as "-count x", leaves Count at 1.
                const int n = rest.mid(p + 6).trimmed().toInt(&ok);
                Rec.Count = ok ? n : 1;
                rest.truncate(p);
            }
        } else if (wordAt(rest, p, QLatin1String("{#"))) {
            --depth;
        } else if (rest[p] == QLatin1Char('}')) {
            ++depth;
        }
    }
    // Non-blank text left after the options are cut off becomes Chars and replaces any -chars
    // value; the nested example above ends with Chars "{#SHIFT -chars a} ".
    if (!rest.trimmed().isEmpty())
        Rec.Chars = rest;
}

void SendSimRecs(SimRec* Rec, const std::function<QString(const QString&)>& expandChars)
{
    // A null record or a Count of 0 or less sends nothing, and this check ends the recursion into
    // a null Child.
    if (!Rec || Rec->Count <= 0)
        return;
    using Keyboard::ExtraInfoMarker;
    for (int n = 0; n < Rec->Count; ++n) {
        // StopRequested also runs the character callback; a stop between repetitions leaves the
        // remaining ones unsent.
        if (Keyboard::StopRequested())
            return;
        // Mouse codes 1, 2 and 4 go through SendKeys, which treats codes below 5 as mouse buttons.
        if (Rec->KeyScan != 0) {
            if (Rec->IsMouse)
                Keyboard::SendKeys({Rec->KeyScan}, true, ExtraInfoMarker);
            else
                Keyboard::SendKeyEvent(Rec->vKey, Rec->KeyScan, true, ExtraInfoMarker);
        }
        SendSimRecs(Rec->Child.get(), expandChars);
        // The expansion replaces Rec->Chars, so with Count 2 the second pass expands the already
        // expanded text.
        if (expandChars && !Rec->Chars.isEmpty())
            Rec->Chars = expandChars(Rec->Chars);
        for (QChar c : Rec->Chars) {
            quint8 vk = 0;
            bool shift = false;
            // A character the layout has no key for uses its uppercase code as the key: 'é' (0xE9)
            // becomes 'É', key 0xC9. Above 255 it is typed as the Unicode character.
            if (!Keyboard::LayoutKeyForChar(c, vk, shift)) {
                const ushort up = c.toUpper().unicode();
                if (up > 255) {
                    // No key has it: typed as the character itself.
                    Keyboard::SendUnicodeChar(QString(c), ExtraInfoMarker);
                    continue;
                }
                vk = quint8(up);
            }
            Keyboard::SendKeys({vk}, true, ExtraInfoMarker);
            Keyboard::SendKeys({vk}, false, ExtraInfoMarker);
        }
        // The key is released only after the child and the characters, so they are typed while it
        // is held.
        if (Rec->KeyScan != 0) {
            if (Rec->IsMouse)
                Keyboard::SendKeys({Rec->KeyScan}, false, ExtraInfoMarker);
            else
                Keyboard::SendKeyEvent(Rec->vKey, Rec->KeyScan, false, ExtraInfoMarker);
        }
    }
}
