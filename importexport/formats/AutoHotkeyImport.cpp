#include "importexport/formats/AutoHotkeyImport.h"

#include "foundation/ForeignKeyNames.h"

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

// A key or character in braces of a text that is sent ("{Enter}", "{Space 2}",
// "{!}"): the character, or the key macro of a key the program sends; empty
// when it is neither (a modifier held down, a key the program has no
// macro for), so the braces stay as written.
QString braceKey(QStringView inside)
{
    QStringView name = inside, arg;
    // The name of "{{}" and "{}}" is the brace itself.
    const qsizetype blank = inside.size() > 1 ? inside.indexOf(u' ', 1) : -1;
    if (blank > 0) {
        name = inside.left(blank);
        arg = inside.mid(blank + 1).trimmed();
    }
    bool isCount = true;
    int count = arg.isEmpty() ? 1 : arg.toInt(&isCount);
    if (!isCount || count < 1 || count > 1000) return {};
    if (name.size() == 1) return QString(count, name[0]);
    if (name.compare(u"Space", Qt::CaseInsensitive) == 0) return QString(count, QLatin1Char(' '));
    const ForeignKeyName* key = ForeignKeyByName(name);
    if (!key || !qstrcmp(key->key, "CTRL") || !qstrcmp(key->key, "ALT") || !qstrcmp(key->key, "SHIFT")) return {};
    QString out = QStringLiteral("{#") + QLatin1String(key->key);
    if (count > 1) out += QStringLiteral(" -count ") + QString::number(count);
    return out + QLatin1Char('}');
}

// The key macros AutoHotkeySentText makes are held with this character in
// place of their "{#" until the text's own "{#" are made literal.
QChar keyMacroMark(QStringView text)
{
    QChar mark(0xE000);
    while (text.contains(mark) && mark.unicode() < 0xF8FF) mark = QChar(mark.unicode() + 1);
    return mark;
}

} // namespace

QString AutoHotkeyLiteralText(QString text)
{
    // "{#" starts a macro in a phrase: its "{" goes in as a character code.
    text.replace(QStringLiteral("{#"), QStringLiteral("{#asc 123}#"));
    return text;
}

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

QString AutoHotkeySentText(QStringView text, bool escapes)
{
    const QString t = escapes ? AutoHotkeyEscapes(text) : text.toString();
    const QChar mark = keyMacroMark(t);
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != u'{') {
            out += t[i];
            continue;
        }
        // "{}}" is the closing brace; any other group ends at the next "}"
        // after its first character, so "{{}" is the opening one.
        const qsizetype close = t.indexOf(u'}', i + 2);
        if (close < 0) {
            out += t[i];
            continue;
        }
        const QStringView inside = QStringView(t).mid(i + 1, close - i - 1);
        // "{Raw}" and "{Text}": what follows is sent as it stands.
        if (inside.compare(u"Raw", Qt::CaseInsensitive) == 0 || inside.compare(u"Text", Qt::CaseInsensitive) == 0) {
            out += QStringView(t).mid(close + 1);
            break;
        }
        const QString key = braceKey(inside);
        if (key.isEmpty()) {
            out += t[i];
            continue;
        }
        out += key.startsWith(u"{#") ? mark + key.mid(2) : key;
        i = close;
    }
    return AutoHotkeyLiteralText(std::move(out)).replace(mark, QStringLiteral("{#"));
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
            if (word.compare(u"#Hotstring", Qt::CaseInsensitive) == 0)
                why = 8676;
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
            const QString sent = options.raw ? AutoHotkeyLiteralText(replacement) : AutoHotkeySentText(replacement, true);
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
        joined = options.raw || brace ? AutoHotkeyLiteralText(std::move(joined)) : AutoHotkeySentText(joined, escapes);
        if (abbreviation.isEmpty() && joined.isEmpty()) continue;
        if (!add(DescriptionFromText(joined, kMaxDescLength), joined)) return guard.Stop();
    }
    if (hasStar && star.HasPhrase()) main.Add(std::move(star));
    if (hasQuestion && question.HasPhrase()) main.Add(std::move(question));
    r.nodes.push_back(std::move(main));
    return r;
}

} // namespace importformats
