#include "importexport/formats/ImportModel.h"

#include "foundation/DelphiFormat.h"
#include "foundation/StringParsing.h"
#include "store/PhraseXml.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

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

// `inherited`: the autotext options of the folders around the node, the
// nearest folder's value first. A phrase is written with them unless it
// sets its own, as a phrase added to a folder of the tree takes them.
void appendNode(QString& out, const ImportNode& n, const Options& inherited, ReadGuard& guard)
{
    if (!guard.Go()) return;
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
    for (const ImportNode& c : n.children) appendNode(out, c, passed, guard);
    XMLAppendElement(out, name, QString(), false, true, false);
}

} // namespace

QByteArray BuildPhraseXml(const std::vector<ImportNode>& nodes,
                          const std::vector<std::pair<QString, QString>>& rootOptions, const CancelCheck& cancelled)
{
    ReadGuard guard(0, cancelled);
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    XMLAppendElement(s, QStringLiteral("phrases"), QString(), true, false, false);
    XMLAppendElement(s, QStringLiteral("min_ver"), QStringLiteral("2.6.0"), true, true, false);
    for (const auto& o : rootOptions) XMLAppendElement(s, o.first, o.second, true, true, false);
    Options rootPassed;
    for (const auto& o : rootOptions)
        if (passedToPhrases(o.first)) rootPassed.push_back(o);
    for (const ImportNode& n : nodes) appendNode(s, n, rootPassed, guard);
    if (guard.Stopped()) return QByteArray();
    XMLAppendElement(s, QStringLiteral("phrases"), QString(), false, true, false);
    QByteArray out;
    out.reserve((s.size() + 1) * 2);
    XMLAppendUtf16(out, QString(QChar(kXMLByteOrderMark)) + s);
    return out;
}

QString DecodeTextFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d.decode(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8.decode(bytes);
    if (!utf8.hasError()) return s;
    return Win1252ToString(bytes);
}

QString DecodeTextList(const QByteArray& bytes)
{
    // Bytes of 8-bit and UTF-8 text end at their first zero byte before they
    // are decoded; UTF-16 has zero bytes in its characters.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const qsizetype zero = utf16 ? -1 : bytes.indexOf('\0');
    QString text = DecodeTextFile(zero < 0 ? bytes : bytes.left(zero));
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
    while (end < text_.size() && text_[end] != u'\n' && text_[end] != u'\r') ++end;
    line = text_.mid(pos_, end - pos_);
    if (end < text_.size() && text_[end] == u'\r' && end + 1 < text_.size() && text_[end + 1] == u'\n') ++end;
    pos_ = end + 1;
    return true;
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

bool ReadGuard::Take(qsizetype chars, qint64 overhead)
{
    ++entries_;
    spent_ += overhead + 2 * qint64(chars);
    if (spent_ > budget_) over_ = true;
    return Go();
}

ReadResult ReadGuard::Stop() const
{
    if (cancelled_) {
        ReadResult r;
        r.cancelled = true;
        return r;
    }
    return ReadResult::Refused(
        QStringLiteral("The file holds too many entries for its size (%1 read before the reading stopped); "
                       "it is damaged or not of this kind.")
            .arg(entries_));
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

} // namespace importformats
