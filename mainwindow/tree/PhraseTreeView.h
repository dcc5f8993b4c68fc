#pragma once
// The phrase tree's view with drag and drop: nodes dragged inside the tree
// move (copy with Ctrl) under the rules of DropRules.h; a drag carries the
// node package (so another running copy of the program takes the nodes), the
// nodes' plain text, and for a folder a phrase-file package in the temporary
// folder as a file for file managers. Dropped text becomes a new phrase;
// dropped phrase files are handed to the window to open, other files to
// import into the folder they fell on.
#include "mainwindow/tree/DropRules.h"

#include <memory>

#include <QTreeView>
#include <functional>

class QMimeData;
class QTimer;
#include "store/DataNode.h" // complete types for the signals
#include "store/ContainerNode.h"
class PhraseTreeModel;

// The drag timer while a drag moves over the tree: on the label of a node
// other than the one it waits for it starts again for that node, on the
// label of that node it keeps running, anywhere else it stops.
enum class DragRestStep { Restart, Keep, Stop };
DragRestStep DragRestStepFor(const DataNode* onLabel, const DataNode* waitingFor);
// When the drag has rested on `hit`: the page of a phrase other than the
// shown item shows (only during a drag from the tree, with an item shown).
bool DragRestShowsPage(bool treeDrag, const DataNode* shown, const DataNode* hit);

class PhraseTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit PhraseTreeView(QWidget* parent = nullptr);

    // Set by the panel.
    std::function<QList<DataNode*>()> selectedItems;
    std::function<DataNode*()> focusedItem;
    std::function<bool()> ctrlHeld;
    // Ctrl+Up / Ctrl+Down: the selected nodes one place up or down.
    std::function<void(bool up)> moveSelected;
    // Length of the description of a phrase made from dropped text.
    int maxDescriptionLength = 50;
    // How long a drag rests on a node's label before dragRested (ms).
    static constexpr int kDragRestMs = 1000;

    PhraseTreeModel* treeModel() const;

    // The mode of a drop at height y in a row's rectangle: the upper and
    // lower quarter are above and below, the middle is on the node.
    static droprules::Mode ModeAt(const QRect& row, int y);

    // A drag from this tree: its nodes, and the node it started on.
    void BeginTreeDrag(const QList<DataNode*>& items, DataNode* dragged);
    void EndTreeDrag();
    bool TreeDragRunning() const { return dragging_; }
    // A node (and all below it) leaves the tree.
    void ItemFreed(DataNode* item);
    // The node whose label (icon and text) lies under pos, nullptr elsewhere.
    DataNode* LabelItemAt(const QPoint& pos) const;
    // The node the drag timer waits for (nullptr: the timer is off).
    DataNode* DragRestNode() const { return restNode_; }

    // The data a drag of these nodes offers. A folder dragged alone is also
    // offered as a phrase file written to `tempFolder` (none when empty).
    QMimeData* DragData(const QList<DataNode*>& items, DataNode* dragged, const QString& tempFolder);

    // The decisions of a drag over and a drop on `target` (nullptr: outside
    // any node).
    droprules::Verdict CanDrop(const QMimeData* data, DataNode* target, droprules::Mode mode) const;
    // Returns the nodes that landed (moved, copied or made from text).
    QList<DataNode*> Drop(const QMimeData* data, DataNode* target, droprules::Mode mode);

Q_SIGNALS:
    // Phrase files dropped from a file manager.
    void openFiles(const QStringList& paths);
    // Dropped files of other programs, to import into `folder` (nullptr:
    // into the user's phrase file, as an import from the command line).
    void importFiles(const QStringList& paths, ContainerNode* folder);
    void message(const QString& text);
    void dropped(const QList<DataNode*>& items);
    // Around a change of the tree by a drop.
    void changing(bool begin);
    // A drag from the tree rested on a node's label for kDragRestMs.
    void dragRested(DataNode* item, bool treeDrag);

protected:
    // Shift with Up/Down, Home/End and PgUp/PgDn extends the selection
    // among siblings only (nothing on the first or last sibling or, Down, on
    // an open folder); Home/End go to the first/last sibling, with Ctrl to
    // the first/last node of the tree; Right on a node without children
    // goes to the next sibling with children.
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What a drop from elsewhere offers, read as a paste is (ReadPasteOffer:
    // one format, within its bounds); null when there is nothing, or when
    // it is refused, which the user is told (text 8524, or 8525 when it
    // was not handed over in time).
    std::unique_ptr<QMimeData> readDrop(const QMimeData* data);
    bool refusedDrop_ = false; // the last drop was refused
    QModelIndex siblingTarget(const QModelIndex& cur, int key) const;
    void extendSelectionTo(const QModelIndex& target);
    void selectAlone(const QModelIndex& target);
    bool ownDrag(const QMimeData* data) const;
    DataNode* targetAt(const QPoint& pos, droprules::Mode& mode) const;

    void stopDragRest();

    bool dragging_ = false;
    DataNode* dragSelected_ = nullptr;
    QTimer* restTimer_ = nullptr;
    DataNode* restNode_ = nullptr;
    QList<DataNode*> dragItems_;
};

// One safe file-name component made of a description (for files written
// from node names): no folder separators, control or reserved characters,
// no leading dots; "phrases" when nothing is left.
QString SafeFileComponent(const QString& description);
