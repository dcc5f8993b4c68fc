// The merge of a phrase file's stored version into the loaded tree: both
// trees are compared item by item through their ID tables, the user is
// asked once, and the differences are applied (stored items added where
// their parent and neighbours are, changed items taken over and moved, items
// removed on the other side removed here).
#include "store/FileNode.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/ZipContainer.h"
#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "store/FileStorageHelpers.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/StoreInterfaces.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Dates are compared as the file writes them, so a value that went through
// a save and a load still equals itself.
bool sameDate(double a, double b)
{
    return FloatToStrSep(QLatin1Char(','), a) == FloatToStrSep(QLatin1Char(','), b);
}

enum MergeState : quint8 {
    msOtherItem = 0, // same ID, other creation date: two items
    msNew = 1,       // the stored item is new
    msChanged = 2,   // the stored version is newer
    msRemoved = 3,   // on one side only, and not new
    msKeep = 4,      // the own version is newer, or the own item new
};

struct MergeChange {
    MergeState state;
    QString ownKey;                // the own item's ID or UUID; empty: no own item
    DataNode* stored;        // in the stored copy, or null
    // A phrase changed on one side and moved on the other gets the change
    // where the move put it. msChanged: the stored content, the item
    // staying where it is here; msKeep: the own content, the item going to
    // its stored place.
    bool keepPlace = false;
    bool takePlace = false;
    // msKeep of a folder: the stored access lists with the own rest.
    bool takeLists = false;
};

// Sets MergeTakesStored while an item takes the stored version's content or place.
struct TakingStored {
    TakingStored() { CurrentStoreSettings().MergeTakesStored = true; }
    ~TakingStored() { CurrentStoreSettings().MergeTakesStored = false; }
};

// A phrase's mark is "<modification date>/<folder's ID>": its content and its place.
QByteArray markPart(const QByteArray& mark, bool place)
{
    const qsizetype slash = mark.lastIndexOf('/');
    if (slash < 0) return place ? QByteArray() : mark;
    return place ? mark.mid(slash + 1) : mark.left(slash);
}

bool baseHoldsPart(const SyncItem* b, const QByteArray& mark, bool place)
{
    const QByteArray part = markPart(mark, place);
    return markPart(b->digest, place) == part || (!b->taken.isEmpty() && markPart(b->taken, place) == part);
}

int depthOf(DataNode* d)
{
    int n = 0;
    for (DataNode* p = d ? d->ParentData() : nullptr; p; p = p->ParentData())
        ++n;
    return n;
}

struct MergeRunningGuard {
    MergeRunningGuard() { CurrentStoreSettings().MergeRunning = true; }
    ~MergeRunningGuard() { CurrentStoreSettings().MergeRunning = false; }
};

std::vector<int> sortedIds(const FileNode* file)
{
    const QList<int> ids = file->ItemIds();
    return std::vector<int>(ids.begin(), ids.end());
}

} // namespace

namespace {

// Items of the two trees are matched by numeric ID, or (TextExpander files)
// by UUID; a key is the one or the other as text.
class Merger {
public:
    // `base`: the version this copy last synchronised with; null for a
    // TextExpander file, which keeps none and is compared by dates.
    Merger(FileNode* own, FileNode* stored, double storedEditDate, double lastSync, const SyncState* base = nullptr,
           bool byUUID = false)
        : own_(own), stored_(stored), storedEditDate_(storedEditDate), lastSync_(lastSync), base_(base),
          byUUID_(byUUID) {}

    // Records the differences, each decided against the version last
    // synchronised with: only an item that version had and one side deleted
    // is removed, only a side that changed an item since changes it; where
    // that version is not known, items on one side only are added or kept.
    void Compare(const std::function<int()>& ask)
    {
        ask_ = ask;
        // Items made since the last save get their IDs only when written:
        // they are given them now (above every stored ID), so they are seen
        // as new here and keep the folders they are in.
        for (std::vector<DataNode*> open{own_}; !open.empty();) {
            DataNode* d = open.back();
            open.pop_back();
            d->ID();
            if (d->IsContainer())
                for (DataNode* c = static_cast<ContainerNode*>(d)->FirstChild(); c; c = c->NextData()) open.push_back(c);
        }
        const std::vector<int> ownIds = sortedIds(own_);
        const std::vector<int> storedIds = sortedIds(stored_);
        size_t r = 0;
        std::vector<bool> visited(storedIds.size(), false);
        for (int id : ownIds) {
            if (action_ > 0)
                break;
            DataNode* o = own_->FindByID(id);
            while (r < storedIds.size() && storedIds[r] < id)
                ++r; // stored-only entries: recorded after the walk
            if (r < storedIds.size() && storedIds[r] == id) {
                visited[r] = true;
                DataNode* s = stored_->FindByID(id);
                if (!sameDate(o->CreateDate(), s->CreateDate()))
                    push(o, s, msOtherItem);
                else
                    compareBoth(o, s);
            } else {
                oneSide(o, true);
            }
        }
        for (size_t i = 0; i < storedIds.size() && action_ <= 0; ++i) {
            if (!visited[i])
                oneSide(stored_->FindByID(storedIds[i]), false);
        }
        if (action_ <= 0) {
            keepFoldersOfKeptItems();
            refuseWhatStoredListsForbid();
        }
        askIfBothChanged();
        // Named now, while every item recorded is there.
        std::erase_if(keptUnknown_, [this](DataNode* d) {
            return std::find(notAllowed_.begin(), notAllowed_.end(), d) != notAllowed_.end();
        });
        keptUnknownNames_ = outermostNames(keptUnknown_);
        notAllowedNames_ = outermostNames(notAllowed_);
        keptUnknown_.clear();
        notAllowed_.clear();
    }

    // TextExpander files: items matched by UUID, only snippets compared by
    // their modification dates.
    void CompareByUUID(const std::function<int()>& ask)
    {
        ask_ = ask;
        const QList<DataNode*> ownItems = own_->UIDItems();
        for (DataNode* o : ownItems) {
            if (action_ > 0)
                break;
            DataNode* s = stored_->FindByUID(o->GetUUID());
            if (!s)
                record(o, nullptr, msRemoved);
            else if (o->DataType() == NodeType::TEData && !sameDate(o->ModDate(), s->ModDate()))
                record(o, s, msChanged);
        }
        const QList<DataNode*> storedItems = stored_->UIDItems();
        for (DataNode* s : storedItems) {
            if (action_ > 0)
                break;
            if (!own_->FindByUID(s->GetUUID()))
                record(nullptr, s, storedEditDate_ >= s->CreateDate() ? msRemoved : msNew);
        }
        askIfBothChanged();
    }

    int Action() const { return action_; }
    // Set before the question: the items keeping this version discards.
    const QStringList& Discards() const { return discards_; }
    bool Empty() const { return changes_.empty(); }
    // The merged tree holds something the stored version has not (an own
    // item or version kept, a stored item left out): it must be stored.
    bool KeepsOwn() const { return keepsOwn_; }

    // An item the two sides changed both, or one side deleted and the other
    // changed, since the last synchronisation. Of two changes the newer
    // wins; a change wins over a deletion. `ownKept`: the own version of
    // the item stands, the stored one is only in the stored version.
    struct Conflict {
        QString name;
        bool ownKept;
        bool deleted; // deleted on the side that did not win
        QString key = QString();
        // Lost beside the version that did not win: the own folder's access
        // lists, where the stored ones were taken with the own rest.
        bool ownListsLost = false;
        bool ownLost() const { return !ownKept || ownListsLost; }
        bool storedLost() const { return ownKept; }
    };
    const std::vector<Conflict>& Conflicts() const { return conflicts_; }
    // The IDs of the items taken over from the stored version.
    const QList<int>& Taken() const { return taken_; }
    // Stored items whose folder is not here, placed elsewhere: name, where.
    const std::vector<std::pair<QString, QString>>& Placed() const { return placed_; }
    // Phrases changed here that the stored version moved: name, where.
    std::vector<std::pair<QString, QString>> MovedThere() const
    {
        std::vector<std::pair<QString, QString>> out;
        for (const Moved& m : movedThere_) out.emplace_back(m.name, m.where);
        return out;
    }
    // Stored items the merge could not add: their names and IDs.
    const std::vector<std::pair<QString, int>>& NotAdded() const { return notAdded_; }
    // Items this copy holds and the stored version lacks, kept where the
    // version last synchronised with is not known (another copy may have
    // deleted them): the outermost of them.
    const QStringList& KeptUnknown() const { return keptUnknownNames_; }
    // Own changes the stored version's access lists no longer let this
    // user make: the stored version of the item was taken instead.
    const QStringList& NotAllowed() const { return notAllowedNames_; }
    // Brings registrations and what the tree shows in line with the lists
    // the merge gave folders: autotexts and hotkeys of items this user may
    // no longer read are no longer registered.
    void RenewRegistrations()
    {
        for (const QString& key : std::as_const(listsChanged_)) {
            DataNode* d = find(own_, key);
            if (!d || !d->IsContainer()) continue;
            for (std::vector<DataNode*> open{d}; !open.empty();) {
                DataNode* n = open.back();
                open.pop_back();
                if (n->IsTriggerNode()) {
                    static_cast<TriggerNode*>(n)->UpdateAutotext();
                    static_cast<TriggerNode*>(n)->UpdateHotkey();
                }
                if (n->IsContainer())
                    for (DataNode* c = static_cast<ContainerNode*>(n)->FirstChild(); c; c = c->NextData()) open.push_back(c);
            }
            static_cast<ContainerNode*>(d)->UpdateReadVisibility();
        }
    }

    void Apply()
    {
        std::stable_sort(changes_.begin(), changes_.end(), [](const MergeChange& a, const MergeChange& b) {
            if (a.state != b.state)
                return a.state > b.state;
            if (a.state < msRemoved)
                return depthOf(a.stored) > depthOf(b.stored);
            return false;
        });
        MergeRunningGuard running;
        // Additions first, again and again from the end of the list, until
        // none succeeds (a parent added in one pass lets its children in).
        // One that still finds no place then goes where it can (its folder
        // missing, or its neighbours), the shallowest first, and the passes
        // go on: a stored item is never left out for want of a place.
        for (;;) {
            for (bool progress = true; progress;) {
                progress = false;
                for (int i = int(changes_.size()) - 1; i >= 0; --i) {
                    if (changes_[size_t(i)].state > msNew)
                        break;
                    if (apply(changes_[size_t(i)], false)) {
                        changes_.erase(changes_.begin() + i);
                        progress = true;
                    }
                }
            }
            int shallowest = -1;
            for (int i = int(changes_.size()) - 1; i >= 0 && changes_[size_t(i)].state <= msNew; --i) {
                if (!changes_[size_t(i)].stored) continue;
                if (shallowest < 0 || depthOf(changes_[size_t(i)].stored) < depthOf(changes_[size_t(shallowest)].stored))
                    shallowest = i;
            }
            if (shallowest < 0)
                break;
            const MergeChange& last = changes_[size_t(shallowest)];
            if (!apply(last, true)) notAdded_.emplace_back(last.stored->Description(), last.stored->RawID());
            changes_.erase(changes_.begin() + shallowest);
        }
        for (int i = int(changes_.size()) - 1; i >= 0; --i)
            apply(changes_[size_t(i)], false);
        changes_.clear();
    }

private:
    // The user is asked only where both sides changed something since the
    // version last synchronised with; with changes on one side only the
    // recorded changes apply as they are (taking the stored version's, or
    // keeping this copy's, which is all either answer could do).
    void askIfBothChanged()
    {
        if (action_ >= 0 || changes_.empty())
            return;
        bool ownChanged = false;
        QStringList discarded;
        const auto discard = [&discarded](DataNode* d) {
            const QString name = QLatin1Char('"') + d->Description() + QLatin1Char('"');
            if (!discarded.contains(name)) discarded << name;
        };
        for (const MergeChange& c : changes_) {
            DataNode* o = find(own_, c.ownKey);
            switch (c.state) {
            case msOtherItem:
                ownChanged = ownChanged || o;
                if (c.stored) discard(c.stored);
                break;
            case msNew:
            case msChanged:
                if (c.stored) discard(c.stored);
                break;
            case msRemoved:
                if (o) discard(o); // deleted there
                else ownChanged = true; // deleted here
                break;
            case msKeep:
                ownChanged = true;
                // Without the version last synchronised with, a stored item
                // that differs may be a change there.
                if (c.stored && !baseKnown()) discard(c.stored);
                break;
            }
        }
        for (const Conflict& c : conflicts_) {
            ownChanged = true;
            const QString name = QLatin1Char('"') + c.name + QLatin1Char('"');
            if (!discarded.contains(name)) discarded << name;
        }
        action_ = 0;
        if (!ownChanged || discarded.isEmpty())
            return;
        discards_ = discarded;
        action_ = ask_ ? ask_() : 0;
    }

    bool baseKnown() const { return base_ && base_->known; }
    const SyncItem* inBase(DataNode* d) const
    {
        return baseKnown() ? base_->find(d->RawID(), syncstate::createdText(d)) : nullptr;
    }

    // Present on both sides as one item.
    void compareBoth(DataNode* o, DataNode* s)
    {
        // A folder's access lists changed on the stored side are taken
        // whatever else of it wins: the stored version says who may read
        // and change it, and this copy's version of the rest keeps nothing
        // from that.
        const bool folder = o->IsContainer();
        const QByteArray ownLists = syncstate::listsMarkOf(o), storedLists = syncstate::listsMarkOf(s);
        if (!baseKnown()) {
            // Not known what either side had: the newer change wins, and
            // the stored lists where they differ.
            MergeChange* c = nullptr;
            if (!sameDate(o->ModDate(), s->ModDate()))
                c = record(o, s, msChanged);
            else if (ownLists != storedLists)
                c = push(o, s, msKeep);
            if (c && c->state == msKeep && ownLists != storedLists) takeStoredLists(*c, o, true);
            return;
        }
        // Neither changed, nor moved, since the other's version: the same.
        // A folder's date need not move with its lists: where they differ,
        // its mark decides.
        if (sameDate(o->ModDate(), s->ModDate()) && keyOf(o->ParentData()) == keyOf(s->ParentData()) &&
            ownLists == storedLists)
            return;
        const QByteArray ownDigest = syncstate::markOf(o), storedDigest = syncstate::markOf(s);
        if (ownDigest == storedDigest)
            return;
        const SyncItem* b = inBase(o);
        const bool ownChanged = !b || !b->holds(ownDigest);
        const bool storedChanged = !b || !b->holds(storedDigest);
        if (!ownChanged) {
            push(o, s, msChanged);
        } else if (!storedChanged) {
            push(o, s, msKeep);
        } else if (folder || !b || !changedAndMovedApart(o, s, b, ownDigest, storedDigest)) {
            const bool storedNewer = s->ModDate() > o->ModDate();
            MergeChange* c = push(o, s, storedNewer ? msChanged : msKeep, Conflict{o->Description(), !storedNewer, false, keyOf(o)});
            if (c && !storedNewer && ownLists != storedLists && (!b || b->lists != storedLists))
                takeStoredLists(*c, o, !b || b->lists != ownLists);
        }
    }

    // The stored lists go with the own rest of a folder; own lists they
    // replace are named, with the backup copy that holds them.
    void takeStoredLists(MergeChange& c, DataNode* o, bool ownListsLost)
    {
        c.takeLists = true;
        if (!ownListsLost) return;
        const QString key = keyOf(o);
        for (Conflict& k : conflicts_)
            if (k.key == key) {
                k.ownListsLost = true;
                return;
            }
        conflicts_.push_back(Conflict{o->Description(), true, false, key, true});
    }

    // A phrase whose content one side changed and whose place the other
    // (a move to another folder): both are kept, the change where the move
    // put it. False when one side did both or both did one.
    bool changedAndMovedApart(DataNode* o, DataNode* s, const SyncItem* b, const QByteArray& ownDigest,
                              const QByteArray& storedDigest)
    {
        enum Side { Neither, OwnSide, StoredSide, BothSides };
        const auto side = [&](bool place) {
            if (markPart(ownDigest, place) == markPart(storedDigest, place)) return Neither;
            const bool own = !baseHoldsPart(b, ownDigest, place), stored = !baseHoldsPart(b, storedDigest, place);
            return own && stored ? BothSides : own ? OwnSide : stored ? StoredSide : BothSides;
        };
        const Side content = side(false), place = side(true);
        if (content == BothSides || place == BothSides || place == Neither || content == place)
            return false;
        MergeChange* c = push(o, s, content == StoredSide ? msChanged : msKeep);
        if (!c) return true;
        c->keepPlace = place == OwnSide;
        c->takePlace = place == StoredSide;
        // This copy's change lands in a folder it did not choose: said, so it is found.
        if (c->takePlace && !baseHoldsPart(b, ownDigest, false))
            movedThere_.push_back(Moved{keyOf(o), o->Description(),
                                        s->ParentData() && s->ParentData() != stored_ ? s->ParentData()->Description() : QString()});
        return true;
    }

    // Whether the stored version's access lists let this user change `s`
    // there (for a folder: the folder; for another item: its folder).
    bool storedForbids(DataNode* s) const
    {
        PhraseRoot* main = own_->ParentMainFile();
        const AccessLists* lists = s ? s->ListsInForce() : nullptr;
        return main && lists &&
               lists->CanWrite(main->UserName(), main->WorkDomain(), main->UserGroups(), false) != ruOK;
    }

    // The same for the place an own item has here: its nearest folder that
    // the stored version holds too, as that version has it.
    bool storedForbidsOwnPlace(DataNode* o) const
    {
        for (DataNode* p = o->ParentData(); p && p != own_; p = p->ParentData()) {
            DataNode* sp = find(stored_, keyOf(p));
            if (sp && (byUUID_ || sameDate(sp->CreateDate(), p->CreateDate()))) return storedForbids(sp);
        }
        return storedForbids(stored_);
    }

    // An own change (an item changed, moved, added or deleted here) where
    // the stored version's lists no longer let this user change it is not
    // kept: the item is as the stored version has it, and named (the own
    // version is in the backup copy).
    void refuseWhatStoredListsForbid()
    {
        if (!own_->ParentMainFile()) return;
        for (MergeChange& c : changes_) {
            DataNode* o = find(own_, c.ownKey);
            const bool ownPart = (c.state == msKeep && o) || (c.state == msChanged && c.keepPlace) ||
                                 (c.state == msRemoved && c.stored && !o);
            if (!ownPart) continue;
            const bool movedHere = o && (!c.stored || keyOf(o->ParentData()) != keyOf(c.stored->ParentData()));
            if (!(c.stored && storedForbids(c.stored)) && !(movedHere && storedForbidsOwnPlace(o))) continue;
            c.keepPlace = c.takePlace = c.takeLists = false;
            if (c.state == msKeep) c.state = c.stored ? msChanged : msRemoved;
            else if (c.state == msRemoved) c.state = msNew;
            const QString key = keyOf(o ? o : c.stored);
            std::erase_if(conflicts_, [&](const Conflict& k) { return !k.key.isEmpty() && k.key == key; });
            std::erase_if(movedThere_, [&](const Moved& m) { return m.key == key; });
            notAllowed_.push_back(o ? o : c.stored);
        }
    }

    // The names of the items whose folders are not among them, in tree order.
    QStringList outermostNames(const std::vector<DataNode*>& items) const
    {
        QStringList names;
        for (DataNode* d : items) {
            bool inner = false;
            for (DataNode* p = d->ParentData(); p && !inner; p = p->ParentData())
                inner = std::find(items.begin(), items.end(), p) != items.end();
            if (!inner) names << d->Description();
        }
        return names;
    }

    // On one side only: new on it, or deleted on the other, where it is
    // removed unless this side changed it since (then it stays, named).
    void oneSide(DataNode* d, bool own)
    {
        const SyncItem* b = inBase(d);
        DataNode* o = own ? d : nullptr;
        DataNode* s = own ? nullptr : d;
        const MergeState stays = own ? msKeep : msNew;
        // Without the version last synchronised with, an own item the stored
        // version lacks may be one another copy deleted: kept, and named
        // unless it was made here since then.
        if (!b) {
            if (push(o, s, stays) && own && !baseKnown() && !(d->CreateDate() > lastSync_)) keptUnknown_.push_back(d);
        }
        else if (!b->holds(syncstate::markOf(d)))
            push(o, s, stays, Conflict{d->Description(), own, true});
        else
            push(o, s, msRemoved);
    }

    // A folder deleted on one side stays where the other side keeps
    // something in it (a new item, or one it changed), with that side's
    // version of the folder.
    void keepFoldersOfKeptItems()
    {
        QHash<QString, size_t> ownRemoved;
        QHash<DataNode*, size_t> storedRemoved;
        for (size_t i = 0; i < changes_.size(); ++i) {
            const MergeChange& c = changes_[i];
            if (c.state != msRemoved) continue;
            if (c.stored) storedRemoved.insert(c.stored, i);
            else ownRemoved.insert(c.ownKey, i);
        }
        if (ownRemoved.isEmpty() && storedRemoved.isEmpty())
            return;
        const size_t recorded = changes_.size();
        for (size_t i = 0; i < recorded; ++i) {
            const MergeChange c = changes_[i];
            if (c.state == msKeep && !c.stored) {
                for (DataNode* p = find(own_, c.ownKey)->ParentData(); p && p != own_; p = p->ParentData()) {
                    const auto it = ownRemoved.find(keyOf(p));
                    if (it == ownRemoved.end()) continue;
                    changes_[*it].state = msKeep;
                    keepsOwn_ = true;
                    conflicts_.push_back(Conflict{p->Description(), true, true});
                    ownRemoved.erase(it);
                }
            } else if (c.state == msNew && c.stored) {
                for (DataNode* p = c.stored->ParentData(); p && p != stored_; p = p->ParentData()) {
                    const auto it = storedRemoved.find(p);
                    if (it == storedRemoved.end()) continue;
                    changes_[*it].state = msNew;
                    conflicts_.push_back(Conflict{p->Description(), false, true});
                    storedRemoved.erase(it);
                }
            }
        }
    }

    // A difference recorded with the state the dates give it (TextExpander
    // files, which keep no synchronised version).
    MergeChange* record(DataNode* o, DataNode* s, MergeState kind)
    {
        if (action_ > 0)
            return nullptr;
        MergeState state = kind;
        if (kind == msRemoved) {
            if (s && (s->ModDate() > storedEditDate_ || s->CreateDate() > lastSync_))
                state = msNew;
            else if (o && o->ModDate() > lastSync_)
                state = msKeep;
        } else if (kind == msChanged) {
            if (!(s->ModDate() > o->ModDate()))
                state = msKeep;
        }
        std::optional<Conflict> both;
        if (kind == msChanged && o->ModDate() > lastSync_ && s->ModDate() > lastSync_)
            both = Conflict{o->Description(), state == msKeep, false, keyOf(o)};
        return push(o, s, state, both);
    }

    // The recorded change, valid until the next is recorded; null when
    // nothing was recorded.
    MergeChange* push(DataNode* o, DataNode* s, MergeState state, std::optional<Conflict> conflict = std::nullopt)
    {
        if (action_ > 0)
            return nullptr;
        if ((o && o->RawID() == 1) || (s && s->RawID() == 1))
            return nullptr; // the file's own node
        if (conflict)
            conflicts_.push_back(*conflict);
        if (state == msKeep || (state == msRemoved && !o) || (state == msOtherItem && o))
            keepsOwn_ = true;
        changes_.push_back(MergeChange{state, keyOf(o), s});
        return &changes_.back();
    }

    QString keyOf(DataNode* d) const
    {
        if (!d)
            return QString();
        return byUUID_ ? d->GetUUID() : QString::number(d->RawID());
    }

    DataNode* find(FileNode* file, const QString& key) const
    {
        if (key.isEmpty())
            return nullptr;
        return byUUID_ ? file->FindByUID(key) : file->FindByID(key.toInt());
    }

    // The own item matching a stored one; the stored file's root is this
    // file (it has no UUID, and groups and loose snippets lie in it).
    DataNode* ownOf(DataNode* stored) const
    {
        if (stored == stored_)
            return own_;
        return find(own_, keyOf(stored));
    }

    // The own neighbour matching a stored neighbour, when it lies in `parent`.
    DataNode* ownSibling(DataNode* storedSibling, DataNode* parent) const
    {
        DataNode* d = ownOf(storedSibling);
        return d && d->ParentData() == parent ? d : nullptr;
    }

    // Adds a stored item where it is in the stored version. With `place`,
    // one whose folder or neighbours are not here goes to the end of its
    // folder, else of a folder of its folder's name, else of the top, and is
    // named; without, it waits for a later pass.
    bool addStored(DataNode* r, bool place)
    {
        if (!r->ParentData())
            throw DataException(QStringLiteral("Merge Error: creating root node!"));
        DataNode* p = ownOf(r->ParentData());
        DataNode* pr = ownSibling(r->PrevData(), p);
        DataNode* nx = ownSibling(r->NextData(), p);
        // The file is the file, whenever each copy made it; a folder is the
        // same folder only with the same creation date.
        const bool parentHere = p && p->IsContainer() &&
                                (byUUID_ || p == own_ || sameDate(p->CreateDate(), r->ParentData()->CreateDate()));
        DataNode* added = nullptr;
        if (parentHere && (!r->PrevData() || pr || nx)) {
            auto* folder = static_cast<ContainerNode*>(p);
            added = (!pr && r->PrevData() && nx)
                        ? folder->InsertNewBefore(nx, r->DataType(), r->Description(), QString(), false)
                        : folder->InsertNew(pr, r->DataType(), r->Description(), QString(), false);
        }
        if (!added && place) {
            auto* folder = parentHere ? static_cast<ContainerNode*>(p) : nullptr;
            if (!folder && r->ParentData() != stored_)
                folder = own_->FindFolder(r->ParentData()->Description(), nullptr, false, false);
            for (ContainerNode* in : {folder, static_cast<ContainerNode*>(own_)}) {
                if (!in || added) continue;
                added = in->InsertNew(in->LastChild(), r->DataType(), r->Description(), QString(), false);
                if (added && in != p) placed_.emplace_back(r->Description(), in->Description());
            }
        }
        if (!added) {
            own_->LogMessage(QStringLiteral("Merge: failed to add data: %1 [%2]").arg(r->Description(), keyOf(r)));
            return false;
        }
        {
            TakingStored taking;
            added->Assign(r);
        }
        if (byUUID_)
            added->SetUUID(r->GetUUID());
        else
            added->SetID(r->RawID());
        taken_ << added->RawID();
        own_->LogMessage(QStringLiteral("Merge: New item added: %1 [%2]").arg(added->Description(), keyOf(added)));
        return true;
    }

    void moveToStoredPlace(DataNode* o, DataNode* r)
    {
        if (!o->ParentData() || !r->ParentData())
            return;
        if (ownOf(r->ParentData()) == o->ParentData() &&
            (keyOf(o->PrevData()) == keyOf(r->PrevData()) || keyOf(o->NextData()) == keyOf(r->NextData())))
            return;
        DataNode* p = ownOf(r->ParentData());
        if (!p || !p->IsContainer()) {
            own_->LogMessage(QStringLiteral("Merge Error: Wrong parent data!"));
            return;
        }
        auto* folder = static_cast<ContainerNode*>(p);
        DataNode* pr = ownSibling(r->PrevData(), p);
        DataNode* nx = ownSibling(r->NextData(), p);
        if (pr == o || nx == o)
            return;
        // The item leaves its folder only for a place that takes it: a
        // target inside the item itself, or one the user may not change
        // when the item keeps this copy's content, keeps it where it is (out
        // of the tree it would still fire its autotexts, and the next save
        // would drop it). Taking the stored version, the place is the one
        // that version gives it.
        auto* from = static_cast<ContainerNode*>(o->ParentData());
        if (folder == o || folder->IsChildOf(o) || !folder->CheckCanChange(false, true) ||
            !from->CheckCanChange(false, true)) {
            own_->LogMessage(QStringLiteral("Merge: Item not moved: %1 [%2]").arg(o->Description(), keyOf(o)));
            return;
        }
        DataNode* oldPrev = o->PrevData();
        from->Remove(o);
        const bool placed = (pr || !nx) ? folder->InsertAfter(pr, o, false) : folder->InsertBefore(nx, o, false);
        if (!placed) {
            if (!from->InsertAfter(oldPrev, o, false)) from->InsertAfter(from->LastChild(), o, false);
            own_->LogMessage(QStringLiteral("Merge: Item not moved: %1 [%2]").arg(o->Description(), keyOf(o)));
            return;
        }
        own_->LogMessage(QStringLiteral("Merge: Item moved: %1 [%2]").arg(o->Description(), keyOf(o)));
    }

    bool apply(const MergeChange& c, bool place)
    {
        DataNode* o = find(own_, c.ownKey);
        switch (c.state) {
        case msOtherItem:
        case msNew: {
            if (!c.stored)
                return true;
            // The own item with the same ID makes room first.
            if (o && c.state == msOtherItem) {
                const int id = own_->GetNextID();
                o->SetID(id);
                const double now = store::nowUtc();
                o->SetCreateDate(now);
                o->SetModDate(now);
                own_->LogMessage(QStringLiteral("Merge: Item got new ID: %1 [%2]").arg(o->Description()).arg(id));
            }
            return addStored(c.stored, place);
        }
        case msChanged:
            if (o && c.stored) {
                TakingStored taking;
                const QByteArray lists = syncstate::listsMarkOf(o);
                o->Assign(c.stored);
                if (syncstate::listsMarkOf(o) != lists) listsChanged_ << c.ownKey;
                own_->LogMessage(QStringLiteral("Merge: Item modified: %1 [%2]").arg(o->Description(), keyOf(o)));
                // Moved here, and the move stays: the item is not as the stored version has it.
                if (c.keepPlace) return true;
                taken_ << o->RawID();
                moveToStoredPlace(o, c.stored);
            }
            return true;
        case msRemoved:
            if (o) {
                own_->LogMessage(QStringLiteral("Merge: Item removed: %1 [%2]").arg(o->Description(), keyOf(o)));
                o->Delete(false);
            }
            return true;
        case msKeep:
            if (o && c.stored && c.takePlace) moveToStoredPlace(o, c.stored);
            if (o && c.stored && c.takeLists && o->IsContainer() && c.stored->IsContainer()) {
                static_cast<ContainerNode*>(o)->Permissions()->Assign(static_cast<ContainerNode*>(c.stored)->Permissions());
                listsChanged_ << c.ownKey;
                own_->LogMessage(QStringLiteral("Merge: Access lists taken: %1 [%2]").arg(o->Description(), keyOf(o)));
            }
            return true;
        }
        return true;
    }

    FileNode* own_;
    FileNode* stored_;
    double storedEditDate_;
    double lastSync_;
    const SyncState* base_;
    bool byUUID_;
    std::function<int()> ask_;
    int action_ = -1;
    QStringList discards_;
    std::vector<MergeChange> changes_;
    std::vector<Conflict> conflicts_;
    std::vector<std::pair<QString, QString>> placed_;
    bool keepsOwn_ = false;
    QList<int> taken_;
    struct Moved {
        QString key, name, where;
    };
    std::vector<Moved> movedThere_;
    std::vector<std::pair<QString, int>> notAdded_;
    std::vector<DataNode*> keptUnknown_, notAllowed_;
    QStringList keptUnknownNames_, notAllowedNames_;
    QStringList listsChanged_;
};

} // namespace

QList<int> FileNode::ItemIds() const
{
    QList<int> ids = IDs.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

int FileNode::MergePassword(const FileNode& stored)
{
    if (sameDate(fPwdDate, stored.fPwdDate))
        return 0;
    // This file's password changed after the stored version was read: it stands.
    if (!(lastFileDate > fPwdDate) || sameDate(lastFileDate, fPwdDate))
        return 0;
    int answer = 0;
    int question = 0;
    if (fPwd.isEmpty() || !stored.fPwd.isEmpty()) {
        if (fPwd != stored.fPwd) {
            question = 7055;
            answer = 1;
        }
    } else {
        question = 7056;
        answer = 2;
    }
    bool yes = true;
    if (question) {
        const QString where = ShortenText(GetLocation(), 60, 8, 6, QStringLiteral("/\\"));
        const QString text = store::translate(question).arg(where, stored.fLastEditUser);
        yes = !FileStorageUI().AskYesNo || FileStorageUI().AskYesNo(store::translate(823), text);
    }
    if (!yes)
        return 4;
    fPwd = stored.fPwd;
    fPwdOnStart = stored.fPwdOnStart;
    fPwdOnOpen = stored.fPwdOnOpen;
    fPwdDate = stored.fPwdDate;
    return answer;
}

QList<DataNode*> FileNode::UIDItems() const
{
    QList<DataNode*> items = UIDs.values();
    std::sort(items.begin(), items.end(),
              [](DataNode* a, DataNode* b) { return a->RawID() < b->RawID(); });
    return items;
}

namespace {

// The date of the local file when it changed since `known` and may be
// written (the merged result replaces it); 0 when there is nothing to merge.
double changedLocalDate(const QString& loc, double ADate, double known)
{
    double date = ADate;
    if (date <= 0) {
        if (loc.isEmpty() || !QFileInfo::exists(loc))
            return 0;
        date = filestorage::fileTimeUtc(loc);
    }
    if (sameDate(date, known) || !QFileInfo(loc).isWritable())
        return 0;
    return date;
}

// OnStartSync now, OnEndSync on every way out.
struct SyncEvents {
    FileNode* f;
    PhraseRoot* m;
    SyncEvents(FileNode* file, PhraseRoot* mainFile) : f(file), m(mainFile)
    {
        if (m && m->OnStartSync) m->OnStartSync(f);
    }
    ~SyncEvents()
    {
        if (m && m->OnEndSync) m->OnEndSync(f);
    }
};

// Only the main thread asks; elsewhere the stored changes are merged. Nor
// is anything asked during an end nobody asked for or while an insertion
// runs (both versions are merged then, as when the question is closed).
std::function<int()> askUser(FileNode* file, PhraseRoot* main)
{
    const bool mainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    return [file, main, mainThread] {
        if (store::context().endsUnaskedBy > 0 || filestorage::questionsWait()) return 0;
        return mainThread && main && main->OnAskMerge ? main->OnAskMerge(file) : 0;
    };
}

// The question, with what keeping this version discards in `slot` while it
// is up (the window reads it there).
std::function<int()> askNamingDiscards(QStringList& slot, const Merger& merger, std::function<int()> ask)
{
    return [&slot, &merger, ask = std::move(ask)] {
        slot = merger.Discards();
        const int answer = ask();
        slot.clear();
        return answer;
    };
}

// An FTP or Dropbox file merges nothing during an end nobody asked for: its
// edits stay unsent, kept for the next start, which merges them.
bool remoteMergeWaitsForNextStart(FileNode* file, QString* unread)
{
    if (store::context().endsUnaskedBy <= 0 || (file->FileLocation() != 3 && file->FileLocation() != 5)) return false;
    const QString why = QStringLiteral("the program ends; the changes are merged at the next start");
    file->LogMessage(QStringLiteral("Merge: not now, %1").arg(why));
    if (unread) *unread = why;
    return true;
}

// Acts on the user's answer: 1 keeps the loaded tree (to be saved over the
// stored one), 2 takes the stored version, 0 applies the recorded changes.
// True when the loaded file must be saved; the caller notes the stored
// version's date as merged.
bool finishMerge(FileNode* file, Merger& merger, const std::function<void()>& takeStored)
{
    bool result = false;
    switch (merger.Action()) {
    case 1:
        file->SetModified(true);
        result = true;
        break;
    case 2:
        takeStored();
        file->SetModified(false);
        break;
    default:
        if (!merger.Empty()) {
            result = true;
            file->SetModified(true);
            merger.Apply();
        }
        break;
    }
    return result;
}

// What a merge tells the user: the items it decided between two versions
// (with the backup copy that holds the other), the stored items it had to
// place elsewhere or could not add, the phrases changed here that the other
// version moved, the own changes the stored lists no longer allow, and the
// items kept without knowing whether another copy deleted them. Empty when
// there is nothing to tell.
QString mergeNote(const Merger& merger, const QString& where, const QString& ownCopy, const QString& storedCopy,
                  const QString& top)
{
    const auto quoted = [](const QString& t) { return QLatin1Char('"') + t + QLatin1Char('"'); };
    const auto quotedAll = [&](const QStringList& names) {
        QStringList q;
        for (const QString& n : names) q << quoted(n);
        return q.join(QStringLiteral(", "));
    };
    const auto placedAll = [&](const std::vector<std::pair<QString, QString>>& items) {
        QStringList q;
        for (const auto& [name, in] : items) q << quoted(name) + QStringLiteral(" → ") + quoted(in.isEmpty() ? top : in);
        return q.join(QStringLiteral(", "));
    };
    QStringList sentences;
    for (const bool deleted : {false, true}) {
        QStringList names;
        bool ownLost = false, storedLost = false;
        for (const auto& c : merger.Conflicts()) {
            if (c.deleted != deleted) continue;
            names << c.name;
            ownLost = ownLost || c.ownLost();
            storedLost = storedLost || c.storedLost();
        }
        if (names.isEmpty()) continue;
        QStringList copies;
        if (ownLost && !ownCopy.isEmpty()) copies << ownCopy;
        if (storedLost && !storedCopy.isEmpty()) copies << storedCopy;
        const QString list = quotedAll(names);
        sentences << (copies.isEmpty() ? filestorage::formatText(deleted ? 8711 : 8583, {list, where})
                                       : filestorage::formatText(deleted ? 8710 : 8582,
                                                                 {list, where, copies.join(QStringLiteral(", "))}));
    }
    if (!merger.Placed().empty()) sentences << filestorage::formatText(8712, {where, placedAll(merger.Placed())});
    if (!merger.MovedThere().empty())
        sentences << filestorage::formatText(9145, {where, placedAll(merger.MovedThere())});
    if (!merger.NotAllowed().isEmpty()) {
        const QString list = quotedAll(merger.NotAllowed());
        sentences << (ownCopy.isEmpty() ? filestorage::formatText(9144, {where, list})
                                        : filestorage::formatText(9143, {where, list, ownCopy}));
    }
    if (!merger.NotAdded().empty()) {
        QStringList names;
        for (const auto& [name, id] : merger.NotAdded()) names << name;
        const QString list = quotedAll(names);
        sentences << (storedCopy.isEmpty() ? filestorage::formatText(9142, {where, list})
                                           : filestorage::formatText(9141, {where, list, storedCopy}));
    }
    if (!merger.KeptUnknown().isEmpty())
        sentences << filestorage::formatText(9146, {where, quotedAll(merger.KeptUnknown())});
    return sentences.join(QLatin1Char(' '));
}

} // namespace

bool FileNode::MergeChanges(double ADate, QString* unread)
{
    // Special files and the main file are never merged; other locations are
    // left to their own paths.
    if (DataType() != NodeType::File || fFileType != 0)
        return false;
    if (IsTE())
        return MergeTEChanges(ADate, unread);
    const QString loc = LocalLocation();
    const double date = changedLocalDate(loc, ADate, lastFileDate);
    if (date == 0)
        return false;
    QByteArray bytes;
    QString err;
    if (!ReadWholeFile(loc, bytes, &err)) {
        LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(err));
        if (unread) *unread = err;
        return false;
    }
    return MergeStoredVersion(bytes, date, nullptr, nullptr, unread);
}

bool FileNode::MergeTEChanges(double ADate, QString* unread)
{
    if (DataType() != NodeType::File || fFileType != 0)
        return false;
    PhraseRoot* main = ParentMainFile();
    SyncEvents sync(this, main);
    const QString loc = LocalLocation();
    const double date = changedLocalDate(loc, ADate, lastFileDate);
    if (date == 0)
        return false;

    std::unique_ptr<PhraseFile> stored(new PhraseFile(nullptr, nullptr, nullptr, Description(), QString()));
    try {
        QByteArray bytes;
        QString err;
        if (!ReadWholeFile(loc, bytes, &err))
            throw FileException(err);
        stored->LoadTextExpander(bytes);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(QString::fromUtf8(e.what())));
        if (unread) *unread = QString::fromUtf8(e.what());
        return false;
    }
    if (stored->Count() == 0)
        return false;

    // The file keeps no edit batches: items are new or changed against the
    // date of the version this tree was loaded from.
    Merger merger(this, stored.get(), lastFileDate, lastFileDate, nullptr, true);
    merger.CompareByUUID(askNamingDiscards(fMergeDiscards, merger, askUser(this, main)));
    const bool result = finishMerge(this, merger, [this, &stored] {
        stored.reset();
        LoadByLocation();
    });
    lastFileDate = date;
    lastSyncDate = store::nowUtc();
    return result;
}

bool FileNode::MergeStoredVersion(const QByteArray& bytes, double date, int* action,
                                        PreparedContainer* prepared, QString* unread)
{
    if (action) *action = 0;
    fMergeKeptOwn = false;
    if (DataType() != NodeType::File)
        return false;
    PhraseRoot* main = ParentMainFile();
    SyncEvents sync(this, main);
    // Edits of this file not yet stored: the time of the last synchronisation
    // stays until they are, so that a merge with another version stored
    // meanwhile keeps them rather than taking them for removed there.
    const bool ownChanges = Modified() || fUnsent;
    if (remoteMergeWaitsForNextStart(this, unread)) return false;

    // The stored version, read with this file's password.
    std::unique_ptr<PhraseFile> stored(new PhraseFile(nullptr, nullptr, nullptr, Description(), QString()));
    try {
        stored->fPwd = fPwd;
        stored->fPwdOnStart = fPwdOnStart;
        stored->fPwdOnOpen = fPwdOnOpen;
        stored->AksForPwdIfNotSame = true;
        stored->fPromptName = GetCurrentFile(false);
        stored->ReadContainerStream(bytes, true, prepared);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(QString::fromUtf8(e.what())));
        if (unread) *unread = QString::fromUtf8(e.what());
        return false;
    }
    if (stored->Count() == 0)
        return false;

    fNextID = std::max(fNextID, stored->fNextID);
    fLastEditUser = stored->fLastEditUser;

    // The version merged now is the one this copy has seen last, whatever
    // the answer: its items that this tree lacks afterwards were deleted here.
    SyncState mergedBase = syncstate::snapshotOf(stored.get(), date);
    // The stored version counts as made from the one this copy last
    // synchronised with only when it is that version or a later one. One
    // dated no later is another member's that replaced this copy's unseen
    // (two renames onto one name): what it lacks nobody deleted, so the
    // merge adds and keeps rather than removes.
    // A later date alone does not make it one where it lacks items that
    // version had and shows it never had them: its next free ID is not past
    // theirs (whoever had them, or merged a version with them, counts its
    // IDs on from above them). Those items stay, named. (Another item under
    // one of their IDs is no such sign: a merge gives an item of its own
    // that meets a stored one's ID a new one.)
    const SyncState unknown;
    QStringList neverSeen;
    if (fSyncBase.known && !mergedBase.sameItems(fSyncBase)) {
        for (auto it = fSyncBase.items.constBegin(); it != fSyncBase.items.constEnd(); ++it) {
            if (mergedBase.find(it.key(), it->created) || it.key() < stored->fNextID) continue;
            if (DataNode* d = FindByID(it.key()); d && syncstate::createdText(d) == it->created)
                neverSeen << QLatin1Char('"') + d->Description() + QLatin1Char('"');
        }
    }
    const bool successor = !fSyncBase.known || fSyncBase.storedDate <= 0 || date <= 0 ||
                           (date > fSyncBase.storedDate + 0.5 / 86400.0 && neverSeen.isEmpty()) ||
                           mergedBase.sameItems(fSyncBase);
    if (!successor)
        LogMessage(QStringLiteral("Merge: the stored version of %1 was not made from this copy's last one; nothing is removed%2")
                       .arg(LocationForLog(fFileType, GetLocation()),
                            neverSeen.isEmpty() ? QString() : QStringLiteral(", kept: ") + neverSeen.join(QStringLiteral(", "))));
    Merger merger(this, stored.get(), stored->lastEditDate, lastSyncDate, successor ? &fSyncBase : &unknown);
    merger.Compare(askNamingDiscards(fMergeDiscards, merger, askUser(this, main)));
    // The end came while the question was up: nothing is taken over.
    if (remoteMergeWaitsForNextStart(this, unread)) return false;
    if (action) *action = std::max(0, merger.Action());
    fMergeKeptOwn = merger.Action() == 1 || (merger.Action() == 0 && merger.KeepsOwn());
    // The password goes with the answer: looked at before the stored version
    // is taken, or beside the recorded changes; not when the loaded version
    // is kept as it is.
    const QString keptPwd = fPwd;
    const bool keptOnStart = fPwdOnStart, keptOnOpen = fPwdOnOpen;
    const int pwdAnswer = merger.Action() == 1 ? 0 : MergePassword(*stored);
    // Items changed on both sides, or deleted on one and changed on the
    // other: the losing versions are kept as a backup copy before the merge
    // decides, and named afterwards.
    QString ownCopy, storedCopy;
    const auto& conflicts = merger.Conflicts();
    if (merger.Action() == 0 && (!conflicts.empty() || !merger.NotAllowed().isEmpty())) {
        const bool ownLost = !merger.NotAllowed().isEmpty() ||
                             std::any_of(conflicts.begin(), conflicts.end(), [](const auto& c) { return c.ownLost(); });
        const bool storedLost = std::any_of(conflicts.begin(), conflicts.end(), [](const auto& c) { return c.storedLost(); });
        QByteArray own;
        if (ownLost && WriteContainer(own)) ownCopy = filestorage::writeBackupCopy(this, own);
        if (storedLost) storedCopy = filestorage::writeBackupCopy(this, bytes);
    }
    const bool result = finishMerge(this, merger, [this, &stored, &bytes] {
        if (fFileType == 0) {
            LoadByLocation();
            return;
        }
        stored.reset();
        try {
            ReadContainerStream(bytes, true);
        } catch (const std::exception& e) {
            LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(QString::fromUtf8(e.what())));
        }
    });
    if (merger.Action() == 0) {
        merger.RenewRegistrations();
        // A stored item the merge could not add is not taken for one this
        // copy deleted: the next merge adds it again. The version that
        // holds it is kept aside, as this copy's may be stored over it.
        for (const auto& [name, id] : merger.NotAdded()) mergedBase.items.remove(id);
        if (!merger.NotAdded().empty() && storedCopy.isEmpty()) storedCopy = filestorage::writeBackupCopy(this, bytes);
    }
    // Items taken over are as this tree holds them, which may differ in form.
    for (int id : merger.Taken()) {
        auto it = mergedBase.items.find(id);
        if (DataNode* d = FindByID(id); d && it != mergedBase.items.end()) it->taken = syncstate::markOf(d);
    }
    fSyncBase = std::move(mergedBase);
    if (merger.Action() == 2) {
        if (pwdAnswer == 4)
            RestorePassword(keptPwd, keptOnStart, keptOnOpen);
    } else if (merger.Action() != 1 && (pwdAnswer == 1 || pwdAnswer == 2)) {
        SetModified(true);
    }
    lastFileDate = date;
    if (!ownChanges || merger.Action() == 2) lastSyncDate = store::nowUtc();
    fLastMergeNote.clear();
    if (merger.Action() == 0)
        fLastMergeNote = mergeNote(merger, LocationForLog(fFileType, GetLocation()), ownCopy, storedCopy, Description());
    if (!fLastMergeNote.isEmpty()) {
        LogMessage(QStringLiteral("Merge: %1").arg(fLastMergeNote));
        // Said once the merge and what follows it (an upload) are under way
        // and no insertion runs, never while the file or the program ends
        // (an end nobody asked for has it in the log).
        const QString note = fLastMergeNote;
        std::weak_ptr<char> alive = fAlive;
        auto tell = [this, alive, note] {
            filestorage::whenQuestionsMay(alive, [this, note] {
                if (!isDestroying && store::context().endsUnaskedBy <= 0 && FileStorageUI().ShowInfo)
                    FileStorageUI().ShowInfo(store::translate(837), note);
            });
        };
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), tell, Qt::QueuedConnection);
        else
            tell();
    }
    const int pwdText = pwdAnswer == 1 ? 7054 : pwdAnswer == 2 ? 1918 : pwdAnswer == 4 ? 1919 : 0;
    if (pwdText) filestorage::showInfo(837, store::translate(pwdText));
    return result;
}

void FileNode::RestorePassword(const QString& verifier, bool onStart, bool onOpen)
{
    // The verifier is written back as it was; it is never hashed again.
    fPwd = verifier;
    fPwdOnStart = onStart;
    fPwdOnOpen = onOpen;
    fPwdDate = store::nowUtc();
    SetModified(true);
    SaveFile();
}

