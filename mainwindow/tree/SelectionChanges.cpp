/*
 * Applies one edit made on a property page to the selected nodes and, when the user agrees, to the
 * contents of selected folders. Each handler builds an apply function for one setting and hands it
 * to run (AppsChange has its own frame); that frame asks its questions through ISelectionChangeUI,
 * then applyAll walks the selection, applyTo filters and counts nodes in applied_, and applyBelow
 * descends into folders. WidgetSelectionChangeUI asks with dialogs. ConnectPageChanges wires the
 * page pane's signals to a SelectionChanges owned by a holder parented to the pane, and keeps
 * confirmMultiple in step with the optional-dialog flag around each call.
 */
#include "mainwindow/tree/SelectionChanges.h"

#include "components/StandardDialogs.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/tree/MultiAppsDialog.h"
#include "store/DataNode.h"
#include "store/NodeUtils.h"
#include "store/ContainerNode.h"

#include <QMessageBox>
#include <QPointer>

namespace {

// Null for a null node or a non-container, so callers test the result instead of checking d twice.
ContainerNode* selectionFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

// Looks only at direct children; f must not be null.
bool hasSubFolder(ContainerNode* f)
{
    for (DataNode* c = f->FirstChild(); c; c = c->NextData())
        if (c->IsContainer()) return true;
    return false;
}

} // namespace

// A selection of one phrase and one folder holding only phrases gives folders true and levels
// false, so the caller asks the plain yes/no question about contents instead of the one that
// offers all levels.
SelectionDepth DepthOf(const QList<DataNode*>& selection)
{
    SelectionDepth depth;
    for (DataNode* d : selection)
        if (ContainerNode* f = selectionFolder(d)) {
            depth.folders = true;
            depth.levels = depth.levels || hasSubFolder(f);
        }
    return depth;
}

// applied_ counts only nodes that pass the filter, so it can be lower than the number of nodes
// visited.
void SelectionChanges::applyTo(DataNode* d, const std::function<void(TriggerNode*)>& apply)
{
    // Only phrases and folders take these settings, and only where allowed.
    if (!d->IsTriggerNode() || d->DataType() == NodeType::Extended || !d->CheckCanChange(false, false)) return;
    apply(static_cast<TriggerNode*>(d));
    ++applied_;
}

// Without recursive, sub-folders are neither changed nor entered and only direct non-folder
// children change; with recursive, each sub-folder is changed and then walked in turn.
void SelectionChanges::applyBelow(DataNode* folder, bool recursive, const std::function<void(TriggerNode*)>& apply)
{
    ContainerNode* f = selectionFolder(folder);
    if (!f) return;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
        if (!c->IsContainer()) {
            applyTo(c, apply);
        } else if (recursive) {
            applyTo(c, apply);
            applyBelow(c, true, apply);
        }
    }
}

// With one item selected, nothing is done unless the shown item is a folder (a non-empty one when
// needsChildren), and the result is true with applied_ at 0.
bool SelectionChanges::run(const Context& c, bool subDefault, bool needsChildren,
                           const std::function<void(TriggerNode*)>& apply, bool stopOnNoContents)
{
    applied_ = 0;
    ContainerNode* shownFolder = selectionFolder(c.shown);
    const bool many = c.selected.size() > 1;
    if (!many && !(shownFolder && (!needsChildren || shownFolder->Count() > 0))) return true;
    bool sub = subDefault;
    bool recursive = false;
    // dontShow can only come back true together with OK, so confirmMultiple is cleared only when
    // the user goes on.
    if (many && confirmMultiple) {
        bool dontShow = false;
        const bool ok = ui_->ConfirmMultiple(dontShow);
        if (dontShow) confirmMultiple = false;
        if (!ok) return false;
    }
    const SelectionDepth depth = DepthOf(c.selected);
    // Without folders in the selection no question is asked and sub stays at subDefault.
    if (depth.folders) {
        if (depth.levels) {
            bool allLevels = false;
            sub = ui_->AskIncludeContents(allLevels);
            // With stopOnNoContents, answering No ends the change with true and changes no node,
            // not even the selected ones.
            if (!sub && stopOnNoContents) return true;
            if (sub && allLevels) recursive = ui_->AskYesNo(MwText(998));
        } else {
            sub = ui_->AskYesNo(MwText(997));
        }
    }
    applyAll(c, sub, recursive, apply);
    return true;
}

// A selected folder itself changes only when sub is true, while selected non-folders always
// change.
void SelectionChanges::applyAll(const Context& c, bool sub, bool recursive,
                                const std::function<void(TriggerNode*)>& apply)
{
    for (DataNode* d : c.selected) {
        if (sub || !d->IsContainer()) applyTo(d, apply);
        if (sub && d->IsContainer()) applyBelow(d, recursive, apply);
    }
}

// Controls other than "LeftEdit" and "RightEdit" return true at once with applied_ reset to 0.
bool SelectionChanges::CustomCharsChange(const Context& c, const QString& control, const QString& chars)
{
    applied_ = 0;
    const bool left = control == QLatin1String("LeftEdit");
    if (!left && control != QLatin1String("RightEdit")) return true;
    QString text = chars;
    const int mode = CharsPresetIndex(text, left);
    // The lambda captures mode, text and left by value, so it stays valid through every call
    // applyAll makes.
    return run(c, false, false, [=](TriggerNode* d) {
        // The mode first: a node keeps characters of its own only in mode 10.
        if (left) {
            d->SetLeftAutoCharsMode(static_cast<AutotextCharsMode>(mode));
            d->SetLeftChars(text);
        } else {
            d->SetRightAutoCharsMode(static_cast<AutotextCharsMode>(mode));
            d->SetRightChars(text);
        }
    });
}

// Example for OnlyChanges: shownOld a,b and shownNew b,c give added c and removed a; a current
// list a,d loses a and gains c, leaving d and c. A value outside the three actions leaves current
// unchanged.
QString ChangedAppList(AppsAction action, const QString& current, const QString& shownOld, const QString& shownNew)
{
    switch (action) {
    case AppsAction::Replace: return shownNew;
    case AppsAction::Merge: return MergeNameValueLists(current, shownNew);
    case AppsAction::OnlyChanges: {
        QString added, removed;
        DiffNameValueLists(shownOld, shownNew, added, removed);
        return MergeNameValueLists(SubtractNameValueLists(current, removed), added);
    }
    }
    return current;
}

// Uses the same early exit as run with needsChildren, never asks the multiple-selection
// confirmation, and starts sub as true only for a single selection, which by then is a non-empty
// folder.
bool SelectionChanges::AppsChange(const Context& c, const QString& allowed, const QString& declined, bool appsEnabled)
{
    applied_ = 0;
    ContainerNode* shownFolder = selectionFolder(c.shown);
    const bool many = c.selected.size() > 1;
    if (!many && !(shownFolder && shownFolder->Count() > 0)) return true;
    const SelectionDepth depth = DepthOf(c.selected);
    bool sub = c.selected.size() == 1;
    bool recursive = false;
    const int action = ui_->AskAppsAction(depth.folders && many, depth.levels, sub, recursive);
    // A cancelled dialog (-1) or any value beyond the three actions returns false, so the page
    // goes back to the old lists.
    if (action < 0 || action > 2) return false;
    if (action == int(AppsAction::Replace) && !ui_->AskYesNo(MwText(6871))) return false;
    // The shown item's lists before the edit: "only the changes" compares with them.
    QString oldAllowed, oldDeclined;
    if (c.shown && c.shown->IsTriggerNode()) {
        oldAllowed = static_cast<TriggerNode*>(c.shown)->AllowedApps();
        oldDeclined = static_cast<TriggerNode*>(c.shown)->DeclinedApps();
    }
    const auto how = static_cast<AppsAction>(action);
    // Captures by reference, which holds because applyAll calls the lambda before AppsChange
    // returns.
    applyAll(c, sub, recursive, [&](TriggerNode* d) {
        d->SetAllowedApps(ChangedAppList(how, d->AllowedApps(), oldAllowed, allowed));
        d->SetDeclinedApps(ChangedAppList(how, d->DeclinedApps(), oldDeclined, declined));
        d->SetAppsEnabled(appsEnabled);
    });
    return true;
}

// The auto-paste box stores the inverse of its state. Unknown controls return true without going
// through run.
bool SelectionChanges::CheckBoxChange(const Context& c, const QString& control, bool checked)
{
    std::function<void(TriggerNode*)> apply;
    if (control == QLatin1String("RemCharCheck")) apply = [checked](TriggerNode* d) { d->SetRemoveExecChar(checked); };
    else if (control == QLatin1String("CaseCheck")) apply = [checked](TriggerNode* d) { d->SetCaseSensitive(checked); };
    else if (control == QLatin1String("AutoPasteCheck")) apply = [checked](TriggerNode* d) { d->SetAutoPaste(!checked); };
    else return true;
    return run(c, false, false, apply);
}

bool SelectionChanges::ComboBoxChange(const Context& c, const QString& control, int index)
{
    std::function<void(TriggerNode*)> apply;
    if (control == QLatin1String("LeftEdit")) {
        // The left side stores index + 1 while the right side stores index as it is.
        apply = [index](TriggerNode* d) { d->SetLeftAutoCharsMode(static_cast<AutotextCharsMode>(index + 1)); };
    } else if (control == QLatin1String("RightEdit")) {
        apply = [index](TriggerNode* d) { d->SetRightAutoCharsMode(static_cast<AutotextCharsMode>(index)); };
    } else if (control == QLatin1String("SimpleCombo") && index >= 0 && index <= 2) {
        // Example: index 2 sets the left mode to 1 and the right mode to 0 and turns auto-paste
        // off; every index clears case sensitivity and removal of the executing character.
        static const int left[] = {1, 2, 1}, right[] = {0, 2, 0};
        apply = [index](TriggerNode* d) {
            d->SetLeftAutoCharsMode(static_cast<AutotextCharsMode>(left[index]));
            d->SetRightAutoCharsMode(static_cast<AutotextCharsMode>(right[index]));
            d->SetAutoPaste(index != 2);
            d->SetCaseSensitive(false);
            d->SetRemoveExecChar(false);
        };
    } else {
        return true;
    }
    // "Refine" completes autotexts as they are typed: useless for items
    // without one, so the autotexts can be made right away.
    const bool refine = control == QLatin1String("RightEdit") && index == 11;
    bool anyAutotext = false;
    const auto applyAndLook = [&](TriggerNode* d) {
        apply(d);
        anyAutotext = anyAutotext || !d->Autotext().isEmpty();
    };
    // Runs with needsChildren, so a single empty folder changes nothing, and with
    // stopOnNoContents, so declining the folders' contents stops the change.
    if (!run(c, !confirmMultiple, true, applyAndLook, true)) return false;
    // Offered only when the change reached at least one item, none of the reached items had an
    // autotext, and a generator is set.
    if (refine && applied_ > 0 && !anyAutotext && generateAutotexts && ui_->AskYesNo(MwText(2061)))
        generateAutotexts();
    return true;
}

bool SelectionChanges::TimingChange(const Context& c, bool enabled, int interval, int type)
{
    return run(c, false, false, [=](TriggerNode* d) {
        d->SetTimingEnabled(enabled);
        d->SetTimingInterval(interval);
        d->SetTimingType(static_cast<TimingKind>(type));
    });
}

namespace {

constexpr int kConfirmMultipleDialog = 19;

class WidgetSelectionChangeUI : public ISelectionChangeUI {
public:
    explicit WidgetSelectionChangeUI(QWidget* owner) : owner_(owner) {}
    // Cancel is the default button, and the box state is ignored when the answer is Cancel.
    bool ConfirmMultiple(bool& dontShowAgain) override
    {
        const CheckBoxDialogResult r =
            CheckBoxDialog(owner_, MwText(840), MwText(995), false, dbCancel, dbOK | dbCancel, MwText(830));
        const bool ok = r.ModalResult == mrOk;
        // Only an answer that goes on is remembered.
        dontShowAgain = ok && r.Checked;
        return ok;
    }
    // allLevels reports the box whatever the answer; run reads it only after Yes.
    bool AskIncludeContents(bool& allLevels) override
    {
        const CheckBoxDialogResult r =
            CheckBoxDialog(owner_, MwText(840), MwText(997), false, dbNo, dbYes | dbNo, MwText(2371));
        allLevels = r.Checked;
        return r.ModalResult == mrYes;
    }
    bool AskYesNo(const QString& text) override
    {
        return QMessageBox::question(owner_, MwText(840), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    int AskAppsAction(bool showContents, bool levels, bool& sub, bool& allLevels) override
    {
        MultiAppsDialog dlg(owner_);
        dlg.SetChoices(showContents, levels, sub, allLevels);
        if (dlg.exec() != QDialog::Accepted) return -1;
        // Without showContents the dialog's choice is ignored and sub keeps the default it came in
        // with.
        sub = showContents ? dlg.Sub() : sub;
        allLevels = dlg.AllLevels();
        return dlg.Action();
    }

private:
    // Becomes null if the owner is deleted, instead of dangling.
    QPointer<QWidget> owner_;
};

} // namespace

std::unique_ptr<ISelectionChangeUI> MakeWidgetSelectionChangeUI(QWidget* Owner)
{
    return std::make_unique<WidgetSelectionChangeUI>(Owner);
}

namespace {
// Keeps the questions and the handlers alive beside the page host.
struct PageChangesHolder : QObject {
    // ui is declared before changes, so it is built first; the body must read this->ui because the
    // parameter named ui has already been moved from.
    PageChangesHolder(QObject* parent, std::unique_ptr<ISelectionChangeUI> ui)
        : QObject(parent), ui(std::move(ui)), changes(this->ui.get())
    {
    }
    std::unique_ptr<ISelectionChangeUI> ui;
    SelectionChanges changes;
};
} // namespace

// The returned pointer lives as long as the holder, which Host deletes together with its other
// children.
SelectionChanges* ConnectPageChanges(PagePane* Host, std::unique_ptr<ISelectionChangeUI> Ui,
                                     std::function<SelectionChanges::Context()> Context)
{
    auto* holder = new PageChangesHolder(Host, std::move(Ui));
    SelectionChanges* Changes = &holder->changes;
    // Each change runs with the optional dialog's current switch and hands
    // back what the user chose in it.
    const auto around = [Changes](const std::function<bool()>& handler) {
        // Read anew before every handler and written back only when cleared, so a handler can turn
        // the stored flag off but never on.
        Changes->confirmMultiple = OptionalDialogFlags().Get(kConfirmMultipleDialog);
        const bool result = handler();
        if (!Changes->confirmMultiple) OptionalDialogFlags().Set(kConfirmMultipleDialog, false);
        return result;
    };
    // Context is called inside each slot, so every change sees the selection at the moment the
    // signal arrives.
    QObject::connect(Host, &PagePane::CheckBoxChange, holder,
                     [=](const QString& control, bool checked, bool* canReset) {
                         *canReset = around([&] { return Changes->CheckBoxChange(Context(), control, checked); });
                     });
    QObject::connect(Host, &PagePane::ComboBoxChange, holder, [=](const QString& control, int index, bool* canReset) {
        *canReset = around([&] { return Changes->ComboBoxChange(Context(), control, index); });
    });
    QObject::connect(Host, &PagePane::TimingChange, holder,
                     [=](bool enabled, int interval, int type, bool* canReset) {
                         *canReset = around([&] { return Changes->TimingChange(Context(), enabled, interval, type); });
                     });
    QObject::connect(Host, &PagePane::CustomCharsChange, holder,
                     [=](const QString& control, const QString& chars, bool* canReset) {
                         *canReset = around([&] { return Changes->CustomCharsChange(Context(), control, chars); });
                     });
    QObject::connect(Host, &PagePane::AppsChange, holder,
                     [=](const QString& allowed, const QString& declined, bool enabled, bool* canReset) {
                         *canReset = around([&] { return Changes->AppsChange(Context(), allowed, declined, enabled); });
                     });
    return Changes;
}
