/*
 * Reads Direct Access XML into import folders and phrases. parseDocument first builds a depth- and
 * size-bounded Element tree under a ReadGuard, and the XML bytes are released once it is built.
 * Converter then walks the Group elements into folders and the command elements into phrases.
 * Their texts pass through ConvertDAPlaceholders, which records every "#Autotext(Name)" in
 * Converter::autotextNames. resolveAutotexts runs only after the whole walk, so it sees every
 * recorded name. It then gives the phrases with those descriptions a generated key and rewrites
 * the "{#insert Name}" references to that key.
 */
#include "importexport/formats/DirectAccessImport.h"

#include "foundation/ForeignKeyNames.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <memory>

namespace importformats {

namespace {

// A read-only element tree with bounded depth.
struct Element {
    QString name;
    // All character pieces read directly inside the element, appended in order and including
    // whitespace-only pieces.
    QString text;
    QXmlStreamAttributes attrs;
    std::vector<std::unique_ptr<Element>> children;

    // Returns the first child whose name matches exactly (case-sensitive), or null.
    const Element* child(const QString& n) const
    {
        for (const auto& c : children)
            if (c->name == n) return c.get();
        return nullptr;
    }
    QString childText(const QString& n) const
    {
        const Element* c = child(n);
        return c ? c->text : QString();
    }
    bool hasAttr(const QString& n) const { return attrs.hasAttribute(n); }
    QString attr(const QString& n) const { return attrs.value(n).toString(); }
};

// Null with `error` set when the file is refused, or without it when the
// guard stopped the reading.
std::unique_ptr<Element> parseDocument(const QByteArray& bytes, ReadGuard& guard, QString* error)
{
    XmlPieceReader pieces(bytes);
    QXmlStreamReader& r = pieces.Reader();
    std::unique_ptr<Element> root;
    std::vector<Element*> stack;
    while (!r.atEnd()) {
        // The guard is checked after every piece, so a cancel or exhausted budget stops the
        // reading between tokens.
        pieces.Next();
        if (!guard.Go()) return nullptr;
        if (r.isStartElement()) {
            // The stack holds the open elements, so its size is the current nesting depth; the
            // check runs before the new element is pushed.
            if (int(stack.size()) >= kMaxXmlDepth) {
                *error = QStringLiteral("Elements are nested more than %1 deep").arg(kMaxXmlDepth);
                return nullptr;
            }
            // The cost charged is the name plus each attribute's name and value plus 32. For
            // example, <Group description="Hi"> costs 5 + (11 + 2 + 32) = 50.
            qsizetype chars = r.name().size();
            for (const QXmlStreamAttribute& a : r.attributes()) chars += a.name().size() + a.value().size() + 32;
            if (!guard.Take(chars, kElementOverhead)) return nullptr;
            auto e = std::make_unique<Element>();
            e->name = r.name().toString();
            e->attrs = r.attributes();
            Element* raw = e.get();
            if (stack.empty()) {
                // A second top-level start element ends the loop; only the first tree is kept, and
                // nothing after it is read.
                if (root) break;
                root = std::move(e);
            } else {
                stack.back()->children.push_back(std::move(e));
            }
            stack.push_back(raw);
        } else if (r.isEndElement()) {
            // Stray end elements with nothing open are ignored rather than popping past the root.
            if (!stack.empty()) stack.pop_back();
        } else if (r.isCharacters() && !stack.empty()) {
            // Whitespace-only text is not charged to the guard but is still appended to the
            // element's text.
            if (!r.isWhitespace() && !guard.Take(r.text().size(), 0)) return nullptr;
            stack.back()->text += r.text();
        }
    }
    if (r.hasError()) {
        *error = QStringLiteral("The file is not well-formed XML (line %1, column %2): %3")
                     .arg(r.lineNumber())
                     .arg(r.columnNumber())
                     .arg(r.errorString());
        return nullptr;
    }
    if (!root) *error = QStringLiteral("The file holds no XML element");
    return root;
}

// Position of `ch` from `from` that is not directly preceded by three backslashes.
qsizetype findUnescaped(const QString& s, QChar ch, qsizetype from)
{
    // Only exactly three backslashes directly before `ch` count as an escape. For example, in
    // `a\\\)` the ")" at index 4 is skipped and the search goes on.
    for (qsizetype i = s.indexOf(ch, from); i >= 0; i = s.indexOf(ch, i + 1))
        if (!(i >= 3 && s[i - 1] == u'\\' && s[i - 2] == u'\\' && s[i - 3] == u'\\')) return i;
    return -1;
}

QString convertInput(const QString& arg)
{
    // Every comma splits, including commas inside quotes. The last piece is the default and the
    // one before it the heading; each piece loses its first and last character. Example:
    // `"n","Your name","Bob"` gives "{#input -head Your name -def Bob}", while a single `"x"`
    // gives "{#input -def x}".
    const QStringList pieces = arg.split(QLatin1Char(','));
    auto unquote = [](const QString& p) { return p.size() >= 2 ? p.mid(1, p.size() - 2) : QString(); };
    QString out = QStringLiteral("{#input");
    if (pieces.size() >= 2) out += QStringLiteral(" -head ") + unquote(pieces[pieces.size() - 2]);
    out += QStringLiteral(" -def ") + unquote(pieces.last());
    return out + QLatin1Char('}');
}

QString convertDate(const QString& argIn)
{
    QString arg = argIn;
    // Everything from the last comma on is dropped.
    const qsizetype lastComma = arg.lastIndexOf(QLatin1Char(','));
    if (lastComma >= 0) arg.truncate(lastComma);
    const qsizetype brace = arg.indexOf(QLatin1Char('{'));
    // The text before "{" is the format. After "{", the text up to and including the first d, m,
    // n, s or h (any case) is the shift. Example: "dd.MM.yyyy{+1d},x" becomes "dd.MM.yyyy{+1d}";
    // the brace is at 10 and "d" at 13, giving "{#datetime -f dd.MM.yyyy -s +1d}".
    QString out = QStringLiteral("{#datetime -f ") + (brace < 0 ? arg : arg.left(brace));
    if (brace >= 0 && brace + 1 < arg.size()) {
        // When no such letter follows, the shift runs to the last character.
        qsizetype end = arg.size() - 1;
        for (qsizetype i = brace + 1; i < arg.size(); ++i)
            if (QStringLiteral("dmnsh").contains(arg[i].toLower())) {
                end = i;
                break;
            }
        out += QStringLiteral(" -s ") + arg.mid(brace + 1, end - brace);
    }
    return out + QLatin1Char('}');
}

void writeConfirm(ImportNode& n, const QString& confirm)
{
    // Only false/0, true/1 and 2 are recognised, after trimming and ignoring case; any other value
    // sets none of the three options.
    const QString c = confirm.trimmed().toLower();
    QString paste, left, right;
    if (c == u"false" || c == u"0") paste = QStringLiteral("-1"), left = QStringLiteral("1"), right = QStringLiteral("0");
    else if (c == u"true" || c == u"1") paste = QStringLiteral("0"), left = QStringLiteral("1"), right = QStringLiteral("0");
    else if (c == u"2") paste = QStringLiteral("-1"), left = QStringLiteral("2"), right = QStringLiteral("2");
    else return;
    n.SetOption(QStringLiteral("autopaste"), paste);
    n.SetOption(QStringLiteral("amodeleft"), left);
    n.SetOption(QStringLiteral("amoderight"), right);
}

QString plainFromRtf(const QString& rtf)
{
    // The visible text of simple RTF: groups of control words dropped,
    // "\par" as a line break, escaped braces and backslashes kept.
    QString out;
    int skipDepth = 0, depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const QChar c = rtf[i];
        if (c == u'{') {
            ++depth;
            // A "{\*" group is an ignorable destination; skipDepth remembers its depth so that all
            // of its content is dropped until it closes.
            if (skipDepth == 0 && i + 2 < rtf.size() && rtf[i + 1] == u'\\' && rtf[i + 2] == u'*') skipDepth = depth;
            continue;
        }
        if (c == u'}') {
            // Closing the group that started the skipping resumes output.
            if (skipDepth == depth) skipDepth = 0;
            --depth;
            continue;
        }
        if (c == u'\\') {
            if (i + 1 < rtf.size() && QStringLiteral("\\{}").contains(rtf[i + 1])) {
                if (!skipDepth) out += rtf[i + 1];
                ++i;
                continue;
            }
            // The control word is its letters, then an optional sign or digit followed by digits,
            // then one delimiting space that is consumed.
            qsizetype j = i + 1;
            while (j < rtf.size() && rtf[j].isLetter()) ++j;
            const QString word = rtf.mid(i + 1, j - i - 1);
            if (j < rtf.size() && (rtf[j] == u'-' || rtf[j].isDigit())) {
                ++j;
                while (j < rtf.size() && rtf[j].isDigit()) ++j;
            }
            if (j < rtf.size() && rtf[j] == u' ') ++j;
            if (!skipDepth && (word == u"par" || word == u"line")) out += QStringLiteral("\r\n");
            // These table groups are skipped from the current depth, which is the group holding
            // the word.
            if (word == u"fonttbl" || word == u"colortbl" || word == u"stylesheet" || word == u"info") skipDepth = depth;
            // Set to one before the next character because the loop increments `i`.
            i = j - 1;
            continue;
        }
        // Raw CR and LF in RTF source are not text; only \par and \line produce line breaks.
        if (!skipDepth && c != u'\r' && c != u'\n') out += c;
    }
    return out.trimmed();
}

// Converts one file's groups. `isDat` picks which element name is a command ("Text" in .dat files,
// "Command" otherwise). autotextNames accumulates across all groups converted by this instance.
class Converter {
public:
    explicit Converter(bool dat) : isDat(dat) {}
    QStringList autotextNames;

    // Children are handled in document order, and nested groups recurse into new sub-folders.
    void group(const Element& g, ImportNode& folder)
    {
        if (g.hasAttr(QStringLiteral("description"))) folder.description = g.attr(QStringLiteral("description"));
        for (const auto& cp : g.children) {
            const Element& c = *cp;
            if (c.name == u"Group") {
                group(c, folder.Add(newFolder()));
            } else if (c.name == (isDat ? u"Text" : u"Command")) {
                // A command with neither abbreviation nor text makes no phrase.
                ImportNode p = ImportNode::Phrase(QString(), QString());
                command(c, p);
                if (!p.autotext.isEmpty() || !p.text.isEmpty() || !p.rtf.isEmpty()) folder.Add(std::move(p));
            } else if (c.name == u"Text") {
                folder.description = c.text;
            } else if (c.name == u"Abbreviation") {
                folder.autotext = c.text;
            } else if (c.name == u"Confirm") {
                writeConfirm(folder, c.text);
            }
        }
    }

    // Folders start with inheritao and inheritsubs set to 0, so they do not take their parent's
    // settings.
    static ImportNode newFolder()
    {
        ImportNode f = ImportNode::Folder(QString());
        f.SetOption(QStringLiteral("inheritao"), QStringLiteral("0"));
        f.SetOption(QStringLiteral("inheritsubs"), QStringLiteral("0"));
        return f;
    }

private:
    bool isDat;

    // The file's text with its placeholders made macros; a "{#" of its own
    // is typed as written.
    QString conv(const QString& t)
    {
        return ConvertForeignText(t, [this](const QString& held) { return ConvertDAPlaceholders(held, &autotextNames); },
                                  OwnUnlessMacro);
    }

    void command(const Element& c, ImportNode& p)
    {
        const Element* type = c.child(QStringLiteral("ObjectType"));
        if (!type) {
            // Without ObjectType, only .dat files give the command a text (from lowercase
            // "target"), with each double line feed turned into CRLF.
            if (isDat) p.text = conv(c.childText(QStringLiteral("target"))).replace(QStringLiteral("\n\n"), QStringLiteral("\r\n"));
        } else {
            bool ok = false;
            int t = type->text.trimmed().toInt(&ok);
            // A missing or non-numeric type counts as 1 (text).
            if (!ok) t = 1;
            QString target = c.childText(QStringLiteral("Target"));
            switch (t) {
            case 1: {
                const Element* rich = c.child(QStringLiteral("UseRichText"));
                if (rich && rich->text == u"True") {
                    p.rtf = ConvertForeignRtf(target);
                    p.hasRtf = true;
                } else {
                    // RTF not flagged as rich is reduced to plain text before its placeholders are
                    // converted.
                    if (target.contains(QLatin1String("{\\rtf1\\"))) target = plainFromRtf(target);
                    p.text = conv(target);
                }
                break;
            }
            case 2: p.text = QStringLiteral("{#run ") + conv(target) + QLatin1Char('}'); break;
            case 3: p.text = QStringLiteral("{#url ") + conv(target) + QLatin1Char('}'); break;
            case 4: {
                QString m;
                // Mail parts are appended in this fixed order, each only if its element exists.
                // For example, MailTo "x" and MailSubject "Hi" give "{#mail -to x -subject Hi}".
                const std::pair<const char*, const char*> parts[] = {
                    {"MailTo", " -to "}, {"MailCC", " -cc "}, {"MailBcc", " -bcc "},
                    {"MailSubject", " -subject "}, {"MailBody", " -body "}, {"MailAttachment", " -attach "}};
                for (const auto& [el, opt] : parts)
                    if (const Element* e = c.child(QLatin1String(el))) m += QLatin1String(opt) + e->text;
                p.text = QStringLiteral("{#mail") + conv(m) + QLatin1Char('}');
                break;
            }
            // Other types leave the text empty; the phrase then survives only if it has an
            // autotext.
            default: break;
            }
        }
        // A description attribute wins over a Text child.
        if (c.hasAttr(QStringLiteral("description"))) p.description = c.attr(QStringLiteral("description"));
        else if (const Element* t = c.child(QStringLiteral("Text"))) p.description = t->text;
        if (const Element* a = c.child(QStringLiteral("Abbreviation"))) p.autotext = a->text;
        if (const Element* cf = c.child(QStringLiteral("Confirm"))) writeConfirm(p, cf->text);
    }
};

// Depth-first, exact-case match on description. The pointers stay valid because the tree is not
// resized while they are used.
void collectByDescription(std::vector<ImportNode>& nodes, const QString& name, std::vector<ImportNode*>& out)
{
    for (ImportNode& n : nodes) {
        if (n.description == name) out.push_back(&n);
        collectByDescription(n.children, name, out);
    }
}

void replaceInsert(std::vector<ImportNode>& nodes, const QString& from, const QString& to)
{
    for (ImportNode& n : nodes) {
        // Only phrases without RTF are rewritten; RTF bodies keep their references as they are.
        if (n.kind == ImportNode::Kind::Phrase && n.rtf.isEmpty()) n.text.replace(from, to);
        replaceInsert(n.children, from, to);
    }
}

// Gives the phrases named in "#Autotext(Name)" a key and points the
// references at it. The key is "##" + six characters of the name + "_" and
// a number from the name, kept apart from the other keys of this import.
void resolveAutotexts(std::vector<ImportNode>& nodes, const QStringList& names)
{
    QSet<QString> used;
    for (const QString& name : names) {
        QString prefix = name;
        prefix.remove(QLatin1Char(' '));
        // The starting number is derived from the name's hash and lies in 10..100008. It is then
        // increased until the key is unused in this import. Example: "My Sig" gives the prefix
        // "MySig" and a key "##MySig_<number>".
        uint number = 10 + qHash(name, 0x5eed) % 99999;
        QString key;
        do {
            key = QStringLiteral("##") + prefix.left(6) + QLatin1Char('_') + QString::number(number++);
        } while (used.contains(key));
        used.insert(key);
        std::vector<ImportNode*> targets;
        collectByDescription(nodes, name, targets);
        // A phrase that already has an autotext keeps it, and the key is added after a "|".
        for (ImportNode* t : targets) t->autotext = t->autotext.isEmpty() ? key : t->autotext + QLatin1Char('|') + key;
        // Names with no matching phrase leave their "{#insert Name}" references unchanged.
        if (!targets.empty())
            replaceInsert(nodes, QStringLiteral("{#insert ") + name + QLatin1Char('}'), QStringLiteral("{#insert ") + key + QLatin1Char('}'));
    }
}

} // namespace

QString ConvertDAKeys(const QString& text)
{
    // Known key names each open a "{#KEY " group. A word whose second character is ":" (and which
    // is longer than two characters) gives the count from its third character on, and all other
    // words are lowercased and joined as characters. Example, with no key names: "a b r:3" gives
    // "{#NONE -chars ab -count 3}".
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString keys, chars, count;
    int open = 0;
    for (const QString& w : words) {
        if (const ForeignKeyName* k = ForeignKeyByName(w)) {
            keys += QStringLiteral("{#") + QLatin1String(k->key) + QLatin1Char(' ');
            ++open;
        } else if (w.size() > 2 && w[1] == u':') {
            count = w.mid(2);
        } else {
            chars += w.toLower();
        }
    }
    if (open == 0) {
        QString out = QStringLiteral("{#NONE -chars ") + chars;
        if (!count.isEmpty()) out += QStringLiteral(" -count ") + count;
        return out + QLatin1Char('}');
    }
    QString out = keys;
    if (!chars.isEmpty()) out += QStringLiteral("-chars ") + chars + QLatin1Char(' ');
    if (!count.isEmpty()) out += QStringLiteral("-count ") + count;
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
    // One closing brace per opened key group, so nested keys close in reverse order.
    return out + QString(open, QLatin1Char('}'));
}

QString ConvertDAPlaceholders(const QString& text, QStringList* autotextNames)
{
    static const char* const names[] = {"Env(", "Input(", "Date(", "Ascii(", "Key(", "Clip(",
                                        "Autotext(", "ToLower(", "ToUpper(", "Cur("};
    QString s = text;
    qsizetype pos = 0;
    for (;;) {
        // Scanning resumes at `pos` each round, so text that has already been converted is never
        // scanned again.
        const qsizetype hash = findUnescaped(s, QLatin1Char('#'), pos);
        if (hash < 0) break;
        if (hash + 1 < s.size() && s[hash + 1] == u'|') {
            s.replace(hash, 2, QStringLiteral("{#cursor}"));
            // Skips past the inserted "{#cursor}" (9 characters), so its own "#" is not seen
            // again.
            pos = hash + 9;
            continue;
        }
        int which = -1;
        // The first of the ten names that matches, ignoring case, is used.
        for (int i = 0; i < 10; ++i)
            if (QStringView(s).mid(hash + 1).startsWith(QLatin1StringView(names[i]), Qt::CaseInsensitive)) {
                which = i;
                break;
            }
        if (which < 0) {
            pos = hash + 1;
            continue;
        }
        const qsizetype argStart = hash + 1 + qsizetype(qstrlen(names[which]));
        // The first unescaped ")" ends the argument, so a bracket inside the argument cuts it
        // short. Example: "Hi #Env(USER)!" becomes "Hi {#env %USER%}!".
        const qsizetype close = findUnescaped(s, QLatin1Char(')'), argStart);
        if (close < 0) {
            // No closing bracket: the placeholder stays as written.
            pos = hash + 1;
            continue;
        }
        const QString arg = s.mid(argStart, close - argStart);
        QString rep;
        switch (which) {
        case 0: rep = QStringLiteral("{#env %") + arg + QStringLiteral("%}"); break;
        case 1: rep = convertInput(arg); break;
        case 2: rep = convertDate(arg); break;
        case 3: rep = QStringLiteral("{#asc ") + arg + QLatin1Char('}'); break;
        case 4: rep = ConvertDAKeys(arg); break;
        case 5: rep = QStringLiteral("{#insertclipboard}"); break;
        case 6:
            rep = QStringLiteral("{#insert ") + arg + QLatin1Char('}');
            if (autotextNames && !autotextNames->contains(arg, Qt::CaseInsensitive)) autotextNames->append(arg);
            break;
        case 7: rep = QStringLiteral("{#lowercase ") + arg + QLatin1Char('}'); break;
        case 8: rep = QStringLiteral("{#uppercase ") + arg + QLatin1Char('}'); break;
        // Index 9, "Cur(", becomes the cursor macro, and its argument is dropped.
        default: rep = QStringLiteral("{#cursor}"); break;
        }
        s.replace(hash, close - hash + 1, rep);
        // Resumes after the replacement, so a "#" inside the generated macro is never read as a
        // placeholder.
        pos = hash + rep.size();
    }
    return s;
}

ReadResult ReadDirectAccess(QByteArray bytes, bool isDat, const CancelCheck& cancelled)
{
    // XML never holds a NUL character: in a file that is not UTF-16 a zero
    // byte ends the reading before the whole file is decoded.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
                       (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'));
    // UTF-16 is assumed from either byte-order mark or from a zero in either of the first two
    // bytes; such files skip the NUL check.
    const qsizetype zero = utf16 ? -1 : bytes.indexOf('\0');
    if (zero >= 0)
        return ReadResult::Refused(QStringLiteral("The file holds a NUL byte at offset %1: it is no XML file").arg(zero));
    ReadGuard guard(bytes.size(), cancelled);
    QString error;
    const std::unique_ptr<Element> doc = parseDocument(bytes, guard, &error);
    // Releases the raw bytes once the tree holds the content.
    bytes = QByteArray(); // read into the element tree
    // A stop by the guard is reported before any parse error.
    if (guard.Stopped()) return guard.Stop();
    if (!doc) return ReadResult::Refused(error);
    const Element* top = doc.get();
    // In non-.dat files the groups lie under the root's first child; in .dat files they lie
    // directly under the root.
    if (!isDat) top = top->children.empty() ? nullptr : top->children.front().get();
    Converter c(isDat);
    ReadResult r;
    if (top)
        for (const auto& g : top->children)
            if (g->name.compare(QLatin1String("Group"), Qt::CaseInsensitive) == 0) {
                r.nodes.push_back(Converter::newFolder());
                c.group(*g, r.nodes.back());
            }
    // Runs after all groups, so references from any phrase to any other phrase are resolved.
    resolveAutotexts(r.nodes, c.autotextNames);
    return r;
}

} // namespace importformats
