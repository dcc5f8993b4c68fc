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

class DataNode;
class ExpansionEngine;
class PhraseRoot;

class StoreMacroNode;

class StoreMacroHost : public macro::MacroHost {
public:
    // engine: the insertion the macros run in (may be nullptr: no insertion
    // state, the system clipboard as it is).
    explicit StoreMacroHost(ExpansionEngine* engine = nullptr);
    ~StoreMacroHost() override;
    StoreMacroHost(const StoreMacroHost&) = delete;
    StoreMacroHost& operator=(const StoreMacroHost&) = delete;

    // The phrase store (nullptr while none is loaded). Must be called with
    // nullptr before the store goes away.
    void SetMainFile(PhraseRoot* main);
    PhraseRoot* MainFile() const { return m_main; }

    // The optional dialog of a failed action command (index, text); without
    // it the text goes to the log only. DialogSwitch tells whether the user
    // still wants an optional dialog (none set: always); when not, the
    // command's failure does not stop the phrase.
    std::function<void(int index, const QString& text)> OnDialogText;
    std::function<bool(int index)> DialogSwitch;
    // The sound of a program event (1: a menu of phrases opens).
    std::function<void(int index)> OnEventSound;

    // Several phrases for {#insert} and no item number: offers them (the
    // cursor popup); exactly one of the two callbacks follows.
    std::function<void(const std::vector<ItemHandle>& items, std::function<void(ItemHandle)> onChosen,
                       std::function<void()> onCancelled)>
        OnChoosePhrase;

    // Frees the views of nodes that were freed (between insertions).
    void DropFreedNodes();
    // The view of a store node (nullptr for nullptr).
    macro::MacroNode* NodeFor(DataNode* data);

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
    macro::MacroNode* choosePhrase(const QList<macro::MacroNode*>& items, int index, int waitMs,
                                   bool* cancelled) override;
    bool canShowDialog(int index) override { return DialogSwitch ? DialogSwitch(index) : true; }
    void showOptionalDialogText(int index, const QString& text) override;
    // The run-time windows and the desktop of the macro commands (not owned;
    // nullptr: the commands are not available).
    void SetUser(macro::MacroUser* user) { m_user = user; }
    void SetDesktop(macro::MacroDesktop* desktop) { m_desktop = desktop; }
    void SetServices(macro::MacroServices* services) { m_services = services; }
    macro::MacroUser* user() override { return m_user; }
    macro::MacroDesktop* desktop() override { return m_desktop; }
    macro::MacroServices* services() override { return m_services; }
    QString translate(int id) override;
    void log(const QString& text, int category) override;

private:
    friend class StoreMacroNode;
    void nodeFreed(DataNode* data);
    void forgetAllNodes();

    ExpansionEngine* m_engine;
    PhraseRoot* m_main = nullptr;
    macro::MacroUser* m_user = nullptr;
    macro::MacroDesktop* m_desktop = nullptr;
    macro::MacroServices* m_services = nullptr;
    std::function<void(DataNode*)> m_prevOnFreeData;
    std::unordered_map<DataNode*, std::unique_ptr<StoreMacroNode>> m_nodes;
    std::vector<std::unique_ptr<StoreMacroNode>> m_freed;
    DataNode* m_freedInserting = nullptr;
};

// The macro driver of the program: drops the views of freed nodes when an
// insertion starts that runs inside no other one.
class StoreMacroRunner : public macro::MacroRunner {
public:
    explicit StoreMacroRunner(StoreMacroHost& host) : macro::MacroRunner(host), m_host(host) {}
    void BeginMacroExpansion() override
    {
        if (m_depth++ == 0)
            m_host.DropFreedNodes();
        macro::MacroRunner::BeginMacroExpansion();
    }
    void EndMacroExpansion() override
    {
        macro::MacroRunner::EndMacroExpansion();
        if (m_depth > 0)
            --m_depth;
    }

private:
    StoreMacroHost& m_host;
    int m_depth = 0;
};
