#pragma once
// The phrase tree as a Qt item model. It reads the store's tree directly
// (TreeChild/TreeRow of each node; the main file is the invisible root) and
// forwards the store's change announcements, so it keeps no copy of the tree
// and children are only asked for when a view expands their parent. An
// index's internal pointer is the node itself.
#include "store/StoreInterfaces.h"

#include <QAbstractItemModel>
#include <QSet>
#include <functional>

class DataNode;
class PhraseRoot;

// Index into the tree icon list for a node (expanded: the node's folder is
// shown open).
int TreeIconIndex(DataNode* item, bool expanded);
// The state line of a node's hint (empty for special files and separators).
QString TreeStateLine(DataNode* item);
// The count lines of a folder's hint.
QString TreeCountLines(DataNode* folder);
// The name of a phrase file's file (the last part of its path or address,
// never with a password); empty when it has no location yet.
class FileNode;
QString PhraseFileName(const FileNode* file);
// The node's hint: path, state line and count lines. pathThreshold: the path
// shows only when the main file holds at least that many items.
QString TreeNodeHint(DataNode* item, int pathThreshold);
// Whether the user may give the node another description: not a separator,
// not a phrase file (whose description is the name of its kind of location
// and comes back at every load), and the node may be changed.
bool MayRename(DataNode* item);

class PhraseTreeModel : public QAbstractItemModel, public store::IStoreObserver {
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1, // the node (DataNode*)
        IconIndexRole,               // TreeIconIndex
        DataTypeRole,                // the node's data type
    };
    // Hints show the path only from this many items in the main file on.
    static constexpr int HintPathThreshold = 50;

    explicit PhraseTreeModel(QObject* parent = nullptr);
    ~PhraseTreeModel() override;

    // Shows this main file (nullptr: nothing); registers as its observer.
    void setMainFile(PhraseRoot* main);
    PhraseRoot* mainFile() const { return main_; }

    DataNode* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(DataNode* item) const;

    // The focused node shows its bare description, others their hotkey too.
    void setFocusedItem(DataNode* item);
    // Open folders show the open icon; the views report it.
    void setExpanded(DataNode* item, bool expanded);
    QList<DataNode*> expandedItems() const { return expanded_.values(); }
    // Nodes marked by a cut are drawn grey.
    void setCutItems(const QList<DataNode*>& items);
    // A change of many rows by the window's own command: one reset instead
    // of a notification per row. Nothing may show a dialog in between.
    void beginBulk();
    void endBulk();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // store::IStoreObserver
    void nodeAboutToBeInserted(DataNode* parent, int row) override;
    void nodeInserted(DataNode* node) override;
    void nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row) override;
    void nodeRemoved(DataNode* parent, int row) override;
    void nodeAboutToBeMoved(DataNode* node, DataNode* fromParent, int fromRow,
                            DataNode* toParent, int toRow) override;
    void nodeMoved(DataNode* node) override;
    void nodeChanged(DataNode* node, store::NodeChange what) override;

Q_SIGNALS:
    // A node and its subtree are about to leave the tree (freed or hidden).
    void itemAboutToBeRemoved(DataNode* item);
    // A description was typed in place.
    void descriptionEdited(DataNode* item);

private:
    QModelIndex parentIndex(DataNode* parent) const;
    void forgetSubtree(DataNode* item);

    PhraseRoot* main_ = nullptr;
    DataNode* focused_ = nullptr;
    bool silent_ = false;
    bool bulk_ = false;
    bool moving_ = false;
    // The child asked for last (see index()); cleared by every change of shape.
    struct Cursor {
        DataNode* folder = nullptr;
        int row = -1;
        DataNode* node = nullptr;
    };
    mutable Cursor cursor_;
    QSet<DataNode*> expanded_;
    QSet<DataNode*> cut_;
    // The main file's data-update handler before this model took it.
    std::function<void(DataNode*)> prevDataUpdated_;
};
