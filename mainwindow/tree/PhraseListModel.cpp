/*
 * Shows the leaf nodes of the phrase tree model as a flat, single-column list. fill() walks the
 * tree depth-first and keeps a persistent tree index for each leaf, so the rows follow the tree's
 * own moves and renames. A removal in the tree resets this model and purge() drops the rows whose
 * indexes died. A tree reset empties the list. Only the top-left index of each tree data change is
 * looked up, which matches the single-row changes the tree model emits.
 */
#include "mainwindow/tree/PhraseListModel.h"

#include "mainwindow/tree/PhraseTreeModel.h"
#include "store/PhraseRoot.h"

PhraseListModel::PhraseListModel(PhraseTreeModel* tree, QObject* parent) : QAbstractProxyModel(parent), tree_(tree)
{
    QAbstractProxyModel::setSourceModel(tree);
    connect(tree, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { beginResetModel(); });
    connect(tree, &QAbstractItemModel::rowsRemoved, this, [this] {
        purge();
        endResetModel();
    });
    connect(tree, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(tree, &QAbstractItemModel::modelReset, this, [this] {
        rows_.clear();
        endResetModel();
    });
    connect(tree, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& a, const QModelIndex&) {
        const int r = rows_.indexOf(QPersistentModelIndex(a));
        if (r >= 0) Q_EMIT dataChanged(index(r, 0), index(r, 0));
    });
}

// Depth-first in tree order: folders add no row of their own, only the leaves below them at any
// depth; a null or non-container node adds nothing.
void PhraseListModel::collect(DataNode* node)
{
    auto* f = node && node->IsContainer() ? static_cast<ContainerNode*>(node) : nullptr;
    if (!f) return;
    for (int i = 0; i < f->TreeChildCount(); ++i) {
        DataNode* c = f->TreeChild(i);
        if (c->IsContainer()) collect(c);
        else rows_.append(QPersistentModelIndex(tree_->indexOf(c)));
    }
}

void PhraseListModel::fill(DataNode* root)
{
    beginResetModel();
    rows_.clear();
    // A leaf root becomes a one-row list; a null root with no main file leaves the list empty.
    if (!root) root = static_cast<DataNode*>(tree_->mainFile());
    if (root && !root->IsContainer()) rows_.append(QPersistentModelIndex(tree_->indexOf(root)));
    else collect(root);
    endResetModel();
}

void PhraseListModel::clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// Qt invalidates the persistent indexes of removed tree rows, so this keeps only the rows whose
// nodes are still in the tree.
void PhraseListModel::purge()
{
    rows_.removeIf([](const QPersistentModelIndex& i) { return !i.isValid(); });
}

DataNode* PhraseListModel::itemAt(int row) const
{
    // An out-of-range row gives nullptr.
    return row >= 0 && row < rows_.size() ? tree_->itemOf(rows_[row]) : nullptr;
}

int PhraseListModel::rowOf(DataNode* item) const
{
    // Linear scan; -1 when the node has no row.
    for (int i = 0; i < rows_.size(); ++i)
        if (tree_->itemOf(rows_[i]) == item) return i;
    return -1;
}

QModelIndex PhraseListModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= rows_.size()) return {};
    return rows_[proxyIndex.row()];
}

QModelIndex PhraseListModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    // Linear search by persistent-index equality; a tree index with no row here maps to an invalid
    // index.
    const int r = rows_.indexOf(QPersistentModelIndex(sourceIndex));
    return r < 0 ? QModelIndex() : index(r, 0);
}

QModelIndex PhraseListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= rows_.size()) return {};
    return createIndex(row, 0);
}

QModelIndex PhraseListModel::parent(const QModelIndex&) const { return {}; }
int PhraseListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }
int PhraseListModel::columnCount(const QModelIndex&) const { return 1; }

QVariant PhraseListModel::data(const QModelIndex& index, int role) const
{
    const QModelIndex src = mapToSource(index);
    if (!src.isValid()) return {};
    // With threshold 0 the hint always starts with the path, so the text before the first '\r' is
    // the path alone, without state or count lines.
    if (role == Qt::ToolTipRole) return TreeNodeHint(tree_->itemOf(src), 0).section(QLatin1Char('\r'), 0, 0);
    return src.data(role);
}

Qt::ItemFlags PhraseListModel::flags(const QModelIndex& index) const
{
    // Not editable in the list.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
