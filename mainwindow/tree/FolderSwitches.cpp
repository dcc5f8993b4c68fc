/*
 * Two checkable actions switch Active and Show in popup on folders. switchesFolderOf() keeps only
 * containers other than the main file. UpdateState() shows the focused folder's switch states, and
 * both actions run the shared toggle() with a flag. The `aroundChange` callback wraps the change
 * only for the focused folder.
 */
#include "mainwindow/tree/FolderSwitches.h"

#include "mainwindow/Texts.h"
#include "mainwindow/tree/NodeCommands.h"
#include "store/ContainerNode.h"

#include <QAction>

namespace {

ContainerNode* switchesFolderOf(DataNode* node)
{
    // Non-folders and the main file give nullptr, so toggle() ignores them without counting them
    // as skipped.
    if (!node || !node->IsContainer() || node->DataType() == NodeType::MainFile)
        return nullptr;
    return static_cast<ContainerNode*>(node);
}

} // namespace

FolderSwitches::FolderSwitches(INodeCommandHost* host, QObject* parent) : QObject(parent), host_(host)
{
    ActiveAct = new QAction(this);
    ActiveAct->setObjectName(QStringLiteral("ActiveAct"));
    ActiveAct->setCheckable(true);
    connect(ActiveAct, &QAction::triggered, this, [this] { ToggleActive(); });
    ShowInPopupAct = new QAction(this);
    ShowInPopupAct->setObjectName(QStringLiteral("ShowInPopupAct"));
    ShowInPopupAct->setCheckable(true);
    connect(ShowInPopupAct, &QAction::triggered, this, [this] { ToggleShowInPopup(); });
    Translate();
    UpdateState();
}

void FolderSwitches::Translate()
{
    ActiveAct->setText(MwText(6621));
    ShowInPopupAct->setText(MwText(6622));
}

void FolderSwitches::UpdateState()
{
    ContainerNode* f = switchesFolderOf(host_->FocusedItem());
    const bool canChange = f && RightsOf(f).canChange;
    // Active also needs a file that is not read-only. Popup needs CanTogglePopup(), and
    // `canChange` is false for a null folder, so `f` is never dereferenced when null.
    ActiveAct->setEnabled(canChange && !RightsOf(f).readOnlyFile);
    ActiveAct->setChecked(f && f->Active());
    ShowInPopupAct->setEnabled(canChange && f->CanTogglePopup());
    ShowInPopupAct->setChecked(f && f->ShowInPopup());
}

int FolderSwitches::ToggleActive() { return toggle(true); }

int FolderSwitches::ToggleShowInPopup() { return toggle(false); }

int FolderSwitches::toggle(bool active)
{
    int skipped = 0;
    DataNode* shown = host_->FocusedItem();
    for (DataNode* node : host_->SelectedItems()) {
        ContainerNode* f = switchesFolderOf(node);
        if (!f)
            continue;
        // The folder and the folder it lies in must allow the change.
        DataNode* parent = f->ParentData();
        // A folder directly under the main file is not checked against its parent; any other
        // parent must allow the change.
        if (!RightsOf(f).canChange || (parent && parent->DataType() != NodeType::MainFile &&
                                       !parent->CheckCanChange(false, false)) ||
            (!active && !f->CanTogglePopup())) {
            ++skipped;
            continue;
        }
        // Only the folder the host shows gets the before and after calls.
        const bool isShown = f == shown;
        if (isShown && aroundChange)
            aroundChange(f, true);
        // Each folder is inverted on its own, so an active and an inactive folder selected
        // together swap states rather than match.
        if (active)
            f->SetActive(!f->Active());
        else
            f->SetShowInPopup(!f->ShowInPopup());
        if (isShown && aroundChange)
            aroundChange(f, false);
    }
    if (skipped > 0)
        host_->ShowMessage(SkippedItemsText(skipped));
    UpdateState();
    // The count is of skipped folders, not of changed ones.
    return skipped;
}
