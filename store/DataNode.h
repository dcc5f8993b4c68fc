#pragma once
// Nodes of the phrase tree: the base of every node (DataNode) and what
// phrases and folders share (TriggerNode: hotkey, autotexts, regular
// expression, delimiter characters, application lists, timing).
//
// Construction: a node is created detached with its data type; its folder
// links it (SetLinks) and shows it (CreateTreeNode) in separate steps. Nodes
// are owned by their folder; the main file owns the phrase files.

#include "store/NodeTypes.h"
#include "store/PhraseXml.h"
#include "store/StoreInterfaces.h"
#include "foundation/StringParsing.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;


class DataNode {
public:
    DataNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                   DataNode* pData, const QString& nDesc, const QString& nOwner);
    virtual ~DataNode();
    DataNode(const DataNode&) = delete;
    DataNode& operator=(const DataNode&) = delete;

    // --- properties
    const QString& Description() const { return fDescription; }
    void SetDescription(const QString& Value);
    double CreateDate() const { return fCreateDate; }
    void SetCreateDate(double Value);
    double ModDate() const { return fModDate; }
    void SetModDate(double Value) { fModDate = Value; }
    int ID();             // gives the node its number on first use
    int RawID() const { return fID; }
    void SetID(int Value);
    RgbColor Color() const { return fColor; }
    void SetColor(RgbColor Value);
    bool Visible() const { return CheckCanRead(); }
    // The node's entry in the tree: the node itself while it is shown.
    DataNode* TreeNode() const { return fShown ? const_cast<DataNode*>(this) : nullptr; }
    // Row among the shown children of its parent (-1 when not shown or the root).
    int TreeRow() const;
    NodeTypeId DataType() const { return fDataType; }
    PhraseRoot* ParentMainFile() const { return fParentMainFile; }
    FileNode* ParentFile() const { return fParentFile; }
    DataNode* ParentData() const { return fParentData; }
    ContainerNode* ParentFolder() const; // ParentData as a folder (or nullptr)
    DataNode* PrevData() const { return fPrevData; }
    DataNode* NextData() const { return fNextData; }
    void SetPrevData(DataNode* d) { fPrevData = d; }
    void SetNextData(DataNode* d) { fNextData = d; }
    int IconIndex() const { return fIconIndex; }
    void SetIconIndex(int Value) { fIconIndex = Value; }
    bool IsSQL() const { return false; }
    QString UUID() { return GetUUID(); }

    bool IsContainer() const { return IsContainerType(fDataType); }
    bool IsFile() const { return IsFileType(fDataType); }
    bool IsTriggerNode() const { return IsTriggerType(fDataType); }
    bool IsPhraseLike() const { return IsPhraseLikeType(fDataType); }

    // --- virtual operations
    virtual QString GetUUID() { return QString(); }
    virtual void SetUUID(const QString&) {}
    virtual void RefreshView();
    virtual void SetLinks(DataNode* Prev, DataNode* Next, DataNode* Parent,
                          FileNode* ParentFile, bool MoveNode);
    virtual void ResetID(FileNode* ParentFile);
    virtual QString GetPopupHint(store::IPopupItem* Item) = 0;
    virtual void CreateTreeNode();
    virtual void RemoveTreeNode();
    virtual bool Delete(bool OnlyFromMemory);
    virtual void ShowNode(bool Visible);
    virtual void UpdateTreeNode() = 0;
    virtual void UpdateFloat() = 0;
    virtual void UpdatePopupItem(store::IPopupItem* AItem) = 0;
    virtual void DoModified();
    virtual void OnDataTag(const QString& TagName, const QString& TagText);
    virtual store::IPopupItem* GenMenuItem();
    virtual QString GenXMLNode(bool IncludePermissions,
                               XMLTextMode mode = XMLTextMode::Base64);
    virtual void SaveToStream(QIODevice* AStream, bool CheckPermissions) = 0;
    virtual void Assign(DataNode* Data);
    // Who may change and read a node: the lists in force for it decide.
    virtual bool CheckCanChange(bool IgnoreLoad, bool IgnoreFailedLock);
    virtual bool CheckCanRead() const;
    // The access lists in force for the node: a folder's or file's own when
    // it has any, else those of the nearest folder or file above it that
    // has some (nullptr: nothing restricts it). A sub-folder without lists
    // of its own is thus as closed as the folder around it, whatever made
    // it (an import, a paste, another program).
    const AccessLists* ListsInForce() const;
    virtual bool CheckCanMove();
    virtual bool CheckCanCopy();
    virtual bool CheckCanSort();
    virtual QString GetDataPath(const QString& Delimiter);
    virtual bool IsTE() const;

    // --- other operations
    void ReCreateVisuals();
    void RepaintNode();
    bool IsChildOf(const DataNode* Data) const;
    void MoveTreeNode();
    DataNode* FindNextTreeNode(DataNode* Start) const;
    void PopupItemClick(store::IPopupItem* Sender);
    void PopupItemMouse() {}
    // Writes a text as UTF-16LE code units (nothing for an empty text).
    static void WriteUtf16(QIODevice* AStream, const QString& Text);
    // File version of the node's file (the node's own when it is a file).
    int FileVersionOfNode() const;
    // Loading or clearing state of the node's file.
    bool FileLoadingOrClearing() const;

protected:
    friend class ContainerNode;
    friend class FileNode;
    friend class PhraseRoot;
    friend void ApplyDefaultDescription(DataNode* Node);
    void WriteBaseElements(QString& out, XMLTextMode mode);
    // Observers of the main file, when there are any.
    PhraseRoot* ObservedMain() const;
    void NotifyChanged(store::NodeChange What);
    // Shows or hides the node in its parent's count of shown children.
    void SetShown(bool Shown);

    int fID = -1;
    double fCreateDate = 0;
    double fModDate = 0;
    QString fDescription;
    NodeTypeId fDataType = 0;
    int fIconIndex = -1;
    bool fShown = false;
    RgbColor fColor = clMenuColor;
    // The row TreeRow last found, valid while fRowEpoch is the parent's
    // (ContainerNode::fRowEpoch); 0 is never valid.
    mutable int fRowCache = -1;
    mutable quint32 fRowEpoch = 0;
    DataNode* fParentData = nullptr;
    DataNode* fPrevData = nullptr;
    DataNode* fNextData = nullptr;
    PhraseRoot* fParentMainFile = nullptr;
    FileNode* fParentFile = nullptr;
};

// Announces the removal of a shown node, and with it its subtree, once: the
// about-to call when made, the done call when it goes. Inside an announced
// removal further ones stay silent; the main file itself is never removed.
class TreeRemoval {
public:
    explicit TreeRemoval(DataNode* Node);
    ~TreeRemoval();
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;

private:
    PhraseRoot* fMain = nullptr;
    DataNode* fParent = nullptr;
    int fRow = -1;
};

// Default description of a node by its kind (and a file's location type).
void ApplyDefaultDescription(DataNode* Node);

class TriggerNode : public DataNode {
public:
    TriggerNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
             DataNode* pData, const QString& nDesc, const QString& nOwner);
    ~TriggerNode() override;

    // --- properties
    ExShortcut Hotkey() const { return fHotkey; }
    void SetHotkey(ExShortcut Value);
    const QString& Autotext() const { return fAutotext; }
    void SetAutotext(const QString& Value);
    const QString& RegEx() const { return Rare().RegEx; }
    void SetRegEx(const QString& Value);
    AutotextCharsMode LeftAutoCharsMode() const { return fLeftAutoCharsMode == 0 ? 1 : fLeftAutoCharsMode; }
    void SetLeftAutoCharsMode(AutotextCharsMode Value);
    AutotextCharsMode RightAutoCharsMode() const { return fRightAutoCharsMode; }
    void SetRightAutoCharsMode(AutotextCharsMode Value);
    AutotextCharsMode StoredLeftMode() const { return fLeftAutoCharsMode; }
    QString LeftChars() const;
    void SetLeftChars(const QString& Value);
    QString RightChars() const;
    void SetRightChars(const QString& Value);
    bool AutoPaste() const { return fAutoPaste; }
    void SetAutoPaste(bool Value);
    bool ReplaceAutotext() const { return fDoReplace; }
    void SetReplaceAutotext(bool Value);
    bool RemoveExecChar() const { return fRemoveChar; }
    void SetRemoveExecChar(bool Value);
    bool CaseSensitive() const { return fCaseSensitive; }
    void SetCaseSensitive(bool Value);
    const QString& AllowedApps() const { return Rare().AllowedApps; }
    void SetAllowedApps(const QString& Value);
    const QString& DeclinedApps() const { return Rare().DeclineApps; }
    void SetDeclinedApps(const QString& Value);
    bool AppsEnabled() const;
    void SetAppsEnabled(bool Value);
    TimingKind TimingType() const { return fTimingType; }
    void SetTimingType(TimingKind Value);
    int TimingInterval() const;
    void SetTimingInterval(int Value);
    bool TimingEnabled() const;
    void SetTimingEnabled(bool Value);
    bool Refine() const { return fRightAutoCharsMode == 11; }
    bool IsRegEx() const { return LeftAutoCharsMode() == 12; }
    bool StandardSettings() const;
    bool HasOnlyTitleAppRestrictions() const;
    const AppList& AllowedList() const { return Rare().AllowedList; }
    const AppList& DeclineList() const { return Rare().DeclineList; }
    bool AppVisibility() const { return fAppVisibility; }
    int BadAutotextCount() const { return fBadAutotextCount; }
    void SetBadAutotextCount(int v) { fBadAutotextCount = v; }
    const QString& SkipAutotextText() const { return Rare().SkipAutotextText; }
    void SetSkipAutotextText(const QString& v);
    bool SkipAutotext() const { return fSkipAutotext; }
    void SetSkipAutotext(bool Value);
    bool Imune() const { return fImune; }
    void SetImune(bool Value);
    const QString& LastExecAutotext() const { return Rare().LastExecAutotext; }
    const QString& LastExecPostfix() const { return Rare().LastExecPostfix; }
    const QString& LastExecPrefix() const { return Rare().LastExecPrefix; }
    void SetLastExec(const QString& Autotext, const QString& Prefix, const QString& Postfix);

    // --- virtual operations
    virtual void UpdateAppVisibility(const QString& ProgramFile, const QString& WindowTitle);
    void UpdateTreeNode() override;
    void UpdateFloat() override;
    void UpdatePopupItem(store::IPopupItem* AItem) override;
    void OnDataTag(const QString& TagName, const QString& TagText) override;
    QString GenXMLNode(bool IncludePermissions,
                       XMLTextMode mode = XMLTextMode::Base64) override;
    void Assign(DataNode* Data) override;

    // --- operations
    bool CanPasteToApp(const QString& App, const QString& WndTitle) const;
    bool CheckAutotextPosition(const QString& AText, const QString& PrevChar,
                               const QString& NextChar, bool& BadPostfix) const;
    bool SameOptions(TriggerNode* AData) const;
    bool SameOptionsFolder(DataNode* AFolder) const;
    void UpdateHotkey();
    void UpdateAutotext();
    void RegisterLookup();
    void UnregisterLookup();
    void ReRegisterLookup();
    // Drops every registration with the main file (used before destruction).
    void UnregisterAll();

    bool RegExRegistered = false, AutotextRegistered = false, HotkeyRegistered = false;

protected:
    friend class ContainerNode;
    friend class PhraseRoot;
    // Writes the option elements of this class (before the base elements).
    void WriteDataElements(QString& out, XMLTextMode mode);
    // The node's element names whose end triggers registration.
    static bool IsNodeElementName(const QString& TagName);
    QString DecodeText(const QString& TagText) const;
    // The parent folder's active switches as this node sees them.
    bool HotkeysActiveHere() const;
    bool AutotextActiveHere() const;
    static bool ListMatches(const AppList& List, const QString& App, const QString& WndTitle);

    // The options few nodes set, kept beside the node: made by the first
    // write of one of them, so a node that sets none pays one pointer.
    struct RareOptions {
        QString RegEx;
        // Own characters (modes 1 and 10); until set they are the defaults.
        QString LeftChars, RightChars;
        bool OwnLeftChars = false, OwnRightChars = false;
        QString AllowedApps, DeclineApps;
        AppList AllowedList, DeclineList;
        QString SkipAutotextText;
        QString LastExecAutotext, LastExecPostfix, LastExecPrefix;
    };
    // For reading: the node's record, or one shared empty record.
    const RareOptions& Rare() const;
    // For writing: the node's record, made on first use.
    RareOptions& EditRare();
    // The own characters as stored (the defaults while none are set).
    const QString& OwnLeftChars() const;
    const QString& OwnRightChars() const;
    void SetOwnLeftChars(const QString& Value);
    void SetOwnRightChars(const QString& Value);
    // Own characters back to the defaults.
    void ResetOwnChars();
    // Takes over another node's own characters, set or not.
    void CopyOwnChars(const TriggerNode& From);

    ExShortcut fHotkey = 0;
    AutotextCharsMode fLeftAutoCharsMode = 2;
    AutotextCharsMode fRightAutoCharsMode = 2;
    bool fAutoPaste = true;
    bool fDoReplace = true;
    bool fRemoveChar = false;
    bool fCaseSensitive = false;
    bool fAppsEnabled = true;
    bool fTimingEnabled = false;
    bool fSkipAutotext = false;
    bool fImune = false;
    bool fAppVisibility = true;
    TimingKind fTimingType = 0;
    int fTimingInterval = 0;
    int fBadAutotextCount = 0;
    QString fAutotext;
    std::unique_ptr<RareOptions> fRare;
};

// Boolean element text: "True"/"False" in any case or a number (0 = false);
// false when the text is none of them.
bool ParseXmlBool(const QString& text, bool& value);
