/*
 * Exposes the store's phrase tree to Qt views and turns the store's observer announcements into Qt
 * row signals. The free functions derive the icon index, the state and count lines and the tooltip
 * text of a node from its state flags. Inside setMainFile and between beginBulk and endBulk,
 * silent_ suppresses the per-row signals because a model reset covers them. cursor_ caches the
 * last child handed out by index() and is cleared on every change of shape. The sets of expanded
 * and cut nodes and the focused node are pruned when a subtree leaves, so they hold no pointers to
 * removed nodes.
 */
#include "mainwindow/tree/PhraseTreeModel.h"

#include "foundation/HotkeyWord.h"
#include "mainwindow/Texts.h"
#include "mainwindow/tree/TreeIcons.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"

#include <QBrush>
#include <algorithm>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QThread>

namespace {

// Null for a null or non-container node, so callers treat leaves as having no children.
ContainerNode* modelFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

bool cannotChange(DataNode* d) { return !d->CheckCanChange(false, true); }

// Replaces every "%s" when the text has one, otherwise every "%d"; for example "%d phrases" with
// "9" gives "9 phrases".
QString fmt(int id, const QString& arg)
{
    QString t = MwText(id);
    return t.contains(QLatin1String("%s")) ? t.replace(QLatin1String("%s"), arg)
                                           : t.replace(QLatin1String("%d"), arg);
}

} // namespace

int TreeIconIndex(DataNode* item, bool expanded)
{
    if (!item) return -1;
    switch (item->DataType()) {
    // The type maps to a slot 48 to 51; an out-of-range type falls back to 48, and type 2, for
    // example, gives 48 + 3 = 51.
    case NodeType::Extended: {
        // Icons are ordered clipboard, last used, last sentences, autocorrect.
        static const int byType[4] = {0, 1, 3, 2};
        const int t = static_cast<SpecialPhraseFile*>(item)->ExType();
        return 48 + (t >= 0 && t < 4 ? byType[t] : 0);
    }
    case NodeType::File:
    case NodeType::MainFile: {
        auto* f = static_cast<FileNode*>(item);
        // Eight icons per file location; the first matching state wins, so a file at location 1
        // that is read-only but not cache-loaded or blocked gets 8 + 5 = 13.
        const int base = 8 * f->FileLocation();
        if (f->CacheLoaded()) return base + 1;
        if (f->BlockWrite()) return base + 7;
        if (f->IsReadOnly()) return base + 5;
        if (!f->Active()) return base + 3;
        if (f->Permissions() && f->Permissions()->AccessWritesEnabled()) return base + 2;
        if (f->PassEnabled()) return base + 6;
        return base;
    }
    case NodeType::Folder:
    case NodeType::TEGroup: {
        auto* f = static_cast<ContainerNode*>(item);
        // Closed folders use 52 to 56 and open ones 64 to 68, so setExpanded must refresh the
        // icon.
        const int base = expanded ? 64 : 52;
        if (f->Permissions() && f->Permissions()->AccessWritesEnabled()) return base + 1;
        if (cannotChange(f)) return base + 4;
        if (!f->Active()) return base + 2;
        return base;
    }
    case NodeType::Phrase:
    case NodeType::TEData:
        // The node's own icon or 76 by default, two slots on when the node cannot be changed.
        return (item->IconIndex() < 0 ? 76 : item->IconIndex()) + (cannotChange(item) ? 2 : 0);
    case NodeType::Variable:
        return 91 + (cannotChange(item) ? 2 : 0);
    case NodeType::Separator:
        return 94;
    default:
        return -1;
    }
}

QString TreeStateLine(DataNode* item)
{
    if (!item) return {};
    switch (item->DataType()) {
    case NodeType::File:
    case NodeType::MainFile: {
        auto* f = static_cast<FileNode*>(item);
        // The first matching state is the one shown; files test read-only directly, folders and
        // leaves through CheckCanChange.
        if (f->BlockReason() >= 2) return MwText(2963);
        if (f->IsReadOnly()) return MwText(27);
        if (!f->Active()) return MwText(2965);
        return {};
    }
    case NodeType::Folder:
    case NodeType::TEGroup: {
        auto* f = static_cast<ContainerNode*>(item);
        if (!f->CheckCanChange(false, false)) return MwText(27);
        if (!f->Active()) return MwText(2965);
        return {};
    }
    case NodeType::Phrase:
    case NodeType::Variable:
    case NodeType::TEData:
        return item->CheckCanChange(false, false) ? QString() : MwText(27);
    default:
        return {};
    }
}

QString TreeCountLines(DataNode* folder)
{
    ContainerNode* f = modelFolder(folder);
    if (!f) return {};
    QString s;
    // Total minus folders counts the non-folder items. For example, 12 in all with 3 folders gives
    // the line for 9 items and the line for 3 folders joined by "\r\n"; a zero count leaves its
    // line out, so both zero gives empty.
    const int items = f->TotalCount() - f->FolderCount();
    if (items > 0) s = fmt(1014, QString::number(items));
    if (f->FolderCount() > 0) {
        if (!s.isEmpty()) s += QStringLiteral("\r\n");
        s += fmt(1015, QString::number(f->FolderCount()));
    }
    return s;
}

QString PhraseFileName(const FileNode* file)
{
    if (!file) return {};
    // Location 0 keeps '?' and '#' as part of the name.
    QString where = file->GetCurrentFile(false);
    // An address's query or fragment is no part of the file's name.
    if (file->FileLocation() != 0) where = where.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    while (where.endsWith(QLatin1Char('/')) || where.endsWith(QLatin1Char('\\'))) where.chop(1);
    // With no separator both searches give -1, so mid(0) returns the whole text;
    // "dir/list.xml?a#b" at another location gives "list.xml".
    const qsizetype cut = std::max(where.lastIndexOf(QLatin1Char('/')), where.lastIndexOf(QLatin1Char('\\')));
    return where.mid(cut + 1);
}

QString TreeNodeHint(DataNode* item, int pathThreshold)
{
    if (!item) return {};
    PhraseRoot* main = item->ParentMainFile();
    // A main file below the threshold, or none, gives an empty hint as a whole, not just one
    // without the path.
    if (pathThreshold > 0 && (!main || main->TotalCount() < pathThreshold)) return {};
    QStringList names;
    // Names from the node up to, but not including, the main file, so the invisible root never
    // appears in the path.
    for (DataNode* p = item; p && p->DataType() != NodeType::MainFile; p = p->ParentData())
        names.prepend(p->Description());
    // Lines are separated by '\r': data() turns them into '\n' for tooltips and the list model
    // keeps only the first line.
    QString hint = names.join(QStringLiteral(" \u00bb "));
    const QString state = TreeStateLine(item);
    if (!state.isEmpty()) hint += QLatin1Char('\r') + state;
    const QString counts = TreeCountLines(item);
    if (!counts.isEmpty()) hint += QLatin1Char('\r') + counts;
    return hint;
}

PhraseTreeModel::PhraseTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

PhraseTreeModel::~PhraseTreeModel()
{
    // Unregisters and restores the main file's update handler, whose lambda captures this, before
    // the model is destroyed.
    setMainFile(nullptr);
}

void PhraseTreeModel::setMainFile(PhraseRoot* main)
{
    if (main == main_) return;
    // The store builds the shown tree for its first observer and announces it
    // row by row (and takes it down for the last one leaving): inside the
    // reset those announcements are not forwarded.
    beginResetModel();
    // The cached child, focused node and expanded set point into the old tree and are dropped with
    // it.
    cursor_ = {};
    silent_ = true;
    if (main_) {
        main_->RemoveObserver(this);
        main_->OnDataUpdated = std::move(prevDataUpdated_);
        prevDataUpdated_ = nullptr;
    }
    main_ = main;
    focused_ = nullptr;
    expanded_.clear();
    if (main_) {
        main_->AddObserver(this);
        // A node's data changed without a change of the tree (a counter
        // advanced by an insertion): a change of its row like any other.
        // A file's loader thread tells its end too; the window follows
        // that load on the main thread.
        prevDataUpdated_ = std::move(main_->OnDataUpdated);
        // The previous handler is chained first and restored on detach, so other listeners keep
        // working.
        main_->OnDataUpdated = [this](DataNode* d) {
            if (prevDataUpdated_) prevDataUpdated_(d);
            // A call from another thread still reaches the previous handler but emits no row
            // change from here.
            if (d && QThread::currentThread() == thread()) nodeChanged(d, store::NodeChange::Display);
        };
    }
    silent_ = false;
    endResetModel();
}

DataNode* PhraseTreeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<DataNode*>(index.internalPointer()) : nullptr;
}

QModelIndex PhraseTreeModel::indexOf(DataNode* item) const
{
    // The main file is the invisible root and has no index; a node outside the shown tree or with
    // a negative row gets none either.
    if (!item || !main_ || item == main_ || !item->TreeNode()) return {};
    const int row = item->TreeRow();
    return row < 0 ? QModelIndex() : createIndex(row, 0, item);
}

QModelIndex PhraseTreeModel::parentIndex(DataNode* parent) const
{
    return parent == main_ ? QModelIndex() : indexOf(parent);
}

void PhraseTreeModel::setFocusedItem(DataNode* item)
{
    if (item == focused_) return;
    const QModelIndex old = indexOf(focused_);
    focused_ = item;
    // Both rows are refreshed because the display text gains or loses the hotkey suffix with
    // focus.
    if (old.isValid()) Q_EMIT dataChanged(old, old, {Qt::DisplayRole});
    const QModelIndex now = indexOf(item);
    if (now.isValid()) Q_EMIT dataChanged(now, now, {Qt::DisplayRole});
}

void PhraseTreeModel::setExpanded(DataNode* item, bool expanded)
{
    // Unchanged state emits nothing.
    if (!item || expanded == expanded_.contains(item)) return;
    if (expanded) expanded_.insert(item);
    else expanded_.remove(item);
    const QModelIndex i = indexOf(item);
    if (i.isValid()) Q_EMIT dataChanged(i, i, {Qt::DecorationRole, IconIndexRole});
}

void PhraseTreeModel::beginBulk()
{
    // A call while already silent (inside setMainFile or another bulk) leaves bulk_ false, so the
    // matching endBulk does nothing and no reset is left half-open.
    if (bulk_ || silent_) return;
    beginResetModel();
    cursor_ = {};
    bulk_ = silent_ = true;
}

void PhraseTreeModel::endBulk()
{
    if (!bulk_) return;
    bulk_ = silent_ = false;
    cursor_ = {};
    endResetModel();
}

QModelIndex PhraseTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!main_ || column != 0 || row < 0) return {};
    ContainerNode* f = modelFolder(parent.isValid() ? itemOf(parent) : main_);
    if (!f) return {};
    // Views walk rows in order: the next row is one step from the last one
    // asked for, instead of a walk from the folder's first child.
    DataNode* child = nullptr;
    // For example, after row 0 of a folder, row 1 is found by one step from the cached node; any
    // other row falls back to TreeChild(row).
    if (cursor_.folder == f && cursor_.node && row == cursor_.row) child = cursor_.node;
    else if (cursor_.folder == f && cursor_.node && row == cursor_.row + 1)
        child = cursor_.node->FindNextTreeNode(cursor_.node->NextData());
    else child = f->TreeChild(row);
    if (!child) return {};
    // mutable: index() is const but updates the cache.
    cursor_ = {f, row, child};
    return createIndex(row, 0, child);
}

QModelIndex PhraseTreeModel::parent(const QModelIndex& child) const
{
    DataNode* item = itemOf(child);
    return item ? parentIndex(item->ParentData()) : QModelIndex();
}

int PhraseTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children; a leaf parent has none.
    if (!main_ || parent.column() > 0) return 0;
    ContainerNode* f = modelFolder(parent.isValid() ? itemOf(parent) : main_);
    return f ? f->TreeChildCount() : 0;
}

int PhraseTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool PhraseTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant PhraseTreeModel::data(const QModelIndex& index, int role) const
{
    DataNode* item = itemOf(index);
    if (!item) return {};
    switch (role) {
    case Qt::DisplayRole: {
        QString text = item->Description();
        // Every phrase file bears its kind's name: the file's own name beside
        // it tells them apart.
        if (item->DataType() == NodeType::File) {
            const QString name = PhraseFileName(static_cast<FileNode*>(item));
            // For example, description "Work" and file name "notes.xml" give "Work — notes.xml"; a
            // name equal to the description is not repeated.
            if (!name.isEmpty() && name != text) text += QStringLiteral(" \u2014 ") + name;
        }
        // The focused node shows no hotkey; special files and nodes with hotkey 0 never show one.
        if (item != focused_ && item->IsTriggerNode() && item->DataType() != NodeType::Extended) {
            const ExShortcut hk = static_cast<TriggerNode*>(item)->Hotkey();
            if (hk != 0) text += QStringLiteral(" (") + ExShortcutToText(hk) + QLatin1Char(')');
        }
        return text;
    }
    case Qt::EditRole:
        return item->Description();
    case Qt::ToolTipRole: {
        const QString hint = TreeNodeHint(item, HintPathThreshold);
        return hint.isEmpty() ? QVariant() : QVariant(QString(hint).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
    case Qt::DecorationRole: {
        const QIcon icon = TreeIcon(TreeIconIndex(item, expanded_.contains(item)));
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ForegroundRole:
        // Separators stay gray even when cut.
        if (item->DataType() == NodeType::Separator) return QBrush(Qt::gray);
        if (cut_.contains(item)) return QBrush(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
        return {};
    case ItemRole:
        return QVariant::fromValue(static_cast<void*>(item));
    case IconIndexRole:
        return TreeIconIndex(item, expanded_.contains(item));
    case DataTypeRole:
        return static_cast<int>(item->DataType());
    default:
        return {};
    }
}

bool PhraseTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    DataNode* item = itemOf(index);
    if (!item || role != Qt::EditRole || !MayRename(item)) return false;
    const QString text = value.toString();
    // An unchanged text counts as success without SetDescription or descriptionEdited.
    if (text == item->Description()) return true;
    item->SetDescription(text); // announces the change itself
    Q_EMIT descriptionEdited(item);
    return true;
}

bool MayRename(DataNode* item)
{
    return item->DataType() != NodeType::Separator && !item->IsFile() && item->CheckCanChange(false, false);
}

Qt::ItemFlags PhraseTreeModel::flags(const QModelIndex& index) const
{
    DataNode* item = itemOf(index);
    if (!item) return Qt::NoItemFlags;
    // Every node can be dragged with the mouse (where it may land is the
    // view's drop rule); without the flag a drag only selects rows.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (MayRename(item)) f |= Qt::ItemIsEditable;
    if (!item->IsContainer()) f |= Qt::ItemNeverHasChildren;
    return f;
}

void PhraseTreeModel::setCutItems(const QList<DataNode*>& items)
{
    // The union of old and new marks repaints rows being unmarked as well as marked; nodes outside
    // the tree are skipped.
    QSet<DataNode*> changed = cut_;
    cut_ = QSet<DataNode*>(items.begin(), items.end());
    changed.unite(cut_);
    for (DataNode* d : std::as_const(changed)) {
        const QModelIndex i = indexOf(d);
        if (i.isValid()) Q_EMIT dataChanged(i, i, {Qt::ForegroundRole});
    }
}

void PhraseTreeModel::forgetSubtree(DataNode* item)
{
    // The node and its descendants are dropped from the cut set, the focus and the expanded set;
    // the signal goes out while the node is still in the tree.
    for (auto it = cut_.begin(); it != cut_.end();)
        if (*it == item || (*it)->IsChildOf(item)) it = cut_.erase(it);
        else ++it;
    Q_EMIT itemAboutToBeRemoved(item);
    if (focused_ && (focused_ == item || focused_->IsChildOf(item))) focused_ = nullptr;
    for (auto it = expanded_.begin(); it != expanded_.end();)
        if (*it == item || (*it)->IsChildOf(item)) it = expanded_.erase(it);
        else ++it;
}

void PhraseTreeModel::nodeAboutToBeInserted(DataNode* parent, int row)
{
    // The cache is cleared even when silent, since the shape changes either way.
    cursor_ = {};
    if (silent_) return;
    beginInsertRows(parentIndex(parent), row, row);
}

// The end of a change: the views asked for rows of the old shape in
// between, so the remembered child is forgotten again before the persistent
// indexes are moved (Qt asks index() for their new rows).
void PhraseTreeModel::nodeInserted(DataNode*)
{
    cursor_ = {};
    if (!silent_) endInsertRows();
}

void PhraseTreeModel::nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row)
{
    cursor_ = {};
    // A bulk change still prunes the sets, because the reset at endBulk does not; when silent, no
    // row signal follows.
    if (bulk_) forgetSubtree(node);
    if (silent_) return;
    forgetSubtree(node);
    beginRemoveRows(parentIndex(parent), row, row);
}

void PhraseTreeModel::nodeRemoved(DataNode*, int)
{
    cursor_ = {};
    if (!silent_) endRemoveRows();
}

void PhraseTreeModel::nodeAboutToBeMoved(DataNode*, DataNode* fromParent, int fromRow,
                                         DataNode* toParent, int toRow)
{
    cursor_ = {};
    if (silent_) return;
    // beginMoveRows refuses some moves, for example into the moved node's own subtree; those are
    // announced as a layout change instead, and moving_ makes nodeMoved end with the matching
    // call.
    moving_ = beginMoveRows(parentIndex(fromParent), fromRow, fromRow, parentIndex(toParent), toRow);
    if (!moving_) Q_EMIT layoutAboutToBeChanged();
}

void PhraseTreeModel::nodeMoved(DataNode*)
{
    cursor_ = {};
    if (silent_) return;
    if (moving_) endMoveRows();
    else Q_EMIT layoutChanged();
    moving_ = false;
}

void PhraseTreeModel::nodeChanged(DataNode* node, store::NodeChange)
{
    if (silent_) return;
    const QModelIndex i = indexOf(node);
    // The whole row is refreshed for every role; the kind of change is not looked at.
    if (i.isValid()) Q_EMIT dataChanged(i, i);
}
