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

class TCustomQuvData;
class TQuvMainFile;

// Index into the tree icon list for a node (expanded: the node's folder is
// shown open).
int TreeIconIndex(TCustomQuvData* item, bool expanded);
// The state line of a node's hint (empty for special files and separators).
QString TreeStateLine(TCustomQuvData* item);
// The count lines of a folder's hint.
QString TreeCountLines(TCustomQuvData* folder);
// The name of a phrase file's file (the last part of its path or address,
// never with a password); empty when it has no location yet.
class TCustomQuvFile;
QString PhraseFileName(const TCustomQuvFile* file);
// The node's hint: path, state line and count lines. pathThreshold: the path
// shows only when the main file holds at least that many items.
QString TreeNodeHint(TCustomQuvData* item, int pathThreshold);

class PhraseTreeModel : public QAbstractItemModel, public store::IStoreObserver {
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1, // the node (TCustomQuvData*)
        IconIndexRole,               // TreeIconIndex
        DataTypeRole,                // the node's data type
    };
    // Hints show the path only from this many items in the main file on.
    static constexpr int HintPathThreshold = 50;

    explicit PhraseTreeModel(QObject* parent = nullptr);
    ~PhraseTreeModel() override;

    // Shows this main file (nullptr: nothing); registers as its observer.
    void setMainFile(TQuvMainFile* main);
    TQuvMainFile* mainFile() const { return main_; }

    TCustomQuvData* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(TCustomQuvData* item) const;

    // The focused node shows its bare description, others their hotkey too.
    void setFocusedItem(TCustomQuvData* item);
    // Open folders show the open icon; the views report it.
    void setExpanded(TCustomQuvData* item, bool expanded);
    QList<TCustomQuvData*> expandedItems() const { return expanded_.values(); }
    // Nodes marked by a cut are drawn grey.
    void setCutItems(const QList<TCustomQuvData*>& items);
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
    void nodeAboutToBeInserted(TCustomQuvData* parent, int row) override;
    void nodeInserted(TCustomQuvData* node) override;
    void nodeAboutToBeRemoved(TCustomQuvData* node, TCustomQuvData* parent, int row) override;
    void nodeRemoved(TCustomQuvData* parent, int row) override;
    void nodeAboutToBeMoved(TCustomQuvData* node, TCustomQuvData* fromParent, int fromRow,
                            TCustomQuvData* toParent, int toRow) override;
    void nodeMoved(TCustomQuvData* node) override;
    void nodeChanged(TCustomQuvData* node, store::NodeChange what) override;

Q_SIGNALS:
    // A node and its subtree are about to leave the tree (freed or hidden).
    void itemAboutToBeRemoved(TCustomQuvData* item);
    // A description was typed in place.
    void descriptionEdited(TCustomQuvData* item);

private:
    QModelIndex parentIndex(TCustomQuvData* parent) const;
    void forgetSubtree(TCustomQuvData* item);

    TQuvMainFile* main_ = nullptr;
    TCustomQuvData* focused_ = nullptr;
    bool silent_ = false;
    bool bulk_ = false;
    bool moving_ = false;
    // The child asked for last (see index()); cleared by every change of shape.
    struct Cursor {
        TCustomQuvData* folder = nullptr;
        int row = -1;
        TCustomQuvData* node = nullptr;
    };
    mutable Cursor cursor_;
    QSet<TCustomQuvData*> expanded_;
    QSet<TCustomQuvData*> cut_;
    // The main file's data-update handler before this model took it.
    std::function<void(TCustomQuvData*)> prevDataUpdated_;
};
