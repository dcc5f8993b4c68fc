#include "store/ContainerNode.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>


namespace {

void UpdateReadVisibilityOf(DataNode* item)
{
    if (item->CheckCanRead()) {
        item->CreateTreeNode();
        item->RepaintNode();
    } else if (item->DataType() == NodeType::File || item->DataType() == NodeType::Extended) {
        for (DataNode* c = static_cast<ContainerNode*>(item)->FirstChild(); c;
             c = c->NextData())
            UpdateReadVisibilityOf(c);
    } else {
        item->RemoveTreeNode();
    }
}

// Whether a folder below one that takes `lists` takes them too: one without
// lists of its own always (the lists above govern it in any case, and now
// the file says so to every copy that reads it), one with lists granting
// no more than `lists` let read as well. Any other keeps its own lists,
// which govern it and what lies below it.
bool TakesForcedLists(const AccessLists* lists, const ContainerNode* folder)
{
    const AccessLists* own = folder->Permissions();
    return own->Empty() || lists->PermissionsEqualOrBelow(own) == ruOK;
}

} // namespace

// ===================================================================
// permissions

RightsUpdateResult ContainerNode::CheckCanSetPermissions(
    const QString& User, const QString& Domain, const QString& Group, const QString& RG,
    const QString& WG, const QString& RD, const QString& WD, const QString& RU, const QString& WU)
{
    for (ContainerNode* a = ParentFolder(); a; a = a->ParentFolder()) {
        const RightsUpdateResult r = a->Permissions()->PermissionsEqualOrBelow(RG, WG, RD, WD, RU, WU);
        if (r != ruOK) return r;
    }
    // A folder without lists of its own goes by those above it: only who
    // may write there gives it lists (its own open set would let anyone).
    if (const AccessLists* above = ListsInForce(); above && above != fPermissions.get()) {
        const RightsUpdateResult r = above->CanWrite(User, Domain, Group, false);
        if (r != ruOK) return r;
    }
    return fPermissions->SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
}

RightsUpdateResult ContainerNode::SetPermissions(const QString& User, const QString& Domain,
                                                     const QString& Group, const QString& RG,
                                                     const QString& WG, const QString& RD,
                                                     const QString& WD, const QString& RU,
                                                     const QString& WU)
{
    const RightsUpdateResult r = CheckCanSetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    if (r != ruOK) return r;
    UpdateAutotext();
    UpdateHotkey();
    SetShowInsertMenu(CheckCanChange(true, true));
    ForcePermissionsToChildren(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    UpdateReadVisibility();
    DoModified();
    return ruOK;
}

void ContainerNode::ForcePermissionsToChildren(const QString& User, const QString& Domain,
                                                  const QString& Group, const QString& RG,
                                                  const QString& WG, const QString& RD,
                                                  const QString& WD, const QString& RU,
                                                  const QString& WU)
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer()) {
            ContainerNode* f = static_cast<ContainerNode*>(c);
            if (!TakesForcedLists(fPermissions.get(), f)) continue;
            // An open set is never written, so its owner is no one's to
            // keep: the lists come down with the owner they have here.
            if (f->Permissions()->Empty()) f->Permissions()->SetOwner(fPermissions->Owner());
            f->SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
        } else if (c->IsTriggerNode()) {
            static_cast<TriggerNode*>(c)->UpdateHotkey();
            static_cast<TriggerNode*>(c)->UpdateAutotext();
        }
    }
}

bool ContainerNode::CheckNeedForcePermissions(const AccessLists* APermissions)
{
    // Whether a sub-folder at any depth holds lists of its own other than
    // the new ones: the user is asked before they are replaced.
    if (!fParentMainFile || !APermissions) return false;
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsContainer()) continue;
        ContainerNode* f = static_cast<ContainerNode*>(c);
        if (!f->Permissions()->Empty() && !f->Permissions()->SamePermissions(APermissions)) return true;
        if (f->CheckNeedForcePermissions(APermissions)) return true;
    }
    return false;
}

bool ContainerNode::CheckNeedForcePermissions(const QString& User, const QString& Domain,
                                                 const QString& Group, const QString& RG,
                                                 const QString& WG, const QString& RD,
                                                 const QString& WD, const QString& RU,
                                                 const QString& WU)
{
    AccessLists tmp(User);
    tmp.SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    return CheckNeedForcePermissions(&tmp);
}

bool ContainerNode::AllowAll(const QString& User, const QString& Domain, const QString& Group)
{
    if (fPermissions->AllowAll(User, Domain, Group) != ruOK) return false;
    UpdateRegistrationsBelow();
    UpdateReadVisibility();
    DoModified();
    return true;
}

bool ContainerNode::SetOwner(const QString& AOwner)
{
    if (store::systemUserName().compare(CurrentStoreSettings().RootUserName, Qt::CaseInsensitive) != 0)
        return false;
    fPermissions->SetOwner(AOwner);
    UpdateRegistrationsBelow();
    UpdateReadVisibility();
    DoModified();
    return true;
}

void ContainerNode::ApplyLoadDefaults()
{
    // No owner is given implicitly: a file without owner keeps none.
    SetShowInsertMenu(CheckCanChange(true, true));
    // Lists read after the items they govern (a file another tool wrote).
    UpdateRegistrationsBelow();
    UpdateReadVisibility();
}

void ContainerNode::UpdateRegistrationsBelow()
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsTriggerNode()) {
            static_cast<TriggerNode*>(c)->UpdateAutotext();
            static_cast<TriggerNode*>(c)->UpdateHotkey();
        }
        // A sub-folder with lists of its own goes by them.
        if (c->IsContainer() && static_cast<ContainerNode*>(c)->Permissions()->Empty())
            static_cast<ContainerNode*>(c)->UpdateRegistrationsBelow();
    }
}

void ContainerNode::UpdateReadVisibility()
{
    UpdateReadVisibilityOf(this);
}

bool ContainerNode::LeavesOutUnreadable(bool deep) const
{
    std::vector<const ContainerNode*> open{this};
    while (!open.empty()) {
        const ContainerNode* f = open.back();
        open.pop_back();
        for (const DataNode* c = f->FirstChild(); c; c = c->NextData()) {
            if (!c->CheckCanRead()) return true;
            if (deep && c->IsContainer()) open.push_back(static_cast<const ContainerNode*>(c));
        }
    }
    return false;
}

void ContainerNode::ApplyPastePos(int N)
{
    static const AutotextCharsMode modes[4][2] = {{2, 2}, {1, 0}, {2, 1}, {1, 2}};
    if (N < 0 || N > 3) throw DataException(QStringLiteral("Range check error: pastepos"));
    fLeftAutoCharsMode = modes[N][0];
    fRightAutoCharsMode = modes[N][1];
}
