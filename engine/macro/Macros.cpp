/*
 * Maps macro keywords to a command table and runs the commands. MacroCommandTable gives each
 * command, by its fixed index, a kind, a handler and whether its result is data. MacroIndexOf and
 * MacroKindOf find a row from a command's first word, including aliases and key names. A MacroUnit
 * copies the table's handlers, which setHandler can replace or add. ExecuteMacroCommand clears the
 * last result and error, runs the handler on the text after the keyword, and marks data results.
 * BeginMacroExpansion and EndMacroExpansion bracket one insertion: the first empties the
 * per-insertion answers, the second gives back a saved clipboard.
 */
#include "engine/macro/Macros.h"

#include "foundation/StringParsing.h"

#include <QLocale>
#include <QRandomGenerator>

namespace macro {

// Columns: caption and hint text ids, syntax, keyword, kind, handler, and whether the result is
// data. A row with a null handler runs only once setHandler fills its slot; until then
// ExecuteMacroCommand reports ErrNotAvailable.
#define ROW(cap, hint, syn, kw, kind, fn, data) MacroCommand{cap, hint, syn, kw, kind, fn, data}

// A row's position is its index everywhere. MacroIndexOf returns 6 for "email" and MacroKindOf
// borrows the kinds of rows 6 and 10, so inserting or moving a row shifts them.
const std::array<MacroCommand, kMacroCommandCount> MacroCommandTable = {{
    ROW(1120, 1120, "{#input [-head description][-def default value][-single]}", "input", 1, MacroInput, true),
    ROW(1170, 1170, "{#cursor}", "cursor", 3, MacroCursor, false),
    ROW(1122, 1122, "{#asc [ascii code]}", "asc", 1, MacroAsc, false),
    ROW(1118, 1118, "{#rnd [range]}", "rnd", 1, MacroRnd, false),
    ROW(1184, 1184, "{#calc [expression]}", "calc", 1, MacroCalc, false),
    ROW(1148, 1148, "{#adldap [variable name]}", "adldap", 1, MacroAdLdap, true),
    ROW(1112, 1112, "{#mail [-to email] [-cc email] [-bcc email] [-subject subject] [-body emailtext]}", "mail", 3, MacroMail, false),
    ROW(1134, 1134, "{#clipboard [-copy/-paste]}", "clipboard", 1, MacroClipboard, false),
    ROW(1142, 1142, "{#insertclipboard}", "insertclipboard", 1, MacroInsertClipboard, true),
    ROW(1144, 1144, "{#setclipboard text}", "setclipboard", 3, MacroSetClipboard, false),
    ROW(1128, 1128, "{#insert [phrase autotext]}", "insert", 2, nullptr, false),
    ROW(1100, 1100, "{#datetime [-f format]/[-d]/[-w] [-s shift]}", "datetime", 1, MacroDateTime, false),
    ROW(1102, 1102, "{#date}", "date", 1, MacroDate, false),
    ROW(1104, 1104, "{#time}", "time", 1, MacroTime, false),
    ROW(1180, 1180, "{#calendar [-def default value]}", "calendar", 1, MacroCalendar, true),
    ROW(1181, 1181, "{#msgbox [-head text -msg text, button phrase]}", "msgbox", 2, MacroMsgBox, false),
    ROW(1182, 1182, "{#setvar [-value new value -inc new increment -var autotext]}", "setvar", 6, nullptr, false),
    ROW(1183, 1183, "{#setphrase [-folder autotext -description description -content content -autotext autotext]}", "setphrase", 6, nullptr, false),
    ROW(1108, 1108, "{#run [path] [parameters] [working directory]}", "run", 3, MacroRun, false),
    ROW(1114, 1114, "{#open [path]}", "open", 3, MacroOpen, false),
    ROW(1146, 1146, "{#openfolder [path]}", "openfolder", 3, MacroOpenFolder, false),
    ROW(1110, 1110, "{#url [hyperlink]}", "url", 3, MacroUrl, false),
    ROW(1106, 1106, "{#env [variable name]}", "env", 1, MacroEnv, true),
    ROW(1116, 1116, "{#focus [window name]}", "focus", 3, MacroFocus, false),
    ROW(1124, 1124, "{#sleep [ms]}", "sleep", 3, MacroSleep, false),
    ROW(1130, 1130, "{#loop [body][-count]}", "loop", 5, MacroLoop, false),
    ROW(1138, 1138, "{#pasteoptions [-pastespeed x -method kbk/cb]}", "pasteoptions", 6, nullptr, false),
    ROW(1136, 1136, "{#textfile [filename]}", "textfile", 1, MacroTextFile, true),
    ROW(1140, 1140, "{#imgfile [filename]}", "imgfile", 1, MacroImgFile, false),
    ROW(1185, 1185, "{#length [text]}", "length", 1, MacroLength, false),
    ROW(1186, 1186, "{#substr [text -from -count/-to/-tod]}", "substr", 1, MacroSubstr, false),
    ROW(1187, 1187, "{#trim [text]}", "trim", 1, MacroTrim, false),
    ROW(1188, 1188, "{#trimleft [text]}", "trimleft", 1, MacroTrimLeft, false),
    ROW(1189, 1189, "{#trimright [text]}", "trimright", 1, MacroTrimRight, false),
    ROW(1190, 1190, "{#replace [text -oldtext -newtext]}", "replace", 1, MacroReplace, false),
    ROW(1191, 1191, "{#pos [text -substr]}", "pos", 1, MacroPos, false),
    ROW(1192, 1192, "{#lowercase [text]}", "lowercase", 1, MacroLowerCase, false),
    ROW(1193, 1193, "{#uppercase [text]}", "uppercase", 1, MacroUpperCase, false),
    ROW(1195, 1195, "{#lowercasefirst [text]}", "lowercasefirst", 1, MacroLowerCaseFirst, false),
    ROW(1196, 1196, "{#uppercasefirst [text]}", "uppercasefirst", 1, MacroUpperCaseFirst, false),
    ROW(1132, 1132, "{#[simkey] [-chars text][-count]}", "", 4, nullptr, false),
    ROW(1601, 1601, "{#form [-text][-width]}", "form", 7, nullptr, false),
    ROW(1602, 1602, "{#formtext [-text]}", "formtext", 7, nullptr, false),
    ROW(1603, 1603, "{#formseparator}", "formseparator", 7, nullptr, false),
    ROW(1604, 1604, "{#formeditbox [-text][-def][-single]}", "formeditbox", 7, nullptr, false),
    ROW(1605, 1605, "{#formcheckbox [-text][-vals][-def]}", "formcheckbox", 7, nullptr, false),
    ROW(1606, 1606, "{#formradiogroup [-text][-items][-vals][-def]}", "formradiogroup", 7, nullptr, false),
    ROW(1607, 1607, "{#formcombobox [-text][-items][-vals][-def]}", "formcombobox", 7, nullptr, false),
    ROW(1172, 1172, "{#setlayout [language identifier]}", "setlayout", 3, MacroSetLayout, false),
    ROW(1173, 1173, "{#getlayout}", "getlayout", 1, MacroGetLayout, true),
    ROW(1173, 1173, "{#convertlayout [text][layout]}", "convertlayout", 3, MacroConvertLayout, false),
    ROW(1174, 1174, "{#cond [-if][text][==][text][-then][text][-else][text]}", "cond", 1, MacroCond, false),
    ROW(1175, 1175, "{#explode [text][-delim][text][-folder][text]}", "explode", 6, nullptr, false),
    ROW(1176, 1176, "{#autotext}", "autotext", 6, nullptr, false),
    ROW(1177, 1177, "{#prefix}", "prefix", 6, nullptr, false),
    ROW(1178, 1178, "{#postfix}", "postfix", 6, nullptr, false),
    ROW(1179, 1179, "{#mousebutton}", "", 4, nullptr, false),
    ROW(1103, 1103, "{#mouseposition [-x][-y]}", "mouseposition", 3, MacroMousePosition, false),
    ROW(1104, 1104, "{#mousex}", "mousex", 1, MacroMouseX, true),
    ROW(1105, 1105, "{#mousey}", "mousey", 1, MacroMouseY, true),
    ROW(1104, 1104, "{#quvversion}", "quvversion", 1, MacroProgramVersion, true),
    ROW(1104, 1104, "{#os}", "os", 1, MacroOs, true),
    ROW(0, 0, "", "", 0, nullptr, false), // 62: unassigned
    ROW(1625, 1625, "{#balloon [-text][text][-title][text][-onclick][text]}", "balloon", 6, nullptr, false),
    ROW(1625, 1625, "{#outputall [-text]}", "outputall", 1, MacroOutputAll, false),
    ROW(1176, 1176, "{#decstr}", "decstr", 1, MacroDecStr, false),
    ROW(1176, 1176, "{#lastchars [-text][-count]}", "lastchars", 1, MacroLastChars, false),
    ROW(1176, 1176, "{#regexget [-expr][-text]}", "regexget", 1, MacroRegexGet, false),
    ROW(1176, 1176, "{#regexpos [-expr][-text]}", "regexpos", 1, MacroRegexPos, false),
    ROW(1176, 1176, "{#regexrep [-expr][-repexpr][-text]}", "regexrep", 1, MacroRegexRep, false),
    ROW(1790, 1790, "{#bitly [-text]}", "bitly", 1, MacroBitly, true),
    ROW(1527, 1527, "{#parse [-text]}", "parse", 6, nullptr, false),
    ROW(1256, 1256, "{#twitter [-usr][-pass][-text]}", "twitter", 3, MacroTwitter, false),
    ROW(1688, 1689, "{#wordfile [filename]}", "wordfile", 1, MacroWordFile, false),
    ROW(1780, 1781, "{#rtffile [filename]}", "rtffile", 1, MacroRtfFile, false),
    ROW(1782, 1783, "{#htmlfile [filename]}", "htmlfile", 1, MacroHtmlFile, false),
    ROW(1784, 1785, "{#insertfile [filename]}", "insertfile", 1, MacroInsertFile, false),
    ROW(1786, 1787, "{#dictionary [filename][-readonly]}", "dictionary", 6, nullptr, false),
    ROW(1850, 1850, "{#opendlg [-title][-defext][-filter]}", "opendlg", 1, MacroOpenDlg, true),
    ROW(1795, 1795, "{#translate [-text][-fromlang][-tolang]}", "translate", 1, MacroTranslate, true),
    ROW(1795, 1795, "{#langdetect [-text][-reliable][-minconfidence]}", "langdetect", 1, MacroLangDetect, true),
    ROW(1856, 1856, "{#waitfor [-time][-datetime][-input][-chars][-window]}", "waitfor", 3, MacroWaitFor, false),
    ROW(1875, 1875, "{#dde [-app][-topic][-item]}", "dde", 1, MacroDde, true),
    ROW(1880, 1880, "{#ddemacro [-app][-topic][-macro]}", "ddemacro", 3, MacroDdeMacro, false),
    ROW(1884, 1884, "{#ddeset [-app][-topic][-item][-data]}", "ddeset", 3, MacroDdeSet, false),
    ROW(1886, 1886, "{#lowercaseword [text]}", "lowercaseword", 1, MacroLowerCaseWord, false),
    ROW(1887, 1887, "{#uppercaseword [text]}", "uppercaseword", 1, MacroUpperCaseWord, false),
}};

#undef ROW

namespace {

// Compared after upper-casing, so "ctrl" is a key name. The static_assert stops the build when a
// name is added or removed without updating the count.
const char* const kMacroKeyNames[] = {
    "CTRL", "ALT", "SHIFT", "BKSP", "TAB", "BREAK", "DEL", "LEFT", "RIGHT", "UP", "DOWN", "ENTER", "ESC",
    "STANDBY", "NUMPAD0", "NUMPAD1", "NUMPAD2", "NUMPAD3", "NUMPAD4", "NUMPAD5", "NUMPAD6", "NUMPAD7",
    "NUMPAD8", "NUMPAD9", "MULTIPLY", "ADD", "SEPARATOR", "SUBTRACT", "DECIMAL", "DIVIDE", "F1", "F2", "F3",
    "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "INS", "HOME",
    "END", "PGDN", "PGUP", "PRTSC", "SCROLLLOCK", "NUMLOCK", "CAPSLOCK", "LWIN", "RWIN", "SPACE", "NONE"};
static_assert(std::size(kMacroKeyNames) == 59);

const char* const kMacroMouseNames[] = {"LEFTMOUSEBUTTON", "MIDDLEMOUSEBUTTON", "RIGHTMOUSEBUTTON"};

// Linear and case-insensitive; the first matching row wins and the unassigned slot is skipped. An
// empty keyword, as from an empty command text, finds the first row with an empty keyword, the
// {#[simkey]} row.
int tableIndexOf(const QString& keyword)
{
    for (int i = 0; i < kMacroCommandCount; ++i) {
        if (i == kUnassignedSlot)
            continue;
        if (keyword.compare(QLatin1String(MacroCommandTable[i].Keyword), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

bool IsMacroKeyName(const QString& keyword)
{
    QString up = keyword.toUpper();
    for (const char* k : kMacroKeyNames)
        if (up == QLatin1String(k))
            return true;
    return false;
}

bool IsMacroMouseButtonName(const QString& keyword)
{
    QString up = keyword.toUpper();
    for (const char* k : kMacroMouseNames)
        if (up == QLatin1String(k))
            return true;
    return false;
}

// The first word, lower-cased: "Input -head X" gives "input". A text without a space is all
// keyword.
QString GetMacroKeyword(const QString& text)
{
    int b = text.indexOf(QLatin1Char(' '));
    return (b < 0 ? text : text.left(b)).toLower();
}

// Everything after the first space: "input -head X" gives "-head X". A text without a space gives
// a null string.
QString GetMacroParams(const QString& text)
{
    int b = text.indexOf(QLatin1Char(' '));
    return b < 0 ? QString() : text.mid(b + 1);
}

// The table is tried first, then key and mouse button names as KindKey, then the aliases. "email"
// takes the mail row's kind; "phrase" and "var" take the insert row's.
MacroType MacroKindOf(const QString& commandText)
{
    QString kw = GetMacroKeyword(commandText);
    int i = tableIndexOf(kw);
    if (i >= 0)
        return MacroCommandTable[i].Kind;
    if (IsMacroKeyName(kw) || IsMacroMouseButtonName(kw))
        return KindKey;
    if (kw == QLatin1String("email"))
        return MacroCommandTable[6].Kind;
    if (kw == QLatin1String("phrase") || kw == QLatin1String("var"))
        return MacroCommandTable[10].Kind;
    return KindNone;
}

// Unlike MacroKindOf, only "email" and key names are mapped here. Mouse button names, "phrase" and
// "var" give -1, which ExecuteMacroCommand reports as ErrNotAvailable.
int MacroIndexOf(const QString& keyword)
{
    QString kw = keyword.toLower();
    if (kw == QLatin1String("email"))
        return 6;
    int i = tableIndexOf(kw);
    if (i >= 0)
        return i;
    if (IsMacroKeyName(kw))
        return kKeySlot;
    return -1;
}

bool IsInputOrCalendar(const QString& keyword)
{
    return keyword.compare(QLatin1String("input"), Qt::CaseInsensitive) == 0
        || keyword.compare(QLatin1String("calendar"), Qt::CaseInsensitive) == 0;
}

// Counts markers starting at 1-based positions 1 to position minus the close marker's length; an
// open marker wins where both match. True when more were opened than closed. With "ab{#x", "{#",
// "}" and position 5, positions 1 to 4 hold one open and no close, so the result is true.
bool IsInsideNestedMacro(const QString& text, int position, const QString& openMarker, const QString& closeMarker)
{
    int opens = 0, closes = 0;
    int last = position - closeMarker.size();
    for (int p = 1; p <= last && p <= text.size(); ++p) {
        QStringView at = QStringView(text).mid(p - 1);
        if (!openMarker.isEmpty() && at.startsWith(openMarker))
            ++opens;
        else if (!closeMarker.isEmpty() && at.startsWith(closeMarker))
            ++closes;
    }
    return opens > closes;
}

// Reads an optional sign, then hex after "$" or "0x", else plain digits. The check above '9'
// rejects digits of other scripts. "-$1F" gives -31, " +42 " gives 42, and "1e3" fails. A number
// beyond qint64 fails in toLongLong, and on failure value is left untouched.
bool MacroStrToInt(const QString& text, qint64& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    bool ok = false;
    qint64 v;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else {
        for (QChar c : t)
            if (!c.isDigit() || c.unicode() > '9')
                return false;
        v = t.toLongLong(&ok, 10);
    }
    if (!ok)
        return false;
    value = neg ? -v : v;
    return true;
}

// ---- option scanner ----

MacroOptions::MacroOptions(std::initializer_list<const char*> words)
{
    for (const char* w : words)
        m_words << QString::fromLatin1(w);
    m_found.fill(false, m_words.size());
    m_values.resize(m_words.size());
    m_positions.fill(-1, m_words.size());
}

// Walks from the end backwards, trying the words in list order at each position. So the first
// listed of two matching words wins, and each value runs to the end of what later options left.
// With cutSeparator, "-head Name -def x" has "-def" take "x" and cut the text to "-head Name";
// then "-head" takes "Name" and the return is empty. For a repeated option the leftmost value
// stays, since it is found last.
QString MacroOptions::scan(const QString& input, bool trimValues, bool cutSeparator)
{
    QString text = input;
    for (int i = text.size() - 1; i >= 0; --i) {
        for (int w = 0; w < m_words.size(); ++w) {
            const QString& word = m_words[w];
            if (i + word.size() > text.size())
                continue;
            if (QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
                continue;
            int from = i + word.size();
            if (!word.endsWith(QLatin1Char(' ')))
                ++from; // the separating character
            QString value = from < text.size() ? text.mid(from) : QString();
            m_values[w] = trimValues ? value.trimmed() : value;
            m_found[w] = true;
            m_positions[w] = i;
            int cut = i;
            // cutSeparator also drops the character before the word, unless the word begins with a
            // space and so keeps it.
            if (cutSeparator && cut > 0 && !word.startsWith(QLatin1Char(' ')))
                --cut;
            text.truncate(cut);
            i = cut; // the loop's --i continues before the cut
            break;
        }
    }
    return text;
}

// ---- the unit ----

MacroUnit::MacroUnit(MacroHost& host)
    : m_host(host)
{
    // Handlers start as the table's; setHandler can replace them or fill rows left without one.
    for (int i = 0; i < kMacroCommandCount; ++i)
        if (MacroCommandTable[i].Handler)
            m_handlers[i] = MacroCommandTable[i].Handler;
    m_formatSettings = FormatSettings::FromLocale(QLocale());
    QString group = QLocale().groupSeparator();
    // A locale without a group separator gets ','. A group separator equal to the decimal one
    // becomes the other of '.' and ',', so the two never coincide.
    m_thousandSeparator = group.isEmpty() ? QLatin1Char(',') : group.at(0);
    if (m_thousandSeparator == m_formatSettings.DecimalSeparator)
        m_thousandSeparator = m_formatSettings.DecimalSeparator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    // Seeded from the host, so a given seed repeats the sequence random() gives.
    m_rng.seed(host.randomSeed());
}

void MacroUnit::setHandler(int index, Handler handler)
{
    // Indexes outside the table and the unassigned slot are ignored.
    if (index >= 0 && index < kMacroCommandCount && index != kUnassignedSlot)
        m_handlers[index] = std::move(handler);
}

bool MacroUnit::hasHandler(int index) const
{
    return index >= 0 && index < kMacroCommandCount && bool(m_handlers[index]);
}

bool MacroUnit::ExecuteMacroCommand(const QString& commandText)
{
    // Every call starts from a cleared result, typed keys and error, so nothing from the previous
    // command leaks into this one.
    m_result.clear();
    m_typeKeys.clear();
    m_error = 0;
    m_errorArgs.clear();
    m_resultIsData = false;
    int idx = MacroIndexOf(GetMacroKeyword(commandText));
    if (idx < 0 || !m_handlers[idx]) {
        m_error = ErrNotAvailable;
        return false;
    }
    bool ok = m_handlers[idx](*this, GetMacroParams(commandText));
    // The data flag comes from the table after the handler ran, whether it succeeded or not.
    if (MacroCommandTable[idx].DataResult)
        m_resultIsData = true;
    return ok;
}

QString MacroUnit::ErrorMessage() const
{
    // One pass, so that a file name holding "%2" stays as it is.
    const QString text = m_host.translate(m_error);
    QString out;
    out.reserve(text.size());
    // Only %1 to %9 are replaced, and only up to the number of arguments; other percent signs
    // stay. With the single argument "a", "%1 %2 %10" becomes "a %2 a0".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        if (c == u'%' && n >= 1 && n <= m_errorArgs.size()) {
            out += m_errorArgs[n - 1];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void MacroUnit::ShellErrorToMacroError(int code)
{
    switch (code) {
    case 2: m_error = ErrFileNotFound; break;
    case 3: m_error = ErrPathNotFound; break;
    case 11: m_error = ErrNotAProgram; break;
    case 5: m_error = ErrAccessDenied; break;
    case 27:
    case 31: m_error = ErrNoAssociation; break;
    // Any code not listed above becomes ErrShellOther.
    default: m_error = ErrShellOther; break;
    }
}

void MacroUnit::BeginMacroExpansion()
{
    // Must run before each insertion; otherwise input and calendar answers from the previous
    // insertion would be given again.
    m_insertChoices.clear();
    m_inputAnswers.clear();
    m_calendarDates.clear();
    m_cursorMarker = -1;
    m_deliveredChars = 0;
    m_clipboardSaved = false;
}

void MacroUnit::EndMacroExpansion()
{
    // The saved clipboard is given back once, and the flag is cleared either way.
    if (m_clipboardSaved)
        m_host.restoreClipboard();
    m_clipboardSaved = false;
}

quint64 MacroUnit::random(quint64 range)
{
    // Uniform over 0 to range - 1, so random(6) gives 0 to 5 and random(1) always 0. A range of 0
    // gives 0 rather than building an empty distribution.
    if (range == 0)
        return 0;
    return std::uniform_int_distribution<quint64>(0, range - 1)(m_rng);
}

// ---- environment and clipboard (data commands) ----

bool MacroEnv(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    // "%NAME%" references are expanded; unknown names stay as written.
    // The result has no length limit.
    QString text = options.toUpper();
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        int a = text.indexOf(QLatin1Char('%'), i);
        if (a < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        int b = text.indexOf(QLatin1Char('%'), a + 1);
        if (b < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, a - i);
        QString name = text.mid(a + 1, b - a - 1);
        QString value = name.isEmpty() ? QString() : u.host().environmentVariable(name);
        if (value.isNull()) {
            out += QStringView(text).mid(a, b - a + 1);
            i = b + 1;
            continue;
        }
        out += value;
        i = b + 1;
    }
    u.setResult(out);
    return true;
}

bool MacroInsertClipboard(MacroUnit& u, const QString&)
{
    // The clipboard's text at the time of the command; the table marks it as data.
    u.setResult(u.host().clipboardText());
    return true;
}

// Default phrase chooser: one phrase or variable directly, by index, at
// random; several without an index need the user's popup (the main window
// overrides this).
MacroNode* MacroHost::choosePhrase(const QList<MacroNode*>& items, int index, int, bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    QList<MacroNode*> usable;
    for (MacroNode* n : items)
        if (n && (n->isPhrase() || n->isVariable()))
            usable << n;
    if (usable.isEmpty())
        return nullptr;
    // The index counts only phrases and variables, skipping other nodes; one past them gives null.
    if (index >= 0)
        return index < usable.size() ? usable[index] : nullptr;
    // -2 picks a usable item at random, from the global generator rather than the unit's seeded
    // one.
    if (index == -2)
        return usable[int(QRandomGenerator::global()->bounded(qint64(usable.size())))];
    // Any other negative index chooses only when the list is a single phrase or variable. One
    // usable item among several still gives null.
    return usable.size() == 1 && items.size() == 1 ? usable.front() : nullptr;
}

} // namespace macro
