#pragma once
// The commands that create, rename, delete, move, sort, expand and collapse
// nodes of the phrase tree. Each is one QAction, shared by the ribbon, the
// menus and the keyboard; its enabled state follows the focused node's kind
// and permissions (UpdateState). Every command checks the item's and its
// parent's rights before it changes anything; items it may not change are
// skipped and counted in one message.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "store/NodeTypes.h"

class QAction;
class QMenu;
class DataNode;
class ContainerNode;

// What the commands need of the window.
class INodeCommandHost {
public:
    virtual ~INodeCommandHost() = default;
    // The selected nodes in tree order, and the focused one.
    virtual QList<DataNode*> SelectedItems() const = 0;
    virtual DataNode* FocusedItem() const = 0;
    // Selects the node alone (its parents expanded) and focuses it.
    virtual void SelectOnly(DataNode* item) = 0;
    virtual void SelectItems(const QList<DataNode*>& items) = 0;
    // Nothing selected or focused (before many nodes go at once).
    virtual void ClearSelection() = 0;
    // Around a change of many nodes: the views reload once at the end.
    virtual void BeginBulk() {}
    virtual void EndBulk() {}
    virtual void ExpandAll(bool expand) = 0;
    virtual void Expand(DataNode* item) = 0;
    virtual void EditInPlace(DataNode* item) = 0;
    virtual bool CtrlHeld() const = 0;
    // Yes/No question, No the default; true for Yes.
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
    // The optional delete confirmation; true when the delete may go on.
    virtual bool ConfirmDelete() = 0;
    virtual void ShowMessage(const QString& text) = 0;
};

class PhraseRoot;

// Around a change of the tree by a command: the signal (the window switches
// the program off meanwhile) and the main file's update bracket, both closed
// also when an exception passes.
class TreeChangeBracket {
public:
    TreeChangeBracket(PhraseRoot* main, std::function<void(bool)> signal);
    ~TreeChangeBracket();
    TreeChangeBracket(const TreeChangeBracket&) = delete;
    TreeChangeBracket& operator=(const TreeChangeBracket&) = delete;

private:
    PhraseRoot* main_;
    std::function<void(bool)> signal_;
};

// What a node allows, as the command state sees it.
struct NodeRights {
    bool canChange = false;    // the node may be changed, its file idle
    bool canChangeSub = false; // the same, a failed lock ignored
    bool canDelete = false;
    bool canSort = false;
    bool readOnlyFile = false;
};
NodeRights RightsOf(DataNode* node);
// The message of a command that skipped items the user may not change.
QString SkippedItemsText(int skipped);
// The node may be changed structurally (moved, deleted) and so may its folder.
bool MayRemoveNode(DataNode* node);
// What the tree says when the user asks to remove (Del, Ctrl+X) or rename
// (F2) a node he may not change: the page's words; empty when the command
// is off for another reason (a phrase file, a separator) or allowed.
QString RefusedChangeText(DataNode* node, bool removal);

class NodeCommands : public QObject {
    Q_OBJECT
public:
    NodeCommands(INodeCommandHost* host, QObject* parent = nullptr);

    QAction* NewFolderAct = nullptr;
    QAction* NewPhraseAct = nullptr;
    QAction* NewVarAct = nullptr;
    QAction* NewSepAct = nullptr;
    // A phrase that starts as formatted text, and one holding a picture
    // from a file (asked with choosePicture).
    QAction* NewRTFPhraseAct = nullptr;
    QAction* NewBmpPhraseAct = nullptr;
    // The picture file for a new picture phrase; empty when cancelled.
    // Unset: the file dialog.
    std::function<QString()> choosePicture;
    QAction* RenameAct = nullptr;
    QAction* DelAct = nullptr;
    QAction* UpAct = nullptr;
    QAction* DownAct = nullptr;
    QAction* SortAscAct = nullptr;
    QAction* SortDescAct = nullptr;
    QAction* ExpandAllAct = nullptr;
    QAction* CollapseAllAct = nullptr;
    // Checked: the sort commands sort the folders below too.
    QAction* SortSubfoldersAct = nullptr;
    QList<QAction*> Actions() const;
    // The sort menu: A -> Z, Z -> A, then by name, autotext or text each
    // alphabetically or by length, and the sub-folder switch.
    void FillSortMenu(QMenu* menu);

    // Enables the actions for the focused node.
    void UpdateState();
    // Captions from the language file.
    void Translate();

    // The commands (also reachable without the actions).
    // descId: the default description's text number (0: by the kind).
    DataNode* NewItem(int dataType, int descId = 0);
    DataNode* NewFormattedPhrase();
    // A phrase with the picture of the file (PNG, JPEG or BMP); a file that
    // is no such picture is said and creates nothing.
    DataNode* NewPicturePhrase(const QString& path);
    int DeleteSelected();
    // Up or down one place (the first goes to the end, the last to the
    // front); toEnd: to the top or bottom of the folder. Without toEnd,
    // Ctrl held (a Ctrl+click on the command) decides.
    void MoveSelected(bool up);
    void MoveSelected(bool up, bool toEnd);
    // Folders first, then by the field (0 name, 1 autotext, 2 text) and the
    // mode (0 alphabetical, 1 by length); recursive: every folder below too.
    void SortSelected(bool descending);
    void SortSelected(bool descending, SortBy field, SortMethod mode, bool recursive);
    // A new phrase's typed description: dashes and underscores make it a
    // separator, a whole number a counter variable starting there (after a
    // question). True when the phrase was replaced.
    bool CheckNewDescription(DataNode* phrase, const QString& text);
    // Replaces the phrase by a counter variable with this start and increment.
    DataNode* MakeCounterVariable(DataNode* phrase, int start, int increment);

Q_SIGNALS:
    // Before and after a change of the tree by a command (the window switches
    // the program off meanwhile).
    void changing(bool begin);
    // A new item was made and selected alone: the window puts the focus in
    // its page's description field with the default name selected, so that
    // the first key typed replaces it (not for separators, which have none).
    void itemCreated(DataNode* item);

private:
    void reportSkipped(int skipped);
    DataNode* insertAt(ContainerNode* folder, DataNode* prev, int dataType, const QString& desc);

    INodeCommandHost* host_;
};
