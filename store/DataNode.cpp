/*
 * Provides the base of every store node and its trigger layer. DataNode holds the sibling and
 * parent links, a number registered with its file, dates, a description and a colour. It also
 * keeps the node's place in an observed tree, announcing inserts, moves, removals and changes to
 * the main file's observers with cached row numbers. Read and write checks use the nearest
 * non-empty access lists up the folders. TriggerNode adds hotkey, autotext and regular-expression
 * keys, registered in the main file's lookup tables only while the node is active and readable.
 * Its rarely set options live in a block created on first write. Both layers write and read their
 * XML elements. Keys read from XML are registered when the node's end element arrives.
 */
#include "store/DataNode.h"

#include "foundation/HotkeyWord.h"
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QIODevice>

#include <cstdint>

// ===================================================================
// DataNode

DataNode::DataNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                               DataNode* pData, const QString& nDesc,
                               const QString& /*nOwner*/)
    : fDescription(nDesc), fDataType(dataType), fParentData(pData), fParentMainFile(pMain)
{
    // A file is its own parent file; FileNode sets that once it exists
    // (the file part of this object is not constructed yet here).
    fParentFile = IsFileType(dataType) ? nullptr : pFile;
    // Creation and modification dates start equal.
    fCreateDate = fModDate = store::nowUtc();
}

DataNode::~DataNode()
{
    // A file keeps its own number table, which goes away with it, so only nodes inside a file
    // unregister.
    if (fID >= 0 && fParentFile && fParentFile != this) fParentFile->UnregisterID(fID, this);
    // The node's own entry: a file's entry lives in its own table, which
    // goes with it.
    RemoveTreeNode();
    // The main file is told last, after the node has left the tree.
    if (fParentMainFile && fParentMainFile != this && fParentMainFile->OnFreeData)
        fParentMainFile->OnFreeData(this);
}

ContainerNode* DataNode::ParentFolder() const
{
    // A parent that is not a container yields nullptr, the same as having no parent.
    return (fParentData && fParentData->IsContainer()) ? static_cast<ContainerNode*>(fParentData)
                                                       : nullptr;
}

TreeRemoval::TreeRemoval(DataNode* Node)
{
    PhraseRoot* m = Node->ParentMainFile();
    // Nothing is announced for the main file, for a node not in the tree, or when nobody observes.
    if (!m || m == Node || !Node->TreeNode() || !m->HasObservers()) return;
    // Removals nest, for example a folder whose children leave with it. Only the outermost one
    // announces, and inner ones just count the depth; their fParent stays null, so their
    // destructor only lowers the count.
    if (m->TreeRemovalDepth()++ > 0) {
        fMain = m; // silent, only keeps the depth
        return;
    }
    fMain = m;
    fParent = Node->ParentData();
    // Parent and row are taken before removal, since the row cannot be found once the node is
    // gone.
    fRow = Node->TreeRow();
    DataNode* parent = fParent;
    const int row = fRow;
    m->NotifyObservers([Node, parent, row](store::IStoreObserver* o) {
        o->nodeAboutToBeRemoved(Node, parent, row);
    });
}

TreeRemoval::~TreeRemoval()
{
    if (!fMain) return;
    // The end is announced once, when the outermost removal finishes.
    if (--fMain->TreeRemovalDepth() > 0 || !fParent) return;
    DataNode* parent = fParent;
    const int row = fRow;
    fMain->NotifyObservers([parent, row](store::IStoreObserver* o) { o->nodeRemoved(parent, row); });
}

void DataNode::SetDescription(const QString& Value)
{
    // The comparison uses the untrimmed text, so a value that only differs by control characters
    // still goes on to the trim.
    if (Value == fDescription || !CheckCanChange(false, false)) return;
    fDescription = TrimControl(Value);
    // An empty result is replaced by the default name for the node's kind.
    ApplyDefaultDescription(this);
    RefreshView();
    DoModified();
}

void DataNode::SetCreateDate(double Value)
{
    if (Value == fCreateDate) return;
    fCreateDate = Value;
    DoModified();
}

int DataNode::ID()
{
    if (fID < 0 && fParentFile) {
        // The first number is not a change of the node: no modified mark,
        // no new modification date.
        const int id = fParentFile->TakeNextID();
        // A number the file refuses leaves fID at -1, so the next call tries again.
        if (id >= 0 && fParentFile->RegisterID(id, this)) fID = id;
    }
    return fID;
}

void DataNode::SetID(int Value)
{
    if (Value == fID) return;
    if (fID >= 0 && fParentFile) fParentFile->UnregisterID(fID, this);
    fID = Value;
    // A number the file refuses leaves the node without one (-1). The node is still marked
    // modified.
    if (Value >= 0 && fParentFile && !fParentFile->RegisterID(Value, this)) fID = -1;
    DoModified();
}

void DataNode::SetColor(RgbColor Value)
{
    if (Value == fColor || !CheckCanChange(false, false)) return;
    fColor = Value;
    RefreshView();
    DoModified();
}

void DataNode::RefreshView()
{
    UpdateTreeNode();
    UpdateFloat();
}

void DataNode::SetLinks(DataNode* Prev, DataNode* Next, DataNode* Parent,
                              FileNode* ParentFile, bool MoveNode)
{
    fPrevData = Prev;
    fNextData = Next;
    fParentData = Parent;
    // A file is always its own parent file, whatever is passed.
    fParentFile = IsFile() ? static_cast<FileNode*>(this) : ParentFile;
    if (MoveNode) MoveTreeNode();
}

void DataNode::ResetID(FileNode* ParentFile)
{
    // The old number is released from the old file before the new file is taken, so the node comes
    // out unnumbered.
    if (fID >= 0 && fParentFile && fParentFile != this) fParentFile->UnregisterID(fID, this);
    fID = -1;
    fParentFile = IsFile() ? static_cast<FileNode*>(this) : ParentFile;
}

DataNode* DataNode::FindNextTreeNode(DataNode* Start) const
{
    for (DataNode* d = Start; d; d = d->fNextData)
        if (d->fShown) return d;
    return nullptr;
}

int DataNode::TreeRow() const
{
    // Hidden nodes and nodes outside a folder have no row.
    const ContainerNode* parent = fShown ? ParentFolder() : nullptr;
    if (!parent) return -1;
    const quint32 epoch = parent->fRowEpoch;
    // The parent's epoch changes when its rows do, so a cached row counts only while its epoch
    // matches.
    if (fRowEpoch == epoch) return fRowCache;
    // Back to the nearest shown sibling whose row is known, then forward
    // again, keeping the row of every shown sibling on the way: a view that
    // asks for row after row, in either order, walks the folder once.
    const DataNode* d = fPrevData;
    while (d && !(d->fShown && d->fRowEpoch == epoch)) d = d->fPrevData;
    // Example: shown siblings A (cached row 0), hidden B, then shown C and this node with no
    // cache. The walk back stops at A, row starts at 1, C gets 1 and this node gets 2.
    int row = d ? d->fRowCache + 1 : 0;
    for (d = d ? d->fNextData : parent->fFirstChild; d; d = d->fNextData) {
        if (!d->fShown) continue;
        d->fRowCache = row;
        d->fRowEpoch = epoch;
        if (d == this) return row;
        ++row;
    }
    // Not among its parent's children (taken out to be moved): the shown
    // nodes before it, as far as it still has any.
    row = 0;
    // Only reached when the forward walk does not find the node: it counts the shown nodes still
    // linked before it.
    for (d = fPrevData; d; d = d->fPrevData)
        if (d->fShown) ++row;
    return row;
}

PhraseRoot* DataNode::ObservedMain() const
{
    return fParentMainFile && fParentMainFile->HasObservers() ? fParentMainFile : nullptr;
}

void DataNode::NotifyChanged(store::NodeChange What)
{
    // A node its file is reading in was announced as it came: whoever looks
    // at it reads it whole once the file is read, when the file itself is
    // redrawn. Told of each of its elements, a view would look the node up
    // again and again, for every node of the file.
    if (!fShown || (fParentFile && fParentFile != this && fParentFile->Loading())) return;
    if (PhraseRoot* m = ObservedMain())
        m->NotifyObservers([this, What](store::IStoreObserver* o) { o->nodeChanged(this, What); });
}

void DataNode::SetShown(bool Shown)
{
    if (Shown == fShown) return;
    fShown = Shown;
    ContainerNode* p = ParentFolder();
    if (!p) return;
    // The parent's shown count must follow every change, because TreeChildCount and the last-row
    // shortcut below depend on it.
    p->fShownChildren += Shown ? 1 : -1;
    // The last child moves no other row: shown, it takes the last row.
    if (fNextData) {
        // A change before other children shifts their rows, so the parent's rows are marked
        // changed. The node also clears its own cached epoch so it no longer matches.
        p->RowsChanged();
        fRowEpoch = 0;
    } else if (Shown) {
        // Example: after a third child is shown at the end, the count is 3 and the row is 2, with
        // no walk.
        fRowCache = p->fShownChildren - 1;
        fRowEpoch = p->fRowEpoch;
    }
}

void DataNode::CreateTreeNode()
{
    // Without observers nobody looks at the tree: nothing is shown.
    if (!fParentMainFile || !fParentMainFile->HasObservers() || fShown || !CheckCanRead()) return;
    // The main file is the root of the tree and is shown without any announcement.
    if (fParentMainFile == this) {
        fShown = true;
        return;
    }
    // A node is shown under a shown parent only.
    ContainerNode* parent = ParentFolder();
    if (!parent || !parent->fShown) return;
    PhraseRoot* m = ObservedMain();
    if (m) {
        // Each child of a folder that is being shown comes last so far;
        // looking for a shown one after it would walk all that follow, for
        // every child.
        const DataNode* next = parent->fShowingChildren ? nullptr : FindNextTreeNode(fNextData);
        const int row = next ? next->TreeRow() : parent->TreeChildCount();
        // Observers hear "about to insert" before fShown changes and "inserted" after, so they see
        // the old and new row counts in order.
        m->NotifyObservers(
            [parent, row](store::IStoreObserver* o) { o->nodeAboutToBeInserted(parent, row); });
    }
    SetShown(true);
    if (m) m->NotifyObservers([this](store::IStoreObserver* o) { o->nodeInserted(this); });
    UpdateTreeNode();
}

void DataNode::RemoveTreeNode()
{
    if (!fShown || !fParentMainFile || fParentMainFile == this) return;
    // The guard announces before the node is hidden and announces the end when this method
    // returns, after SetShown(false).
    TreeRemoval removal(this);
    if (fParentMainFile->OnDeleteNode) fParentMainFile->OnDeleteNode(this);
    SetShown(false);
}

void DataNode::MoveTreeNode()
{
    if (!fParentMainFile || !fShown) return;
    PhraseRoot::TreeMove& move = fParentMainFile->PendingMove();
    // A move announced beforehand is finished here: the pending move is cleared before observers
    // hear of it.
    if (move.Node == this) {
        const bool announced = move.Announced;
        move = {};
        if (announced)
            fParentMainFile->NotifyObservers([this](store::IStoreObserver* o) { o->nodeMoved(this); });
    }
    // A node moved where it may not be read leaves the tree.
    if (!CheckCanRead()) {
        RemoveTreeNode();
        return;
    }
    UpdateTreeNode();
}

void DataNode::ReCreateVisuals()
{
    // Removes the node from the tree, then adds it again so observers rebuild it.
    ShowNode(false);
    CreateTreeNode();
}

void DataNode::RepaintNode()
{
    // Without a main file there is nobody to notify.
    if (fParentMainFile) NotifyChanged(store::NodeChange::Repaint);
}

bool DataNode::IsChildOf(const DataNode* Data) const
{
    if (!Data) return false;
    // Only strict ancestors count: a node is not a child of itself.
    for (const DataNode* p = fParentData; p; p = p->fParentData)
        if (p == Data) return true;
    return false;
}

bool DataNode::Delete(bool /*OnlyFromMemory*/)
{
    // The flag is ignored, and the result is true even when the node has no folder to remove it
    // from.
    if (ContainerNode* parent = ParentFolder())
        parent->DeleteChild(this);
    return true;
}

void DataNode::ShowNode(bool Visible)
{
    if (!Visible) {
        RemoveTreeNode();
        return;
    }
    if (!fShown) CreateTreeNode();
    UpdateTreeNode();
}

int DataNode::FileVersionOfNode() const
{
    // A node outside any file is treated as version 2.6.0, the value VersionTextToInt gives for
    // "2.6.0".
    return fParentFile ? fParentFile->FileVersion() : 2006000;
}

bool DataNode::FileLoadingOrClearing() const
{
    return fParentFile && (fParentFile->Loading() || fParentFile->IsClearing());
}

void DataNode::DoModified()
{
    // No modified mark during a merge, or while the file is loading or clearing.
    if (CurrentStoreSettings().MergeRunning) return;
    FileNode* F = IsFile() ? static_cast<FileNode*>(this) : fParentFile;
    if (!F || F->Loading() || F->IsClearing()) return;
    F->SetModified(true);
    // A file whose location is 4 is marked modified without a new modification date on the node.
    if (F->FileLocation() != 4) fModDate = store::nowUtc();
}

void DataNode::OnDataTag(const QString& TagName, const QString& TagText)
{
    if (TagName == QLatin1String("id")) {
        // Files take no number from the text, and imported nodes keep or get numbers from their
        // new file.
        if (IsFile() || CurrentStoreSettings().IsImporting) return;
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        if (fID >= 0 && fParentFile) fParentFile->UnregisterID(fID, this);
        fID = -1;
        // A number out of range or held by another item is dropped; the
        // node gets a fresh number when it is next asked for one.
        if (ok && v >= 0 && fParentFile && fParentFile->RegisterID(v, this)) fID = v;
    } else if (TagName == QLatin1String("createdate")) {
        // Unreadable text keeps the current creation date.
        fCreateDate = StrToFloatTolerantDef(TagText, fCreateDate);
    } else if (TagName == QLatin1String("modified")) {
        // Unreadable text falls back to the creation date.
        fModDate = StrToFloatTolerantDef(TagText, fCreateDate);
    } else if (TagName == QLatin1String("description")) {
        // Version 0 text goes through SetDescription, so it is trimmed and may be changed to the
        // default name. Base64 text is stored as it is.
        if (FileVersionOfNode() != 0)
            fDescription = XMLDecodeBase64Text(TagText);
        else
            SetDescription(XMLUnescapeText(TagText));
    } else if (TagName == QLatin1String("icolor")) {
        bool ok = false;
        const qlonglong v = TagText.trimmed().toLongLong(&ok);
        // Both signed and unsigned 32-bit text is accepted: "-1" and "4294967295" give the same
        // colour. Anything else gives the menu default.
        fColor = (ok && v >= INT32_MIN && v <= UINT32_MAX) ? static_cast<RgbColor>(v) : clMenuColor;
    }
}

store::IPopupItem* DataNode::GenMenuItem()
{
    // Unreadable nodes and a missing popup builder give no item.
    if (!CheckCanRead()) return nullptr;
    store::IPopupMenuBuilder* b = store::services().popupBuilder;
    if (!b) return nullptr;
    store::PopupItemInit init;
    init.column = CurrentStoreSettings().PopupDescColumn;
    init.caption = fDescription;
    init.data = this;
    init.onClick = [this](store::IPopupItem* item) { PopupItemClick(item); };
    init.hint = [this](store::IPopupItem* item) { return GetPopupHint(item); };
    return b->newItem(init);
}

void DataNode::PopupItemClick(store::IPopupItem* Sender)
{
    // Clicks on containers are not forwarded.
    if (!Sender || !fParentMainFile || IsContainer() || !fParentMainFile->OnPopupItemClick) return;
    fParentMainFile->OnPopupItemClick(Sender, this);
}

void DataNode::WriteBaseElements(QString& out, XMLTextMode mode)
{
    // Writing can assign a number: ID() takes one from the file when the node has none.
    XMLAppendElement(out, QStringLiteral("id"), QString::number(ID()), true, true, false);
    // Dates are written with a comma as the decimal separator.
    XMLAppendElement(out, QStringLiteral("createdate"), FloatToStrSep(QLatin1Char(','), fCreateDate),
                     true, true, false);
    XMLAppendElement(out, QStringLiteral("modified"), FloatToStrSep(QLatin1Char(','), fModDate), true,
                     true, false);
    XMLAppendElement(out, QStringLiteral("description"), fDescription, true, true, true, false, mode);
    // The default colour is not written, and a missing element reads back as that default.
    if (fColor != clMenuColor)
        XMLAppendElement(out, QStringLiteral("icolor"),
                         QString::number(static_cast<qint32>(fColor)), true, true, false);
}

QString DataNode::GenXMLNode(bool /*IncludePermissions*/, XMLTextMode mode)
{
    QString out;
    WriteBaseElements(out, mode);
    return out;
}

void DataNode::Assign(DataNode* Data)
{
    if (!Data) return;
    SetDescription(Data->fDescription);
    fCreateDate = Data->fCreateDate;
    fModDate = Data->fModDate;
}

const AccessLists* DataNode::ListsInForce() const
{
    // The walk ends at the node's phrase file: the files themselves lie
    // under the main file, whose lists restrict nothing.
    for (const DataNode* n = IsContainer() ? this : fParentData; n && n->IsContainer();
         n = n->fParentData) {
        if (n->DataType() == NodeType::MainFile) break;
        const AccessLists* p = static_cast<const ContainerNode*>(n)->Permissions();
        if (p && !p->Empty()) return p;
        // The walk stops at the node's own file, so lists above the phrase file never apply.
        if (n->IsFile()) break;
    }
    return nullptr;
}

bool DataNode::CheckCanChange(bool IgnoreLoad, bool /*IgnoreFailedLock*/)
{
    FileNode* F = fParentFile;
    bool R;
    // Files, and nodes whose parent file is the node itself, are limited only by the file's
    // read-only state.
    if (!F || F == this || IsFile()) {
        R = true;
        if (IsFile()) {
            FileNode* self = static_cast<FileNode*>(this);
            // With IgnoreLoad a loading or clearing file may change even when read-only.
            if (IgnoreLoad && (self->Loading() || self->IsClearing())) return true;
            R = !self->IsReadOnly();
        }
    } else {
        const StoreSettings& s = CurrentStoreSettings();
        // While reading, clearing, importing or merging, changes are allowed without checks unless
        // IgnoreLoad asks for them.
        if ((F->Loading() || F->IsClearing() || s.IsImporting || s.MergeTakesStored) && !IgnoreLoad)
            return true;
        R = !F->IsReadOnly();
    }
    if (!fParentMainFile || !R) return R;
    // Items take the answer of their parent, so a phrase is writable exactly when its folder is.
    if (!IsContainer()) {
        DataNode* parent = fParentData;
        return parent ? parent->CheckCanChange(IgnoreLoad, true) : R;
    }
    const AccessLists* P = ListsInForce();
    // With no lists in force everyone may write.
    return !P || P->CanWrite(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                             fParentMainFile->UserGroups(), false) == ruOK;
}

bool DataNode::CheckCanRead() const
{
    // Nodes outside a main file have no user to check and are readable.
    if (!fParentMainFile) return true;
    const AccessLists* P = ListsInForce();
    return !P || P->CanRead(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                            fParentMainFile->UserGroups(), false) == ruOK;
}

bool DataNode::CheckCanMove()
{
    return CheckCanChange(false, false);
}

bool DataNode::CheckCanCopy()
{
    // A copy needs read access to the node and write access to where it sits.
    if (!CheckCanRead()) return false;
    if (!fParentData) return true;
    return fParentData->CheckCanChange(false, false);
}

bool DataNode::CheckCanSort()
{
    // Passed up the parents; a node with no parent answers true.
    return fParentData ? fParentData->CheckCanSort() : true;
}

QString DataNode::GetDataPath(const QString& Delimiter)
{
    QStringList parts;
    // The path holds the ancestors below the main file, not the node itself.
    for (DataNode* p = fParentData; p && p != fParentMainFile; p = p->fParentData)
        parts.prepend(p->fDescription);
    QString path = parts.join(Delimiter);
    // A long path keeps its end: three dots plus the last 126 characters.
    if (path.size() > 128) path = QStringLiteral("...") + path.right(126);
    if (path.isEmpty()) return path;
    QString fmt = store::translate(1013);
    // A translation without %s leaves the bare path.
    if (!fmt.contains(QLatin1String("%s"))) return path;
    return fmt.replace(QLatin1String("%s"), path);
}

bool DataNode::IsTE() const
{
    // Asks the parent file; a file or a node with no file answers false.
    return fParentFile && fParentFile != this ? fParentFile->IsTE() : false;
}

void DataNode::WriteUtf16(QIODevice* AStream, const QString& Text)
{
    if (!AStream || Text.isEmpty()) return;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The text is already UTF-16LE in memory.
    AStream->write(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
#else
    // On big-endian hosts the text is converted to UTF-16LE bytes first.
    QByteArray bytes;
    XMLAppendUtf16(bytes, Text);
    AStream->write(bytes);
#endif
}

void ApplyDefaultDescription(DataNode* Node)
{
    if (!Node) return;
    // A file's name always comes from its location, replacing any description.
    if (Node->IsFile()) {
        Node->fDescription =
            store::translate(2976 + static_cast<FileNode*>(Node)->FileLocation());
        return;
    }
    // Other nodes only get a default when their description is empty.
    if (!Node->Description().isEmpty()) return;
    int number = 0;
    switch (Node->DataType()) {
    case NodeType::Phrase:
        switch (static_cast<Phrase*>(Node)->ViewMode()) {
        case 1: number = 1002; break;
        case 3: case 5: number = 999; break;
        case 4: number = 1017; break;
        default: number = 1001;
        }
        break;
    case NodeType::Variable: number = 1006; break;
    case NodeType::Folder:
    case NodeType::TEGroup: number = 1005; break;
    case NodeType::TEData: number = 1001; break;
    // Other node types keep an empty description.
    default: return;
    }
    Node->fDescription = store::translate(number);
    Node->UpdateTreeNode();
}

// ===================================================================
// TriggerNode

TriggerNode::TriggerNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                   DataNode* pData, const QString& nDesc, const QString& nOwner)
    : DataNode(dataType, pMain, pFile, pData, nDesc, nOwner)
{
}

const TriggerNode::RareOptions& TriggerNode::Rare() const
{
    // Nodes without the block read shared defaults, so reading never allocates.
    static const RareOptions none;
    return fRare ? *fRare : none;
}

TriggerNode::RareOptions& TriggerNode::EditRare()
{
    // The block is created on the first write and then kept.
    if (!fRare) fRare = std::make_unique<RareOptions>();
    return *fRare;
}

const QString& TriggerNode::OwnLeftChars() const
{
    // Without its own characters a node uses the store-wide defaults.
    return fRare && fRare->OwnLeftChars ? fRare->LeftChars : CurrentStoreSettings().DefaultLeftChars;
}

const QString& TriggerNode::OwnRightChars() const
{
    return fRare && fRare->OwnRightChars ? fRare->RightChars : CurrentStoreSettings().DefaultRightChars;
}

void TriggerNode::SetOwnLeftChars(const QString& Value)
{
    RareOptions& r = EditRare();
    r.LeftChars = Value;
    r.OwnLeftChars = true;
}

void TriggerNode::SetOwnRightChars(const QString& Value)
{
    RareOptions& r = EditRare();
    r.RightChars = Value;
    r.OwnRightChars = true;
}

void TriggerNode::ResetOwnChars()
{
    if (!fRare) return;
    fRare->LeftChars.clear();
    fRare->RightChars.clear();
    fRare->OwnLeftChars = fRare->OwnRightChars = false;
}

void TriggerNode::CopyOwnChars(const TriggerNode& From)
{
    // Own characters are copied where the source has them. Otherwise the target's own ones are
    // cleared, but no block is created just to be cleared.
    if (From.fRare && From.fRare->OwnLeftChars) SetOwnLeftChars(From.fRare->LeftChars);
    else if (fRare) { fRare->LeftChars.clear(); fRare->OwnLeftChars = false; }
    if (From.fRare && From.fRare->OwnRightChars) SetOwnRightChars(From.fRare->RightChars);
    else if (fRare) { fRare->RightChars.clear(); fRare->OwnRightChars = false; }
}

void TriggerNode::SetSkipAutotextText(const QString& v)
{
    // Clearing a node that has no block does nothing, so no block is created for an empty value.
    if (v.isEmpty() && !fRare) return;
    EditRare().SkipAutotextText = v;
}

void TriggerNode::SetLastExec(const QString& Autotext, const QString& Prefix, const QString& Postfix)
{
    // As above: all-empty values do not create the block.
    if (Autotext.isEmpty() && Prefix.isEmpty() && Postfix.isEmpty() && !fRare) return;
    RareOptions& r = EditRare();
    r.LastExecAutotext = Autotext;
    r.LastExecPrefix = Prefix;
    r.LastExecPostfix = Postfix;
}

TriggerNode::~TriggerNode()
{
    UnregisterAll();
}

void TriggerNode::UnregisterAll()
{
    if (!fParentMainFile) return;
    // Each key is removed under the value it was registered with, so this must run before those
    // values change.
    if (HotkeyRegistered) fParentMainFile->UnRegisterHotkey(fHotkey, this);
    if (AutotextRegistered) fParentMainFile->UnRegisterAutotext(fAutotext, this);
    if (RegExRegistered) fParentMainFile->UnRegisterRegExp(RegEx(), this);
    HotkeyRegistered = AutotextRegistered = RegExRegistered = false;
}

void TriggerNode::SetHotkey(ExShortcut Value)
{
    if (Value == fHotkey || !CheckCanChange(false, false)) return;
    // The old key must leave the table before fHotkey changes, because the table entry is found by
    // that key.
    if (HotkeyRegistered && fParentMainFile) {
        fParentMainFile->UnRegisterHotkey(fHotkey, this);
        HotkeyRegistered = false;
    }
    fHotkey = Value;
    // UpdateHotkey adds the node again under the new key if hotkeys are active here.
    UpdateHotkey();
    RefreshView();
    DoModified();
}

void TriggerNode::SetAutotext(const QString& Value)
{
    if (Value == fAutotext || !CheckCanChange(false, false)) return;
    // The entry may be under the autotext or the expression, so it is cleared before either
    // changes.
    UnregisterLookup();
    fAutotext = Value;
    UpdateAutotext();
    RefreshView();
    DoModified();
}

void TriggerNode::SetRegEx(const QString& Value)
{
    if (Value == RegEx() || !CheckCanChange(false, false)) return;
    UnregisterLookup();
    EditRare().RegEx = Value;
    UpdateAutotext();
    RefreshView();
    DoModified();
}

void TriggerNode::SetLeftAutoCharsMode(AutotextCharsMode Value)
{
    if (Value == LeftAutoCharsMode() || !CheckCanChange(false, false)) return;
    const AutotextCharsMode old = fLeftAutoCharsMode;
    fLeftAutoCharsMode = Value;
    // Entering or leaving mode 12 re-registers the lookup entry; other modes leave it as it is.
    if (Value == 12 || old == 12) ReRegisterLookup();
    DoModified();
}

void TriggerNode::SetRightAutoCharsMode(AutotextCharsMode Value)
{
    if (Value == fRightAutoCharsMode || !CheckCanChange(false, false)) return;
    fRightAutoCharsMode = Value;
    DoModified();
}

static QString CharsOfMode(AutotextCharsMode mode, const QString& own, const QString& def)
{
    switch (mode) {
    // Modes 1 and 10 both use the node's own characters, mode 2 uses the store defaults, modes 3
    // to 9 fixed sets, and any other mode none.
    case 1: return own;
    case 2: return def;
    case 3: return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    case 4: return QStringLiteral("0123456789");
    case 5: return QStringLiteral("\r\n");
    case 6: return QStringLiteral("\t");
    case 7: return QStringLiteral(" ");
    case 8: return QStringLiteral(".");
    case 9: return QStringLiteral(",");
    case 10: return own;
    default: return QString();
    }
}

QString TriggerNode::LeftChars() const
{
    return CharsOfMode(LeftAutoCharsMode(), OwnLeftChars(), CurrentStoreSettings().DefaultLeftChars);
}

QString TriggerNode::RightChars() const
{
    return CharsOfMode(fRightAutoCharsMode, OwnRightChars(), CurrentStoreSettings().DefaultRightChars);
}

void TriggerNode::SetLeftChars(const QString& Value)
{
    // Own characters can only be set in mode 10.
    if (Value == LeftChars() || LeftAutoCharsMode() != 10 || !CheckCanChange(false, false)) return;
    SetOwnLeftChars(Value);
    DoModified();
}

void TriggerNode::SetRightChars(const QString& Value)
{
    if (Value == RightChars() || fRightAutoCharsMode != 10 || !CheckCanChange(false, false)) return;
    SetOwnRightChars(Value);
    DoModified();
}

// Each setter skips unchanged values and nodes the user may not change, and marks the file
// modified.
#define QUV_BOOL_SETTER(Name, field)                                  \
    void TriggerNode::Set##Name(bool Value)                              \
    {                                                                 \
        if (Value == field || !CheckCanChange(false, false)) return;  \
        field = Value;                                                \
        DoModified();                                                 \
    }
QUV_BOOL_SETTER(AutoPaste, fAutoPaste)
QUV_BOOL_SETTER(ReplaceAutotext, fDoReplace)
QUV_BOOL_SETTER(RemoveExecChar, fRemoveChar)
#undef QUV_BOOL_SETTER

void TriggerNode::SetCaseSensitive(bool Value)
{
    // Unlike the setters above, this does not check whether the user may change the node.
    if (Value == fCaseSensitive) return;
    fCaseSensitive = Value;
    DoModified();
}

void TriggerNode::SetAllowedApps(const QString& Value)
{
    // App lists are kept in lower case, and the parsed list is rebuilt from the text each time.
    const QString v = Value.toLower();
    if (v == AllowedApps()) return;
    RareOptions& r = EditRare();
    r.AllowedApps = v;
    r.AllowedList.clear();
    ParseAppList(v, r.AllowedList);
    DoModified();
}

void TriggerNode::SetDeclinedApps(const QString& Value)
{
    const QString v = Value.toLower();
    if (v == DeclinedApps()) return;
    RareOptions& r = EditRare();
    r.DeclineApps = v;
    r.DeclineList.clear();
    ParseAppList(v, r.DeclineList);
    DoModified();
}

bool TriggerNode::AppsEnabled() const
{
    // The switch only counts when at least one list has entries.
    return fAppsEnabled && (!AllowedList().isEmpty() || !DeclineList().isEmpty());
}

void TriggerNode::SetAppsEnabled(bool Value)
{
    if (Value == AppsEnabled()) return;
    fAppsEnabled = Value;
    DoModified();
}

void TriggerNode::SetTimingType(TimingKind Value)
{
    if (Value == fTimingType) return;
    fTimingType = Value;
    DoModified();
}

int TriggerNode::TimingInterval() const
{
    return CurrentStoreSettings().GlobalTimingInterval;
}

void TriggerNode::SetTimingInterval(int Value)
{
    if (Value == TimingInterval()) return;
    fTimingInterval = Value;
    DoModified();
}

bool TriggerNode::TimingEnabled() const
{
    // Timing also needs a positive global interval.
    return fTimingEnabled && CurrentStoreSettings().GlobalTimingInterval > 0;
}

void TriggerNode::SetTimingEnabled(bool Value)
{
    if (Value == TimingEnabled()) return;
    fTimingEnabled = Value;
    DoModified();
}

bool TriggerNode::StandardSettings() const
{
    // These are the values WriteDataElements leaves unwritten.
    return fLeftAutoCharsMode == 2 && fRightAutoCharsMode == 2 && fAutoPaste && fDoReplace &&
           !fRemoveChar && !fCaseSensitive;
}

bool TriggerNode::HasOnlyTitleAppRestrictions() const
{
    // True as soon as either list has an entry with no program name.
    for (const AppListEntry& e : AllowedList())
        if (e.Exe.isEmpty()) return true;
    for (const AppListEntry& e : DeclineList())
        if (e.Exe.isEmpty()) return true;
    return false;
}

void TriggerNode::SetSkipAutotext(bool Value)
{
    fSkipAutotext = Value;
    // Setting the skip is logged when the main file has a log handler.
    if (Value && fParentMainFile && fParentMainFile->OnLog)
        fParentMainFile->OnLog(QStringLiteral("Autotext will be skipped next time: ") + fAutotext, 0);
}

void TriggerNode::SetImune(bool Value)
{
    if (Value == fImune) return;
    fImune = Value;
    // Turning it on clears any pending skip and the bad-autotext count.
    if (Value) {
        fSkipAutotext = false;
        fBadAutotextCount = 0;
    }
}

// --- registration

bool TriggerNode::HotkeysActiveHere() const
{
    // A container follows its own flag, an item its folder's, and an item outside a folder is
    // inactive.
    if (IsContainer()) return static_cast<const ContainerNode*>(this)->HotkeysActive();
    const ContainerNode* p = ParentFolder();
    return p && p->HotkeysActive();
}

bool TriggerNode::AutotextActiveHere() const
{
    if (IsContainer()) return static_cast<const ContainerNode*>(this)->AutotextActive();
    const ContainerNode* p = ParentFolder();
    return p && p->AutotextActive();
}

void TriggerNode::UpdateHotkey()
{
    if (!fParentMainFile) return;
    const bool active = HotkeysActiveHere() && CheckCanRead();
    if (active && !HotkeyRegistered) {
        // Registration can fail, and the flag then stays false so no removal is tried later.
        HotkeyRegistered = fParentMainFile->RegisterHotkey(fHotkey, this);
    } else if (!active && HotkeyRegistered) {
        fParentMainFile->UnRegisterHotkey(fHotkey, this);
        HotkeyRegistered = false;
    }
}

void TriggerNode::UpdateAutotext()
{
    if (!fParentMainFile) return;
    if (AutotextActiveHere() && CheckCanRead())
        RegisterLookup();
    else
        UnregisterLookup();
}

void TriggerNode::RegisterLookup()
{
    // A node holds at most one entry, either an expression or an autotext.
    if (!fParentMainFile || AutotextRegistered || RegExRegistered) return;
    if (IsRegEx())
        RegExRegistered = fParentMainFile->RegisterRegExp(RegEx(), this);
    else
        AutotextRegistered = fParentMainFile->RegisterAutotext(fAutotext, this);
}

void TriggerNode::UnregisterLookup()
{
    if (!fParentMainFile) return;
    if (AutotextRegistered) fParentMainFile->UnRegisterAutotext(fAutotext, this);
    if (RegExRegistered) fParentMainFile->UnRegisterRegExp(RegEx(), this);
    AutotextRegistered = RegExRegistered = false;
}

void TriggerNode::ReRegisterLookup()
{
    // Back in only where autotexts are active (not in a switched-off folder).
    UnregisterLookup();
    UpdateAutotext();
}

// --- applications

bool TriggerNode::ListMatches(const AppList& List, const QString& App, const QString& WndTitle)
{
    auto titlesMatch = [&WndTitle](const AppListEntry& e) {
        if (e.Titles.isEmpty()) return true;
        for (const QString& t : e.Titles)
            if (MatchWildcardText(t, WndTitle)) return true;
        return false;
    };
    // Entries naming the program are tried first; the title only narrows a program entry that
    // matches.
    for (const AppListEntry& e : List)
        if (!e.Exe.isEmpty() && e.Exe.compare(App, Qt::CaseInsensitive) == 0 && titlesMatch(e))
            return true;
    // Then the first entry with no program decides by title alone. An entry with no titles matches
    // any title.
    for (const AppListEntry& e : List)
        if (e.Exe.isEmpty()) return titlesMatch(e);
    return false;
}

bool TriggerNode::CanPasteToApp(const QString& App, const QString& WndTitle) const
{
    // With no app rules in force, or no program name, pasting is allowed.
    if (!AppsEnabled() || App.isEmpty()) return true;
    const QString app = App.toLower();
    const AppList& allowedList = AllowedList();
    const AppList& declineList = DeclineList();
    // An empty allow list allows every program; a match in the decline list overrides any
    // allowance.
    const bool allowed = allowedList.isEmpty() || ListMatches(allowedList, app, WndTitle);
    const bool declined = !declineList.isEmpty() && ListMatches(declineList, app, WndTitle);
    return allowed && !declined;
}

void TriggerNode::UpdateAppVisibility(const QString& ProgramFile, const QString& WindowTitle)
{
    fAppVisibility = CanPasteToApp(ProgramFile, WindowTitle);
}

static bool Occurs(const QString& c, const QString& set)
{
    // An empty character, as at the start of the text, is never in a set.
    return !c.isEmpty() && set.contains(c);
}

bool TriggerNode::CheckAutotextPosition(const QString& /*AText*/, const QString& PrevChar,
                                     const QString& NextChar, bool& BadPostfix) const
{
    BadPostfix = false;
    const AutotextCharsMode lm = LeftAutoCharsMode();
    bool left;
    switch (lm) {
    // Left modes: 0 needs a space before, 1, 11 and 12 accept anything, 2 a space or a default
    // left character, the rest the node's left set.
    case 0: left = PrevChar == QLatin1String(" "); break;
    case 1: case 11: case 12: left = true; break;
    case 2:
        left = PrevChar == QLatin1String(" ") || Occurs(PrevChar, CurrentStoreSettings().DefaultLeftChars);
        break;
    default: left = Occurs(PrevChar, LeftChars());
    }
    if (!left) return false;
    const AutotextCharsMode rm = fRightAutoCharsMode;
    bool right;
    switch (rm) {
    // Right modes: 0 and 11 need a space after, 1 anything but a space, 2 a default right
    // character, 12 and above anything, the rest the node's right set.
    case 0: right = NextChar == QLatin1String(" "); break;
    case 1: right = NextChar != QLatin1String(" "); break;
    case 2: right = Occurs(NextChar, CurrentStoreSettings().DefaultRightChars); break;
    case 11: right = NextChar == QLatin1String(" "); break;
    case 12: right = true; break;
    default: right = rm > 12 ? true : Occurs(NextChar, RightChars());
    }
    // When the left side fitted under mode 2 but the right did not, the caller is told the
    // following character is what failed.
    if (!right && lm == 2 && rm != 0 && rm != 11) BadPostfix = true;
    return right;
}

bool TriggerNode::SameOptions(TriggerNode* AData) const
{
    if (!AData) return false;
    return LeftChars() == AData->LeftChars() && RightChars() == AData->RightChars() &&
           LeftAutoCharsMode() == AData->LeftAutoCharsMode() &&
           fRightAutoCharsMode == AData->fRightAutoCharsMode && fAutoPaste == AData->fAutoPaste &&
           fCaseSensitive == AData->fCaseSensitive && fDoReplace == AData->fDoReplace &&
           fRemoveChar == AData->fRemoveChar && AllowedApps() == AData->AllowedApps() &&
           DeclinedApps() == AData->DeclinedApps();
}

bool TriggerNode::SameOptionsFolder(DataNode* AFolder) const
{
    // Anything that is not a container counts as matching.
    if (!AFolder || !AFolder->IsContainer()) return true;
    return SameOptions(static_cast<TriggerNode*>(AFolder));
}

void TriggerNode::Assign(DataNode* Data)
{
    if (Data && Data->IsTriggerNode()) {
        TriggerNode* d = static_cast<TriggerNode*>(Data);
        SetAutotext(d->fAutotext);
        SetRegEx(d->RegEx());
        SetHotkey(d->fHotkey);
        // The modes are set before the characters, because SetLeftChars and SetRightChars only
        // take effect in mode 10.
        SetLeftAutoCharsMode(d->LeftAutoCharsMode());
        SetRightAutoCharsMode(d->fRightAutoCharsMode);
        SetLeftChars(d->LeftChars());
        SetRightChars(d->RightChars());
        SetReplaceAutotext(d->fDoReplace);
        SetRemoveExecChar(d->fRemoveChar);
        SetCaseSensitive(d->fCaseSensitive);
        SetAutoPaste(d->fAutoPaste);
        SetAllowedApps(d->AllowedApps());
        SetDeclinedApps(d->DeclinedApps());
    }
    DataNode::Assign(Data);
}

// --- view

void TriggerNode::UpdatePopupItem(store::IPopupItem* AItem)
{
    if (!AItem) return;
    const StoreSettings& s = CurrentStoreSettings();
    AItem->setCaption(s.PopupDescColumn, fDescription);
    if (fParentMainFile && fParentMainFile != this) {
        // The autotext column shows the first entry of the autotext list in square brackets, and
        // the hotkey column shows its text in parentheses.
        if (PopupShowsAutotext())
            AItem->setCaption(s.PopupAutotextColumn,
                              fAutotext.isEmpty() ? QString()
                                                  : QLatin1Char('[') + FirstListEntry(fAutotext) +
                                                        QLatin1Char(']'));
        if (PopupShowsHotkey())
            AItem->setCaption(s.PopupHotkeyColumn,
                              fHotkey == 0 ? QString()
                                           : QLatin1Char('(') + ExShortcutToText(fHotkey) +
                                                 QLatin1Char(')'));
    }
    if (!IsContainer()) {
        const ContainerNode* p = ParentFolder();
        // An item whose folder is inactive, or that has no folder, is drawn gray in columns 0 to
        // 3.
        const bool own = !(p && p->Active());
        AItem->setOwnTextColor(own);
        if (own)
            for (int c = 0; c <= 3; ++c) AItem->setTextColor(c, clGrayTextColor);
    }
}

void TriggerNode::UpdateTreeNode()
{
    if (fParentMainFile) NotifyChanged(store::NodeChange::Display);
}

void TriggerNode::UpdateFloat()
{
    // The parent folder's toolbar is marked for rebuilding.
    if (ContainerNode* p = ParentFolder()) p->MarkToolbarUpdate();
}

// --- XML

void TriggerNode::WriteDataElements(QString& out, XMLTextMode mode)
{
    // Only values that differ from their defaults are written; timingtype is always written.
    if (fHotkey != 0)
        XMLAppendElement(out, QStringLiteral("shortcut"), QString::number(fHotkey), true, true, false);
    if (!fAutotext.isEmpty())
        XMLAppendElement(out, QStringLiteral("autotext"), fAutotext, true, true, true, false, mode);
    if (!RegEx().isEmpty())
        XMLAppendElement(out, QStringLiteral("regex"), RegEx(), true, true, true, false, mode);
    if (!fAutoPaste)
        XMLAppendElement(out, QStringLiteral("autopaste"), QStringLiteral("False"), true, true, false);
    if (!fDoReplace)
        XMLAppendElement(out, QStringLiteral("replace"), QStringLiteral("False"), true, true, false);
    if (fRemoveChar)
        XMLAppendElement(out, QStringLiteral("remchar"), QStringLiteral("True"), true, true, false);
    if (fCaseSensitive)
        XMLAppendElement(out, QStringLiteral("case"), QStringLiteral("True"), true, true, false);
    if (fLeftAutoCharsMode != 2)
        XMLAppendElement(out, QStringLiteral("amodeleft"), QString::number(fLeftAutoCharsMode), true,
                         true, false);
    if (fRightAutoCharsMode != 2)
        XMLAppendElement(out, QStringLiteral("amoderight"), QString::number(fRightAutoCharsMode),
                         true, true, false);
    // Own characters are only written in mode 10, escaped as character codes.
    if (fLeftAutoCharsMode == 10)
        XMLAppendElement(out, QStringLiteral("leftchars"), EscapeCharCodes(OwnLeftChars()), true, true,
                         true, false, mode);
    if (fRightAutoCharsMode == 10)
        XMLAppendElement(out, QStringLiteral("rightchars"), EscapeCharCodes(OwnRightChars()), true, true,
                         true, false, mode);
    if (!AllowedApps().isEmpty())
        XMLAppendElement(out, QStringLiteral("allowedapps"), AllowedApps(), true, true, true, false,
                         mode);
    if (!DeclinedApps().isEmpty())
        XMLAppendElement(out, QStringLiteral("declineapps"), DeclinedApps(), true, true, true, false,
                         mode);
    if (!fAppsEnabled)
        XMLAppendElement(out, QStringLiteral("appen"), QStringLiteral("False"), true, true, false);
    XMLAppendElement(out, QStringLiteral("timingtype"), QString::number(fTimingType), true, true,
                     false);
    if (fTimingEnabled)
        XMLAppendElement(out, QStringLiteral("timingen"), QStringLiteral("True"), true, true, false);
}

QString TriggerNode::GenXMLNode(bool /*IncludePermissions*/, XMLTextMode mode)
{
    QString out;
    // The trigger elements come before the base elements.
    WriteDataElements(out, mode);
    WriteBaseElements(out, mode);
    return out;
}

QString TriggerNode::DecodeText(const QString& TagText) const
{
    // Version 0 files hold escaped text; other versions hold base64.
    return FileVersionOfNode() != 0 ? XMLDecodeBase64Text(TagText) : XMLUnescapeText(TagText);
}

bool TriggerNode::IsNodeElementName(const QString& n)
{
    // Element names that start a node, and so arrive at a node as its own end.
    return n == QLatin1String("phrase") || n == QLatin1String("folder") ||
           n == QLatin1String("file") || n == QLatin1String("phrases") ||
           n == QLatin1String("variable") || n == QLatin1String("clipboard") ||
           n == QLatin1String("autolearn") || n == QLatin1String("lastused") ||
           n == QLatin1String("lastsentence");
}

// Boolean text as the reader accepts it: "True"/"False" in any case or a
// number (0 = false). Returns false when the text is none of them.
static bool ParseBool(const QString& text, bool& value)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) { value = true; return true; }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) { value = false; return true; }
    bool ok = false;
    // Any number counts: "2.5" is true and "0" is false, while "yes" is rejected.
    const double d = t.toDouble(&ok);
    if (!ok) return false;
    value = d != 0;
    return true;
}

bool ParseXmlBool(const QString& text, bool& value)
{
    return ParseBool(text, value);
}

void TriggerNode::OnDataTag(const QString& TagName, const QString& TagText)
{
    auto boolOr = [&TagText](bool def) {
        bool v;
        return ParseBool(TagText, v) ? v : def;
    };
    // A node can meet its own end element more than once (the same element
    // name nested inside it) and is registered in the lookup lists the first
    // time. A key read after that leaves the lists under the key it was
    // entered with; the node's end registers it again under the new one.
    if (TagName == QLatin1String("shortcut")) {
        bool ok = false;
        const uint v = TagText.trimmed().toUInt(&ok);
        // Text that is not a number from 0 to 65535 leaves the hotkey unchanged.
        if (ok && v <= 65535) {
            if (HotkeyRegistered && fParentMainFile) fParentMainFile->UnRegisterHotkey(fHotkey, this);
            HotkeyRegistered = false;
            fHotkey = static_cast<ExShortcut>(v);
        }
    } else if (TagName == QLatin1String("autotext")) {
        UnregisterLookup();
        fAutotext = DecodeText(TagText);
    } else if (TagName == QLatin1String("regex")) {
        UnregisterLookup();
        const QString v = DecodeText(TagText);
        // An empty expression on a node without a block does not create one.
        if (!v.isEmpty() || fRare) EditRare().RegEx = v;
    } else if (TagName == QLatin1String("autopaste")) {
        fAutoPaste = boolOr(true);
    } else if (TagName == QLatin1String("replace")) {
        fDoReplace = boolOr(true);
    } else if (TagName == QLatin1String("remchar")) {
        fRemoveChar = boolOr(false);
    } else if (TagName == QLatin1String("case")) {
        fCaseSensitive = boolOr(false);
    } else if (TagName == QLatin1String("amodeleft") || TagName == QLatin1String("amoderight")) {
        bool ok = false;
        const uint v = TagText.trimmed().toUInt(&ok);
        // Modes above 12 are ignored, and the field keeps its value.
        if (ok && v <= 12)
            (TagName == QLatin1String("amodeleft") ? fLeftAutoCharsMode : fRightAutoCharsMode) =
                static_cast<AutotextCharsMode>(v);
    } else if (TagName == QLatin1String("leftchars")) {
        SetOwnLeftChars(UnescapeCharCodes(DecodeText(TagText)));
    } else if (TagName == QLatin1String("rightchars")) {
        SetOwnRightChars(UnescapeCharCodes(DecodeText(TagText)));
    } else if (TagName == QLatin1String("allowedapps")) {
        SetAllowedApps(DecodeText(TagText));
    } else if (TagName == QLatin1String("declineapps")) {
        SetDeclinedApps(DecodeText(TagText));
    } else if (TagName == QLatin1String("appen")) {
        fAppsEnabled = boolOr(true);
    } else if (TagName == QLatin1String("timingen")) {
        fTimingEnabled = boolOr(true);
    } else if (TagName == QLatin1String("timing")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        // An interval that is not a number reads as 0.
        fTimingInterval = ok ? v : 0;
    } else if (TagName == QLatin1String("timingtype")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        const int t = ok ? v : 0;
        // Any timing type other than 0 or 1 aborts reading with an error, and text that is not a
        // number counts as 0.
        if (t != 0 && t != 1) throw DataException(QStringLiteral("Range check error: timingtype"));
        fTimingType = static_cast<TimingKind>(t);
    } else if (IsNodeElementName(TagName)) {
        // At its end element the node enters the lookup tables under the keys it has read, and
        // observers are told it changed.
        UpdateAutotext();
        UpdateHotkey();
        RefreshView();
        DataNode::OnDataTag(TagName, TagText);
    } else {
        DataNode::OnDataTag(TagName, TagText);
    }
}
