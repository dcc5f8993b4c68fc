/*
 * Shows one folder's six access lists in a modal dialog and passes the edited lists to
 * FolderSharing. Load fills the owner and the edits and makes them read-only when the folder
 * refuses a change, and Lists returns them tidied. EditFolderPermissions runs the dialog and calls
 * PermsChange with the force flag computed for the shown folder.
 */
#include "mainwindow/files/PermissionsDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "mainwindow/Texts.h"
#include "store/QuvFolder.h"
#include "store/QuvPermissions.h"
#include "ui_PermissionsDlg.h"

#include <QStringList>

namespace {

// "x ,, y" gives "x,y": entries are trimmed and blanks dropped, so no empty name reaches a list.
QString tidy(const QString& list)
{
    QStringList out;
    for (const QString& e : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const QString t = e.trimmed(); !t.isEmpty()) out << t;
    return out.join(QLatin1Char(','));
}

} // namespace

TPermissionsDlg::TPermissionsDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::PermissionsDlg>())
{
    ui_->setupUi(this);
    connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    TranslateWidgets(FTLanguage(), this);
    ui_->AdvisoryLbl->setText(MwText(6758));
}

TPermissionsDlg::~TPermissionsDlg() = default;

void TPermissionsDlg::Load(TCustomQuvFolder* folder)
{
    const TQuvPermissions* p = folder ? folder->Permissions() : nullptr;
    // A null folder or null lists leaves every field as the form set it.
    if (!p) return;
    Ui::PermissionsDlg& u = *ui_;
    u.OwnerDataLbl->setText(p->Owner());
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
    // OK stays off for a folder the user may not change, so the dialog can only be cancelled.
    u.OKBtn->setEnabled(canChange);
}

PermissionLists TPermissionsDlg::Lists() const
{
    const Ui::PermissionsDlg& u = *ui_;
    return {tidy(u.ReadUsersEdit->text()),   tidy(u.WriteUsersEdit->text()),  tidy(u.ReadGroupsEdit->text()),
            tidy(u.WriteGroupsEdit->text()), tidy(u.ReadDomainsEdit->text()), tidy(u.WriteDomainsEdit->text())};
}

bool EditFolderPermissions(QWidget* parent, FolderSharing& sharing, const QList<TCustomQuvData*>& selected,
                           TCustomQuvData* shown)
{
    // Nothing shown, or a non-container, returns false without opening the dialog.
    if (!shown || !shown->IsContainer()) return false;
    auto* folder = static_cast<TCustomQuvFolder*>(shown);
    TPermissionsDlg dlg(parent);
    dlg.Load(folder);
    if (dlg.exec() != QDialog::Accepted) return false;
    const PermissionLists l = dlg.Lists();
    // An empty selection falls back to the shown folder alone; true needs PermsChange to succeed
    // and at least one folder to take the lists.
    const QList<TCustomQuvData*> targets = selected.isEmpty() ? QList<TCustomQuvData*>{shown} : selected;
    return sharing.PermsChange(targets, shown, l, FolderSharing::NeedsForce(folder, l)) && sharing.Applied() > 0;
}
