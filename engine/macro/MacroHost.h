#pragma once
// What the macro language needs of the rest of the program, as small
// interfaces: the phrase tree (MacroNode, reached through MacroHost), the
// clock, the clipboard, the environment, the user's identity, the user
// (dialogs of later commands) and the log. The main window implements them;
// tests use recording fakes on a virtual clock.
#include "engine/ItemHandle.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace macro {

class MacroUser;
class MacroDesktop;
class MacroServices;

// Node data types of the phrase tree, as the store reports them.
enum MacroNodeType : int {
    NodeMainFile = 1,
    NodeFile = 2,
    NodeFolder = 3,
    NodePhrase = 4,
    NodeVariable = 5,
    NodeSeparator = 6,
    NodeSpecialFile = 7,
};

// One node of the phrase tree as the macro commands see it.
class MacroNode {
public:
    virtual ~MacroNode() = default;
    virtual int nodeType() const = 0;
    bool isPhrase() const { return nodeType() == NodePhrase; }
    bool isVariable() const { return nodeType() == NodeVariable; }
    bool isContainer() const
    {
        int t = nodeType();
        return t == NodeMainFile || t == NodeFile || t == NodeFolder || t == NodeSpecialFile;
    }

    // Phrases.
    virtual QString plainText() const = 0;
    virtual QString htmlText() const = 0; // empty when the phrase has none
    virtual QString description() const = 0;
    // Replaces description and plain text (the store's SetData).
    virtual void setData(const QString& description, const QString& plainText) = 0;
    virtual void setAutotext(const QString& autotext) = 0;
    // What the phrase was last called with (autotext, prefix, postfix).
    virtual QString lastExecAutotext() const { return {}; }
    virtual QString lastExecPrefix() const { return {}; }
    virtual QString lastExecPostfix() const { return {}; }

    // Variables.
    virtual qint64 value() const = 0;
    virtual void setValue(qint64 value) = 0;
    virtual void setIncrement(qint64 increment) = 0;
    // Advances the variable by its increment (after its value was used).
    virtual void updateValue() = 0;

    // Removes the node from the tree and frees it.
    virtual void deleteNode() = 0;

    // Whether the user may change the node (a phrase or variable, or a
    // folder to put items into); what a command may not change it refuses
    // with its message.
    virtual bool mayChange() const { return true; }

    // The store's own node behind this one (what the insertion engine
    // inserts), or a null handle.
    virtual ItemHandle storeItem() const { return {}; }
};

// Fields of one control of the run-time fill-in form.
struct MacroFormControl {
    int type = 0;     // -1 form settings, 0 text, 1 separator, 3 edit, 4 check, 5 radio, 6 combo
    QString options;  // expanded options text
};

class MacroHost {
public:
    virtual ~MacroHost() = default;

    // ---- clock ----
    virtual QDateTime now() = 0;
    // Milliseconds of a monotonic clock.
    virtual qint64 tickCount() = 0;

    // ---- system ----
    virtual QString environmentVariable(const QString& name) = 0; // null when undefined
    virtual QString clipboardText() = 0;
    // Puts back the user's clipboard saved during the insertion (no force).
    virtual void restoreClipboard() {}
    virtual QString userName() = 0;
    // Seed of the random numbers of {#rnd}; read once.
    virtual quint64 randomSeed() { return quint64(QDateTime::currentMSecsSinceEpoch()); }

    // ---- phrase store (the main phrase file) ----
    virtual bool hasMainFile() = 0;
    virtual MacroNode* mainFile() = 0;
    // All items with exactly this autotext, in the store's order.
    virtual QList<MacroNode*> findAutotext(const QString& autotext) = 0;
    // New node of the given type at the front of container, with the access
    // check; nullptr when refused. The owner is the current user.
    virtual MacroNode* insertNew(MacroNode* container, int nodeType, const QString& description) = 0;

    // ---- current insertion ----
    virtual QString insertionAutotext() { return {}; } // autotext the insertion was called by
    virtual MacroNode* insertedPhrase() { return nullptr; }
    virtual int typedCharCount() { return 0; }
    virtual void resetTypedCharCount() {}

    // ---- the user ----
    // Picks one of items for {#insert}: index -1 none given, -2 random,
    // otherwise the index. nullptr with *cancelled set when the user
    // cancelled a choice.
    virtual MacroNode* choosePhrase(const QList<MacroNode*>& items, int index, int waitMs, bool* cancelled);
    // Plays the program's event sound Index.
    virtual void playEventSound(int index) {}
    // Optional dialogs the user can switch off.
    virtual bool canShowDialog(int index) { return true; }
    virtual void showOptionalDialogText(int index, const QString& text) {}
    // The run-time fill-in form: true when the user pressed OK (values, one
    // per control, in order); false when cancelled or not available. By
    // default the form of user().
    virtual bool showForm(const QList<MacroFormControl>& controls, QStringList& values);
    // The windows that ask the user and the desktop the commands act on
    // (MacroUser.h); nullptr where the program has none (the commands then
    // answer that they are not available).
    virtual MacroUser* user() { return nullptr; }
    virtual MacroDesktop* desktop() { return nullptr; }
    // Mail, web services, directory, page loads (MacroServices.h); nullptr:
    // those commands are not available.
    virtual MacroServices* services() { return nullptr; }

    // ---- texts and log ----
    virtual QString translate(int id) = 0;
    // category as the logger's (0 general, 7 timing ...)
    virtual void log(const QString& text, int category) {}
};

} // namespace macro
