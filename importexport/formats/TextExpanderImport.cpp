#include "importexport/formats/TextExpanderImport.h"

#include "store/TextExpanderUtils.h"

#include <QDomDocument>
#include <map>
#include <memory>

namespace importformats {

namespace {

constexpr int kMaxDescLength = 128;

// The element after the first "key" child of `dict` whose text is `key`.
QDomElement plistValue(const QDomElement& dict, const QString& key)
{
    for (QDomElement k = dict.firstChildElement(QStringLiteral("key")); !k.isNull();
         k = k.nextSiblingElement(QStringLiteral("key")))
        if (k.text() == key)
            return k.nextSiblingElement();
    return {};
}

QString plistText(const QDomElement& dict, const QString& key)
{
    return plistValue(dict, key).text();
}

// Left and right autotext character modes of a group's "expandAfterMode".
bool modeOptions(int mode, std::vector<std::pair<QString, QString>>& out)
{
    static const char* const right[] = {"7", "2", "1"};
    if (mode < 0 || mode > 2)
        return false;
    out = {{QStringLiteral("amodeleft"), QStringLiteral("2")},
           {QStringLiteral("amoderight"), QString::fromLatin1(right[mode])}};
    return true;
}

struct Snippets {
    // uuid -> record; the first of equal uuids wins.
    std::map<QString, std::unique_ptr<TTextExpRec>> byUuid;

    ImportNode take(const QString& uuid, const std::vector<std::pair<QString, QString>>& modes,
                    const std::function<QString(int)>& text, bool& found)
    {
        found = false;
        auto it = byUuid.find(uuid);
        if (it == byUuid.end())
            return {};
        found = true;
        std::unique_ptr<TTextExpRec> rec = std::move(it->second);
        byUuid.erase(it);
        QString desc = rec->Desc;
        if (desc.isEmpty())
            desc = DescriptionFromText(rec->Plain, kMaxDescLength);
        if (desc.isEmpty())
            desc = text(1001);
        ImportNode phrase = ImportNode::Phrase(desc, rec->Plain, rec->Autotext);
        if (rec->CaseSense)
            phrase.SetOption(QStringLiteral("case"), QStringLiteral("True"));
        for (const auto& [name, value] : modes)
            phrase.SetOption(name, value);
        return phrase;
    }
};

} // namespace

ReadResult ReadTextExpander(const QByteArray& bytes, const std::function<QString(int)>& text)
{
    QByteArray data = bytes;
    data.replace('\x03', QByteArray());
    // The document type declaration is skipped wherever it stands; nothing
    // outside the file is ever fetched.
    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(data, &parseError))
        return ReadResult::Refused(parseError);
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("plist"))
        return ReadResult::Refused(QStringLiteral("not a property list"));
    const QDomElement dict = root.firstChildElement(QStringLiteral("dict"));

    Snippets snippets;
    std::vector<QString> order; // uuids in file order, for snippets without a group
    for (QDomElement s = plistValue(dict, QStringLiteral("snippetsTE2")).firstChildElement(QStringLiteral("dict"));
         !s.isNull(); s = s.nextSiblingElement(QStringLiteral("dict"))) {
        QList<TTextExpEntry> list;
        ReadTextExpanderSnippet(s, list);
        for (TTextExpEntry& e : list) {
            std::unique_ptr<TTextExpRec> rec(e.Rec);
            // A snippet without identity gets one, so snippets sharing an
            // empty uuid are all kept.
            const QString uuid = e.UUID.isEmpty() ? NewSnippetUUID() : e.UUID;
            if (snippets.byUuid.emplace(uuid, std::move(rec)).second)
                order.push_back(uuid);
        }
    }

    ReadResult result;
    const QDomElement groups = plistValue(dict, QStringLiteral("groupsTE2"));
    for (QDomElement g = groups.firstChildElement(QStringLiteral("dict")); !g.isNull();
         g = g.nextSiblingElement(QStringLiteral("dict"))) {
        QString name = plistText(g, QStringLiteral("groupName"));
        if (name.isEmpty())
            name = plistText(g, QStringLiteral("name"));
        ImportNode folder = ImportNode::Folder(name);
        std::vector<std::pair<QString, QString>> modes;
        if (modeOptions(plistText(g, QStringLiteral("expandAfterMode")).toInt(), modes))
            for (const auto& [n, v] : modes)
                folder.SetOption(n, v);
        else
            modes.clear();
        for (QDomElement u = plistValue(g, QStringLiteral("snippetUUIDs")).firstChildElement(); !u.isNull();
             u = u.nextSiblingElement()) {
            if (u.text().isEmpty())
                continue; // names no snippet
            bool found = false;
            ImportNode phrase = snippets.take(u.text(), modes, text, found);
            if (found)
                folder.Add(std::move(phrase));
        }
        result.nodes.push_back(std::move(folder));
    }
    // A file with one group described at its top (the form exports write):
    // that group holds every snippet.
    const QDomElement info = plistValue(dict, QStringLiteral("groupInfo"));
    if (groups.isNull() && !info.isNull()) {
        ImportNode folder = ImportNode::Folder(plistText(info, QStringLiteral("groupName")));
        std::vector<std::pair<QString, QString>> modes;
        if (modeOptions(plistText(info, QStringLiteral("expandAfterMode")).toInt(), modes))
            for (const auto& [n, v] : modes)
                folder.SetOption(n, v);
        else
            modes.clear();
        for (const QString& uuid : order) {
            bool found = false;
            ImportNode phrase = snippets.take(uuid, modes, text, found);
            if (found)
                folder.Add(std::move(phrase));
        }
        result.nodes.push_back(std::move(folder));
    }
    // Snippets no group named, in uuid order, directly in the target.
    while (!snippets.byUuid.empty()) {
        bool found = false;
        ImportNode phrase = snippets.take(snippets.byUuid.begin()->first, {}, text, found);
        result.nodes.push_back(std::move(phrase));
    }
    return result;
}

} // namespace importformats
