#include "importexport/formats/TextExpanderImport.h"

#include "store/TextExpanderPlist.h"

#include <QXmlStreamReader>
#include <memory>

namespace importformats {

namespace {

constexpr int kMaxTextExpanderDescLength = 128;

// Snippet kinds ("snippetType"): 0 plain and 1 formatted text are texts;
// the other kinds (scripts TextExpander runs, whose text is their source,
// pictures) hold nothing the program types.
constexpr int kRichSnippet = 1;

// Whether a snippet becomes a phrase: one with something to type (the
// others are left out, named in `leftOut`).
bool takes(const SnippetRecord& rec, const std::function<QString(int)>& text, QStringList& leftOut)
{
    if (rec.Autotext.isEmpty() && rec.Plain.isEmpty()) return false;
    if (rec.ViewMode == 0 || rec.ViewMode == kRichSnippet) return true;
    leftOut << text(8678).arg(rec.Autotext.isEmpty() ? rec.Desc : rec.Autotext).arg(rec.ViewMode);
    return false;
}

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
    // A formatted snippet keeps its formatting, its placeholders made macros.
    if (rec->ViewMode == kRichSnippet && !rec->Rich.isEmpty()) {
        phrase.rtf = ConvertForeignRtf(rec->Rich, TextExpanderRtfToMacros);
        phrase.hasRtf = true;
    }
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

} // namespace

ReadResult ReadTextExpander(QByteArray bytes, const std::function<QString(int)>& text,
                            const CancelCheck& cancelled)
{
    // The property list is UTF-8 text: a NUL byte is never part of it.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        return ReadResult::Refused(QStringLiteral("The file holds a NUL byte at offset %1: it is no property list").arg(nul));
    ReadGuard guard(bytes.size(), cancelled);
    // The file is read as a stream: the guard counts its elements and texts
    // as an element tree would take them, so a file of far more entries
    // than its size allows is refused, and lets the user's Cancel through.
    teplist::Records plist;
    // Its placeholders become macros; a "{#" of a snippet's own is typed as written.
    plist.toMacros = [](const QString& plain) { return ConvertForeignText(plain, TextExpanderToMacros); };
    QString error;
    const bool read = teplist::ReadRecords(bytes, plist, &error, [&guard](const QXmlStreamReader& r) {
        if (r.isStartElement()) return guard.Take(r.name().size(), kElementOverhead);
        if (r.isCharacters() && !r.isWhitespace()) return guard.Take(r.text().size(), 0);
        return guard.Go();
    });
    bytes = QByteArray();
    if (guard.Stopped()) return guard.Stop();
    if (!read) return ReadResult::Refused(error);

    ReadResult result;
    for (const teplist::Group& g : plist.groups) {
        std::vector<std::pair<QString, QString>> modes;
        ImportNode folder = folderOf(g, modes);
        // A snippet two groups list lands in the first only.
        for (const QString& uuid : g.snippetUUIDs)
            if (std::unique_ptr<SnippetRecord> rec = plist.snippets.Take(uuid))
                if (takes(*rec, text, result.leftOut)) folder.Add(phraseOf(std::move(rec), modes, text));
        result.nodes.push_back(std::move(folder));
    }
    // A file with one group described at its top (the form exports write):
    // that group holds every snippet.
    if (plist.groups.empty() && !plist.groupsKey && plist.hasTopGroup) {
        std::vector<std::pair<QString, QString>> modes;
        ImportNode folder = folderOf(plist.topGroup, modes);
        QString uuid;
        while (std::unique_ptr<SnippetRecord> rec = plist.snippets.TakeFirst(&uuid))
            if (takes(*rec, text, result.leftOut)) folder.Add(phraseOf(std::move(rec), modes, text));
        result.nodes.push_back(std::move(folder));
    }
    // Snippets no group named, in file order, directly in the target.
    QString uuid;
    while (std::unique_ptr<SnippetRecord> rec = plist.snippets.TakeFirst(&uuid))
        if (takes(*rec, text, result.leftOut)) result.nodes.push_back(phraseOf(std::move(rec), {}, text));
    return result;
}

} // namespace importformats
