#pragma once
// The engine's view of the phrase store: phrase-tree items for insertion and
// the autotext and regular-expression registrations for recognition.
#include "engine/AutotextRecognizer.h"
#include "engine/ExpansionEngine.h"
#include "store/StoreInterfaces.h"

#include <functional>

class DataNode;
class PhraseRoot;

class StorePhraseItems : public IPhraseItems, public IAutotextCatalog, private store::IStoreObserver {
public:
    // Sets the program-wide default character sets before and after an
    // autotext when nothing set them yet (empty sets would let no autotext
    // of the standard modes expand).
    explicit StorePhraseItems(PhraseRoot* main = nullptr);
    ~StorePhraseItems() override;
    StorePhraseItems(const StorePhraseItems&) = delete;
    StorePhraseItems& operator=(const StorePhraseItems&) = delete;
    // Another main file (nullptr: none): every item of the old one is gone.
    // A main file is let go of before it is freed (it keeps its observers).
    void SetMainFile(PhraseRoot* main);
    // Items leave the tree: gone tells, by comparing handles only, whether
    // an item is one of them (a removed folder takes its subtree along).
    std::function<void(const std::function<bool(ItemHandle)>& gone)> OnItemsGoing;
    // Another main file was set: the recogniser rebuilds its index. Changes
    // inside the main file are counted by the store itself
    // (PhraseRoot::TriggerChanges), so nothing needs to call this on edits.
    void Invalidate() { ++m_changes; }

    // The one conversion between the store's nodes and the engine's handles.
    static ItemHandle Handle(DataNode* node) { return ItemHandle::of(node); }
    static DataNode* Node(ItemHandle item) { return item.as<DataNode>(); }

    // IPhraseItems
    ItemKind Kind(ItemHandle item) const override;
    bool CanPasteToApp(ItemHandle item, const QString& app, const QString& title) const override;
    QString PlainText(ItemHandle item) const override;
    int PasteType(ItemHandle item) const override;
    bool IsRich(ItemHandle item, bool pasteWithoutFormat) const override;
    FormattedContent RichContent(ItemHandle item) const override;
    void CountOn(ItemHandle item) override;
    void FindAutotext(const QString& text, std::vector<ItemHandle>& out) const override;
    bool TimingEnabled(ItemHandle item) const override;
    int TimingType(ItemHandle item) const override;
    int TimingInterval(ItemHandle item) const override;
    // Saves the phrase files the insertion changed (counted-up variables,
    // usage data), so that they survive a crash of the program.
    void AcceptChanges() override;
    // Files in the main file's order, each one's items depth first.
    void SortInTreeOrder(std::vector<ItemHandle>& items) const override;

    // IAutotextCatalog
    // Moves with every change of the registered autotexts and expressions
    // and of the tree's order, and with another main file.
    quint64 Generation() const override;
    void EnumerateAutotexts(const std::function<void(const QString&, ItemHandle)>& fn) const override;
    void EnumerateRegExes(const std::function<void(const QString&, ItemHandle)>& fn) const override;
    AutotextItemInfo ItemInfo(ItemHandle item) const override;
    bool CheckAutotextPosition(ItemHandle item, const QString& AText, const QString& PrevChar, const QString& NextChar,
                               bool& BadPostfix) const override;
    void SetSkipAutotext(ItemHandle item, bool skip) override;
    void NoteBadPostfix(ItemHandle item, const QString& typedText) override;

private:
    void nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row) override;

    PhraseRoot* m_main = nullptr;
    quint64 m_changes = 1;
};
