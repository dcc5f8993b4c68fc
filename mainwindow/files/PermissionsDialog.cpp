/*
 * Edits the six access lists of one folder and hands the result to FolderSharing. Load fills the
 * owner, a hint with the work domain and the edits, locking them when the folder refuses a change,
 * and Lists reads the edits back through tidy. EditFolderPermissions runs the dialog modally,
 * checks that the shown folder survived, then calls PermsChange on the selection.
 */
#include "mainwindow/files/PermissionsDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"
#include "store/ContainerNode.h"
#include "store/AccessLists.h"
#include "store/PhraseRoot.h"
#include "ui_PermissionsDialog.h"

#include <QStringList>

namespace {

// Normalizes one comma list: " a, ,b,," becomes "a,b", because empty parts are skipped and entries
// that trim to nothing are dropped; an all-blank list gives an empty string.
QString tidy(const QString& list)
{
    QStringList out;
    for (const QString& e : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString t = e.trimmed(); !t.isEmpty()) out << t;
    return out.join(QLatin1Char(','));
}

} // namespace

PermissionsDialog::PermissionsDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::PermissionsDlg>())
{
    ui_->setupUi(this);
    connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    TranslateWidgets(AppTranslator(), this);
    ui_->AdvisoryLbl->setText(MwText(6758));
}

PermissionsDialog::~PermissionsDialog() = default;

void PermissionsDialog::Load(ContainerNode* folder)
{
    const AccessLists* p = folder ? folder->Permissions() : nullptr;
    // Without a folder or its lists, nothing is filled and the edits and OK keep the form's own
    // state.
    if (!p) return;
    Ui::PermissionsDlg& u = *ui_;
    u.OwnerDataLbl->setText(p->Owner());
    // A domain is a computer's name, as the permissions compare it.
    if (const PhraseRoot* main = folder->ParentMainFile())
        u.HintLbl->setText(MwText(6757) + QLatin1Char('\n') + MwText(8643).replace(QLatin1String("%s"), main->WorkDomain()));
    u.ReadUsersEdit->setText(p->ReadUsers());
    u.WriteUsersEdit->setText(p->WriteUsers());
    u.ReadGroupsEdit->setText(p->ReadGroups());
    u.WriteGroupsEdit->setText(p->WriteGroups());
    u.ReadDomainsEdit->setText(p->ReadDomains());
    u.WriteDomainsEdit->setText(p->WriteDomains());
    // Rights the user may not change are shown, not offered.
    const bool canChange = folder->CheckCanChange(false, false);
    for (QLineEdit* e : {u.ReadUsersEdit, u.WriteUsersEdit, u.ReadGroupsEdit, u.WriteGroupsEdit, u.ReadDomainsEdit,
                         u.WriteDomainsEdit})
        e->setReadOnly(!canChange);
    // With read-only edits and OK off, a user without change rights can only cancel.
    u.OKBtn->setEnabled(canChange);
}

PermissionLists PermissionsDialog::Lists() const
{
    const Ui::PermissionsDlg& u = *ui_;
    return {tidy(u.ReadUsersEdit->text()),   tidy(u.WriteUsersEdit->text()),  tidy(u.ReadGroupsEdit->text()),
            tidy(u.WriteGroupsEdit->text()), tidy(u.ReadDomainsEdit->text()), tidy(u.WriteDomainsEdit->text())};
}

bool EditFolderPermissions(QWidget* parent, FolderSharing& sharing, const QList<DataNode*>& selected,
                           DataNode* shown)
{
    // Only a container carries access lists: anything else returns false before a dialog opens.
    if (!shown || !shown->IsContainer()) return false;
    auto* folder = static_cast<ContainerNode*>(shown);
    PermissionsDialog dlg(parent);
    dlg.Load(folder);
    if (dlg.exec() != QDialog::Accepted) return false;
    // The dialog ran the event loop: the folder may be gone meanwhile.
    if (sharing.stillThere && !sharing.stillThere(shown)) return false;
    const PermissionLists l = dlg.Lists();
    // An empty selection means the shown folder alone; force is judged against the shown folder,
    // and true needs an agreed change that reached at least one folder.
    const QList<DataNode*> targets = selected.isEmpty() ? QList<DataNode*>{shown} : selected;
    return sharing.PermsChange(targets, shown, l, FolderSharing::NeedsForce(folder, l)) && sharing.Applied() > 0;
}
