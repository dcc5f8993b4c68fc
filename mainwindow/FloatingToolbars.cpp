#include "mainwindow/FloatingToolbars.h"

#include "mainwindow/PhraseMenus.h"
#include "mainwindow/Texts.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

FloatingToolbars::FloatingToolbars(QObject* parent) : QObject(parent) {}

FloatingToolbars::~FloatingToolbars()
{
    AttachMainFile(nullptr);
}

void FloatingToolbars::AttachMainFile(PhraseRoot* main)
{
    if (main_ == main && main_) {
        for (ContainerNode* f : main_->ToolbarList())
            show(f);
        return;
    }
    if (main_) {
        main_->OnToolbarListChanged = nullptr;
        main_->RemoveObserver(this);
    }
    held_.clear();
    // The windows go; the places stay in the store for the next start.
    for (auto& [folder, bar] : bars_) {
        bar->OnHide = nullptr;
        bar->Hide(hrClosed);
    }
    bars_.clear();
    main_ = main;
    if (!main_)
        return;
    main_->OnToolbarListChanged = [this](ContainerNode* f, bool added) { listChanged(f, added); };
    main_->AddObserver(this);
    for (ContainerNode* f : main_->ToolbarList())
        show(f);
}

void FloatingToolbars::listChanged(ContainerNode* folder, bool added)
{
    if (added) {
        // Shown once the store is done (a file that loads adds its toolbars
        // before their folders are filled).
        QTimer::singleShot(0, this, [this, folder] {
            if (main_ && main_->ToolbarList().contains(folder))
                show(folder);
        });
        return;
    }
    held_.erase(std::remove(held_.begin(), held_.end(), folder), held_.end());
    auto it = bars_.find(folder);
    if (it == bars_.end())
        return;
    // The window may be running the event that closed it: it goes later.
    std::unique_ptr<ExPopupMenu> bar = std::move(it->second);
    bars_.erase(it);
    bar->OnHide = nullptr;
    bar->Hide(hrClosed);
    dead_.push_back(std::move(bar));
    QTimer::singleShot(0, this, [this] { dead_.clear(); });
}

bool FloatingToolbars::IsShown(ContainerNode* folder) const
{
    return bars_.count(folder) > 0;
}

void FloatingToolbars::SetAllHidden(bool hidden)
{
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    if (main_ && hidden) {
        main_->HideFloatingPopups();
    } else if (main_) {
        // Whether each folder may be used in the program in front, as it
        // is now (a folder made meanwhile has never been asked).
        for (ContainerNode* f : main_->ToolbarList())
            f->UpdateAppVisibility(exe_, title_);
        main_->ShowFloatingPopups();
    }
    for (auto& [folder, bar] : bars_) {
        if (hidden) {
            bar->Hide(hrReshow);
        } else if (bar->Items()->HasVisibleItems()) {
            popUp(folder, *bar);
        }
    }
}

void FloatingToolbars::popUp(ContainerNode* folder, ExPopupMenu& bar)
{
    bar.Popup(QPoint(folder->toolX, folder->toolY), 0, psmNormal);
    if (folder->toolCollapsed)
        bar.Items()->SetCollapsed(true);
}

ExPopupMenu* FloatingToolbars::ToolbarOf(ContainerNode* folder) const
{
    auto it = bars_.find(folder);
    return it == bars_.end() ? nullptr : it->second.get();
}

QPoint FloatingToolbars::NextFreePosition() const
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    QPoint p = work.topLeft() + QPoint(40, 40);
    auto taken = [this](QPoint at) {
        return std::any_of(bars_.begin(), bars_.end(), [at](const auto& b) {
            const QWidget* w = b.second->Items()->Form();
            return w && (w->pos() - at).manhattanLength() < 24;
        });
    };
    while (taken(p) && work.contains(p + QPoint(30, 30)))
        p += QPoint(30, 30);
    return p;
}

void FloatingToolbars::ToggleOnDesktop(ContainerNode* folder)
{
    if (!folder)
        return;
    if (IsShown(folder))
        CloseToolbar(folder);
    else
        PlaceOnDesktop(folder, NextFreePosition());
}

void FloatingToolbars::PlaceOnDesktop(ContainerNode* folder, QPoint at)
{
    if (!folder || !main_)
        return;
    folder->toolX = at.x();
    folder->toolY = at.y();
    if (IsShown(folder)) {
        if (QWidget* w = ToolbarOf(folder)->Items()->Form())
            w->move(at);
    } else {
        folder->showToolbar = true;
        // Placed while the toolbars are away: its first showing comes later.
        if (!main_->ToolbarsVisible())
            folder->toolFirstShow = true;
        main_->AddToolbar(folder); // shows it (listChanged)
    }
    folder->SaveToolbarSettings();
    folder->SaveDesktopLayout();
    if (Log)
        Log(QStringLiteral("PlaceOnDesktop: %1 at %2,%3").arg(folder->Description()).arg(at.x()).arg(at.y()));
}

void FloatingToolbars::CloseToolbar(ContainerNode* folder)
{
    if (!folder)
        return;
    folder->CloseToolbar(); // leaves the list (listChanged) and the layout
    folder->SaveDesktopLayout();
}

void FloatingToolbars::show(ContainerNode* folder)
{
    if (!folder || IsShown(folder))
        return;
    auto bar = std::make_unique<ExPopupMenu>();
    ExPopupMenu& p = *bar;
    p.SetToolbarMode(true);
    p.HideOnSelect = false;
    p.HideOnDeactivate = false;
    p.ShowTitleBar = 2;
    p.QuickJumpActive = true;
    p.QuickSearchCount = 0;
    p.QuickSearchMenuText = true;
    p.QuickSearchRecursive = true;
    p.CanResizeWidth = true;
    p.CanResizeHeight = true;
    p.DragDropEnabled = true;
    p.HintLength = 1024;
    p.ToolCaption = folder->Description();
    p.SearchBtnHint = MwText(6641);
    p.ConfigBtnHint = MwText(6642);
    p.PinBtnHint = MwText(6643);
    p.ResizeHintV = MwText(6644);
    p.ResizeHintVmax = MwText(6645);
    p.ResizeHintH = MwText(6646);
    p.ResizeHintHmax = MwText(6647);
    p.SearchHint = MwText(6648);
    if (folder->toolW > 0)
        p.SetMaxPopupWidth(folder->toolW);
    // The height the user gave it: its entry count (0 none).
    p.MaxItems = std::max(0, folder->toolH);
    p.OnEntryMenu = [this](DataNode* d, ShiftState shift, QPoint at) {
        return OnEntryMenu && OnEntryMenu(d, shift, at);
    };
    p.OnToolbarMove = [this, folder](ExMenuItem*) {
        if (ExPopupMenu* b = ToolbarOf(folder))
            remember(folder, *b);
    };
    p.OnToolbarCanClose = [this, folder](ExMenuItem*, bool& canClose) {
        ExPopupMenu* bar = ToolbarOf(folder);
        canClose = !(AskKeepOpen && AskKeepOpen(bar && bar->Items() ? bar->Items()->Form() : nullptr));
        if (canClose)
            userClosing_ = folder;
    };
    // A folder's submenu pinned (its pin button, or moved away by its
    // title): that folder becomes a toolbar of its own where it stood.
    p.OnGetCanPin = [](ExPopupMenu* b, ExMenuItem* m, bool& can) {
        can = m != b->Items() && PhraseMenus::PinnableFolder(m);
    };
    p.OnPinClick = [this](ExMenuItem* m) {
        ContainerNode* sub = PhraseMenus::PinnableFolder(m);
        if (!sub || !m->ParentMenu())
            return;
        const QPoint at = m->Form() ? m->Form()->pos() : NextFreePosition();
        PlaceOnDesktop(sub, at); // shown once this event is done (listChanged)
    };
    p.OnHide = [this, folder](ExPopupMenu*, int reason) {
        // Closed by the user: off the desktop for good.
        if (reason == hrClosed && userClosing_ == folder)
            QTimer::singleShot(0, this, [this, folder] {
                userClosing_ = nullptr;
                if (IsShown(folder))
                    CloseToolbar(folder);
            });
    };
    p.OnDrop = [this, folder](ExPopupMenu*, ExCustomMenuItem* entry, const QStringList& files, ShiftState,
                              QPoint, Qt::DropAction& action) {
        // Into the folder under the pointer, else the toolbar's own.
        auto* target = entry ? dynamic_cast<ContainerNode*>(entry->Data) : nullptr;
        if (!target)
            target = folder;
        action = Qt::CopyAction;
        if (OnFilesDropped) {
            auto run = OnFilesDropped;
            // The import runs once the drop has returned to the desktop.
            QTimer::singleShot(0, this, [run, files, target] { run(files, target); });
        }
    };
    p.OnDragStart = [this](ExPopupMenu* b, ExCustomMenuItem* e, QPoint at, ExPopupDragType& t) {
        if (OnDragStart)
            OnDragStart(b, e, at, t);
    };
    p.OnDragEnd = [this](ExPopupMenu* b, ExCustomMenuItem* e, QPoint at, ExPopupDragType t) {
        if (OnDragEnd)
            OnDragEnd(b, e, at, t);
    };
    fill(p, folder);
    bars_[folder] = std::move(bar);
    if (!hidden_)
        popUp(folder, p);
    if (Log)
        Log(QStringLiteral("Toolbar shown: %1").arg(folder->Description()));
}

void FloatingToolbars::fill(ExPopupMenu& popup, ContainerNode* folder)
{
    PopupBuilderScope scope(&popup);
    ExMenuItem* root = popup.Items();
    root->Clear();
    root->StaticClear();
    // Only what may be used in the program in front.
    folder->NewFolderMenu(root, exe_, title_, false);
    root->Data = folder;
    root->SetCaption(popup.CapIndex(), folder->Description());
}

void FloatingToolbars::remember(ContainerNode* folder, ExPopupMenu& popup)
{
    const QWidget* w = popup.Items()->Form();
    if (!w)
        return;
    folder->toolX = w->x();
    folder->toolY = w->y();
    folder->toolW = popup.MaxPopupWidth();
    folder->toolH = popup.MaxItems;
    folder->toolCollapsed = popup.Items()->Collapsed();
    folder->SaveToolbarSettings();
    folder->SaveDesktopLayout();
}

void FloatingToolbars::nodeAboutToBeRemoved(DataNode*, DataNode*, int)
{
    for (auto& [folder, bar] : bars_) {
        if (std::find(held_.begin(), held_.end(), folder) != held_.end())
            continue;
        bar->Items()->BeginUpdate();
        bar->HideHint();
        bar->Items()->Clear();
        held_.push_back(folder);
    }
    scheduleRefill();
}

void FloatingToolbars::scheduleRefill()
{
    if (refillPending_ || bars_.empty())
        return;
    refillPending_ = true;
    QTimer::singleShot(0, this, [this] { refill(); });
}

void FloatingToolbars::refill()
{
    refillPending_ = false;
    if (main_ && main_->Updating())
        return; // the end of the bulk change asks again
    for (auto& [folder, bar] : bars_) {
        const bool held = std::find(held_.begin(), held_.end(), folder) != held_.end();
        if (!held && !folder->needUpdate && !refillAll_)
            continue;
        folder->needUpdate = false;
        ExMenuItem* root = bar->Items();
        if (!held)
            root->BeginUpdate();
        fill(*bar, folder);
        root->EndUpdate(true);
        if (Log)
            Log(QStringLiteral("Toolbar refilled: %1, %2 entries").arg(folder->Description()).arg(root->ChildCount()));
        if (!hidden_ && !bar->PopupVisible() && root->HasVisibleItems())
            bar->Popup(QPoint(folder->toolX, folder->toolY), 0, psmNormal);
    }
    held_.clear();
    refillAll_ = false;
}

void FloatingToolbars::SetForegroundProgram(const QString& exe, const QString& title, bool forced)
{
    if (!forced && exe.compare(exe_, Qt::CaseInsensitive) == 0 && title == title_)
        return;
    exe_ = exe;
    title_ = title;
    if (Log)
        Log(QStringLiteral("UpdateAppVis: %1, [%2]").arg(exe, title));
    if (main_)
        main_->UpdateAppVisibility(exe, title);
    refillAll_ = true;
    scheduleRefill();
}
