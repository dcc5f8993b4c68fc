#include "app/StorePhraseItems.h"

#include "mainwindow/export/DocPhrase.h"

#include "store/QuvData.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"

#include <QStringList>

#include <algorithm>

namespace {

TCustomQuvData* node(ItemHandle item)
{
    return TStorePhraseItems::Node(item);
}

// Handles are made from the node's common base, whatever its class.
ItemHandle handle(TCustomQuvData* d)
{
    return TStorePhraseItems::Handle(d);
}

TQuvData* data(ItemHandle item)
{
    return dynamic_cast<TQuvData*>(node(item));
}

// Every item below folder, depth first.
template <typename Fn>
void walk(TCustomQuvFolder* folder, const Fn& fn)
{
    for (TCustomQuvData* d = folder->FirstChild(); d; d = d->NextData()) {
        if (auto* q = dynamic_cast<TQuvData*>(d))
            fn(q);
        if (auto* f = dynamic_cast<TCustomQuvFolder*>(d))
            walk(f, fn);
    }
}

} // namespace

TStorePhraseItems::TStorePhraseItems(TQuvMainFile* main) : m_main(main)
{
    TQuvStoreSettings& s = QuvSettings();
    if (s.DefaultLeftChars.isEmpty())
        s.DefaultLeftChars = QStringLiteral(" \t\r\n([{\"'");
    if (s.DefaultRightChars.isEmpty())
        s.DefaultRightChars = QStringLiteral(" \t\r\n.,;:!?)]}\"'");
}

TItemKind TStorePhraseItems::Kind(ItemHandle item) const
{
    if (!item)
        return TItemKind::Other;
    switch (node(item)->DataType()) {
    case 4: return TItemKind::Phrase;
    case 5: return TItemKind::Variable;
    case 9: return TItemKind::Snippet;
    case 2: case 3: case 7: case 8: return TItemKind::Folder;
    default: return TItemKind::Other;
    }
}

bool TStorePhraseItems::CanPasteToApp(ItemHandle item, const QString& app, const QString& title) const
{
    TQuvData* d = data(item);
    return !d || d->CanPasteToApp(app, title);
}

QString TStorePhraseItems::PlainText(ItemHandle item) const
{
    if (auto* p = dynamic_cast<TQuvPhrase*>(node(item))) {
        // A document phrase without its formats: the document's text, its
        // "{#" escaped, so that nothing in it runs as a macro.
        docphrase::Formats doc;
        if (p->HasOLE() && docphrase::DocumentFormats(p->OLEStream(), doc))
            return doc.plain.replace(QStringLiteral("{#"), QStringLiteral("\\\\\\{#"));
        return p->GetPlainText(false);
    }
    if (auto* v = dynamic_cast<TQuvVariable*>(node(item)))
        return QString::number(v->Value());
    if (auto* t = dynamic_cast<TTEData*>(node(item)))
        return t->PlainText();
    return {};
}

int TStorePhraseItems::PasteType(ItemHandle item) const
{
    if (auto* p = dynamic_cast<TCustomQuvPhrase*>(node(item)))
        return p->PasteType() == 1 ? 1 : 0;
    return 0;
}

bool TStorePhraseItems::IsRich(ItemHandle item, bool pasteWithoutFormat) const
{
    if (auto* t = dynamic_cast<TTEData*>(node(item)))
        return !t->RichText().isEmpty();
    if (pasteWithoutFormat)
        return false;
    if (auto* p = dynamic_cast<TQuvPhrase*>(node(item)))
        return p->IsRichPhrase() || p->Metafile();
    return false;
}

TRichContent TStorePhraseItems::RichContent(ItemHandle item) const
{
    TRichContent c;
    if (auto* p = dynamic_cast<TQuvPhrase*>(node(item))) {
        c.Plain = p->GetPlainText(false);
        c.Rtf = p->StoredRichText();
        c.Html = p->HTMLText();
        c.ViewMode = int(p->ViewMode());
        if (p->Metafile())
            p->GetGraphic(c.Picture);
        // A document phrase goes as the document's text and formats.
        docphrase::Formats doc;
        if (p->HasOLE() && docphrase::DocumentFormats(p->OLEStream(), doc)) {
            c.Plain = doc.plain;
            c.Rtf = doc.rtf;
            c.Html = doc.html;
            c.Literal = true;
        }
    } else if (auto* t = dynamic_cast<TTEData*>(node(item))) {
        c.Plain = t->PlainText();
        c.Rtf = t->RichText();
    }
    return c;
}

void TStorePhraseItems::CountOn(ItemHandle item)
{
    if (auto* v = dynamic_cast<TQuvVariable*>(node(item)))
        v->UpdateValue();
}

void TStorePhraseItems::FindAutotext(const QString& text, std::vector<ItemHandle>& out) const
{
    if (!m_main)
        return;
    QList<TQuvData*> list;
    m_main->FindAutotext(text, &list, true);
    for (TQuvData* d : list)
        out.push_back(handle(d));
}

bool TStorePhraseItems::TimingEnabled(ItemHandle item) const
{
    TQuvData* d = data(item);
    return d && d->TimingEnabled();
}

int TStorePhraseItems::TimingType(ItemHandle item) const
{
    TQuvData* d = data(item);
    return d ? int(d->TimingType()) : 0;
}

int TStorePhraseItems::TimingInterval(ItemHandle item) const
{
    TQuvData* d = data(item);
    return d ? d->TimingInterval() : 0;
}

void TStorePhraseItems::SortInTreeOrder(std::vector<ItemHandle>& items) const
{
    // Each item's place: its position among its siblings on every level,
    // from the top (a file outside the tree by its place in the file list).
    const auto place = [this](ItemHandle item) {
        std::vector<int> path;
        TCustomQuvData* d = node(item);
        for (; d && d->ParentData(); d = d->ParentData()) {
            int n = 0;
            for (TCustomQuvData* p = d->PrevData(); p; p = p->PrevData())
                ++n;
            path.push_back(n);
        }
        const auto* file = dynamic_cast<TCustomQuvFile*>(d);
        path.push_back(!d || d == m_main || !m_main || !file ? -1 : int(m_main->Files().indexOf(file)));
        std::reverse(path.begin(), path.end());
        return path;
    };
    std::vector<std::pair<std::vector<int>, ItemHandle>> keyed;
    keyed.reserve(items.size());
    for (ItemHandle h : items)
        keyed.emplace_back(place(h), h);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = keyed[i].second;
}

void TStorePhraseItems::AcceptChanges()
{
    if (!m_main || !(m_main->Modified() || m_main->AnyFileModified()))
        return;
    // A file that fails to save stays modified and is written with the
    // next accepted change; the store logs the failure.
    if (!m_main->AcceptChanges(false, false))
        m_main->LogMessage(QStringLiteral("Changes of the insertion not saved"), -1);
}

quint64 TStorePhraseItems::Generation() const
{
    if (!m_main)
        return m_changes;
    return (m_changes << 40) ^ (quint64(m_main->AutotextCount()) << 20) ^ quint64(m_main->RegExCount());
}

void TStorePhraseItems::EnumerateAutotexts(const std::function<void(const QString&, ItemHandle)>& fn) const
{
    if (!m_main)
        return;
    walk(m_main, [&fn](TQuvData* d) {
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

void TStorePhraseItems::EnumerateRegExes(const std::function<void(const QString&, ItemHandle)>& fn) const
{
    if (!m_main)
        return;
    walk(m_main, [&fn](TQuvData* d) {
        if (d->RegExRegistered && !d->RegEx().isEmpty())
            fn(d->RegEx(), handle(d));
    });
}

TAutotextItemInfo TStorePhraseItems::ItemInfo(ItemHandle item) const
{
    TAutotextItemInfo i;
    if (TQuvData* d = data(item)) {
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

bool TStorePhraseItems::CheckAutotextPosition(ItemHandle item, const QString& AText, const QString& PrevChar,
                                              const QString& NextChar, bool& BadPostfix) const
{
    TQuvData* d = data(item);
    BadPostfix = false;
    return d && d->CheckAutotextPosition(AText, PrevChar, NextChar, BadPostfix);
}

void TStorePhraseItems::SetSkipAutotext(ItemHandle item, bool skip)
{
    if (TQuvData* d = data(item))
        d->SetSkipAutotext(skip);
}

void TStorePhraseItems::NoteBadPostfix(ItemHandle item, const QString& typedText)
{
    if (TQuvData* d = data(item)) {
        d->SetBadAutotextCount(d->BadAutotextCount() + 1);
        d->SetSkipAutotextText(typedText);
    }
}
