/*
 * Implements the tree commands behind the actions declared in the header, all working on the
 * window through INodeCommandHost. RightsOf and MayRemoveNode derive permissions from the node,
 * its parent and whether its file is busy. UpdateState turns those rights into enabled and visible
 * flags, and every command checks them again per item and counts the refused ones for one message.
 * Each change of the tree runs inside a TreeChangeBracket. Afterwards the command sets the
 * selection through the host and calls UpdateState again.
 */
#include "mainwindow/tree/NodeCommands.h"

#include "mainwindow/files/DialogFolder.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/Texts.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <algorithm>

namespace {

// Null-safe: yields the node as a container, or nullptr for null and for every non-container node.
ContainerNode* commandFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

// Expects a non-null node; a file node is its own file, any other node reports the file above it,
// which may be null.
FileNode* fileOf(DataNode* d)
{
    return d->IsFile() ? static_cast<FileNode*>(d) : d->ParentFile();
}

// A null file counts as idle; a file is busy while it loads, saves or clears, and a busy file
// blocks changes through RightsOf and insertAt.
bool fileIdle(FileNode* f) { return !f || !(f->Loading() || f->IsSaving() || f->IsClearing()); }

// Replaces every "%d" in the text numbered id with n, e.g. n = 3 turns each "%d" into "3".
QString withNumber(int id, int n)
{
    QString t = MwText(id);
    return t.replace(QLatin1String("%d"), QString::number(n));
}

} // namespace

// The signal fires before the update opens, so the listener sees the begin before any change; a
// null main or an empty signal is simply left out.
TreeChangeBracket::TreeChangeBracket(PhraseRoot* main, std::function<void(bool)> signal)
    : main_(main), signal_(std::move(signal))
{
    if (signal_) signal_(true);
    if (main_) main_->BeginUpdate();
}

// Closes in the opposite order of the constructor: the main file's update ends first, then
// changing(false) reaches the listener.
TreeChangeBracket::~TreeChangeBracket()
{
    if (main_) main_->EndUpdate();
    if (signal_) signal_(false);
}

// d must not be null. Needs the delete right from RightsOf and a parent that is either the main
// file (for a top-level file) or changeable itself; a node without a parent is never removable.
bool MayRemoveNode(DataNode* d)
{
    if (d->DataType() == NodeType::MainFile) return false;
    if (!RightsOf(d).canDelete) return false;
    DataNode* parent = d->ParentData();
    return parent && (parent->DataType() == NodeType::MainFile || parent->CheckCanChange(false, false));
}

// A separator asked for rename returns empty like an allowed rename, since rename is off for it
// for another reason; only a refusal by rights yields the text.
QString RefusedChangeText(DataNode* node, bool removal)
{
    if (!node || node->IsFile() || node->DataType() == NodeType::MainFile) return {};
    if (removal ? MayRemoveNode(node) : (node->DataType() == NodeType::Separator || MayRename(node))) return {};
    return MwText(2733);
}

// A null node gets every right false.
NodeRights RightsOf(DataNode* node)
{
    NodeRights r;
    if (!node) return r;
    FileNode* file = fileOf(node);
    const bool idle = fileIdle(file);
    // Both change rights need the file idle; canChangeSub differs only in the second
    // CheckCanChange argument.
    r.canChange = node->CheckCanChange(false, false) && idle;
    r.canChangeSub = node->CheckCanChange(false, true) && idle;
    r.canSort = node->CheckCanSort();
    r.readOnlyFile = file && file->IsReadOnly();
    PhraseRoot* main = node->ParentMainFile();
    // The main file node and the default phrase file are never deletable; a file node also needs
    // its file idle, while other nodes only need CheckCanMove, so a busy file does not by itself
    // block deleting its items here.
    if (node->DataType() == NodeType::MainFile) r.canDelete = false;
    else if (main && node == main->MainFile()) r.canDelete = false; // the default phrase file stays
    // Unloading a file from the tree is the main file's to allow: a file that
    // could not be read (blocked, read-only) can be closed too.
    else if (node->IsFile()) r.canDelete = node->CheckCanMove() && idle;
    else r.canDelete = node->CheckCanMove();
    return r;
}

NodeCommands::NodeCommands(INodeCommandHost* host, QObject* parent) : QObject(parent), host_(host)
{
    // Each action is owned by this object, gets a shortcut only when one is given, and runs slot
    // when triggered.
    auto make = [this](QAction*& a, const QKeySequence& key, auto slot) {
        a = new QAction(this);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
    };
    make(NewFolderAct, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { NewItem(NodeType::Folder); });
    make(NewPhraseAct, QKeySequence(Qt::CTRL | Qt::Key_N), [this] { NewItem(NodeType::Phrase); });
    make(NewVarAct, {}, [this] { NewItem(NodeType::Variable); });
    make(NewSepAct, {}, [this] { NewItem(NodeType::Separator); });
    make(NewRTFPhraseAct, {}, [this] { NewFormattedPhrase(); });
    // A cancelled choice gives an empty path and nothing is created; the dialog opens in the
    // folder that FileDialogFolder picks for the focused node.
    make(NewBmpPhraseAct, {}, [this] {
        const QString path = choosePicture ? choosePicture()
                                           : QFileDialog::getOpenFileName(nullptr, MwText(7664),
                                                                          FileDialogFolder(host_->FocusedItem()),
                                                                          MwText(7666) + QStringLiteral(
                                                                              " (*.png *.jpg *.jpeg *.bmp)"));
        if (!path.isEmpty()) NewPicturePhrase(path);
    });
    make(RenameAct, QKeySequence(Qt::Key_F2), [this] {
        // The focus and MayRename are checked again when the action fires, since the focus may
        // have changed after UpdateState.
        if (DataNode* d = host_->FocusedItem(); d && MayRename(d)) host_->EditInPlace(d);
    });
    make(DelAct, QKeySequence(Qt::Key_Delete), [this] { DeleteSelected(); });
    make(UpAct, {}, [this] { MoveSelected(true); });
    make(DownAct, {}, [this] { MoveSelected(false); });
    make(SortAscAct, {}, [this] { SortSelected(false); });
    make(SortDescAct, {}, [this] { SortSelected(true); });
    make(ExpandAllAct, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), [this] { host_->ExpandAll(true); });
    make(CollapseAllAct, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), [this] { host_->ExpandAll(false); });
    // Whether the sort commands also sort every folder below; kept for the session.
    SortSubfoldersAct = new QAction(this);
    SortSubfoldersAct->setObjectName(QStringLiteral("SortSubfoldersAct"));
    SortSubfoldersAct->setCheckable(true);
    // names[i] is given to Actions()[i] by index, so both lists must keep the same 14 entries in
    // the same order; SortSubfoldersAct is named above because Actions() leaves it out, which also
    // keeps UpdateState from disabling it.
    const char* names[] = {"NewFolderAct", "NewPhraseAct", "NewVarAct", "NewSepAct", "RenameAct", "DelAct",
                           "UpAct", "DownAct", "SortAscAct", "SortDescAct", "ExpandAllAct", "CollapseAllAct",
                           "NewRTFPhraseAct", "NewBmpPhraseAct"};
    const QList<QAction*> all = Actions();
    for (int i = 0; i < all.size(); ++i) all[i]->setObjectName(QLatin1String(names[i]));
    Translate();
    UpdateState();
}

QList<QAction*> NodeCommands::Actions() const
{
    return {NewFolderAct, NewPhraseAct, NewVarAct,    NewSepAct,      RenameAct,       DelAct,         UpAct,
            DownAct,      SortAscAct,   SortDescAct,  ExpandAllAct, CollapseAllAct, NewRTFPhraseAct, NewBmpPhraseAct};
}

void NodeCommands::Translate()
{
    const std::pair<QAction*, int> captions[] = {
        {NewFolderAct, 6601}, {NewPhraseAct, 6602}, {NewVarAct, 6603},    {NewSepAct, 6604},
        {RenameAct, 6605},    {DelAct, 824},        {UpAct, 6606},        {DownAct, 6607},
        {SortAscAct, 6608},   {SortDescAct, 6609},  {ExpandAllAct, 6610}, {CollapseAllAct, 6611},
        {NewRTFPhraseAct, 2163}, {NewBmpPhraseAct, 7664},
    };
    for (const auto& [a, id] : captions) a->setText(MwText(id));
    SortSubfoldersAct->setText(MwText(7663));
}

void NodeCommands::UpdateState()
{
    DataNode* node = host_->FocusedItem();
    // Everything starts disabled and is enabled case by case below; expand and collapse need no
    // node.
    for (QAction* a : Actions()) a->setEnabled(false);
    ExpandAllAct->setEnabled(true);
    CollapseAllAct->setEnabled(true);
    // A TextExpander file has no variables and no separators.
    const bool te = node && node->IsTE();
    // Visibility is set before the null check, so with no focused node all three are shown but
    // disabled.
    NewVarAct->setVisible(!te);
    NewSepAct->setVisible(!te);
    NewBmpPhraseAct->setVisible(!te);
    if (!node) return;
    const NodeRights r = RightsOf(node);
    // A node that is Extended or sits directly below one keeps only delete, move and rename.
    const bool special = node->DataType() == NodeType::Extended ||
                         (node->ParentData() && node->ParentData()->DataType() == NodeType::Extended);
    DelAct->setEnabled(r.canDelete);
    // Up needs a previous sibling and Down a next one, besides the delete right.
    UpAct->setEnabled(r.canDelete && node->PrevData());
    DownAct->setEnabled(r.canDelete && node->NextData());
    RenameAct->setEnabled(r.canChange && MayRename(node));
    if (special) return; // special files take no new items and are not sorted here
    const bool readOnlyFile = node->IsFile() && r.readOnlyFile;
    if (readOnlyFile) return;
    const bool canNew = r.canChangeSub;
    NewFolderAct->setEnabled(canNew);
    NewPhraseAct->setEnabled(canNew);
    NewRTFPhraseAct->setEnabled(canNew);
    NewBmpPhraseAct->setEnabled(canNew && !te);
    NewVarAct->setEnabled(canNew && !te);
    ContainerNode* f = commandFolder(node);
    // On a folder a separator needs at least one child there; on any other node it goes right
    // after that node.
    NewSepAct->setEnabled(canNew && !te && (!f || f->Count() > 0));
    ContainerNode* parent = commandFolder(node->ParentData());
    // Sorting needs two nodes to order: a focused folder with at least 2 children, or a focused
    // non-folder whose parent holds at least 2; a lone phrase in its folder leaves both sort
    // actions off.
    const bool enough = (f && f->Count() >= 2) || (!f && parent && parent->Count() >= 2);
    SortAscAct->setEnabled(r.canSort && r.canChangeSub && enough);
    // The submenu actions of FillSortMenu follow SortAscAct through enabledChanged.
    SortDescAct->setEnabled(SortAscAct->isEnabled());
}

QString SkippedItemsText(int skipped)
{
    return withNumber(6600, skipped);
}

void NodeCommands::reportSkipped(int skipped)
{
    if (skipped > 0) host_->ShowMessage(SkippedItemsText(skipped));
}

DataNode* NodeCommands::insertAt(ContainerNode* folder, DataNode* prev, int dataType,
                                       const QString& desc)
{
    // Returns nullptr without inserting when the target is the main file, the folder may not be
    // changed or its file is busy; callers count that as a skipped item.
    if (!folder || folder->DataType() == NodeType::MainFile) return nullptr;
    if (!folder->CheckCanChange(false, false) || !fileIdle(fileOf(folder))) return nullptr;
    PhraseRoot* main = folder->ParentMainFile();
    // The new node's owner is the main file's user name, empty without a main file.
    const QString owner = main ? main->UserName() : QString();
    return folder->InsertNew(prev, static_cast<NodeTypeId>(dataType), desc, owner, true);
}

DataNode* NodeCommands::NewFormattedPhrase()
{
    DataNode* item = NewItem(NodeType::Phrase, 1002);
    // In a TE folder NewItem makes a TEData node instead, so the view mode is set only on a real
    // Phrase.
    if (item && item->DataType() == NodeType::Phrase) static_cast<Phrase*>(item)->SetViewMode(1);
    return item;
}

DataNode* NodeCommands::NewPicturePhrase(const QString& path)
{
    DataNode* at = host_->FocusedItem();
    // Picture phrases are refused under a TE node, matching the hidden action in UpdateState.
    if (!at || at->IsTE()) return nullptr;
    QFile file(path);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QStringList kinds = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                               QStringLiteral("bmp")};
    // Pictures beyond 50 MB are not phrases; the file is read once.
    QByteArray bytes;
    // The file is read only when its lower-cased suffix is png, jpg, jpeg or bmp and its size is
    // at most 52,428,800 bytes; a failed open leaves bytes empty.
    if (kinds.contains(suffix) && file.size() <= 50 * 1024 * 1024 && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    // Bytes that QImage cannot decode count as no picture, so such a file is reported by its name
    // and nothing is inserted.
    if (bytes.isEmpty() || QImage::fromData(bytes).isNull()) {
        host_->ShowMessage(MwText(7665).replace(QLatin1String("%s"), QFileInfo(path).fileName()));
        return nullptr;
    }
    DataNode* item = NewItem(NodeType::Phrase, 1003);
    if (!item || item->DataType() != NodeType::Phrase) return item;
    // The picture bytes are stored with "." plus the suffix, e.g. ".png".
    static_cast<Phrase*>(item)->SetDataStream(QString(), QString(), QString(), &bytes, nullptr,
                                                  QLatin1Char('.') + suffix, QString(), QString());
    return item;
}

DataNode* NodeCommands::NewItem(int dataType, int descId)
{
    DataNode* at = host_->FocusedItem();
    if (!at) return nullptr;
    ContainerNode* folder = nullptr;
    DataNode* prev = nullptr;
    // On a folder the new node is appended at its end; on any other node it goes right after that
    // node in its parent.
    if (ContainerNode* f = commandFolder(at)) {
        folder = f;
        prev = f->LastChild();
        // Ctrl + new folder on a folder: a sibling at the end of its parent.
        ContainerNode* parent = commandFolder(at->ParentData());
        // This rule is left out when the parent is the main file, so Ctrl never puts a folder
        // beside the phrase files.
        if (dataType == NodeType::Folder && host_->CtrlHeld() && parent &&
            parent->DataType() != NodeType::MainFile) {
            folder = parent;
            prev = parent->LastChild();
        }
    } else {
        folder = commandFolder(at->ParentData());
        prev = at;
    }
    if (!folder) return nullptr;
    const bool te = folder->IsTE();
    // A TE folder takes neither variables nor separators; this returns nullptr without any
    // message.
    if (te && (dataType == NodeType::Variable || dataType == NodeType::Separator)) return nullptr;
    int type = dataType;
    if (te && dataType == NodeType::Folder) type = NodeType::TEGroup;
    if (te && dataType == NodeType::Phrase) type = NodeType::TEData;
    // Description text number: 1001 by default, 1005 for a folder, 1006 for a variable, and a
    // non-zero descId wins; a separator's description is always "-".
    int textId = 1001;
    if (dataType == NodeType::Folder) textId = 1005;
    if (dataType == NodeType::Variable) textId = 1006;
    if (descId) textId = descId;
    const QString desc = dataType == NodeType::Separator ? QStringLiteral("-") : MwText(textId);
    DataNode* item = insertAt(folder, prev, type, desc);
    if (!item) {
        // A refused insert is reported as one skipped item.
        reportSkipped(1);
        return nullptr;
    }
    if (item->IsContainer()) static_cast<ContainerNode*>(item)->SetCanExport(true);
    host_->SelectOnly(item);
    UpdateState();
    // Selection and state are updated first, so the receiver sees the new node selected alone.
    if (dataType != NodeType::Separator) Q_EMIT itemCreated(item);
    return item;
}

int NodeCommands::DeleteSelected()
{
    QList<DataNode*> items = host_->SelectedItems();
    if (items.isEmpty()) return 0;
    // Ask once, before anything goes.
    bool heavy = false;
    // A phrase file only leaves the list of phrase files: the question says
    // that its file stays on the disk.
    bool phraseFile = false;
    for (DataNode* d : items) {
        ContainerNode* f = commandFolder(d);
        // One question covers the whole batch: any file or non-empty folder in it asks the heavier
        // question, otherwise the optional ConfirmDelete decides.
        if (d->IsFile() || (f && f->Count() > 0)) heavy = true;
        if (d->DataType() == NodeType::File) phraseFile = true;
    }
    if (heavy) {
        if (!host_->AskYesNo(MwText(824), MwText(phraseFile ? 8480 : 821))) return 0;
    } else if (!host_->ConfirmDelete()) {
        return 0;
    }
    DataNode* last = items.last();
    // The node to select afterwards is the next sibling of the last selected node, else its
    // previous one, else (or when that one is selected too) its parent; deleting B from A, B, C
    // selects C.
    DataNode* after = last->NextData() ? last->NextData() : last->PrevData();
    if (!after || items.contains(after)) after = last->ParentData();
    int skipped = 0, deleted = 0;
    // Without a selection the view need not move its focus row by row.
    host_->ClearSelection();
    {
        // Many nodes: the views reload once at the end (also after a failure).
        struct Bulk {
            INodeCommandHost* host;
            bool on;
            ~Bulk()
            {
                if (on) host->EndBulk();
            }
        } bulk{host_, items.size() > 200};
        if (bulk.on) host_->BeginBulk();
        TreeChangeBracket bracket(last->ParentMainFile(), [this](bool b) { Q_EMIT changing(b); });
        for (DataNode* d : items) {
            if (!MayRemoveNode(d)) {
                ++skipped;
                // An item that stays becomes the landing node when the landing node was that item
                // or lay inside it.
                if (d == after || after->IsChildOf(d)) after = d;
                continue;
            }
            // A deleted item takes the landing node with it, so the landing node moves up to that
            // item's parent.
            if (after == d || (after && after->IsChildOf(d))) after = d->ParentData();
            d->Delete(false);
            ++deleted;
        }
    }
    if (after && after->DataType() != NodeType::MainFile) host_->SelectOnly(after);
    reportSkipped(skipped);
    UpdateState();
    return deleted;
}

void NodeCommands::MoveSelected(bool up) { MoveSelected(up, host_->CtrlHeld()); }

void NodeCommands::MoveSelected(bool up, bool toEnd)
{
    QList<DataNode*> items;
    int skipped = 0;
    for (DataNode* d : host_->SelectedItems()) {
        if (MayRemoveNode(d)) items.append(d);
        else ++skipped;
    }
    if (items.isEmpty()) return reportSkipped(skipped);
    // Moving down, the lowest item moves first, so selected neighbours do not pass each other.
    if (!up) std::reverse(items.begin(), items.end());
    const bool ctrl = toEnd;
    {
        TreeChangeBracket bracket(items.first()->ParentMainFile(), [this](bool b) { Q_EMIT changing(b); });
        for (DataNode* d : items) {
            ContainerNode* f = commandFolder(d->ParentData());
            if (!f) continue;
            DataNode* prev = nullptr;
            // MoveAfter(prev, d) puts d after prev, nullptr meaning the front. With toEnd, up goes
            // to the front and down after the last child. One step up goes after the node two
            // above, or after the last child when d is first; one step down goes after the next
            // sibling, or to the front when d is last. A, B, C with C up gives prev = A, so A, C,
            // B.
            if (ctrl) prev = up ? nullptr : f->LastChild();
            else if (up) prev = d->PrevData() ? d->PrevData()->PrevData() : f->LastChild();
            else prev = d->NextData() ? d->NextData() : nullptr;
            // Skips moves that would leave d where it is: after itself, already first for a move
            // to the front, or already right after prev.
            if (prev == d || (prev == nullptr && f->FirstChild() == d) || (prev && prev->NextData() == d)) continue;
            f->MoveAfter(prev, d);
        }
    }
    // The original tree order is put back for the selection.
    if (!up) std::reverse(items.begin(), items.end());
    host_->SelectItems(items);
    reportSkipped(skipped);
    UpdateState();
}

void NodeCommands::FillSortMenu(QMenu* menu)
{
    menu->setTitle(MwText(7657));
    menu->setObjectName(QStringLiteral("SortMenu"));
    menu->addActions({SortAscAct, SortDescAct});
    // By name, autotext or text: alphabetically either way, or by length.
    static const int fieldText[] = {7658, 7659, 7660};
    static const int kindText[] = {6608, 6609, 7661, 7662};
    // Three fields times four kinds give 12 actions; kinds 1 and 3 sort descending and kinds 2 and
    // 3 by length, so kind 3 is descending by length.
    for (int field = 0; field < 3; ++field) {
        QMenu* sub = menu->addMenu(MwText(fieldText[field]));
        sub->setObjectName(QStringLiteral("SortField%1").arg(field));
        for (int kind = 0; kind < 4; ++kind) {
            QAction* a = sub->addAction(MwText(kindText[kind]));
            a->setObjectName(QStringLiteral("Sort%1_%2").arg(field).arg(kind));
            a->setEnabled(SortAscAct->isEnabled());
            connect(SortAscAct, &QAction::enabledChanged, a, &QAction::setEnabled);
            const bool descending = kind == 1 || kind == 3;
            const SortMethod mode = kind >= 2 ? 1 : 0;
            connect(a, &QAction::triggered, this, [this, descending, field, mode] {
                // The sub-folder switch is read when the action fires, not when the menu is built.
                SortSelected(descending, SortBy(field), mode, SortSubfoldersAct->isChecked());
            });
        }
    }
    menu->addSeparator();
    menu->addAction(SortSubfoldersAct);
}

void NodeCommands::SortSelected(bool descending) { SortSelected(descending, 0, 0, SortSubfoldersAct->isChecked()); }

void NodeCommands::SortSelected(bool descending, SortBy field, SortMethod mode, bool recursive)
{
    const QList<DataNode*> items = host_->SelectedItems();
    if (items.isEmpty()) return;
    QList<ContainerNode*> folders;
    // When the first item is a folder that is not a file, every selected container is sorted; when
    // it is a file, only that file; otherwise the first item's parent folder.
    if (ContainerNode* f = commandFolder(items.first()); f && !f->IsFile()) {
        for (DataNode* d : items)
            if (ContainerNode* g = commandFolder(d)) folders.append(g);
    } else if (ContainerNode* f = commandFolder(items.first())) {
        folders.append(f);
    } else if (ContainerNode* p = commandFolder(items.first()->ParentData())) {
        folders.append(p);
    }
    int skipped = 0, keptBelow = 0;
    {
        TreeChangeBracket bracket(items.first()->ParentMainFile(), [this](bool b) { Q_EMIT changing(b); });
        for (ContainerNode* f : folders) {
            if (!f->CheckCanSort() || !f->CheckCanChange(false, false)) {
                ++skipped;
                continue;
            }
            // The counts that Sort returns are added up for the message; each sorted folder is
            // expanded to show the result.
            keptBelow += f->Sort(descending ? 1 : 0, recursive, field, mode);
            host_->Expand(f);
        }
    }
    host_->SelectItems(items);
    // Folders below that the user may not change kept their order: said
    // with the selected ones passed over, in one message.
    QStringList said;
    if (skipped > 0) said << SkippedItemsText(skipped);
    if (keptBelow > 0) said << withNumber(8750, keptBelow);
    if (!said.isEmpty()) host_->ShowMessage(said.join(QLatin1Char('\n')));
    UpdateState();
}

DataNode* NodeCommands::MakeCounterVariable(DataNode* phrase, int start, int increment)
{
    ContainerNode* f = commandFolder(phrase->ParentData());
    if (!f || !MayRemoveNode(phrase)) return nullptr;
    DataNode* prev = phrase->PrevData();
    // The variable is inserted before the phrase is deleted, so a refused insert leaves the phrase
    // untouched.
    DataNode* v = insertAt(f, prev, NodeType::Variable, MwText(1006));
    if (!v) return nullptr;
    auto* var = static_cast<Variable*>(v);
    var->SetValue(start);
    var->SetIncrement(increment);
    phrase->Delete(false);
    host_->SelectOnly(v);
    Q_EMIT itemCreated(v);
    return v;
}

bool NodeCommands::CheckNewDescription(DataNode* phrase, const QString& text)
{
    if (!phrase || phrase->DataType() != NodeType::Phrase || text.isEmpty()) return false;
    // True when every character is '-' or '_', e.g. "---" or "_-_"; empty text is already refused
    // above.
    const bool dashes = std::all_of(text.begin(), text.end(),
                                    [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_'); });
    ContainerNode* f = commandFolder(phrase->ParentData());
    if (!f || !MayRemoveNode(phrase)) return false;
    if (dashes) {
        DataNode* prev = phrase->PrevData();
        phrase->Delete(false);
        // After the node before it, or at the end of the folder when it was first.
        DataNode* sep = insertAt(f, prev ? prev : f->LastChild(), NodeType::Separator, QStringLiteral("-"));
        if (sep) host_->SelectOnly(sep);
        UpdateState();
        return true;
    }
    bool isNumber = false;
    // Surrounding blanks are ignored, so " 42 " gives start 42, while "4.2" or "42a" is no number
    // and the phrase stays as it is.
    const int start = text.trimmed().toInt(&isNumber);
    if (!isNumber) return false;
    // Only after a Yes does the phrase become a counter starting at that number with increment 1;
    // MakeCounterVariable leaves UpdateState to this caller.
    if (!host_->AskYesNo(MwText(840), MwText(851))) return false;
    const bool made = MakeCounterVariable(phrase, start, 1) != nullptr;
    UpdateState();
    return made;
}
