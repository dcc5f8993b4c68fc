// The merge of a phrase file's stored version into the loaded tree: both
// trees are compared item by item through their ID tables, the user is
// asked once, and the differences are applied (stored items added where
// their parent and neighbours are, changed items taken over and moved, items
// removed on the other side removed here).
#include "store/QuvFile.h"

#include "foundation/QuvExceptions.h"
#include "foundation/StrParseU.h"
#include "store/QuvContainer.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFileStorage.h"
#include "store/QuvFileStorageHelpers.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/StoreInterfaces.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Dates are compared as the file writes them, so a value that went through
// a save and a load still equals itself.
bool sameDate(double a, double b)
{
    // Two dates count as equal when their written text is the same, so values that differ only
    // below the written precision match; a failed match sends an item into the change list.
    return FloatToStrSep(QLatin1Char(','), a) == FloatToStrSep(QLatin1Char(','), b);
}

// The numeric order drives Apply: the sort puts higher states first, and the backward passes start
// at the end, so msOtherItem and msNew entries are handled before changes, removals and kept
// items.
enum MergeState : quint8 {
    msOtherItem = 0, // same ID, other creation date: two items
    msNew = 1,       // the stored item is new
    msChanged = 2,   // the stored version is newer
    msRemoved = 3,   // on one side only, and not new
    msKeep = 4,      // the own version is newer, or the own item new
};

// The own item is kept as its ID and looked up again in apply, because earlier steps may have
// renumbered or deleted items.
struct MergeChange {
    MergeState state;
    int ownId;                     // -1: no own item
    TCustomQuvData* stored;        // in the stored copy, or null
};

// Counts ancestors, so a root or a null item gives 0; Apply sorts by it so that stored parents are
// added before their children.
int depthOf(TCustomQuvData* d)
{
    int n = 0;
    for (TCustomQuvData* p = d ? d->ParentData() : nullptr; p; p = p->ParentData())
        ++n;
    return n;
}

// Keeps the MergeRunning flag set for exactly as long as Apply runs, and clears it even when
// addStored throws out of Apply.
struct MergeRunningGuard {
    MergeRunningGuard() { QuvSettings().MergeRunning = true; }
    ~MergeRunningGuard() { QuvSettings().MergeRunning = false; }
};

// ItemIds returns ascending IDs; Compare's walk over both lists depends on that order.
std::vector<int> sortedIds(const TCustomQuvFile* file)
{
    const QList<int> ids = file->ItemIds();
    return std::vector<int>(ids.begin(), ids.end());
}

} // namespace

namespace {

class Merger {
public:
    // storedEditDate is the stored copy's last edit date; lastSync is when this file last took a
    // stored version, and both decide in record whether a one-sided item is new, removed or kept.
    Merger(TCustomQuvFile* own, TCustomQuvFile* stored, double storedEditDate, double lastSync)
        : own_(own), stored_(stored), storedEditDate_(storedEditDate), lastSync_(lastSync) {}

    // Records the differences; false when the user chose not to merge.
    void Compare(const std::function<int()>& ask)
    {
        // The question is asked at the first recorded difference, not here, so an identical pair
        // of files never asks.
        ask_ = ask;
        const std::vector<int> ownIds = sortedIds(own_);
        const std::vector<int> storedIds = sortedIds(stored_);
        size_t r = 0;
        std::vector<bool> visited(storedIds.size(), false);
        for (int id : ownIds) {
            // A nonzero answer from the user (keep or take whole version) ends the comparison at
            // once.
            if (action_ > 0)
                break;
            TCustomQuvData* o = own_->FindByID(id);
            // Stored IDs below the current own ID have no own partner; they stay unvisited and are
            // handled by the second loop.
            while (r < storedIds.size() && storedIds[r] < id)
                ++r; // stored-only entries: recorded after the walk
            if (r < storedIds.size() && storedIds[r] == id) {
                visited[r] = true;
                TCustomQuvData* s = stored_->FindByID(id);
                // Same ID but another creation date means two unrelated items; same creation but
                // another change date means one item edited; equal dates record nothing.
                if (!sameDate(o->CreateDate(), s->CreateDate()))
                    record(o, s, msOtherItem);
                else if (!sameDate(o->ModDate(), s->ModDate()))
                    record(o, s, msChanged);
            } else {
                // Own-only item: record turns it into msKeep when it was changed after the last
                // sync, otherwise it is deleted.
                record(o, nullptr, msRemoved);
            }
        }
        for (size_t i = 0; i < storedIds.size() && action_ <= 0; ++i) {
            if (visited[i])
                continue;
            TCustomQuvData* s = stored_->FindByID(storedIds[i]);
            // A stored-only item created after the stored file's last edit date is new; otherwise
            // it counts as removed here, and record still makes it new when it was edited after
            // that edit date or created after the last sync.
            record(nullptr, s, storedEditDate_ >= s->CreateDate() ? msRemoved : msNew);
        }
    }

    int Action() const { return action_; }
    bool Empty() const { return changes_.empty(); }

    void Apply()
    {
        // Within msOtherItem, msNew and msChanged, deeper stored items sort earlier, so the
        // backward passes meet shallow items first; stable_sort keeps the walk's ID order among
        // equals.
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
        for (bool progress = true; progress;) {
            progress = false;
            // Erasing at i only shifts entries already passed, so the backward index stays valid.
            for (int i = int(changes_.size()) - 1; i >= 0; --i) {
                // The first entry above msNew from the end marks the end of the additions.
                if (changes_[size_t(i)].state > msNew)
                    break;
                if (apply(changes_[size_t(i)])) {
                    changes_.erase(changes_.begin() + i);
                    progress = true;
                }
            }
        }
        // Whatever is left runs once more: changes, removals, kept items, and additions that never
        // found their place (tried one last time).
        for (int i = int(changes_.size()) - 1; i >= 0; --i)
            apply(changes_[size_t(i)]);
        changes_.clear();
    }

private:
    void record(TCustomQuvData* o, TCustomQuvData* s, MergeState kind)
    {
        // After a nonzero answer nothing more is recorded.
        if (action_ > 0)
            return;
        // ID 1 is the file's own node, which exists on both sides and is never merged.
        if ((o && o->RawID() == 1) || (s && s->RawID() == 1))
            return; // the file's own node
        MergeState state = kind;
        if (kind == msRemoved) {
            if (s && (s->ModDate() > storedEditDate_ || s->CreateDate() > lastSync_))
                state = msNew;
            else if (o && o->ModDate() > lastSync_)
                state = msKeep;
        } else if (kind == msChanged) {
            // A change is taken only when the stored version is strictly newer; equal or older
            // keeps the own version.
            if (!(s->ModDate() > o->ModDate()))
                state = msKeep;
        }
        // Only the first difference asks; with no handler the answer is 0 (merge), and a nonzero
        // answer leaves the list empty.
        if (changes_.empty() && action_ < 0) {
            action_ = ask_ ? ask_() : 0;
            if (action_ != 0)
                return;
        }
        changes_.push_back(MergeChange{state, o ? o->RawID() : -1, s});
    }

    TCustomQuvData* ownOf(TCustomQuvData* stored) const
    {
        // Counterparts are matched only by equal ID.
        return stored ? own_->FindByID(stored->RawID()) : nullptr;
    }

    // The own neighbour matching a stored neighbour, when it lies in `parent`.
    TCustomQuvData* ownSibling(TCustomQuvData* storedSibling, TCustomQuvData* parent) const
    {
        TCustomQuvData* d = ownOf(storedSibling);
        return d && d->ParentData() == parent ? d : nullptr;
    }

    bool addStored(TCustomQuvData* r)
    {
        // A stored item without a parent would be a second root; the throw leaves Apply and the
        // guard resets the flag.
        if (!r->ParentData())
            throw EQuvDataError(QStringLiteral("Merge Error: creating root node!"));
        TCustomQuvData* p = ownOf(r->ParentData());
        TCustomQuvData* pr = ownSibling(r->PrevData(), p);
        TCustomQuvData* nx = ownSibling(r->NextData(), p);
        // The own parent must be a container and the same item (same creation date), and the
        // stored item must either be first in its parent or have at least one neighbour already
        // present there; otherwise the addition waits for a later pass.
        if (p && p->IsContainer() && sameDate(p->CreateDate(), r->ParentData()->CreateDate()) &&
            (!r->PrevData() || pr || nx)) {
            auto* folder = static_cast<TCustomQuvFolder*>(p);
            // Inserts before the next neighbour only when the stored item has a previous one that
            // is still missing here but its next one is found; otherwise after the found previous
            // one.
            TCustomQuvData* added = (!pr && r->PrevData() && nx)
                                        ? folder->InsertNewBefore(nx, r->DataType(), r->Description(), QString(), false)
                                        : folder->InsertNew(pr, r->DataType(), r->Description(), QString(), false);
            if (!added)
                return false;
            // Content is copied first, then the stored ID is taken, so the item keeps its identity
            // for later merges.
            added->Assign(r);
            added->SetID(r->RawID());
            own_->LogMessage(QStringLiteral("Merge: New item added: %1 [%2]").arg(added->Description()).arg(added->RawID()));
            return true;
        }
        own_->LogMessage(QStringLiteral("Merge: failed to add data: %1 [%2]").arg(r->Description()).arg(r->RawID()));
        return false;
    }

    void moveToStoredPlace(TCustomQuvData* o, TCustomQuvData* r)
    {
        if (!o->ParentData() || !r->ParentData())
            return;
        const auto idOf = [](TCustomQuvData* d) { return d ? d->RawID() : -1; };
        // Same parent and one matching neighbour on either side means the item already stands
        // where the stored version has it.
        if (o->ParentData()->RawID() == r->ParentData()->RawID() &&
            (idOf(o->PrevData()) == idOf(r->PrevData()) || idOf(o->NextData()) == idOf(r->NextData())))
            return;
        TCustomQuvData* p = ownOf(r->ParentData());
        if (!p || !p->IsContainer()) {
            own_->LogMessage(QStringLiteral("Merge Error: Wrong parent data!"));
            return;
        }
        auto* folder = static_cast<TCustomQuvFolder*>(p);
        TCustomQuvData* pr = ownSibling(r->PrevData(), p);
        TCustomQuvData* nx = ownSibling(r->NextData(), p);
        // If the item itself is the matched neighbour, its position already fits.
        if (pr == o || nx == o)
            return;
        static_cast<TCustomQuvFolder*>(o->ParentData())->Remove(o);
        // With neither neighbour found the item goes after a null predecessor; with only the next
        // one found it goes before it.
        if (pr || !nx)
            folder->InsertAfter(pr, o, false);
        else
            folder->InsertBefore(nx, o, false);
        own_->LogMessage(QStringLiteral("Merge: Item moved: %1 [%2]").arg(o->Description()).arg(o->RawID()));
    }

    bool apply(const MergeChange& c)
    {
        TCustomQuvData* o = c.ownId >= 0 ? own_->FindByID(c.ownId) : nullptr;
        switch (c.state) {
        case msOtherItem:
        case msNew: {
            if (!c.stored)
                return true;
            // The own item with the same ID makes room first.
            if (o && c.state == msOtherItem) {
                // The own item with the clashing ID takes a fresh ID and the current dates,
                // freeing the ID for the stored item, which addStored sets on the copy.
                const int id = own_->GetNextID();
                o->SetID(id);
                const double now = store::nowUtc();
                o->SetCreateDate(now);
                o->SetModDate(now);
                own_->LogMessage(QStringLiteral("Merge: Item got new ID: %1 [%2]").arg(o->Description()).arg(id));
            }
            return addStored(c.stored);
        }
        case msChanged:
            // Content is taken over before moving, so the log names the updated description.
            if (o && c.stored) {
                o->Assign(c.stored);
                own_->LogMessage(QStringLiteral("Merge: Item modified: %1 [%2]").arg(o->Description()).arg(o->RawID()));
                moveToStoredPlace(o, c.stored);
            }
            return true;
        case msRemoved:
            if (o) {
                own_->LogMessage(QStringLiteral("Merge: Item removed: %1 [%2]").arg(o->Description()).arg(o->RawID()));
                // A stored-only removal has no own item and changes nothing.
                o->Delete(false);
            }
            return true;
        case msKeep:
            return true;
        }
        return true;
    }

    TCustomQuvFile* own_;
    TCustomQuvFile* stored_;
    double storedEditDate_;
    double lastSync_;
    std::function<int()> ask_;
    int action_ = -1;
    std::vector<MergeChange> changes_;
};

} // namespace

QList<int> TCustomQuvFile::ItemIds() const
{
    QList<int> ids = IDs.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Returns 0 when nothing was asked, 1 when the stored password differs from this one, 2 when the
// stored file has none but this one has, and 4 when the user declined.
int TCustomQuvFile::MergePassword(const TCustomQuvFile& stored)
{
    if (sameDate(fPwdDate, stored.fPwdDate))
        return 0;
    // This file's password changed after the stored version was read: it stands.
    if (!(lastFileDate > fPwdDate) || sameDate(lastFileDate, fPwdDate))
        return 0;
    int answer = 0;
    int question = 0;
    // When the passwords are equal and only their dates differ, no question is asked and the
    // stored settings are copied silently with answer 0.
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
        // Without a yes/no handler the stored password is taken.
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

bool TCustomQuvFile::MergeChanges(double ADate)
{
    // Special files and the main file are never merged; TextExpander-type
    // files and other locations are left to their own paths.
    if (DataType() != QuvDataType::File || fFileType != 0 || IsTE())
        return false;
    const QString loc = LocalLocation();
    double date = ADate;
    // A given date equal to the one last read means the stored version has not changed since.
    if (date > 0) {
        if (sameDate(date, lastFileDate))
            return false;
    } else {
        if (loc.isEmpty() || !QFileInfo::exists(loc))
            return false;
        // Without a given date the stored file's own modification time stands in.
        date = quvfilestorage::fileTimeUtc(loc);
        if (sameDate(date, lastFileDate))
            return false;
    }
    // A file that cannot be written back is not merged.
    if (!QFileInfo(loc).isWritable())
        return false;
    QByteArray bytes;
    QString err;
    if (!ReadWholeFile(loc, bytes, &err)) {
        LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(err));
        return false;
    }
    return MergeStoredVersion(bytes, date);
}

bool TCustomQuvFile::MergeStoredVersion(const QByteArray& bytes, double date, int* action)
{
    if (action) *action = 0;
    if (DataType() != QuvDataType::File)
        return false;
    TQuvMainFile* main = ParentMainFile();
    // Start and end callbacks bracket the whole merge, early returns included.
    struct Sync {
        TCustomQuvFile* f;
        TQuvMainFile* m;
        Sync(TCustomQuvFile* file, TQuvMainFile* mainFile) : f(file), m(mainFile)
        {
            if (m && m->OnStartSync) m->OnStartSync(f);
        }
        ~Sync()
        {
            if (m && m->OnEndSync) m->OnEndSync(f);
        }
    } sync(this, main);

    // The stored version, read with this file's password.
    std::unique_ptr<TQuvFile> stored(new TQuvFile(nullptr, nullptr, nullptr, Description(), QString()));
    try {
        // The stored copy is read with this file's password settings.
        stored->fPwd = fPwd;
        stored->fPwdOnStart = fPwdOnStart;
        stored->fPwdOnOpen = fPwdOnOpen;
        stored->AksForPwdIfNotSame = true;
        stored->ReadContainerStream(bytes, true);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    // An empty stored copy is not merged.
    if (stored->Count() == 0)
        return false;

    // Raising the counter keeps new IDs from clashing with those the stored copy already uses.
    fNextID = std::max(fNextID, stored->fNextID);
    fLastEditUser = stored->fLastEditUser;

    Merger merger(this, stored.get(), stored->lastEditDate, lastSyncDate);
    // Only the main thread asks; elsewhere the stored changes are merged.
    const bool mainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Outside the main thread, or with no handler, the answer is 0 and the differences are merged.
    merger.Compare([this, main, mainThread] {
        return mainThread && main && main->OnAskMerge ? main->OnAskMerge(this) : 0;
    });
    bool result = false;
    int pwdAnswer = 0;
    // The caller never sees the -1 of a comparison without differences.
    if (action) *action = std::max(0, merger.Action());
    switch (merger.Action()) {
    case 1: // keep the loaded version: it is saved over the stored one
        SetModified(true);
        result = true;
        break;
    case 2: { // take the stored version
        // The password in force before the merge is kept, to be put back if the user refuses the
        // stored one.
        const QString keptPwd = fPwd;
        const bool keptOnStart = fPwdOnStart, keptOnOpen = fPwdOnOpen;
        pwdAnswer = MergePassword(*stored);
        if (fFileType == 0) {
            LoadByLocation();
        } else {
            // The stored copy is dropped before this file reads the same bytes itself.
            stored.reset();
            try {
                ReadContainerStream(bytes, true);
            } catch (const std::exception& e) {
                LogMessage(QStringLiteral("Merge: the stored version could not be read: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        SetModified(false);
        if (pwdAnswer == 4)
            RestorePassword(keptPwd, keptOnStart, keptOnOpen);
        break;
    }
    // Reached with 0 (merge) and with -1 (no differences, where only the password may change).
    default:
        pwdAnswer = MergePassword(*stored);
        if (pwdAnswer == 1 || pwdAnswer == 2)
            SetModified(true);
        if (!merger.Empty()) {
            result = true;
            SetModified(true);
            merger.Apply();
        }
        break;
    }
    // Both dates are set in every case, so the same stored version is not merged again.
    lastFileDate = date;
    lastSyncDate = store::nowUtc();
    const int pwdText = pwdAnswer == 1 ? 7054 : pwdAnswer == 2 ? 1918 : pwdAnswer == 4 ? 1919 : 0;
    if (pwdText && FileStorageUI().ShowInfo)
        FileStorageUI().ShowInfo(store::translate(837), store::translate(pwdText));
    // True when the own version is to be saved, or differences were applied; false when the stored
    // version was taken.
    return result;
}

void TCustomQuvFile::RestorePassword(const QString& verifier, bool onStart, bool onOpen)
{
    // The verifier is written back as it was; it is never hashed again.
    fPwd = verifier;
    // The restored password gets a new date, so this file's password counts as the newer one at
    // the next comparison.
    fPwdOnStart = onStart;
    fPwdOnOpen = onOpen;
    fPwdDate = store::nowUtc();
    // The file is marked changed and saved at once, so the restored password reaches the stored
    // copy.
    SetModified(true);
    SaveFile();
}

