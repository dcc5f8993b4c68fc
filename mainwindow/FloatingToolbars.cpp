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

QPoint FloatingToolbars::PlaceOnScreen(const QRect& saved, const QList<QRect>& workAreas, const QList<QPoint>& taken)
{
    if (workAreas.isEmpty())
        return saved.topLeft();
    // A size not known yet counts as its corner.
    const QRect box(saved.topLeft(), saved.size().expandedTo(QSize(1, 1)));
    // The work area the toolbar is most on, else the one nearest to it.
    const QRect* work = nullptr;
    qint64 most = 0;
    for (const QRect& w : workAreas) {
        const QRect common = w.intersected(box);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > most) {
            most = area;
            work = &w;
        }
    }
    if (work && work->contains(box))
        return saved.topLeft();
    if (!work) {
        qint64 nearest = -1;
        for (const QRect& w : workAreas) {
            const QPoint d = w.center() - box.center();
            const qint64 far = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
            if (nearest < 0 || far < nearest) {
                nearest = far;
                work = &w;
            }
        }
    }
    // Moved in by its own distance: as far as it stood out, no further.
    const auto into = [](qint64 at, int size, int from, int length) {
        return int(std::max<qint64>(from, std::min<qint64>(at, qint64(from) + length - size)));
    };
    QPoint p(into(box.x(), box.width(), work->x(), work->width()),
             into(box.y(), box.height(), work->y(), work->height()));
    // Two that end up at one place are cascaded, as long as the step fits.
    const auto isTaken = [&taken](QPoint at) {
        return std::any_of(taken.begin(), taken.end(), [at](QPoint t) { return (t - at).manhattanLength() < 24; });
    };
    // Down and right, or back from the edge it was moved to.
    const QPoint step(p.x() + kCascadeStep + box.width() <= work->x() + work->width() ? kCascadeStep : -kCascadeStep,
                      p.y() + kCascadeStep + box.height() <= work->y() + work->height() ? kCascadeStep : -kCascadeStep);
    for (int i = 0; i < 100 && isTaken(p); ++i) {
        const QPoint next = p + step;
        if (!work->contains(QRect(next, box.size())))
            break;
        p = next;
    }
    return p;
}

void FloatingToolbars::popUp(ContainerNode* folder, ExPopupMenu& bar)
{
    // A place the screen no longer shows (another screen, a smaller one)
    // is moved into it for this showing; the kept place stays until the
    // user moves the toolbar.
    QList<QRect> work;
    for (const QScreen* s : QGuiApplication::screens())
        work << s->availableGeometry();
    QList<QPoint> taken;
    for (const auto& [other, b] : bars_)
        if (b.get() != &bar && b->PopupVisible())
            if (const QWidget* w = b->Items()->Form())
                taken << w->pos();
    // Far beyond any screen is as good as just beyond it, and leaves room
    // for the size.
    constexpr int kFar = 1 << 24;
    const QPoint kept(std::clamp(folder->toolX, -kFar, kFar), std::clamp(folder->toolY, -kFar, kFar));
    const QPoint at = PlaceOnScreen(QRect(kept, QSize(bar.MinPopupWidth, 0)), work, taken);
    bar.Popup(at, 0, psmNormal);
    if (folder->toolCollapsed)
        bar.Items()->SetCollapsed(true);
    // Now with its size, which only the laid-out window knows.
    if (QWidget* w = bar.Items()->Form(); w && at != kept) {
        const QPoint fit = PlaceOnScreen(QRect(at, w->size()), work, taken);
        if (fit != w->pos())
            w->move(fit);
    }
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
    if (folder->toolW > 0) {
        p.SetMaxPopupWidth(folder->toolW);
        // The width the user gave it is its width, not only its limit.
        if (folder->toolWidthSet)
            p.MinPopupWidth = p.MaxPopupWidth();
    }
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
    folder->toolWidthSet = popup.MinPopupWidth > 0;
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
            popUp(folder, *bar);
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
