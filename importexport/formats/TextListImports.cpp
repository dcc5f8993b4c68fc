#include "importexport/formats/TextListImports.h"

#include "foundation/DelphiFormat.h"
#include "foundation/ForeignKeyNames.h"
#include "foundation/HotkeyWord.h"

#include <QtEndian>

namespace importformats {

namespace {

constexpr int kDescLength = 64;
// The line where a Texter list's entries end.
constexpr QStringView kTexterEnd = u"\u00a2Triggers\u00a2";

ImportNode phraseFrom(const QString& desc, const QString& text, const QString& autotext)
{
    return ImportNode::Phrase(DescriptionFromText(desc, kDescLength), text, autotext);
}

// An entry's own line breaks: a CR that no LF follows (lists split at
// CR LF and LF only) is a line break of the entry, written CR LF.
QString entryLineBreaks(QStringView line)
{
    QString s = line.toString();
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (s[i] == u'\r' && (i + 1 >= s.size() || s[i + 1] != u'\n')) s.insert(i + 1, QLatin1Char('\n'));
    return s;
}

// Where bytes read as text are none: the line (from 1) of the first
// control character other than a tab or a line end, which is binary data (a
// picture, random bytes, a file of another kind), except the zeros a list
// may end with (the end of a file that was never written). 0: it is text.
qsizetype binaryLine(QStringView text)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == u'\t' || c == u'\r' || c == u'\n') {
            if (c == u'\n' || i + 1 >= text.size() || text[i + 1] != u'\n') ++line;
            continue;
        }
        if (c == 0) {
            qsizetype j = i;
            while (j < text.size() && text[j].unicode() == 0) ++j;
            if (j == text.size()) return 0;
        }
        return line;
    }
    return 0;
}

// The text of a list file, or why it is none (`why`).
QString listText(QByteArray bytes, QString& why)
{
    QString all = DecodeTextFile(std::exchange(bytes, QByteArray()));
    if (const qsizetype line = binaryLine(all)) {
        why = QStringLiteral("Line %1 holds binary data: the file is damaged, or it is no text list").arg(line);
        return {};
    }
    if (const qsizetype nul = all.indexOf(QChar(0)); nul >= 0) all.truncate(nul);
    return all;
}

// ---- Texter

// A key name in braces ("{Tab}", "{BS}") at pos: its length with the
// braces and its key, or 0.
qsizetype texterKeyAt(const QString& s, qsizetype pos, const ForeignKeyName** key)
{
    if (pos >= s.size() || s[pos] != u'{') return 0;
    const qsizetype close = s.indexOf(QLatin1Char('}'), pos + 1);
    if (close < 0 || close - pos > 16) return 0;
    *key = ForeignKeyByName(QStringView(s).mid(pos + 1, close - pos - 1));
    return *key ? close - pos + 1 : 0;
}

QString keyMacro(const ForeignKeyName* k)
{
    return QStringLiteral("{#") + QLatin1String(k->key) + QLatin1Char('}');
}

const char* texterModifier(QChar c)
{
    switch (c.unicode()) {
    case '#': return "{#LWIN";
    case '!': return "{#ALT";
    case '^': return "{#CTRL";
    case '+': return "{#SHIFT";
    default: return nullptr;
    }
}

// The token at `from`: its replacement and the position of its last character.
bool texterToken(const QString& s, qsizetype from, qsizetype& end, QString& rep, int depth = 0)
{
    if (const char* mod = texterModifier(s[from])) {
        rep = QLatin1String(mod);
        end = from;
        if (from + 1 >= s.size() || depth > 64) {
            rep += QLatin1Char('}');
            return true;
        }
        const qsizetype next = from + 1;
        QString inner;
        qsizetype innerEnd = 0;
        const ForeignKeyName* k = nullptr;
        if (const qsizetype len = texterKeyAt(s, next, &k)) {
            rep += QLatin1Char(' ') + keyMacro(k) + QLatin1Char('}');
            end = next + len - 1;
        } else if (texterToken(s, next, innerEnd, inner, depth + 1)) {
            rep += QLatin1Char(' ') + inner + QLatin1Char('}');
            end = innerEnd;
        } else {
            rep += QStringLiteral(" -chars ") + s[next] + QLatin1Char('}');
            end = next;
        }
        return true;
    }
    const ForeignKeyName* k = nullptr;
    if (const qsizetype len = texterKeyAt(s, from, &k)) {
        rep = keyMacro(k);
        end = from + len - 1;
        return true;
    }
    return false;
}

// ---- ShortHand

quint32 readLE32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}

// The key part of a shortcut text ("Ctrl+A", "F5") as key macros.
QString convertShortHandKey(const QString& shortcut)
{
    QStringList parts = shortcut.trimmed().split(QLatin1Char('+'));
    QString key = parts.isEmpty() ? QString() : parts.takeLast();
    if (key.isEmpty() && shortcut.trimmed().endsWith(QLatin1Char('+'))) key = QStringLiteral("+");
    QString out;
    int open = 0;
    for (const char* mod : {"Ctrl", "Shift", "Alt"})
        for (const QString& p : parts)
            if (p.trimmed().compare(QLatin1String(mod), Qt::CaseInsensitive) == 0) {
                if (!out.isEmpty()) out += QLatin1Char(' ');
                out += QStringLiteral("{#") + QString::fromLatin1(mod).toUpper();
                ++open;
            }
    const QString k = key.trimmed();
    const ForeignKeyName* named = ForeignKeyByName(k);
    const QString engineName = named ? QLatin1String(named->key) : QString();
    if (!engineName.isEmpty()) {
        if (!out.isEmpty()) out += QLatin1Char(' ');
        out += QStringLiteral("{#") + engineName;
        ++open;
    } else {
        if (!out.isEmpty()) out += QLatin1Char(' ');
        else {
            out = QStringLiteral("{#NONE ");
            ++open;
        }
        out += QStringLiteral("-chars ") + k.toLower();
    }
    return out + QString(open, QLatin1Char('}'));
}

QString convertShortHandField(const QString& field)
{
    const qsizetype blank = field.indexOf(QLatin1Char(' '));
    QString name = blank < 0 ? field : field.left(blank);
    const QString rest = blank < 0 ? QString() : field.mid(blank + 1);
    if (name.endsWith(QLatin1Char(')'))) {
        const qsizetype paren = name.indexOf(QLatin1Char('('));
        if (paren >= 0) name.truncate(paren);
    }
    name = name.toUpper();
    if (name == u"INPUT") {
        QStringList lines = rest.split(QLatin1Char('\r'));
        for (QString& l : lines) {
            l.remove(QLatin1Char('\n'));
            l = l.trimmed();
        }
        if (lines.size() < 2) return QString();
        lines[0].remove(QStringLiteral("@SINGLE"), Qt::CaseInsensitive);
        const qsizetype sep = lines[0].indexOf(QLatin1String("@SEP="), 0, Qt::CaseInsensitive);
        if (sep >= 0) lines[0].truncate(sep);
        lines[0] = lines[0].trimmed();
        if (lines.size() == 2)
            return QStringLiteral("{#input -head ") + lines[0] + QStringLiteral(" -def ") + lines[1] + QStringLiteral(" -single}");
        return QStringLiteral("{#formcombobox -text ") + lines[0] + QStringLiteral(" -items ") +
               lines.mid(1).join(QLatin1Char('|')) + QLatin1Char('}');
    }
    if (name == u"INPUTDATE") {
        QString r = rest;
        r.replace(QStringLiteral("@LONG"), QStringLiteral("-f dddddd"), Qt::CaseInsensitive);
        r.replace(QStringLiteral("@SHORT"), QStringLiteral("-f ddddd"), Qt::CaseInsensitive);
        return QStringLiteral("{#calendar -head ") + r + QLatin1Char('}');
    }
    if (name == u"KEY") return convertShortHandKey(rest);
    if (name == u"SHORTDATE") return QStringLiteral("{#datetime -f ddddd}");
    if (name == u"SHORTTIME") return QStringLiteral("{#datetime -f t}");
    if (name == u"LONGDATE") return QStringLiteral("{#datetime -f dddddd}");
    if (name == u"LONGTIME") return QStringLiteral("{#datetime -f tt}");
    if (name == u"INPUTMSG") return QStringLiteral("{#msgbox -text ") + rest + QLatin1Char('}');
    if (name == u"PAUSE") return QStringLiteral("{#sleep ") + rest.trimmed() + QStringLiteral("000}");
    return QString();
}

} // namespace

// ---- Texter

namespace {

QString texterScript(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("%c"), QStringLiteral("{#insertclipboard}"), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%|"), QStringLiteral("{#cursor}"), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%ds"), QStringLiteral("{#date}"), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%dl"), QStringLiteral("{#datetime -f dddddd}"), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%t"), QStringLiteral("{#time}"), Qt::CaseInsensitive);
    // Walk the script; the macros put in above are skipped whole.
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] == u'{' && i + 1 < s.size() && s[i + 1] == u'#') {
            const qsizetype close = s.indexOf(QLatin1Char('}'), i);
            i = close < 0 ? s.size() : close + 1;
            continue;
        }
        qsizetype end = 0;
        QString rep;
        if (texterToken(s, i, end, rep)) {
            s.replace(i, end - i + 1, rep);
            i += rep.size();
        } else {
            ++i;
        }
    }
    return s;
}

} // namespace

QString ConvertTexterScript(const QString& text)
{
    return ConvertForeignText(text, texterScript, OwnUnlessMacro);
}

ReadResult ReadTexter(QByteArray bytes, const CancelCheck& cancelled)
{
    ReadGuard guard(bytes.size(), cancelled);
    // The file's bytes go once they are text.
    // The entries end at the line holding the end mark (UTF-8 or 8-bit):
    // only the bytes before it are read, so what follows, which the list
    // does not use, neither decides their encoding nor counts as damage.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
        qsizetype at = bytes.indexOf("\xC2\xA2Triggers\xC2\xA2");
        if (at < 0) at = bytes.indexOf("\xA2Triggers\xA2");
        if (at >= 0) bytes.truncate(at);
    }
    QString damage;
    const QString all = listText(std::move(bytes), damage);
    if (!damage.isEmpty()) return ReadResult::Refused(damage);
    // An entry's text may hold line breaks of its own (a CR alone): only
    // CR LF and LF end the list's lines.
    LineCursor lines(all, false);
    ReadResult r;
    QString trigger;
    QStringView l;
    for (qsizetype i = 0; lines.Next(l); ++i) {
        if (!guard.Go()) return guard.Stop();
        if (l.contains(kTexterEnd)) break;
        // The first line names the bundle: the folder the entries land in.
        if (i == 0) {
            r.folderName = DescriptionFromText(l.toString(), kDescLength);
            continue;
        }
        if (i % 2 == 1) {
            trigger = l.toString();
            continue;
        }
        // A pair of empty lines is no entry.
        if (l.isEmpty() && trigger.isEmpty()) continue;
        QString text;
        if (l.startsWith(QLatin1String("::scr::"), Qt::CaseInsensitive)) {
            text = ConvertTexterScript(entryLineBreaks(l.mid(7)));
        } else {
            // The caret's place and the clipboard are the two macros a
            // plain entry has; everything else types as written.
            text = LiteralText(entryLineBreaks(l).replace(QStringLiteral("%bundlebreak"), QStringLiteral("\r\n")));
            text.replace(QStringLiteral("%|"), QStringLiteral("{#cursor}"));
            text.replace(QStringLiteral("%c"), QStringLiteral("{#insertclipboard}"));
        }
        if (!guard.TakeInto(r.nodes, text.size() + trigger.size())) return guard.Stop();
        r.nodes.push_back(phraseFrom(text, text, trigger));
    }
    return r;
}

// ---- ShortHand

namespace {

QString shortHandFields(const QString& text)
{
    QString s = text;
    qsizetype from = 0;
    for (;;) {
        qsizetype at = s.indexOf(QLatin1String("{@"), from, Qt::CaseInsensitive);
        while (at >= 3 && s.mid(at - 3, 3) == u"\\\\\\") at = s.indexOf(QLatin1String("{@"), at + 2);
        if (at < 0) return s;
        // The closing "}" of the field, counting nested "{@" fields.
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype i = at; i < s.size(); ++i) {
            if (s[i] == u'{' && i + 1 < s.size() && s[i + 1] == u'@') ++depth;
            else if (s[i] == u'}' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close < 0) return s; // an unclosed field stays as written
        const QString rep = convertShortHandField(s.mid(at + 2, close - at - 2));
        s.replace(at, close - at + 1, rep);
        // A field nested in the rest is read again at the same place; every
        // round removes one "@", so the walk ends.
        from = at;
    }
}

} // namespace

QString ConvertShortHandFields(const QString& text)
{
    return ConvertForeignText(text, shortHandFields, [](QChar next) { return next == u'@'; });
}

ReadResult ReadShortHand(QByteArray b, const CancelCheck& cancelled)
{
    ReadGuard guard(b.size(), cancelled);
    ReadResult r;
    r.rootOptions.emplace_back(QStringLiteral("amoderight"), QStringLiteral("0"));
    qsizetype pos = 212;
    const qsizetype size = b.size();
    // A length that runs past the end: the file was cut off in that entry,
    // or it is no phrase file of this kind. None of it is taken.
    const auto cut = [&r] {
        return ReadResult::Refused(
            QStringLiteral("The file ends inside entry %1: it was cut off, or it is no ShortHand phrase file")
                .arg(r.nodes.size() + 1));
    };
    if (size < pos)
        return ReadResult::Refused(
            QStringLiteral("The file is shorter than a ShortHand file's header: it was cut off, or it is no ShortHand phrase file"));
    while (pos < size) {
        // Fewer bytes than a record's first fields: it was cut there.
        if (size - pos < 5) return cut();
        const quint32 hotkey = readLE32(b, pos);
        pos += 4;
        const int n = quint8(b[pos++]);
        if (size - pos < n + 1) return cut();
        const QByteArray abbr = b.mid(pos, n);
        pos += n;
        const int m = quint8(b[pos++]);
        if (size - pos < m + 4) return cut();
        const QByteArray desc = b.mid(pos, m);
        pos += m;
        const qint32 d = qint32(readLE32(b, pos));
        pos += 4;
        if (d > size - pos) return cut();
        QByteArray body;
        if (d >= 1) {
            body = b.mid(pos, d - 1);
            pos += d;
        }
        // A record with neither abbreviation nor text is where the list
        // ends (the zeros of a file whose end was never written).
        if (abbr.isEmpty() && body.isEmpty()) break;
        // Names and texts are text: control characters in them are binary
        // data read as an entry.
        for (const QByteArray* field : {&abbr, &desc, static_cast<const QByteArray*>(&body)})
            if (binaryLine(Win1252ToString(*field)))
                return ReadResult::Refused(
                    QStringLiteral("Entry %1 holds binary data: the file is damaged, or it is no ShortHand phrase file")
                        .arg(r.nodes.size() + 1));
        if (!guard.TakeInto(r.nodes, abbr.size() + desc.size() + body.size())) return guard.Stop();
        const QString abbreviation = Win1252ToString(abbr);
        QString description = Win1252ToString(desc);
        if (description.isEmpty()) description = abbreviation;
        ImportNode p = phraseFrom(description, ConvertShortHandFields(Win1252ToString(body)), abbreviation);
        p.SetOption(QStringLiteral("amoderight"), QStringLiteral("0"));
        // A shortcut value of the class library: virtual key in the low byte,
        // Shift 0x2000, Ctrl 0x4000, Alt 0x8000. Larger values are no shortcut.
        if (hotkey != 0 && hotkey <= 0xFFFF) {
            ShiftState shift = 0;
            if (hotkey & 0x2000) shift |= ssShift;
            if (hotkey & 0x4000) shift |= ssCtrl;
            if (hotkey & 0x8000) shift |= ssAlt;
            const ExShortcut sc = KeyToExShortcut(quint8(hotkey & 0xFF), shift, false);
            if (sc) p.SetOption(QStringLiteral("shortcut"), QString::number(sc));
        }
        r.nodes.push_back(std::move(p));
    }
    return r;
}

// ---- InstantText

ReadResult ReadInstantText(QByteArray bytes, const CancelCheck& cancelled)
{
    ReadGuard guard(bytes.size(), cancelled);
    ReadResult r;
    r.rootOptions.emplace_back(QStringLiteral("amoderight"), QStringLiteral("11"));
    r.rootOptions.emplace_back(QStringLiteral("autopaste"), QStringLiteral("False"));
    QString damage;
    const QString all = listText(std::move(bytes), damage);
    if (!damage.isEmpty()) return ReadResult::Refused(damage);
    // A CR alone is a line break inside an entry, not the list's.
    LineCursor lines(all, false);
    QStringView raw;
    while (lines.Next(raw)) {
        if (!guard.Go()) return guard.Stop();
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('['))) continue;
        const qsizetype brace = line.indexOf(QLatin1Char('}'));
        if (brace < 0) continue;
        const QStringView entry = brace + 2 <= line.size() ? line.mid(brace + 2) : QStringView();
        const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
        const qsizetype blank = entry.indexOf(QLatin1Char(' '));
        QString abbreviation, text;
        if (tab < 0) {
            text = entryLineBreaks(entry);
        } else {
            const qsizetype sep = (blank >= 0 && blank < tab) ? blank : tab;
            abbreviation = entry.left(sep).toString();
            text = entryLineBreaks(entry.mid(sep + 1));
        }
        if (abbreviation.isEmpty() && text.isEmpty()) continue;
        if (!guard.TakeInto(r.nodes, abbreviation.size() + text.size())) return guard.Stop();
        // The text's first characters, up to a line break of its own.
        const QString head = text.left(6).section(QLatin1Char('\r'), 0, 0);
        const QString autotext = abbreviation.size() < 2 ? head : abbreviation + QLatin1Char('|') + head;
        ImportNode p = phraseFrom(text, LiteralText(text), autotext);
        p.SetOption(QStringLiteral("amoderight"), QStringLiteral("11"));
        p.SetOption(QStringLiteral("autopaste"), QStringLiteral("False"));
        r.nodes.push_back(std::move(p));
    }
    return r;
}

} // namespace importformats
