/*
 * Keeps folder permissions and tree visibility in step. SetPermissions first checks every
 * ancestor, then refreshes shortcuts and the insert-menu flag, pushes the same rights down to
 * qualifying child folders, updates which items the tree shows, and marks the folder modified. The
 * owner can only be set under the root user name. A paste position from 0 to 3 is mapped to the
 * left and right autotext character modes.
 */
#include "store/QuvFolder.h"

#include "foundation/QuvExceptions.h"
#include "foundation/StrParseU.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>


namespace {

// Walks the subtree from item. A readable item gets its node created and repainted. An unreadable
// File or Extended container is not removed but walked, since a child may still be readable. Any
// other unreadable item leaves the tree.
void UpdateReadVisibilityOf(TCustomQuvData* item)
{
    if (item->CheckCanRead()) {
        item->CreateTreeNode();
        item->RepaintNode();
    } else if (item->DataType() == QuvDataType::File || item->DataType() == QuvDataType::Extended) {
        for (TCustomQuvData* c = static_cast<TCustomQuvFolder*>(item)->FirstChild(); c;
             c = c->NextData())
            UpdateReadVisibilityOf(c);
    } else {
        item->RemoveTreeNode();
    }
}

} // namespace

// ===================================================================
// permissions

TRightsUpdateResult TCustomQuvFolder::CheckCanSetPermissions(
    const QString& User, const QString& Domain, const QString& Group, const QString& RG,
    const QString& WG, const QString& RD, const QString& WD, const QString& RU, const QString& WU)
{
    // Every ancestor up to the root must accept the new rights. The first result that is not ruOK
    // is returned, and this folder's own permissions stay untouched.
    for (TCustomQuvFolder* a = ParentFolder(); a; a = a->ParentFolder()) {
        const TRightsUpdateResult r = a->Permissions()->PermissionsEqualOrBelow(RG, WG, RD, WD, RU, WU);
        if (r != ruOK) return r;
    }
    return fPermissions->SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
}

TRightsUpdateResult TCustomQuvFolder::SetPermissions(const QString& User, const QString& Domain,
                                                     const QString& Group, const QString& RG,
                                                     const QString& WG, const QString& RD,
                                                     const QString& WD, const QString& RU,
                                                     const QString& WU)
{
    // The remaining steps run only after the new rights are stored, so the hotkey, autotext,
    // insert-menu and visibility updates all see them.
    const TRightsUpdateResult r = CheckCanSetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    if (r != ruOK) return r;
    UpdateAutotext();
    UpdateHotkey();
    SetShowInsertMenu(CheckCanChange(true, true));
    ForcePermissionsToChildren(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    UpdateReadVisibility();
    DoModified();
    return ruOK;
}

void TCustomQuvFolder::ForcePermissionsToChildren(const QString& User, const QString& Domain,
                                                  const QString& Group, const QString& RG,
                                                  const QString& WG, const QString& RD,
                                                  const QString& WD, const QString& RU,
                                                  const QString& WU)
{
    // fPermissions already holds the new rights here, so each child folder is compared against
    // them.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer()) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
            // A qualifying child goes through SetPermissions, so its own ancestor check runs again
            // and the push continues down its subtree. Plain data items only refresh their hotkey
            // and autotext.
            if (fPermissions->PermissionsEqualOrBelow(f->Permissions()) == ruOK)
                f->SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
        } else if (c->IsQuvData()) {
            static_cast<TQuvData*>(c)->UpdateHotkey();
            static_cast<TQuvData*>(c)->UpdateAutotext();
        }
    }
}

bool TCustomQuvFolder::CheckNeedForcePermissions(const TQuvPermissions* APermissions)
{
    // With no main file or no permissions there is nothing to force. Otherwise the result is true
    // if any descendant folder, at any depth, compares equal or below APermissions.
    if (!fParentMainFile || !APermissions) return false;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsContainer()) continue;
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
        if (APermissions->PermissionsEqualOrBelow(f->Permissions()) == ruOK) return true;
        if (f->CheckNeedForcePermissions(APermissions)) return true;
    }
    return false;
}

bool TCustomQuvFolder::CheckNeedForcePermissions(const QString& User, const QString& Domain,
                                                 const QString& Group, const QString& RG,
                                                 const QString& WG, const QString& RD,
                                                 const QString& WD, const QString& RU,
                                                 const QString& WU)
{
    // A temporary permissions object built from the strings lets the pointer overload do the
    // check. Nothing is stored on the folder.
    TQuvPermissions tmp(User);
    tmp.SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    return CheckNeedForcePermissions(&tmp);
}

bool TCustomQuvFolder::AllowAll(const QString& User, const QString& Domain, const QString& Group)
{
    // The folder is marked modified only when AllowAll returns ruOK.
    if (fPermissions->AllowAll(User, Domain, Group) != ruOK) return false;
    DoModified();
    return true;
}

bool TCustomQuvFolder::SetOwner(const QString& AOwner)
{
    // The system user name must match the root user name, compared case-insensitively. Otherwise
    // the owner is left as it is and false is returned.
    if (store::systemUserName().compare(QuvSettings().RootUserName, Qt::CaseInsensitive) != 0)
        return false;
    fPermissions->SetOwner(AOwner);
    DoModified();
    return true;
}

void TCustomQuvFolder::ApplyLoadDefaults()
{
    // No owner is given implicitly: a file without owner keeps none.
    SetShowInsertMenu(CheckCanChange(true, true));
    UpdateReadVisibility();
}

void TCustomQuvFolder::UpdateReadVisibility()
{
    UpdateReadVisibilityOf(this);
}

void TCustomQuvFolder::ApplyPastePos(int N)
{
    // Each row gives {left, right} modes for one paste position. For example, N = 2 gives left 2
    // and right 1. The range check runs before indexing, so any N outside 0..3 throws.
    static const TAutotextCharsMode modes[4][2] = {{2, 2}, {1, 0}, {2, 1}, {1, 2}};
    if (N < 0 || N > 3) throw EQuvDataError(QStringLiteral("Range check error: pastepos"));
    fLeftAutoCharsMode = modes[N][0];
    fRightAutoCharsMode = modes[N][1];
}
