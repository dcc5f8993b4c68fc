#include "store/QuvFolder.h"

#include "foundation/QuvExceptions.h"
#include "foundation/StrParseU.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>

namespace {

// "2.6.0" -> 2006000: each dot-separated group as three decimal digits.
int VersionTextToInt(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    int v = 0;
    for (int i = 0; i < 3; ++i) {
        const int n = i < parts.size() ? parts.at(i).toInt() : 0;
        v = v * 1000 + qBound(0, n, 999);
    }
    return v;
}

void UpdateReadVisibilityOf(TCustomQuvData* item)
{
    if (item->CheckCanRead()) {
        item->CreateTreeNode();
        item->RepaintNode();
    } else if (item->DataType() == QuvDataType::File || item->DataType() == QuvDataType::Extended) {
        for (TCustomQuvData* c = static_cast<TCustomQuvFolder*>(item)->FirstChild(); c;
             c = c->NextData())
            UpdateReadVisibilityOf(c);
    } else {
        item->RemoveTreeNode();
    }
}

} // namespace

// ===================================================================
// construction

TCustomQuvFolder::TCustomQuvFolder(TQuvDataType dataType, TQuvMainFile* pMain,
                                   TCustomQuvFile* pFile, TCustomQuvData* pData,
                                   const QString& nDesc, const QString& nOwner)
    : TQuvData(dataType, pMain, pFile, pData, nDesc, nOwner),
      fPermissions(std::make_unique<TQuvPermissions>(nOwner))
{
    fAppVisibility = false;
    if (pData && pData->IsContainer()) fLevel = static_cast<TCustomQuvFolder*>(pData)->Level() + 1;
}

TCustomQuvFolder::~TCustomQuvFolder()
{
    isDestroying = true;
    FreeToolbar();
    fIsClearing = true;
    RemoveTreeNode();
    DestroyChildren();
    fIsClearing = false;
}

void TCustomQuvFolder::DestroyChildren()
{
    const bool wasClearing = fIsClearing;
    fIsClearing = true;
    TCustomQuvData* c = fFirstChild;
    while (c) {
        TCustomQuvData* next = c->fNextData;
        DoDeleteChild(c);
        c = next;
    }
    fFirstChild = fLastChild = nullptr;
    fIsClearing = wasClearing;
}

bool TCustomQuvFolder::HasSubFolders() const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) return true;
    return false;
}

// ===================================================================
// counters

void TCustomQuvFolder::IncTotalCount(int N)
{
    fTotalCount += N;
    if (TCustomQuvFolder* p = ParentFolder()) p->IncTotalCount(N);
}

void TCustomQuvFolder::DecTotalCount(int N)
{
    fTotalCount -= N;
    if (TCustomQuvFolder* p = ParentFolder()) p->DecTotalCount(N);
}

void TCustomQuvFolder::IncFolderCount(int N)
{
    fFolderCount += N;
    if (TCustomQuvFolder* p = ParentFolder()) p->IncFolderCount(N);
}

void TCustomQuvFolder::DecFolderCount(int N)
{
    fFolderCount -= N;
    if (TCustomQuvFolder* p = ParentFolder()) p->DecFolderCount(N);
    if (fFolderCount < 0) fFolderCount = 0;
}

// ===================================================================
// items

TCustomQuvFile* TCustomQuvFolder::FileForChildren()
{
    return IsFile() ? static_cast<TCustomQuvFile*>(this) : fParentFile;
}

TCustomQuvData* TCustomQuvFolder::CreateItem(TQuvDataType dType, const QString& nDesc,
                                             const QString& nOwner)
{
    TQuvMainFile* m = fParentMainFile;
    TCustomQuvFile* f = FileForChildren();
    switch (dType) {
    case QuvDataType::MainFile: throw EQuvDataError(store::translate(900));
    case QuvDataType::File: return new TQuvFile(m, f, this, nDesc, nOwner);
    case QuvDataType::Folder: return new TQuvFolder(m, f, this, nDesc, nOwner);
    case QuvDataType::Phrase: return new TQuvPhrase(m, f, this, nDesc, nOwner);
    case QuvDataType::Variable: return new TQuvVariable(m, f, this, nDesc, nOwner);
    case QuvDataType::Separator: return new TQuvSeparator(m, f, this, nDesc, nOwner);
    case QuvDataType::Extended: return new TExtendedFile(m, f, this, nDesc, nOwner);
    case QuvDataType::TEGroup: return new TTEGroup(m, f, this, nDesc, nOwner);
    case QuvDataType::TEData: return new TTEData(m, f, this, nDesc, nOwner);
    default: return nullptr;
    }
}

void TCustomQuvFolder::LinkCounters(TCustomQuvData* Data, bool add)
{
    const int n = Data->IsContainer() ? static_cast<TCustomQuvFolder*>(Data)->fTotalCount + 1 : 1;
    if (add) {
        ++fChildCount;
        if (Data->IsContainer()) IncFolderCount(static_cast<TCustomQuvFolder*>(Data)->fFolderCount + 1);
        IncTotalCount(n);
    } else {
        --fChildCount;
        if (Data->IsContainer()) DecFolderCount(static_cast<TCustomQuvFolder*>(Data)->fFolderCount + 1);
        DecTotalCount(n);
    }
}

TCustomQuvData* TCustomQuvFolder::Add(TQuvDataType dType, const QString& nDesc,
                                      const QString& nOwner, bool IsNew)
{
    const QString owner =
        nOwner.isEmpty() && fParentMainFile ? fParentMainFile->UserName() : nOwner;
    TCustomQuvData* item = CreateItem(dType, nDesc, owner);
    if (!item) return nullptr;
    if (item->IsContainer())
        static_cast<TCustomQuvFolder*>(item)->fShowInsertMenu = fShowInsertMenu;
    item->fPrevData = fLastChild;
    item->fNextData = nullptr;
    if (fLastChild) fLastChild->fNextData = item;
    else fFirstChild = item;
    fLastChild = item;
    ++fChildCount;
    if (item->IsContainer()) IncFolderCount(1);
    IncTotalCount(1);
    item->CreateTreeNode();
    if (IsNew) ApplyParentSettings(item, true, true);
    MarkToolbarUpdate();
    DoModified();
    return item;
}

TCustomQuvData* TCustomQuvFolder::CreateNewChild(TQuvDataType dType, const QString& nDesc,
                                                 const QString& nOwner, bool CheckAccess)
{
    if (CheckAccess && dType != QuvDataType::Extended && !CheckCanChange(false, true)) return nullptr;
    TCustomQuvData* item = CreateItem(dType, nDesc, nOwner);
    if (!item) return nullptr;
    if (item->IsContainer())
        static_cast<TCustomQuvFolder*>(item)->fShowInsertMenu = fShowInsertMenu;
    if (dType == QuvDataType::Folder && !QuvSettings().IsImporting) {
        // A new folder takes this folder's options, but not its name or shortcuts.
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(item);
        f->AssignFolderProps(this);
        f->fDescription = nDesc;
        f->fAutotext.clear();
        f->fHotkey = 0;
    }
    return item;
}

TCustomQuvData* TCustomQuvFolder::InsertNew(TCustomQuvData* Prev, TQuvDataType dType,
                                            const QString& nDesc, const QString& nOwner,
                                            bool CheckAccess)
{
    TCustomQuvData* item = CreateNewChild(dType, nDesc, nOwner, CheckAccess);
    if (!item) return nullptr;
    if (!InsertAfter(Prev, item, true)) {
        delete item;
        return nullptr;
    }
    return item;
}

TCustomQuvData* TCustomQuvFolder::InsertNewBefore(TCustomQuvData* Next, TQuvDataType dType,
                                                  const QString& nDesc, const QString& nOwner,
                                                  bool CheckAccess)
{
    TCustomQuvData* item = CreateNewChild(dType, nDesc, nOwner, CheckAccess);
    if (!item) return nullptr;
    if (!InsertBefore(Next, item, true)) {
        delete item;
        return nullptr;
    }
    return item;
}

bool TCustomQuvFolder::InsertAfter(TCustomQuvData* Prev, TCustomQuvData* Data, bool IsNew)
{
    if (!Data || Data == this || IsChildOf(Data)) return false;
    if (!CheckCanChange(false, true) && Data->DataType() != QuvDataType::Extended) return false;
    if (Prev && Prev->fParentData != this) return false;
    TCustomQuvData* next = Prev ? Prev->fNextData : fFirstChild;
    Data->fPrevData = Prev;
    Data->fNextData = next;
    if (Prev) Prev->fNextData = Data;
    else fFirstChild = Data;
    if (next) next->fPrevData = Data;
    else fLastChild = Data;
    InsertLinked(Data, IsNew);
    return true;
}

bool TCustomQuvFolder::InsertBefore(TCustomQuvData* Next, TCustomQuvData* Data, bool IsNew)
{
    if (!Data || Data == this || IsChildOf(Data)) return false;
    if (!CheckCanChange(false, true) && Data->DataType() != QuvDataType::Extended) return false;
    if (Next && Next->fParentData != this) return false;
    TCustomQuvData* prev = Next ? Next->fPrevData : fLastChild;
    Data->fPrevData = prev;
    Data->fNextData = Next;
    if (Next) Next->fPrevData = Data;
    else fLastChild = Data;
    if (prev) prev->fNextData = Data;
    else fFirstChild = Data;
    InsertLinked(Data, IsNew);
    return true;
}

void TCustomQuvFolder::InsertLinked(TCustomQuvData* Data, bool IsNew)
{
    LinkCounters(Data, true);
    if (Data->IsContainer())
        static_cast<TCustomQuvFolder*>(Data)->fShowInsertMenu = fShowInsertMenu;
    TCustomQuvFile* file = FileForChildren();
    // An item that comes from another file leaves that file's tables.
    if (!Data->IsFile() && Data->fParentFile != file) Data->ResetID(file);
    Data->fParentData = this;
    // A moved node arrives shown.
    if (Data->fShown) ++fShownChildren;
    if (Data->IsQuvData()) ApplyParentSettings(Data, IsNew, IsNew);
    Data->SetLinks(Data->fPrevData, Data->fNextData, this, file, true);
    if (!Data->fShown) Data->CreateTreeNode();
    if (Data->IsQuvData() && !Data->IsContainer()) {
        static_cast<TQuvData*>(Data)->UpdateHotkey();
        static_cast<TQuvData*>(Data)->UpdateAutotext();
    }
    MarkToolbarUpdate();
    DoModified();
}

TCustomQuvData* TCustomQuvFolder::Remove(TCustomQuvData* Data)
{
    if (!Data || Data->fParentData != this) return nullptr;
    // Out of the folder is out of the tree, unless it is being moved.
    if (!fParentMainFile || fParentMainFile->PendingMove().Node != Data) Data->RemoveTreeNode();
    else if (Data->fShown) --fShownChildren;
    if (Data->fPrevData) Data->fPrevData->fNextData = Data->fNextData;
    else fFirstChild = Data->fNextData;
    if (Data->fNextData) Data->fNextData->fPrevData = Data->fPrevData;
    else fLastChild = Data->fPrevData;
    Data->fPrevData = Data->fNextData = nullptr;
    LinkCounters(Data, false);
    MarkToolbarUpdate();
    DoModified();
    return Data;
}

bool TCustomQuvFolder::MoveAfter(TCustomQuvData* Prev, TCustomQuvData* Data)
{
    if (!Data || Data == this || IsChildOf(Data) || Prev == Data) return false;
    if (Prev && Prev->fParentData != this) return false;
    TCustomQuvFolder* from = Data->ParentFolder();
    if (!from || Data->fParentData != from) return false;
    BeginTreeMove(Prev, Data);
    struct EndMove {
        TQuvMainFile* m;
        TCustomQuvData* d;
        ~EndMove()
        {
            if (m && m->PendingMove().Node == d) m->PendingMove() = {};
        }
    } endMove{fParentMainFile, Data};
    if (!from->Remove(Data)) return false;
    if (InsertAfter(Prev, Data, false)) return true;
    // Put it back where it can live: the end of its old folder.
    from->InsertAfter(from->fLastChild, Data, false);
    return false;
}

void TCustomQuvFolder::BeginTreeMove(TCustomQuvData* Prev, TCustomQuvData* Data)
{
    if (!Data->fShown || !fParentMainFile) return;
    // Under a hidden folder, or into a file that trims itself while it takes
    // the node: out of the tree now, back in when shown there.
    if (!fShown || fDataType == QuvDataType::Extended ||
        (!CheckCanChange(false, true) && Data->DataType() != QuvDataType::Extended)) {
        Data->RemoveTreeNode();
        return;
    }
    TQuvMainFile::TreeMove& move = fParentMainFile->PendingMove();
    move.Node = Data;
    move.Announced = false;
    TQuvMainFile* m = ObservedMain();
    if (!m) return;
    TCustomQuvData* fromParent = Data->fParentData;
    const int fromRow = Data->TreeRow();
    // The destination row counts the old shape, the node itself included.
    int toRow = 0;
    if (Prev)
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
            if (c->fShown) ++toRow;
            if (c == Prev) break;
        }
    if (fromParent == this && (toRow == fromRow || toRow == fromRow + 1)) return;
    move.Announced = true;
    m->NotifyObservers([=, this](store::IStoreObserver* o) {
        o->nodeAboutToBeMoved(Data, fromParent, fromRow, this, toRow);
    });
}

void TCustomQuvFolder::DeleteChild(TCustomQuvData* Data)
{
    if (!Data || Data->fParentData != this) return;
    DoDeleteChild(Data);
    DoModified();
}

void TCustomQuvFolder::DoDeleteChild(TCustomQuvData* Data)
{
    // Out of the tree while its row still counts.
    Data->RemoveTreeNode();
    if (Data->fPrevData) Data->fPrevData->fNextData = Data->fNextData;
    else fFirstChild = Data->fNextData;
    if (Data->fNextData) Data->fNextData->fPrevData = Data->fPrevData;
    else fLastChild = Data->fPrevData;
    if (Data->IsContainer()) DecFolderCount(1);
    delete Data;
    --fChildCount;
    DecTotalCount(1);
    MarkToolbarUpdate();
}

void TCustomQuvFolder::Clear()
{
    TCustomQuvData* c = fFirstChild;
    while (c) {
        TCustomQuvData* next = c->fNextData;
        DeleteChild(c);
        c = next;
    }
    fFirstChild = fLastChild = nullptr;
}

bool TCustomQuvFolder::Delete(bool OnlyFromMemory)
{
    if (!OnlyFromMemory && showToolbar) {
        CloseToolbar();
        SaveDesktopLayout();
    }
    return TCustomQuvData::Delete(OnlyFromMemory);
}

// ===================================================================
// links and tree entries

void TCustomQuvFolder::UpdateLevel()
{
    const TCustomQuvFolder* p = ParentFolder();
    const int level = p ? p->fLevel + 1 : 0;
    if (level == fLevel) return;
    fLevel = level;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->UpdateLevel();
}

void TCustomQuvFolder::SetLinks(TCustomQuvData* Prev, TCustomQuvData* Next, TCustomQuvData* Parent,
                                TCustomQuvFile* ParentFile, bool MoveNode)
{
    TCustomQuvFile* oldFile = fParentFile;
    fParentData = Parent;
    UpdateLevel();
    TCustomQuvData::SetLinks(Prev, Next, Parent, ParentFile, MoveNode);
    if (!IsFile() && oldFile != fParentFile)
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ResetID(fParentFile);
}

void TCustomQuvFolder::ResetID(TCustomQuvFile* ParentFile)
{
    TCustomQuvData::ResetID(ParentFile);
    TCustomQuvFile* f = FileForChildren();
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ResetID(f);
}

void TCustomQuvFolder::CreateTreeNode()
{
    TCustomQuvData::CreateTreeNode();
    if (!fShown) return;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ShowNode(true);
}

void TCustomQuvFolder::RemoveTreeNode()
{
    // Below a folder that is not shown nothing is.
    if (!fShown) return;
    TTreeRemoval removal(this);
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ShowNode(false);
    TCustomQuvData::RemoveTreeNode();
}

TCustomQuvData* TCustomQuvFolder::TreeChild(int Row) const
{
    if (Row < 0 || Row >= fShownChildren) return nullptr;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->fShown && Row-- == 0) return c;
    return nullptr;
}

void TCustomQuvFolder::RefreshSubtreeNodes()
{
    TQuvMainFile* tree = ObservedMain();
    if (!tree) return;
    tree->NotifyObservers([](store::IStoreObserver* o) { o->beginUpdate(); });
    struct Walk {
        static void run(TCustomQuvFolder* f)
        {
            for (TCustomQuvData* c = f->FirstChild(); c; c = c->NextData()) {
                if (c->IsContainer()) run(static_cast<TCustomQuvFolder*>(c));
                else c->UpdateTreeNode();
            }
        }
    };
    try {
        Walk::run(this);
    } catch (...) {
        tree->NotifyObservers([](store::IStoreObserver* o) { o->endUpdate(); });
        throw;
    }
    tree->NotifyObservers([](store::IStoreObserver* o) { o->endUpdate(); });
    RepaintNode();
}

void TCustomQuvFolder::DoModified()
{
    TQuvData::DoModified();
    if (!IsFile() && fParentData) fParentData->DoModified();
}

// ===================================================================
// checks

bool TCustomQuvFolder::CheckCanChange(bool IgnoreLoad, bool IgnoreFailedLock)
{
    const bool r = TQuvData::CheckCanChange(IgnoreLoad, IgnoreFailedLock);
    if (!r || !fForceReadOnly) return r;
    TCustomQuvFile* f = fParentFile;
    if (!f) return r;
    const bool loading = f->Loading() || f->IsClearing();
    if (IsFile()) return IgnoreLoad && loading;
    return loading && !IgnoreLoad;
}

bool TCustomQuvFolder::CheckCanMove()
{
    if (!TQuvData::CheckCanMove()) return false;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (!c->CheckCanMove()) return false;
    return true;
}

bool TCustomQuvFolder::CheckCanCopy()
{
    if (!TQuvData::CheckCanCopy()) return false;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (!c->CheckCanCopy()) return false;
    return true;
}

bool TCustomQuvFolder::CheckCanSort()
{
    return CheckCanChange(false, true);
}

// ===================================================================
// searching

bool TCustomQuvFolder::FindDescription(const QString& ADesc, QList<TCustomQuvData*>& AResList)
{
    if (fDescription == ADesc) AResList << this;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer())
            static_cast<TCustomQuvFolder*>(c)->FindDescription(ADesc, AResList);
        else if (c->Description() == ADesc)
            AResList << c;
    }
    return !AResList.isEmpty();
}

TCustomQuvFolder* TCustomQuvFolder::FindFolder(const QString& ADesc, TCustomQuvData* FromData,
                                               bool AllowFiles, bool MustHaveMerge)
{
    if (!FromData && fDescription == ADesc && (AllowFiles || !IsFile()) &&
        (!MustHaveMerge || fDoMerge))
        return this;
    for (TCustomQuvData* c = FromData ? FromData : fFirstChild; c; c = c->fNextData)
        if (c->IsContainer())
            if (TCustomQuvFolder* r = static_cast<TCustomQuvFolder*>(c)->FindFolder(
                    ADesc, nullptr, AllowFiles, MustHaveMerge))
                return r;
    return nullptr;
}

TCustomQuvFolder* TCustomQuvFolder::FindFolderBack(const QString& ADesc, TCustomQuvData* FromData,
                                                   bool Recurse, bool AllowFiles)
{
    for (TCustomQuvData* c = FromData ? FromData : fLastChild; c; c = c->fPrevData) {
        if (!c->IsContainer()) continue;
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
        if (f->fDescription == ADesc && (AllowFiles || !f->IsFile())) return f;
        if (Recurse)
            if (TCustomQuvFolder* r = f->FindFolderBack(ADesc, nullptr, Recurse, AllowFiles)) return r;
    }
    return nullptr;
}

TCustomQuvFolder* TCustomQuvFolder::FindAnyFolder() const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) return static_cast<TCustomQuvFolder*>(c);
    return nullptr;
}

TCustomQuvPhrase* TCustomQuvFolder::FindAnyPhrase() const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsPhraseLike()) return static_cast<TCustomQuvPhrase*>(c);
        if (c->IsContainer())
            if (TCustomQuvPhrase* p = static_cast<TCustomQuvFolder*>(c)->FindAnyPhrase()) return p;
    }
    return nullptr;
}

TQuvPhrase* TCustomQuvFolder::FindPhrase(const QString& ADesc, bool) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->DataType() == QuvDataType::Phrase &&
            c->Description().compare(ADesc, Qt::CaseInsensitive) == 0)
            return static_cast<TQuvPhrase*>(c);
    return nullptr;
}

TQuvPhrase* TCustomQuvFolder::FindPhraseText(const QString& APlain, const QString& ARTF,
                                             const QString& AHTML) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->DataType() != QuvDataType::Phrase) continue;
        TQuvPhrase* p = static_cast<TQuvPhrase*>(c);
        if ((!APlain.isEmpty() && p->PlainText() == APlain) ||
            (!ARTF.isEmpty() && p->RichText() == ARTF) ||
            (!AHTML.isEmpty() && p->HTMLText() == AHTML))
            return p;
    }
    return nullptr;
}

TQuvPhrase* TCustomQuvFolder::FindInsertPhrase(const QString& AText,
                                               TCustomQuvData* IgnoreData) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c == IgnoreData) continue;
        if (c->DataType() == QuvDataType::Phrase &&
            FindInsertMacro(static_cast<TQuvPhrase*>(c)->PlainText(), AText) > 0)
            return static_cast<TQuvPhrase*>(c);
        if (c->IsContainer())
            if (TQuvPhrase* p = static_cast<TCustomQuvFolder*>(c)->FindInsertPhrase(AText, IgnoreData))
                return p;
    }
    return nullptr;
}

TQuvData* TCustomQuvFolder::AutotextWithLength(int MinLength, int MaxLength) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData()) continue;
        const int L = static_cast<TQuvData*>(c)->Autotext().size();
        if (MinLength < L && L < MaxLength) return static_cast<TQuvData*>(c);
    }
    return nullptr;
}

TCustomQuvData* TCustomQuvFolder::BottomChild() const
{
    TCustomQuvData* c = fLastChild;
    while (c && c->IsContainer() && static_cast<TCustomQuvFolder*>(c)->fLastChild)
        c = static_cast<TCustomQuvFolder*>(c)->fLastChild;
    return c;
}

void TCustomQuvFolder::GetAllPhraseText(QString& S, bool) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer()) {
            static_cast<TCustomQuvFolder*>(c)->GetAllPhraseText(S, false);
        } else if (c->DataType() == QuvDataType::Phrase) {
            const QString t = static_cast<TQuvPhrase*>(c)->PlainText();
            if (!(t.contains(QLatin1String("{#")) && t.contains(QLatin1Char('}'))))
                S += QChar(13) + t;
        }
    }
}

// ===================================================================
// writing

void TCustomQuvFolder::ChildrenToStream(QIODevice* AStream, bool CheckPermissions)
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        c->SaveToStream(AStream, CheckPermissions);
        if (QuvSettings().BatchCancelled) break;
    }
}

QString TCustomQuvFolder::ChildrenToXML(TXMLTextMode mode)
{
    QString out;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        out += c->GenXMLNode(true, mode);
        if (QuvSettings().BatchCancelled) break;
    }
    return out;
}

void TCustomQuvFolder::WriteFolderElements(QString& out, bool IncludePermissions, bool forExport,
                                           TXMLTextMode mode)
{
    auto flag = [&out](const char* name, bool write, const char* value) {
        if (write)
            XMLAppendElement(out, QString::fromLatin1(name), QString::fromLatin1(value), true, true,
                             false);
    };
    flag("onlyimport", fImportOnly, "True");
    flag("silent", fSilent, "True");
    flag("ignoreduplicates", fOptimize, "True");
    flag("domerge", fDoMerge, "True");
    flag("ce", true, fCanExport ? "True" : "False");
    if (!forExport) {
        flag("ro", fForceReadOnly, "True");
        flag("nodel", fForceNoDelete, "True");
        flag("hidesubs", fHideSubitems, "True");
        flag("hideinsert", fHideInsertMenu, "True");
    }
    flag("showinpopup", !fShowPopupItem, "False");
    flag("active", !fActive, "False");
    if (!fInfo.isEmpty())
        XMLAppendElement(out, QStringLiteral("info"), fInfo, true, true, true, false, mode);
    if (!fLeftTextAdd.isEmpty())
        XMLAppendElement(out, QStringLiteral("leftadd"), fLeftTextAdd, true, true, true, false, mode);
    if (!fRightTextAdd.isEmpty())
        XMLAppendElement(out, QStringLiteral("rightadd"), fRightTextAdd, true, true, true, false,
                         mode);
    const TQuvStoreSettings& s = QuvSettings();
    if ((IncludePermissions || forExport) && fPermissions && !(s.CleanExport && s.IsExporting))
        out += fPermissions->GenXMLNode(IsFile(), mode);
}

QString TCustomQuvFolder::GenXMLNode(bool IncludePermissions, TXMLTextMode mode)
{
    QString out;
    WriteFolderElements(out, IncludePermissions, false, mode);
    out += TQuvData::GenXMLNode(IncludePermissions, mode);
    return out;
}

QString TCustomQuvFolder::FolderXML(TXMLTextMode mode)
{
    QString out;
    WriteFolderElements(out, true, true, mode);
    out += TQuvData::GenXMLNode(true, mode);
    return out;
}

// ===================================================================
// sorting

namespace {

QString SortKey(TCustomQuvData* d, TQuvSortField field)
{
    switch (field) {
    case 0: return d->Description();
    case 1: return d->IsQuvData() ? static_cast<TQuvData*>(d)->Autotext() : QString();
    case 2: return d->IsPhraseLike() ? static_cast<TCustomQuvPhrase*>(d)->AsText() : QString();
    default: return QString();
    }
}

int CompareChildren(TCustomQuvData* A, TCustomQuvData* B, TQuvSortField field, TQuvSortMode mode)
{
    if (!A->IsContainer() && B->IsContainer()) return 1;
    if (A->IsContainer() && !B->IsContainer()) return -1;
    const QString a = SortKey(A, field), b = SortKey(B, field);
    if (mode == 1) return static_cast<int>(a.size() - b.size());
    return CompareTextInvariant(a, b);
}

void QuickSort(std::vector<TCustomQuvData*>& A, int L, int R, TQuvSortField f, TQuvSortMode m)
{
    int I = L, J = R;
    TCustomQuvData* P = A[(L + R) / 2];
    do {
        while (CompareChildren(A[I], P, f, m) < 0) ++I;
        while (CompareChildren(A[J], P, f, m) > 0) --J;
        if (I <= J) {
            std::swap(A[I], A[J]);
            ++I;
            --J;
        }
    } while (I <= J);
    if (L < J) QuickSort(A, L, J, f, m);
    if (I < R) QuickSort(A, I, R, f, m);
}

} // namespace

void TCustomQuvFolder::Sort(TQuvSortDirection Direction, bool Recurse, TQuvSortField SortField,
                            TQuvSortMode SortMode)
{
    if (!CheckCanChange(false, true)) return;
    struct Worker {
        static void run(TCustomQuvFolder* f, TQuvSortDirection d, bool rec, TQuvSortField sf,
                        TQuvSortMode sm)
        {
            std::vector<TCustomQuvData*> A;
            A.reserve(f->fChildCount);
            for (TCustomQuvData* c = f->fFirstChild; c; c = c->fNextData) {
                if (rec && c->IsContainer()) run(static_cast<TCustomQuvFolder*>(c), d, rec, sf, sm);
                A.push_back(c);
            }
            if (A.size() < 2) return;
            QuickSort(A, 0, static_cast<int>(A.size()) - 1, sf, sm);
            if (d != 0) std::reverse(A.begin(), A.end());
            const int n = static_cast<int>(A.size());
            for (int i = 0; i < n; ++i) {
                A[i]->fPrevData = i > 0 ? A[i - 1] : nullptr;
                A[i]->fNextData = i + 1 < n ? A[i + 1] : nullptr;
            }
            f->fFirstChild = A.front();
            f->fLastChild = A.back();
        }
    };
    // The sorted children come back into the tree in their new order.
    ShowNode(false);
    Worker::run(this, Direction, Recurse, SortField, SortMode);
    CreateTreeNode();
    DoModified();
}

// ===================================================================
// options

bool TCustomQuvFolder::ShowInPopup() const
{
    if (fDataType == QuvDataType::MainFile) return true;
    const TCustomQuvFolder* p = ParentFolder();
    return p ? fShowPopupItem && p->ShowInPopup() : fShowPopupItem;
}

void TCustomQuvFolder::SetShowInPopup(bool Value)
{
    if (Value == ShowInPopup() || !CheckCanChange(false, true)) return;
    if (fDataType == QuvDataType::MainFile) return;
    fShowPopupItem = Value;
    DoModified();
}

bool TCustomQuvFolder::CanTogglePopup() const
{
    if (fDataType == QuvDataType::MainFile) return false;
    const TCustomQuvFolder* p = ParentFolder();
    return p ? p->ShowInPopup() : true;
}

bool TCustomQuvFolder::ShowInsertMenu() const
{
    return fShowInsertMenu && !fHideInsertMenu && fDataType != QuvDataType::Extended;
}

void TCustomQuvFolder::SetShowInsertMenu(bool Value)
{
    fShowInsertMenu = Value;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
            f->SetShowInsertMenu(Value && f->CheckCanChange(true, true));
        }
    if (showToolbar) MarkToolbarUpdate();
}

void TCustomQuvFolder::SetActive(bool Value)
{
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    TQuvMainFile* m = fParentMainFile;
    if (m) m->BeginUpdate();
    try {
        UpdateAutotext();
        UpdateHotkey();
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
            if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->SetActive(fActive);
            if (c->IsQuvData()) {
                static_cast<TQuvData*>(c)->UpdateAutotext();
                static_cast<TQuvData*>(c)->UpdateHotkey();
            }
        }
        UpdateTreeNode();
        MarkToolbarUpdate();
    } catch (...) {
        if (m) m->EndUpdate();
        throw;
    }
    if (m) m->EndUpdate();
    DoModified();
}

void TCustomQuvFolder::SetAutotextActive(bool Value)
{
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    if (fParentMainFile) {
        UpdateAutotext();
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
            if (c->IsQuvData() && !c->IsContainer()) static_cast<TQuvData*>(c)->UpdateAutotext();
    }
    RepaintNode();
    DoModified();
}

void TCustomQuvFolder::SetHotkeysActive(bool Value)
{
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    if (fParentMainFile) {
        UpdateHotkey();
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
            if (c->IsQuvData() && !c->IsContainer()) static_cast<TQuvData*>(c)->UpdateHotkey();
    }
    RepaintNode();
    DoModified();
}

#define QUV_FIELD_SETTER(Name, Type, field)          \
    void TCustomQuvFolder::Set##Name(Type v)         \
    {                                                \
        if (v == field) return;                      \
        field = v;                                   \
        DoModified();                                \
    }
QUV_FIELD_SETTER(Info, const QString&, fInfo)
QUV_FIELD_SETTER(LeftTextAdd, const QString&, fLeftTextAdd)
QUV_FIELD_SETTER(RightTextAdd, const QString&, fRightTextAdd)
QUV_FIELD_SETTER(ImportOnly, bool, fImportOnly)
QUV_FIELD_SETTER(Optimize, bool, fOptimize)
QUV_FIELD_SETTER(DoMerge, bool, fDoMerge)
QUV_FIELD_SETTER(ForceNoDelete, bool, fForceNoDelete)
#undef QUV_FIELD_SETTER

void TCustomQuvFolder::SetSilent(bool v)
{
    if (v == fSilent) return;
    fSilent = v;
    if (TCustomQuvFile* f = FileForChildren()) f->SetModified(true);
}

void TCustomQuvFolder::SetCanExport(bool v)
{
    if (v == fCanExport) return;
    fCanExport = v;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->SetCanExport(v);
    DoModified();
}

void TCustomQuvFolder::SetForceReadOnly(bool v)
{
    if (v == fForceReadOnly) return;
    fForceReadOnly = v;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->SetForceReadOnly(v);
    ApplyLoadDefaults();
    DoModified();
}

void TCustomQuvFolder::SetHideSubitems(bool v)
{
    if (v == fHideSubitems) return;
    fHideSubitems = v;
    RefreshView();
    DoModified();
}

void TCustomQuvFolder::SetHideInsertMenu(bool v)
{
    if (v == fHideInsertMenu) return;
    fHideInsertMenu = v;
    RefreshView();
    DoModified();
}

void TCustomQuvFolder::SetAccessWritesEnabled(bool v)
{
    fPermissions->SetAccessWritesEnabled(v);
    RepaintNode();
    DoModified();
}

// ===================================================================
// copying settings and inheritance

void TCustomQuvFolder::AssignFolderProps(TCustomQuvData* Data)
{
    if (!Data || !Data->IsContainer()) return;
    TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(Data);
    SetShowInPopup(f->ShowInPopup());
    SetShowInsertMenu(f->ShowInsertMenu());
    SetActive(f->Active());
    SetInfo(f->fInfo);
    SetColor(f->Color());
    SetImportOnly(f->fImportOnly);
    SetSilent(f->fSilent);
    SetOptimize(f->fOptimize);
    SetDoMerge(f->fDoMerge);
    SetCanExport(f->fCanExport);
    SetForceReadOnly(f->fForceReadOnly);
    SetForceNoDelete(f->fForceNoDelete);
    SetHideSubitems(f->fHideSubitems);
    SetHideInsertMenu(f->fHideInsertMenu);
    DoModified();
}

void TCustomQuvFolder::Assign(TCustomQuvData* Data)
{
    AssignFolderProps(Data);
    if (Data && Data->IsContainer() && fDataType != QuvDataType::Extended)
        fPermissions->Assign(static_cast<TCustomQuvFolder*>(Data)->Permissions());
    TQuvData::Assign(Data);
    DoModified();
}

void TCustomQuvFolder::ApplyParentSettings(TCustomQuvData* Item, bool NewItem, bool Apps)
{
    if (!Item || !Item->IsQuvData()) return;
    TQuvData* d = static_cast<TQuvData*>(Item);
    if (Item->IsContainer()) {
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(Item);
        if (fParentMainFile &&
            f->Permissions()->PermissionsEqualOrBelow(fPermissions.get()) == ruOK) {
            const TQuvPermissions* p = fPermissions.get();
            f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                              fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                              p->ReadDomains(), p->WriteDomains(), p->ReadUsers(), p->WriteUsers());
            f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        }
        f->SetCanExport(fCanExport);
    }
    if (NewItem) {
        d->SetLeftAutoCharsMode(LeftAutoCharsMode());
        d->SetRightAutoCharsMode(RightAutoCharsMode());
        d->SetLeftChars(LeftChars());
        d->SetRightChars(RightChars());
        d->SetReplaceAutotext(ReplaceAutotext());
        d->SetRemoveExecChar(RemoveExecChar());
        d->SetAutoPaste(AutoPaste());
        d->SetAllowedApps(AllowedApps());
        d->SetDeclinedApps(DeclinedApps());
        d->SetCaseSensitive(CaseSensitive());
        d->SetTimingType(TimingType());
        d->SetTimingInterval(TimingInterval());
        d->SetTimingEnabled(TimingEnabled());
        if (Item->IsContainer()) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(Item);
            f->SetActive(Active());
            f->SetHideInsertMenu(fHideInsertMenu);
            f->SetHideSubitems(fHideSubitems);
        }
    }
    if (Apps) {
        d->SetAllowedApps(fAllowedApps);
        d->SetDeclinedApps(fDeclineApps);
        d->SetAppsEnabled(fAppsEnabled);
    }
}

void TCustomQuvFolder::CopyAutotextFieldsTo(TQuvData* to) const
{
    to->fLeftAutoCharsMode = fLeftAutoCharsMode;
    to->fRightAutoCharsMode = fRightAutoCharsMode;
    to->fLeftChars = fLeftChars;
    to->fRightChars = fRightChars;
    to->fDoReplace = fDoReplace;
    to->fRemoveChar = fRemoveChar;
    to->fAutoPaste = fAutoPaste;
    to->fCaseSensitive = fCaseSensitive;
    to->fTimingType = fTimingType;
    to->fTimingInterval = fTimingInterval;
    to->fTimingEnabled = fTimingEnabled;
}

void TCustomQuvFolder::InheritAutotextOptions(bool Recurse)
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData() || (c->IsContainer() && !Recurse)) continue;
        CopyAutotextFieldsTo(static_cast<TQuvData*>(c));
        if (Recurse && c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->InheritAutotextOptions(true);
    }
}

void TCustomQuvFolder::InheritApps(bool Recurse)
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData() || (c->IsContainer() && !Recurse)) continue;
        TQuvData* d = static_cast<TQuvData*>(c);
        d->SetAllowedApps(fAllowedApps);
        d->SetDeclinedApps(fDeclineApps);
        d->SetAppsEnabled(fAppsEnabled);
        if (Recurse && c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->InheritApps(true);
    }
}

void TCustomQuvFolder::InheritPermissions()
{
    if (!fParentMainFile) return;
    const TQuvPermissions* p = fPermissions.get();
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsContainer()) continue;
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
        f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                          fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                          p->ReadDomains(), p->WriteDomains(), p->ReadUsers(), p->WriteUsers());
        f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        f->InheritPermissions();
    }
}

void TCustomQuvFolder::ProcOldInheritance()
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData()) continue;
        TQuvData* d = static_cast<TQuvData*>(c);
        if (fInheritAO && (!c->IsContainer() || fInheritSubs)) CopyAutotextFieldsTo(d);
        if (fInheritApps && (!c->IsContainer() || fInheritSubApps)) {
            d->SetAllowedApps(fAllowedApps);
            d->SetDeclinedApps(fDeclineApps);
            d->SetAppsEnabled(fAppsEnabled);
        }
        if (fInheritPermissions && c->IsContainer() && fParentMainFile) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
            const TQuvPermissions* p = fPermissions.get();
            f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                              fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                              p->ReadDomains(), p->WriteDomains(), p->ReadUsers(),
                              p->WriteUsers());
            f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        }
    }
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->ProcOldInheritance();
}

// ===================================================================
// permissions

TRightsUpdateResult TCustomQuvFolder::CheckCanSetPermissions(
    const QString& User, const QString& Domain, const QString& Group, const QString& RG,
    const QString& WG, const QString& RD, const QString& WD, const QString& RU, const QString& WU)
{
    for (TCustomQuvFolder* a = ParentFolder(); a; a = a->ParentFolder()) {
        const TRightsUpdateResult r = a->Permissions()->PermissionsEqualOrBelow(RG, WG, RD, WD, RU, WU);
        if (r != ruOK) return r;
    }
    return fPermissions->SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
}

TRightsUpdateResult TCustomQuvFolder::SetPermissions(const QString& User, const QString& Domain,
                                                     const QString& Group, const QString& RG,
                                                     const QString& WG, const QString& RD,
                                                     const QString& WD, const QString& RU,
                                                     const QString& WU)
{
    const TRightsUpdateResult r = CheckCanSetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    if (r != ruOK) return r;
    UpdateAutotext();
    UpdateHotkey();
    SetShowInsertMenu(CheckCanChange(true, true));
    ForcePermissionsToChildren(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    UpdateReadVisibility();
    DoModified();
    return ruOK;
}

void TCustomQuvFolder::ForcePermissionsToChildren(const QString& User, const QString& Domain,
                                                  const QString& Group, const QString& RG,
                                                  const QString& WG, const QString& RD,
                                                  const QString& WD, const QString& RU,
                                                  const QString& WU)
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer()) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
            if (fPermissions->PermissionsEqualOrBelow(f->Permissions()) == ruOK)
                f->SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
        } else if (c->IsQuvData()) {
            static_cast<TQuvData*>(c)->UpdateHotkey();
            static_cast<TQuvData*>(c)->UpdateAutotext();
        }
    }
}

bool TCustomQuvFolder::CheckNeedForcePermissions(const TQuvPermissions* APermissions)
{
    if (!fParentMainFile || !APermissions) return false;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsContainer()) continue;
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
        if (APermissions->PermissionsEqualOrBelow(f->Permissions()) == ruOK) return true;
        if (f->CheckNeedForcePermissions(APermissions)) return true;
    }
    return false;
}

bool TCustomQuvFolder::CheckNeedForcePermissions(const QString& User, const QString& Domain,
                                                 const QString& Group, const QString& RG,
                                                 const QString& WG, const QString& RD,
                                                 const QString& WD, const QString& RU,
                                                 const QString& WU)
{
    TQuvPermissions tmp(User);
    tmp.SetPermissions(User, Domain, Group, RG, WG, RD, WD, RU, WU);
    return CheckNeedForcePermissions(&tmp);
}

bool TCustomQuvFolder::AllowAll(const QString& User, const QString& Domain, const QString& Group)
{
    if (fPermissions->AllowAll(User, Domain, Group) != ruOK) return false;
    DoModified();
    return true;
}

bool TCustomQuvFolder::SetOwner(const QString& AOwner)
{
    if (store::systemUserName().compare(QuvSettings().RootUserName, Qt::CaseInsensitive) != 0)
        return false;
    fPermissions->SetOwner(AOwner);
    DoModified();
    return true;
}

void TCustomQuvFolder::ApplyLoadDefaults()
{
    // No owner is given implicitly: a file without owner keeps none.
    SetShowInsertMenu(CheckCanChange(true, true));
    UpdateReadVisibility();
}

void TCustomQuvFolder::UpdateReadVisibility()
{
    UpdateReadVisibilityOf(this);
}

void TCustomQuvFolder::ApplyPastePos(int N)
{
    static const TAutotextCharsMode modes[4][2] = {{2, 2}, {1, 0}, {2, 1}, {1, 2}};
    if (N < 0 || N > 3) throw EQuvDataError(QStringLiteral("Range check error: pastepos"));
    fLeftAutoCharsMode = modes[N][0];
    fRightAutoCharsMode = modes[N][1];
}

// ===================================================================
// popup menus

store::IPopupItem* TCustomQuvFolder::GenMenuItem()
{
    if (!ShowInPopup()) return nullptr;
    return TQuvData::GenMenuItem();
}

void TCustomQuvFolder::UpdatePopupItem(store::IPopupItem* AItem)
{
    if (!AItem) return;
    TQuvData::UpdatePopupItem(AItem);
    AItem->setOwnTextColor(!Active());
    if (!Active())
        for (int c = 0; c <= 3; ++c) AItem->setTextColor(c, clGrayTextColor);
    UpdateInsertMenuItem(AItem, ShowInsertMenu() && !fHideSubitems, QuvSettings().PopupDescColumn);
}

void TCustomQuvFolder::NewFolderMenu(store::IPopupItem* ParentMenu, const QString& App,
                                     const QString& WndTitle, bool doCreateNew)
{
    if (!ParentMenu || !CanPasteToApp(App, WndTitle) || fHideSubitems) return;
    ParentMenu->setData(this);
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsQuvData() && !static_cast<TQuvData*>(c)->CanPasteToApp(App, WndTitle)) continue;
        if (c->IsContainer() && !static_cast<TCustomQuvFolder*>(c)->ShowInPopup()) continue;
        store::IPopupItem* entry = c->GenMenuItem();
        if (!entry) continue;
        c->UpdatePopupItem(entry);
        ParentMenu->appendChild(entry);
        if (c->IsContainer())
            static_cast<TCustomQuvFolder*>(c)->NewFolderMenu(entry, App, WndTitle, doCreateNew);
    }
    if (fDataType != QuvDataType::Extended)
        UpdateInsertMenuItem(ParentMenu, doCreateNew && ShowInsertMenu(),
                             QuvSettings().PopupDescColumn);
}

void TCustomQuvFolder::UpdateInsertMenuItem(store::IPopupItem* Menu, bool Show, int Column)
{
    if (!Menu || fDataType == QuvDataType::Extended) return;
    if (!Show) {
        Menu->staticClear();
        return;
    }
    if (Menu->hasStaticItem()) return;
    store::IPopupMenuBuilder* b = store::services().popupBuilder;
    if (!b) return;
    store::PopupItemInit init;
    init.column = Column;
    init.caption = store::translate(713);
    init.onClick = [this](store::IPopupItem* item) { InsertMenuClick(item); };
    Menu->staticAdd(b->newItem(init));
}

void TCustomQuvFolder::InsertMenuClick(store::IPopupItem* Sender)
{
    if (Sender && fParentMainFile && fParentMainFile->OnInsertMenuClick)
        fParentMainFile->OnInsertMenuClick(Sender, this);
}

void TCustomQuvFolder::ShowPopupMenu(int X, int Y, store::IPopupMenu* PopupMenu, int AutotextMode,
                                     const QString& App, const QString& WndTitle, bool doCreateNew)
{
    if (!PopupMenu) return;
    store::IPopupItem* root = PopupMenu->rootItem();
    if (!root) return;
    root->clearChildren();
    NewFolderMenu(root, App, WndTitle, doCreateNew);
    if (root->childCount() > 0) PopupMenu->popup(X, Y, AutotextMode);
}

void TCustomQuvFolder::UpdateAppVisibility(const QString& ProgramFile, const QString& WindowTitle)
{
    TQuvData::UpdateAppVisibility(ProgramFile, WindowTitle);
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsQuvData()) static_cast<TQuvData*>(c)->UpdateAppVisibility(ProgramFile, WindowTitle);
}

// ===================================================================
// floating toolbar state

QString TCustomQuvFolder::GetDesktopPath()
{
    TCustomQuvFile* f = FileForChildren();
    if (!f) return QString();
    return QStringLiteral("desktop/file_%1/folder_%2")
        .arg(LocationMD5Hex(f->GetCurrentFile(true)))
        .arg(ID());
}

void TCustomQuvFolder::LoadToolbarSettings(bool& Visible)
{
    toolX = toolY = 0;
    toolW = QuvSettings().ToolbarDefaultWidth;
    toolH = QuvSettings().ToolbarDefaultHeight;
    Visible = false;
    if (!fParentMainFile) return;
    const QString path = GetDesktopPath();
    if (path.isEmpty()) return;
    TXMLConfigFile* d = fParentMainFile->DesktopLayout();
    if (!d || !d->PathExists(path)) return;
    auto readInt = [d, &path](const char* name, int def) {
        bool ok = false;
        const int v = d->SelectXPath(path + QLatin1Char('/') + QLatin1String(name)).trimmed().toInt(&ok);
        return ok ? v : def;
    };
    toolX = readInt("x", 0);
    toolY = readInt("y", 0);
    toolW = readInt("w", toolW);
    toolH = readInt("h", toolH);
    bool v = false;
    Visible = QuvParseBool(d->SelectXPath(path + QStringLiteral("/visible")), v) && v;
}

void TCustomQuvFolder::SaveToolbarSettings()
{
    if (!fParentMainFile || !FileForChildren()) return;
    try {
        TXMLConfigFile* d = fParentMainFile->DesktopLayout();
        if (!d) return;
        const QString path = GetDesktopPath();
        if (showToolbar) {
            d->ForceNodes(path);
            d->WriteValue(path, QStringLiteral("x"), QString::number(toolX));
            d->WriteValue(path, QStringLiteral("y"), QString::number(toolY));
            d->WriteValue(path, QStringLiteral("w"), QString::number(toolW));
            d->WriteValue(path, QStringLiteral("h"), QString::number(toolH));
            d->WriteValue(path, QStringLiteral("visible"), QStringLiteral("-1"));
        } else {
            const int cut = path.lastIndexOf(QLatin1Char('/'));
            d->DeleteNode(path.left(cut), path.mid(cut + 1));
        }
    } catch (const std::exception& e) {
        fParentMainFile->LogMessage(QStringLiteral("Error in SetUserToolbarPos -> %1")
                                        .arg(QString::fromUtf8(e.what())),
                                    -1);
    }
}

void TCustomQuvFolder::SaveDesktopLayout()
{
    if (!fParentMainFile) return;
    try {
        if (TXMLConfigFile* d = fParentMainFile->DesktopLayout()) d->UpdateFile(false);
    } catch (const std::exception& e) {
        fParentMainFile->LogMessage(QString::fromUtf8(e.what()), -1);
    }
}

void TCustomQuvFolder::MarkToolbarUpdate()
{
    for (TCustomQuvFolder* f = this; f; f = f->ParentFolder())
        if (f->showToolbar) f->needUpdate = true;
}

void TCustomQuvFolder::UpdateFloat()
{
    if (!isDestroying) MarkToolbarUpdate();
}

void TCustomQuvFolder::FreeToolbar()
{
    if (fParentMainFile && fParentMainFile != this) fParentMainFile->DeleteToolbar(this);
}

void TCustomQuvFolder::CloseToolbar()
{
    FreeToolbar();
    showToolbar = false;
    SaveToolbarSettings();
}

// ===================================================================
// element reader

QString TCustomQuvFolder::DecodeFolderText(const QString& TagText) const
{
    return FileVersionOfNode() != 0 ? XMLDecodeBase64Text(TagText) : XMLUnescapeText(TagText);
}

void TCustomQuvFolder::OnDataTag(const QString& TagName, const QString& TagText)
{
    auto boolOr = [&TagText](bool def) {
        bool v;
        return QuvParseBool(TagText, v) ? v : def;
    };
    const QString& n = TagName;
    if (n == QLatin1String("version")) {
        if (TCustomQuvFile* f = FileForChildren()) f->fFileVersion = VersionTextToInt(TagText);
    } else if (n == QLatin1String("showinpopup")) {
        SetShowInPopup(boolOr(true));
    } else if (n == QLatin1String("doshortcuts")) {
        SetHotkeysActive(boolOr(true));
    } else if (n == QLatin1String("doautotext")) {
        SetAutotextActive(boolOr(true));
    } else if (n == QLatin1String("active")) {
        fActive = boolOr(true);
    } else if (n == QLatin1String("onlyimport")) {
        fImportOnly = boolOr(false);
    } else if (n == QLatin1String("silent")) {
        fSilent = boolOr(false);
    } else if (n == QLatin1String("ignoreduplicates") || n == QLatin1String("optimize")) {
        fOptimize = boolOr(false);
    } else if (n == QLatin1String("ce")) {
        fCanExport = boolOr(true);
    } else if (n == QLatin1String("domerge")) {
        fDoMerge = boolOr(false);
    } else if (n == QLatin1String("ro")) {
        fForceReadOnly = boolOr(false);
        ApplyLoadDefaults();
    } else if (n == QLatin1String("nodel")) {
        fForceNoDelete = boolOr(false);
    } else if (n == QLatin1String("hidesubs")) {
        fHideSubitems = boolOr(false);
    } else if (n == QLatin1String("hideinsert")) {
        fHideInsertMenu = boolOr(false);
    } else if (n == QLatin1String("pastepos")) {
        bool ok = false;
        const int v = TagText.trimmed().toInt(&ok);
        ApplyPastePos(ok ? v : 0);
    } else if (n == QLatin1String("owner")) {
        fPermissions->SetOwner(DecodeFolderText(TagText));
    } else if (n == QLatin1String("readusers")) {
        fPermissions->SetReadUsers(DecodeFolderText(TagText));
    } else if (n == QLatin1String("writeusers")) {
        fPermissions->SetWriteUsers(DecodeFolderText(TagText));
    } else if (n == QLatin1String("readfroups")) {
        fPermissions->SetReadDomains(DecodeFolderText(TagText));
    } else if (n == QLatin1String("writegroups")) {
        fPermissions->SetWriteDomains(DecodeFolderText(TagText));
    } else if (n == QLatin1String("readgr")) {
        fPermissions->SetReadGroups(DecodeFolderText(TagText));
    } else if (n == QLatin1String("writegr")) {
        fPermissions->SetWriteGroups(DecodeFolderText(TagText));
    } else if (n == QLatin1String("permissions")) {
        ApplyLoadDefaults();
    } else if (n == QLatin1String("inheritao")) {
        fInheritAO = boolOr(false);
    } else if (n == QLatin1String("inheritsubs")) {
        fInheritSubs = boolOr(false);
    } else if (n == QLatin1String("inheritapps")) {
        fInheritApps = boolOr(false);
    } else if (n == QLatin1String("inheritsubapps")) {
        fInheritSubApps = boolOr(false);
    } else if (n == QLatin1String("inheritaccess")) {
        fInheritPermissions = boolOr(false);
    } else if (n == QLatin1String("info")) {
        fInfo = XMLDecodeBase64Text(TagText);
    } else if (n == QLatin1String("leftadd")) {
        fLeftTextAdd = XMLDecodeBase64Text(TagText);
    } else if (n == QLatin1String("rightadd")) {
        fRightTextAdd = XMLDecodeBase64Text(TagText);
    } else if (n == QLatin1String("folder") || n == QLatin1String("file") ||
               n == QLatin1String("clipboard") || n == QLatin1String("autolearn") ||
               n == QLatin1String("lastused") || n == QLatin1String("lastsentence") ||
               n == QLatin1String("phrases")) {
        LoadToolbarSettings(showToolbar);
        if (showToolbar) {
            needUpdate = true;
            if (fParentMainFile) fParentMainFile->AddToolbar(this);
        }
        TQuvData::OnDataTag(TagName, TagText);
    } else {
        TQuvData::OnDataTag(TagName, TagText);
    }
}

TCustomQuvData* TCustomQuvFolder::AddByRule(TQuvDataType dType)
{
    if (fAddMode == amInsert && fAddAfter && fAddAfter->ParentData() == this) {
        TCustomQuvData* item = InsertNew(fAddAfter, dType, QString(), QString(), false);
        if (item) fAddAfter = item;
        return item;
    }
    return Add(dType, QString(), QString(), false);
}

void TCustomQuvFolder::HandTagTo(PXMLTag Tag, TCustomQuvData* item, bool withTagHandler)
{
    if (!Tag) return;
    if (!item) {
        Tag->TagEvent = nullptr;
        Tag->DataEvent = nullptr;
        return;
    }
    if (withTagHandler && item->IsContainer()) {
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(item);
        Tag->TagEvent = [f](PXMLTag t) { f->OnTag(t); };
    } else {
        Tag->TagEvent = nullptr;
    }
    Tag->DataEvent = [item](const QString& name, const QString& text) { item->OnDataTag(name, text); };
}

void TCustomQuvFolder::OnTag(PXMLTag Tag)
{
    if (!Tag) return;
    const QString& n = Tag->Name;
    if (n == QLatin1String("file")) {
        // Phrase-file entries come only from the main file's own list: an
        // entry inside a phrase file would let that file's text choose paths
        // the program reads and writes.
        if (!fParentMainFile || DataType() != QuvDataType::MainFile) {
            HandTagTo(Tag, nullptr, false);
            return;
        }
        TCustomQuvData* item = AddByRule(QuvDataType::File);
        if (item) {
            TCustomQuvFile* own = FileForChildren();
            static_cast<TCustomQuvFile*>(item)->fFileVersion = own ? own->FileVersion() : 2006000;
        }
        HandTagTo(Tag, item, true);
    } else if (n == QLatin1String("permissions")) {
        // The element lists every restriction that is set; a list it leaves
        // out is empty, not the open default of a new set (an owner-only
        // folder has no write users at all).
        fPermissions->SetReadUsers(QString());
        fPermissions->SetWriteUsers(QString());
        fPermissions->SetReadGroups(QString());
        fPermissions->SetWriteGroups(QString());
        fPermissions->SetReadDomains(QString());
        fPermissions->SetWriteDomains(QString());
    } else if (n == QLatin1String("folder")) {
        HandTagTo(Tag, AddByRule(QuvDataType::Folder), true);
    } else if (n == QLatin1String("phrase")) {
        HandTagTo(Tag, AddByRule(QuvDataType::Phrase), false);
    } else if (n == QLatin1String("variable")) {
        HandTagTo(Tag, AddByRule(QuvDataType::Variable), false);
    } else if (n == QLatin1String("separator")) {
        if (QuvSettings().ImportSkipSeparators)
            HandTagTo(Tag, nullptr, false);
        else
            HandTagTo(Tag, AddByRule(QuvDataType::Separator), false);
    }
}

// ===================================================================
// TQuvFolder

TQuvFolder::TQuvFolder(TQuvMainFile* pMain, TCustomQuvFile* pFile, TCustomQuvData* pData,
                       const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(QuvDataType::Folder, pMain, pFile, pData, nDesc, nOwner)
{
}

TQuvFolder::TQuvFolder(TQuvDataType dataType, TQuvMainFile* pMain, TCustomQuvFile* pFile,
                       TCustomQuvData* pData, const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(dataType, pMain, pFile, pData, nDesc, nOwner)
{
}

QString TQuvFolder::GenXMLNode(bool IncludePermissions, TXMLTextMode mode)
{
    QString out;
    XMLAppendElement(out, QStringLiteral("folder"),
                     TCustomQuvFolder::GenXMLNode(IncludePermissions, mode), true, false, false);
    out += ChildrenToXML(mode);
    XMLAppendElement(out, QStringLiteral("folder"), QString(), false, true, false);
    return out;
}

void TQuvFolder::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    if (CheckPermissions && !CheckCanChange(false, true)) return;
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"),
                                        TCustomQuvFolder::GenXMLNode(true), true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false));
}

// ===================================================================
// TTEGroup

TTEGroup::TTEGroup(TQuvMainFile* pMain, TCustomQuvFile* pFile, TCustomQuvData* pData,
                   const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(QuvDataType::TEGroup, pMain, pFile, pData, nDesc, nOwner)
{
}

TTEGroup::~TTEGroup()
{
    if (fParentFile && !fUUID.isEmpty()) fParentFile->UnregisterUID(fUUID, this);
}

QString TTEGroup::GetUUID()
{
    if (fUUID.isEmpty()) {
        fUUID = NewSnippetUUID();
        if (fParentFile) fParentFile->RegisterUID(fUUID, this);
    }
    return fUUID;
}

void TTEGroup::SetUUID(const QString& Value)
{
    if (Value == fUUID) return;
    if (fParentFile && !fUUID.isEmpty()) fParentFile->UnregisterUID(fUUID, this);
    fUUID = Value;
    if (fParentFile) fParentFile->RegisterUID(fUUID, this);
}

void TTEGroup::ResetID(TCustomQuvFile* ParentFile)
{
    if (fParentFile && !fUUID.isEmpty()) fParentFile->UnregisterUID(fUUID, this);
    fUUID.clear();
    TCustomQuvFolder::ResetID(ParentFile);
}

void TTEGroup::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    if (CheckPermissions && !CheckCanChange(false, true)) return;
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"),
                                        TCustomQuvFolder::GenXMLNode(true), true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false));
}

void TTEGroup::Assign(TCustomQuvData* Data)
{
    TCustomQuvFolder::Assign(Data);
    if (Data && Data->DataType() == QuvDataType::TEGroup)
        fExtraXML = static_cast<TTEGroup*>(Data)->fExtraXML;
    DoModified();
}
