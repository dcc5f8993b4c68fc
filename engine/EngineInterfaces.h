#pragma once
// What the engine needs of the phrase store, in the engine's own terms. The
// engine never includes the store's node classes: the program's adapters
// (app/StorePhraseItems.h, app/StoreMacroHost.h) implement these over the
// main phrase file, and tests replace them with fakes. Items are the store's
// nodes, passed as opaque ItemHandles.
//
// The macro language's interface to the program (macro::MacroHost, with its
// MacroNode) lives with the language in engine/macro/MacroHost.h and is
// included here. What the engine offers the store in turn (the hotkey
// registry HotkeyEngine) is the store's own interface, store/StoreInterfaces.h.
#include "engine/ItemHandle.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/MacroSink.h"

#include <QImage>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

// ---- phrases and their insertion (ExpansionEngine) ----

enum class ItemKind { Other, Phrase, Variable, Snippet, Folder };

// The formats of a rich delivery.
struct FormattedContent {
    QString Plain, Rtf, Html;
    int ViewMode = 0;
    bool HasStream = false;   // an embedded document: counts as content only
    bool Literal = false;     // delivered as it stands: no macro in it runs (a held document)
    QImage Picture;           // the phrase's picture, none when null
};

// What the insertion needs of phrase-tree items.
class IPhraseItems {
public:
    virtual ~IPhraseItems() = default;
    virtual ItemKind Kind(ItemHandle item) const = 0;
    virtual bool CanPasteToApp(ItemHandle item, const QString& app, const QString& title) const = 0;
    // Plain text (a variable: its value in decimal).
    virtual QString PlainText(ItemHandle item) const = 0;
    // 0 clipboard, 1 typed.
    virtual int PasteType(ItemHandle item) const = 0;
    // Whether the item is delivered with its formats.
    virtual bool IsRich(ItemHandle item, bool pasteWithoutFormat) const = 0;
    virtual FormattedContent RichContent(ItemHandle item) const = 0;
    // A variable counts on after it was delivered.
    virtual void CountOn(ItemHandle item) {}
    // Items registered under an autotext (letters compared ignoring case).
    virtual void FindAutotext(const QString& text, std::vector<ItemHandle>& out) const = 0;
    virtual bool TimingEnabled(ItemHandle item) const { return false; }
    virtual int TimingType(ItemHandle item) const { return 0; }
    virtual int TimingInterval(ItemHandle item) const { return 0; }
    // Unsaved changes (counted-up variables) are accepted after a paste.
    virtual void AcceptChanges() {}
    // Puts items in the order the phrase tree shows them (a choice among
    // them must not depend on when each was registered).
    virtual void SortInTreeOrder(std::vector<ItemHandle>& items) const {}
};

// The formats of a phrase that goes to the clipboard whole.
enum class CopyFormat { Text, Rtf, Html };

// The macro driver: expands Text and delivers it through the sink.
class IMacroRunner {
public:
    virtual ~IMacroRunner() = default;
    // mode 0: clipboard, 1: typed.
    virtual void Run(const QString& text, int level, int mode, bool capitalizeFirst, bool allUpperCase,
                     const QString& suffix, const QString& prefix, macro::MacroSink& sink) = 0;
    // One format of a rich phrase with its value macros replaced by their
    // results (markup kept, nothing delivered, other commands dropped);
    // level: the nesting level the phrase is inserted at. Without a macro
    // language the text stays as it is.
    virtual QString ExpandForCopy(const QString& text, CopyFormat format, int level) { return text; }
    // A command stopped this insertion (it failed with its message): nothing
    // more of it is delivered.
    virtual bool pasteCanceled() const { return false; }
    virtual void BeginMacroExpansion() {}
    virtual void EndMacroExpansion() {}
};

// ---- typed autotexts (AutotextRecognizer) ----

// The options of one item that the recogniser reads.
struct AutotextItemInfo {
    int LeftMode = 2;
    int RightMode = 2;
    bool CaseSensitive = false;
    bool ReplaceAutotext = true;
    bool RemoveExecChar = false;
    bool AutoPaste = true;
    bool SkipAutotext = false;
    bool Imune = false;
};

// Where the autotexts come from (the main phrase file's lookup lists).
class IAutotextCatalog {
public:
    virtual ~IAutotextCatalog() = default;
    // Changes whenever an autotext or regular expression is (un)registered.
    virtual quint64 Generation() const = 0;
    virtual void EnumerateAutotexts(const std::function<void(const QString& key, ItemHandle item)>& fn) const = 0;
    virtual void EnumerateRegExes(const std::function<void(const QString& pattern, ItemHandle item)>& fn) const = 0;
    virtual AutotextItemInfo ItemInfo(ItemHandle item) const = 0;
    // The item's left and right test (PrevChar: text before the autotext,
    // NextChar: the character after it, empty when there is none).
    virtual bool CheckAutotextPosition(ItemHandle item, const QString& AText, const QString& PrevChar,
                                       const QString& NextChar, bool& BadPostfix) const = 0;
    // Skip state: the recogniser consumes a pending skip and notes
    // autotexts followed by a character that does not close them.
    virtual void SetSkipAutotext(ItemHandle item, bool skip) = 0;
    virtual void NoteBadPostfix(ItemHandle item, const QString& typedText) = 0;
};
