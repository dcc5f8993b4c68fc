#pragma once
// Phrase files: folders that are also units of storage. This header holds
// the node-model side of the file classes (ID and UUID tables, the state the
// nodes ask for); loading, saving, locations, passwords, backups and special
// files are declared in the marked blocks and implemented in the file-storage
// sources.

#include "store/ContainerNode.h"
#include "store/FileSyncState.h"

#include <QHash>
#include <functional>
#include <memory>

namespace store {
struct TransferResult;
}

class FileNode : public ContainerNode {
public:
    FileNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                   DataNode* pData, const QString& nDesc, const QString& nOwner);
    ~FileNode() override;

    // --- item tables
    // Next free item ID; IDs handed out start at 2, the file itself has 1.
    int GetNextID() const { return fNextID; }
    // Enters an ID; returns false (and enters nothing) for a number outside
    // 0..INT_MAX-1 or one already held by another item.
    bool RegisterID(int AID, DataNode* Item);
    void UnregisterID(int AID, DataNode* Item);
    DataNode* FindByID(int AID) const { return IDs.value(AID, nullptr); }
    // Every item ID of the file, ascending.
    QList<int> ItemIds() const;
    // Hands out the next free number (skipping numbers in use).
    int TakeNextID();
    void RegisterUID(const QString& AUID, DataNode* Item);
    void UnregisterUID(const QString& AUID, DataNode* Item);
    DataNode* FindByUID(const QString& AUID) const { return UIDs.value(AUID, nullptr); }
    // The items entered in the UUID table, in ID order.
    QList<DataNode*> UIDItems() const;
    // The uuid of a TextExpander node (group or snippet) kept in `uuid` and
    // entered in the table of `file` (which may be null): Ensure makes one on
    // first use, Set replaces it, Release takes it out and clears it.
    static QString EnsureSnippetUUID(QString& uuid, FileNode* file, DataNode* node);
    static void SetSnippetUUID(QString& uuid, const QString& Value, FileNode* file, DataNode* node);
    static void ReleaseSnippetUUID(QString& uuid, FileNode* file, DataNode* node);
    // The UUID table exists only for TextExpander files.
    bool HasUIDTable() const { return fHasUIDs; }
    void SetHasUIDTable(bool v) { fHasUIDs = v; if (!v) UIDs.clear(); }

    // --- state the node model reads
    bool Loading() const { return fLoadingFromFile; }
    bool Modified() const { return fModified; }
    // Ignored when a true value arrives while loading or read-only, or for SQL.
    void SetModified(bool Value);
    bool BlockWrite() const { return fBlockReason != 0; }
    bool IsReadOnly() const { return fReadOnly || fBusy || !fCanWrite || BlockWrite(); }
    BlockReasonCode BlockReason() const { return fBlockReason; }
    // The cause code of the last failed location change or load.
    int LastFileError() const { return fLastFileError; }
    // The last save failed and the user was shown why, in a box of its own.
    bool SaveFailureShown() const { return fMergeUnread; }
    // Why the last load from disk failed (the file and the cause, for logs
    // and error reports); empty after a load that worked.
    const QString& LastLoadError() const { return fLastLoadError; }
    FileLocationKind FileLocation() const { return fFileType; }
    int FileVersion() const { return fFileVersion; }
    // A file at a local location ending exactly in ".textexpander" is a
    // TextExpander settings file: it loads and saves as a property list of
    // groups and snippets (FileNodeTextExpander.cpp).
    bool IsTE() const override;
    void SetIsTE(bool v) { fIsTE = v; }
    // The settings of a TextExpander file the tree does not hold, as they
    // stood in the file; written back unchanged.
    const QString& TEHeader() const { return fTEHeader; }
    bool IsMainFile() const;
    // The container while the file is being read or written, else nullptr.
    store::IMemberContainer* ZipArch() const { return fZipArch; }
    void SetZipArch(store::IMemberContainer* c) { fZipArch = c; }

    // --- overrides of the node model
    bool CheckCanMove() override;
    void OnTag(PXMLTag Tag) override;
    // Plain form: the folder's option elements and the children inside a
    // "file" element. The storage side overrides it where a Part says so.
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;

    // --- file storage (FileStorage.cpp) ---
    // Locations. The stored texts stay unexpanded; LocalLocation() expands
    // environment variables.
    QString LocalLocation() const;
    QString LocationText(FileLocationKind AType) const;
    // Stores a location text as it stands (readers, tests); SetLocation is
    // the user's operation.
    void SetLocationText(FileLocationKind AType, const QString& Value);
    QString GetCurrentFile(bool GetCache = true) const;
    QString CurrentFile() const { return GetCurrentFile(true); }
    QString GetLocation() const;
    bool HasFile() const { return !CurrentFile().isEmpty(); }
    // 0 refused, 1 done or nothing to do, 2 another file uses the location.
    virtual int SetLocation(const QString& newPath, FileLocationKind AFileType, bool Silent = false);
    void SetFileLocation(FileLocationKind Value);

    // The file boundary: loading and saving answer ok or not, with the cause
    // (naming the file) in *error; no exception leaves the store here.
    // Open loads by location and fails when the file ends up blocked; Save
    // writes the changes (AcceptChanges).
    bool Open(QString* error);
    bool Save(bool DoSync, bool SaveExtended, QString* error);

    // Loading and saving.
    virtual void LoadByLocation();
    // The load of a file whose entry in the main file's list was read: a
    // file last loaded from its cache copy starts from that copy (it holds
    // changes the location did not take), else it loads by location.
    void LoadFromEntry();
    virtual void LoadLocal();
    void Refresh();
    virtual bool SaveFile();
    // `built` receives the container when one was built for the location.
    bool SaveLocal(QByteArray* built = nullptr);
    bool SaveAs(const QString& localPath);
    // The whole container as bytes (backup and cache copies).
    bool WriteContainer(QByteArray& out);
    // Reads a container or plain phrase XML held in memory into the file
    // (the file is cleared first). Raises FileException, PasswordException or
    // XmlException.
    void ReadFromBytes(const QByteArray& data);
    // The phrase XML: UTF-16LE with byte-order mark.
    QByteArray BuildPhraseXML(XMLTextMode mode = XMLTextMode::Base64);
    // Writes the same bytes to a device, node by node.
    void WritePhraseXML(QIODevice* out, XMLTextMode mode = XMLTextMode::Base64);
    QString GenHeaderXML() const;
    QString GenFooterXML() const;
    virtual QString GenFileNode(XMLTextMode mode = XMLTextMode::Base64);
    // Elements of a file's entry in the main phrase file.
    QString GenFileEntryElements(XMLTextMode mode = XMLTextMode::Base64);
    QByteArray GetZipComment();
    static int GetMaxHeaderLength();
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    // Removes every item and resets the file's own shortcut options.
    void Clear() override;
    // Removes the file from the tree. Unless only from memory, its
    // desktop-layout entry and its cache copy go with it (the cache copy
    // of a remote file holds its whole content).
    bool Delete(bool OnlyFromMemory) override;
    // The file's current location, then CR and the item path when there is one.
    QString GetDataPath(const QString& Delimiter) override;
    // Run when loaded content replaces the file's: access lists and UUID table go.
    void PrepareLoad();
    void LogMessage(const QString& M, int ErrNum = -1) const;

    // State.
    virtual void SetLoading(bool Value);
    bool RealLoadingActive() const { return RealLoading; }
    bool IsSaving() const { return fSaving; }
    bool Editing() const { return ChangeCount > 0; }
    int ChangeCountValue() const { return ChangeCount; }
    void SetBlockWrite(BlockReasonCode ABlockReason);
    void SetReadOnly(bool Value);
    void SetBusy(bool Value);
    void SetCanWrite(bool Value);
    bool CacheLoaded() const { return fCacheLoaded; }
    void SetCacheLoaded(bool Value);
    bool CanCache() const { return fCanCache; }
    void SetCanCache(bool Value);
    bool DoUDP() const { return fDoUDP; }
    void SetDoUDP(bool Value) { fDoUDP = Value; }
    bool LocationChanged() const { return fLocationChanged; }
    void SetLocationChanged(bool Value);
    void SetFileVersion(int Value);
    const QString& LastEditUser() const { return fLastEditUser; }
    double LastFileDate() const { return lastFileDate; }
    double LastEditDate() const { return lastEditDate; }
    virtual bool BeginChanges(bool ShouldReloadIfChanged = false);
    virtual void EndChanges();
    virtual bool AcceptChanges(bool DoSync = false, bool SaveExtended = false);
    virtual void CancelChanges();
    // Saves a modified file before it goes away (called on destruction).
    void StorageShutdown();

    // Passwords.
    const QString& EncryptedPassword() const { return fPwd; }
    // The clear password of the older recoverable form; empty for a
    // verifier (which cannot be reversed) and when there is none.
    QString Password() const;
    bool CheckPwdOnStart() const { return fPwdOnStart; }
    bool CheckPwdOnOpen() const { return fPwdOnOpen; }
    double PasswordDate() const { return fPwdDate; }
    bool AskForPassword() const { return fAskForPassword; }
    void SetAskForPassword(bool v) { fAskForPassword = v; }
    bool AskIfOnStart() const { return fAskIfOnStart; }
    void SetAskIfOnStart(bool v) { fAskIfOnStart = v; }
    bool FirstPassword() const { return fFirstPassword; }
    bool PasswordRefused() const { return fPasswordRefused; }
    virtual bool PassEnabled() const;
    // Asks until the right password or Cancel; true for the right one.
    bool DoCheckPassWord(const QString& APwd, bool CanReset, bool& DoReset);
    bool ProcPWDRead(bool CanReset = false);
    bool ProcWPDWrite(const QString& APassword, bool AOnStart, bool AOnOpen);
    // Why the file at `path` would not load as a phrase file (not a regular
    // file, too large, not a container or phrase XML, damaged XML), in words
    // for the user; empty when it would (or is missing or empty, which is a
    // new file). The technical cause of content that does not read (the
    // container, the XML line) goes to `cause`, for the log. Nothing is asked
    // and nothing of any file changes.
    static QString LoadProblem(const QString& path, QString* cause = nullptr);
    // Replaces the password record with that of an opened container and asks
    // where required; raises PasswordException when the prompt is refused.
    void CheckOpenPassword(const class ZipContainer& zip);

    // Backups and cache copies.
    void GetBackupNames(QString& AFolder, QString& AFileName, QString& APath, bool Fallback) const;
    QString GetBackupPath() const;
    // File names (without folder) of the backups, oldest first.
    QStringList ListBackups() const;
    static void RemoveOldBackups(const QString& AFolder);
    void MoveOldBackups();
    bool BackupCurrentState();
    bool RestoreBackupFile(const QString& AFile);
    QString GetCacheFileName() const;
    // The cache copy's name for a location of the given type.
    QString CacheFileNameOf(FileLocationKind AType, const QString& ALocation) const;
    // Writes the cache copy; `prepared` is a container the same save has
    // already built (it is written as it is instead of being built again).
    void SaveCache(const QByteArray* prepared = nullptr);
    void LoadCache();
    void DeleteCacheFile();

    // --- TextExpander files (FileNodeTextExpander.cpp) ---
    // Fills the file from a property list's bytes; raises XmlException for
    // text that is not one (nothing of the file is replaced then).
    void LoadTextExpander(const QByteArray& data);
    // The file as a property list: UTF-8 with byte-order mark.
    QByteArray TextExpanderBytes();

protected:
    friend class PhraseRoot;
    friend class PhraseFileReadAhead;
    // Holds the file in its loading state, and the main file's updates,
    // while content is read into it.
    class ContentLoad {
    public:
        explicit ContentLoad(FileNode* f);
        ~ContentLoad();
        ContentLoad(const ContentLoad&) = delete;
        ContentLoad& operator=(const ContentLoad&) = delete;
    private:
        FileNode* fFile;
        PhraseRoot* fMain;
        bool fSetLoading;
    };
    // A container opened and its XML checked away from the main thread
    // (PrepareContainer, which never throws: a failure is kept and raised by
    // the read that uses it), so the main thread only builds the tree.
    struct PreparedContainer;
    static std::shared_ptr<PreparedContainer> PrepareContainer(const QByteArray& data);
    // Reads data into the file; with `prepared` (for the same data, used
    // once) the checks already made are not made again.
    void ReadContainerStream(const QByteArray& data, bool checkPassword, PreparedContainer* prepared = nullptr);
    // Keeps and logs why a load failed (`file` without credentials).
    void NoteLoadFailure(const QString& file, const QString& cause);
    // A special file that could not be read keeps the file as it was among
    // its backups and says so once; without that copy it is not written.
    void keepSpecialFileAside(const QString& loc, const QString& cause);
    QString fLocalLocation, fServerLocation, fURLLocation, fFTPLocation, fSQLLocation, fDropBoxLocation;
    QString fPwd;
    bool fPwdOnStart = false, fPwdOnOpen = false;
    double fPwdDate = 0;
    bool AksForPwdIfNotSame = false, fAskForPassword = false, fAskIfOnStart = false;
    bool fFirstPassword = true, LastWrong = false;
    // How the password prompt names the file, where it is not its own
    // location (the stored version a merge reads): that of the loaded file.
    QString fPromptName;
    // The password was refused at the last load: every later load of the
    // file asks again, whatever the ask flags say.
    bool fPasswordRefused = false;
    int ChangeCount = 0;
    bool RealLoading = false;
    bool fSaving = false;
    bool fCanCache = true;
    bool fCacheLoaded = false;
    bool fDoUDP = true;
    bool fLocationChanged = true;
    bool SkipSave = false;
    bool fCanConfig = true;
    BlockReasonCode fLastFileError = 0;
    QString fLastLoadError;
    QString fLastConnectedServer;
    QString fLastEditUser;
    double lastFileDate = 0, lastEditDate = 0, lastSessionDate = 0;
    // When the loaded tree last matched its stored version: its last load,
    // save or merge. The merge tells own new items from items others removed by it.
    double lastSyncDate = 0;
    // The version this copy last synchronised with, item by item: what the
    // merge decides from. fUploadBase is that of the version an upload under
    // way sends, which it becomes once stored.
    SyncState fSyncBase, fUploadBase;
    // Keeps fSyncBase beside the cache copy of a file that is uploaded.
    void KeepSyncBaseBesideCache();
    // After a cache copy was read: the version it was made on, from the file
    // beside it when that belongs to it, else the copy itself when it holds
    // no unsent changes, else unknown.
    void TakeSyncBaseOfCache();
    // The last merge kept something the stored version lacks: the tree is
    // not that version, and must be stored.
    bool fMergeKeptOwn = false;
    void TakeDownload(const store::TransferResult& r, PreparedContainer* prepared = nullptr);
    // Reads and checks what a download brought beside the event loop and
    // hands it, with its bytes in `data`, to `then` on the main thread; the
    // transfer in `slot` counts as running until then. A failed download
    // goes on at once.
    void CheckDownload(const store::TransferResult& r, std::function<void()>& slot,
                       std::function<void(const store::TransferResult&, PreparedContainer*)> then);
    void LoadRemote();
    // The next load by location is the user's Reload: it asks for a password
    // the stored version changed and says why it failed.
    bool fUserReload = false;
    // Keeps the stored version as a backup copy (unless retried), then sends.
    void StartUpload(const QByteArray& bytes, double expectedDate, bool retried);
    void SendUpload(const QByteArray& bytes, double expectedDate, bool retried);
    void UploadDone(const store::TransferResult& r, bool retried);
    void MergeForUpload(const store::TransferResult& r, PreparedContainer* prepared = nullptr);
    // A failed upload keeps the changes unsent; `tryAgain` false leaves the
    // next try to the next save or check.
    void UploadFailed(const QString& cause, bool tryAgain = true);
    // RetryUpload once fUploadRetryAt is reached, delay ms from now.
    void ScheduleUploadRetry(qint64 delay);
    // Takes over a stored version that changed: merged into the loaded tree,
    // or loaded where the file was blocked. A check the program starts on
    // its own is `quiet` (no password asked, failures only in the log).
    void ProceedFileCheck(const store::TransferResult& r, PreparedContainer* prepared, bool quiet);
    // The save's merge could not read the stored version: nothing is written
    // over it, the changes are kept (backup and cache copy) and said.
    void KeepEditsOverUnreadVersion(const QString& why);
    bool fMergeUnread = false;
    bool fPlainHttpTold = false;
    std::function<void()> fTransferCancel, fUploadCancel, fCheckCancel;
    QByteArray fUploadBytes;
    bool fUploadAgain = false;
    QString fLastUploadError;
    QString fTransferProtocol;
    bool fUploadedOnce = false;
    double fStoredDate = 0;
    // The last check found no stored file: it is loaded again once it is back.
    bool fStoredMissing = false;
    bool fUnsent = false;
    void SetUnsent(bool Value);
    // Uploads failed in a row, and when the next one may go (ms since the epoch).
    int fUploadFailures = 0;
    qint64 fUploadRetryAt = 0;
    // Merges of versions other members stored during this upload.
    int fUploadMerges = 0;
    QString fLastMergeNote;
    QStringList fMergeDiscards;
    static inline int sBackgroundLoads = 0;
    // Lives as long as the file: a transfer's callback checks it before it
    // touches the file.
    std::shared_ptr<char> fAlive = std::make_shared<char>(0);
public:
    // --- merge of stored changes (FileNodeMerge.cpp) ---
    // The stored version changed since the file was loaded or saved: its
    // changes are merged into the loaded tree item by item. ADate is the
    // stored version's date, or 0 for the local file's date now. True when
    // the loaded file was changed by the merge or kept against the stored
    // version (it must then be saved).
    // A stored version that could not be read merges nothing; *unread
    // receives why (empty when there was nothing to merge).
    bool MergeChanges(double ADate, QString* unread = nullptr);
    // The same with a stored version at hand (a download of a remote file).
    // *action receives the user's answer: 0 merged, 1 kept the loaded
    // version, 2 took the stored version. A stored version that could
    // not be read (its password not given) merges nothing; *unread receives why.
    bool MergeStoredVersion(const QByteArray& bytes, double date, int* action = nullptr,
                            PreparedContainer* prepared = nullptr, QString* unread = nullptr);
    // The password part of a merge: when the stored version's password
    // changed after this file's, the user may take it over (with its ask
    // flags and date). 0 nothing to say, 1 a new password was taken, 2 the
    // password was removed, 4 the user kept this file's password.
    int MergePassword(const FileNode& stored);
    // What the last merge told the user of items changed on both sides
    // (empty when there were none).
    const QString& LastMergeNote() const { return fLastMergeNote; }
    // While the merge question is up: the items whose changes in the stored
    // version (added, changed, deleted there) keeping this version discards.
    const QStringList& MergeDiscards() const { return fMergeDiscards; }
    // Puts a kept password verifier with its flags back and saves the file.
    void RestorePassword(const QString& verifier, bool onStart, bool onOpen);
    // The merge of a TextExpander file at a local location: items are
    // matched by UUID, and "new since the load" is measured against the
    // file date of the load (the file records no edit batches). A stored
    // version that could not be read merges nothing; *unread receives why.
    bool MergeTEChanges(double ADate, QString* unread = nullptr);
    double LastSyncDate() const { return lastSyncDate; }

    // --- remote locations (FileNodeRemote.cpp) ---
    // Loads a file at a URL: the cache copy at once, the download in the
    // background; a web server takes no uploads, so the file stays read-only.
    void LoadFromURL();
    // Loads a file on an FTP server the same way; it stays writable, and a
    // save uploads it (SaveRemote).
    void LoadFromFTP();
    // And in Dropbox, the same way as on an FTP server.
    void LoadFromDropBox();
    bool TransferRunning() const { return bool(fTransferCancel); }
    // Stops every running transfer (load, upload, check); their results never
    // reach the file. A stopped upload keeps its version as a backup copy.
    void CancelTransfer();
    // Whether a save of this file goes to its location through a transfer.
    bool IsUploadable() const;
    // Save of an uploadable file: the container goes up in the background
    // over the stored version it was made from. When someone stored a newer
    // one since, that version is downloaded, kept as a backup copy, merged
    // in, and the upload is tried once more. The cache copy holds the
    // changes from the save on (dated as the stored version they were made
    // on, the file marked as loaded from it) and becomes the stored version
    // once the upload worked; a failed or stopped upload marks the file
    // modified again, keeps the version as a backup copy and says so, once:
    // until an upload works the next tries wait for the next check or a
    // growing delay, without a box or a backup of their own.
    bool SaveRemote();
    // Changes kept in the cache copy that have not reached the location yet
    // (kept in the file's entry, so the next start offers them).
    bool Unsent() const { return fUnsent; }
    // Uploads the unsent changes now (the check and the retry timer).
    void RetryUpload();
    bool UploadRunning() const { return bool(fUploadCancel); }
    // The user took the plain http address knowing it (Open URL asked):
    // its load says nothing more of it.
    void PlainHttpAgreed() { fPlainHttpTold = true; }
    // The checks of a new web or FTP location: a web location starts with
    // "http://", "https://" or "www." and names a ".wqx" file; an FTP
    // location names a ".wqx" file after its host.
    static bool IsValidURLLocation(const QString& Text);
    static bool IsValidFTPLocation(const QString& Text);
    // Writes changes not yet stored at the location into the cache copy.
    void KeepUnsentInCache(const QByteArray& bytes);
    // A file whose cache copy holds changes that never reached its location
    // (the last run ended before an upload worked): asks whether to store
    // them now; otherwise they go to the backups and the stored version loads.
    void OfferUnsentChanges();
    // Why the last upload failed; empty after one that worked.
    const QString& LastUploadError() const { return fLastUploadError; }
    // Whether an upload of this file has worked since it was loaded (and
    // none failed after it).
    bool Uploaded() const { return fUploadedOnce && fLastUploadError.isEmpty(); }
    // The protocol of the last transfer that reached the location ("FTP",
    // "FTPS", ...); empty before the first.
    const QString& TransferProtocol() const { return fTransferProtocol; }
    // Waits (serving events) until the running upload ends, at most ms.
    void FinishUpload(int ms);
    // The date of the stored version the loaded tree was last synchronised
    // with (download or upload); 0 when not known.
    double StoredDate() const { return fStoredDate; }
    // Asks in the background whether the stored version at the location
    // changed; a changed one is merged (ProceedFileCheck). False when no
    // check was started (one runs, a transfer runs, or not a remote file).
    bool StartFileCheck();
    bool FileCheckRunning() const { return bool(fCheckCancel); }
    // The check of a local or network-path file: a file that was blocked
    // (its share away, unreadable) is loaded again once it is there; a
    // stored version another copy changed is merged in.
    bool StartLocalFileCheck();
    void ProceedLocalFileCheck(bool exists, double date);
    // While one lives, loads ask no password (it counts as not given) and
    // show no error box: what the background check reloads waits for the
    // user's Reload or the window's opening, and the log says why.
    class BackgroundLoad {
    public:
        BackgroundLoad() { ++sBackgroundLoads; }
        ~BackgroundLoad() { --sBackgroundLoads; }
        BackgroundLoad(const BackgroundLoad&) = delete;
        BackgroundLoad& operator=(const BackgroundLoad&) = delete;
    };
    static bool InBackgroundLoad() { return sBackgroundLoads > 0; }
    // The location as it may be logged and shown: without user and password.
    static QString LocationForLog(FileLocationKind AType, const QString& ALocation);
    // --- end file storage ---

protected:
    friend class DataNode;
    friend class ContainerNode;
    QHash<int, DataNode*> IDs;
    QHash<QString, DataNode*> UIDs;
    int fNextID = 2;
    bool fHasUIDs = false;
    bool fIsTE = false;
    QString fTEHeader;
    bool fLoadingFromFile = false;
    bool fModified = false;
    bool fReadOnly = false;
    bool fBusy = false;
    bool fCanWrite = true;
    BlockReasonCode fBlockReason = 0;
    FileLocationKind fFileType = 0;
    int fFileVersion = 2006000;
    store::IMemberContainer* fZipArch = nullptr;
};

class PhraseFile : public FileNode {
public:
    PhraseFile(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
             const QString& nDesc, const QString& nOwner);
    ~PhraseFile() override;

    // --- file storage (FileStorage.cpp) ---
    // The entry of the file in the main phrase file ("file" element).
    QString GenXMLNode(bool IncludePermissions, XMLTextMode mode = XMLTextMode::Base64) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    // --- end file storage ---
};

class SpecialPhraseFile : public FileNode {
public:
    SpecialPhraseFile(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                  const QString& nDesc, const QString& nOwner);
    ~SpecialPhraseFile() override;

    // --- file storage (FileStorage.cpp) ---
    bool ClearOnExit() const { return fClearOnExit; }
    void SetClearOnExit(bool Value);
    int MaxItemsCount() const { return fMaxItems; }
    void SetMaxItemsCount(int Value);
    // The autocorrect file's minimum word length (3..9) and the corrections
    // needed before a word is kept (2..9); the last-sentences file's number
    // of sentences (1..9999). Kept in the file's entry, out of range clamped.
    int MinLength() const { return fMinLength; }
    void SetMinLength(int Value);
    int NeededCorrections() const { return fNeededCorrections; }
    void SetNeededCorrections(int Value);
    int SentenceCount() const { return fSentenceCount; }
    void SetSentenceCount(int Value);
    // -1 when the file is none of the main file's four special files.
    int ExType() const;
    QString GenXMLNode(bool IncludePermissions, XMLTextMode mode = XMLTextMode::Base64) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    QString GenFileNode(XMLTextMode mode = XMLTextMode::Base64) override;
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    void LoadByLocation() override;
    bool SaveFile() override;
    bool PassEnabled() const override { return FileNode::PassEnabled(); }
    // Drops the last items so that one more fits (not while loading).
    void TrimForNewItem(DataNode* Keep = nullptr);
    DataNode* Add(NodeTypeId dType, const QString& nDesc, const QString& nOwner, bool IsNew) override;
    DataNode* InsertNew(DataNode* Prev, NodeTypeId dType, const QString& nDesc,
                              const QString& nOwner, bool CheckAccess) override;
    bool InsertAfter(DataNode* Prev, DataNode* Data, bool IsNew) override;
    bool InsertBefore(DataNode* Next, DataNode* Data, bool IsNew) override;
    bool CheckCanChange(bool, bool) override { return true; }
    bool CheckCanRead() const override { return true; }
    bool CheckCanCopy() override { return false; }
protected:
    bool fClearOnExit = true;
    int fMaxItems = 20;
    int fMinLength = 3;
    int fNeededCorrections = 2;
    int fSentenceCount = 1;
    void setSetting(int& Field, int Value, int Min, int Max);
public:
    // --- end file storage ---
};
