#pragma once
// The root of the phrase tree: the loaded phrase files and special files,
// the lookup lists of autotexts and regular expressions, the identity used
// by the permission checks, bulk changes and the events through which the
// store reports to the main window (plain callbacks).

#include "store/FileNode.h"

#include "foundation/DataLists.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <atomic>
#include <functional>
#include <vector>

class PhraseRoot : public FileNode {
public:
    PhraseRoot(const QString& User, const QString& Groups,
                 const QString& Domain, std::function<void(bool)> UDPCallback = {});
    ~PhraseRoot() override;
    // The program ends without anybody asking at the screen (a termination
    // signal, a shut-down request, the session's end): from now on the store
    // shows no box (errors go to the log), and uploads still on their way
    // have until uploadsWithinMs from now, all files together; what is not
    // stored by then stops, stays in the cache copy and a backup copy, and
    // the file is kept as unsent in the list of files. Running downloads and
    // checks stop when the main file goes. An earlier call's time holds.
    void EndUnasked(int uploadsWithinMs);

    // --- events (called only when set)
    using MenuEvent = std::function<void(store::IPopupItem* Sender, DataNode* Data)>;
    using NetworkEvent = std::function<void(FileNode* NetworkFile)>;
    using NetworkBoolEvent = std::function<void(FileNode* NetworkFile, bool Value)>;
    using NetworkPoliciesEvent = std::function<void(bool CanWrite, bool CanConfig)>;
    using DataHandler = std::function<void(DataNode* Data)>;
    using LogEvent = std::function<void(const QString& Msg, int ExceptionNumber)>;
    using ExtendedDeleteEvent = std::function<void(ExtendedType eType, SpecialPhraseFile* AFile)>;
    using PasswordEvent =
        std::function<void(FileNode* NetworkFile, bool LastWasWrong, QString& NewPassword)>;
    using MenuHintEvent = std::function<void(DataNode* Sender, QString& HintText)>;
    using LocationChangedEvent = std::function<void(FileNode* AFile, const QString& OldPath,
                                                     const QString& NewPath, bool& ShouldSave)>;

    MenuEvent OnPopupItemClick;
    MenuEvent OnInsertMenuClick;
    NetworkEvent OnNetworkConnected, OnNetworkDisconnected;
    NetworkPoliciesEvent OnNetworkPoliciesChanged;
    NetworkEvent OnNetworkFileStateChange;
    NetworkBoolEvent OnNetworkBusyChange;
    NetworkBoolEvent OnFileModified;
    DataHandler OnDataUpdated;
    NetworkEvent OnStartLoad, OnEndLoad, OnStartSave, OnEndSave, OnStartSync, OnEndSync;
    // An upload of a remote file ended; the file's LastUploadError says how.
    NetworkEvent OnEndUpload;
    LogEvent OnLog;
    DataHandler OnDeleteNode;
    NetworkEvent OnClearFileBegin, OnClearFileEnd;
    NetworkBoolEvent OnFileNetworkChange;
    NetworkEvent OnPasswordFailed;
    // A loaded file's stored version changed: 0 merge, 1 keep the loaded
    // version, 2 take the stored one. Unset: merge.
    std::function<int(FileNode* file)> OnAskMerge;
    ExtendedDeleteEvent OnExtendedDeleted, OnExtendedCreate;
    PasswordEvent OnPasswordNeeded;
    DataHandler OnCountChange;
    DataHandler OnToolRestricted;
    DataHandler OnFreeData;
    MenuHintEvent OnPopupItemHint;
    LocationChangedEvent OnFileLocationChanged;

    // --- identity and state
    // --- observers of the tree's shape (not owned; see store::IStoreObserver)
    void AddObserver(store::IStoreObserver* Observer);
    void RemoveObserver(store::IStoreObserver* Observer);
    bool HasObservers() const { return !fObservers.empty(); }
    template <class F> void NotifyObservers(F&& Call) const
    {
        // By index: an observer may add or remove observers while called.
        for (size_t i = 0; i < fObservers.size(); ++i) Call(fObservers[i]);
    }
    // A move between ContainerNode::Remove and the insertion that ends it:
    // the node keeps its place in the tree meanwhile. Announced is false for
    // a move that leaves the node in its row.
    struct TreeMove {
        DataNode* Node = nullptr;
        bool Announced = false;
    };
    TreeMove& PendingMove() { return fPendingMove; }
    // Above zero inside an announced removal: the subtree goes silently.
    int& TreeRemovalDepth() { return fTreeRemovalDepth; }

    const QString& UserName() const { return fCurUser; }
    const QString& WorkDomain() const { return fCurDomain; }
    const QString& UserGroups() const { return fCurGroups; }
    void SetUserName(const QString& v) { fCurUser = v; }
    void SetWorkDomain(const QString& v) { fCurDomain = v; }
    void SetUserGroups(const QString& v) { fCurGroups = v; }
    bool EncodePhrases() const { return fEncodePhrases; }
    void SetEncodePhrases(bool v) { fEncodePhrases = v; }
    bool ToolbarsVisible() const { return fToolbarsVisible; }
    bool Updating() const { return updateCount > 0; }
    bool IsCancelingChanges() const { return isCancelingChanges; }

    // --- files
    FileNode* MainFile() const;
    DataNode* RootNode() const;
    int FilesCount() const;
    const QList<FileNode*>& Files() const { return FileList; }
    void AddToFileList(FileNode* File);
    void RemoveFromFileList(FileNode* File);
    void FilePoliciesChanged(FileNode* File);
    void GetPopupFirstLevel(QList<DataNode*>& AList) const;
    bool AnyFileModified() const;
    bool AllFilesReadOnly() const;
    bool AllFilesBlocked() const;
    bool CheckFilesBlockReason(BlockReasonCode AReason) const;
    // Starts the background check of every remote phrase file's stored
    // version (FileNode::StartFileCheck), one file per turn of the
    // event loop; false while such a round still starts its checks.
    bool CheckRemoteFiles();
    bool CheckingRemoteFiles() const { return fCheckNext >= 0; }
    bool WriteAllowed() const;
    bool ConfigAllowed() const;
    // True when no file other than AData uses Path for the location type.
    // Local paths compare in canonical form (absolute, cleaned, links
    // resolved where the file exists).
    bool CheckDuplicatePath(const QString& Path, FileLocationKind AFileType, FileNode* AData) const;
    bool CheckDuplicateFileName(const QString& Path, FileLocationKind AFileType,
                                FileNode* AData) const;

    // --- special files
    SpecialPhraseFile* ClipboardCache() const { return ClipCache; }
    SpecialPhraseFile* LastItemsFolder() const { return LastFolder; }
    SpecialPhraseFile* LastSentenceFolder() const { return LastSentence; }
    SpecialPhraseFile* AutoCorrectFolder() const { return AutoCorrect; }
    SpecialPhraseFile* SpecialFile(ExtendedType t) const;
    bool SpecialFileActive(ExtendedType t) const;
    // Switching on creates the special file at the front; switching off
    // unloads it and deletes its file.
    void SetSpecialFileActive(ExtendedType t, bool Value);
    bool ClipboardCacheActive() const { return fClipCacheActive; }
    void SetClipboardCacheActive(bool v) { SetSpecialFileActive(0, v); }
    bool LastItemsActive() const { return fLastFolderActive; }
    void SetLastItemsActive(bool v) { SetSpecialFileActive(1, v); }
    bool AutoCorrectFolderActive() const { return fAutoCorrectFolderActive; }
    void SetAutoCorrectFolderActive(bool v) { SetSpecialFileActive(2, v); }
    bool LastSentenceActive() const { return fLastSentenceActive; }
    void SetLastSentenceActive(bool v) { SetSpecialFileActive(3, v); }
    // Creation while loading ("clipboard", "lastused", "autolearn", "lastsentence").
    SpecialPhraseFile* CreateSpecialFile(ExtendedType t);
    static QString SpecialFileName(ExtendedType t);
    static int SpecialFileCaption(ExtendedType t);
    // Folder of the phrase files (special files live there); empty: the
    // storage settings' phrase folder.
    QString PhraseFolder;
    QString PhraseFolderPath() const;

    // --- bulk changes
    void BeginUpdate();
    void EndUpdate();

    // --- lookup lists
    bool RegisterAutotext(const QString& newText, TriggerNode* Data);
    void UnRegisterAutotext(const QString& oldText, TriggerNode* Data);
    bool RegisterHotkey(ExShortcut newKey, TriggerNode* Data);
    void UnRegisterHotkey(ExShortcut oldKey, TriggerNode* Data);
    bool RegisterRegExp(const QString& newText, TriggerNode* Data);
    void UnRegisterRegExp(const QString& oldText, TriggerNode* Data);
    void UpdateSortedLists();
    void FindAutotext(const QString& Value, QList<TriggerNode*>* DestList, bool ClearList) const;
    TriggerNode* Find(const QString& Value) const;
    void FindAutotextValue(const QString& Value, QList<StringData*>* DestList, bool ClearList,
                           bool Partial, int PartDif) const;
    void FindRegExValue(const QString& Value, QList<StringData>* DestList, bool ClearList) const;
    void GetAutotextList(QStringList* AList) const;
    void GetAutotextListFiltered(QStringList* AList) const;
    int AutotextCount() const { return AutoList.Count(); }
    int RegExCount() const { return RegExList.Count(); }
    // Counts every change of what a typed autotext is recognised from: an
    // autotext or expression registered or let go, an item inserted, moved
    // or removed, a folder sorted (the order of the items found under one
    // text). The recogniser rebuilds its index when the count moved; read
    // per key, so it is one load (loader threads count on it while files
    // are read).
    quint64 TriggerChanges() const { return fTriggerChanges.load(std::memory_order_relaxed); }
    void NoteTriggersChanged() { fTriggerChanges.fetch_add(1, std::memory_order_relaxed); }

    // --- floating toolbar list (the windows belong to the owner, who hears
    // of every change of the list)
    std::function<void(ContainerNode* Folder, bool Added)> OnToolbarListChanged;
    void AddToolbar(ContainerNode* Folder);
    void DeleteToolbar(ContainerNode* Folder);
    const QList<ContainerNode*>& ToolbarList() const { return Toolbars; }
    void ShowFloatingPopups();
    void HideFloatingPopups();
    void UpdateToolbars(bool Force);

    // --- loading and change batches of all files
    // Reads the main phrase file's own XML (the list of phrase files), as
    // text or as UTF-16LE bytes.
    void LoadFromXML(const QString& AXML);
    void LoadFromXML(const QByteArray& utf16le);
    // Change batches over the main phrase file and every file of the list.
    bool BeginChanges(bool ShouldReloadIfChanged = false) override;
    void EndChanges() override;
    // Saves the main phrase file and every changed file (special files only
    // with SaveExtended); false when a save failed, the others still run.
    bool AcceptChanges(bool DoSync = false, bool SaveExtended = false) override;
    void CancelChanges() override;
    // Asks the passwords of the files that want them; stops at a refusal.
    bool CheckPasswords(bool CheckStart, bool CheckOpen);
    bool PasswordSet() const;

    // --- the list of phrase files, kept between runs
    // With KeepFileList set, the main file's own XML (an entry per phrase
    // file and special file, in tree order) is written to FileListPath
    // whenever the files are saved, and read back at the next start.
    bool KeepFileList = false;
    // Where the list is kept: FileListName when set, else "phrasefiles.xml"
    // in the settings folder.
    QString FileListName;
    QString FileListPath() const;
    // Reads the kept list: the listed files come back in their order, not
    // loaded yet (each loads with LoadFromEntry). False when there is no
    // list, or it does not read (*error says why; the list is kept aside
    // as "<name>.bad" so the next save cannot replace it unseen), also when
    // what it becomes would take more memory than reading a file may
    // (ReadingMemoryAllowed).
    bool ReadFileList(QString* error = nullptr);
    // Writes the list when it differs from the kept one.
    bool SaveFileList(QString* error = nullptr);
    // The main file's XML of the list.
    QString FileListXML();
    // True while ReadFileList creates the listed files.
    bool DefersFileLoads() const { return fDeferFileLoads; }
    bool SaveFile() override;

    // --- loading end
    void DoEndLoad(FileNode* File);
    void CheckDefaultFile();
    // A log line of the store through OnLog.
    void LogMessage(const QString& Msg, int ErrorNumber = -1) const;

    // --- overrides
    void Clear() override;
    void DeleteChild(DataNode* Data) override;
    // Tells OnCountChange that the counts below changed.
    void NoteCountChange();
    QString GetDataPath(const QString& Delimiter) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    void OnTag(PXMLTag Tag) override;

    // --- file storage (FileStorage.cpp) ---
    // The desktop layout file "quvdesktop.xml" in the settings folder,
    // opened on first use.
    class XMLConfigFile* DesktopLayout();
    // Removes a phrase file's toolbar entries and writes the layout.
    void RemoveDesktopEntry(const QString& Location);
private:
    std::shared_ptr<XMLConfigFile> fDesktop;
public:
    // --- end file storage ---

private:
    friend class DataNode;
    void EnsureSorted() const;
    // LoadFromXML around a reader of the XML with these handlers.
    void loadListXml(const std::function<void(const XMLTagEvent&, const XMLDataEvent&)>& parse);

    std::vector<store::IStoreObserver*> fObservers;
    std::atomic<quint64> fTriggerChanges{0};
    TreeMove fPendingMove;
    int fTreeRemovalDepth = 0;
    bool fEncodePhrases = false;
    bool fClipCacheActive = false, fLastFolderActive = false, fLastSentenceActive = false,
         fAutoCorrectFolderActive = false;
    QString fCurDomain, fCurUser, fCurGroups;
    bool fToolbarsVisible = true;
    QList<ContainerNode*> Toolbars;
    std::function<void(bool)> udpCallbackFunc;
    SpecialPhraseFile* ClipCache = nullptr;
    SpecialPhraseFile* LastFolder = nullptr;
    SpecialPhraseFile* LastSentence = nullptr;
    SpecialPhraseFile* AutoCorrect = nullptr;
    // Lookup lists; sorted lazily when a lookup runs during a bulk change.
    // Autotext list that can drop entries in one pass: during a bulk change
    // removals only mark their entries (Data = nullptr), which are swept
    // out before the next lookup or at the end of the change.
    // While the list is unsorted (entries added in the same change) a
    // removal is only noted (MarkDeadLater) and found in the sweep, so that
    // changes which add and remove in turn do not sort the list each time.
    // An entry added in the change itself (AddUnsorted) and removed again in
    // it goes at once (DropAdded): a list registered again and again, as a
    // phrase's growing autotext list, holds only its live entries.
    class AutotextIndex : public DataStringList {
    public:
        void MarkDead(const QString& Value, void* Data);
        void MarkDeadLater(const QString& Value, void* Data);
        void AddUnsorted(const QString& Value, void* Data);
        bool DropAdded(const QString& Value, void* Data);
        int Sweep();
        void Sort() override;
        void Clear() override;
        void DeleteItem(int Index) override;
        void InsertItem(int Index, const QString& Value, void* Data) override;
        int DeadCount = 0;
    private:
        QHash<QPair<QString, void*>, int> fPendingDead;
        // Where the entries added since the last sort stand: all of them lie
        // at the end of the list, unsorted.
        QHash<QPair<QString, void*>, std::vector<int>> fAdded;
    };
    mutable RegExIndex RegExList;
    mutable AutotextIndex AutoList;
    QList<FileNode*> FileList;
    // The next file of a running round of checks; -1: none runs.
    int fCheckNext = -1;
    void CheckNextRemoteFile();
    int updateCount = 0;
    mutable bool needAutoListSort = false;
    mutable bool needRegExListSort = false;
    bool isCancelingChanges = false;
    bool fDeferFileLoads = false;
};
