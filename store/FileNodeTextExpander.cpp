// TextExpander settings files opened as phrase files: groups become
// TextExpander groups, snippets TextExpander snippets; what the tree does not
// hold (the program's settings, the extra keys of groups and snippets) is kept
// as XML text and written back unchanged.

#include "foundation/DelphiFormat.h"
#include "foundation/Errors.h"
#include "foundation/RtfDocument.h"
#include "foundation/StringParsing.h"
#include "store/FileNode.h"
#include "store/FileStorageHelpers.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"
#include "store/StoreContext.h"
#include "store/TextExpanderPlist.h"

#include <QHash>
#include <QTextDocument>
#include <QTimeZone>
#include <algorithm>

namespace {

constexpr int kDescriptionLength = 64;

// Dates in the file are clock readings; the tree keeps them as the same
// clock reading in local time, so a load and a save give the same text.
double dayNumberOf(const QDateTime& d)
{
    return d.isValid() ? DateTimeToDayNumber(QDateTime(d.date(), d.time())) : 0;
}

QDateTime clockOf(double dayNumber)
{
    if (dayNumber == 0) return {};
    const QDateTime local = DayNumberToDateTime(dayNumber);
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}

// A snippet whose type the tree cannot hold refuses the whole file.
void checkSnippet(const QString& uuid, const SnippetRecord& rec)
{
    if (rec.ViewMode < -1 || rec.ViewMode > 5)
        throw XmlException(QStringLiteral("snippet %1: snippetType %2 is out of range").arg(uuid).arg(rec.ViewMode));
}

// The file's text read as a property list; raises XmlException for text
// that is not one.
void readContent(const QByteArray& data, teplist::Content& plist)
{
    QString err;
    if (!teplist::Read(data, plist, &err)) throw XmlException(err);
}

void addSnippet(ContainerNode* parent, const QString& uuid, std::unique_ptr<SnippetRecord> rec)
{
    if (!rec) return;
    checkSnippet(uuid, *rec);
    QString desc = rec->Desc;
    if (desc.isEmpty()) desc = CleanControlChars(rec->Plain.left(kDescriptionLength)).trimmed();
    if (desc.isEmpty()) desc = store::translate(1001);
    auto* s = static_cast<Snippet*>(parent->Add(NodeType::TEData, desc, QString(), false));
    if (!s) return;
    s->SetAutotext(rec->Autotext);
    s->SetData(rec->Plain, rec->Rich);
    s->SetCaseSensitive(rec->CaseSense);
    s->SetAutoCase(rec->AutoCase);
    s->SetUUID(uuid);
    s->SetExtraXML(rec->XML);
    s->SetViewMode(static_cast<PhraseViewMode>(rec->ViewMode));
    s->SetCreateDate(dayNumberOf(rec->CreateDate));
    s->SetModDate(dayNumberOf(rec->ModDate));
    s->SetSupported(!(rec->RichNoRTF || rec->ViewMode > 1));
    s->UpdateIconIndex();
}

// --- writing

struct Writer {
    QString out;
    // Phrases that are not TextExpander snippets get their uuid from the
    // group that lists them, and write it with their own dictionary.
    QHash<const DataNode*, QString> phraseUUIDs;

    void groups(ContainerNode* node)
    {
        for (DataNode* c = node->FirstChild(); c; c = c->NextData()) {
            if (!c->IsContainer()) continue;
            auto* folder = static_cast<ContainerNode*>(c);
            teplist::AppendLine(out, QStringLiteral("<dict>"));
            teplist::AppendKeyValue(out, QStringLiteral("name"), QStringLiteral("string"), folder->Description());
            teplist::AppendKeyValue(out, QStringLiteral("expandAfterMode"), QStringLiteral("integer"),
                                    QString::number(teplist::ExpandAfterModeOf(folder->RightAutoCharsMode())));
            if (!folder->Active())
                teplist::AppendKeyValue(out, QStringLiteral("expanderExceptionsMode"), QStringLiteral("integer"),
                                        QStringLiteral("3"));
            teplist::AppendKeyValue(out, QStringLiteral("suggestAbbreviations"), QStringLiteral("integer"),
                                    folder->AutoPaste() ? QStringLiteral("0") : QStringLiteral("1"));
            if (folder->DataType() == NodeType::TEGroup) {
                auto* g = static_cast<SnippetGroup*>(folder);
                teplist::AppendKeyValue(out, QStringLiteral("uuidString"), QStringLiteral("string"), g->GetUUID());
                if (!g->ExtraXML().isEmpty()) teplist::AppendLine(out, g->ExtraXML());
            }
            if (folder->FirstChild()) {
                XMLAppendElement(out, QStringLiteral("key"), QStringLiteral("snippetUUIDs"), true, true, true, false,
                                 XMLTextMode::Escape);
                teplist::AppendLine(out, QStringLiteral("<array>"));
                for (DataNode* p = folder->FirstChild(); p; p = p->NextData()) {
                    QString uuid;
                    if (p->DataType() == NodeType::TEData)
                        uuid = p->GetUUID();
                    else if (p->DataType() == NodeType::Phrase)
                        uuid = phraseUUIDs[p] = NewSnippetUUID();
                    if (!uuid.isEmpty())
                        XMLAppendElement(out, QStringLiteral("string"), uuid, true, true, true, false,
                                         XMLTextMode::Escape);
                }
                teplist::AppendLine(out, QStringLiteral("</array>"));
            }
            teplist::AppendLine(out, QStringLiteral("</dict>"));
            // The group array is flat: each group before the groups inside it.
            groups(folder);
        }
    }

    void snippets(ContainerNode* node)
    {
        for (DataNode* c = node->FirstChild(); c; c = c->NextData()) {
            if (c->IsContainer()) {
                snippets(static_cast<ContainerNode*>(c));
                continue;
            }
            teplist::SnippetFields s;
            if (c->DataType() == NodeType::TEData) {
                auto* d = static_cast<Snippet*>(c);
                s.plainText = MacrosToTextExpander(d->PlainText());
                s.richText = d->RichText();
                s.abbreviationMode = d->AutoCase() ? 2 : d->CaseSensitive() ? 0 : 1;
                s.snippetType = d->ViewMode();
                s.uuid = d->GetUUID();
                s.extraXML = d->ExtraXML();
            } else if (c->DataType() == NodeType::Phrase) {
                auto* p = static_cast<Phrase*>(c);
                // TextExpander keeps plain and formatted (RTF) text: a phrase
                // with HTML only gives its formatting as RTF. The phrase in
                // the tree stays as it is.
                QString plain = p->GetPlainText(false);
                s.richText = p->StoredRichText();
                if (s.richText.isEmpty() && !p->StoredHTMLText().isEmpty()) {
                    QTextDocument doc;
                    doc.setHtml(p->StoredHTMLText());
                    s.richText = DocumentToRtf(doc);
                    if (plain.isEmpty()) plain = DocumentPlainText(doc);
                }
                s.plainText = MacrosToTextExpander(plain);
                s.abbreviationMode = p->CaseSensitive() ? 0 : 1;
                s.snippetType = s.richText.isEmpty() ? 0 : 1;
                // A phrase no group lists still needs an identity of its own.
                s.uuid = phraseUUIDs.value(p);
                if (s.uuid.isEmpty()) s.uuid = NewSnippetUUID();
            } else {
                continue;
            }
            auto* item = static_cast<TriggerNode*>(c);
            s.label = item->Description();
            s.abbreviation = item->Autotext();
            s.created = clockOf(item->CreateDate());
            s.modified = clockOf(item->ModDate());
            teplist::AppendSnippet(out, s);
        }
    }
};

} // namespace

DataNode* teplist::UnfitNode(DataNode* node)
{
    const auto fits = [](DataNode* d) {
        switch (d->DataType()) {
        case NodeType::Folder:
        case NodeType::TEGroup:
        case NodeType::TEData:
            return true;
        case NodeType::Phrase: {
            auto* p = static_cast<Phrase*>(d);
            return p->GraphicStream().isEmpty() && !p->HasOLE();
        }
        default:
            return false;
        }
    };
    // Depth first without recursion: folders may nest deeply.
    for (DataNode* d = node; d;) {
        if (!fits(d)) return d;
        if (d->IsContainer() && static_cast<ContainerNode*>(d)->FirstChild()) {
            d = static_cast<ContainerNode*>(d)->FirstChild();
            continue;
        }
        while (d != node && !d->NextData()) d = d->ParentData();
        d = d == node ? nullptr : d->NextData();
    }
    return nullptr;
}

bool FileNode::IsTE() const
{
    return fIsTE || (fFileType == 0 && fLocalLocation.endsWith(QLatin1String(".textexpander")));
}

void filestorage::checkTextExpander(const QByteArray& data)
{
    teplist::Content plist;
    readContent(data, plist);
    QString uuid;
    while (std::unique_ptr<SnippetRecord> rec = plist.snippets.TakeFirst(&uuid)) checkSnippet(uuid, *rec);
}

void FileNode::LoadTextExpander(const QByteArray& data)
{
    // The whole text is read first: a file that is not a property list
    // leaves the loaded content as it was.
    teplist::Content plist;
    readContent(data, plist);

    ContentLoad scope(this);
    PrepareLoad();
    Clear();
    SetHasUIDTable(true);
    fTEHeader = plist.settingsXML;
    fDescription = store::translate(6921);
    try {
        for (const teplist::Group& g : plist.groups) {
            auto* group = static_cast<SnippetGroup*>(Add(NodeType::TEGroup, g.name, QString(), false));
            if (!group) continue;
            group->SetRightAutoCharsMode(teplist::RightAutoCharsModeOf(g.expandAfterMode, group->RightAutoCharsMode()));
            if (g.suggestAbbreviations == 0 || g.suggestAbbreviations == 1) group->SetAutoPaste(g.suggestAbbreviations == 0);
            if (!g.uuid.isEmpty()) group->SetUUID(g.uuid);
            group->SetExtraXML(g.extraXML);
            // A snippet two groups list is created in the first only.
            for (const QString& uuid : g.snippetUUIDs) addSnippet(group, uuid, plist.snippets.Take(uuid));
            // The file keeps no dates for groups: a group is as old as its
            // newest snippet, so a merge tells a group added elsewhere from
            // one removed here (an empty group has none).
            double created = 0, modified = 0;
            for (DataNode* c = group->FirstChild(); c; c = c->NextData()) {
                created = std::max(created, c->CreateDate());
                modified = std::max(modified, c->ModDate());
            }
            group->SetCreateDate(created);
            group->SetModDate(modified);
        }
        // Snippets no group lists lie directly in the file, in file order.
        QString uuid;
        while (std::unique_ptr<SnippetRecord> rec = plist.snippets.TakeFirst(&uuid))
            addSnippet(this, uuid, std::move(rec));
    } catch (...) {
        Clear();
        fTEHeader.clear();
        throw;
    }
}

QByteArray FileNode::TextExpanderBytes()
{
    Writer w;
    if (!fTEHeader.isEmpty()) teplist::AppendLine(w.out, fTEHeader);
    XMLAppendElement(w.out, QStringLiteral("key"), QStringLiteral("groupsTE2"), true, true, true, false,
                     XMLTextMode::Escape);
    teplist::AppendLine(w.out, QStringLiteral("<array>"));
    w.groups(this);
    teplist::AppendLine(w.out, QStringLiteral("</array>"));
    XMLAppendElement(w.out, QStringLiteral("key"), QStringLiteral("snippetsTE2"), true, true, true, false,
                     XMLTextMode::Escape);
    teplist::AppendLine(w.out, QStringLiteral("<array>"));
    w.snippets(this);
    teplist::AppendLine(w.out, QStringLiteral("</array>"));
    w.out += teplist::Foot();
    return teplist::Head() + w.out.toUtf8();
}
