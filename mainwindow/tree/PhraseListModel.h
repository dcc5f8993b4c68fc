#pragma once
// The flat list view: the phrases, variables and separators below one node
// of the phrase tree, in tree order, as one list. It holds persistent indexes
// of the tree model (no copy of the nodes), follows renames and drops entries
// whose nodes leave the tree.
#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

class PhraseTreeModel;
class DataNode;

class PhraseListModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit PhraseListModel(PhraseTreeModel* tree, QObject* parent = nullptr);

    // Fills the list with the leaves below root (the whole tree for nullptr).
    void fill(DataNode* root);
    void clear();
    DataNode* itemAt(int row) const;
    int rowOf(DataNode* item) const;

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void collect(DataNode* folder);
    void purge();

    PhraseTreeModel* tree_;
    QList<QPersistentModelIndex> rows_;
};
