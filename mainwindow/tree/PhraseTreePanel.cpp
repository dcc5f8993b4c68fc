#include "mainwindow/tree/PhraseTreePanel.h"

#include "components/StandardDialogs.h"
#include "mainwindow/Texts.h"
#include "mainwindow/tree/NodeClipboard.h"
#include "mainwindow/tree/PhraseListModel.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreeView.h"
#include "store/PhraseRoot.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Separators are drawn as a line across the row.
class SeparatorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Other rows paint as usual. A separator row keeps its background and selection state, drawn
    // with its text cleared, and gets a one-pixel line in the palette's Mid colour across its
    // vertical centre, 4 pixels in from each side. For a row spanning x 0..199, the line runs from
    // 4 to 195.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.data(PhraseTreeModel::DataTypeRole).toInt() != NodeType::Separator)
            return QStyledItemDelegate::paint(p, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        const int y = opt.rect.center().y();
        p->save();
        p->setPen(QPen(opt.palette.color(QPalette::Mid), 1));
        p->drawLine(opt.rect.left() + 4, y, opt.rect.right() - 4, y);
        p->restore();
    }
};

} // namespace

// The connections below run only when a signal fires, so the lambdas that use commands_ and
// clipboard_ may refer to them even though both are created further down.
PhraseTreePanel::PhraseTreePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel1"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    rootLbl_ = new QLabel(this);
    rootLbl_->setObjectName(QStringLiteral("RootLbl"));
    QFont bold = rootLbl_->font();
    bold.setBold(true);
    rootLbl_->setFont(bold);
    lay->addWidget(rootLbl_);
    stack_ = new QStackedWidget(this);
    // Stretch factor 1 gives the stack all the spare height, and the label keeps its own height.
    lay->addWidget(stack_, 1);

    model_ = new PhraseTreeModel(this);
    // The list model reads its nodes through the tree model, so both views show the same store.
    list_ = new PhraseListModel(model_, this);

    tree_ = new PhraseTreeView(stack_);
    tree_->setObjectName(QStringLiteral("PhraseTree"));
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts with the platform edit key or a click on a row that is already selected. A
    // double-click does not start it.
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tree_->setModel(model_);
    tree_->setItemDelegate(new SeparatorDelegate(tree_));
    stack_->addWidget(tree_);
    // The label's mnemonic moves the keyboard focus into the tree.
    rootLbl_->setBuddy(tree_);

    listView_ = new QListView(stack_);
    listView_->setObjectName(QStringLiteral("ListTree"));
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list is only for picking nodes; its names are never edited there.
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setModel(list_);
    listView_->setItemDelegate(new SeparatorDelegate(listView_));
    stack_->addWidget(listView_);

    // Expansion is recorded in the model so that EndBulk can reopen these folders after a reset.
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) { model_->setExpanded(model_->itemOf(i), true); });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { model_->setExpanded(model_->itemOf(i), false); });
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) {
                // Selections stay on one level: focusing a node on another
                // level than the selection clears it.
                const QModelIndexList sel = tree_->selectionModel()->selectedRows();
                // For example, with two children of folder A selected, moving focus to a child of
                // folder B leaves only that child selected.
                if (!sel.isEmpty() && sel.first().parent() != cur.parent())
                    tree_->selectionModel()->select(cur, QItemSelectionModel::ClearAndSelect);
                updateSelection();
            });
    // Keeps the selection on one level before the commands check what they can do with it. The
    // trim itself fires this signal again, and trimming_ absorbs that.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        keepSelectionOnOneLevel();
        commands_->UpdateState();
    });
    // The list view has no level rule, so only its focus is tracked.
    connect(listView_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateSelection(); });
    // SetMode reads the list's focused node before switching, so the double-clicked node ends up
    // focused in the tree.
    connect(listView_, &QListView::doubleClicked, this, [this] { SetMode(tvmNormal); });
    connect(model_, &PhraseTreeModel::itemAboutToBeRemoved, this, &PhraseTreePanel::onItemRemoved);
    connect(model_, &PhraseTreeModel::descriptionEdited, this, [this](DataNode* item) {
        commands_->CheckNewDescription(item, item->Description());
    });

    commands_ = new NodeCommands(this, this);
    listViewAct_ = new QAction(this);
    listViewAct_->setObjectName(QStringLiteral("ListViewAct"));
    listViewAct_->setCheckable(true);
    // SetMode sets the check state with signals blocked, so this toggle never loops back into it.
    connect(listViewAct_, &QAction::toggled, this, [this](bool on) { SetMode(on ? tvmList : tvmNormal); });
    // Keys that also mean something in the page editors work only in the tree.
    for (QAction* a : {commands_->DelAct, commands_->RenameAct, commands_->ExpandAllAct, commands_->CollapseAllAct})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Added to the panel, these actions' shortcuts work while its window is active. The four set
    // above are limited to focus inside the panel, which holds both views.
    for (QAction* a : commands_->Actions()) addAction(a);
    clipboard_ = new NodeClipboard(this, this);
    for (QAction* a : clipboard_->Actions()) addAction(a);
    // Connected after onItemRemoved, so the panel clears lastSelected_ first, then the clipboard
    // and the view drop their references.
    connect(model_, &PhraseTreeModel::itemAboutToBeRemoved, clipboard_, &NodeClipboard::ItemFreed);
    connect(model_, &PhraseTreeModel::itemAboutToBeRemoved, tree_, &PhraseTreeView::ItemFreed);
    // The view has no link to the panel, so it reads the selection, the focus and the Ctrl state
    // through these callbacks.
    tree_->selectedItems = [this] { return SelectedItems(); };
    tree_->focusedItem = [this] { return FocusedItem(); };
    tree_->ctrlHeld = [this] { return CtrlHeld(); };
    // The command checks the rights of each node it moves.
    tree_->moveSelected = [this](bool up) { commands_->MoveSelected(up, false); };
    // Nodes that land from a drop become the new selection.
    connect(tree_, &PhraseTreeView::dropped, this, [this](const QList<DataNode*>& items) { SelectItems(items); });
    connect(tree_, &PhraseTreeView::message, this, [this](const QString& t) { ShowMessage(t); });
    connect(tree_, &PhraseTreeView::openFiles, this, &PhraseTreePanel::openFiles);
    connect(tree_, &PhraseTreeView::importFiles, this, &PhraseTreePanel::importFiles);
    // The model learns which nodes are cut so that it can show them as such.
    connect(clipboard_, &NodeClipboard::cutListChanged, model_, &PhraseTreeModel::setCutItems);
    TranslateUI();
}

PhraseTreePanel::~PhraseTreePanel()
{
    // Leave the store before the views go.
    model_->setMainFile(nullptr);
}

void PhraseTreePanel::SetMainFile(PhraseRoot* main)
{
    // Nodes of the previous store must not remain as the last focused node.
    lastSelected_ = nullptr;
    model_->setMainFile(main);
    // The first top-level row is opened so the new store shows its first level of contents.
    if (main && model_->rowCount() > 0) tree_->expand(model_->index(0, 0));
    commands_->UpdateState();
}

void PhraseTreePanel::TranslateUI()
{
    rootLbl_->setText(MwText(20));
    listViewAct_->setText(MwText(6612));
    commands_->Translate();
    clipboard_->Translate();
}

// Gives an invalid index for a node the model does not hold.
QModelIndex PhraseTreePanel::treeIndex(DataNode* item) const { return model_->indexOf(item); }

QTreeView* PhraseTreePanel::Tree() const { return tree_; }

QRect PhraseTreePanel::NodeScreenRect(DataNode* item) const
{
    // Nothing is returned in list mode or while the tree is hidden, because no tree row is on
    // screen then.
    if (mode_ == tvmList || !tree_->isVisible()) return {};
    const QModelIndex i = treeIndex(item);
    if (!i.isValid()) return {};
    // The row's icon and text, not the whole column.
    QRect r = tree_->visualRect(i);
    // For example, a row 400 wide whose content hint is 120 keeps width 120. If the viewport is
    // only 100 wide, the right edge is then clamped to 99.
    r.setWidth(qMin(r.width(), tree_->sizeHintForIndex(i).width()));
    r.setRight(qMin(r.right(), tree_->viewport()->width() - 1));
    if (!r.isValid() || !tree_->viewport()->rect().intersects(r)) return {};
    return QRect(tree_->viewport()->mapToGlobal(r.topLeft()), r.size());
}

void PhraseTreePanel::SetMode(ViewMode mode)
{
    if (mode == mode_) return;
    // Read before mode_ changes, because FocusedItem looks at the view of the current mode.
    DataNode* focused = FocusedItem();
    mode_ = mode;
    {
        // Without the blocker, setChecked would emit toggled and call SetMode from within itself.
        QSignalBlocker block(listViewAct_);
        listViewAct_->setChecked(mode == tvmList);
    }
    if (mode == tvmList) {
        // The list shows the leaves of the focused node's phrase file.
        DataNode* top = focused;
        // Climbs to the ancestor whose parent is the MainFile node. A null focus leaves top null.
        while (top && top->ParentData() && top->ParentData()->DataType() != NodeType::MainFile)
            top = top->ParentData();
        list_->fill(top);
        stack_->setCurrentWidget(listView_);
        // rowOf is negative for a node the list does not hold, for example a folder, and such a
        // node falls back to row 0.
        const int row = focused ? std::max(0, list_->rowOf(focused)) : 0;
        if (list_->rowCount() > 0)
            listView_->selectionModel()->setCurrentIndex(list_->index(row, 0), QItemSelectionModel::ClearAndSelect);
    } else {
        stack_->setCurrentWidget(tree_);
        list_->clear();
        // Back in the tree, the node focused in the list is selected; without one, the first
        // top-level row is.
        if (focused) SelectOnly(focused);
        else if (model_->rowCount() > 0) SelectOnly(model_->itemOf(model_->index(0, 0)));
    }
    updateSelection();
}

QList<DataNode*> PhraseTreePanel::SelectedItems() const
{
    QList<DataNode*> items;
    if (standIn_) return {standIn_};
    if (mode_ == tvmList) {
        // Rows are sorted by their list position, because the selection model returns them in the
        // order they were selected.
        for (const QModelIndex& i : listView_->selectionModel()->selectedRows()) items << list_->itemAt(i.row());
        std::sort(items.begin(), items.end(), [this](DataNode* a, DataNode* b) {
            return list_->rowOf(a) < list_->rowOf(b);
        });
        return items;
    }
    // One column: the selected indexes are the rows (selectedRows() tests
    // every row against every range).
    QModelIndexList rows = tree_->selectionModel()->selectedIndexes();
    // Sorting by row alone is enough because keepSelectionOnOneLevel keeps every selected row
    // under one parent.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows) items << model_->itemOf(i);
    // With nothing selected, the focused node counts as the selection.
    if (items.isEmpty() && FocusedItem()) items << FocusedItem();
    if (items.size() > 1) {
        // A node below a selected folder goes with the folder, never twice
        // (and never after the folder that freed it).
        const QSet<DataNode*> chosen(items.begin(), items.end());
        // For example, if folder F and its child phrase P are both selected, P is dropped and only
        // F remains.
        items.removeIf([&chosen](DataNode* d) {
            for (DataNode* p = d->ParentData(); p; p = p->ParentData())
                if (chosen.contains(p)) return true;
            return false;
        });
    }
    return items;
}

void PhraseTreePanel::keepSelectionOnOneLevel()
{
    // The deselect below fires selectionChanged, which would call this method again.
    if (trimming_) return;
    QItemSelectionModel* sm = tree_->selectionModel();
    const QModelIndexList rows = sm->selectedIndexes();
    if (rows.size() < 2) return;
    const QModelIndex cur = tree_->currentIndex();
    // The focused node's level is the one kept. Without a current index, the first selected row's
    // level is used.
    const QModelIndex level = cur.isValid() ? cur.parent() : rows.first().parent();
    QItemSelection off;
    for (const QModelIndex& i : rows)
        if (i.parent() != level) off.select(i, i);
    if (off.isEmpty()) return;
    trimming_ = true;
    // For example, with the current index in folder A and rows of A and B both selected, the rows
    // of B are deselected and those of A stay.
    sm->select(off, QItemSelectionModel::Deselect);
    trimming_ = false;
}

DataNode* PhraseTreePanel::FocusedItem() const
{
    if (standIn_) return standIn_;
    if (mode_ == tvmList) return list_->itemAt(listView_->currentIndex().row());
    return model_->itemOf(tree_->currentIndex());
}

void PhraseTreePanel::SelectOnly(DataNode* item)
{
    // In list mode, a node that the list does not show is ignored.
    if (mode_ == tvmList) {
        const int row = list_->rowOf(item);
        if (row >= 0)
            listView_->selectionModel()->setCurrentIndex(list_->index(row, 0), QItemSelectionModel::ClearAndSelect);
        return;
    }
    const QModelIndex i = treeIndex(item);
    if (!i.isValid()) return;
    // Ancestors are expanded first, so that the row is visible before it is selected and scrolled
    // to.
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) tree_->expand(p);
    tree_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    tree_->scrollTo(i);
}

void PhraseTreePanel::SelectItems(const QList<DataNode*>& items)
{
    if (items.isEmpty()) return;
    // The list takes only the first node.
    if (mode_ == tvmList) return SelectOnly(items.first());
    // Neighbouring rows go in as one range.
    QList<QModelIndex> indexes;
    for (DataNode* d : items)
        if (const QModelIndex i = treeIndex(d); i.isValid()) indexes << i;
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QItemSelection sel;
    for (int k = 0; k < indexes.size();) {
        int end = k;
        // For example, rows 2, 3, 4 and 7 under one parent become the ranges 2–4 and 7. A change
        // of parent also ends a range.
        while (end + 1 < indexes.size() && indexes[end + 1].row() == indexes[end].row() + 1 &&
               indexes[end + 1].parent() == indexes[k].parent())
            ++end;
        sel.select(indexes[k], indexes[end]);
        k = end + 1;
    }
    const QModelIndex cur = treeIndex(items.first());
    // The current index is set without selecting. Because it is the first item's row, the
    // selectionChanged handler then trims any rows on another level.
    tree_->selectionModel()->setCurrentIndex(cur, QItemSelectionModel::NoUpdate);
    tree_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    tree_->scrollTo(cur);
    updateSelection();
}

void PhraseTreePanel::ClearSelection()
{
    // Only the selection of the view now shown is cleared.
    QItemSelectionModel* sel = mode_ == tvmList ? listView_->selectionModel() : tree_->selectionModel();
    sel->clear();
}

void PhraseTreePanel::BeginBulk() { model_->beginBulk(); }

void PhraseTreePanel::EndBulk()
{
    model_->endBulk();
    // The reset closed every folder: open again what was open.
    for (DataNode* item : model_->expandedItems()) {
        const QModelIndex i = treeIndex(item);
        if (i.isValid()) tree_->expand(i);
    }
}

void PhraseTreePanel::ExpandAll(bool expand)
{
    if (expand) {
        tree_->expandAll();
        tree_->scrollTo(tree_->currentIndex());
        return;
    }
    tree_->collapseAll();
    // Back to the focused node's phrase file.
    QModelIndex top = tree_->currentIndex();
    while (top.isValid() && top.parent().isValid()) top = top.parent();
    if (top.isValid()) SelectOnly(model_->itemOf(top));
}

void PhraseTreePanel::Expand(DataNode* item)
{
    const QModelIndex i = treeIndex(item);
    if (i.isValid()) tree_->expand(i);
}

void PhraseTreePanel::EditInPlace(DataNode* item)
{
    // Only the tree edits, and only while the panel is visible.
    if (mode_ != tvmNormal || !isVisible()) return;
    const QModelIndex i = treeIndex(item);
    if (i.isValid()) tree_->edit(i);
}

bool PhraseTreePanel::CtrlHeld() const
{
    // Ctrl counts only when alone, so Ctrl+Shift reads as not held.
    return ctrlHeld ? ctrlHeld() : QGuiApplication::queryKeyboardModifiers() == Qt::ControlModifier;
}

bool PhraseTreePanel::AskYesNo(const QString& caption, const QString& text)
{
    if (askYesNo) return askYesNo(caption, text);
    // The default button is No, so pressing Enter declines.
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool PhraseTreePanel::ConfirmDelete()
{
    if (confirmDelete) return confirmDelete();
    // If the optional delete dialog is turned off, deletion goes ahead without asking.
    if (!CanShowDialog(odDelete)) return true;
    const int r = ShowOptionalDialog(odDelete, this);
    return r == mrYes || r == mrOk;
}

void PhraseTreePanel::ShowMessage(const QString& text)
{
    if (showMessage) return showMessage(text);
    QMessageBox::information(this, ApplicationTitle(), text);
}

void PhraseTreePanel::updateSelection()
{
    DataNode* item = FocusedItem();
    // The model is told the focused node only in tree mode; in list mode it is told nullptr.
    model_->setFocusedItem(mode_ == tvmNormal ? item : nullptr);
    // Emitted only on a change, so refocusing the same node does not reload its page.
    if (item != lastSelected_) {
        lastSelected_ = item;
        Q_EMIT selectionChanged(item);
    }
    commands_->UpdateState();
    clipboard_->UpdateState();
}

void PhraseTreePanel::onItemRemoved(DataNode* item)
{
    // Covers removal of the node itself or of any ancestor folder. No other node is picked here;
    // the view's next focus change reports the new one.
    if (lastSelected_ && (lastSelected_ == item || lastSelected_->IsChildOf(item))) {
        lastSelected_ = nullptr;
        Q_EMIT selectionChanged(nullptr);
    }
}
