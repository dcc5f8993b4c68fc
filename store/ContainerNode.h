#pragma once
// Containers of the phrase tree: children as a doubly linked list with
// counters kept incrementally, folder options and their inheritance,
// permissions, popup menus and the folder's XML.

#include "store/DataNode.h"
#include "store/AccessLists.h"

#include <QList>
#include <memory>

// The deepest level a folder may have in the tree (the main file is level 0,
// its phrase files level 1). A phrase file then nests its elements less deep
// than the reader takes (kXMLMaxDepth), so every file the program writes reads
// back; a folder deeper down is refused where it would come in.
inline constexpr int kMaxFolderLevel = kXMLMaxDepth - 8;

class ContainerNode : public TriggerNode {
public:
    ContainerNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                     DataNode* pData, const QString& nDesc, const QString& nOwner);
    ~ContainerNode() override;

    // --- children
    DataNode* FirstChild() const { return fFirstChild; }
    DataNode* LastChild() const { return fLastChild; }
    int Count() const { return fChildCount; }
    // Folders and items at every depth below this folder. Counted when asked
    // after a change below, so adding an item costs the same at any depth.
    int FolderCount() const;
    int TotalCount() const;
    int Level() const { return fLevel; }
    bool IsClearing() const { return fIsClearing; }
    bool HasSubFolders() const;
    bool CanChangeStructure() const { return true; }

    // --- counters
    // A child came or went: the counts of this folder and the folders above
    // it are counted again when next asked, and the main file tells its
    // observers.
    void CountsChanged();
    // The level below which `Data`, put into this folder, would reach its
    // deepest folder; false when that lies beyond kMaxFolderLevel.
    bool TakesDepthOf(const DataNode* Data) const;

    // --- folder options (accessors of the fields below)
    AccessLists* Permissions() const { return fPermissions.get(); }
    bool ShowInPopup() const;
    void SetShowInPopup(bool Value);
    bool CanTogglePopup() const;
    bool ShowInsertMenu() const;
    void SetShowInsertMenu(bool Value);
    bool Active() const { return fActive; }
    void SetActive(bool Value);
    bool AutotextActive() const { return fActive; }
    void SetAutotextActive(bool Value);
    bool HotkeysActive() const { return fActive; }
    void SetHotkeysActive(bool Value);
    const QString& Info() const { return fInfo; }
    void SetInfo(const QString& v);
    const QString& LeftTextAdd() const { return fLeftTextAdd; }
    void SetLeftTextAdd(const QString& v);
    const QString& RightTextAdd() const { return fRightTextAdd; }
    void SetRightTextAdd(const QString& v);
    bool ImportOnly() const { return fImportOnly; }
    void SetImportOnly(bool v);
    bool Silent() const { return fSilent; }
    void SetSilent(bool v);
    bool Optimize() const { return fOptimize; }
    void SetOptimize(bool v);
    bool DoMerge() const { return fDoMerge; }
    void SetDoMerge(bool v);
    bool CanExport() const { return fCanExport; }
    void SetCanExport(bool v);
    bool ForceReadOnly() const { return fForceReadOnly; }
    void SetForceReadOnly(bool v);
    bool ForceNoDelete() const { return fForceNoDelete; }
    void SetForceNoDelete(bool v);
    bool HideSubitems() const { return fHideSubitems; }
    void SetHideSubitems(bool v);
    bool HideInsertMenu() const { return fHideInsertMenu; }
    void SetHideInsertMenu(bool v);
    bool AccessWritesEnabled() const { return fPermissions->AccessWritesEnabled(); }
    void SetAccessWritesEnabled(bool v);
    AddPosition AddMode() const { return fAddMode; }
    void SetAddMode(AddPosition v) { fAddMode = v; }
    DataNode* AddAfter() const { return fAddAfter; }
    void SetAddAfter(DataNode* v) { fAddAfter = v; }
    bool ToolbarVisible() const { return showToolbar; }

    // --- virtual operations introduced here
    virtual void ApplyLoadDefaults();
    virtual RightsUpdateResult SetPermissions(const QString& User, const QString& Domain,
                                               const QString& Group, const QString& RG,
                                               const QString& WG, const QString& RD,
                                               const QString& WD, const QString& RU,
                                               const QString& WU);
    virtual void OnTag(PXMLTag Tag);
    virtual void Clear();
    // `CheckPermissions`: only what the current user may read is written,
    // at every depth (a copy or an export).
    virtual void ChildrenToStream(QIODevice* AStream, bool CheckPermissions);
    virtual DataNode* Add(NodeTypeId dType, const QString& nDesc, const QString& nOwner,
                                bool IsNew);
    virtual DataNode* InsertNew(DataNode* Prev, NodeTypeId dType,
                                      const QString& nDesc, const QString& nOwner,
                                      bool CheckAccess);
    virtual DataNode* InsertNewBefore(DataNode* Next, NodeTypeId dType,
                                            const QString& nDesc, const QString& nOwner,
                                            bool CheckAccess);
    virtual bool InsertAfter(DataNode* Prev, DataNode* Data, bool IsNew);
    virtual bool InsertBefore(DataNode* Next, DataNode* Data, bool IsNew);
    virtual void DeleteChild(DataNode* Data);
    // The shown children, by row (what a model over the tree asks).
    int TreeChildCount() const { return fShownChildren; }
    DataNode* TreeChild(int Row) const;

    // --- overrides
    void SetLinks(DataNode* Prev, DataNode* Next, DataNode* Parent,
                  FileNode* ParentFile, bool MoveNode) override;
    void ResetID(FileNode* ParentFile) override;
    QString GetPopupHint(store::IPopupItem*) override { return QString(); }
    void CreateTreeNode() override;
    void RemoveTreeNode() override;
    bool Delete(bool OnlyFromMemory) override;
    void UpdateFloat() override;
    void UpdatePopupItem(store::IPopupItem* AItem) override;
    void DoModified() override;
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    store::IPopupItem* GenMenuItem() override;
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void Assign(DataNode* Data) override;
    bool CheckCanChange(bool IgnoreLoad, bool IgnoreFailedLock) override;
    bool CheckCanMove() override;
    bool CheckCanCopy() override;
    bool CheckCanSort() override;
    void UpdateAppVisibility(const QString& ProgramFile, const QString& WindowTitle) override;

    // --- children operations
    // Unlinks Data without freeing it; nullptr when it is not a child.
    DataNode* Remove(DataNode* Data);
    void DoDeleteChild(DataNode* Data);
    // Moves Data (anywhere in the tree) after Prev in this folder; refuses a
    // move of a folder into itself or below itself.
    bool MoveAfter(DataNode* Prev, DataNode* Data);
    void RefreshSubtreeNodes();

    // --- searching
    bool FindDescription(const QString& ADesc, QList<DataNode*>& AResList);
    ContainerNode* FindFolder(const QString& ADesc, DataNode* FromData, bool AllowFiles,
                                 bool MustHaveMerge);
    ContainerNode* FindFolderBack(const QString& ADesc, DataNode* FromData, bool Recurse,
                                     bool AllowFiles);
    ContainerNode* FindAnyFolder() const;
    TextNode* FindAnyPhrase() const;
    Phrase* FindPhrase(const QString& ADesc, bool ExcludeExtendedFolders = false) const;
    Phrase* FindPhraseText(const QString& APlain, const QString& ARTF,
                               const QString& AHTML) const;
    Phrase* FindInsertPhrase(const QString& AText, DataNode* IgnoreData) const;
    TriggerNode* AutotextWithLength(int MinLength, int MaxLength) const;
    DataNode* BottomChild() const;
    void GetAllPhraseText(QString& S, bool IgnoreMacros) const;

    // --- writing
    QString ChildrenToXML(XMLTextMode mode = XMLTextMode::Base64);
    // The children the current user may read, at every depth; an unreadable
    // folder is left out with everything below it (exports).
    QString ReadableChildrenToXML(XMLTextMode mode = XMLTextMode::Base64);
    // Whether a copy or export of the folder leaves out items the current
    // user may not read: among its children, and with `deep` below the
    // readable sub-folders too.
    bool LeavesOutUnreadable(bool deep) const;
    // The option elements (without the element name), as GenXMLNode writes them.
    QString FolderXML(XMLTextMode mode = XMLTextMode::Base64);

    // --- sorting
    // Sorts the children, with Recurse also those of the sub-folders. A
    // folder the user may not change keeps its order (and what is in it);
    // answers how many such folders were left as they were (1: this one).
    int Sort(SortDirection Direction, bool Recurse, SortBy SortField,
             SortMethod SortMode);

    // --- options, inheritance, permissions
    void AssignFolderProps(DataNode* Data);
    void ApplyParentSettings(DataNode* Item, bool NewItem, bool Apps);
    void InheritAutotextOptions(bool Recurse);
    void InheritApps(bool Recurse);
    void InheritPermissions();
    void ProcOldInheritance();
    RightsUpdateResult CheckCanSetPermissions(const QString& User, const QString& Domain,
                                               const QString& Group, const QString& RG,
                                               const QString& WG, const QString& RD,
                                               const QString& WD, const QString& RU,
                                               const QString& WU);
    void ForcePermissionsToChildren(const QString& User, const QString& Domain,
                                    const QString& Group, const QString& RG, const QString& WG,
                                    const QString& RD, const QString& WD, const QString& RU,
                                    const QString& WU);
    bool CheckNeedForcePermissions(const AccessLists* APermissions);
    bool CheckNeedForcePermissions(const QString& User, const QString& Domain,
                                   const QString& Group, const QString& RG, const QString& WG,
                                   const QString& RD, const QString& WD, const QString& RU,
                                   const QString& WU);
    bool AllowAll(const QString& User, const QString& Domain, const QString& Group);
    // Registers the autotexts and hotkeys below the folder again by the read
    // right the lists in force give now (after a change of the lists).
    void UpdateRegistrationsBelow();
    bool SetOwner(const QString& AOwner);
    void ApplyPastePos(int N);

    // --- popup menus
    void NewFolderMenu(store::IPopupItem* ParentMenu, const QString& App,
                       const QString& WndTitle, bool doCreateNew);
    void UpdateInsertMenuItem(store::IPopupItem* Menu, bool Show, int Column);
    void InsertMenuClick(store::IPopupItem* Sender);
    void ShowPopupMenu(int X, int Y, store::IPopupMenu* PopupMenu, int AutotextMode,
                       const QString& App, const QString& WndTitle, bool doCreateNew);

    // --- floating toolbar state (the windows belong to the main window)
    // Entry of the folder in the desktop layout: "desktop/file_<md5>/folder_<id>".
    QString GetDesktopPath();
    void LoadToolbarSettings(bool& Visible);
    void SaveToolbarSettings();
    void SaveDesktopLayout();
    void MarkToolbarUpdate();
    void FreeToolbar();
    void CloseToolbar();
    bool needUpdate = false;
    bool showToolbar = false;
    // toolW is the toolbar's width limit, toolH its entry count (MaxItems).
    int toolX = 0, toolY = 0, toolW = 0, toolH = 0;
    // Folded to its title bar; kept as "collapsed" only while true.
    bool toolCollapsed = false;
    // toolW is the width the user gave the toolbar (not only a limit); kept
    // as "fixedwidth" only while true, so an older entry keeps its meaning.
    bool toolWidthSet = false;
    bool toolFirstShow = false;

    // Old-format inheritance flags.
    bool fInheritAO = false, fInheritSubs = false, fInheritApps = false,
         fInheritSubApps = false, fInheritPermissions = false;

    // Shows or hides the folder's entries by the read right.
    void UpdateReadVisibility();

protected:
    friend class DataNode;
    void UpdateLevel();
    // Deletes every child (derived destructors call it while their own
    // state is still alive).
    void DestroyChildren();
    void InsertLinked(DataNode* Data, bool IsNew);
    void CopyAutotextFieldsTo(TriggerNode* to) const;
    // Hands an element's tag record to a new item (nullptr: skip the element).
    static void HandTagTo(PXMLTag Tag, DataNode* item, bool withTagHandler);
    // Creates the item object of a data type (nullptr for unknown types;
    // DataException for the main file).
    DataNode* CreateItem(NodeTypeId dType, const QString& nDesc, const QString& nOwner);
    // A new child for InsertNew/InsertNewBefore, not yet in the tree.
    DataNode* CreateNewChild(NodeTypeId dType, const QString& nDesc, const QString& nOwner,
                                   bool CheckAccess);
    FileNode* FileForChildren();
    void WriteFolderElements(QString& out, bool IncludePermissions, bool forExport,
                             XMLTextMode mode);
    void LinkCounters(DataNode* Data, bool add);
    // Before MoveAfter unlinks Data: announces the move, or takes Data out
    // of the tree when it cannot stay shown on the way.
    void BeginTreeMove(DataNode* Prev, DataNode* Data);
    DataNode* AddByRule(NodeTypeId dType);
    QString DecodeFolderText(const QString& TagText) const;

    std::unique_ptr<AccessLists> fPermissions;
    bool fShowPopupItem = true;
    bool fShowInsertMenu = true;
    bool fActive = true;
    QString fInfo;
    QString fLeftTextAdd;
    QString fRightTextAdd;
    bool fImportOnly = false;
    bool fSilent = false;
    bool fOptimize = false;
    bool fDoMerge = false;
    bool fCanExport = true;
    bool fForceReadOnly = false;
    bool fForceNoDelete = false;
    bool fHideSubitems = false;
    bool fHideInsertMenu = false;
    bool fIsClearing = false;
    DataNode* fFirstChild = nullptr;
    DataNode* fLastChild = nullptr;
    int fChildCount = 0;
    mutable int fFolderCount = 0;
    mutable int fTotalCount = 0;
    // False once a change below made the counts stale; a folder whose counts
    // are stale has stale counts in every folder above it.
    mutable bool fCountsKnown = true;
    void CountSubtree() const;
    int fShownChildren = 0;
    // Advanced whenever a shown child's row may change (one shown, hidden
    // or moved before the last child); the rows the children keep
    // (DataNode::TreeRow) hold while it stays the same.
    quint32 fRowEpoch = 1;
    void RowsChanged();
    // True while CreateTreeNode shows the children in their order: the
    // siblings after the one being shown are not shown yet.
    bool fShowingChildren = false;
    int fLevel = 0;
    AddPosition fAddMode = amAdd;
    DataNode* fAddAfter = nullptr;
    bool isDestroying = false;
};

class Folder : public ContainerNode {
public:
    Folder(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
               const QString& nDesc, const QString& nOwner);
protected:
    Folder(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
               DataNode* pData, const QString& nDesc, const QString& nOwner);
public:
    QString GetPopupHint(store::IPopupItem*) override { return QString(); }
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
};

class SnippetGroup : public ContainerNode {
public:
    SnippetGroup(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
             const QString& nDesc, const QString& nOwner);
    ~SnippetGroup() override;

    QString GetUUID() override;
    void SetUUID(const QString& Value) override;
    void ResetID(FileNode* ParentFile) override;
    void OnTag(PXMLTag) override {}
    void SaveToStream(QIODevice* AStream, bool CheckPermissions) override;
    void Assign(DataNode* Data) override;
    const QString& ExtraXML() const { return fExtraXML; }
    void SetExtraXML(const QString& v) { fExtraXML = v; }

private:
    QString fUUID;
    QString fExtraXML;
};
