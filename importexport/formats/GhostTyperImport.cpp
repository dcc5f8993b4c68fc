/*
 * Converts GhostTyper XML into import nodes through start and end callbacks from ParseXmlTags.
 * GhostTyperConverter keeps a stack of open nodes on top of a hidden root folder. Start tags open
 * folders and item phrases, and end tags fill the node on top from the element text. Variables
 * read inside an item are substituted into its Content by replaceVariables. Only variables whose
 * elements ended before the Content element are applied. When an item closes, its value variables
 * also become a hidden folder of phrases. ConvertGhostMacros rewrites the "{$...}" constructs into
 * the program's macros.
 */
#include "importexport/formats/GhostTyperImport.h"

#include "foundation/DelphiFormat.h"
#include "foundation/HotkeyWord.h"
#include "foundation/ForeignKeyNames.h"
#include "importexport/formats/XmlTagReader.h"
#include "store/ZipContainer.h"
#include "foundation/Errors.h"

namespace importformats {

namespace {

// Replaces `from` by `to` everywhere, ignoring case.
void replaceAll(QString& s, const QString& from, const QString& to)
{
    s.replace(from, to, Qt::CaseInsensitive);
}

QString convertKeys(QString k)
{
    // A "+" separates key names like a blank does. Text after the first comma is the count.
    k.replace(QLatin1Char('+'), QLatin1Char(' '));
    QString countPart;
    const qsizetype comma = k.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        countPart = QStringLiteral(" -count ") + k.mid(comma + 1).trimmed();
        k.truncate(comma);
    }
    QString out;
    int open = 0;
    qsizetype i = 0;
    while (i < k.size()) {
        if (k[i].isSpace()) {
            ++i;
            continue;
        }
        // A known key name at `i` opens a group and is skipped by its length. Any other run of
        // non-blank text becomes its own "-chars" part.
        const ForeignKeyName* key = ForeignKeyNameAt(k, i);
        if (key) {
            if (!out.isEmpty()) out += QLatin1Char(' ');
            out += QStringLiteral("{#") + QLatin1String(key->key);
            ++open;
            i += qsizetype(qstrlen(key->name));
            continue;
        }
        qsizetype end = i;
        while (end < k.size() && !k[end].isSpace()) ++end;
        out += QStringLiteral(" -chars ") + k.mid(i, end - i);
        i = end;
    }
    // Example, where neither "x" nor "y" is a key name: "x y,2" gives "{#NONE -chars x -chars y
    // -count 2}". At least one closing brace is written, for the NONE group.
    if (open == 0) out = QStringLiteral("{#NONE") + out;
    return out + countPart + QString(qMax(open, 1), QLatin1Char('}'));
}

// One "{$name ...}" construct at a time, the search going on after each
// replacement so a replacement that contains the opening never loops.
template <typename Fn>
void replaceConstructs(QString& s, const QString& opening, Fn make)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(opening, from, Qt::CaseInsensitive);
        if (at < 0) return;
        const qsizetype close = s.indexOf(QLatin1Char('}'), at + opening.size());
        // A construct without a closing brace stops all further replacements of this opening.
        if (close < 0) return;
        const QString inner = s.mid(at + opening.size(), close - at - opening.size());
        const QString rep = make(inner);
        s.replace(at, close - at + 1, rep);
        from = at + rep.size();
    }
}

QString cleanGhostText(const QString& text, bool keepBlanks)
{
    QString t = text.trimmed();
    // Blanks become "_" unless they are kept, and control characters become blanks. For example,
    // the caption "My Var" gives the key "##My_Var".
    if (!keepBlanks) t.replace(QLatin1Char(' '), QLatin1Char('_'));
    for (QChar& c : t)
        if (c.unicode() < 32) c = QLatin1Char(' ');
    return t;
}

QString extractGhostRtf(const QString& text)
{
    // Content starting with "PK" is a zip. The text is turned back into bytes with Windows-1252,
    // and only its "ItemRTFText.rtf" is read, up to kMaxImportMemberSize.
    if (!text.startsWith(QLatin1String("PK"))) return text;
    try {
        auto zip = ZipContainer::Open(StringToWin1252(text), QString());
        return Win1252ToString(zip->Extract(QStringLiteral("ItemRTFText.rtf"), kMaxImportMemberSize));
    } catch (const KestrovaException&) {
        return QString();
    }
}

// Input variables become edit boxes in the item's text. Value variables (logical or list values)
// become phrases that the text inserts by `autotext`. `text` holds the value or the default.
struct Variable {
    QString caption, description, text, autotext;
    bool isMemo = false, isInput = false;
};

class GhostTyperConverter {
public:
    // The root folder is never closed. finish() returns its children as the import's top level.
    GhostTyperConverter() { open.push_back(ImportNode::Folder(QString())); }

    void onStart(const QString& name)
    {
        if (name == u"Folder") {
            ImportNode f = ImportNode::Folder(QString());
            f.SetOption(QStringLiteral("inheritao"), QStringLiteral("0"));
            open.push_back(std::move(f));
            // state 0 means no folder or item has been opened yet; 1 a folder; 2 a text, link or
            // mail item; 3 an RTF item.
            state = 1;
        } else if (name == u"ItemText" || name == u"ItemHyperlink" || name == u"ItemEMail" ||
                   name == u"ItemRTFText") {
            open.push_back(ImportNode::Phrase(QString(), QString()));
            state = name == u"ItemRTFText" ? 3 : 2;
            // Each item has its own variables: none carry over from the last.
            vars.clear();
            itemCaption.clear();
        } else if (name == u"Variables") {
            vars.clear();
            inVariables = true;
            // Each Variables block starts by allowing inputs again, until a Value of 1 or more
            // turns them off.
            skipInput = false;
        } else if (name == u"VariableLogical") {
            inLogical = true;
        }
    }

    void onEnd(const QString& name, const QString& text)
    {
        // End tags before the first folder or item are ignored.
        if (state == 0) return;
        ImportNode& top = open.back();
        if (name == u"Folder") {
            closeUntil(ImportNode::Kind::Folder);
        } else if (name == u"ItemText" || name == u"ItemHyperlink" || name == u"ItemEMail" ||
                   name == u"ItemRTFText") {
            // The variable folder is written after the phrase is closed, so it lands beside the
            // phrase in the parent node.
            if (open.size() > 1 && top.kind == ImportNode::Kind::Phrase) {
                closeUntil(ImportNode::Kind::Phrase);
                writeVariablePhrases();
            }
        } else if (name == u"Caption" && !inVariables) {
            itemCaption = text;
            top.description = text;
        } else if (name == u"Abbreviation") {
            top.autotext = text;
        } else if (name == u"Hotkey") {
            top.SetOption(QStringLiteral("shortcut"), QString::number(TextToExShortcut(text)));
        } else if (name == u"SendSeparatorKey") {
            // "False" (any case) sets remchar to -1; any other text sets it to 0.
            top.SetOption(QStringLiteral("remchar"),
                          text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ? QStringLiteral("-1")
                                                                                         : QStringLiteral("0"));
        } else if (name == u"Content") {
            if (state == 3) {
                top.rtf = ConvertForeignRtf(extractGhostRtf(text));
                top.hasRtf = true;
            } else {
                // Its "{$...}" macros and "%...%" variables become macros;
                // nothing else of the text runs as one.
                top.text = ConvertForeignText(
                    text, [this](const QString& held) { return replaceVariables(ConvertGhostMacros(held)); },
                    [](QChar next) { return next == u'$'; });
            }
        } else if (name == u"URL") {
            top.text = QStringLiteral("{#url ") + LiteralText(text) + QLatin1Char('}');
        } else if (name == u"EMail") {
            top.text = QStringLiteral("{#mail ") + LiteralText(text) + QLatin1Char('}');
        } else if (name == u"Variables") {
            inVariables = false;
        } else if (name == u"VariableLogical") {
            inLogical = false;
        } else if (name == u"Caption") {
            varCaption = text;
            // All values of one variable share this key, so their phrases answer to the same
            // autotext.
            varKey = QStringLiteral("##") + cleanGhostText(varCaption, false);
        } else if (name == u"DefaultValue" && !inLogical) {
            defaultValue = text;
        } else if (name == u"Value") {
            bool ok = false;
            const int v = text.trimmed().toInt(&ok);
            // A numeric Value of 1 or more stops the following VariableText or VariableMemo from
            // being taken as an input.
            skipInput = ok && v >= 1;
        } else if (name == u"FalseValue" || name == u"TrueValue" || isNumberedValue(name)) {
            // Each FalseValue, TrueValue or ValueN becomes a value variable whose description is
            // its cleaned text.
            vars.push_back({varCaption, cleanGhostText(text, true), text, varKey, false, false});
        } else if ((name == u"VariableText" || name == u"VariableMemo") && !skipInput) {
            // An input variable takes the most recent DefaultValue read outside a logical
            // variable.
            vars.push_back({varCaption, cleanGhostText(varCaption, true), defaultValue, varKey,
                            name == u"VariableMemo", true});
        }
    }

    ReadResult finish()
    {
        while (open.size() > 1) closeUntil(open.back().kind);
        ReadResult r;
        r.nodes = std::move(open.front().children);
        return r;
    }

private:
    std::vector<ImportNode> open;
    std::vector<Variable> vars;
    int state = 0;
    bool inVariables = false, inLogical = false, skipInput = false;
    QString itemCaption, varCaption, varKey, defaultValue;

    static bool isNumberedValue(const QString& name)
    {
        // True for "Value" followed by an integer, such as "Value2". It is false for "Value"
        // itself and for "ValueX".
        if (!name.startsWith(QLatin1String("Value")) || name.size() == 5) return false;
        bool ok = false;
        name.mid(5).toInt(&ok);
        return ok;
    }

    // Closes open nodes up to and including the innermost one of `kind`;
    // the root stays.
    void closeUntil(ImportNode::Kind kind)
    {
        while (open.size() > 1) {
            ImportNode n = std::move(open.back());
            open.pop_back();
            const bool done = n.kind == kind;
            open.back().Add(std::move(n));
            if (done) return;
        }
    }

    QString replaceVariables(QString text) const
    {
        for (const Variable& v : vars) {
            QString rep;
            // "%Caption%" is matched ignoring case. A value variable becomes an insert of its key,
            // and an input becomes an edit box that is single-line unless it is a memo.
            if (!v.isInput) rep = QStringLiteral("{#insert ") + v.autotext + QLatin1Char('}');
            else
                rep = QStringLiteral("{#formeditbox -text ") + LiteralText(v.caption) + QStringLiteral(" -def ") + LiteralText(v.text) +
                      (v.isMemo ? QStringLiteral("}") : QStringLiteral(" -single}"));
            text.replace(QLatin1Char('%') + v.caption + QLatin1Char('%'), rep, Qt::CaseInsensitive);
        }
        return text;
    }

    void writeVariablePhrases()
    {
        bool anyValue = false;
        for (const Variable& v : vars) anyValue = anyValue || !v.isInput;
        // The folder is written only if at least one value variable exists; when it is, every
        // variable of the item is added to it as a phrase.
        if (!anyValue) return;
        ImportNode f = ImportNode::Folder(itemCaption + QStringLiteral(" Variables"));
        // The folder is kept out of the popup so that it serves only as a source for the inserts.
        f.SetOption(QStringLiteral("showinpopup"), QStringLiteral("False"));
        for (const Variable& v : vars) f.Add(ImportNode::Phrase(v.description, LiteralText(v.text), v.autotext));
        open.back().Add(std::move(f));
    }
};

} // namespace

QString ConvertGhostMacros(const QString& text)
{
    QString s = text;
    // Only the opening is renamed; the rest of each construct, up to its brace, is kept as
    // written.
    replaceAll(s, QStringLiteral("{$date"), QStringLiteral("{#datetime -f"));
    replaceAll(s, QStringLiteral("{$InsertFile"), QStringLiteral("{#textfile"));
    replaceAll(s, QStringLiteral("{$wait"), QStringLiteral("{#sleep"));
    replaceAll(s, QStringLiteral("{$InsertGraphic"), QStringLiteral("{#imgfile"));
    replaceAll(s, QStringLiteral("{$NoReturn}"), QString());

    // Loops: "{$loop 3}Hi{$endloop}" -> "{#loop Hi -count 3}".
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(QLatin1String("{$loop "), from, Qt::CaseInsensitive);
        if (at < 0) break;
        const qsizetype close = s.indexOf(QLatin1Char('}'), at + 7);
        if (close < 0) break;
        const QString count = s.mid(at + 7, close - at - 7).trimmed();
        // The "{$loop n}" opening is removed first, and the end marker is then searched from the
        // same position.
        s.remove(at, close - at + 1);
        const QString tail = QStringLiteral(" -count ") + count + QLatin1Char('}');
        const qsizetype end = s.indexOf(QLatin1String("{$endloop}"), at, Qt::CaseInsensitive);
        if (end >= 0) s.replace(end, 10, tail);
        else s += tail;
        s.insert(at, QLatin1String("{#loop "));
        // Resumes after the inserted "{#loop ", so the search never meets the same loop again.
        from = at + 7;
    }
    replaceConstructs(s, QStringLiteral("{$execute "), [](const QString& inner) {
        const qsizetype comma = inner.indexOf(QLatin1Char(','));
        // Without a comma, the whole inner text is the quoted program.
        if (comma < 0) return QStringLiteral("{#run \"") + inner.trimmed() + QStringLiteral("\"}");
        // The program and its parameters by name: a bare second text would
        // be read as part of the program's path.
        return QStringLiteral("{#run -file \"") + inner.left(comma).trimmed() + QStringLiteral("\" -params \"") +
               inner.mid(comma + 1).trimmed() + QStringLiteral("\"}");
    });
    // The "}" right after "{$cliptext" closes the construct, so the inner text is empty.
    replaceConstructs(s, QStringLiteral("{$cliptext"), [](const QString&) { return QStringLiteral("{#insertclipboard}"); });
    replaceConstructs(s, QStringLiteral("{$key "), [](const QString& inner) { return convertKeys(inner); });
    return s;
}

// Both callbacks share one converter, which keeps the state between tags. A parse error refuses
// the file, and otherwise finish() collects whatever is still open.
ReadResult ReadGhostTyper(const QByteArray& bytes)
{
    GhostTyperConverter c;
    XmlTagHandler h;
    h.onStart = [&c](const QString& n) { c.onStart(n); };
    h.onEnd = [&c](const QString& n, const QString& t) { c.onEnd(n, t); };
    QString error;
    if (!ParseXmlTags(bytes, h, &error)) return ReadResult::Refused(error);
    return c.finish();
}

} // namespace importformats
