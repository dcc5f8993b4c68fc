#include "mainwindow/PhraseMenus.h"

#include "components/DPIAwareIcons.h"
#include "engine/HotkeyEngine.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/Texts.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QFont>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QApplication>
#include <QGuiApplication>
#include <QSet>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace {

enum : int {
    txtDeleteQuestion = 7930,
    txtDeleteFolderQuestion = 7931,
    txtPaste = 7494,
    txtPasteWithoutFormat = 8260,
    txtPlaceOnDesktop = 6640,
    txtCopyToClipboard = 8261,
    txtCopyWithoutFormat = 8262,
    txtOpenLink = 8263,
    txtOpenDomain = 8264,
    txtOpenFolder = 1146,
};

bool hasAncestorIn(DataNode* d, const QList<DataNode*>& list)
{
    for (DataNode* p = d->ParentData(); p; p = p->ParentData())
        if (list.contains(p))
            return true;
    return false;
}

// The virtual keys of the mouse buttons (left, right, middle), which the
// hook reports like keys.
bool isMouseButton(quint16 vk)
{
    return vk == 1 || vk == 2 || vk == 4;
}

// The modifier bit (2 Shift, 4 Alt, 8 Ctrl, 16 Win) of a modifier key; 0 others.
quint8 modifierBitOf(quint16 vk)
{
    switch (vk) {
    case 16: case 160: case 161: return ksShift;
    case 17: case 162: case 163: return ksCtrl;
    case 18: case 164: case 165: return ksAlt;
    case 91: case 92: return ksWin;
    default: return 0;
    }
}

void setUpMenu(ExPopupMenu& m)
{
    m.ShowTitleBar = 2;
    m.QuickJumpActive = true;
    m.QuickSearchCount = 0;
    m.QuickSearchMenuText = true;
    // A search typed at the top also finds what the folders hold.
    m.QuickSearchRecursive = true;
    m.SetMaxPopupWidth(800);
    m.HintLength = 1024;
}

} // namespace

PopupBuilderScope::PopupBuilderScope(store::IPopupMenuBuilder* b) : old_(store::services().popupBuilder)
{
    store::services().popupBuilder = b;
}

PopupBuilderScope::~PopupBuilderScope()
{
    store::services().popupBuilder = old_;
}

PhraseMenus::PhraseMenus(HotkeyEngine* hotkeys, QObject* parent) : QObject(parent), hk_(hotkeys)
{
    setUpMenu(CursorPopup);
    setUpMenu(TrayPopup);
    CursorPopup.UseNoOverlapRect = true;
    CursorPopup.StaticHotkeyPosition = 3;
    CursorPopup.OnPopup = [this](ExPopupMenu* m) {
        lastPopup_ = 1;
        if (ExCustomMenuItem* first = m->Items()->FirstVisibleItem())
            m->Items()->Select(first, false);
    };
    CursorPopup.OnHide = [this](ExPopupMenu* m, int reason) {
        borrowKeys(false);
        confirming_ = false;
        blockKeyboard(false);
        foregroundTimer_.stop();
        // Activated, it had the focus: closed without a choice, the focus
        // goes back to the program the menu was for.
        if (std::exchange(activated_, false) && reason == hrClosed && OnTargetToFront)
            OnTargetToFront();
        m->ResetAllFilters();
        MaxPopupWidth = m->MaxPopupWidth();
        MaxPopupItems = m->MaxItems;
        if (options_) {
            options_->maxPopupDescLength = MaxPopupWidth;
            options_->MaxPopupItems = MaxPopupItems;
        }
        if (Log)
            Log(QStringLiteral("CursorPopupHide: %1").arg(reason));
        if (reason != hrSelected && reason != hrReshow) {
            ResetCursorPopupInfo();
            if (auto cancelled = std::exchange(onCancelled_, {})) {
                if (closingForRemoval_)
                    QTimer::singleShot(0, this, cancelled);
                else
                    cancelled();
            }
        }
    };
    TrayPopup.OnPopup = [this](ExPopupMenu*) {
        lastPopup_ = 2;
        insertionMode_ = false;
    };
    TrayPopup.OnHide = [this](ExPopupMenu* m, int) {
        MaxPopupWidth = m->MaxPopupWidth();
        if (options_)
            options_->maxPopupDescLength = MaxPopupWidth;
    };
    CursorPopup.OnSubMenuPopup = [this](ExPopupMenu* p, ExMenuItem* m) {
        if (insertionMode_)
            subMenuPopup(p, m);
    };
    TrayPopup.OnSubMenuPopup = [this](ExPopupMenu* p, ExMenuItem* m) { subMenuPopup(p, m); };
    auto dragStart = [this](ExPopupMenu* p, ExCustomMenuItem* e, QPoint at, ExPopupDragType& t) {
        DragStart(p, e, at, t);
    };
    auto dragEnd = [this](ExPopupMenu* p, ExCustomMenuItem* e, QPoint at, ExPopupDragType t) {
        DragEnd(p, e, at, t);
    };
    TrayPopup.OnDragStart = dragStart;
    TrayPopup.OnDragEnd = dragEnd;
    CursorPopup.OnDragStart = dragStart;
    chooserTimer_.setSingleShot(true);
    connect(&chooserTimer_, &QTimer::timeout, this, [this] { endChooserWait(false); });
    setUpPinning();
    connect(&foregroundTimer_, &QTimer::timeout, this, [this] { checkForeground(); });
    auto entryMenu = [this](DataNode* d, ShiftState shift, QPoint at) { return EntryMenu(d, shift, at); };
    CursorPopup.OnEntryMenu = entryMenu;
    TrayPopup.OnEntryMenu = entryMenu;
    // A click into the search box made the cursor popup active: its window
    // takes the keys now, so the borrowed keys and the keyboard are free.
    CursorPopup.OnActivate = [this](ExPopupMenu*) {
        activated_ = true;
        borrowKeys(false);
        blockKeyboard(false);
    };
}

MenuChoice PhraseMenus::ChoiceAction(quint8 modState, int popupModifier, ExShortcut execKey)
{
    const quint8 execVk = quint8(execKey & 0xFF);
    auto counts = [&](quint8 bit, int modIndex, ExShortcut hkBit) {
        return (modState & bit) && popupModifier != modIndex && !(execKey & hkBit) && modifierBitOf(execVk) != bit;
    };
    const bool shift = counts(ksShift, 1, hkShift);
    const bool ctrl = counts(ksCtrl, 3, hkCtrl);
    if (ctrl)
        return shift ? MenuChoice::CopyPlainText : MenuChoice::CopyAllFormats;
    return shift ? MenuChoice::InsertWithoutFormat : MenuChoice::Insert;
}

bool PhraseMenus::SortsMenuOf(const DataNode* rootData)
{
    if (!rootData || rootData->DataType() != NodeType::Extended)
        return true;
    const int t = static_cast<const SpecialPhraseFile*>(rootData)->ExType();
    return t != 0 && t != 1 && t != 2;
}

QMimeData* PhraseMenus::PhraseDragData(DataNode* data)
{
    auto* phrase = dynamic_cast<Phrase*>(data);
    if (!phrase)
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(phrase->GetPlainText(true));
    if (phrase->IsRichPhrase()) {
        const QString html = phrase->GetHTMLText();
        if (!html.isEmpty())
            mime->setHtml(html);
    }
    return mime;
}

// A folder is dragged by the menu itself and placed on the desktop where it
// is let go; a phrase is dragged as text, which ends a cursor popup once a
// program took it. The drag belongs to the popup, not to the menu window,
// which may go while the drag runs.
void PhraseMenus::DragStart(ExPopupMenu* popup, ExCustomMenuItem* entry, QPoint, ExPopupDragType& type)
{
    if (!entry || !entry->Data || entry->Data->IsTE())
        return;
    if (auto* folder = dynamic_cast<ContainerNode*>(entry->Data)) {
        if (folder->DataType() != NodeType::Extended && OnPlaceFolder && popup != &CursorPopup)
            type = pdtFolder;
        return;
    }
    QMimeData* data = PhraseDragData(entry->Data);
    if (!data)
        return;
    type = pdtItem;
    if (Log)
        Log(QStringLiteral("OLE Drag"));
    QPointer<QDrag> drag = new QDrag(popup);
    drag->setMimeData(data);
    const Qt::DropAction done = RunDrag ? RunDrag(drag) : drag->exec(Qt::CopyAction);
    if (drag)
        drag->deleteLater();
    // After the menu window's own mouse event has returned.
    if (popup == &CursorPopup && done != Qt::IgnoreAction)
        QTimer::singleShot(0, this, [this] { CursorPopup.Hide(hrClosed); });
}

void PhraseMenus::DragEnd(ExPopupMenu*, ExCustomMenuItem* entry, QPoint at, ExPopupDragType type)
{
    auto* folder = entry ? dynamic_cast<ContainerNode*>(entry->Data) : nullptr;
    if (type == pdtFolder && folder && OnPlaceFolder)
        OnPlaceFolder(folder, at);
}

// A folder's "insert" entry is the last of its static entries (the main
// phrase file's is the tray's "new phrase" entry); it reads 712 while open.
void PhraseMenus::subMenuPopup(ExPopupMenu* popup, ExMenuItem* menu)
{
    auto* folder = menu ? dynamic_cast<ContainerNode*>(menu->Data) : nullptr;
    if (!folder || folder->DataType() == NodeType::Extended || !folder->ShowInsertMenu())
        return;
    ExCustomMenuItem* insert = nullptr;
    if (main_ && folder == main_->MainFile())
        insert = popup == &TrayPopup ? newPhraseMenu_ : nullptr;
    else if (menu->StaticCount() > 0)
        insert = menu->StaticItem(menu->StaticCount() - 1);
    if (auto* m = dynamic_cast<ExMenuItem*>(insert))
        m->setMenuText(MwText(712));
}

void PhraseMenus::ShowNewPhraseMenu(bool on, const QString& keyText)
{
    ExMenuItem* root = TrayPopup.Items();
    if (!on) {
        root->StaticClear();
        newPhraseMenu_ = nullptr;
        return;
    }
    if (newPhraseMenu_)
        return;
    auto* entry = new ExMenuItem();
    entry->SetCaption(TrayPopup.CapIndex(), MwText(713));
    entry->SetCaption(3, keyText);
    entry->OnClick = [this](ExCustomMenuItem*) {
        if (OnNewPhrase)
            QTimer::singleShot(0, this, [this] {
                if (OnNewPhrase)
                    OnNewPhrase();
            });
    };
    entry->OnRightClick = [this] {
        ClosePopups();
        if (OnNewPhraseRightClick)
            OnNewPhraseRightClick();
    };
    const int n = root->StaticCount();
    auto isSub = [root](int i) { return root->StaticItem(i)->IsFolder(); };
    if (n == 0 || (n == 1 && !isSub(0)))
        root->StaticAdd(entry);
    else
        root->StaticInsert(isSub(0) ? 0 : 1, entry);
    newPhraseMenu_ = entry;
}

namespace {
// Whether the menu tree below root holds this very entry (compared, never read).
ExMenuItem* parentHolding(ExMenuItem* root, const ExCustomMenuItem* entry)
{
    for (int i = 0; i < root->OwnChildCount(); ++i) {
        ExCustomMenuItem* c = root->Child(i);
        if (c == entry)
            return root;
        if (auto* sub = dynamic_cast<ExMenuItem*>(c))
            if (ExMenuItem* p = parentHolding(sub, entry))
                return p;
    }
    return nullptr;
}

bool holdsData(const ContainerNode* root, const DataNode* data)
{
    for (DataNode* c = root->FirstChild(); c; c = c->NextData())
        if (c == data || (c->IsContainer() && holdsData(static_cast<const ContainerNode*>(c), data)))
            return true;
    return false;
}
} // namespace

QString PhraseMenus::DeleteQuestion(const DataNode* data)
{
    const bool folder = data->IsContainer();
    return MwText(folder ? txtDeleteFolderQuestion : txtDeleteQuestion).arg(data->Description());
}

bool PhraseMenus::askInFront(const QString& caption, const QString& text)
{
    if (!AskYesNo)
        return false;
    // The popup steps aside and lets the keyboard go, so that the question
    // is in front and its keys (Alt+Y, Return, Esc) reach it.
    lendKeyboard(true);
    CursorPopup.StepAside(true);
    // The question comes up while another program is in front: it is
    // brought forward once it shows.
    auto* front = new QTimer(this);
    front->setInterval(50);
    connect(front, &QTimer::timeout, this, [front, tries = 0]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && !w->isActiveWindow()) {
            w->raise();
            w->activateWindow();
        }
        if ((w && w->isActiveWindow()) || ++tries >= 40)
            front->stop();
    });
    front->start();
    const bool yes = AskYesNo(caption, text);
    delete front;
    if (CursorPopup.PopupVisible())
        CursorPopup.StepAside(false);
    lendKeyboard(false);
    return yes;
}

void PhraseMenus::lendKeyboard(bool on)
{
    if (on) {
        asking_ = true;
        lentBlocked_ = keyboardBlocked_;
        lentBorrowed_ = !borrowed_.empty();
        blockKeyboard(false);
        borrowKeys(false);
        return;
    }
    asking_ = false;
    if (!CursorPopup.PopupVisible())
        return;
    if (std::exchange(lentBorrowed_, false))
        borrowKeys(true);
    if (std::exchange(lentBlocked_, false))
        blockKeyboard(true);
}

void PhraseMenus::DeletePopupItem(ExCustomMenuItem* entry)
{
    // A search's copy stands for an entry of a submenu: that entry goes.
    ExCustomMenuItem* real = entry && entry->fRealMenu ? entry->fRealMenu : entry;
    ExPopupMenu* popup = real ? real->ParentPopup() : nullptr;
    DataNode* data = real ? real->Data : nullptr;
    if (data && popup) {
        const bool yes = askInFront(MwText(824), DeleteQuestion(data));
        // The menu and the phrases may have changed while the question was
        // open: both are looked for again, by address only.
        bool deleted = false;
        if (yes && OnDeleteItem && parentHolding(popup->Items(), real) && (!main_ || holdsData(main_, data))) {
            deleting_ = data;
            deleted = OnDeleteItem(data);
            deleting_ = nullptr;
        }
        if (deleted) {
            // The entry goes with its phrase, and with it every copy a
            // search made of it or of what it holds.
            if (ExMenuItem* parent = parentHolding(popup->Items(), real))
                parent->Delete(parent->IndexOf(real));
            if (Log)
                Log(QStringLiteral("CursorPopup: deleted"));
        }
    }
    if (OnTargetToFront)
        OnTargetToFront();
}

PhraseMenus::~PhraseMenus()
{
    delete dataMenu_;
    borrowKeys(false);
    blockKeyboard(false);
    AttachMainFile(nullptr);
}

void PhraseMenus::AttachMainFile(PhraseRoot* main)
{
    if (main_ && main_ != main) {
        main_->OnPopupItemClick = nullptr;
        main_->OnInsertMenuClick = nullptr;
        main_->OnPopupItemHint = nullptr;
        main_->RemoveObserver(this);
        pendingChoices_.clear();
    }
    main_ = main;
    if (!main_)
        return;
    main_->AddObserver(this);
    main_->OnPopupItemClick = [this](store::IPopupItem* item, DataNode* data) {
        // An entry of a floating toolbar: the phrase goes to the toolbar's owner.
        auto* entry = dynamic_cast<ExCustomMenuItem*>(item);
        if (entry && entry->ParentPopup() && entry->ParentPopup()->ToolbarMode()) {
            toolbarClick(data);
            return;
        }
        itemClick(data);
    };
    main_->OnInsertMenuClick = [this](store::IPopupItem*, DataNode* data) {
        insertMenuClick(dynamic_cast<ContainerNode*>(data));
    };
    // A phrase's hint is its plain text, its macros previewed when a
    // preview is set.
    main_->OnPopupItemHint = [this](DataNode* data, QString& text) {
        if (PreviewHint)
            text = PreviewHint(data, text);
    };
}

namespace {
// The node and everything below it.
void collectSubtree(const DataNode* node, QSet<const DataNode*>& out)
{
    out.insert(node);
    if (node->IsContainer())
        for (const DataNode* c = static_cast<const ContainerNode*>(node)->FirstChild(); c; c = c->NextData())
            collectSubtree(c, out);
}

// Whether the menu, its entries (a search's copies too), its static entries
// or anything below them stands for one of the nodes (compared, never read).
bool showsAnyOf(const ExMenuItem* menu, const QSet<const DataNode*>& nodes)
{
    if (menu->Data && nodes.contains(menu->Data))
        return true;
    auto shows = [&nodes](const ExCustomMenuItem* e) {
        if (auto* sub = dynamic_cast<const ExMenuItem*>(e))
            return showsAnyOf(sub, nodes);
        return e->Data && nodes.contains(e->Data);
    };
    for (int i = 0; i < menu->ChildCount(); ++i)
        if (shows(menu->Child(i)))
            return true;
    for (int i = 0; i < menu->StaticCount(); ++i)
        if (shows(menu->StaticItem(i)))
            return true;
    return false;
}

// Whether a menu's root stands for any node: its own, an entry's, a static
// entry's (entries stay after the menu closes until it is filled again).
bool standsForNodes(const ExMenuItem* root)
{
    if (root->Data || root->ChildCount() > 0)
        return true;
    for (int i = 0; i < root->StaticCount(); ++i) {
        const ExCustomMenuItem* e = root->StaticItem(i);
        if (e->Data)
            return true;
        if (auto* sub = dynamic_cast<const ExMenuItem*>(e); sub && standsForNodes(sub))
            return true;
    }
    return false;
}
} // namespace

void PhraseMenus::nodeAboutToBeRemoved(DataNode* node, DataNode*, int)
{
    // A reload announces every node of its file: with no menu standing for
    // any node and no choice on its way there is nothing to look for.
    if (pendingChoices_.empty() && !standsForNodes(CursorPopup.Items()) && !standsForNodes(TrayPopup.Items()))
        return;
    QSet<const DataNode*> going;
    collectSubtree(node, going);
    for (ExPopupMenu* popup : {&CursorPopup, &TrayPopup}) {
        if (popup == &CursorPopup && node == deleting_)
            continue;
        if (showsAnyOf(popup->Items(), going))
            letGoOfEntries(*popup);
    }
    std::erase_if(pendingChoices_, [&going](const DataNode* d) { return going.contains(d); });
    if (going.contains(dataMenuPhrase_))
        dataMenuPhrase_ = nullptr;
}

// Nothing the menu shows may be reached any more: the menu closes (its
// submenus and hint with it) and its entries go at once; the tray popup
// keeps its "new phrase" entry.
void PhraseMenus::letGoOfEntries(ExPopupMenu& popup)
{
    if (Log)
        Log(QStringLiteral("%1: closed, its phrases removed").arg(&popup == &CursorPopup ? "CursorPopup" : "TrayPopup"));
    closingForRemoval_ = true;
    popup.Hide(hrClosed);
    closingForRemoval_ = false;
    ExMenuItem* root = popup.Items();
    root->Clear();
    if (&popup == &CursorPopup)
        root->StaticClear();
    root->Data = nullptr;
}

bool PhraseMenus::takeChoice(DataNode* data)
{
    const auto it = std::find(pendingChoices_.begin(), pendingChoices_.end(), data);
    if (it == pendingChoices_.end())
        return false;
    pendingChoices_.erase(it);
    return true;
}

void PhraseMenus::SetResizeHints(const QString& width, const QString& widthMax, const QString& entries,
                                  const QString& allEntries)
{
    // A menu's side edges (V) change its width, its top and bottom (H) the
    // entries it shows.
    for (ExPopupMenu* p : {&CursorPopup, &TrayPopup}) {
        p->ResizeHintV = width;
        p->ResizeHintVmax = widthMax;
        p->ResizeHintH = entries;
        p->ResizeHintHmax = allEntries;
    }
}

void PhraseMenus::SetFloatingHints(bool on)
{
    CursorPopup.ShowItemHints = on;
    TrayPopup.ShowItemHints = on;
    if (!on) {
        CursorPopup.HideHint();
        TrayPopup.HideHint();
    }
}

namespace {
bool holdsFolder(const ContainerNode* root, const ContainerNode* folder)
{
    if (root == folder)
        return true;
    for (DataNode* c = root->FirstChild(); c; c = c->NextData())
        if (c->IsContainer() && holdsFolder(static_cast<const ContainerNode*>(c), folder))
            return true;
    return false;
}
} // namespace

ContainerNode* PhraseMenus::PinnableFolder(const ExMenuItem* menu)
{
    auto* folder = menu ? dynamic_cast<ContainerNode*>(menu->Data) : nullptr;
    return folder && folder->DataType() != NodeType::Extended ? folder : nullptr;
}

void PhraseMenus::setUpPinning()
{
    // The tray popup never offers pinning.
    TrayPopup.OnGetCanPin = [](ExPopupMenu*, ExMenuItem*, bool& can) { can = false; };
    // A folder's menu of the cursor popup pinned (its pin button, or moved
    // away by its title): the popup closes without a choice and the folder
    // goes on the desktop as a floating toolbar where its menu stood.
    CursorPopup.OnGetCanPin = [this](ExPopupMenu*, ExMenuItem* m, bool& can) {
        can = OnPlaceFolder && PinnableFolder(m);
    };
    CursorPopup.OnPinClick = [this](ExMenuItem* m) {
        ContainerNode* folder = PinnableFolder(m);
        if (!folder || !OnPlaceFolder)
            return;
        const QPoint at = m->Form() ? m->Form()->pos() : QPoint();
        QTimer::singleShot(0, this, [this, folder, at] {
            CursorPopup.Hide(hrClosed);
            if (main_ && holdsFolder(main_, folder) && OnPlaceFolder)
                OnPlaceFolder(folder, at);
        });
    };
}

// The entry's menu closes first; the folder may be gone by the time the
// posted call runs, so it is looked for in the tree again.
void PhraseMenus::insertMenuClick(ContainerNode* folder)
{
    if (!folder || !OnInsertNewPhrase)
        return;
    QTimer::singleShot(0, this, [this, folder] {
        if (main_ && holdsFolder(main_, folder) && OnInsertNewPhrase)
            OnInsertNewPhrase(folder);
    });
}

quint8 PhraseMenus::ShortcutKey(int type, int n)
{
    switch (type) {
    case 1: return n >= 1 && n <= 9 ? quint8(48 + n) : 0;
    case 2: return n >= 1 && n <= 9 ? quint8(96 + n) : 0;
    case 3: return n >= 1 && n <= 26 ? quint8(64 + n) : 0;
    case 4: return n >= 1 && n <= 12 ? quint8(111 + n) : 0;
    default: return 0;
    }
}

int PhraseMenus::ShortcutPosition(int type, quint8 key)
{
    for (int n = 1; n <= 26; ++n)
        if (ShortcutKey(type, n) == key && key != 0)
            return n - 1;
    return -1;
}

void PhraseMenus::fill(ExPopupMenu& menu, const QList<DataNode*>& in, const QString& app, const QString& title,
                        bool createNew)
{
    PopupBuilderScope scope(&menu);
    ExMenuItem* root = menu.Items();
    root->Clear();
    root->StaticClear();
    root->Data = nullptr;
    // An item whose folder is also offered shows only inside that folder.
    QList<DataNode*> items;
    for (DataNode* d : in)
        if (d && !hasAncestorIn(d, in))
            items << d;
    if (items.size() == 1 && items.front()->IsContainer()) {
        static_cast<ContainerNode*>(items.front())->NewFolderMenu(root, app, title, createNew);
        return;
    }
    int phrases = 0;
    for (DataNode* d : items) {
        store::IPopupItem* entry = d->GenMenuItem();
        auto* e = dynamic_cast<ExCustomMenuItem*>(entry);
        if (!e)
            continue;
        d->UpdatePopupItem(entry);
        if (d->IsContainer()) {
            static_cast<ContainerNode*>(d)->NewFolderMenu(entry, app, title, createNew);
            root->Add(e);
        } else {
            // Phrases before the folders, in the order they were found.
            root->InsertAt(phrases++, e);
        }
    }
}

void PhraseMenus::ShowPhrasePopup(QRect caret, const QList<DataNode*>& items, const QString& app,
                                   const QString& title, ChosenFn onChosen, std::function<void()> onCancelled)
{
    showCursorPopup(caret, items, app, title, std::move(onChosen), std::move(onCancelled), false);
}

void PhraseMenus::ShowConfirmPopup(QRect caret, DataNode* item, const QString& app, const QString& title,
                                    ChosenFn onChosen)
{
    showCursorPopup(caret, {item}, app, title, std::move(onChosen), {}, true);
}

void PhraseMenus::showCursorPopup(QRect caret, const QList<DataNode*>& items, const QString& app,
                                   const QString& title, ChosenFn onChosen, std::function<void()> onCancelled,
                                   bool confirm)
{
    // One chooser at a time: the tray popup goes, and a menu that still
    // waits for its choice is answered first.
    TrayPopup.Hide(hrClosed);
    auto replaced = std::exchange(onCancelled_, {});
    CursorPopup.Hide(hrReshow);
    if (replaced)
        replaced();
    if (items.isEmpty()) {
        endChooserWait(false);
        if (onCancelled)
            onCancelled();
        return;
    }
    onCancelled_ = std::move(onCancelled);
    insertionMode_ = true;
    confirming_ = confirm;
    onChosen_ = std::move(onChosen);
    readOptions();
    CursorPopup.SetMaxPopupWidth(MaxPopupWidth);
    CursorPopup.MaxItems = std::max(0, MaxPopupItems);
    CursorPopup.ExecuteKey = ExecKey ? ExecKey : ExShortcut(13);
    CursorPopup.QuickSearchCount = PopupSearchCount;
    fill(CursorPopup, items, app, title, true);
    ExMenuItem* root = CursorPopup.Items();
    if (root->ChildCount() == 0) {
        endChooserWait(false);
        if (auto cancelled = std::exchange(onCancelled_, {}))
            cancelled();
        return;
    }
    CursorPopup.ClearStaticHotkeys();
    const int keys = PopupShortcutType == 1 || PopupShortcutType == 2 ? 9 : PopupShortcutType == 3 ? 26 : 12;
    for (int n = 1; PopupShortcutType > 0 && n <= keys; ++n)
        CursorPopup.AddStaticHotkey(ShortcutKey(PopupShortcutType, n));
    if (SortPopupMode > 0 && SortsMenuOf(root->Data))
        CursorPopup.Sort(root, SortPopupMode, SortPopupCol, SortPopupDir, true);
    CursorPopup.NoOverlapRect = caret;
    const QPoint anchor(caret.left(), caret.bottom() + 1);
    borrowKeys(true);
    if (Log)
        Log(QStringLiteral("ShowPhrasePopup: %1 entries").arg(root->ChildCount()));
    CursorPopup.Popup(anchor, 0, psmPassive);
    if (CursorPopup.PopupVisible()) {
        // A confirmation lets the user type on: the keyboard is not the menu's.
        blockKeyboard(!confirming_);
        foregroundAtShow_ = ForegroundWindow ? ForegroundWindow() : 0;
        if (ForegroundWindow)
            foregroundTimer_.start(ForegroundWatchMs);
    }
    endChooserWait(CursorPopup.PopupVisible());
}

void PhraseMenus::readOptions()
{
    if (!options_)
        return;
    const OptionProperties& o = *options_;
    PopupShortcutType = o.PopupShortcutType;
    PopupModifier = o.PopupModifier;
    SortPopupMode = o.SortPopupMode;
    SortPopupCol = o.SortPopupCol;
    SortPopupDir = o.SortPopupDir;
    PopupSearchCount = o.PopupSearchCount;
    MaxPopupItems = o.MaxPopupItems;
    // 0: never set; the menus keep their own width.
    if (o.maxPopupDescLength > 0)
        MaxPopupWidth = o.maxPopupDescLength;
    ExecKey = o.ExecKey;
}

bool PhraseMenus::isBorrowed(quint16 word) const
{
    return std::find(borrowed_.begin(), borrowed_.end(), word) != borrowed_.end();
}

// The keys kept while the menu was on its way go to it, or, when none came,
// on to the other program.
void PhraseMenus::endChooserWait(bool menuShown)
{
    if (!chooserPending_)
        return;
    chooserPending_ = false;
    chooserTimer_.stop();
    std::vector<HeldKey> keys = std::exchange(held_, {});
    if (!menuShown) {
        if (!CursorPopup.PopupVisible())
            borrowKeys(false);
        if (Log && !keys.empty())
            Log(QStringLiteral("CursorPopup: no menu, %1 kept keys returned").arg(keys.size()));
        // Modifiers were never kept from it.
        for (const HeldKey& k : keys)
            if (OnReturnKey && !modifierBitOf(k.vk))
                OnReturnKey(k.vk, k.down);
        return;
    }
    for (const HeldKey& k : keys) {
        if (k.down) {
            bool handled = false;
            ProcessPopupKey(k.vk, k.mods, handled);
        } else {
            ProcessPopupKeyUp(k.vk);
        }
    }
}

void PhraseMenus::ShowTrayPopup(QPoint at, const QList<DataNode*>& items, ChosenFn onChosen)
{
    // One chooser at a time: an open cursor popup is cancelled first (its
    // waiting {#insert} gets its answer).
    CursorPopup.Hide(hrClosed);
    TrayPopup.Hide(hrReshow);
    onChosen_ = std::move(onChosen);
    readOptions();
    TrayPopup.SetMaxPopupWidth(MaxPopupWidth);
    TrayPopup.ExecuteKey = ExecKey ? ExecKey : ExShortcut(13);
    TrayPopup.QuickSearchCount = PopupSearchCount;
    {
        PopupBuilderScope scope(&TrayPopup);
        ExMenuItem* root = TrayPopup.Items();
        root->Clear();
        root->Data = nullptr;
        for (DataNode* d : items) {
            store::IPopupItem* entry = d ? d->GenMenuItem() : nullptr;
            auto* e = dynamic_cast<ExCustomMenuItem*>(entry);
            if (!e)
                continue;
            d->UpdatePopupItem(entry);
            if (d->IsContainer())
                static_cast<ContainerNode*>(d)->NewFolderMenu(entry, QString(), QString(), true);
            root->Add(e);
        }
    }
    if (TrayPopup.Items()->ChildCount() == 0)
        return;
    if (Log)
        Log(QStringLiteral("ShowTrayPopup: %1 entries").arg(TrayPopup.Items()->ChildCount()));
    TrayPopup.Popup(at, 0, psmNormal);
}

void PhraseMenus::itemClick(DataNode* data)
{
    const int held = choiceMods_ >= 0 ? choiceMods_ : (HeldModifiers ? HeldModifiers() : 0);
    choiceMods_ = -1;
    if (!data || !onChosen_)
        return;
    const ExPopupMenu& popup = lastPopup_ == 2 ? TrayPopup : CursorPopup;
    const MenuChoice action = data->DataType() == NodeType::Phrase
                                     ? ChoiceAction(quint8(held), PopupModifier, popup.ExecuteKey)
                                     : MenuChoice::Insert;
    // A copy answers the cursor popup's chooser as cancelled; so does an
    // insertion whose phrase went before it could run.
    std::function<void()> cancelled;
    if (lastPopup_ != 2)
        cancelled = std::exchange(onCancelled_, {});
    if (Log)
        Log(lastPopup_ == 2 ? QStringLiteral("TrayPopup: chosen") : QStringLiteral("CursorPopup: chosen"));
    runChoice(data, action, onChosen_, std::move(cancelled));
}

void PhraseMenus::toolbarClick(DataNode* data)
{
    if (!data || !OnToolbarChosen)
        return;
    const int held = HeldModifiers ? HeldModifiers() : 0;
    const MenuChoice action = data->DataType() == NodeType::Phrase
                                     ? ChoiceAction(quint8(held), PopupModifier, TrayPopup.ExecuteKey)
                                     : MenuChoice::Insert;
    if (Log)
        Log(QStringLiteral("Toolbar: chosen"));
    runChoice(data, action, OnToolbarChosen, {});
}

void PhraseMenus::runChoice(DataNode* data, MenuChoice action, ChosenFn chosen, std::function<void()> cancelled)
{
    pendingChoices_.push_back(data);
    if (action == MenuChoice::CopyAllFormats || action == MenuChoice::CopyPlainText) {
        const bool all = action == MenuChoice::CopyAllFormats;
        QTimer::singleShot(0, this, [this, data, all, cancelled = std::move(cancelled)] {
            if (takeChoice(data) && OnCopy)
                OnCopy(data, all);
            if (cancelled)
                cancelled();
        });
        return;
    }
    const bool plain = action == MenuChoice::InsertWithoutFormat;
    QTimer::singleShot(0, this, [this, chosen = std::move(chosen), data, plain, cancelled = std::move(cancelled)] {
        if (takeChoice(data))
            chosen(data, plain);
        else if (cancelled)
            cancelled();
    });
}

void PhraseMenus::borrowKeys(bool on)
{
    if (!hk_)
        return;
    if (!on) {
        for (quint16 w : borrowed_)
            hk_->hke_UnregisterHotkey(w, nullptr);
        borrowed_.clear();
        return;
    }
    if (!borrowed_.empty())
        return;
    borrowed_.push_back(27);
    if (!confirming_)
        for (quint8 k : {33, 34, 35, 36, 37, 38, 39, 40, 46})
            borrowed_.push_back(k);
    // Enter and the item keys also with Ctrl and Shift: they copy or drop
    // the formatting of the phrase chosen.
    std::vector<quint8> choosing{13};
    if (ExecKey != 0 && ExecKey != 13)
        borrowed_.push_back(ExecKey);
    for (int n = 1; PopupShortcutType > 0 && !confirming_; ++n) {
        const quint8 k = ShortcutKey(PopupShortcutType, n);
        if (!k)
            break;
        choosing.push_back(k);
    }
    for (quint8 k : choosing)
        for (quint16 mods : {0, int(hkShift), int(hkCtrl), int(hkShift | hkCtrl)})
            borrowed_.push_back(quint16(k | mods));
    for (quint16 w : borrowed_)
        hk_->hke_RegisterHotkey(w, nullptr);
}

bool PhraseMenus::ProcessPopupKey(quint16 key, quint8 modState, bool& handled)
{
    handled = false;
    // While a question of the menu is open its keys go to the question.
    if (asking_)
        return true;
    const quint16 word = KeyStateToExShortcut(quint8(key), modState);
    if (!CursorPopup.PopupVisible()) {
        if (chooserPending_ && isBorrowed(word)) {
            held_.push_back({key, modState, true});
            handled = true;
            return false;
        }
        // A hotkey that several phrases share opens the menu: its keys are
        // the menu's from now on, however fast they follow.
        if (hk_ && !chooserPending_ && hk_->SlotCount_(word) > 1 && hk_->IsActiveHotkey(word, HotkeyDataState::hdsAny)) {
            chooserPending_ = true;
            held_.clear();
            readOptions();
            borrowKeys(true);
            chooserTimer_.start(ChooserWaitMs);
        }
        return true;
    }
    if (CursorPopup.PopupShowMode() != psmPassive)
        return true;
    // The user types on instead of confirming: the menu goes, the key
    // reaches the other program. A mouse button is no typing: a click on
    // the menu chooses, one elsewhere closes it (MouseDownAt).
    if (confirming_ && key != 27 && key != 13 && word != CursorPopup.ExecuteKey && !modifierBitOf(key)
        && !isMouseButton(key)) {
        if (Log)
            Log(QStringLiteral("CursorPopup: typed on, not confirmed"));
        CursorPopup.Hide(hrClosed);
        return true;
    }
    ExMenuItem* menu = CursorPopup.CurrentMenu() ? CursorPopup.CurrentMenu() : CursorPopup.Items();
    const bool active = hk_ && hk_->IsActiveHotkey(word, HotkeyDataState::hdsAny);
    auto consume = [&handled] {
        handled = true;
        return false;
    };
    if (key == 27) {
        // Esc closes the menu at the caret; nothing reaches the program.
        CursorPopup.Hide(hrClosed);
        return active ? consume() : true;
    }
    if ((modState & 2) && (key == 38 || key == 40)) {
        CursorPopup.Hide(hrClosed);
        return consume();
    }
    if (!active) {
        if (key >= 37 && key <= 40)
            CursorPopup.Hide(hrClosed);
        return true;
    }
    switch (key) {
    case 33: menu->ScrollPageUp(); return consume();
    case 34: menu->ScrollPageDown(); return consume();
    case 35: menu->ScrollToBottom(); return consume();
    case 36: menu->ScrollToTop(); return consume();
    case 37: menu->BackToPreviousMenu(); return consume();
    case 38: menu->SelectPrev(); return consume();
    case 39: menu->ShowSubitemsFromCurrent(); return consume();
    case 40: menu->SelectNext(); return consume();
    default: break;
    }
    if (key == 13 || word == CursorPopup.ExecuteKey) {
        // A folder opens at once; a phrase goes in once the key and its
        // modifiers are up, like an item key's: while the key is held the
        // hook's grab of it takes every key of the keyboard, the ones the
        // insertion types (the autotext's removal, the paste) as well.
        menu->FlushSearch();
        auto* sel = dynamic_cast<ExMenuItem*>(menu->SelectedItem());
        if (sel && sel->IsFolder()) {
            menu->ShowSubitemsFromCurrent();
        } else if (menu->SelectedItem()) {
            chooseOnceUp(key, modState);
        }
        return consume();
    }
    if (key == 46 && (modState & (ksShift | ksCtrl | ksAlt | ksWin)) == 0) {
        // The entry the user sees selected: a search typed a moment ago first.
        menu->FlushSearch();
        DeletePopupItem(menu->SelectedItem());
        return consume();
    }
    const int pos = ShortcutPosition(PopupShortcutType, quint8(key));
    if (pos >= 0) {
        // Executed when the key and its modifiers are up, so that nothing
        // is held while the phrase is typed.
        if (menu->SelectFromCurrent(pos, false)) {
            chooseOnceUp(key, modState);
        }
        return consume();
    }
    return true;
}

void PhraseMenus::blockKeyboard(bool on)
{
    if (on == keyboardBlocked_)
        return;
    keyboardBlocked_ = on;
    if (Log)
        Log(on ? QStringLiteral("CursorPopup: keyboard blocked") : QStringLiteral("CursorPopup: keyboard released"));
    if (OnBlockKeyboard)
        OnBlockKeyboard(on);
}

bool PhraseMenus::isOwnWindow(quint64 window) const
{
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [window](const QWindow* w) { return w->handle() && quint64(w->winId()) == window; });
}

// The user turned to another window: the popup gives up its keys.
void PhraseMenus::checkForeground()
{
    if (!CursorPopup.PopupVisible()) {
        foregroundTimer_.stop();
        return;
    }
    const quint64 now = ForegroundWindow ? ForegroundWindow() : 0;
    if (asking_ || now == 0 || now == foregroundAtShow_ || isOwnWindow(now))
        return;
    if (Log)
        Log(QStringLiteral("CursorPopup: another window in front"));
    CursorPopup.Hide(hrClosed);
}

void PhraseMenus::MouseDownAt(QPoint screenPos)
{
    if (asking_ || !CursorPopup.PopupVisible())
        return;
    const QWidget* under = QApplication::widgetAt(screenPos);
    const QWidget* top = under ? under->window() : nullptr;
    if (top && (CursorPopup.IsOwnWindow(top) || top == CursorPopup.HintWindow()))
        return;
    if (Log)
        Log(QStringLiteral("CursorPopup: click elsewhere"));
    CursorPopup.Hide(hrClosed);
}

bool PhraseMenus::ProcessPopupChar(QChar c, quint16 vk, quint8 modState)
{
    // A confirmation searches nothing: what is typed is the other program's.
    if (asking_ || confirming_ || !CursorPopup.PopupVisible() || CursorPopup.PopupShowMode() != psmPassive)
        return false;
    // The key already acted (an item key, Enter, an arrow...), or a control
    // character other than Backspace: nothing more to do with it.
    const quint16 word = KeyStateToExShortcut(quint8(vk), modState);
    if (isBorrowed(word) || ShortcutPosition(PopupShortcutType, quint8(vk)) >= 0 ||
        (c.unicode() < 32 && c.unicode() != 8))
        return true;
    ExMenuItem* menu = CursorPopup.CurrentMenu() ? CursorPopup.CurrentMenu() : CursorPopup.Items();
    menu->DoChar(c);
    return true;
}

void PhraseMenus::chooseOnceUp(quint16 key, quint8 modState)
{
    pressedKey_ = quint8(key);
    pressedMods_ = modState & (ksShift | ksCtrl | ksAlt | ksWin);
    pressedChoice_ = modState;
    if (Log)
        Log(QStringLiteral("CursorPopup: chosen once the key is up"));
}

void PhraseMenus::executeFromKeys(ExMenuItem* menu)
{
    // A search typed a moment ago shows its entries first.
    menu->FlushSearch();
    auto* sel = dynamic_cast<ExMenuItem*>(menu->SelectedItem());
    if (sel && sel->IsFolder()) {
        choiceMods_ = -1;
        menu->ShowSubitemsFromCurrent();
    } else if (menu->SelectedItem()) {
        menu->ExecuteSelected();
    }
    choiceMods_ = -1;
}

void PhraseMenus::ProcessPopupKeyUp(quint16 key)
{
    if (chooserPending_ && !CursorPopup.PopupVisible()) {
        const bool keptDown = std::any_of(held_.begin(), held_.end(), [key](const HeldKey& k) { return k.vk == key; });
        if (keptDown || modifierBitOf(key))
            held_.push_back({key, 0, false});
        return;
    }
    if (pressedKey_ == 0 && pressedMods_ == 0)
        return;
    pressedMods_ = quint8(pressedMods_ & ~modifierBitOf(key));
    if (key == pressedKey_)
        pressedKey_ = 0;
    if (pressedKey_ != 0 || pressedMods_ != 0 || !CursorPopup.PopupVisible())
        return;
    ExMenuItem* menu = CursorPopup.CurrentMenu() ? CursorPopup.CurrentMenu() : CursorPopup.Items();
    choiceMods_ = pressedChoice_;
    executeFromKeys(menu);
}

void PhraseMenus::ResetCursorPopupInfo()
{
    if (Log)
        Log(QStringLiteral("ResetCursorPopupInfo"));
    pressedKey_ = 0;
    pressedMods_ = 0;
    choiceMods_ = -1;
    lastPopup_ = 0;
    insertionMode_ = false;
    // The entries go once the menu's own handling has returned.
    QTimer::singleShot(0, this, [this] {
        if (CursorPopup.PopupVisible())
            return;
        CursorPopup.Items()->Clear();
        CursorPopup.Items()->StaticClear();
        CursorPopup.Items()->Data = nullptr;
    });
}

void PhraseMenus::ClosePopups()
{
    CursorPopup.Hide(hrClosed);
    TrayPopup.Hide(hrClosed);
}

// ---- the data menu of an item

QString PhraseMenus::LinkToOpen(int kind, const QString& link, LinkTarget what)
{
    if (link.isEmpty())
        return QString();
    switch (what) {
    case LinkTarget::Link:
        switch (kind) {
        case 0: return QStringLiteral("mailto:") + link;
        case 1: {
            for (const char* scheme : {"http://", "https://", "ftp://"})
                if (link.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
                    return link;
            return QStringLiteral("http://") + link;
        }
        case 3:
            // A file: the folder that holds it (no file manager here is
            // asked to select one).
            return QUrl::fromLocalFile(QFileInfo(link).absolutePath()).toString();
        default: return link;
        }
    case LinkTarget::Domain: {
        const qsizetype at = link.indexOf(QLatin1Char('@'));
        return QStringLiteral("http://www.") + (at >= 0 ? link.mid(at + 1) : link);
    }
    case LinkTarget::Folder:
        return QUrl::fromLocalFile(QFileInfo(link).absolutePath()).toString();
    }
    return QString();
}

void PhraseMenus::dataMenuCommand(const std::function<void(DataNode*)>& command)
{
    DataNode* item = dataMenuPhrase_;
    ClosePopups();
    // Compared only: the item may have gone while the menu was open.
    if (item && main_ && holdsData(main_, item))
        command(item);
}

bool PhraseMenus::EntryMenu(DataNode* item, ShiftState shift, QPoint at)
{
    // The passive cursor popup holds the keyboard: its Shift reaches the
    // hook alone.
    const bool shifted = (shift & ssShift) || (HookModifiers && (HookModifiers() & ksShift));
    if (!shifted || !item)
        return false;
    QTimer::singleShot(0, this, [this, item, at] { ShowDataMenu(item, at); });
    return true;
}

QMenu* PhraseMenus::ShowDataMenu(DataNode* item, QPoint at)
{
    if (!item || !main_ || !holdsData(main_, item))
        return nullptr;
    dataMenuPhrase_ = item;
    delete dataMenu_;
    dataMenu_ = new QMenu();
    dataMenu_->setObjectName(QStringLiteral("DataPopup"));
    auto add = [this](int text, const char* theme, const char* own, bool enabled,
                      std::function<void(DataNode*)> command) {
        QAction* a = dataMenu_->addAction(ThemedIcon(QLatin1String(theme), QLatin1String(own)), MwText(text));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, command = std::move(command)] { dataMenuCommand(command); });
    };
    for (const bool plain : {false, true})
        add(plain ? txtPasteWithoutFormat : txtPaste, "edit-paste", "paste", true, [this, plain](DataNode* d) {
            if (OnDataPaste)
                OnDataPaste(d, plain);
        });
    dataMenu_->addSeparator();
    // The item's folder (a folder stands for itself).
    DataNode* folderNode = item->IsContainer() ? item : item->ParentData();
    auto* folder = dynamic_cast<ContainerNode*>(folderNode);
    const bool placeable = folder && folder->DataType() != NodeType::Extended && folder != main_;
    add(txtPlaceOnDesktop, "user-desktop", "folder", placeable && OnToggleOnDesktop, [this](DataNode* d) {
        DataNode* f = d->IsContainer() ? d : d->ParentData();
        if (auto* c = dynamic_cast<ContainerNode*>(f); c && OnToggleOnDesktop)
            OnToggleOnDesktop(c);
    });
    dataMenu_->addSeparator();
    for (const bool all : {true, false})
        add(all ? txtCopyToClipboard : txtCopyWithoutFormat, "edit-copy", "copy", true, [this, all](DataNode* d) {
            if (OnCopy)
                OnCopy(d, all);
        });
    dataMenu_->addSeparator();
    // The first link the phrase holds.
    int kind = 0;
    const auto* phrase = dynamic_cast<const Phrase*>(item);
    const QString link = phrase ? phrase->FindURL(kind) : QString();
    const auto open = [this, kind, link](LinkTarget what) {
        return [this, kind, link, what](DataNode*) {
            const QString target = LinkToOpen(kind, link, what);
            if (!target.isEmpty() && OnOpenLink)
                OnOpenLink(target);
        };
    };
    const bool hasLink = !link.isEmpty();
    add(txtOpenLink, "document-open", "open", hasLink, open(LinkTarget::Link));
    add(txtOpenDomain, "applications-internet", "web", hasLink, open(LinkTarget::Domain));
    add(txtOpenFolder, "folder-open", "folder-open", hasLink, open(LinkTarget::Folder));

    // The cursor popup stays while its data menu is open, and the keys are the menu's.
    const bool lent = CursorPopup.PopupVisible();
    if (lent)
        lendKeyboard(true);
    connect(dataMenu_, &QMenu::aboutToHide, this, [this, lent] {
        // The chosen entry's action comes after the menu hides.
        if (lent)
            QTimer::singleShot(0, this, [this] { lendKeyboard(false); });
    });
    dataMenu_->popup(at);
    if (Log) {
        QStringList where;
        for (QAction* a : dataMenu_->actions())
            if (!a->isSeparator()) {
                const QPoint c = dataMenu_->mapToGlobal(dataMenu_->actionGeometry(a).center());
                where << QStringLiteral("%1%2 at %3,%4")
                             .arg(a->text(), a->isEnabled() ? QString() : QStringLiteral(" (disabled)"))
                             .arg(c.x())
                             .arg(c.y());
            }
        Log(QStringLiteral("DataPopup: %1: %2").arg(item->Description(), where.join(QStringLiteral("; "))));
    }
    return dataMenu_;
}
