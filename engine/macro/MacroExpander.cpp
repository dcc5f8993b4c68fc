/*
 * Expands the {#...} commands of a phrase text and hands the result to a MacroSink, typed as keys,
 * pasted through the clipboard, or collected into a string. expand() walks the text command by
 * command with a Walk state: text before a command is delivered or collected, options are expanded
 * one level deeper, and MacroKindOf picks the runner for literal, value, insert, action, key,
 * driver, loop or form-value commands. Form commands are first swapped for numbered {#formvalue}
 * placeholders and shown as one form, and values marked as data are put in without being walked
 * again. expandFormat serves RTF, HTML and plain text, renderPreview the popup hint.
 */
#include "engine/macro/MacroExpander.h"

#include "engine/KeyCommand.h"
#include "engine/macro/MacroForm.h"
#include "foundation/StringParsing.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

namespace macro {

namespace {

const QString kOpen = QStringLiteral("{#");
const QString kClose = QStringLiteral("}");

// Resets the key delay to its entry value on every way out.
struct KeyDelayGuard {
    int& ref;
    int saved;
    explicit KeyDelayGuard(int& r) : ref(r), saved(r) {}
    ~KeyDelayGuard() { ref = saved; }
};

struct KeyboardGuard {
    MacroSink& sink;
    // releaseKeyboard(true) on entry and false on leaving the block, on every way out of it.
    explicit KeyboardGuard(MacroSink& s) : sink(s) { sink.releaseKeyboard(true); }
    ~KeyboardGuard() { sink.releaseKeyboard(false); }
};

QString unescapeOptions(QString s)
{
    // After expansion an escaped "}" or "{#" becomes plain text; nothing else is unescaped.
    if (s.contains(kMacroEscape)) {
        s.replace(kMacroEscape + kClose, kClose);
        s.replace(kMacroEscape + kOpen, kOpen);
    }
    return s;
}

struct CommandSpan {
    int g = 0;       // 1-based position of "{#"
    int h = 0;       // 1-based position of the matching "}" (0 unmatched)
    int blank = 0;   // 1-based position of the blank after the keyword (0 none)
    QString keyword; // as written
    QString options() const;
};

// Finds the next unescaped command at or after the 1-based position from.
bool nextCommand(const QString& text, int from, CommandSpan& c)
{
    // Positions are 1-based for PosTextEsc and FindClosingBracket; a start past the text finds
    // nothing.
    c.g = from <= text.size() ? PosTextEsc(text, kOpen, from, text.size(), kMacroEscape) : 0;
    if (c.g == 0)
        return false;
    c.h = FindClosingBracket(text, c.g, kOpen, kMacroEscape, kClose);
    // An unclosed command still returns true, with h 0, so callers see it and stop.
    if (c.h == 0)
        return true;
    // The blank is looked for only between the keyword and "}", escaped blanks skipped.
    c.blank = c.h - 1 >= c.g + 2 ? PosTextEsc(text, QStringLiteral(" "), c.g + 2, c.h - 1, kMacroEscape) : 0;
    int kwEnd = c.blank ? c.blank : c.h;
    // "{#date -f x}" at g 1 has its blank at 7, so kwEnd 7 takes 7-1-2 = 4 characters from 0-based
    // 2: "date".
    c.keyword = text.mid(c.g + 1, kwEnd - c.g - 2);
    return true;
}

QString optionsOf(const QString& text, const CommandSpan& c)
{
    // Text after the blank up to before "}": for "{#date -f x}" with h 12 that is 12-1-7 = 4
    // characters, "-f x".
    return c.blank ? text.mid(c.blank, c.h - 1 - c.blank) : QString();
}

struct InsertParams {
    QString autotext;
    bool random = false, inherit = false, html = false;
    QString item;
    bool hasItem = false;
};

InsertParams splitInsertParams(const QString& options)
{
    MacroOptions o{" -random", " -inherit", " -html", " -item"};
    InsertParams p;
    // What the scan leaves over is the autotext, trimmed.
    p.autotext = o.scan(options).trimmed();
    p.random = o.has(0);
    p.inherit = o.has(1);
    p.html = o.has(2);
    p.hasItem = o.has(3);
    p.item = o.value(3);
    return p;
}

// " -random" written after the first character is not part of the autotext.
QString withoutRandom(const QString& options)
{
    // The search starts at 1, so an option at the very start stays; 8 is the length of " -random".
    int p = options.indexOf(QLatin1String(" -random"), 1, Qt::CaseInsensitive);
    QString s = options;
    if (p >= 1)
        s.remove(p, 8);
    return s.trimmed();
}

// A single NUL character stands for an empty prefix or postfix.
bool isEmptyMark(const QString& s) { return s.size() == 1 && s.at(0).unicode() == 0; }

// A command result is text: inside RTF its braces, backslashes, line ends
// and non-ASCII characters are written as RTF, so a result cannot break
// the document's groups.
QString rtfEscaped(const QString& s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (int i = 0; i < s.size(); ++i) {
        const ushort u = s.at(i).unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += QLatin1Char('\\');
            out += QChar(u);
        } else if (u == '\r') {
            if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\par ");
        } else if (u == '\n') {
            out += QLatin1String("\\par ");
        } else if (u == '\t') {
            out += QLatin1String("\\tab ");
        } else if (u > 127) {
            out += QStringLiteral("\\u%1?").arg(qint16(u));
        } else {
            out += QChar(u);
        }
    }
    return out;
}

// Inside HTML a result is text as well: markup characters are escaped.
QString htmlEscaped(const QString& s) { return s.toHtmlEscaped(); }

} // namespace

int CaretLength(const QString& text)
{
    // A CRLF counts as one caret step: "a\r\nb" gives 3.
    return int(text.size() - text.count(QLatin1String("\r\n")));
}

QString NormalizeLineEnds(const QString& text, quint8 mode)
{
    // Only clipboard and key delivery change line ends; any CR, LF or CRLF becomes one CRLF for
    // the clipboard or one CR for keys.
    if (mode != MacroExpander::ModeClipboard && mode != MacroExpander::ModeKeys)
        return text;
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    const QString eol = mode == MacroExpander::ModeClipboard ? QStringLiteral("\r\n") : QStringLiteral("\r");
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (int i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += eol;
        } else if (c == QLatin1Char('\n')) {
            out += eol;
        } else {
            out += c;
        }
    }
    return out;
}

QString RemoveMacroComments(const QString& text)
{
    // "a(*b*)c" gives "ac".
    if (!text.contains(QLatin1String("(*")))
        return text;
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        int p = text.indexOf(QLatin1String("(*"), i);
        if (p < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        int q = text.indexOf(QLatin1String("*)"), p + 2);
        if (p > i && text.at(p - 1) == QLatin1Char('\\')) {
            // "\(*...*)": the comment stays as text, the backslash goes.
            out += QStringView(text).mid(i, p - 1 - i);
            // An escaped "(*" without a closing "*)" keeps only the "(*" and walks on after it.
            int end = q < 0 ? p + 2 : q + 2;
            out += QStringView(text).mid(p, end - p);
            i = end;
            continue;
        }
        out += QStringView(text).mid(i, p - i);
        if (q < 0) {
            // An unclosed "(*" is no comment: the text stays as it is.
            out += QStringView(text).mid(p);
            break;
        }
        i = q + 2;
    }
    return out;
}

QString ExtractHtmlBodyText(const QString& html)
{
    // Without a body tag the whole text is returned; without "</body" the text runs to the end.
    static const QRegularExpression open(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = open.match(html);
    if (!m.hasMatch())
        return html;
    int start = m.capturedEnd();
    int end = html.indexOf(QLatin1String("</body"), start, Qt::CaseInsensitive);
    return html.mid(start, end < 0 ? -1 : end - start);
}

MacroExpander::MacroExpander(MacroUnit& unit, MacroHost& host, MacroSink& sink)
    : m_unit(unit)
    , m_host(host)
    , m_sink(sink)
{
}

void MacroExpander::ExecuteMacroText(int Level, const QString& Text, quint8 Mode, SimRec* Sim,
                                     const QString& OuterKeyword, bool CapitalizeFirst, bool AllUpperCase,
                                     const QString& Suffix, const QString& Prefix, bool IsHtml, QString& Output)
{
    expand(Level, Text, Mode, Sim, OuterKeyword, CapitalizeFirst, AllUpperCase, Suffix, Prefix, IsHtml, Output);
}

QString MacroExpander::expandToText(const QString& text, int level)
{
    QString out;
    expand(level, text, ModeCollect, nullptr, QString(), false, false, QString(), QString(), false, out);
    return out;
}

void MacroExpander::deliver(const QString& text, quint8 mode, bool allUpperCase)
{
    if (text.isEmpty() || pasteCanceled())
        return;
    // The counters advance for every delivered text, even in ModeCollect, where neither branch
    // below sends anything.
    m_unit.m_deliveredChars += text.size();
    if (m_unit.m_cursorMarker >= 0)
        m_unit.m_cursorMarker += CaretLength(text);
    // Text that took in a masked form value inside another command is typed:
    // the clipboard would keep the secret (and clipboard managers with it).
    const bool masked = m_maskedCollected;
    // The flag holds for the first delivery after it was set only.
    m_maskedCollected = false;
    if (mode == ModeClipboard && !masked)
        m_sink.pasteViaClipboard(text, allUpperCase);
    else if (mode == ModeKeys || mode == ModeClipboard)
        m_sink.typeText(text, allUpperCase, doKeyExtraInfo, m_keyDelay);
}

// One run of expand(): the text being walked and what the commands in it
// share.
struct MacroExpander::Walk {
    int level;
    QString text;
    quint8 mode;
    SimRec* sim; // the record of an enclosing key command, or null
    QString outerKeyword;
    bool allUpperCase;
    bool isHtml;
    // The caller's output string; results are appended to it.
    QString& out;
    // The key delay on entry, put back around inserted phrases.
    int entryKeyDelay;
    int pos = 0;          // 0-based start of the text not yet walked
    bool tainted = false; // out holds text that came from outside data
};

// One command of the walked text.
struct MacroExpander::Command {
    CommandSpan span;
    QString keyword;
    QString lower;
    MacroType kind;
    QString options;
    // Set when the expanded options came from outside data; such results are not walked again.
    bool optionsTainted = false;
};

// Returns true when Output holds text that came from outside data.
bool MacroExpander::expand(int level, QString text, quint8 mode, SimRec* sim, QString outerKeyword,
                           bool capitalizeFirst, bool allUpperCase, const QString& suffix, const QString& prefix,
                           bool isHtml, QString& output)
{
    output.clear();
    // Nothing is produced beyond kMaxLevel or for an empty text.
    if (level > kMaxLevel || text.isEmpty())
        return false;
    // A -pastespeed set inside this text only lasts until this call returns.
    KeyDelayGuard keyDelayGuard(m_keyDelay);

    // Only delivered texts get suffix, capitalization, prefix and normalization; collected texts
    // are used as written. The first character is upper-cased before the prefix goes on, so the
    // prefix keeps its case.
    if (mode != ModeCollect) {
        outerKeyword.clear();
        if (mode == ModeClipboard && suffix == QLatin1String("\r"))
            text += QLatin1String("\r\n");
        else
            text += suffix;
        if (capitalizeFirst && !text.isEmpty())
            text[0] = text.at(0).toUpper();
        text.prepend(prefix);
        text = RemoveMacroComments(NormalizeLineEnds(text, mode));
        // Without a command the whole text goes out at once.
        if (!text.contains(kOpen)) {
            deliver(text, mode, allUpperCase);
            return false;
        }
    }
    // The form is shown before anything is delivered; cancelling it ends the expansion.
    if (!prepareFormElements(level, text))
        return false;
    const qint64 started = m_host.tickCount();

    Walk w{level, std::move(text), mode, sim, std::move(outerKeyword), allUpperCase, isHtml, output, m_keyDelay};
    Command cmd;
    for (;;) {
        // w.pos is 0-based and nextCommand takes 1-based positions, hence the +1.
        if (!nextCommand(w.text, w.pos + 1, cmd.span))
            break;
        // An unclosed command ends the loop, and the rest of the text, its "{#" included, goes out
        // as text below.
        if (cmd.span.h == 0 || pasteCanceled())
            break;
        cmd.keyword = cmd.span.keyword;
        cmd.kind = MacroKindOf(cmd.keyword);
        const QString pending = w.text.mid(w.pos, cmd.span.g - 1 - w.pos);
        // "formvalue" is only special while a form has given values; otherwise it is an unknown
        // command and stays literal.
        const bool formValue = cmd.kind == KindNone && !m_formValues.isEmpty()
            && cmd.keyword.compare(QLatin1String("formvalue"), Qt::CaseInsensitive) == 0;
        // Outside ModeCollect the text so far is sent before any command except driver, form-value
        // and value commands that are not input or calendar; those only add to w.out, so their
        // results leave together with the text after them.
        if (w.mode != ModeCollect && cmd.kind != KindDriver && !formValue
            && (cmd.kind != KindValue || IsInputOrCalendar(cmd.keyword))) {
            // The command acts once the target has the text before it, as
            // at the end of the text: at once when nothing is on its way.
            deliver(w.out + pending, w.mode, w.allUpperCase);
            m_sink.waitDelivered(1000);
            w.out.clear();
        } else {
            w.out += pending;
        }
        cmd.options = optionsOf(w.text, cmd.span);
        cmd.lower = cmd.keyword.toLower();

        // A bad index falls through and the command is written out literally.
        if (formValue && runFormValue(w, cmd))
            continue;

        if (cmd.kind == KindLoop) {
            runLoop(w, cmd);
            continue;
        }

        // A key command's own record: the key commands nested in its options
        // become its children, pressed while its key is held.
        std::unique_ptr<SimRec> keyRec;
        // A key command gets a fresh record so the key commands nested in its options attach to
        // it; other commands pass the enclosing record on.
        if (cmd.kind == KindKey)
            keyRec = std::make_unique<SimRec>();
        {
            QString expanded;
            // Unescaping follows the child expansion, so escaped braces pass through it as text.
            cmd.optionsTainted = expandOptions(w, cmd.options, cmd.lower, expanded, keyRec ? keyRec.get() : w.sim);
            cmd.options = unescapeOptions(expanded);
        }
        if (pasteCanceled())
            break;

        bool go = true;
        switch (cmd.kind) {
        case KindNone: runLiteral(w, cmd); break;
        case KindValue: go = runValue(w, cmd); break;
        case KindInsert: go = runInsert(w, cmd); break;
        case KindAction: go = runAction(w, cmd); break;
        case KindKey: runKey(w, cmd, std::move(keyRec)); break;
        case KindDriver: runDriver(w, cmd); break;
        default: // form elements left in nested texts
            w.pos = cmd.span.h;
            break;
        }
        // A runner that stops the insertion ends the walk; the remaining text is not delivered.
        if (!go)
            return w.tainted;
    }

    // After a cancel nothing of the rest goes out.
    if (!pasteCanceled()) {
        const QStringView rest = QStringView(w.text).mid(w.pos);
        if (w.mode == ModeCollect) {
            w.out += rest;
        } else {
            deliver(w.out + rest.toString(), w.mode, w.allUpperCase);
            m_sink.waitDelivered(1000);
            w.out.clear();
        }
    }
    m_host.log(QStringLiteral("Paste time2: %1").arg(m_host.tickCount() - started), 7);
    return w.tainted;
}

// Child expansion of an options text; a text without commands is its own
// expansion (as long as the depth allows one). optSim: the key record that
// nested key commands of the options join.
bool MacroExpander::expandOptions(const Walk& w, const QString& opts, const QString& keyword, QString& out,
                                  SimRec* optSim)
{
    // Past the depth limit the options become empty.
    if (w.level + 1 > kMaxLevel) {
        out.clear();
        return false;
    }
    // Options without a command are copied and never count as data.
    if (!opts.contains(kOpen)) {
        out = opts;
        return false;
    }
    // The keyword becomes the child's outer keyword, which runInsert checks for mail commands.
    return expand(w.level + 1, opts, ModeCollect, optSim, keyword, false, w.allUpperCase, QString(), QString(), false,
                  out);
}

// Puts a result in place of the command: text to be walked again unless it
// came from data or holds no command.
void MacroExpander::putResult(Walk& w, const Command& cmd, const QString& result, bool fromData)
{
    // A data result or one without commands is appended as text; otherwise it is put in front of
    // the remaining text and walked from 0, so a result "{#date}" runs as a command.
    if (fromData || !result.contains(kOpen)) {
        w.out += result;
        w.tainted = w.tainted || fromData;
        w.pos = cmd.span.h;
    } else {
        w.text = result + w.text.mid(cmd.span.h);
        w.pos = 0;
    }
}

// {#loop}: only the count is expanded first; the body is repeated and
// walked again.
void MacroExpander::runLoop(Walk& w, const Command& cmd)
{
    // The last "-count " is taken, and only from 0-based position 2 on.
    const int p = cmd.options.lastIndexOf(QLatin1String("-count "), -1, Qt::CaseInsensitive);
    QString command;
    if (p >= 2) {
        QString count;
        // Only the count part is expanded: "{#loop abc -count {#var}}" becomes "loop abc -count 5"
        // when {#var} gives 5, and the body goes to the command unexpanded.
        expandOptions(w, cmd.options.mid(p), cmd.lower, count, w.sim);
        // Only a blank before "-count" is dropped (the command puts its own
        // back); a body that runs into "-count" keeps its last character.
        const int bodyEnd = cmd.options.at(p - 1) == QLatin1Char(' ') ? p - 1 : p;
        command = cmd.keyword + QLatin1Char(' ') + cmd.options.left(bodyEnd) + QLatin1Char(' ') + count;
    } else {
        command = cmd.keyword + QLatin1Char(' ') + cmd.options;
    }
    // The loop's result replaces the command and is walked again, so the body's commands run in
    // every repeat; a failure removes the command.
    QString result = m_unit.ExecuteMacroCommand(command) ? m_unit.GetMacroResult() : QString();
    w.text = result + w.text.mid(cmd.span.h);
    w.pos = 0;
}

// No such command: the text stays as it was written.
void MacroExpander::runLiteral(Walk& w, const Command& cmd)
{
    // The literal runs from "{#" to "}" inclusive; outside ModeCollect it goes out at once, after
    // the text before it.
    QString literal = w.text.mid(cmd.span.g - 1, cmd.span.h - cmd.span.g + 1);
    if (w.mode == ModeCollect)
        w.out += literal;
    else
        deliver(literal, w.mode, w.allUpperCase);
    w.pos = cmd.span.h;
}

bool MacroExpander::runValue(Walk& w, Command& cmd)
{
    if (IsInputOrCalendar(cmd.keyword))
        m_sink.sleep(70);
    // In HTML, non-breaking space entities in the options become blanks before the command sees
    // them.
    if (w.isHtml)
        cmd.options = cmd.options.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).trimmed();
    bool ok = m_unit.ExecuteMacroCommand(cmd.keyword + QLatin1Char(' ') + cmd.options);
    // The user's cancel stops the whole insertion.
    if (!ok && m_unit.GetMacroError() == ErrUserCancelled) {
        SetPasteCanceled(true);
        return false;
    }
    // A failure that has a message (a file not found or not readable, a
    // service that answered with an error) stops the insertion with it, as
    // an action's failure does; one without a message gives the empty text.
    if (!ok && m_unit.GetMacroError() != 0 && stopWithMessage())
        return false;
    // A failure without a message, or with the message box switched off, leaves an empty result.
    putResult(w, cmd, ok ? m_unit.GetMacroResult() : QString(), cmd.optionsTainted || m_unit.resultIsData());
    return true;
}

bool MacroExpander::runInsert(Walk& w, const Command& cmd)
{
    const qint64 t0 = m_host.tickCount();
    QString params = cmd.options;
    // Handler 15 must be present; the box's result then becomes the insert's parameters, so the
    // answer picks the autotext.
    if (cmd.lower == QLatin1String("msgbox")) {
        // The message box belongs to the commands that ask the user.
        bool handled = m_unit.hasHandler(15) && m_unit.ExecuteMacroCommand(cmd.keyword + QLatin1Char(' ') + cmd.options);
        if (!handled && m_unit.GetMacroError() == ErrUserCancelled) {
            SetPasteCanceled(true);
            return false;
        }
        params = handled ? m_unit.GetMacroResult() : QString();
    }
    InsertParams ip = splitInsertParams(params);
    int itemIndex = -1;
    qint64 iv;
    // -1 means no item given, -2 a random one, otherwise the item number; choosePhrase receives
    // it.
    if (ip.random)
        itemIndex = -2;
    else if (ip.hasItem && MacroStrToInt(ip.item, iv))
        itemIndex = int(iv);
    // The HTML form of a phrase is used with -html, or while collecting options of a mail or email
    // command whose text holds " -html".
    bool useHtml = ip.html
        || (w.mode == ModeCollect
            && (w.outerKeyword.compare(QLatin1String("mail"), Qt::CaseInsensitive) == 0
                || w.outerKeyword.compare(QLatin1String("email"), Qt::CaseInsensitive) == 0)
            && w.text.contains(QLatin1String(" -html"), Qt::CaseInsensitive));
    if (m_host.hasMainFile() && !ip.autotext.isEmpty()) {
        MacroNode* chosen = nullptr;
        bool fromCache = false, cancelled = false;
        // With -inherit a choice made earlier in this unit for the same autotext is reused, and
        // new choices are remembered.
        if (ip.inherit) {
            for (const auto& ch : m_unit.m_insertChoices) {
                if (CompareTextInvariant(ch.autotext, ip.autotext) == 0) {
                    chosen = ch.item;
                    fromCache = true;
                    break;
                }
            }
        }
        if (!fromCache) {
            QList<MacroNode*> items = m_host.findAutotext(ip.autotext);
            int wait = 0;
            // Four times the typed-character count, kept within 40..1200: 100 characters give 400,
            // 5 give 40.
            if (w.mode == ModeKeys)
                wait = qBound(40, int(std::lround(4.0 * m_host.typedCharCount())), 1200);
            // The sound plays only when a choice will be offered and no item was named.
            if (itemIndex == -1 && (items.size() > 1 || (items.size() == 1 && items.front()->isContainer())))
                m_host.playEventSound(1);
            m_host.resetTypedCharCount();
            chosen = m_host.choosePhrase(items, itemIndex, wait, &cancelled);
            if (ip.inherit && chosen)
                m_unit.m_insertChoices.append({ip.autotext, chosen});
        }
        if (chosen) {
            // The key delay is set to its entry value before and again after the phrase, so speeds
            // set in between do not carry over.
            m_keyDelay = w.entryKeyDelay;
            if (w.mode == ModeCollect) {
                if (chosen->isPhrase()) {
                    QString inner;
                    bool t;
                    if (useHtml && !chosen->htmlText().isEmpty())
                        t = expand(w.level + 1, ExtractHtmlBodyText(chosen->htmlText()), ModeCollect, w.sim,
                                   QString(), false, w.allUpperCase, QString(), QString(), true, inner);
                    else
                        t = expand(w.level + 1, chosen->plainText(), ModeCollect, w.sim, QString(), false,
                                   w.allUpperCase, QString(), QString(), false, inner);
                    w.out += inner;
                    w.tainted = w.tainted || t;
                } else if (chosen->isVariable()) {
                    w.out += QString::number(chosen->value());
                    chosen->updateValue();
                }
            } else if (w.level + 1 <= kMaxLevel) {
                // Its own expansion continues below this level, so the
                // depth limit also bounds a phrase inserting itself.
                m_sink.insertPhraseByFormat(chosen, w.allUpperCase, w.level + 1);
            }
            m_keyDelay = w.entryKeyDelay;
        } else if (cancelled) {
            // Cancelling the choice cancels the whole insertion; no match just removes the
            // command.
            SetPasteCanceled(true);
            return false;
        }
    }
    m_host.log(QStringLiteral("Insert %1 parse time: %2").arg(ip.autotext).arg(m_host.tickCount() - t0), 0);
    w.pos = cmd.span.h;
    return true;
}

// The failed command's message, shown in the box the user can switch off;
// true when it was shown and the insertion stops. While the box is off the
// insertion goes on.
bool MacroExpander::stopWithMessage()
{
    // With box 3 switched off the failure is passed over and the insertion goes on.
    if (!m_host.canShowDialog(3))
        return false;
    m_host.showOptionalDialogText(3, m_unit.ErrorMessage());
    SetPasteCanceled(true);
    return true;
}

// Runs with the user's keyboard released; a failure stops the insertion
// with its message.
bool MacroExpander::runAction(Walk& w, const Command& cmd)
{
    if (pasteCanceled())
        return false;
    bool ok;
    {
        KeyboardGuard keyboard(m_sink);
        ok = m_unit.ExecuteMacroCommand(cmd.keyword + QLatin1Char(' ') + cmd.options);
    }
    if ((!ok && m_unit.GetMacroError() == ErrUserCancelled) || pasteCanceled()) {
        // Esc during a wait, or a window the user cancelled: no message.
        SetPasteCanceled(true);
        return false;
    }
    if (!ok && stopWithMessage())
        return false;
    // Keys the command left in m_typeKeys are typed without delay after a success; ModeCollect
    // leaves them out.
    if (ok && !m_unit.m_typeKeys.isEmpty() && w.mode != ModeCollect) {
        const QString keys = m_unit.m_typeKeys;
        m_unit.m_deliveredChars += keys.size();
        if (m_unit.m_cursorMarker >= 0)
            m_unit.m_cursorMarker += CaretLength(keys);
        m_sink.typeText(keys, false, true, 0);
    }
    w.pos = cmd.span.h;
    return true;
}

void MacroExpander::runKey(Walk& w, const Command& cmd, std::unique_ptr<SimRec> keyRec)
{
    // The record already holds, as children, the key commands nested in the options.
    ParseKeyCommand(cmd.keyword + QLatin1Char(' ') + cmd.options, *keyRec);
    if (pasteCanceled()) {
        w.pos = cmd.span.h;
        return;
    }
    if (w.sim) {
        // Nested inside an enclosing key command, which sends it.
        SimRec* parent = w.sim;
        // A nested command goes to the end of the chain of children.
        while (parent->Child)
            parent = parent->Child.get();
        parent->Child = std::move(keyRec);
    } else {
        m_sink.keyCommand(*keyRec);
    }
    w.pos = cmd.span.h;
}

// The commands the driver handles itself.
void MacroExpander::runDriver(Walk& w, const Command& cmd)
{
    // Set first, since a method change below replaces the text and starts it again at 0.
    w.pos = cmd.span.h;
    const QString& lower = cmd.lower;
    const QString& options = cmd.options;
    if (lower == QLatin1String("balloon")) {
        m_sink.showMacroBalloon(options);
    } else if (lower == QLatin1String("pasteoptions")) {
        MacroOptions o{"-pastespeed", "-method"};
        o.scan(options);
        qint64 speed;
        // Only a value starting with a digit counts, so "+5" or "-5" changes nothing; capped at
        // 1000000.
        if (o.has(0) && MacroStrToInt(o.value(0), speed) && speed >= 0 && o.value(0).at(0).isDigit())
            m_keyDelay = int(qMin<qint64>(speed, 1000000));
        quint8 newMode = w.mode;
        // The method only changes outside ModeCollect: "kbk" types keys, "cb" uses the clipboard.
        if (o.has(1) && w.mode != ModeCollect) {
            if (o.value(1).compare(QLatin1String("kbk"), Qt::CaseInsensitive) == 0)
                newMode = ModeKeys;
            else if (o.value(1).compare(QLatin1String("cb"), Qt::CaseInsensitive) == 0)
                newMode = ModeClipboard;
        }
        // The text before the command has joined the output already.
        if (newMode != w.mode) {
            w.mode = newMode;
            // The remaining text gets the line ends of the new method.
            w.text = NormalizeLineEnds(w.text.mid(cmd.span.h), w.mode);
            w.pos = 0;
        }
    } else if (lower == QLatin1String("autotext")) {
        // Not data, so commands in the autotext are walked again.
        putResult(w, cmd, m_host.insertionAutotext(), false);
    } else if (lower == QLatin1String("prefix") || lower == QLatin1String("postfix")) {
        MacroNode* phrase = m_host.insertedPhrase();
        QString s;
        if (phrase)
            s = lower == QLatin1String("prefix") ? phrase->lastExecPrefix() : phrase->lastExecPostfix();
        putResult(w, cmd, isEmptyMark(s) ? QString() : s, false);
    } else if (lower == QLatin1String("setvar")) {
        ApplySetVar(SplitSetVarParams(options));
    } else if (lower == QLatin1String("setphrase")) {
        bool hasDescription = false;
        QStringList p = SplitSetPhraseParams(options, &hasDescription);
        ApplySetPhrase(p, hasDescription);
    } else if (lower == QLatin1String("explode")) {
        QStringList pieces;
        QString folder;
        SplitExplodeParams(options, pieces, folder);
        ApplyExplode(pieces, folder);
    }
}

// ---- the run-time form ----

bool MacroExpander::prepareFormElements(int level, QString& text)
{
    // The case-insensitive check skips the scan for texts without forms.
    if (!text.contains(QLatin1String("{#form"), Qt::CaseInsensitive))
        return true;
    QList<MacroFormControl> controls;
    int from = 1;
    CommandSpan c;
    while (nextCommand(text, from, c) && c.h != 0) {
        if (MacroKindOf(c.keyword) != KindForm) {
            from = c.g + 1;
            continue;
        }
        const QString lower = c.keyword.toLower();
        QString options = expandFormOptions(optionsOf(text, c));
        // Every form command is cut out; "{#form ...}" itself becomes control type -1 with no
        // placeholder, so "{#form t}{#formeditbox a}" gives controls (-1, t), (3, a) and the text
        // "{#formvalue 1}".
        text.remove(c.g - 1, c.h - c.g + 1);
        if (lower == QLatin1String("form")) {
            controls.append({-1, options});
            // The text moved left, so the scan goes on at the same position.
            from = c.g;
            continue;
        }
        // Any other form keyword gets type 0.
        int type = 0;
        if (lower == QLatin1String("formseparator"))
            type = 1;
        else if (lower == QLatin1String("formeditbox"))
            type = 3;
        else if (lower == QLatin1String("formcheckbox"))
            type = 4;
        else if (lower == QLatin1String("formradiogroup"))
            type = 5;
        else if (lower == QLatin1String("formcombobox"))
            type = 6;
        QString placeholder = QStringLiteral("{#formvalue %1}").arg(controls.size());
        text.insert(c.g - 1, placeholder);
        // The scan goes on after the placeholder, which is not a form command.
        from = c.g + placeholder.size();
        controls.append({type, options});
    }
    if (controls.isEmpty())
        return true;
    QStringList values;
    if (!m_host.showForm(controls, values)) {
        SetPasteCanceled(true);
        return false;
    }
    // The values take the placeholders' places during the walk, as data.
    m_formValues.clear();
    m_formHidden.clear();
    m_maskedCollected = false;
    for (int i = 0; i < controls.size(); ++i) {
        m_formValues << (i < values.size() ? values[i] : QString());
        // A missing value becomes empty; only fields, never the form entry, can be hidden.
        m_formHidden << (controls[i].type >= 0 && ParseFormField(controls[i].type, controls[i].options).hidden);
    }
    return true;
}

// "{#formvalue N}" of the form shown for this text: the value is data. A
// masked value is typed, never left on the clipboard.
bool MacroExpander::runFormValue(Walk& w, const Command& cmd)
{
    bool ok = false;
    const int i = cmd.options.trimmed().toInt(&ok);
    // A bad index returns false, so the command stays literal.
    if (!ok || i < 0 || i >= m_formValues.size())
        return false;
    const QString& value = m_formValues[i];
    // The text so far goes out first to keep the order; the masked value is typed directly, never
    // pasted, and only moves the cursor marker, not m_deliveredChars.
    if (m_formHidden[i] && w.mode != ModeCollect) {
        deliver(w.out, w.mode, w.allUpperCase);
        w.out.clear();
        if (!value.isEmpty()) {
            if (m_unit.m_cursorMarker >= 0)
                m_unit.m_cursorMarker += CaretLength(value);
            m_sink.typeText(value, w.allUpperCase, doKeyExtraInfo, m_keyDelay);
        }
        w.pos = cmd.span.h;
        return true;
    }
    if (m_formHidden[i])
        m_maskedCollected = true;
    putResult(w, cmd, value, true);
    return true;
}

// One level only: value commands give their results and inserts with exactly one match give the
// phrase text or variable value, none of it walked again; every other command and every failure
// leaves nothing.
QString MacroExpander::expandFormOptions(const QString& options)
{
    QString out;
    int pos = 0;
    CommandSpan c;
    while (nextCommand(options, pos + 1, c) && c.h != 0) {
        out += QStringView(options).mid(pos, c.g - 1 - pos);
        const MacroType kind = MacroKindOf(c.keyword);
        const QString opts = optionsOf(options, c);
        if (kind == KindValue) {
            if (m_unit.ExecuteMacroCommand(c.keyword + QLatin1Char(' ') + opts))
                out += m_unit.GetMacroResult();
        } else if (kind == KindInsert) {
            QList<MacroNode*> items = m_host.findAutotext(withoutRandom(opts));
            if (items.size() == 1) {
                if (items.front()->isPhrase()) {
                    out += items.front()->plainText();
                } else if (items.front()->isVariable()) {
                    out += QString::number(items.front()->value());
                    items.front()->updateValue();
                }
            }
        }
        pos = c.h;
    }
    out += QStringView(options).mid(pos);
    return out;
}

// ---- variables and phrases ----

QStringList MacroExpander::SplitSetVarParams(const QString& options)
{
    MacroOptions o{"-var", "-value", "-inc"};
    o.scan(options);
    return {o.value(0), o.value(1), o.value(2)};
}

QStringList MacroExpander::SplitSetPhraseParams(const QString& options, bool* hasDescription)
{
    MacroOptions o{"-folder", "-description", "-content", "-autotext"};
    o.scan(options);
    if (hasDescription)
        *hasDescription = o.has(1);
    return {o.value(0), o.value(1), o.value(2), o.value(3)};
}

void MacroExpander::SplitExplodeParams(const QString& options, QStringList& pieces, QString& folder)
{
    pieces.clear();
    folder.clear();
    QString text = options;
    QString delim;
    bool haveDelim = false, haveFolder = false, first = true;
    // Scans from the end, each option taken once, its value running to the end of what is left.
    // "a;b -delim ; -folder X" gives folder "X", delimiter ";" and the pieces "a" and "b".
    for (int i = text.size() - 1; i >= 0 && !(haveDelim && haveFolder); --i) {
        for (int w = 0; w < 2; ++w) {
            bool isDelim = w == 0;
            if ((isDelim && haveDelim) || (!isDelim && haveFolder))
                continue;
            QLatin1String word = isDelim ? QLatin1String("-delim ") : QLatin1String("-folder ");
            if (QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
                continue;
            QString value = text.mid(i + word.size());
            // Each option after the first one found ends in the blank that stood before that
            // option.
            if (!first)
                value.chop(1); // the blank before the option found before
            first = false;
            if (isDelim) {
                delim = value;
                haveDelim = true;
            } else {
                // Trailing blanks and control characters leave the folder name.
                while (!value.isEmpty() && value.back().unicode() <= 32)
                    value.chop(1);
                folder = value;
                haveFolder = true;
            }
            text.truncate(i);
            break;
        }
    }
    if (!first && !text.isEmpty())
        text.chop(1); // the blank before the leftmost option
    // Without a delimiter there are no pieces.
    if (!delim.isEmpty())
        SplitWords(text, pieces, delim);
}

// A command that would change what the user may not change stops with
// the words the program says for it elsewhere.
void MacroExpander::refuseChange()
{
    m_unit.setError(ErrMayNotChange);
    stopWithMessage();
}

void MacroExpander::ApplySetVar(const QStringList& p)
{
    if (p.size() < 3 || !m_host.hasMainFile())
        return;
    // Only the first variable with this autotext is changed; an unparsable value gives 0, an
    // unparsable increment 1, and an empty one leaves it as it is.
    for (MacroNode* n : m_host.findAutotext(p[0])) {
        if (!n->isVariable())
            continue;
        if (!n->mayChange())
            return refuseChange();
        qint64 v;
        if (!p[1].isEmpty())
            n->setValue(MacroStrToInt(p[1], v) ? v : 0);
        if (!p[2].isEmpty())
            n->setIncrement(MacroStrToInt(p[2], v) ? v : 1);
        return;
    }
}

void MacroExpander::ApplySetPhrase(const QStringList& p, bool hasDescription)
{
    if (p.size() < 4 || !m_host.hasMainFile())
        return;
    const QString& folder = p[0];
    const QString& description = p[1];
    const QString& content = p[2];
    const QString& autotext = p[3];
    MacroNode* container = nullptr;
    if (!folder.isEmpty()) {
        QList<MacroNode*> f = m_host.findAutotext(folder);
        if (!f.isEmpty())
            container = f.front();
    }
    if (!container)
        container = m_host.mainFile();
    QList<MacroNode*> found = autotext.isEmpty() ? QList<MacroNode*>() : m_host.findAutotext(autotext);
    MacroNode* phrase = found.isEmpty() ? nullptr : found.front();
    // A match that is no phrase stops here; only the first match is looked at.
    if (phrase && !phrase->isPhrase())
        return;
    if (phrase && !phrase->mayChange())
        return refuseChange();
    if (phrase) {
        // Empty content deletes the phrase; otherwise the description is kept unless -description
        // was given.
        if (content.isEmpty())
            phrase->deleteNode();
        else
            phrase->setData(hasDescription ? description : phrase->description(), content);
        return;
    }
    // A new phrase needs content and goes into the named folder or else the main file.
    if (content.isEmpty() || !container || !container->isContainer())
        return;
    if (!container->mayChange())
        return refuseChange();
    MacroNode* created = m_host.insertNew(container, NodePhrase, description);
    if (!created)
        return;
    created->setAutotext(autotext);
    created->setData(description, content);
}

void MacroExpander::ApplyExplode(const QStringList& pieces, const QString& folder)
{
    if (!m_host.hasMainFile())
        return;
    MacroNode* container = m_host.mainFile();
    if (!folder.isEmpty()) {
        QList<MacroNode*> f = m_host.findAutotext(folder);
        if (!f.isEmpty()) {
            container = f.front();
        } else {
            // An unknown folder is created under the main file, which must allow changes, with the
            // folder text as its autotext.
            if (container && !container->mayChange())
                return refuseChange();
            container = m_host.insertNew(m_host.mainFile(), NodeFolder, CleanControlChars(folder));
            if (container)
                container->setAutotext(folder);
        }
    }
    // Pieces go only into containers.
    if (!container || !container->isContainer())
        return;
    if (!pieces.isEmpty() && !container->mayChange())
        return refuseChange();
    for (const QString& piece : pieces) {
        // Each piece becomes a phrase: description the piece without control characters, content
        // the piece itself.
        QString description = CleanControlChars(piece);
        MacroNode* n = m_host.insertNew(container, NodePhrase, description);
        if (n)
            n->setData(description, piece);
    }
}

// ---- the other formats of a phrase ----

QString MacroExpander::ExpandMacrosInRtf(const QString& rtf, int level)
{
    QString s = rtf;
    // An escaped brace becomes a command opening after a blank, which expandFormat drops:
    // "\{#date\}" turns into " {#date}".
    s.replace(QLatin1String("\\{"), QLatin1String(" {"));
    s.replace(QLatin1String("\\}"), QLatin1String("}"));
    return expandFormat(s, Format::Rtf, level, true);
}

QByteArray MacroExpander::ExpandMacrosInHtml(const QByteArray& htmlUtf8, int level)
{
    QByteArray bytes = htmlUtf8;
    // Line breaks of the HTML source are removed before expansion.
    bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
    return expandFormat(QString::fromUtf8(bytes), Format::Html, level, true).toUtf8();
}

QString MacroExpander::ExpandMacrosInText(const QString& text, int level)
{
    return expandFormat(text, Format::Text, level, true);
}

QString MacroExpander::expandFormat(const QString& text, Format format, int level, bool top)
{
    if (level > kMaxLevel)
        return QString();
    QString out;
    int pos = 0;
    CommandSpan c;
    while (nextCommand(text, pos + 1, c) && c.h != 0) {
        int before = c.g - 1 - pos;
        // Only RTF drops the character before "{#", the blank put there above.
        if (format == Format::Rtf && before > 0)
            --before; // the blank put before the escaped brace
        out += QStringView(text).mid(pos, qMax(0, before));
        const MacroType kind = MacroKindOf(c.keyword);
        QString opts = optionsOf(text, c);
        if (kind == KindValue) {
            if (format == Format::Html) {
                opts.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
                opts.replace(QLatin1String("<br>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
                opts.replace(QLatin1String("</br>"), QLatin1String("\r\n"), Qt::CaseInsensitive);
                opts = opts.trimmed();
            }
            // Options expand in the same format but not as top, so their results stay unescaped
            // for the command.
            opts = expandFormat(opts, format, level + 1, false);
            if (m_pasteCanceled)
                return QString();
            const bool ok = m_unit.ExecuteMacroCommand(c.keyword + QLatin1Char(' ') + opts);
            // A failure with a message stops the insertion with it, as on
            // the plain road; the user's own cancel is left to the engine.
            if (!ok && m_unit.GetMacroError() != 0 && m_unit.GetMacroError() != ErrUserCancelled
                && stopWithMessage())
                return QString();
            if (ok) {
                // Results inside option texts stay as they are for the command.
                const QString result = m_unit.GetMacroResult();
                // Top-level results are escaped for the format, so a result stays plain text in
                // the document.
                if (top && format == Format::Rtf)
                    out += rtfEscaped(result);
                else if (top && format == Format::Html)
                    out += htmlEscaped(result);
                else
                    out += result;
            }
        } else if (kind == KindInsert && format == Format::Text && m_host.hasMainFile()) {
            QList<MacroNode*> items = m_host.findAutotext(withoutRandom(opts));
            if (items.size() == 1) {
                MacroNode* n = items.front();
                if (n->isPhrase()) {
                    out += expandFormat(n->plainText(), format, level + 1, false);
                    if (m_pasteCanceled)
                        return QString();
                } else if (n->isVariable()) {
                    out += QString::number(n->value());
                    n->updateValue();
                }
            }
        }
        pos = c.h;
    }
    out += QStringView(text).mid(pos);
    return out;
}

// ---- popup-hint preview ----

bool MacroExpander::IsPreviewCommand(const QString& keyword)
{
    // Local commands without side effects only: nothing that reaches the
    // network (directory, translation) or changes anything.
    static const char* const allowed[] = {
        "asc", "rnd", "calc", "insertclipboard", "insert", "datetime", "date", "time", "env", "textfile",
        "length", "substr", "trim", "trimleft", "trimright", "replace", "pos", "lowercase", "uppercase",
        "lowercasefirst", "uppercasefirst", "getlayout", "autotext", "prefix", "postfix", "quvversion", "os",
        "decstr", "lastchars", "regexget", "regexpos", "regexrep"};
    QString k = keyword.toLower();
    for (const char* a : allowed)
        if (k == QLatin1String(a))
            return true;
    return false;
}

namespace {
// A hint reads only a small regular file: a pipe, a device or a huge file
// would hold up the menu while it shows.
bool previewReadable(const QString& path)
{
    const QFileInfo fi(path);
    // A missing path passes, so the command reports it; otherwise only a regular file of at most 1
    // MiB.
    return !fi.exists() || (fi.isFile() && fi.size() <= 1024 * 1024);
}
} // namespace

QString MacroExpander::RenderPreviewText(const QString& text, MacroNode* item)
{
    return renderPreview(text, item, 0);
}

QString MacroExpander::renderPreview(const QString& text, MacroNode* item, int depth)
{
    if (depth > kMaxLevel)
        return QString();
    QString out;
    int pos = 0;
    CommandSpan c;
    while (nextCommand(text, pos + 1, c) && c.h != 0) {
        out += QStringView(text).mid(pos, c.g - 1 - pos);
        const QString kw = c.keyword.toLower();
        const MacroType kind = MacroKindOf(kw);
        const bool allowed = IsPreviewCommand(kw);
        const QString bracketed = QLatin1Char('[') + kw + QLatin1Char(']');
        // The allowed driver commands are autotext, prefix and postfix, taken from the item's last
        // run; without an item nothing is shown.
        if (allowed && kind == KindDriver) {
            if (item) {
                if (kw == QLatin1String("autotext"))
                    out += item->lastExecAutotext();
                else if (kw == QLatin1String("prefix"))
                    out += item->lastExecPrefix();
                else
                    out += item->lastExecPostfix();
            }
        } else if (allowed && kind == KindValue) {
            QString opts = renderPreview(optionsOf(text, c), item, depth + 1);
            // An unreadable path shows "[textfile]" instead of the content.
            if (kw == QLatin1String("textfile") && !previewReadable(opts.trimmed()))
                out += bracketed;
            else if (m_unit.ExecuteMacroCommand(kw + QLatin1Char(' ') + opts))
                out += m_unit.GetMacroResult();
        } else if (allowed && kind == KindInsert) {
            QString opts = renderPreview(optionsOf(text, c), item, depth + 1);
            int b = opts.indexOf(QLatin1Char(' '));
            // The autotext ends at the first blank, so options after it are ignored.
            QString autotext = b < 0 ? opts : opts.left(b);
            QList<MacroNode*> items = m_host.hasMainFile() ? m_host.findAutotext(autotext) : QList<MacroNode*>();
            if (items.size() == 1 && items.front()->isPhrase())
                out += items.front()->plainText();
            else if (items.size() == 1 && items.front()->isVariable())
                out += QString::number(items.front()->value());
            else
                out += bracketed;
        } else {
            // Any other command shows as its lower-case keyword in brackets.
            out += bracketed;
        }
        pos = c.h;
    }
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace macro
