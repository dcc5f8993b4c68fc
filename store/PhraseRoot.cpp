/*
 * Keeps the top of the phrase store: the root node that owns the phrase files and the special
 * files, the list of files it tracks, and the lookup lists that map autotext and
 * regular-expression triggers to their nodes. Nodes register and unregister their triggers here.
 * Inside a bulk change (BeginUpdate to EndUpdate, counted by updateCount), new autotext entries
 * are appended unsorted and removals are only marked, and each lookup first sweeps and sorts
 * through EnsureSorted. The special files are held in four pointers and four flags, picked by a
 * type index from 0 to 3. The kept list of phrase files is read from and written to its own XML
 * file, and the destructor ends uploads, saves that list and takes the tree down before the base
 * classes run.
 */
#include "store/PhraseRoot.h"

#include "foundation/StringParsing.h"
#include "foundation/SystemHelpers.h"
#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "store/FileStorageHelpers.h"
#include "store/ZipContainer.h"
#include "store/PhraseXml.h"
#include "store/RemoteTransfer.h"
#include "store/StoreContext.h"

#include <QTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>

#include <algorithm>

// ===================================================================
// autotext list with deferred removal

void PhraseRoot::AutotextIndex::MarkDead(const QString& Value, void* Data)
{
    // Clears the Data of one entry whose key and data both match, and counts it in DeadCount so
    // that Sweep frees it later. IndexOfValue gives one hit among equal keys, so the neighbours on
    // each side with the same key (by CompareTextInvariant) are tried as well; the scan relies on
    // equal keys sitting together. If the key or the data is not found, the list is left
    // unchanged.
    const int hit = IndexOfValue(Value);
    if (hit < 0) return;
    auto tryMark = [&](int i) {
        StringData* r = Item(i);
        if (r->Data != Data) return false;
        r->Data = nullptr;
        ++DeadCount;
        return true;
    };
    if (tryMark(hit)) return;
    for (int i = hit - 1; i >= 0 && CompareTextInvariant(Item(i)->Value, Value) == 0; --i)
        if (tryMark(i)) return;
    for (int i = hit + 1; i < Count() && CompareTextInvariant(Item(i)->Value, Value) == 0; ++i)
        if (tryMark(i)) return;
}

// Used while the list is unsorted. The pair is counted, and Sweep clears that many matching
// entries: two pending counts for the same key and node clear two such entries.
void PhraseRoot::AutotextIndex::MarkDeadLater(const QString& Value, void* Data)
{
    // An item may be registered under the same key several times within one
    // bulk change (each merge re-registers it): every removal marks one entry.
    ++fPendingDead[qMakePair(Value, Data)];
}

// Appends without keeping order, and notes the new entry's index under its key and data so that
// DropAdded can take it out again within the same bulk change without searching.
void PhraseRoot::AutotextIndex::AddUnsorted(const QString& Value, void* Data)
{
    DataStringList::InsertItem(Count(), Value, Data);
    fAdded[qMakePair(Value, Data)].push_back(Count() - 1);
}

// Takes out the entry last added by AddUnsorted for this pair by moving the list's last entry into
// its slot. For example, with 10 entries and the dropped one at index 4, the entry at 9 moves to 4
// and its noted index changes from 9 to 4. Returns false when the pair was not added in this
// change, so the caller marks it instead.
bool PhraseRoot::AutotextIndex::DropAdded(const QString& Value, void* Data)
{
    const auto it = fAdded.find(qMakePair(Value, Data));
    if (it == fAdded.end()) return false;
    const int at = it->back();
    // The last entry of the list, added in this change too, takes its place.
    const int last = Count() - 1;
    if (at != last) {
        StringData* moved = Item(last);
        const auto m = fAdded.find(qMakePair(moved->Value, moved->Data));
        const auto place = m == fAdded.end() ? std::vector<int>::iterator() : std::find(m->begin(), m->end(), last);
        if (m == fAdded.end() || place == m->end()) {
            // Not one of ours: leave the entry to the sweep.
            fAdded.clear();
            // With the notes cleared, every further DropAdded in this change returns false, and
            // removals go to MarkDeadLater.
            return false;
        }
        *place = at;
    }
    StringData* gone = Item(at);
    // The slot is filled before pop_back, so the list shrinks by one and no other entry moves.
    fList[size_t(at)] = fList[size_t(last)];
    fList.pop_back();
    FreeRecord(gone);
    // Only the last noted index goes, because the same pair may have been added more than once in
    // this change.
    it->pop_back();
    if (it->empty()) fAdded.erase(it);
    return true;
}

void PhraseRoot::AutotextIndex::Sort()
{
    // Sorting moves every entry, so none of the noted indexes would still hold.
    fAdded.clear();
    DataStringList::Sort();
}

void PhraseRoot::AutotextIndex::Clear()
{
    fAdded.clear();
    fPendingDead.clear();
    DeadCount = 0;
    DataStringList::Clear();
}

void PhraseRoot::AutotextIndex::DeleteItem(int Index)
{
    // A deletion shifts the entries after it, which makes the noted indexes wrong.
    fAdded.clear();
    DataStringList::DeleteItem(Index);
}

void PhraseRoot::AutotextIndex::InsertItem(int Index, const QString& Value, void* Data)
{
    // An entry not added by AddUnsorted: the places noted may no longer hold.
    fAdded.clear();
    DataStringList::InsertItem(Index, Value, Data);
}

// Frees every dead entry: one cleared by MarkDead, or one matching a pair counted by
// MarkDeadLater, where each count clears one matching entry. Survivors are moved to the front in
// their order. For example, entries A, dead, B, pending become A, B, and the call returns 2. When
// nothing is marked, it returns 0 without walking the list.
int PhraseRoot::AutotextIndex::Sweep()
{
    fAdded.clear();
    if (DeadCount == 0 && fPendingDead.isEmpty()) return 0;
    auto keep = fList.begin();
    for (auto it = fList.begin(); it != fList.end(); ++it) {
        StringData* r = static_cast<StringData*>(*it);
        // Entries already cleared skip the lookup, and the lookup stops once every pending count
        // is used up.
        if (r->Data && !fPendingDead.isEmpty()) {
            const auto pending = fPendingDead.find(qMakePair(r->Value, r->Data));
            if (pending != fPendingDead.end()) {
                if (--*pending == 0) fPendingDead.erase(pending);
                r->Data = nullptr;
            }
        }
        if (r->Data)
            *keep++ = r;
        else
            FreeRecord(r);
    }
    // Counts left over match no entry and are dropped, so they cannot clear an entry registered
    // later.
    fPendingDead.clear();
    const int removed = static_cast<int>(fList.end() - keep);
    fList.erase(keep, fList.end());
    DeadCount = 0;
    return removed;
}

// ===================================================================
// life

PhraseRoot::PhraseRoot(const QString& User, const QString& Groups,
                           const QString& Domain, std::function<void(bool)> UDPCallback)
    : FileNode(NodeType::MainFile, this, nullptr, nullptr, store::translate(1000), User),
      fCurDomain(Domain), fCurUser(User), fCurGroups(Groups),
      udpCallbackFunc(std::move(UDPCallback))
{
    // Lookups through fParentFile that start at the root land on the root itself.
    fParentFile = this;
}

PhraseRoot::~PhraseRoot()
{
    // Uploads still on their way end first, so that the kept list says
    // which files still hold changes their location did not take.
    for (FileNode* f : QList<FileNode*>(FileList)) f->FinishUpload(30000);
    // endsUnaskedBy is the deadline set by EndUnasked; a value above zero means the program is
    // ending without being asked.
    if (store::context().endsUnaskedBy > 0) {
        // An end nobody asked for waits no longer: every transfer still
        // running is told to stop at once, then each file lets go of its
        // own (an upload stopped so is kept as unsent).
        if (store::IRemoteTransfer* transfer = store::services().transfer) transfer->abortAll();
        for (FileNode* f : QList<FileNode*>(FileList)) f->CancelTransfer();
    }
    if (KeepFileList) SaveFileList();
    StorageShutdown();
    // With the four special pointers already null, DeleteChild finds no special file among the
    // children it gets, so no OnExtendedDeleted call comes from them.
    isDestroying = true;
    ClipCache = LastFolder = LastSentence = AutoCorrect = nullptr;
    BeginUpdate();
    // fIsClearing also keeps NoteCountChange and OnExtendedDeleted silent while the children go.
    fIsClearing = true;
    DestroyChildren();
    fIsClearing = false;
    EndUpdate();
    // The lookup lists go before the base classes: drop the main file's own
    // entries now.
    UnregisterAll();
    Toolbars.clear();
    fShown = false;
    fObservers.clear();
    // The base destructors run on what is left of this object: nothing in
    // them may call back into the main file.
    fParentMainFile = nullptr;
}

// Keeps the earlier of the current deadline and the new one, in milliseconds since the epoch; a
// negative wait counts as zero. For example, a deadline 5000 ms away stays when 8000 is asked, and
// becomes 2000 ms away when 2000 is asked. The log line gives the time left.
void PhraseRoot::EndUnasked(int uploadsWithinMs)
{
    qint64& by = store::context().endsUnaskedBy;
    const qint64 at = QDateTime::currentMSecsSinceEpoch() + std::max(0, uploadsWithinMs);
    if (by <= 0 || at < by) by = at;
    LogMessage(QStringLiteral("The program ends unasked: uploads have %1 ms").arg(by - QDateTime::currentMSecsSinceEpoch()));
}

void PhraseRoot::AddObserver(store::IStoreObserver* Observer)
{
    // A null observer or one already listed is ignored, so each observer is told of a change once.
    if (!Observer || std::find(fObservers.begin(), fObservers.end(), Observer) != fObservers.end())
        return;
    fObservers.push_back(Observer);
    // The first observer sees the tree built: the root, then an insertion
    // for every node that may be read.
    if (fObservers.size() == 1) CreateTreeNode();
}

void PhraseRoot::RemoveObserver(store::IStoreObserver* Observer)
{
    const auto it = std::find(fObservers.begin(), fObservers.end(), Observer);
    // Removing an observer that is not listed does nothing.
    if (it == fObservers.end()) return;
    fObservers.erase(it);
    // With nobody looking the tree goes (the others no longer hear of it).
    if (fObservers.empty() && fShown) {
        RemoveTreeNode();
        fShown = false;
    }
}

void PhraseRoot::LogMessage(const QString& Msg, int ErrorNumber) const
{
    if (OnLog) OnLog(Msg, ErrorNumber);
}

QString PhraseRoot::PhraseFolderPath() const
{
    // Takes the first non-empty of the root's own folder, the storage settings' folder and the
    // default folder. It ends the result with a slash so that file names can be appended, so
    // "/data/phr" becomes "/data/phr/". If all three are empty, the result is an empty string.
    QString f = PhraseFolder;
    if (f.isEmpty()) f = FileStorageSettings().PhraseFolder;
    if (f.isEmpty()) f = DefaultPhraseFolder();
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

// ===================================================================
// files

FileNode* PhraseRoot::MainFile() const
{
    // Returns the first child of type File, in child order; the special files, which are of type
    // Extended, are passed over.
    for (DataNode* c = fFirstChild; c; c = c->NextData())
        if (c->DataType() == NodeType::File) return static_cast<FileNode*>(c);
    return nullptr;
}

DataNode* PhraseRoot::RootNode() const
{
    FileNode* f = MainFile();
    return f ? f->TreeNode() : nullptr;
}

int PhraseRoot::FilesCount() const
{
    int n = 0;
    // Counts the listed files without the special files.
    for (FileNode* f : FileList)
        if (f->DataType() != NodeType::Extended) ++n;
    return n;
}

void PhraseRoot::AddToFileList(FileNode* File)
{
    // A null file or one already listed is not added again.
    if (File && !FileList.contains(File)) FileList << File;
}

void PhraseRoot::RemoveFromFileList(FileNode* File)
{
    FileList.removeAll(File);
    // Dropping a file may change what the list allows, so the owner hears the new write and config
    // rights.
    if (OnNetworkPoliciesChanged) OnNetworkPoliciesChanged(WriteAllowed(), ConfigAllowed());
}

void PhraseRoot::FilePoliciesChanged(FileNode* File)
{
    if (File) File->RepaintNode();
    if (OnNetworkPoliciesChanged) OnNetworkPoliciesChanged(WriteAllowed(), ConfigAllowed());
}

void PhraseRoot::GetPopupFirstLevel(QList<DataNode*>& AList) const
{
    // Extended children are listed as they are, while a File child adds its own children instead
    // of itself.
    for (DataNode* c = fFirstChild; c; c = c->NextData()) {
        if (c->DataType() == NodeType::Extended) {
            AList << c;
        } else if (c->DataType() == NodeType::File) {
            for (DataNode* d = static_cast<ContainerNode*>(c)->FirstChild(); d; d = d->NextData())
                AList << d;
        }
    }
}

bool PhraseRoot::AnyFileModified() const
{
    for (FileNode* f : FileList)
        if (f->DataType() != NodeType::Extended && f->Modified()) return true;
    return false;
}

// Extended files are left out; with no other file listed, the answer is true.
bool PhraseRoot::AllFilesReadOnly() const
{
    for (FileNode* f : FileList)
        if (f->DataType() != NodeType::Extended && !f->IsReadOnly()) return false;
    return true;
}

bool PhraseRoot::AllFilesBlocked() const
{
    // As with AllFilesReadOnly, an empty list of phrase files gives true.
    for (FileNode* f : FileList)
        if (f->DataType() != NodeType::Extended && !f->BlockWrite()) return false;
    return true;
}

bool PhraseRoot::CheckFilesBlockReason(BlockReasonCode AReason) const
{
    // True only when the root's own reason and every non-extended file's reason equal AReason.
    if (fBlockReason != AReason) return false;
    for (FileNode* f : FileList)
        if (f->DataType() != NodeType::Extended && f->BlockReason() != AReason) return false;
    return true;
}

bool PhraseRoot::CheckRemoteFiles()
{
    // A value of fCheckNext at or above zero means a pass is running, so a second call returns
    // false and starts nothing.
    if (fCheckNext >= 0) return false;
    fCheckNext = 0;
    CheckNextRemoteFile();
    return true;
}

void PhraseRoot::CheckNextRemoteFile()
{
    // One start per turn of the event loop: a start reads the password and
    // starts a thread, and all files at once would hold the loop too long.
    for (; fCheckNext >= 0 && fCheckNext < FileList.size(); ++fCheckNext) {
        FileNode* f = FileList[fCheckNext];
        if (f == this || f->DataType() == NodeType::Extended || !f->StartFileCheck()) continue;
        // The index moves past the started file here, because the return skips the loop's own
        // increment.
        ++fCheckNext;
        // The queued call checks the weak pointer first, so once fAlive is gone the call does
        // nothing.
        std::weak_ptr<char> alive = fAlive;
        QTimer::singleShot(0, [this, alive] {
            if (!alive.expired()) CheckNextRemoteFile();
        });
        return;
    }
    // A value of -1 marks the pass as over, so CheckRemoteFiles may start another.
    fCheckNext = -1;
}

bool PhraseRoot::WriteAllowed() const
{
    // No server connection exists in this program, so a file of the list
    // is never a connected server file without write right.
    for (FileNode* f : FileList)
        if (f->DataType() != NodeType::Extended) return true;
    return false;
}

bool PhraseRoot::ConfigAllowed() const
{
    return true;
}

namespace {

// Resolves links and relative parts so that local paths can be compared. A file that does not
// exist has no canonical path, so its cleaned absolute path is used instead. An empty path stays
// empty.
QString CanonicalLocal(const QString& path)
{
    if (path.isEmpty()) return path;
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : c;
}

QString LastUrlSegment(const QString& s)
{
    // Returns everything after the last slash, or the whole string when there is no slash:
    // "dir/a.wqx" gives "a.wqx".
    const int p = s.lastIndexOf(QLatin1Char('/'));
    return p < 0 ? s : s.mid(p + 1);
}

} // namespace

// Returns true when no other file of the same location kind (the root included, AData excluded)
// has the same location. Returns false on a match or for a kind above 5. Local paths (kind 0) are
// compared in canonical form; other kinds compare their location text as it is. Empty locations
// never match.
bool PhraseRoot::CheckDuplicatePath(const QString& Path, FileLocationKind AFileType,
                                      FileNode* AData) const
{
    if (AFileType > 5) return false;
    const QString want = AFileType == 0 ? CanonicalLocal(Path) : Path;
    QList<const FileNode*> files;
    files << this;
    for (FileNode* f : FileList) files << f;
    for (const FileNode* f : files) {
        if (f == AData || f->FileLocation() != AFileType) continue;
        const QString loc = AFileType == 0 ? CanonicalLocal(f->LocalLocation())
                                           : f->LocationText(AFileType);
        if (!loc.isEmpty() && loc == want) return false;
    }
    return true;
}

// For kinds 0, 2 and 3, only the last path part is compared, so "/x/p.wqx" and "/y/p.wqx" clash.
// Other kinds up to 5 use the whole-path check.
bool PhraseRoot::CheckDuplicateFileName(const QString& Path, FileLocationKind AFileType,
                                          FileNode* AData) const
{
    if (AFileType > 5) return false;
    if (AFileType != 0 && AFileType != 2 && AFileType != 3)
        return CheckDuplicatePath(Path, AFileType, AData);
    auto nameOf = [AFileType](const QString& p) {
        return AFileType == 0 ? QFileInfo(p).fileName() : LastUrlSegment(p);
    };
    const QString want = nameOf(Path);
    QList<const FileNode*> files;
    files << this;
    for (FileNode* f : FileList) files << f;
    for (const FileNode* f : files) {
        if (f == AData || f->FileLocation() != AFileType) continue;
        const QString loc = AFileType == 0 ? f->LocalLocation() : f->LocationText(AFileType);
        if (!loc.isEmpty() && nameOf(loc) == want) return false;
    }
    return true;
}

// ===================================================================
// special files

QString PhraseRoot::SpecialFileName(ExtendedType t)
{
    switch (t) {
    case 0: return QStringLiteral("clipboard.wqx");
    case 1: return QStringLiteral("lastused.wqx");
    case 2: return QStringLiteral("autocorrect.wqx");
    case 3: return QStringLiteral("lasttext.wqx");
    default: return QString();
    }
}

int PhraseRoot::SpecialFileCaption(ExtendedType t)
{
    // Types above 3 give 0; the four values are text ids passed to store::translate.
    static const int captions[4] = {330, 332, 333, 334};
    return t < 4 ? captions[t] : 0;
}

SpecialPhraseFile* PhraseRoot::SpecialFile(ExtendedType t) const
{
    switch (t) {
    case 0: return ClipCache;
    case 1: return LastFolder;
    case 2: return AutoCorrect;
    case 3: return LastSentence;
    default: return nullptr;
    }
}

bool PhraseRoot::SpecialFileActive(ExtendedType t) const
{
    switch (t) {
    case 0: return fClipCacheActive;
    case 1: return fLastFolderActive;
    case 2: return fAutoCorrectFolderActive;
    case 3: return fLastSentenceActive;
    default: return false;
    }
}

static void SetSpecialRef(ExtendedType t, SpecialPhraseFile* f, SpecialPhraseFile*& clip,
                          SpecialPhraseFile*& last, SpecialPhraseFile*& autoc, SpecialPhraseFile*& sent)
{
    switch (t) {
    case 0: clip = f; break;
    case 1: last = f; break;
    case 2: autoc = f; break;
    case 3: sent = f; break;
    default: break;
    }
}

// Turning a special file on creates it when there is none. The new file is inserted under the
// root, kept in its pointer, pointed at its file in the phrase folder, shown to OnExtendedCreate
// and then marked unmodified, so that creating it alone needs no save. Type 2 keeps its items on
// exit and may hold up to 9999 of them. Turning a file off deletes the node and its file.
void PhraseRoot::SetSpecialFileActive(ExtendedType t, bool Value)
{
    if (t > 3) return;
    bool* flags[4] = {&fClipCacheActive, &fLastFolderActive, &fAutoCorrectFolderActive,
                      &fLastSentenceActive};
    *flags[t] = Value;
    const QString path = PhraseFolderPath() + SpecialFileName(t);
    SpecialPhraseFile* f = SpecialFile(t);
    if (!f && Value) {
        DataNode* item =
            InsertNew(nullptr, NodeType::Extended, store::translate(SpecialFileCaption(t)), fCurUser, false);
        if (!item) return;
        f = static_cast<SpecialPhraseFile*>(item);
        SetSpecialRef(t, f, ClipCache, LastFolder, AutoCorrect, LastSentence);
        if (t == 2) {
            f->SetClearOnExit(false);
            f->SetMaxItemsCount(9999);
        }
        f->SetLocation(path, 0, true);
        if (OnExtendedCreate) OnExtendedCreate(t, f);
        f->SetModified(false);
    } else if (f && !Value) {
        const QString location = f->LocalLocation();
        f->Delete(true);
        SetSpecialRef(t, nullptr, ClipCache, LastFolder, AutoCorrect, LastSentence);
        // A location that differs from the standard path is removed as well; the file at the
        // standard path is removed below.
        if (!location.isEmpty() && location != path && QFileInfo(location).isFile()) QFile::remove(location);
    }
    // Off means gone: what the special file held (the copied texts, the
    // last sentences) does not stay behind on disk.
    if (!Value && QFileInfo(path).isFile() && !QFile::remove(path))
        LogMessage(QStringLiteral("The special file %1 could not be deleted").arg(path), 39);
}

// Only turns a special file on. An existing file for the type is returned as it is. A new one is
// appended with Add and given its location text, and OnTag uses this while the list is read.
SpecialPhraseFile* PhraseRoot::CreateSpecialFile(ExtendedType t)
{
    if (t > 3) return nullptr;
    bool* flags[4] = {&fClipCacheActive, &fLastFolderActive, &fAutoCorrectFolderActive,
                      &fLastSentenceActive};
    *flags[t] = true;
    if (SpecialPhraseFile* existing = SpecialFile(t)) return existing;
    DataNode* item =
        Add(NodeType::Extended, store::translate(SpecialFileCaption(t)), fCurUser, false);
    if (!item) return nullptr;
    SpecialPhraseFile* f = static_cast<SpecialPhraseFile*>(item);
    SetSpecialRef(t, f, ClipCache, LastFolder, AutoCorrect, LastSentence);
    if (t == 2) {
        f->SetClearOnExit(false);
        f->SetMaxItemsCount(9999);
    }
    f->SetLocationText(0, PhraseFolderPath() + SpecialFileName(t));
    if (OnExtendedCreate) OnExtendedCreate(t, f);
    f->SetModified(false);
    return f;
}

void PhraseRoot::DeleteChild(DataNode* Data)
{
    // Only the root's own children are handled. A special file's pointer is cleared before the
    // node goes, so nothing reaches the node through that pointer while it is deleted.
    if (!Data || Data->ParentData() != this) return;
    int deletedType = -1;
    for (ExtendedType t = 0; t < 4; ++t) {
        if (SpecialFile(t) != Data) continue;
        SetSpecialRef(t, nullptr, ClipCache, LastFolder, AutoCorrect, LastSentence);
        deletedType = t;
    }
    if (Data->DataType() == NodeType::Extended)
        DoDeleteChild(Data);
    else
        FileNode::DeleteChild(Data);
    // Told once the file is gone (it saves itself on the way out), so that
    // switching it off can remove its file for good.
    if (deletedType >= 0 && !fIsClearing && OnExtendedDeleted)
        OnExtendedDeleted(static_cast<ExtendedType>(deletedType), nullptr);
}

// Each of the four special tags creates or reuses its special file, which takes the root's file
// version before HandTagTo gives it the tag. Any other tag is read the way the base FileNode reads
// it.
void PhraseRoot::OnTag(PXMLTag Tag)
{
    if (!Tag) return;
    const QString& n = Tag->Name;
    int t = -1;
    if (n == QLatin1String("clipboard")) t = 0;
    else if (n == QLatin1String("lastused")) t = 1;
    else if (n == QLatin1String("autolearn")) t = 2;
    else if (n == QLatin1String("lastsentence")) t = 3;
    if (t < 0) {
        FileNode::OnTag(Tag);
        return;
    }
    SpecialPhraseFile* f = CreateSpecialFile(static_cast<ExtendedType>(t));
    if (f) f->fFileVersion = fFileVersion;
    HandTagTo(Tag, f, true);
}

// ===================================================================
// clearing, counters, path, stream

void PhraseRoot::Clear()
{
    // After the base clears the nodes, the root's own state goes back to its defaults: special
    // pointers, permissions, registrations, autotext options (both auto-character modes set to 2,
    // auto paste and replace on) and the app lists.
    FileNode::Clear();
    ClipCache = LastFolder = LastSentence = AutoCorrect = nullptr;
    fPermissions->Clear();
    UnregisterAll();
    fHotkey = 0;
    fAutotext.clear();
    if (fRare) fRare->RegEx.clear();
    fSkipAutotext = false;
    SetSkipAutotextText(QString());
    fBadAutotextCount = 0;
    fLeftAutoCharsMode = fRightAutoCharsMode = 2;
    ResetOwnChars();
    fLeftTextAdd.clear();
    fRightTextAdd.clear();
    fAutoPaste = fDoReplace = true;
    fRemoveChar = fCaseSensitive = false;
    if (fRare) {
        fRare->AllowedApps.clear();
        fRare->DeclineApps.clear();
        fRare->AllowedList.clear();
        fRare->DeclineList.clear();
    }
    fAppsEnabled = true;
    fTimingType = 0;
    fTimingInterval = 0;
    fTimingEnabled = false;
    fCanExport = fActive = true;
    fInfo.clear();
    fImportOnly = fSilent = fOptimize = fDoMerge = false;
}

void PhraseRoot::NoteCountChange()
{
    // Silent while loading or clearing, so those steps report no count per node.
    if (!Loading() && !fIsClearing && OnCountChange) OnCountChange(this);
}

QString PhraseRoot::GetDataPath(const QString& /*Delimiter*/)
{
    const QString p = GetCurrentFile(true);
    // A long path keeps its last 125 characters behind "...", so the result is at most 128
    // characters: a 200-character path becomes 3 + 125 = 128.
    return p.size() > 128 ? QStringLiteral("...") + p.right(125) : p;
}

void PhraseRoot::SaveToStream(QIODevice* AStream, bool /*CheckPermissions*/)
{
    // The whole tree is written as UTF-16 XML; the CheckPermissions argument is not used.
    WriteUtf16(AStream, GenXMLNode(true));
}

// ===================================================================
// bulk changes and loading end

void PhraseRoot::BeginUpdate()
{
    // The sort flags are reset only at the outermost begin, so nested changes share them until the
    // outermost EndUpdate.
    if (updateCount == 0) needAutoListSort = needRegExListSort = false;
    ++updateCount;
    NotifyObservers([](store::IStoreObserver* o) { o->beginUpdate(); });
}

void PhraseRoot::EndUpdate()
{
    // An EndUpdate without a begin does nothing. Only the outermost end sorts the lists and
    // updates the toolbars, while observers hear every end, as they hear every begin.
    if (updateCount <= 0) return;
    --updateCount;
    if (updateCount == 0) {
        UpdateSortedLists();
        UpdateToolbars(false);
    }
    NotifyObservers([](store::IStoreObserver* o) { o->endUpdate(); });
}

void PhraseRoot::LoadFromXML(const QString& AXML)
{
    loadListXml([&](const XMLTagEvent& onTag, const XMLDataEvent& onData) { XMLParseText(AXML, onTag, onData); });
}

void PhraseRoot::LoadFromXML(const QByteArray& utf16le)
{
    loadListXml([&](const XMLTagEvent& onTag, const XMLDataEvent& onData) { XMLParseStream(utf16le, onTag, onData); });
}

void PhraseRoot::loadListXml(const std::function<void(const XMLTagEvent&, const XMLDataEvent&)>& parse)
{
    // Resets the root to writable and empty, then parses inside one bulk change with loading
    // flagged, so that registrations are appended unsorted and sorted once at the end.
    fCacheLoaded = false;
    SetCanWrite(true);
    SetBlockWrite(0);
    SetReadOnly(false);
    Clear();
    SetLoading(true);
    RealLoading = true;
    BeginUpdate();
    try {
        parse([this](PXMLTag t) { OnTag(t); }, [this](const QString& n, const QString& v) { OnDataTag(n, v); });
    } catch (...) {
        // On an exception, the change and the loading flags end before the rethrow, which keeps
        // updateCount balanced.
        EndUpdate();
        SetLoading(false);
        RealLoading = false;
        throw;
    }
    fAskForPassword = fAskIfOnStart = AksForPwdIfNotSame = false;
    EndUpdate();
    SetLoading(false);
    RealLoading = false;
}

bool PhraseRoot::BeginChanges(bool ShouldReloadIfChanged)
{
    // The root begins first and its files after; EndChanges ends the files first and the root
    // last.
    const bool r = FileNode::BeginChanges(ShouldReloadIfChanged);
    for (FileNode* f : std::as_const(FileList)) f->BeginChanges(ShouldReloadIfChanged);
    return r;
}

void PhraseRoot::EndChanges()
{
    for (FileNode* f : std::as_const(FileList)) f->EndChanges();
    FileNode::EndChanges();
}

bool PhraseRoot::AcceptChanges(bool DoSync, bool SaveExtended)
{
    QElapsedTimer timer;
    timer.start();
    bool result = FileNode::AcceptChanges(DoSync, SaveExtended);
    // The list is copied, so a file added or removed during saving does not disturb the loop. Each
    // failure or exception makes the result false without stopping the remaining files.
    const QList<FileNode*> files = FileList;
    for (FileNode* f : files) {
        if (f->DataType() == NodeType::Extended && !SaveExtended) continue;
        try {
            if (!f->AcceptChanges(DoSync, true)) result = false;
        } catch (const std::exception& e) {
            LogMessage(QString::fromUtf8(e.what()), -1);
            result = false;
        }
    }
    LogMessage(QStringLiteral("Saved all files in: %1 ms").arg(timer.elapsed()), -1);
    return result;
}

void PhraseRoot::CancelChanges()
{
    isCancelingChanges = true;
    try {
        UpdateSortedLists();
        // A modified root is covered by the base cancel; otherwise each phrase file cancels its
        // own changes. isCancelingChanges is reset on both the normal path and the exception path.
        if (Modified()) {
            FileNode::CancelChanges();
        } else {
            for (FileNode* f : QList<FileNode*>(FileList))
                if (f->DataType() != NodeType::Extended) f->CancelChanges();
        }
    } catch (...) {
        isCancelingChanges = false;
        throw;
    }
    isCancelingChanges = false;
}

bool PhraseRoot::CheckPasswords(bool CheckStart, bool CheckOpen)
{
    QList<FileNode*> files;
    files << this << FileList;
    // Stops at the first password that is refused. The argument passed to ProcPWDRead is true for
    // a writable file that, if it has location kind 1, can also be configured.
    for (FileNode* f : files) {
        if ((f->CheckPwdOnStart() && CheckStart) || (f->CheckPwdOnOpen() && CheckOpen))
            if (!f->ProcPWDRead((f->FileLocation() != 1 || f->fCanConfig) && !f->IsReadOnly())) return false;
    }
    return true;
}

bool PhraseRoot::PasswordSet() const
{
    if (PassEnabled()) return true;
    for (FileNode* f : FileList)
        if (f->PassEnabled()) return true;
    return false;
}

void PhraseRoot::DoEndLoad(FileNode* File)
{
    if (!File) return;
    // Files older than version 8000002 have their inheritance converted first. The file is marked
    // unmodified last, so these steps do not leave it modified.
    if (File->FileVersion() < 8000002) File->ProcOldInheritance();
    if (File == this) CheckDefaultFile();
    if (OnEndLoad) OnEndLoad(File);
    File->SetModified(false);
}

void PhraseRoot::CheckDefaultFile()
{
    // A kept list without phrase files leaves the default to the caller.
    if (FilesCount() != 0 || fDeferFileLoads) return;
    for (ExtendedType t = 0; t < 4; ++t) SetSpecialFileActive(t, false);
    const QString folder = PhraseFolderPath();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    DataNode* item =
        InsertNew(fLastChild, NodeType::File, store::translate(1000), fCurUser, false);
    if (!item) return;
    FileNode* f = static_cast<FileNode*>(item);
    f->SetAskForPassword(true);
    f->SetLocation(folder + QStringLiteral("phrases.wqx"), 0, true);
}

// ===================================================================
// the kept list of phrase files

namespace {
// "too large to be read: it would take more than %s MB of memory"
constexpr int txtListTooLarge = 8321;
// What an element of the list may become: a phrase file's node with its
// tables and texts.
constexpr qint64 kListElementCost = 4096;
} // namespace

QString PhraseRoot::FileListPath() const
{
    // Without a name of its own, the list lives as phrasefiles.xml in the settings folder.
    return !FileListName.isEmpty() ? FileListName : DefaultSettingsFolder() + QStringLiteral("/phrasefiles.xml");
}

QString PhraseRoot::FileListXML()
{
    QString s = filestorage::kHeaderDecl;
    s += QStringLiteral("<phrases>\r\n");
    // Only children that are files go into the list, and each one writes its own element.
    for (DataNode* c = fFirstChild; c; c = c->NextData())
        if (c->IsFile()) s += static_cast<FileNode*>(c)->GenXMLNode(false);
    s += QStringLiteral("</phrases>\r\n");
    return s;
}

bool PhraseRoot::ReadFileList(QString* error)
{
    const QString path = FileListPath();
    // When there is no list, the result is false and nothing is logged.
    if (!QFileInfo::exists(path)) return false;
    QString err;
    QString text;
    qint64 size = 0;
    {
        // The bytes go once they are text.
        QByteArray bytes;
        if (ReadWholeFile(path, bytes, &err)) {
            size = bytes.size();
            text = QString::fromUtf8(bytes);
        }
    }
    if (err.isEmpty()) {
        // fDeferFileLoads keeps CheckDefaultFile from adding a default file while the list is
        // read, and it is reset on both paths below.
        fDeferFileLoads = true;
        try {
            // The text's own UTF-16 is what the reader reads, not a copy.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            const QByteArray utf16 = QByteArray::fromRawData(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
            QByteArray utf16;
            XMLAppendUtf16(utf16, text);
#endif
            XMLValidateStream(utf16);
            // What the list becomes stays within what reading a file may
            // take, beside its text: each element counts as a file entry.
            const qint64 allowed = ReadingMemoryAllowed(size);
            // The limit is in scope while LoadFromXML runs. It allows the memory granted for the
            // file minus the text's own UTF-16 (two bytes per character), and counts each element
            // as 4096 bytes. For example, a list of one million characters leaves the allowance
            // minus 2,000,000 bytes for its nodes.
            const XMLReadLimit limit(allowed - 2 * qint64(text.size()), kListElementCost,
                                     store::translate(txtListTooLarge, {QString::number(allowed >> 20)}));
            LoadFromXML(utf16);
        } catch (const std::exception& e) {
            err = filestorage::loadFailureCause(e);
            Clear();
        }
        fDeferFileLoads = false;
    }
    if (err.isEmpty()) return true;
    // On any failure, the root is cleared, the cause is logged and the list is renamed to .bad,
    // replacing an earlier .bad.
    err = QStringLiteral("%1: %2").arg(path, err);
    LogMessage(QStringLiteral("The list of phrase files could not be read: %1").arg(err), 35);
    // Kept aside: the next save writes a new list, never over this one.
    QFile::remove(path + QStringLiteral(".bad"));
    QFile::rename(path, path + QStringLiteral(".bad"));
    if (error) *error = err;
    return false;
}

bool PhraseRoot::SaveFileList(QString* error)
{
    // Nothing is written while loading or while saving is disabled.
    if (Loading() || FileStorageSettings().SavingDisabled) return true;
    const QString path = FileListPath();
    const QByteArray bytes = FileListXML().toUtf8();
    QByteArray kept;
    // If the file on disk already holds the same bytes, nothing is written, so an unchanged list
    // is not rewritten.
    if (QFileInfo::exists(path) && ReadWholeFile(path, kept) && kept == bytes) return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString err;
    if (!WriteFileAtomically(path, bytes, &err)) {
        LogMessage(QStringLiteral("The list of phrase files could not be written: %1").arg(err), 39);
        if (error) *error = err;
        return false;
    }
    return true;
}

bool PhraseRoot::SaveFile()
{
    // With a kept list, the root saves that list rather than a phrase file of its own.
    if (KeepFileList) return SaveFileList();
    return FileNode::SaveFile();
}

// ===================================================================
// toolbars (the list; the owner shows them)

void PhraseRoot::AddToolbar(ContainerNode* Folder)
{
    // A null folder or one already listed is ignored, so the owner hears of each folder once.
    if (!Folder || Toolbars.contains(Folder)) return;
    Toolbars << Folder;
    LogMessage(QStringLiteral("AddToolbar: ") + Folder->Description(), -1);
    if (OnToolbarListChanged) OnToolbarListChanged(Folder, true);
}

void PhraseRoot::DeleteToolbar(ContainerNode* Folder)
{
    // Only a folder that was listed is reported as removed.
    if (!Toolbars.removeAll(Folder)) return;
    LogMessage(QStringLiteral("DeleteToolbar: ") + Folder->Description(), -1);
    if (OnToolbarListChanged) OnToolbarListChanged(Folder, false);
}

void PhraseRoot::ShowFloatingPopups()
{
    LogMessage(QStringLiteral("ShowFloatingPopups"), -1);
    fToolbarsVisible = true;
    // A toolbar placed while the toolbars were away has its first showing
    // now; one whose folder the program in front may not use shows nothing,
    // which the owner hears of (once).
    const QList<ContainerNode*> listed = Toolbars;
    for (ContainerNode* f : listed) {
        if (!f->toolFirstShow) continue;
        f->toolFirstShow = false;
        if (!f->AppVisibility() && OnToolRestricted) OnToolRestricted(f);
    }
}

void PhraseRoot::HideFloatingPopups()
{
    LogMessage(QStringLiteral("HideFloatingPopups"), -1);
    fToolbarsVisible = false;
}

void PhraseRoot::UpdateToolbars(bool Force)
{
    if (Toolbars.isEmpty()) return;
    LogMessage(QStringLiteral("UpdateToolbars"), -1);
    // Clears needUpdate on the toolbars that have it set, or on all of them when Force is set.
    for (ContainerNode* f : std::as_const(Toolbars))
        if (Force || f->needUpdate) f->needUpdate = false;
}

// ===================================================================
// lookup lists

void PhraseRoot::EnsureSorted() const
{
    // Each lookup calls this first, so that a list with marked entries or a pending sort is swept
    // and sorted before it is searched.
    AutoList.Sweep();
    if (needAutoListSort) {
        AutoList.Sort();
        needAutoListSort = false;
    }
    if (needRegExListSort) {
        RegExList.Sort();
        needRegExListSort = false;
    }
}

bool PhraseRoot::RegisterAutotext(const QString& newText, TriggerNode* Data)
{
    if (newText.isEmpty() || !Data) return false;
    // Empty entries and repeated entries are skipped, so an entry named twice in the text is
    // registered once. Outside a bulk change each entry goes in at its sorted place; inside one it
    // is appended and the list is flagged for sorting. Returns true when at least one entry was
    // registered.
    const QStringList entries = SetPipeList(newText);
    QSet<QString> seen;
    bool any = false;
    for (const QString& e : entries) {
        if (e.isEmpty() || seen.contains(e)) continue;
        seen.insert(e);
        if (updateCount <= 0) {
            AutoList.Insert(e, Data);
        } else {
            AutoList.AddUnsorted(e, Data);
            needAutoListSort = true;
        }
        any = true;
    }
    if (any) NoteTriggersChanged();
    return any;
}

void PhraseRoot::UnRegisterAutotext(const QString& oldText, TriggerNode* Data)
{
    if (!Data) return;
    NoteTriggersChanged();
    if (updateCount > 0) {
        // Inside a bulk change an entry added in it goes at once; the others
        // are only marked and the list is swept once afterwards (or before
        // the next lookup). An unsorted list is not searched: those entries
        // are found in the sweep. Each entry once, as it was registered.
        QSet<QString> seen;
        for (const QString& e : SetPipeList(oldText)) {
            if (e.isEmpty() || seen.contains(e)) continue;
            seen.insert(e);
            if (needAutoListSort) {
                if (!AutoList.DropAdded(e, Data)) AutoList.MarkDeadLater(e, Data);
            } else {
                AutoList.MarkDead(e, Data);
            }
        }
        return;
    }
    // Outside a change but with the list still unsorted, the node's entries are removed through
    // DeleteSlow by its data, not by each key.
    if (needAutoListSort) {
        AutoList.Sweep();
        AutoList.DeleteSlow(Data, true);
        return;
    }
    // With the list sorted, the sweep first frees marked entries, then each key is removed
    // together with its data.
    AutoList.Sweep();
    for (const QString& e : SetPipeList(oldText))
        if (!e.isEmpty()) AutoList.Delete(e, Data);
}

bool PhraseRoot::RegisterHotkey(ExShortcut newKey, TriggerNode* Data)
{
    // A zero key or a null node registers nothing; with no hotkey service, the call still returns
    // true.
    if (!Data || newKey == 0) return false;
    if (store::IHotkeyRegistry* r = store::services().hotkeys) r->registerHotkey(newKey, Data);
    return true;
}

void PhraseRoot::UnRegisterHotkey(ExShortcut oldKey, TriggerNode* Data)
{
    if (!Data || oldKey == 0) return;
    if (store::IHotkeyRegistry* r = store::services().hotkeys) r->unregisterHotkey(oldKey, Data);
}

bool PhraseRoot::RegisterRegExp(const QString& newText, TriggerNode* Data)
{
    if (!Data || newText.isEmpty()) return false;
    NoteTriggersChanged();
    // Outside a change the entry goes in at its place; inside one it is appended and sorted at the
    // outermost EndUpdate.
    if (updateCount < 1) {
        RegExList.Insert(newText, Data);
    } else {
        RegExList.Add(newText, Data);
        needRegExListSort = true;
    }
    return true;
}

void PhraseRoot::UnRegisterRegExp(const QString& oldText, TriggerNode* Data)
{
    if (!Data || oldText.isEmpty()) return;
    NoteTriggersChanged();
    // While the list waits for sorting it is not searched by key, so the entry is removed by its
    // data.
    if (needRegExListSort)
        RegExList.DeleteSlow(Data, false);
    else
        RegExList.Delete(oldText, Data);
}

void PhraseRoot::UpdateSortedLists()
{
    // The sweep runs even when no sort is pending, so marked entries are freed at every outermost
    // EndUpdate.
    AutoList.Sweep();
    if (needAutoListSort) AutoList.Sort();
    if (needRegExListSort) RegExList.Sort();
    needAutoListSort = needRegExListSort = false;
}

void PhraseRoot::FindAutotext(const QString& Value, QList<TriggerNode*>* DestList,
                                bool ClearList) const
{
    if (!DestList || Value.isEmpty()) return;
    if (ClearList) DestList->clear();
    EnsureSorted();
    QList<void*> found;
    // The nodes already in DestList go into the search, and only the nodes the search appends are
    // added back, so DestList keeps its order.
    for (TriggerNode* d : std::as_const(*DestList)) found << d;
    const int before = found.size();
    AutoList.Find(Value, found);
    for (int i = before; i < found.size(); ++i) *DestList << static_cast<TriggerNode*>(found.at(i));
}

TriggerNode* PhraseRoot::Find(const QString& Value) const
{
    if (Value.isEmpty()) return nullptr;
    EnsureSorted();
    return static_cast<TriggerNode*>(AutoList.Find(Value));
}

void PhraseRoot::FindAutotextValue(const QString& Value, QList<StringData*>* DestList,
                                     bool ClearList, bool Partial, int PartDif) const
{
    if (!DestList || Value.isEmpty()) return;
    if (ClearList) DestList->clear();
    EnsureSorted();
    if (Partial)
        AutoList.FindWithValuePart(Value, *DestList, PartDif);
    else
        AutoList.FindWithValue(Value, *DestList);
}

void PhraseRoot::FindRegExValue(const QString& Value, QList<StringData>* DestList,
                                  bool ClearList) const
{
    if (!DestList || Value.isEmpty()) return;
    if (ClearList) DestList->clear();
    EnsureSorted();
    QString v = Value;
    // Line ends become a single CR before matching. CRLF is replaced first, so "a\r\nb" becomes
    // "a\rb" and not "a\r\rb".
    v.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    v.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    RegExList.FindRegExValue(v, *DestList);
}

void PhraseRoot::GetAutotextList(QStringList* AList) const
{
    if (!AList) return;
    EnsureSorted();
    AutoList.GetStrings(AList);
}

void PhraseRoot::GetAutotextListFiltered(QStringList* AList) const
{
    if (!AList) return;
    EnsureSorted();
    // Only the entries whose node is not a refine item are listed.
    AutoList.GetStringsEx(AList, [](void* d) { return IsNotRefineItem(static_cast<TriggerNode*>(d)); });
}
