/*
 * Ctrl+D copies each selected node into its own folder, passing the node itself as the insertion
 * point so the copy follows it. mayDuplicate() decides both whether the action is enabled for the
 * focused node and whether each selected node is copied. Each copy is built as a node package,
 * read back and inserted. The `changing` callback is called before and after the whole run, which
 * a WaitWithCancel can stop between or inside copies. Skipped nodes are counted into one message,
 * and the copies become the new selection.
 */
#include "mainwindow/tree/DuplicateCommand.h"

#include "foundation/Errors.h"
#include "mainwindow/Texts.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/NodePackage.h"
#include "store/ContainerNode.h"

#include <QAction>
#include <QElapsedTimer>

namespace {

bool mayDuplicate(DataNode* node)
{
    // Null nodes, phrase files and the main file are never duplicated.
    if (!node || node->IsFile() || node->DataType() == NodeType::MainFile)
        return false;
    DataNode* parent = node->ParentData();
    // The parent must be a container because DuplicateSelected casts it to ContainerNode to insert
    // the copy.
    return parent && parent->IsContainer() && node->CheckCanCopy() && RightsOf(node).canChangeSub &&
           parent->CheckCanChange(false, true);
}

} // namespace

DuplicateCommand::DuplicateCommand(INodeCommandHost* host, QObject* parent) : QObject(parent), host_(host)
{
    DuplicateAct = new QAction(this);
    DuplicateAct->setObjectName(QStringLiteral("DuplicateAct"));
    DuplicateAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Ctrl+D fires only while the widget holding the action, or one of its children, has focus.
    DuplicateAct->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(DuplicateAct, &QAction::triggered, this, [this] { DuplicateSelected(); });
    Translate();
    UpdateState();
}

void DuplicateCommand::Translate()
{
    DuplicateAct->setText(MwText(6638));
}

void DuplicateCommand::UpdateState()
{
    // Only the focused node decides this; DuplicateSelected checks every selected node again, so a
    // mixed selection still runs.
    DuplicateAct->setEnabled(mayDuplicate(host_->FocusedItem()));
}

int DuplicateCommand::DuplicateSelected()
{
    const QList<DataNode*> selected = host_->SelectedItems();
    if (selected.isEmpty())
        return 0;
    QElapsedTimer timer;
    timer.start();
    if (changing)
        changing(true);
    int made = 0, skipped = 0;
    QList<DataNode*> copies;
    // Cancel keeps the copies made so far and takes back the one under way.
    WaitWithCancel wait(MwText(2949));
    for (DataNode* node : selected) {
        // Cancel is checked before each node; Poll inside Insert lets it stop a copy that is under
        // way.
        if (wait.Cancelled()) break;
        if (!mayDuplicate(node)) {
            ++skipped;
            continue;
        }
        try {
            const nodepackage::Package package = nodepackage::Read(nodepackage::Build({node}, nodepackage::NewToken()));
            const QList<DataNode*> added =
                nodepackage::Insert(package, static_cast<ContainerNode*>(node->ParentData()), node,
                                    [&wait] { return wait.Poll(); });
            copies += added;
            // Counts every node Insert returned, not the number of selected nodes copied.
            made += int(added.size());
        } catch (const std::exception& e) {
            ++skipped;
            if (log)
                log(QStringLiteral("Duplicate failed: ") + QString::fromUtf8(e.what()));
        }
    }
    // The wait ends before changing(false), so the window is switched back on only after it.
    wait.Finish();
    if (changing)
        changing(false);
    if (log)
        log(QStringLiteral("Duplicate time: %1").arg(timer.elapsed()));
    // The selection moves to the copies only when at least one was made.
    if (!copies.isEmpty())
        host_->SelectItems(copies);
    if (skipped > 0)
        host_->ShowMessage(SkippedItemsText(skipped));
    // The selection changed, so the enabled state is read again for the new focus.
    UpdateState();
    return made;
}
