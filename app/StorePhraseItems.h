#pragma once
// The engine's view of the phrase store: phrase-tree items for insertion and
// the autotext and regular-expression registrations for recognition.
#include "engine/AutotextRecognizer.h"
#include "engine/ExpansionEngine.h"

class TQuvMainFile;

class TStorePhraseItems : public IPhraseItems, public IAutotextCatalog {
public:
    // Sets the program-wide default character sets before and after an
    // autotext when nothing set them yet (empty sets would let no autotext
    // of the standard modes expand).
    explicit TStorePhraseItems(TQuvMainFile* main = nullptr);
    void SetMainFile(TQuvMainFile* main)
    {
        fMain = main;
        Invalidate();
    }
    // The registrations changed (the main window calls it on data updates
    // and at the end of loads): the recogniser rebuilds its index.
    void Invalidate() { ++fChanges; }

    // IPhraseItems
    TItemKind Kind(void* item) const override;
    bool CanPasteToApp(void* item, const QString& app, const QString& title) const override;
    QString PlainText(void* item) const override;
    int PasteType(void* item) const override;
    bool IsRich(void* item, bool pasteWithoutFormat) const override;
    TRichContent RichContent(void* item) const override;
    void CountOn(void* item) override;
    void FindAutotext(const QString& text, std::vector<void*>& out) const override;
    bool TimingEnabled(void* item) const override;
    int TimingType(void* item) const override;
    int TimingInterval(void* item) const override;
    // Saves the phrase files the insertion changed (counted-up variables,
    // usage data), so that they survive a crash of the program.
    void AcceptChanges() override;

    // IAutotextCatalog
    quint64 Generation() const override;
    void EnumerateAutotexts(const std::function<void(const QString&, void*)>& fn) const override;
    void EnumerateRegExes(const std::function<void(const QString&, void*)>& fn) const override;
    TAutotextItemInfo ItemInfo(void* item) const override;
    bool CheckAutotextPosition(void* item, const QString& AText, const QString& PrevChar, const QString& NextChar,
                               bool& BadPostfix) const override;
    void SetSkipAutotext(void* item, bool skip) override;
    void NoteBadPostfix(void* item, const QString& typedText) override;

private:
    TQuvMainFile* fMain;
    quint64 fChanges = 1;
};
