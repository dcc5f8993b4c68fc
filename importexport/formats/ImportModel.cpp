#include "importexport/formats/ImportModel.h"

#include "foundation/DelphiFormat.h"
#include "foundation/StringParsing.h"
#include "foundation/SystemHelpers.h"
#include "store/PhraseXml.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace importformats {

ImportNode ImportNode::Folder(const QString& description)
{
    ImportNode n;
    n.kind = Kind::Folder;
    n.description = description;
    return n;
}

ImportNode ImportNode::Phrase(const QString& description, const QString& text, const QString& autotext)
{
    ImportNode n;
    n.description = description;
    n.text = text;
    n.autotext = autotext;
    return n;
}

ImportNode& ImportNode::Add(ImportNode child)
{
    children.push_back(std::move(child));
    return children.back();
}

void ImportNode::SetOption(const QString& name, const QString& value)
{
    for (auto& o : options)
        if (o.first == name) {
            o.second = value;
            return;
        }
    options.emplace_back(name, value);
}

bool ImportNode::HasPhrase() const
{
    if (kind == Kind::Phrase) return true;
    for (const ImportNode& c : children)
        if (c.HasPhrase()) return true;
    return false;
}

ImportNode ImportListFolder(const QString& name, bool autoPaste)
{
    ImportNode f = ImportNode::Folder(name);
    f.SetOption(QStringLiteral("showinpopup"), QStringLiteral("False"));
    f.SetOption(QStringLiteral("doautotext"), QStringLiteral("True"));
    f.SetOption(QStringLiteral("autopaste"), autoPaste ? QStringLiteral("True") : QStringLiteral("False"));
    f.SetOption(QStringLiteral("replace"), QStringLiteral("True"));
    return f;
}

namespace {

using Options = std::vector<std::pair<QString, QString>>;

// The autotext options a folder hands to the phrases made in it.
bool passedToPhrases(const QString& name)
{
    static const QStringList names = {QStringLiteral("amodeleft"), QStringLiteral("amoderight"),
                                      QStringLiteral("leftchars"), QStringLiteral("rightchars"),
                                      QStringLiteral("autopaste"), QStringLiteral("replace"),
                                      QStringLiteral("remchar"),   QStringLiteral("case")};
    return names.contains(name);
}

bool hasOption(const Options& options, const QString& name)
{
    for (const auto& o : options)
        if (o.first == name) return true;
    return false;
}

// The phrase XML written in pieces: each piece goes to `flush` once it has
// grown past a few thousand characters, so the text is never whole twice.
struct XmlPieces {
    QString piece;
    std::function<void(const QString&)> flush;

    void Next()
    {
        if (piece.size() >= 32768) End();
    }
    void End()
    {
        flush(piece);
        piece.clear();
    }
};

// `inherited`: the autotext options of the folders around the node, the
// nearest folder's value first. A phrase is written with them unless it
// sets its own, as a phrase added to a folder of the tree takes them.
void appendNode(XmlPieces& xml, const ImportNode& n, const Options& inherited, ReadGuard& guard)
{
    if (!guard.Go()) return;
    QString& out = xml.piece;
    const QString name = n.kind == ImportNode::Kind::Folder ? QStringLiteral("folder") : QStringLiteral("phrase");
    XMLAppendElement(out, name, QString(), true, false, false);
    if (!n.description.isEmpty()) XMLAppendElement(out, QStringLiteral("description"), n.description, true, true, true);
    if (!n.autotext.isEmpty()) XMLAppendElement(out, QStringLiteral("autotext"), n.autotext, true, true, true);
    for (const auto& o : n.options) XMLAppendElement(out, o.first, o.second, true, true, false);
    if (n.kind == ImportNode::Kind::Phrase) {
        for (const auto& o : inherited)
            if (!hasOption(n.options, o.first)) XMLAppendElement(out, o.first, o.second, true, true, false);
        if (n.hasRtf || !n.rtf.isEmpty()) XMLAppendElement(out, QStringLiteral("rtf"), n.rtf, true, true, true);
        if (!n.text.isEmpty() || !(n.hasRtf || !n.rtf.isEmpty()))
            XMLAppendElement(out, QStringLiteral("text"), n.text, true, true, true);
    }
    Options passed;
    for (const auto& o : n.options)
        if (passedToPhrases(o.first)) passed.push_back(o);
    for (const auto& o : inherited)
        if (!hasOption(passed, o.first)) passed.push_back(o);
    for (const ImportNode& c : n.children) {
        appendNode(xml, c, passed, guard);
        xml.Next();
    }
    XMLAppendElement(xml.piece, name, QString(), false, true, false);
}

void writePhraseXml(XmlPieces& xml, const std::vector<ImportNode>& nodes, const Options& rootOptions,
                    ReadGuard& guard)
{
    QString& s = xml.piece;
    s = QChar(kXMLByteOrderMark) + QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    XMLAppendElement(s, QStringLiteral("phrases"), QString(), true, false, false);
    XMLAppendElement(s, QStringLiteral("min_ver"), QStringLiteral("2.6.0"), true, true, false);
    for (const auto& o : rootOptions) XMLAppendElement(s, o.first, o.second, true, true, false);
    Options rootPassed;
    for (const auto& o : rootOptions)
        if (passedToPhrases(o.first)) rootPassed.push_back(o);
    for (const ImportNode& n : nodes) {
        appendNode(xml, n, rootPassed, guard);
        xml.Next();
    }
    XMLAppendElement(xml.piece, QStringLiteral("phrases"), QString(), false, true, false);
    xml.End();
}

} // namespace

QByteArray BuildPhraseXml(const std::vector<ImportNode>& nodes,
                          const std::vector<std::pair<QString, QString>>& rootOptions, const CancelCheck& cancelled,
                          bool* tooLarge)
{
    // Written twice: once to learn its size, then into a buffer of that
    // size, which must fit in what the import may still take.
    ReadGuard guard(0, cancelled);
    qint64 chars = 0;
    XmlPieces count{QString(), [&chars](const QString& piece) { chars += piece.size(); }};
    writePhraseXml(count, nodes, rootOptions, guard);
    if (guard.Stopped()) return QByteArray();
    if (const ImportMemory* memory = ImportMemory::Current(); memory && !memory->Fits(2 * chars)) {
        if (tooLarge) *tooLarge = true;
        return QByteArray();
    }
    QByteArray out;
    out.reserve(2 * chars);
    XmlPieces write{QString(), [&out](const QString& piece) { XMLAppendUtf16(out, piece); }};
    writePhraseXml(write, nodes, rootOptions, guard);
    if (guard.Stopped()) return QByteArray();
    return out;
}

namespace {

// The text of `bytes` as DecodeTextFile reads it, the bytes taken no
// further than `end`; no copy of the bytes is made.
QString decodeText(const QByteArray& bytes, qsizetype end)
{
    const QByteArrayView all(bytes.constData(), end);
    if (all.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(all.sliced(3));
    if (all.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(all.data() + 2), (all.size() - 2) / 2);
    if (all.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d.decode(all.sliced(2));
    }
    // Checked first, so the text is made once.
    if (all.isValidUtf8()) return QString::fromUtf8(all);
    return Win1252ToString(end == bytes.size() ? bytes : bytes.left(end));
}

} // namespace

QString DecodeTextFile(const QByteArray& bytes)
{
    return decodeText(bytes, bytes.size());
}

QString DecodeTextList(const QByteArray& bytes)
{
    // Bytes of 8-bit and UTF-8 text end at their first zero byte before they
    // are decoded; UTF-16 has zero bytes in its characters.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const qsizetype zero = utf16 ? -1 : bytes.indexOf('\0');
    QString text = decodeText(bytes, zero < 0 ? bytes.size() : zero);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) {
        text.truncate(nul);
        text.squeeze();
    }
    return text;
}

bool LineCursor::Next(QStringView& line)
{
    if (pos_ >= text_.size()) return false;
    qsizetype end = pos_;
    while (end < text_.size() && text_[end] != u'\n' &&
           !(text_[end] == u'\r' && (loneCr_ || (end + 1 < text_.size() && text_[end + 1] == u'\n'))))
        ++end;
    line = text_.mid(pos_, end - pos_);
    if (end < text_.size() && text_[end] == u'\r' && end + 1 < text_.size() && text_[end + 1] == u'\n') ++end;
    pos_ = end + 1;
    return true;
}

namespace {

thread_local const ImportMemory* t_import = nullptr;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasured = false; // the sanitizers' shadow and quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif
#else
constexpr bool kMeasured = true;
#endif

} // namespace

ImportMemory::ImportMemory(qint64 inputBytes) : outer_(t_import)
{
    const qint64 now = Resident();
    // A sixteenth is kept in reserve for what happens between two
    // measures.
    const qint64 allowed = ReadingMemoryAllowed(inputBytes);
    if (now > 0) ceiling_ = now + allowed - allowed / 16;
    t_import = this;
}

ImportMemory::~ImportMemory()
{
    t_import = outer_;
}

const ImportMemory* ImportMemory::Current()
{
    return t_import;
}

bool ImportMemory::Fits(qint64 more) const
{
    if (ceiling_ <= 0) return true;
    const qint64 now = Resident();
    return now <= 0 || now + more <= ceiling_;
}

qint64 ImportMemory::Resident()
{
    if (!kMeasured) return 0;
    // The second number of statm: resident pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
    static const long page = ::sysconf(_SC_PAGESIZE);
    return qint64(resident) * (page > 0 ? page : 4096);
}

ReadGuard::ReadGuard(qint64 inputBytes, CancelCheck cancelled)
    : check_(std::move(cancelled)), budget_((qint64(64) << 20) + 4 * std::max<qint64>(0, inputBytes))
{
}

bool ReadGuard::Go()
{
    // The check is cheap but not free: asked every few thousand steps.
    if (!cancelled_ && check_ && (++calls_ & 0xFFF) == 0 && check_()) cancelled_ = true;
    return !Stopped();
}

bool ReadGuard::Fits(qint64 more)
{
    measuredAt_ = spent_;
    const ImportMemory* memory = ImportMemory::Current();
    if (!over_ && memory && !memory->Fits(more)) over_ = true;
    return !over_;
}

bool ReadGuard::Take(qsizetype chars, qint64 overhead)
{
    ++entries_;
    spent_ += overhead + 2 * qint64(chars);
    if (spent_ > budget_) over_ = true;
    // The process is measured after every megabyte the entries take by
    // the count above (they take more: allocation, lists, the XML to come).
    if (spent_ - measuredAt_ >= (qint64(1) << 20)) Fits(qint64(1) << 20);
    return Go();
}

ReadResult RefusedAsTooLarge(qint64 entries)
{
    ReadResult r = ReadResult::Refused(
        QStringLiteral("Its entries would take more memory than one import may take (four times the file's size, "
                       "at least 64 MB); %1 were read when the import stopped. Split into smaller files, it can be "
                       "imported one file at a time.")
            .arg(entries));
    r.tooLarge = true;
    return r;
}

ReadResult ReadGuard::Stop() const
{
    if (cancelled_) {
        ReadResult r;
        r.cancelled = true;
        return r;
    }
    return RefusedAsTooLarge(entries_);
}

QStringList SplitLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString DescriptionFromText(const QString& text, int maxLength)
{
    return CleanControlChars(text.left(maxLength)).trimmed();
}

QChar UnusedMark(QStringView text)
{
    QChar mark(0xE000);
    while (text.contains(mark) && mark.unicode() < 0xF8FF) mark = QChar(mark.unicode() + 1);
    return mark;
}

namespace {

// The phrase-text forms of a literal brace: plain text or RTF.
struct BraceForm {
    QStringView brace;     // the literal "{" as the form writes it
    QStringView character; // its character code where a "#" follows
};
constexpr BraceForm kPlainBrace{u"{", u"{#asc 123}"};
constexpr BraceForm kRtfBrace{u"\\{", u"\\{#asc 123\\}"};

// Puts the held-out braces (`mark`) back: as the character code before a
// "#", where the brace would start a macro, else as the brace itself.
QString restoreBraces(const QString& text, QChar mark, const BraceForm& form)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != mark) {
            out += text[i];
            continue;
        }
        out += i + 1 < text.size() && text[i + 1] == u'#' ? form.character : form.brace;
    }
    return out;
}

} // namespace

QString LiteralText(QString text)
{
    text.replace(QStringLiteral("{#"), kPlainBrace.character.toString() + QLatin1Char('#'));
    return text;
}

QString LiteralBracesWritten(const QString& text, const MacroConversion& convert)
{
    const QString literal = kPlainBrace.character.toString() + QLatin1Char('#');
    if (!text.contains(literal)) return convert ? convert(text) : text;
    const QChar mark = UnusedMark(text);
    QString held = text;
    held.replace(literal, QString(mark) + QLatin1Char('#'));
    QString out = convert ? convert(held) : held;
    out.replace(mark, QLatin1Char('{'));
    return out;
}

bool OwnUnlessMacro(QChar next)
{
    return next != u'#';
}

QString ConvertForeignText(const QString& text, const MacroConversion& convert, const OwnBrace& own)
{
    const QChar mark = UnusedMark(text);
    QString held = text;
    bool any = false;
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (held[i] != u'{') continue;
        if (own && i + 1 < held.size() && own(held[i + 1])) continue;
        held[i] = mark;
        any = true;
    }
    QString converted = convert ? convert(held) : held;
    return any ? restoreBraces(converted, mark, kPlainBrace) : converted;
}

QString ConvertForeignRtf(const QString& rtf, const MacroConversion& convert)
{
    const QChar mark = UnusedMark(rtf);
    QString held;
    held.reserve(rtf.size());
    bool any = false;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        // "\\" is a backslash of the text, never the start of "\{".
        if (rtf[i] == u'\\' && i + 1 < rtf.size() && (rtf[i + 1] == u'\\' || rtf[i + 1] == u'{')) {
            if (rtf[i + 1] == u'{') {
                held += mark;
                any = true;
            } else {
                held += QStringView(rtf).mid(i, 2);
            }
            ++i;
            continue;
        }
        held += rtf[i];
    }
    QString converted = convert ? convert(held) : held;
    return any ? restoreBraces(converted, mark, kRtfBrace) : converted;
}

} // namespace importformats
