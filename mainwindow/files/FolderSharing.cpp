/*
 * Applies permission lists to the selected folders and asks questions through an IPermissionsUI:
 * whether to confirm a change to several items, and whether to go down into sub-folders. The
 * applied and refused folders are counted, and a warning is given for the refusals. The three
 * Share methods build their lists from the owning main file's user and groups, or from "*", and
 * pass them to PermsChange. SharingCommands wraps these in actions: it reads the selection and the
 * shown page through hooks, stores the page before a change and shows it again afterwards.
 */
#include "mainwindow/files/FolderSharing.h"

#include "mainwindow/Texts.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/AccessLists.h"

#include "mainwindow/files/PermissionsDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>

namespace {

// Any container counts, the main file included.
ContainerNode* sharingFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

struct Identity {
    QString user, domain, groups;
};

// Taken from the node's main file; all three fields are empty when there is none.
Identity identityOf(DataNode* d)
{
    const PhraseRoot* m = d ? d->ParentMainFile() : nullptr;
    if (!m) return {};
    return {m->UserName(), m->WorkDomain(), m->UserGroups()};
}

} // namespace

bool FolderSharing::NeedsForce(ContainerNode* folder, const PermissionLists& l)
{
    if (!folder) return false;
    const Identity id = identityOf(folder);
    return folder->CheckNeedForcePermissions(id.user, id.domain, id.groups, l.readGroups, l.writeGroups,
                                             l.readDomains, l.writeDomains, l.readUsers, l.writeUsers);
}

// A folder that CheckCanChange rejects is skipped without being counted. Writes are switched only
// after SetPermissions answers ruOK, and any other answer counts as refused.
void FolderSharing::applyTo(ContainerNode* f, const PermissionLists& l, bool writesEnabled)
{
    if (!f->CheckCanChange(false, false)) return;
    const Identity id = identityOf(f);
    if (f->SetPermissions(id.user, id.domain, id.groups, l.readGroups, l.writeGroups, l.readDomains,
                          l.writeDomains, l.readUsers, l.writeUsers) != ruOK) {
        ++refused_;
        return;
    }
    f->Permissions()->SetAccessWritesEnabled(writesEnabled);
    ++applied_;
}

// Goes depth-first through container children only, so every folder at any depth below f gets the
// lists.
void FolderSharing::applyBelow(ContainerNode* f, const PermissionLists& l, bool writesEnabled)
{
    for (DataNode* c = f->FirstChild(); c; c = c->NextData())
        if (ContainerNode* sub = sharingFolder(c)) {
            applyTo(sub, l, writesEnabled);
            applyBelow(sub, l, writesEnabled);
        }
}

// The counters restart on each call. With a single item whose shown node is no folder, it returns
// true having changed nothing.
bool FolderSharing::PermsChange(const QList<DataNode*>& selected, DataNode* shown,
                                const PermissionLists& lists, bool needForce, bool writesEnabled)
{
    applied_ = refused_ = 0;
    const bool many = selected.size() > 1;
    if (!many && !sharingFolder(shown)) return true;
    // Ticking "don't show" silences this question for this object's later calls, even when this
    // one is cancelled.
    if (many && confirmMultiple) {
        bool dontShow = false;
        const bool ok = ui_->ConfirmMultiple(dontShow);
        if (dontShow) confirmMultiple = false;
        if (!ok) return false;
    }
    // Each question runs the event loop, in which a reload or a merge may
    // take items away: only those still there are looked at after it.
    const auto remaining = [this](const QList<DataNode*>& items) {
        QList<DataNode*> out;
        for (DataNode* d : items)
            if (!stillThere || stillThere(d)) out << d;
        return out;
    };
    QList<DataNode*> items = remaining(selected);
    bool recursive = false;
    // The force question is asked only for exactly one selected item; Cancel aborts with false and
    // changes nothing.
    if (selected.size() == 1 && needForce) {
        // Asked because sub-folders hold lists of their own: on OK every
        // folder below takes the new lists.
        if (!ui_->ConfirmOkCancel(MwText(2658))) return false;
        recursive = true;
        items = remaining(items);
    } else {
        // The recursion question comes only when more than one folder is selected and at least one
        // of them has sub-folders. With No, only the selected folders change.
        int folders = 0;
        bool levels = false;
        for (DataNode* d : items)
            if (ContainerNode* f = sharingFolder(d)) {
                ++folders;
                levels = levels || f->FolderCount() > 0; // folders at any depth
            }
        if (folders > 1 && levels) {
            recursive = ui_->AskYesNo(MwText(2657));
            items = remaining(items);
        }
    }
    // The change runs without returning to the event loop.
    QList<ContainerNode*> targets;
    for (DataNode* d : items)
        if (ContainerNode* f = sharingFolder(d)) targets << f;
    for (ContainerNode* f : targets) {
        applyTo(f, lists, writesEnabled);
        if (recursive) applyBelow(f, lists, writesEnabled);
    }
    // For example, two refusals replace "%d" with "2".
    if (refused_ > 0) ui_->Warn(MwText(6759).replace(QLatin1String("%d"), QString::number(refused_)));
    return true;
}

// Passes needForce as false, so a single folder is never asked about its sub-folders here.
bool FolderSharing::ShareWithAll(const QList<DataNode*>& selected, DataNode* shown)
{
    PermissionLists l;
    l.writeUsers = QStringLiteral("*");
    return PermsChange(selected, shown, l, false);
}

// The groups come from the shown node, else the first selected one, while NeedsForce looks only at
// the shown node.
bool FolderSharing::ShareWithGroup(const QList<DataNode*>& selected, DataNode* shown)
{
    PermissionLists l;
    l.writeGroups = identityOf(shown ? shown : selected.value(0)).groups;
    return PermsChange(selected, shown, l, NeedsForce(sharingFolder(shown), l));
}

bool FolderSharing::ShareWithMe(const QList<DataNode*>& selected, DataNode* shown)
{
    PermissionLists l;
    l.writeUsers = identityOf(shown ? shown : selected.value(0)).user;
    return PermsChange(selected, shown, l, NeedsForce(sharingFolder(shown), l));
}

namespace {

// Each question defaults to its safer answer: Cancel for the OK/Cancel boxes and No for the yes/no
// question.
class WidgetPermissionsUI : public IPermissionsUI {
public:
    explicit WidgetPermissionsUI(QWidget* parent) : parent_(parent) {}
    bool ConfirmMultiple(bool& dontShowAgain) override
    {
        QMessageBox box(QMessageBox::Question, MwText(840), MwText(995), QMessageBox::Ok | QMessageBox::Cancel,
                        parent_);
        box.setDefaultButton(QMessageBox::Cancel);
        // The box owns the check box, and it is read after exec whichever button was pressed.
        auto* check = new QCheckBox(MwText(830), &box);
        box.setCheckBox(check);
        const bool ok = box.exec() == QMessageBox::Ok;
        dontShowAgain = check->isChecked();
        return ok;
    }
    bool ConfirmOkCancel(const QString& text) override
    {
        return QMessageBox::information(parent_, MwText(837), text, QMessageBox::Ok | QMessageBox::Cancel,
                                        QMessageBox::Cancel) == QMessageBox::Ok;
    }
    bool AskYesNo(const QString& text) override
    {
        return QMessageBox::question(parent_, MwText(840), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    void Warn(const QString& text) override { QMessageBox::warning(parent_, MwText(825), text); }

private:
    QWidget* parent_;
};

} // namespace

std::unique_ptr<IPermissionsUI> MakeWidgetPermissionsUI(QWidget* parent)
{
    return std::make_unique<WidgetPermissionsUI>(parent);
}

SharingCommands::SharingCommands(QWidget* window)
    : QObject(window), window_(window), ui_(MakeWidgetPermissionsUI(window)), sharing_(ui_.get())
{
    // An item is still there when the tree still holds it selected or its
    // page is still the one shown.
    sharing_.stillThere = [this](DataNode* d) {
        // Used by PermsChange after each question to drop items that a reload or merge took away
        // meanwhile.
        return (selected && selected().contains(d)) || (shown && shown() == d);
    };
    // Each action keeps its text index in Tag and runs its change through run on trigger.
    auto make = [this](QAction*& a, const char* name, int textId, auto change) {
        a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setProperty("Tag", textId); // the window translates tagged actions
        connect(a, &QAction::triggered, this, [this, change] { run(change); });
    };
    make(PrivateAllAct, "PrivateAllAct", 6762,
         [this](const QList<DataNode*>& sel, DataNode* d) { return sharing_.ShareWithAll(sel, d); });
    make(PrivateGroupAct, "PrivateGroupAct", 6763,
         [this](const QList<DataNode*>& sel, DataNode* d) { return sharing_.ShareWithGroup(sel, d); });
    make(PrivateMeAct, "PrivateMeAct", 6764,
         [this](const QList<DataNode*>& sel, DataNode* d) { return sharing_.ShareWithMe(sel, d); });
    make(PermissionsAct, "PermissionsAct", 6760, [this](const QList<DataNode*>& sel, DataNode* d) {
        return EditFolderPermissions(window_, sharing_, sel, d);
    });
    Translate();
}

SharingCommands::~SharingCommands() = default;

void SharingCommands::Translate()
{
    PrivateAllAct->setText(MwText(6762));
    PrivateGroupAct->setText(MwText(6763));
    PrivateMeAct->setText(MwText(6764));
    PermissionsAct->setText(MwText(6760));
}

// The three share actions need at least one selected folder; Permissions needs the shown page to
// be a folder other than the main file.
void SharingCommands::UpdateState()
{
    const QList<DataNode*> sel = selected ? selected() : QList<DataNode*>{};
    DataNode* d = shown ? shown() : nullptr;
    bool folder = false;
    for (DataNode* s : sel) folder = folder || sharingFolder(s);
    for (QAction* a : {PrivateAllAct, PrivateGroupAct, PrivateMeAct}) a->setEnabled(folder);
    PermissionsAct->setEnabled(sharingFolder(d) && d->DataType() != NodeType::MainFile);
}

// Does nothing when there is neither a selection nor a shown page. The change's result is ignored,
// and the page and the action states are refreshed either way.
void SharingCommands::run(const std::function<bool(const QList<DataNode*>&, DataNode*)>& change)
{
    const QList<DataNode*> sel = selected ? selected() : QList<DataNode*>{};
    DataNode* d = shown ? shown() : nullptr;
    if (sel.isEmpty() && !d) return;
    if (storePage) storePage();
    change(sel, d);
    if (showPage) showPage(d);
    UpdateState();
}
