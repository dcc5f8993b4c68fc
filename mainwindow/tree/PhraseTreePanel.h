#pragma once
// The left panel of the main window: the label, the phrase tree and the flat
// list view at the same place (one of them visible), their models and the
// node commands working on their selection.
#include "mainwindow/tree/NodeCommands.h"
#include "store/ContainerNode.h"

#include <QWidget>
#include <functional>

class QLabel;
class QListView;
class QModelIndex;
class QStackedWidget;
class QTreeView;
class NodeClipboard;
class PhraseTreeView;
class PhraseListModel;
class PhraseTreeModel;
class PhraseRoot;

class PhraseTreePanel : public QWidget, public INodeCommandHost {
    Q_OBJECT
public:
    enum ViewMode { tvmNormal = 0, tvmList = 1 };

    explicit PhraseTreePanel(QWidget* parent = nullptr);
    ~PhraseTreePanel() override;

    void SetMainFile(PhraseRoot* main);
    PhraseTreeModel* Model() const { return model_; }
    PhraseListModel* ListModel() const { return list_; }
    QTreeView* Tree() const;
    // Where the item's icon and text are drawn in the tree, on screen, the
    // right edge kept inside the tree; empty while the row is not visible.
    QRect NodeScreenRect(DataNode* item) const;
    PhraseTreeView* TreeView() const { return tree_; }
    QListView* List() const { return listView_; }
    NodeCommands* Commands() const { return commands_; }
    NodeClipboard* Clipboard() const { return clipboard_; }
    QAction* ListViewAct() const { return listViewAct_; }

    ViewMode Mode() const { return mode_; }
    void SetMode(ViewMode mode);
    // The item whose page is shown (the focused node of the visible view).
    DataNode* LastSelected() const { return standIn_ ? standIn_ : lastSelected_; }
    // While set, the selection reads as this one node (LastSelected,
    // FocusedItem, SelectedItems), the views left as they are: the window
    // works out what its commands could do for a node without selecting it.
    void SetStandIn(DataNode* item) { standIn_ = item; }
    void TranslateUI();

    // Questions and messages; tests and the window set them. Unset: the
    // components' dialogs.
    std::function<bool(const QString& caption, const QString& text)> askYesNo;
    std::function<bool()> confirmDelete;
    std::function<void(const QString& text)> showMessage;
    std::function<bool()> ctrlHeld;

    // INodeCommandHost. The selected nodes leave out those whose folder is
    // selected too: every command takes a folder with what lies below it.
    QList<DataNode*> SelectedItems() const override;
    DataNode* FocusedItem() const override;
    void SelectOnly(DataNode* item) override;
    void SelectItems(const QList<DataNode*>& items) override;
    void ClearSelection() override;
    void BeginBulk() override;
    void EndBulk() override;
    void ExpandAll(bool expand) override;
    void Expand(DataNode* item) override;
    void EditInPlace(DataNode* item) override;
    bool CtrlHeld() const override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    bool ConfirmDelete() override;
    void ShowMessage(const QString& text) override;

Q_SIGNALS:
    // The focused node changed (nullptr: none); the page and the status follow.
    void selectionChanged(DataNode* item);
    // Phrase files dropped from a file manager.
    void openFiles(const QStringList& paths);
    void importFiles(const QStringList& paths, ContainerNode* folder);

private:
    void updateSelection();
    // Drops from the tree's selection the rows that lie on another level
    // than the focused node.
    void keepSelectionOnOneLevel();
    void onItemRemoved(DataNode* item);
    QModelIndex treeIndex(DataNode* item) const;

    QLabel* rootLbl_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    PhraseTreeView* tree_ = nullptr;
    QListView* listView_ = nullptr;
    PhraseTreeModel* model_ = nullptr;
    PhraseListModel* list_ = nullptr;
    NodeCommands* commands_ = nullptr;
    NodeClipboard* clipboard_ = nullptr;
    QAction* listViewAct_ = nullptr;
    ViewMode mode_ = tvmNormal;
    DataNode* lastSelected_ = nullptr;
    DataNode* standIn_ = nullptr;
    bool trimming_ = false;
};
