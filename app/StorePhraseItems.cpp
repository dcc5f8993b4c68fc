/*
 * Adapts the phrase store's node tree to the engine's item and autotext interfaces. Handles wrap
 * DataNode pointers, and each query casts the node to the class that carries the asked-for data,
 * answering an empty, zero or false default when the class does not match. As an observer of the
 * main file, the object reports nodes about to be removed through OnItemsGoing. Switching the main
 * file reports every item gone. Generation combines a local counter with the store's trigger
 * change count, so the recogniser knows when to rebuild its index from EnumerateAutotexts and
 * EnumerateRegExes.
 */
#include "app/StorePhraseItems.h"
#include "app/PopupChoices.h"

#include "mainwindow/export/DocPhrase.h"

#include "store/DataNode.h"
#include "store/NodeUtils.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QStringList>

#include <algorithm>

namespace {

// Short local names for the class's static conversions, used by the helpers and lambdas below.
DataNode* node(ItemHandle item)
{
    return StorePhraseItems::Node(item);
}

// Handles are made from the node's common base, whatever its class.
ItemHandle handle(DataNode* d)
{
    return StorePhraseItems::Handle(d);
}

// Null when the handle's node is not a TriggerNode, so every caller of data() checks the result
// before using it.
TriggerNode* data(ItemHandle item)
{
    return dynamic_cast<TriggerNode*>(node(item));
}

// Every item below folder, depth first.
template <typename Fn>
void walk(ContainerNode* folder, const Fn& fn)
{
    // Siblings are followed through NextData. A node that casts to both classes is passed to fn
    // first and then descended into.
    for (DataNode* d = folder->FirstChild(); d; d = d->NextData()) {
        if (auto* q = dynamic_cast<TriggerNode*>(d))
            fn(q);
        if (auto* f = dynamic_cast<ContainerNode*>(d))
            walk(f, fn);
    }
}

} // namespace

StorePhraseItems::StorePhraseItems(PhraseRoot* main)
{
    // The settings are shared program-wide, so only empty sets are filled and a set already chosen
    // is kept.
    StoreSettings& s = CurrentStoreSettings();
    if (s.DefaultLeftChars.isEmpty())
        s.DefaultLeftChars = QStringLiteral(" \t\r\n([{\"'");
    if (s.DefaultRightChars.isEmpty())
        s.DefaultRightChars = QStringLiteral(" \t\r\n.,;:!?)]}\"'");
    // SetMainFile always ends in Invalidate, so m_changes is 2 once construction is done.
    SetMainFile(main);
}

StorePhraseItems::~StorePhraseItems()
{
    // Unregisters so that the main file stops calling back into an object that no longer exists.
    if (m_main)
        m_main->RemoveObserver(this);
}

void StorePhraseItems::SetMainFile(PhraseRoot* main)
{
    // Passing the current file again changes no observer and reports nothing gone, but Invalidate
    // below still runs.
    if (main != m_main) {
        if (m_main)
            m_main->RemoveObserver(this);
        // The predicate accepts every handle. It is sent after the old file stops reporting and
        // before the new one is set.
        if (OnItemsGoing)
            OnItemsGoing([](ItemHandle) { return true; });
        m_main = main;
        if (m_main)
            m_main->AddObserver(this);
    }
    Invalidate();
}

void StorePhraseItems::nodeAboutToBeRemoved(DataNode* node, DataNode*, int)
{
    if (!OnItemsGoing)
        return;
    // The node is still whole; the items asked about are only compared.
    OnItemsGoing([node](ItemHandle item) {
        const DataNode* d = Node(item);
        if (!d)
            return false;
        // A removed leaf matches only its own handle, while a removed folder matches every node
        // TreeHoldsNode finds below it.
        if (d == node)
            return true;
        auto* folder = dynamic_cast<const ContainerNode*>(node);
        return folder && TreeHoldsNode(folder, d);
    });
}

ItemKind StorePhraseItems::Kind(ItemHandle item) const
{
    // An empty handle answers Other before node() is dereferenced.
    if (!item)
        return ItemKind::Other;
    // The kind comes from the DataType number alone: four numbers map to Folder and any unlisted
    // number maps to Other.
    switch (node(item)->DataType()) {
    case 4: return ItemKind::Phrase;
    case 5: return ItemKind::Variable;
    case 9: return ItemKind::Snippet;
    case 2: case 3: case 7: case 8: return ItemKind::Folder;
    default: return ItemKind::Other;
    }
}

bool StorePhraseItems::CanPasteToApp(ItemHandle item, const QString& app, const QString& title) const
{
    // An item without trigger data may be pasted anywhere; only trigger nodes restrict by
    // application and window title.
    TriggerNode* d = data(item);
    return !d || d->CanPasteToApp(app, title);
}

QString StorePhraseItems::PlainText(ItemHandle item) const
{
    if (auto* p = dynamic_cast<Phrase*>(node(item))) {
        // A document phrase without its formats: the document's text, its
        // "{#" escaped, so that nothing in it runs as a macro. It is read
        // beside the event loop: nothing of the phrase is looked at after.
        const QString own = p->GetPlainText(false);
        docphrase::Formats doc;
        // When the phrase has no embedded document, or its formats cannot be read, the phrase's
        // own plain text is returned unchanged.
        if (p->HasOLE() && docphrase::DocumentFormats(p->OLEStream(), doc))
            return doc.plain.replace(QStringLiteral("{#"), QStringLiteral("\\\\\\{#"));
        return own;
    }
    if (auto* v = dynamic_cast<Variable*>(node(item)))
        return QString::number(v->Value());
    if (auto* t = dynamic_cast<Snippet*>(node(item)))
        return t->PlainText();
    return {};
}

int StorePhraseItems::PasteType(ItemHandle item) const
{
    // Only paste type 1 is passed on; every other value of a text node becomes 0.
    if (auto* p = dynamic_cast<TextNode*>(node(item)))
        return p->PasteType() == 1 ? 1 : 0;
    return 0;
}

bool StorePhraseItems::IsRich(ItemHandle item, bool pasteWithoutFormat) const
{
    // A snippet is judged by its own rich text even when pasteWithoutFormat is set; only phrases
    // obey that flag.
    if (auto* t = dynamic_cast<Snippet*>(node(item)))
        return !t->RichText().isEmpty();
    if (pasteWithoutFormat)
        return false;
    if (auto* p = dynamic_cast<Phrase*>(node(item)))
        return p->IsRichPhrase() || p->Metafile();
    return false;
}

FormattedContent StorePhraseItems::RichContent(ItemHandle item) const
{
    FormattedContent c;
    if (auto* p = dynamic_cast<Phrase*>(node(item))) {
        c.Plain = p->GetPlainText(false);
        c.Rtf = p->StoredRichText();
        c.Html = p->HTMLText();
        c.ViewMode = int(p->ViewMode());
        if (p->Metafile())
            p->GetGraphic(c.Picture);
        // A document phrase goes as the document's text and formats.
        docphrase::Formats doc;
        // The document's plain, RTF and HTML text replace the phrase's own, while ViewMode and the
        // picture stay. Literal is set only on this path.
        if (p->HasOLE() && docphrase::DocumentFormats(p->OLEStream(), doc)) {
            c.Plain = doc.plain;
            c.Rtf = doc.rtf;
            c.Html = doc.html;
            c.Literal = true;
        }
    } else if (auto* t = dynamic_cast<Snippet*>(node(item))) {
        c.Plain = t->PlainText();
        c.Rtf = t->RichText();
    }
    return c;
}

void StorePhraseItems::CountOn(ItemHandle item)
{
    // Only variables count on; any other item is left untouched.
    if (auto* v = dynamic_cast<Variable*>(node(item)))
        v->UpdateValue();
}

void StorePhraseItems::FindAutotext(const QString& text, std::vector<ItemHandle>& out) const
{
    // Without a main file, out is left as it was.
    if (!m_main)
        return;
    QList<TriggerNode*> list;
    m_main->FindAutotext(text, &list, true);
    // Results are appended, so entries already in out are kept.
    for (TriggerNode* d : list)
        out.push_back(handle(d));
}

bool StorePhraseItems::TimingEnabled(ItemHandle item) const
{
    TriggerNode* d = data(item);
    return d && d->TimingEnabled();
}

int StorePhraseItems::TimingType(ItemHandle item) const
{
    TriggerNode* d = data(item);
    return d ? int(d->TimingType()) : 0;
}

int StorePhraseItems::TimingInterval(ItemHandle item) const
{
    TriggerNode* d = data(item);
    return d ? d->TimingInterval() : 0;
}

void StorePhraseItems::SortInTreeOrder(std::vector<ItemHandle>& items) const
{
    // Each item's place: its position among its siblings on every level,
    // from the top (a file outside the tree by its place in the file list).
    const auto place = [this](ItemHandle item) {
        // Example: the third child of a folder that is the first child of top node F gives [2, 0]
        // from the loop. F's entry is then pushed and the reversal yields [entry, 0, 2].
        std::vector<int> path;
        DataNode* d = node(item);
        for (; d && d->ParentData(); d = d->ParentData()) {
            int n = 0;
            for (DataNode* p = d->PrevData(); p; p = p->PrevData())
                ++n;
            path.push_back(n);
        }
        const auto* file = dynamic_cast<FileNode*>(d);
        // Every case gets -1, which sorts ahead of any file index: an empty handle, the main file
        // itself, a top node that is not a file, no main file, or a file not found in Files().
        path.push_back(!d || d == m_main || !m_main || !file ? -1 : int(m_main->Files().indexOf(file)));
        std::reverse(path.begin(), path.end());
        return path;
    };
    std::vector<std::pair<std::vector<int>, ItemHandle>> keyed;
    keyed.reserve(items.size());
    for (ItemHandle h : items)
        keyed.emplace_back(place(h), h);
    // Keys compare lexicographically, so a folder [1, 0] sorts before its child [1, 0, 2]. The
    // stable sort keeps the input order of equal keys, such as repeated handles.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = keyed[i].second;
}

void StorePhraseItems::AcceptChanges()
{
    // Nothing is written unless the main file or one of its files is marked modified.
    if (!m_main || !(m_main->Modified() || m_main->AnyFileModified()))
        return;
    // A file that fails to save stays modified and is written with the
    // next accepted change; the store logs the failure.
    if (!m_main->AcceptChanges(false, false))
        m_main->LogMessage(QStringLiteral("Changes of the insertion not saved"), -1);
}

quint64 StorePhraseItems::Generation() const
{
    // Without a main file, only the local counter can move.
    if (!m_main)
        return m_changes;
    // Counts alone would miss an autotext replaced by another (one entry
    // goes, one comes): the store counts each change.
    return (m_changes << 40) ^ m_main->TriggerChanges();
}

void StorePhraseItems::EnumerateAutotexts(const std::function<void(const QString&, ItemHandle)>& fn) const
{
    if (!m_main)
        return;
    walk(m_main, [&fn](TriggerNode* d) {
        // Unregistered autotexts are skipped. A text like "ab|cd|ab||" yields "ab" and "cd": empty
        // parts are dropped and repeats within one node are listed once.
        if (!d->AutotextRegistered)
            return;
        QStringList seen;
        for (const QString& part : d->Autotext().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (seen.contains(part))
                continue;
            seen << part;
            fn(part, handle(d));
        }
    });
}

void StorePhraseItems::EnumerateRegExes(const std::function<void(const QString&, ItemHandle)>& fn) const
{
    if (!m_main)
        return;
    walk(m_main, [&fn](TriggerNode* d) {
        // A registered node with an empty expression is skipped.
        if (d->RegExRegistered && !d->RegEx().isEmpty())
            fn(d->RegEx(), handle(d));
    });
}

AutotextItemInfo StorePhraseItems::ItemInfo(ItemHandle item) const
{
    AutotextItemInfo i;
    // A non-trigger item gets a default-constructed info.
    if (TriggerNode* d = data(item)) {
        i.LeftMode = d->LeftAutoCharsMode();
        i.RightMode = d->RightAutoCharsMode();
        i.CaseSensitive = d->CaseSensitive();
        i.ReplaceAutotext = d->ReplaceAutotext();
        i.RemoveExecChar = d->RemoveExecChar();
        i.AutoPaste = d->AutoPaste();
        i.SkipAutotext = d->SkipAutotext();
        i.Imune = d->Imune();
    }
    return i;
}

bool StorePhraseItems::CheckAutotextPosition(ItemHandle item, const QString& AText, const QString& PrevChar,
                                              const QString& NextChar, bool& BadPostfix) const
{
    TriggerNode* d = data(item);
    // Cleared first, so the caller never reads a stale value, even for an item without trigger
    // data.
    BadPostfix = false;
    return d && d->CheckAutotextPosition(AText, PrevChar, NextChar, BadPostfix);
}

void StorePhraseItems::SetSkipAutotext(ItemHandle item, bool skip)
{
    if (TriggerNode* d = data(item))
        d->SetSkipAutotext(skip);
}

void StorePhraseItems::NoteBadPostfix(ItemHandle item, const QString& typedText)
{
    if (TriggerNode* d = data(item)) {
        // Each call adds one to the node's count of bad postfixes and hands over the text that was
        // typed.
        d->SetBadAutotextCount(d->BadAutotextCount() + 1);
        d->SetSkipAutotextText(typedText);
    }
}
