#include "importexport/formats/TextExpanderImport.h"

#include "store/TextExpanderPlist.h"

#include <QXmlStreamReader>
#include <memory>

namespace importformats {

namespace {

constexpr int kMaxTextExpanderDescLength = 128;

// Left and right autotext character modes of a group's "expandAfterMode";
// false for a value that says nothing about them.
bool modeOptions(int mode, std::vector<std::pair<QString, QString>>& out)
{
    if (mode < 0 || mode > 2)
        return false;
    out = {{QStringLiteral("amodeleft"), QStringLiteral("2")},
           {QStringLiteral("amoderight"), QString::number(teplist::RightAutoCharsModeOf(mode, 2))}};
    return true;
}

ImportNode phraseOf(std::unique_ptr<SnippetRecord> rec, const std::vector<std::pair<QString, QString>>& modes,
                    const std::function<QString(int)>& text)
{
    QString desc = rec->Desc;
    if (desc.isEmpty())
        desc = DescriptionFromText(rec->Plain, kMaxTextExpanderDescLength);
    if (desc.isEmpty())
        desc = text(1001);
    ImportNode phrase = ImportNode::Phrase(desc, rec->Plain, rec->Autotext);
    if (rec->CaseSense)
        phrase.SetOption(QStringLiteral("case"), QStringLiteral("True"));
    for (const auto& [name, value] : modes)
        phrase.SetOption(name, value);
    return phrase;
}

ImportNode folderOf(const teplist::Group& g, std::vector<std::pair<QString, QString>>& modes)
{
    ImportNode folder = ImportNode::Folder(g.name);
    if (modeOptions(g.expandAfterMode, modes))
        for (const auto& [n, v] : modes)
            folder.SetOption(n, v);
    else
        modes.clear();
    return folder;
}

// What the property list takes while it is read, beside the file itself:
// each byte of the file again in its text, its document's nodes, the
// snippets and the entries made of them, and each element's node, its
// attributes, its place in the list of sources and its name (measured: ten
// bytes a byte and 440 bytes an element).
constexpr qint64 kDocumentPerByte = 10;
constexpr qint64 kDocumentElement = 450;

// A first pass over the file's elements, before the document is built:
// false when the guard stopped it (a file whose entries would take far more
// memory than the file, or the user's Cancel) or when reading the document
// would take the process past what the import may use. Faults of the XML
// are left to the property-list reader, which names them.
bool withinGuard(const QByteArray& bytes, ReadGuard& guard)
{
    XmlPieceReader pieces(bytes);
    QXmlStreamReader& r = pieces.Reader();
    qint64 elements = 0;
    while (!r.atEnd() && !r.hasError()) {
        pieces.Next();
        if (r.isStartElement()) {
            ++elements;
            if (!guard.Take(r.name().size(), kElementOverhead)) return false;
        } else if (r.isCharacters() && !r.isWhitespace()) {
            if (!guard.Take(r.text().size(), 0)) return false;
        } else if (!guard.Go()) {
            return false;
        }
    }
    return guard.Fits(kDocumentPerByte * qint64(bytes.size()) + elements * kDocumentElement);
}

} // namespace

ReadResult ReadTextExpander(QByteArray bytes, const std::function<QString(int)>& text,
                            const CancelCheck& cancelled)
{
    // The property list is UTF-8 text: a NUL byte is never part of it.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        return ReadResult::Refused(QStringLiteral("The file holds a NUL byte at offset %1: it is no property list").arg(nul));
    ReadGuard guard(bytes.size(), cancelled);
    if (!withinGuard(bytes, guard)) return guard.Stop();

    teplist::Content plist;
    QString error;
    if (!teplist::Read(bytes, plist, &error))
        return ReadResult::Refused(error);

    ReadResult result;
    for (const teplist::Group& g : plist.groups) {
        std::vector<std::pair<QString, QString>> modes;
        ImportNode folder = folderOf(g, modes);
        // A snippet two groups list lands in the first only.
        for (const QString& uuid : g.snippetUUIDs)
            if (std::unique_ptr<SnippetRecord> rec = plist.snippets.Take(uuid))
                if (!rec->Autotext.isEmpty() || !rec->Plain.isEmpty()) folder.Add(phraseOf(std::move(rec), modes, text));
        result.nodes.push_back(std::move(folder));
    }
    // A file with one group described at its top (the form exports write):
    // that group holds every snippet.
    const QDomElement info = teplist::Value(plist.top, QStringLiteral("groupInfo"));
    if (plist.groups.empty() && teplist::Value(plist.top, QStringLiteral("groupsTE2")).isNull() && !info.isNull()) {
        std::vector<std::pair<QString, QString>> modes;
        ImportNode folder = folderOf(teplist::ReadGroup(info), modes);
        QString uuid;
        while (std::unique_ptr<SnippetRecord> rec = plist.snippets.TakeFirst(&uuid))
            if (!rec->Autotext.isEmpty() || !rec->Plain.isEmpty()) folder.Add(phraseOf(std::move(rec), modes, text));
        result.nodes.push_back(std::move(folder));
    }
    // Snippets no group named, in file order, directly in the target.
    QString uuid;
    while (std::unique_ptr<SnippetRecord> rec = plist.snippets.TakeFirst(&uuid))
        if (!rec->Autotext.isEmpty() || !rec->Plain.isEmpty()) result.nodes.push_back(phraseOf(std::move(rec), {}, text));
    return result;
}

} // namespace importformats
