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
};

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
    Merger(FileNode* own, FileNode* stored, double storedEditDate, double lastSync, bool byUUID = false)
        : own_(own), stored_(stored), storedEditDate_(storedEditDate), lastSync_(lastSync), byUUID_(byUUID) {}

    // Records the differences; false when the user chose not to merge.
    void Compare(const std::function<int()>& ask)
    {
        ask_ = ask;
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
                    record(o, s, msOtherItem);
                else if (!sameDate(o->ModDate(), s->ModDate()))
                    record(o, s, msChanged);
            } else {
                record(o, nullptr, msRemoved);
            }
        }
        for (size_t i = 0; i < storedIds.size() && action_ <= 0; ++i) {
            if (visited[i])
                continue;
            DataNode* s = stored_->FindByID(storedIds[i]);
            record(nullptr, s, storedEditDate_ >= s->CreateDate() ? msRemoved : msNew);
        }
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
    }

    int Action() const { return action_; }
    bool Empty() const { return changes_.empty(); }

    // An item both sides changed since the last synchronisation: the newer
    // version wins, the other is only in the losing side's copy.
    struct BothChanged {
        QString name;
        bool ownKept;
    };
    const std::vector<BothChanged>& ChangedOnBothSides() const { return bothChanged_; }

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
        for (bool progress = true; progress;) {
            progress = false;
            for (int i = int(changes_.size()) - 1; i >= 0; --i) {
                if (changes_[size_t(i)].state > msNew)
                    break;
                if (apply(changes_[size_t(i)])) {
                    changes_.erase(changes_.begin() + i);
                    progress = true;
                }
            }
        }
        for (int i = int(changes_.size()) - 1; i >= 0; --i)
            apply(changes_[size_t(i)]);
        changes_.clear();
    }

private:
    void record(DataNode* o, DataNode* s, MergeState kind)
    {
        if (action_ > 0)
            return;
        if ((o && o->RawID() == 1) || (s && s->RawID() == 1))
            return; // the file's own node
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
        if (changes_.empty() && action_ < 0) {
            action_ = ask_ ? ask_() : 0;
            if (action_ != 0)
                return;
        }
        if (kind == msChanged && o->ModDate() > lastSync_ && s->ModDate() > lastSync_)
            bothChanged_.push_back(BothChanged{o->Description(), state == msKeep});
        changes_.push_back(MergeChange{state, keyOf(o), s});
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

    bool addStored(DataNode* r)
    {
        if (!r->ParentData())
            throw DataException(QStringLiteral("Merge Error: creating root node!"));
        DataNode* p = ownOf(r->ParentData());
        DataNode* pr = ownSibling(r->PrevData(), p);
        DataNode* nx = ownSibling(r->NextData(), p);
        if (p && p->IsContainer() && (byUUID_ || sameDate(p->CreateDate(), r->ParentData()->CreateDate())) &&
            (!r->PrevData() || pr || nx)) {
            auto* folder = static_cast<ContainerNode*>(p);
            DataNode* added = (!pr && r->PrevData() && nx)
                                        ? folder->InsertNewBefore(nx, r->DataType(), r->Description(), QString(), false)
                                        : folder->InsertNew(pr, r->DataType(), r->Description(), QString(), false);
            if (!added)
                return false;
            added->Assign(r);
            if (byUUID_)
                added->SetUUID(r->GetUUID());
            else
                added->SetID(r->RawID());
            own_->LogMessage(QStringLiteral("Merge: New item added: %1 [%2]").arg(added->Description(), keyOf(added)));
            return true;
        }
        own_->LogMessage(QStringLiteral("Merge: failed to add data: %1 [%2]").arg(r->Description(), keyOf(r)));
        return false;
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
        // target inside the item itself or one the user may not change
        // keeps it where it is (out of the tree it would still fire its
        // autotexts, and the next save would drop it).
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

    bool apply(const MergeChange& c)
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
            return addStored(c.stored);
        }
        case msChanged:
            if (o && c.stored) {
                o->Assign(c.stored);
                own_->LogMessage(QStringLiteral("Merge: Item modified: %1 [%2]").arg(o->Description(), keyOf(o)));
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
            return true;
        }
        return true;
    }

    FileNode* own_;
    FileNode* stored_;
    double storedEditDate_;
    double lastSync_;
    bool byUUID_;
    std::function<int()> ask_;
    int action_ = -1;
    std::vector<MergeChange> changes_;
    std::vector<BothChanged> bothChanged_;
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

} // namespace

bool FileNode::MergeChanges(double ADate, QString* unread)
{
    // Special files and the main file are never merged; other locations are
    // left to their own paths.
    if (DataType() != NodeType::File || fFileType != 0)
        return false;
    if (IsTE())
        return MergeTEChanges(ADate);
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

bool FileNode::MergeTEChanges(double ADate)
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
        return false;
    }
    if (stored->Count() == 0)
        return false;

    // The file keeps no edit batches: items are new or changed against the
    // date of the version this tree was loaded from.
    Merger merger(this, stored.get(), lastFileDate, lastFileDate, true);
    merger.CompareByUUID(askUser(this, main));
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

    Merger merger(this, stored.get(), stored->lastEditDate, lastSyncDate);
    merger.Compare(askUser(this, main));
    // The end came while the question was up: nothing is taken over.
    if (remoteMergeWaitsForNextStart(this, unread)) return false;
    if (action) *action = std::max(0, merger.Action());
    // The password goes with the answer: looked at before the stored version
    // is taken, or beside the recorded changes; not when the loaded version
    // is kept as it is.
    const QString keptPwd = fPwd;
    const bool keptOnStart = fPwdOnStart, keptOnOpen = fPwdOnOpen;
    const int pwdAnswer = merger.Action() == 1 ? 0 : MergePassword(*stored);
    // Items both sides changed: the losing versions are kept as a backup
    // copy before the merge decides, and named afterwards.
    QString otherKept;
    if (merger.Action() == 0 && !merger.ChangedOnBothSides().empty()) {
        bool ownLost = false, storedLost = false;
        for (const auto& c : merger.ChangedOnBothSides()) (c.ownKept ? storedLost : ownLost) = true;
        QStringList kept;
        QByteArray own;
        if (ownLost && WriteContainer(own)) kept << filestorage::writeBackupCopy(this, own);
        if (storedLost) kept << filestorage::writeBackupCopy(this, bytes);
        kept.removeAll(QString());
        otherKept = kept.join(QStringLiteral(", "));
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
    if (merger.Action() == 2) {
        if (pwdAnswer == 4)
            RestorePassword(keptPwd, keptOnStart, keptOnOpen);
    } else if (merger.Action() != 1 && (pwdAnswer == 1 || pwdAnswer == 2)) {
        SetModified(true);
    }
    lastFileDate = date;
    if (!ownChanges || merger.Action() == 2) lastSyncDate = store::nowUtc();
    fLastMergeNote.clear();
    if (merger.Action() == 0 && !merger.ChangedOnBothSides().empty()) {
        QStringList names;
        for (const auto& c : merger.ChangedOnBothSides()) names << QLatin1Char('"') + c.name + QLatin1Char('"');
        const QString where = LocationForLog(fFileType, GetLocation());
        fLastMergeNote = otherKept.isEmpty() ? filestorage::formatText(8583, {names.join(QStringLiteral(", ")), where})
                                             : filestorage::formatText(8582, {names.join(QStringLiteral(", ")), where, otherKept});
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

