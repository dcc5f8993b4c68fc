#include "importexport/formats/AutoHotkeyImport.h"

#include "foundation/DelphiFormat.h"
#include "foundation/ForeignKeyNames.h"

#include <limits>

namespace importformats {

namespace {

constexpr int kMaxDescLength = 128;

// Autotext character modes: 1 "all" (anything or nothing stands there),
// 2 the standard characters.
constexpr const char* kAll = "1";
constexpr const char* kStandard = "2";

// A sub-folder for hotstrings with other trigger rules, with its autotext
// character modes, made on first use.
ImportNode* subFolder(ImportNode& folder, bool& made, const QString& name, const char* left, const char* right)
{
    if (!made) {
        folder = ImportListFolder(name, true);
        folder.SetOption(QStringLiteral("amodeleft"), QLatin1String(left));
        folder.SetOption(QStringLiteral("amoderight"), QLatin1String(right));
        made = true;
    }
    return &folder;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The options of a hotstring (":*?B0:"): a letter, "SI", "SP" or "SE", with
// an optional number ("0" switches the option off; "K10", "P5" take one).
struct HotstringOptions {
    bool noEnding = false;    // "*"
    bool insideWords = false; // "?"
    bool raw = false;         // "R", "T": the text is sent as written
    bool execute = false;     // "X": the replacement is a command to run
    QStringList notCarried;   // as written: "C", "C1", "O", "B0"
};

HotstringOptions readOptions(QStringView opts)
{
    HotstringOptions o;
    for (qsizetype i = 0; i < opts.size();) {
        const QChar c = opts[i].toUpper();
        ++i;
        if (c == u'S' && i < opts.size() && QStringView(u"IPE").contains(opts[i].toUpper())) {
            ++i;
            continue;
        }
        const qsizetype numberAt = i;
        while (i < opts.size() && (opts[i].isDigit() || opts[i] == u'-')) ++i;
        const QStringView number = opts.mid(numberAt, i - numberAt);
        const bool on = number != u"0";
        switch (c.unicode()) {
        case '*': o.noEnding = on; break;
        case '?': o.insideWords = on; break;
        case 'R':
        case 'T': o.raw = on; break;
        case 'X': o.execute = on; break;
        case 'C':
            if (number.isEmpty()) o.notCarried << QStringLiteral("C");
            else if (number == u"1") o.notCarried << QStringLiteral("C1");
            break;
        case 'O':
            if (on) o.notCarried << QStringLiteral("O");
            break;
        case 'B':
            if (!on) o.notCarried << QStringLiteral("B0");
            break;
        default: break; // how the text is sent (K, P, SI, SP, SE, Z): nothing a phrase keeps
        }
    }
    return o;
}

// Words that start an AutoHotkey command line rather than text.
constexpr const char16_t* kCommandWords[] = {
    u"Send", u"SendInput", u"SendRaw", u"SendEvent", u"SendPlay", u"SendText", u"SendMode", u"MsgBox",
    u"FormatTime", u"Run", u"RunWait", u"Sleep", u"If", u"IfWinActive", u"IfWinExist", u"IfInString",
    u"Loop", u"While", u"For", u"Until", u"Goto", u"Gosub", u"Clipboard",
    u"ClipWait", u"WinActivate", u"WinWait", u"WinWaitActive", u"WinClose", u"Click", u"MouseMove", u"MouseClick",
    u"SetKeyDelay", u"SetTitleMatchMode", u"InputBox", u"Input", u"KeyWait", u"Gui", u"GuiControl",
    u"ControlSend", u"ControlClick", u"Exit", u"ExitApp", u"Reload", u"SoundBeep", u"ToolTip", u"TrayTip",
    u"FileRead", u"FileAppend", u"FileDelete", u"StringReplace", u"StringUpper", u"StringLower", u"StringSplit",
    u"EnvGet", u"EnvSet", u"Random", u"Hotstring", u"Hotkey", u"BlockInput", u"Global", u"Local",
    u"Static", u"Catch", u"Throw", u"Switch", u"Case", u"SetTimer", u"SplashTextOn", u"Process",
};
constexpr const char16_t* kAloneWords[] = {u"Return", u"Else", u"Break", u"Continue", u"Exit", u"ExitApp",
                                           u"Reload", u"Try", u"Critical"};

// Whether a line of a hotstring's body is an AutoHotkey command: a known
// command word standing alone or before a blank, comma or bracket, an
// assignment (":=", "+=", ...), or a function call.
bool isCommandLine(QStringView line)
{
    const QStringView t = line.trimmed();
    qsizetype end = 0;
    while (end < t.size() && (t[end].isLetterOrNumber() || t[end] == u'_')) ++end;
    if (end == 0 || t[0].isDigit()) return false;
    const QStringView word = t.left(end);
    const QStringView rest = t.mid(end).trimmed();
    if (rest.startsWith(u",") || rest.startsWith(u":=") || rest.startsWith(u"+=") || rest.startsWith(u"-=") ||
        rest.startsWith(u".="))
        return true;
    if (t.size() > end && t[end] == u'(' && t.endsWith(u')')) return true;
    // Words that stand alone as commands ("return", "else") are text when
    // a sentence goes on after them ("Return address: ...").
    for (const char16_t* w : kAloneWords)
        if (word.compare(QStringView(w), Qt::CaseInsensitive) == 0) return rest.isEmpty() || rest.startsWith(u'{');
    for (const char16_t* w : kCommandWords)
        if (word.compare(QStringView(w), Qt::CaseInsensitive) == 0)
            return rest.isEmpty() || t[end] == u' ' || t[end] == u'\t' || t[end] == u'(' || t[end] == u'{';
    return false;
}

bool isReturn(QStringView line)
{
    return line.trimmed().compare(u"return", Qt::CaseInsensitive) == 0;
}

// Key names of AutoHotkey's own beside those other programs share
// (ForeignKeyByName), with the engine's key each names.
const std::pair<const char16_t*, const char*> kAutoHotkeyKeys[] = {
    {u"Control", "CTRL"},       {u"LControl", "CTRL"},     {u"RControl", "CTRL"},   {u"LCtrl", "CTRL"},
    {u"RCtrl", "CTRL"},         {u"LShift", "SHIFT"},      {u"RShift", "SHIFT"},    {u"LAlt", "ALT"},
    {u"RAlt", "ALT"},           {u"LWin", "LWIN"},         {u"RWin", "RWIN"},       {u"PrintScreen", "PRTSC"},
    {u"CapsLock", "CAPSLOCK"},  {u"ScrollLock", "SCROLLLOCK"}, {u"NumLock", "NUMLOCK"},
    {u"NumpadEnter", "ENTER"},  {u"NumpadDot", "DECIMAL"}, {u"NumpadMult", "MULTIPLY"}, {u"NumpadAdd", "ADD"},
    {u"NumpadSub", "SUBTRACT"}, {u"NumpadDiv", "DIVIDE"},  {u"Numpad0", "NUMPAD0"}, {u"Numpad1", "NUMPAD1"},
    {u"Numpad2", "NUMPAD2"},    {u"Numpad3", "NUMPAD3"},   {u"Numpad4", "NUMPAD4"}, {u"Numpad5", "NUMPAD5"},
    {u"Numpad6", "NUMPAD6"},    {u"Numpad7", "NUMPAD7"},   {u"Numpad8", "NUMPAD8"}, {u"Numpad9", "NUMPAD9"},
};

// The engine's key of an AutoHotkey key name, or null.
const char* engineKey(QStringView name)
{
    if (const ForeignKeyName* key = ForeignKeyByName(name)) return key->key;
    for (const auto& [ahk, key] : kAutoHotkeyKeys)
        if (name.compare(QStringView(ahk), Qt::CaseInsensitive) == 0) return key;
    return nullptr;
}

// The modifier keys a "{Ctrl down}" holds.
bool isModifierKey(const char* key)
{
    return key && (!qstrcmp(key, "CTRL") || !qstrcmp(key, "ALT") || !qstrcmp(key, "SHIFT") || !qstrcmp(key, "LWIN") ||
                   !qstrcmp(key, "RWIN"));
}

// The character "{ASC nnnnn}" types: with a leading zero a code of the
// Windows code page, up to 127 ASCII, from 256 on a Unicode code. 128 to
// 255 without the zero are characters of the DOS code page of the system
// the script ran on, which the text does not say: `oem` is set.
QString ascCharacter(QStringView digits, bool* oem)
{
    bool ok = false;
    const uint code = digits.toUInt(&ok);
    if (!ok || code == 0 || code > 0xFFFF || QChar::isSurrogate(code)) return {};
    if (digits.startsWith(u'0')) return code <= 0xFF ? Win1252ToString(QByteArray(1, char(code))) : QString();
    if (code >= 0x80 && code <= 0xFF) {
        *oem = true;
        return {};
    }
    return QString(QChar(char16_t(code)));
}

// What a group in braces of a sent text stands for ("{Enter}", "{Space 2}",
// "{!}", "{U+00E9}"): characters, or a key the engine presses (its name
// and options, "LEFT -count 2"). Neither for a group the program cannot
// send (a key held down, a key it has no macro for): the group is then
// typed as written and named by `why` (a text number).
struct BraceGroup {
    QString chars;
    QString key;
    int why = 0;
};

BraceGroup braceGroup(QStringView inside)
{
    BraceGroup g;
    g.why = 8791;
    QStringView name = inside, arg;
    // The name of "{{}" and "{}}" is the brace itself.
    const qsizetype blank = inside.size() > 1 ? inside.indexOf(u' ', 1) : -1;
    if (blank > 0) {
        name = inside.left(blank);
        arg = inside.mid(blank + 1).trimmed();
    }
    if (name.compare(u"ASC", Qt::CaseInsensitive) == 0) {
        bool oem = false;
        g.chars = ascCharacter(arg, &oem);
        g.why = g.chars.isEmpty() ? (oem ? 8792 : 8791) : 0;
        return g;
    }
    if (name.size() > 2 && name.startsWith(u"U+", Qt::CaseInsensitive) && arg.isEmpty()) {
        bool ok = false;
        const uint code = name.mid(2).toUInt(&ok, 16);
        if (ok && code > 0 && code <= 0x10FFFF && !QChar::isSurrogate(code)) {
            const char32_t c = code;
            g.chars = QString::fromUcs4(&c, 1);
            g.why = 0;
        }
        return g;
    }
    bool isCount = true;
    const int count = arg.isEmpty() ? 1 : arg.toInt(&isCount);
    if (!isCount || count < 1 || count > 1000) return g;
    g.why = 0;
    if (name.size() == 1) g.chars = QString(count, name[0]);
    else if (name.compare(u"Space", Qt::CaseInsensitive) == 0) g.chars = QString(count, QLatin1Char(' '));
    else if (const char* key = engineKey(name)) g.key = QLatin1String(key);
    else g.why = 8791;
    if (!g.key.isEmpty() && count > 1) g.key += QStringLiteral(" -count ") + QString::number(count);
    return g;
}

// The engine's key of a modifier symbol ("^" Ctrl, "!" Alt, "+" Shift,
// "#" Win, "<" or ">" before one the left or right key) at `at`, with the
// symbol's length; null when none stands there.
const char* modifierAt(QStringView t, qsizetype at, qsizetype* length)
{
    bool right = false;
    *length = 1;
    if ((t[at] == u'<' || t[at] == u'>') && at + 1 < t.size()) {
        right = t[at] == u'>';
        ++at;
        *length = 2;
    }
    switch (t[at].unicode()) {
    case '^': return "CTRL";
    case '!': return "ALT";
    case '+': return "SHIFT";
    case '#': return right ? "RWIN" : "LWIN";
    default: return nullptr;
    }
}

// Whether `text` is one key macro (its "{#" held as `mark`) and nothing else.
bool isOneMacro(QStringView text, QChar mark)
{
    if (!text.startsWith(mark)) return false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == mark) ++depth;
        else if (text[i] == u'}' && --depth == 0) return i == text.size() - 1;
    }
    return false;
}

// The engine's key held while `inside` (converted, its macros held as
// `mark`) is sent: "{#CTRL -chars v}", "{#CTRL {#TAB}}"; empty when it is
// neither characters alone nor one key (nothing the engine holds a key
// for), or characters the macro's options cannot carry.
QString heldKeyMacro(QStringView key, QStringView inside, QChar mark)
{
    if (inside.isEmpty()) return {};
    QString out(mark);
    out += key;
    if (isOneMacro(inside, mark)) {
        out += u' ';
    } else if (inside.contains(mark) || inside.contains(u'{') || inside.contains(u'}') || inside.front().isSpace() ||
               inside.back().isSpace()) {
        return {};
    } else {
        out += u" -chars ";
    }
    out += inside;
    out += u'}';
    return out;
}

// The "}" that closes the group opened at `open`: "{}}" is the closing
// brace; any other group ends at the next "}" after its first character, so
// "{{}" is the opening one. Asked with groups from left to right, it reads
// the text once, however many "{" stand before a "}".
class GroupEnds {
public:
    explicit GroupEnds(QStringView t) : t_(t) {}
    qsizetype operator()(qsizetype open)
    {
        const qsizetype from = open + 2;
        if (from < from_ || (found_ >= 0 && from > found_)) {
            from_ = from;
            found_ = t_.indexOf(u'}', from);
        }
        return found_;
    }

private:
    QStringView t_;
    qsizetype from_ = std::numeric_limits<qsizetype>::max();
    qsizetype found_ = -1;
};

// The most text a "{Ctrl down}...{Ctrl up}" pair holds the key around,
// and the most modifier symbols before one key.
constexpr qsizetype kMaxHeldText = 64;
constexpr qsizetype kMaxModifiers = 8;

// A sent text, its key macros held as `mark` (no "{#" of the script's own is
// made literal here). What cannot be sent as AutoHotkey sends it is typed
// as written and named in `kept` (a text number and the text).
QString sentText(QStringView t, QChar mark, SentTextNotes* kept)
{
    const auto keep = [kept](int why, QStringView what) {
        if (kept) kept->push_back({why, what.toString()});
    };
    GroupEnds groupEnd(t);
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        qsizetype modLength = 0;
        if (const char* mod = t[i] == u'{' ? nullptr : modifierAt(t, i, &modLength)) {
            // Modifiers apply to the key or character after them: "^v",
            // "+{Tab}", "^+a". Before a blank or at the end they are the
            // characters themselves ("C++ ", "Hi!").
            QStringList mods{QLatin1String(mod)};
            qsizetype j = i + modLength;
            while (j < t.size() && (mod = modifierAt(t, j, &modLength))) {
                mods << QLatin1String(mod);
                j += modLength;
            }
            // A few modifiers make a key; a longer run is text.
            if (j >= t.size() || t[j].isSpace() || mods.size() > kMaxModifiers) {
                out += t.mid(i, j - i);
                i = j - 1;
                continue;
            }
            qsizetype last = j;
            QString target;
            if (t[j] == u'{' && groupEnd(j) > j) {
                last = groupEnd(j);
                const BraceGroup g = braceGroup(t.mid(j + 1, last - j - 1));
                if (!g.key.isEmpty()) target = mark + g.key + QLatin1Char('}');
                else if (g.chars == u" ") target = mark + QStringLiteral("SPACE}");
                else target = g.chars;
            } else {
                last = j + (t[j].isHighSurrogate() && j + 1 < t.size() ? 1 : 0);
                target = t.mid(j, last - j + 1).toString();
            }
            QString macro = target;
            for (qsizetype m = mods.size() - 1; m >= 0 && !macro.isEmpty(); --m) macro = heldKeyMacro(mods[m], macro, mark);
            if (macro.isEmpty()) {
                keep(8791, t.mid(i, last - i + 1));
                out += t.mid(i, last - i + 1);
            } else {
                out += macro;
            }
            i = last;
            continue;
        }
        if (t[i] != u'{') {
            out += t[i];
            continue;
        }
        const qsizetype close = groupEnd(i);
        if (close < 0) {
            out += t[i];
            continue;
        }
        const QStringView inside = t.mid(i + 1, close - i - 1);
        // "{Raw}" and "{Text}": what follows is sent as it stands.
        if (inside.compare(u"Raw", Qt::CaseInsensitive) == 0 || inside.compare(u"Text", Qt::CaseInsensitive) == 0) {
            out += t.mid(close + 1);
            break;
        }
        // "{Blind}" only says how keys held down meanwhile are treated: it
        // sends nothing.
        if (inside.compare(u"Blind", Qt::CaseInsensitive) == 0) {
            i = close;
            continue;
        }
        // "{Ctrl down}...{Ctrl up}": the modifier held while what stands
        // between is sent. That is a few keys, looked for near the "down"
        // only, so no text is read again and again.
        if (inside.endsWith(u" down", Qt::CaseInsensitive)) {
            const QStringView name = inside.chopped(5).trimmed();
            const char* key = engineKey(name);
            const QString up = QLatin1Char('{') + name.toString() + QStringLiteral(" up}");
            const qsizetype upIn = t.mid(close + 1, kMaxHeldText + up.size()).indexOf(up, 0, Qt::CaseInsensitive);
            const qsizetype upAt = upIn < 0 ? -1 : close + 1 + upIn;
            if (isModifierKey(key) && upAt > close) {
                const QString macro =
                    heldKeyMacro(QString::fromLatin1(key), sentText(t.mid(close + 1, upAt - close - 1), mark, nullptr), mark);
                if (!macro.isEmpty()) {
                    out += macro;
                    i = upAt + up.size() - 1;
                    continue;
                }
            }
        }
        const BraceGroup g = braceGroup(inside);
        if (g.why) {
            keep(g.why, t.mid(i, close - i + 1));
            out += t.mid(i, close - i + 1);
        } else {
            out += g.key.isEmpty() ? g.chars : mark + g.key + QLatin1Char('}');
        }
        i = close;
    }
    return out;
}

} // namespace

QString AutoHotkeyReplacement(const QString& rest)
{
    QString out;
    out.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == u'`' && i + 1 < rest.size() && rest[i + 1] == u';') {
            out += QLatin1Char(';');
            ++i;
            continue;
        }
        if (c == u';' && i > 0 && (rest[i - 1] == u' ' || rest[i - 1] == u'\t')) break;
        out += c;
    }
    return out.trimmed();
}

QString AutoHotkeyEscapes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'`' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar e = text[++i];
        switch (e.unicode()) {
        case 'n': out += QStringLiteral("\r\n"); break;
        case 'r':
            // "`r`n" is one line break, as is a "`r" alone.
            if (text.mid(i + 1).startsWith(u"`n")) i += 2;
            out += QStringLiteral("\r\n");
            break;
        case 't': out += QLatin1Char('\t'); break;
        case 's': out += QLatin1Char(' '); break;
        case '`':
        case '%':
        case ',':
        case ';':
        case ':':
        case '{':
        case '}': out += e; break;
        default:
            out += QLatin1Char('`');
            out += e;
            break;
        }
    }
    return out;
}

QString AutoHotkeySentText(QStringView text, bool escapes, SentTextNotes* kept)
{
    const QString t = escapes ? AutoHotkeyEscapes(text) : text.toString();
    // The key macros made here are held with a character the text does not
    // hold in place of their "{#" until the text's own "{#" are made literal.
    const QChar mark = UnusedMark(t);
    return LiteralText(sentText(t, mark, kept)).replace(mark, QStringLiteral("{#"));
}

ReadResult ReadAutoHotkey(QByteArray bytes, const std::function<QString(int)>& text,
                          const CancelCheck& cancelled)
{
    ReadGuard guard(bytes.size(), cancelled);
    // The file's bytes go once they are text.
    const QString all = DecodeTextList(std::exchange(bytes, QByteArray()));
    LineCursor lines(all);
    ImportNode main = ImportListFolder(text(1010), true);
    ImportNode star, question;
    bool hasStar = false, hasQuestion = false;
    ReadResult r;
    int lineNumber = 0;
    bool inComment = false;
    QStringView line;
    // A line naming what was left out, counted as an entry of the import.
    const auto note = [&guard](QStringList& list, const QString& l) {
        if (!guard.TakeInto(list, l.size())) return false;
        list << l;
        return true;
    };
    // Moves on one line, counting it.
    const auto next = [&](QStringView& l) {
        if (!lines.Next(l)) return false;
        ++lineNumber;
        return true;
    };
    while (next(line)) {
        if (!guard.Go()) return guard.Stop();
        const QStringView trimmed = line.trimmed();
        // A block comment: from a line starting "/*" to one that starts or
        // ends with "*/".
        if (inComment || trimmed.startsWith(u"/*")) {
            inComment = !(trimmed.startsWith(u"*/") || (trimmed.size() > 2 && trimmed.endsWith(u"*/")));
            continue;
        }
        if (trimmed.startsWith(u'#')) {
            const qsizetype wordEnd = trimmed.indexOf(u' ');
            const QStringView word = wordEnd < 0 ? trimmed : trimmed.left(wordEnd);
            const bool hasArgs = wordEnd > 0 && !trimmed.mid(wordEnd).trimmed().isEmpty();
            int why = 0;
            // "#Hotstring EndChars": the last one the script gives applies to
            // all its hotstrings; other options to the hotstrings below.
            if (word.compare(u"#Hotstring", Qt::CaseInsensitive) == 0)
                why = trimmed.mid(word.size()).trimmed().startsWith(u"EndChars", Qt::CaseInsensitive) ? 8790 : 8676;
            else if (hasArgs && (word.startsWith(u"#IfWin", Qt::CaseInsensitive) ||
                                 word.compare(u"#If", Qt::CaseInsensitive) == 0 ||
                                 word.compare(u"#HotIf", Qt::CaseInsensitive) == 0))
                why = 8677;
            if (why && !note(r.notCarried, text(why).arg(lineNumber).arg(trimmed.toString()))) return guard.Stop();
            continue;
        }
        if (!trimmed.startsWith(u':')) continue;
        line = trimmed.mid(1);
        const qsizetype optEnd = line.indexOf(QLatin1Char(':'));
        if (optEnd < 0) continue;
        const QStringView optionText = line.left(optEnd);
        line = line.mid(optEnd + 1);
        const qsizetype sep = line.indexOf(QLatin1String("::"));
        if (sep < 0) continue;
        const QString abbreviation = line.left(sep).toString();
        const QString rest = line.mid(sep + 2).toString();
        const HotstringOptions options = readOptions(optionText);
        const QString name = QLatin1Char(':') + optionText.toString() + QLatin1Char(':') + abbreviation + QStringLiteral("::");
        // Keys and characters of the text it types as written.
        SentTextNotes kept;

        // "*": no ending character is needed (expands as the last character
        // is typed); "?": fires inside a word too. "*?" goes with "*", its
        // phrases firing inside words as well.
        const auto add = [&](const QString& description, const QString& content) {
            ImportNode* target = &main;
            if (options.noEnding) target = subFolder(star, hasStar, text(1011), kStandard, kAll);
            else if (options.insideWords) target = subFolder(question, hasQuestion, text(1012), kAll, kStandard);
            if (!guard.TakeInto(target->children, abbreviation.size() + content.size())) return false;
            ImportNode phrase = ImportNode::Phrase(description, content, abbreviation);
            if (options.noEnding && options.insideWords) phrase.SetOption(QStringLiteral("amodeleft"), QLatin1String(kAll));
            target->Add(std::move(phrase));
            for (const QString& o : options.notCarried)
                if (!note(r.notCarried, text(8674).arg(name, o))) return false;
            for (const auto& [why, piece] : kept)
                if (!note(r.notCarried, text(why).arg(name, piece))) return false;
            return true;
        };
        // A hotstring without abbreviation is none: nothing to name.
        const auto leaveOut = [&](int why) { return abbreviation.isEmpty() || note(r.leftOut, text(why).arg(name)); };

        const QString replacement = AutoHotkeyReplacement(rest);
        // "::abbr:: {" opens a block in braces on the hotstring's own line.
        const bool braceOnLine = replacement == u"{";
        if (!replacement.isEmpty() && !braceOnLine) {
            if (options.execute) {
                if (!leaveOut(8673)) return guard.Stop();
                continue;
            }
            const QString sent = options.raw ? LiteralText(replacement) : AutoHotkeySentText(replacement, true, &kept);
            // Only a replacement that is the abbreviation itself does nothing;
            // one that changes its case ("ing" -> "ING") is a phrase.
            if (sent != abbreviation && !add(replacement, sent))
                return guard.Stop();
            continue;
        }

        // What follows a hotstring without a replacement: a continuation
        // section ("(" with its options, the lines, ")"), a block in braces,
        // or the commands it runs (up to "return").
        const qsizetype afterHotstring = lines.Position();
        const int lineAfterHotstring = lineNumber;
        QStringView open = u"{";
        if (!braceOnLine && !next(open)) {
            if (!leaveOut(8675)) return guard.Stop();
            break;
        }
        const QStringView opened = open.trimmed();
        const bool brace = opened == u"{";
        if (!brace && (!opened.startsWith(u'(') || opened.contains(u')'))) {
            lines.Seek(afterHotstring);
            lineNumber = lineAfterHotstring;
            // Commands up to "return" (or the next hotstring) run code.
            if (!leaveOut(opened.isEmpty() || opened.startsWith(u':') || !(isCommandLine(opened) || isReturn(opened))
                              ? 8675
                              : 8673))
                return guard.Stop();
            continue;
        }
        // The section's options: "LTrim" takes the blanks before each line,
        // "RTrim0" keeps those after it (taken by default), "Join" puts its
        // text between the lines instead of a line break, "`" leaves
        // backticks as they are, "Comments" takes ";" comments out.
        bool ltrim = false, rtrim = true, escapes = !options.raw, comments = false;
        QString join = QStringLiteral("\r\n");
        for (const QStringView o : opened.mid(1).split(u' ', Qt::SkipEmptyParts)) {
            for (QStringView w : o.split(u'\t', Qt::SkipEmptyParts)) {
                if (w.compare(u"LTrim", Qt::CaseInsensitive) == 0) ltrim = true;
                else if (w.compare(u"LTrim0", Qt::CaseInsensitive) == 0) ltrim = false;
                else if (w.compare(u"RTrim0", Qt::CaseInsensitive) == 0) rtrim = false;
                else if (w.startsWith(u"Join", Qt::CaseInsensitive)) join = AutoHotkeyEscapes(w.mid(4));
                else if (w == u"`") escapes = false;
                else if (w.startsWith(u"Comment", Qt::CaseInsensitive) || w.compare(u"Com", Qt::CaseInsensitive) == 0)
                    comments = true;
            }
        }
        QString joined;
        bool first = true, code = false;
        QStringView bodyLine;
        while (next(bodyLine)) {
            if (!guard.Go()) return guard.Stop();
            const QStringView t = bodyLine.trimmed();
            if (brace ? t == u"}" : t.startsWith(u')')) break;
            if (brace && isCommandLine(t)) code = true;
            QStringView piece = bodyLine;
            if (!brace) {
                if (comments)
                    if (const qsizetype semi = piece.indexOf(u';'); semi >= 0 && (semi == 0 || isBlank(piece[semi - 1])))
                        piece = piece.left(semi);
                if (ltrim)
                    while (!piece.isEmpty() && isBlank(piece.front())) piece = piece.mid(1);
                if (rtrim)
                    while (!piece.isEmpty() && isBlank(piece.back())) piece.chop(1);
            }
            if (!first) joined += join;
            joined += piece;
            first = false;
        }
        if (code || options.execute) {
            if (!leaveOut(8673)) return guard.Stop();
            continue;
        }
        // A block in braces of plain lines is taken as it stands.
        joined = options.raw || brace ? LiteralText(std::move(joined)) : AutoHotkeySentText(joined, escapes, &kept);
        if (abbreviation.isEmpty() && joined.isEmpty()) continue;
        if (!add(DescriptionFromText(joined, kMaxDescLength), joined)) return guard.Stop();
    }
    if (hasStar && star.HasPhrase()) main.Add(std::move(star));
    if (hasQuestion && question.HasPhrase()) main.Add(std::move(question));
    r.nodes.push_back(std::move(main));
    return r;
}

} // namespace importformats
