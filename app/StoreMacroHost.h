#pragma once
// The macro language's access to the running program: the phrase store
// (autotext look-up, variables, new and changed phrases), the clipboard as
// the user left it, the translator, the clock, the user's identity and the
// state of the insertion the expansion engine is running.
//
// Nodes handed to the macro commands are small views of the store's nodes.
// A view whose node is freed (by a command or by the store) turns into an
// empty stand-in and is dropped at the start of the next insertion, so the
// expansion never reaches a freed node.
#include "engine/macro/MacroHost.h"
#include "engine/macro/MacroRunner.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TCustomQuvData;
class TExpansionEngine;
class TQuvMainFile;

class TStoreMacroNode;

class TStoreMacroHost : public macro::MacroHost {
public:
    // engine: the insertion the macros run in (may be nullptr: no insertion
    // state, the system clipboard as it is).
    explicit TStoreMacroHost(TExpansionEngine* engine = nullptr);
    ~TStoreMacroHost() override;
    TStoreMacroHost(const TStoreMacroHost&) = delete;
    TStoreMacroHost& operator=(const TStoreMacroHost&) = delete;

    // The phrase store (nullptr while none is loaded). Must be called with
    // nullptr before the store goes away.
    void SetMainFile(TQuvMainFile* main);
    TQuvMainFile* MainFile() const { return fMain; }

    // The optional dialog of a failed action command (index, text); without
    // it the text goes to the log only.
    std::function<void(int index, const QString& text)> OnDialogText;

    // Frees the views of nodes that were freed (between insertions).
    void DropFreedNodes();
    // The view of a store node (nullptr for nullptr).
    macro::MacroNode* NodeFor(TCustomQuvData* data);

    // clock
    QDateTime now() override;
    qint64 tickCount() override;
    // system
    QString environmentVariable(const QString& name) override;
    QString clipboardText() override;
    QString userName() override;
    // phrase store
    bool hasMainFile() override;
    macro::MacroNode* mainFile() override;
    QList<macro::MacroNode*> findAutotext(const QString& autotext) override;
    macro::MacroNode* insertNew(macro::MacroNode* container, int nodeType, const QString& description) override;
    // current insertion
    QString insertionAutotext() override;
    macro::MacroNode* insertedPhrase() override;
    int typedCharCount() override;
    void resetTypedCharCount() override;
    // user and log
    void showOptionalDialogText(int index, const QString& text) override;
    // The run-time windows and the desktop of the macro commands (not owned;
    // nullptr: the commands are not available).
    void SetUser(macro::MacroUser* user) { fUser = user; }
    void SetDesktop(macro::MacroDesktop* desktop) { fDesktop = desktop; }
    macro::MacroUser* user() override { return fUser; }
    macro::MacroDesktop* desktop() override { return fDesktop; }
    QString translate(int id) override;
    void log(const QString& text, int category) override;

private:
    friend class TStoreMacroNode;
    void nodeFreed(TCustomQuvData* data);
    void forgetAllNodes();

    TExpansionEngine* fEngine;
    TQuvMainFile* fMain = nullptr;
    macro::MacroUser* fUser = nullptr;
    macro::MacroDesktop* fDesktop = nullptr;
    std::function<void(TCustomQuvData*)> fPrevOnFreeData;
    std::unordered_map<TCustomQuvData*, std::unique_ptr<TStoreMacroNode>> fNodes;
    std::vector<std::unique_ptr<TStoreMacroNode>> fFreed;
    TCustomQuvData* fFreedInserting = nullptr;
};

// The macro driver of the program: drops the views of freed nodes when an
// insertion starts that runs inside no other one.
class TStoreMacroRunner : public macro::TMacroRunner {
public:
    explicit TStoreMacroRunner(TStoreMacroHost& host) : macro::TMacroRunner(host), fHost(host) {}
    void BeginMacroExpansion() override
    {
        if (fDepth++ == 0)
            fHost.DropFreedNodes();
        macro::TMacroRunner::BeginMacroExpansion();
    }
    void EndMacroExpansion() override
    {
        macro::TMacroRunner::EndMacroExpansion();
        if (fDepth > 0)
            --fDepth;
    }

private:
    TStoreMacroHost& fHost;
    int fDepth = 0;
};
