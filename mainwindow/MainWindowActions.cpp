// The main window: hide to the tray, cancel, show, the window's place, and
// the events of its frame.
#include "mainwindow/MainWindow.h"

#include "mainwindow/ActionState.h"
#include "mainwindow/ControlPath.h"
#include "macrodialogs/MacroWindows.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/DataPage.h"
#include "foundation/Logger.h"
#include "components/StandardDialogs.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"
#include "mainwindow/export/ExportCommandGroup.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/NodeClipboard.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/files/FolderSharing.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "store/FileNode.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/PhraseRoot.h"

#include <functional>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <utility>


namespace {

// Fits the main window again after its first showing until the window
// manager has framed it, and for a second after that: the frame (title bar,
// borders) is known only then. The frame can come late on a busy or scaled
// desktop, and without the window moving, so the fitter also looks at the
// window at short intervals instead of waiting for a move.
class FrameFitter : public QObject {
public:
    // fit: fits the window and tells whether its frame is known.
    FrameFitter(QWidget* window, std::function<bool()> fit) : QObject(window), fit_(std::move(fit))
    {
        window->installEventFilter(this);
        since_.start();
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &FrameFitter::fitNow);
        poll->start(100);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show) && !pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                fitNow();
            });
        }
        return false;
    }

private:
    void fitNow()
    {
        if (fit_() && !framed_.isValid())
            framed_.start();
        if ((framed_.isValid() && framed_.elapsed() > 1000) || since_.elapsed() > 15000)
            deleteLater();
    }
    std::function<bool()> fit_;
    QElapsedTimer since_, framed_;
    bool pending_ = false;
};

} // namespace

namespace {

enum : int {
    txtBringToFront = 831,
    txtErrorCaption = 825,
    txtNotWritten = 904,
    txtCancelling = 2940,
    txtSaving = 2941,
    txtNoTray = 6272,
    txtHotkeyTaken = 7600,
    txtDeactivate = 7603,
    txtClearOnExit = 236,
};

// The first item of the tree below from that holds hotkey, other than self.
DataNode* ItemWithHotkey(DataNode* from, ExShortcut hotkey, const DataNode* self)
{
    for (DataNode* d = from; d; d = d->NextData()) {
        auto* data = dynamic_cast<TriggerNode*>(d);
        if (d != self && data && data->Hotkey() == hotkey)
            return d;
        if (d->IsContainer())
            if (DataNode* found = ItemWithHotkey(static_cast<ContainerNode*>(d)->FirstChild(), hotkey, self))
                return found;
    }
    return nullptr;
}

} // namespace

void MainWindow::StoreShownPage()
{
    pageHost_->SaveFrameData(false);
}

bool MainWindow::SavePhraseFiles(bool tellUser)
{
    StoreShownPage();
    QString error;
    // The save runs on this thread: the sign is drawn before it starts.
    if (isVisible() && s_.phrases && s_.phrases->Modified()) {
        statusBar()->showMessage(QStringLiteral("  ") + MwText(txtSaving));
        statusBar()->repaint();
    }
    const bool saved = !s_.phrases || s_.phrases->AcceptChanges(true, true, &error);
    UpdateCaption();
    if (isVisible())
        UpdateStatusBar();
    if (saved)
        return true;
    DoLog(QStringLiteral("Saving failed: ") + error, true, 8);
    // A failed save is never passed over in silence while the user is there,
    // and said once: a save the store refused in words of its own needs no
    // second box.
    if (tellUser && s_.errorUi && !s_.phrases->SaveFailuresShown())
        s_.errorUi->ShowError(MwText(txtErrorCaption), MwText(txtNotWritten) + QStringLiteral("\n\n") + error.trimmed());
    return false;
}

bool MainWindow::AcceptAllChanges()
{
    const bool ok = SavePhraseFiles(true);
    const bool settings = !program_ || program_->SaveSettings();
    return settings && ok;
}

void MainWindow::OkBtnClick(bool ctrlHeld)
{
    if (s_.hook && s_.hook->IsRunning())
        s_.hook->SetTempDisabled(true);
    statusBar()->showMessage(MwText(txtSaving));
    if (ctrlHeld) {
        SavePhraseFiles(true);
        if (program_)
            program_->SaveSettings();
    } else {
        AcceptAllChanges();
        hide();
    }
    statusBar()->clearMessage();
    if (s_.hook && s_.hook->IsRunning())
        s_.hook->SetTempDisabled(false);
}

void MainWindow::CancelActExecute()
{
    hide();
    // What the page holds is dropped with the rest of the changes.
    if (DataPage* page = pageHost_->VisiblePage())
        page->ClearCurrent();
    statusBar()->showMessage(MwText(txtCancelling));
    if (s_.phrases)
        s_.phrases->CancelChanges();
    // The page shows its node again as it now is: left without one, it kept
    // the dropped edits in view, and what was typed there next went nowhere.
    pageHost_->ShowNode(treePanel_->LastSelected());
    UpdateCaption();
    statusBar()->clearMessage();
}

bool MainWindow::HasUnsavedChanges() const
{
    const DataPage* page = pageHost_->VisiblePage();
    return (page && page->CurData() && page->Modified()) || (s_.phrases && s_.phrases->Modified());
}

void MainWindow::CancelChangesAsking()
{
    // The command sits beside "Save all": a click meant for that one must not
    // throw the work away unasked. Nothing to lose, nothing to ask.
    if (HasUnsavedChanges()) {
        DoLog(QStringLiteral("Cancel changes: asked whether to drop the unsaved changes"), true);
        const int answer = ShowOptionalDialog(odDataLoss, this);
        // 0: the question is switched off, which only a Yes can do.
        if (answer != 0 && answer != mrYes) {
            DoLog(QStringLiteral("Cancel changes: not done, the answer was No"), true);
            return;
        }
    }
    CancelActExecute();
}

namespace {

// Writes to the debug log, once, how long the window took from the request
// to open it until its tree and its page have both been painted.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(MainWindow* window, QWidget* tree, QWidget* page)
        : QObject(window), window_(window), tree_(tree), page_(page)
    {
        since_.start();
        tree_->installEventFilter(this);
        if (page_)
            page_->installEventFilter(this);
        else
            pageDone_ = true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || done_)
            return false;
        treeDone_ = treeDone_ || o == tree_;
        pageDone_ = pageDone_ || o == page_;
        if (treeDone_ && pageDone_) {
            done_ = true;
            // Logged once this round of painting is over.
            QTimer::singleShot(0, this, [this] {
                if (window_)
                    window_->DoLog(QStringLiteral("Main window painted %1 ms after it was asked for")
                                       .arg(since_.elapsed()),
                                   true);
                deleteLater();
            });
        }
        return false;
    }

private:
    QPointer<MainWindow> window_;
    QPointer<QWidget> tree_, page_;
    QElapsedTimer since_;
    bool treeDone_ = false, pageDone_ = false, done_ = false;
};

} // namespace

void MainWindow::ExitActExecute()
{
    if (program_)
        program_->ExitProgram();
}

void MainWindow::EditPhrasesMenuClick()
{
    // Open while a box waits for the answer: the box comes forward over it.
    if (isVisible() && QApplication::activeModalWidget()) {
        raise();
        BringWaitingBoxForward();
        return;
    }
    // A macro's input, calendar or fill-in window waits for the user, an
    // insertion behind it: it comes forward in place of the window, and
    // what the user typed into it stays.
    if (!isVisible() && macrodialogs::WaitingMacroWindow()) {
        DoLog(QStringLiteral("Main window not opened: a macro window waits for the answer"), true);
        BringWaitingBoxForward();
        return;
    }
    // Files that ask for their password when the window opens: a refused
    // password keeps the window closed.
    if (PhraseRoot* files = treePanel_->Model()->mainFile();
        files && !isVisible() && !files->CheckPasswords(false, true))
        return;
    const bool opening = !isVisible();
    if (firstShow_) {
        firstShow_ = false;
        if (startMaximized_) {
            showMaximized();
        } else {
            // The frame (title bar, borders) is known only once the window
            // manager has put it around the window, which on a busy or
            // scaled desktop can take longer than any fixed wait: the window
            // is fitted again as it is framed (moved or resized), so all of
            // it stays on the screen.
            new FrameFitter(this, [this] { return fitFrameToScreen(); });
            show();
        }
    } else {
        show();
    }
    // Minimised, it was hidden with that state kept: it comes back as it
    // was before (maximised or not).
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    // A box that waits for the answer comes forward with the window.
    BringWaitingBoxForward();
    // The item kept for the editor (a phrase just copied, say) comes first;
    // else, with nothing selected yet, the first phrase file, so its page
    // shows and the node commands have a place to work.
    PhraseRoot* main = treePanel_->Model()->mainFile();
    if (DataNode* first = s_.takeFirstEditorItem ? s_.takeFirstEditorItem() : nullptr) {
        treePanel_->SelectOnly(first);
        DoLog(QStringLiteral("Editor opens at: ") + first->Description(), true);
    } else if (!treePanel_->LastSelected() && main && main->TreeChildCount() > 0) {
        treePanel_->SelectOnly(main->TreeChild(0));
    }
    if (treePanel_->Mode() == PhraseTreePanel::tvmNormal)
        treePanel_->Tree()->setFocus();
    if (opening && AppLogger().IsLogging())
        new FirstPaintWatch(this, treePanel_->Tree()->viewport(),
                             pageHost_->VisiblePage() ? static_cast<QWidget*>(pageHost_->VisiblePage())
                                                      : static_cast<QWidget*>(pageHost_->Label()));
    // Opened for editing: what others stored meanwhile is checked (and merged) now.
    if (main)
        main->CheckRemoteFiles();
}

void MainWindow::OpenOnLastSelected()
{
    DataNode* item = treePanel_->LastSelected();
    EditPhrasesMenuClick();
    if (!isVisible() || !item || treePanel_->LastSelected() != item)
        return;
    DoLog(QStringLiteral("Window opened on: ") + item->Description(), true);
    // The balloon points at the row once the window is in front.
    if (isActiveWindow()) {
        ShowNodeBubble(item, 0);
        return;
    }
    auto* once = new QObject(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, once, [this, once] {
        if (!isActiveWindow())
            return;
        once->deleteLater();
        if (DataNode* shown = treePanel_->LastSelected())
            ShowNodeBubble(shown, 0);
    }, Qt::QueuedConnection);
    // Given up when the window does not come to the front soon.
    QTimer::singleShot(3000, once, &QObject::deleteLater);
}

bool MainWindow::OpenMain()
{
    EditPhrasesMenuClick();
    return isVisible();
}

void MainWindow::NoTrayAvailable()
{
    if (noTrayTold_ || (program_ && program_->IsClosing()))
        return;
    noTrayTold_ = true;
    DoLog(QStringLiteral("No system tray on this desktop"), true);
    OpenMain();
    // Not modal to the program and no nested loop: the window stays usable.
    auto* box = new QMessageBox(QMessageBox::Information, ApplicationTitle(), MwText(txtNoTray), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void MainWindow::BringToFront()
{
    // Without a tray on the desktop a second start is the only way to the window.
    if (!isVisible() && s_.tray && !s_.tray->IsVisible()) {
        OpenMain();
        return;
    }
    if (isVisible()) {
        raise();
        activateWindow();
    }
    // What the program waits for comes first.
    if (BringWaitingBoxForward())
        return;
    if (s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(txtBringToFront), 2000);
}

bool MainWindow::BringWaitingBoxForward()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box)
        return false;
    if (box->isMinimized())
        box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
    box->raise();
    box->activateWindow();
    return true;
}

DataNode* MainWindow::firstNode() const
{
    PhraseRoot* main = treePanel_->Model()->mainFile();
    return main && main->TreeChildCount() > 0 ? main->TreeChild(0) : nullptr;
}

void MainWindow::selectFirstNode()
{
    DataNode* first = firstNode();
    if (!first)
        return;
    treePanel_->SelectOnly(first);
    if (treePanel_->Mode() == PhraseTreePanel::tvmNormal)
        treePanel_->Tree()->setFocus();
    // Selected already: its page stays as the user left it.
    DataPage* page = pageHost_->VisiblePage();
    if (!page || page->CurData() != first)
        pageHost_->ShowNode(first);
}

MainWindow::ControlTarget MainWindow::ControlCommandTarget(const QString& path)
{
    const ControlPath found = ResolveControlPath(this, path);
    ControlTarget target{found.component, found.state, nullptr};
    DataPage* page = nullptr;
    for (QObject* o = found.component; o && o != this && !page; o = o->parent())
        page = qobject_cast<DataPage*>(o);
    if (!page)
        return target;
    // The command shows the first node's page: any other page is not shown then.
    DataNode* first = firstNode();
    if (!first || pageHost_->Page(first->DataType()) != page) {
        target.component = nullptr;
        target.elsewhere = true;
    }
    target.node = first;
    return target;
}

bool MainWindow::ControlCommandAvailable(const ControlTarget& target)
{
    if (!target.component || target.component == this)
        return true;
    // Judged for the first node, which the command selects only once the
    // user has said yes: nothing the user sees changes here (selection,
    // focus, the shown page and its edits), and no event is served in
    // between, so nothing of the trial is drawn.
    DataNode* first = firstNode();
    if (auto* action = qobject_cast<QAction*>(target.component)) {
        if (!first)
            return action->isEnabled();
        // The commands' states as they would be with the first node
        // selected; the selection is the user's again however this ends,
        // so no command goes on acting on the first node alone.
        treePanel_->SetStandIn(first);
        const auto restore = qScopeGuard([this] {
            treePanel_->SetStandIn(nullptr);
            // On the way out of a failure as well: nothing may leave here,
            // and the states are worked out again with the next selection.
            try {
                UpdateActions();
            } catch (...) {
            }
        });
        UpdateActions();
        return action->isEnabled();
    }
    auto* widget = qobject_cast<QWidget*>(target.component);
    if (!widget)
        return true;
    DataPage* page = target.node ? pageHost_->Page(target.node->DataType()) : nullptr;
    // Not on a page, or on the shown page: as it stands. The shown page
    // holds the first node (ControlCommandTarget sends a control of another
    // page elsewhere), or another node of its kind, whose unsaved edits a
    // trial load would drop: then too the control is taken as it stands.
    if (!page || page == pageHost_->VisiblePage())
        return widget->isEnabled();
    // A page not shown: filled for the node out of sight, and let go again
    // (a hidden page keeps no node the user could be editing), however the
    // trial ends.
    const bool hidden = page->isHidden();
    const auto letGo = qScopeGuard([page, hidden] {
        page->ClearCurrent();
        if (hidden)
            page->hide();
    });
    return page->LoadData(target.node) && widget->isEnabled();
}

void MainWindow::ExecuteControlCommand(const QString& path)
{
    const ControlTarget target = ControlCommandTarget(path);
    if (!target.component)
        return;
    if (target.component->property(kNoRemoteProperty).toBool()) {
        DoLog(QStringLiteral("Command string refused for ") + target.component->objectName(), true);
        return;
    }
    // A window kept closed (a refused password) takes no commands either.
    if (!OpenMain())
        return;
    selectFirstNode();
    if (target.component != this && !ActOnControl(target.component, target.state))
        DoLog(QStringLiteral("Command string: out of reach: ") + target.component->objectName(), true);
}

bool MainWindow::AskYesNo(const QString& caption, const QString& text, bool yesIsDefault)
{
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::ShowStoreError(const QString& caption, const QString& text)
{
    QMessageBox::critical(isVisible() ? this : nullptr, caption, text);
}

void MainWindow::ApplyPlacement(const WindowPlacement& placement, bool placeAlways)
{
    startMaximized_ = placement.Maximized;
    // A window larger than the screen (a scaled screen, another monitor) is
    // made to fit it; the stored geometry changes only when the window does.
    QRect g = placement.Geometry;
    const QScreen* screen = QGuiApplication::screenAt(g.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        g = FitToScreen(g, screen->availableGeometry());
    resize(g.size());
    if (placement.HasLeft || placement.HasTop || placeAlways || g != placement.Geometry)
        move(g.topLeft());
    panel1_->resize(SplitterPaneWidth(width(), placement.MainSplitter), panel1_->height());
    splitter_->setSizes({SplitterPaneWidth(g.width(), placement.MainSplitter),
                         g.width() - SplitterPaneWidth(g.width(), placement.MainSplitter)});
}

void MainWindow::CapturePlacement(WindowPlacement& placement) const
{
    if (!everShown_)
        return;
    placement.Maximized = isMaximized();
    const QRect g = isMaximized() ? normalGeometry() : frameGeometry();
    placement.Geometry = QRect(g.topLeft(), isMaximized() ? normalGeometry().size() : size());
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total > 0 && sizes.value(0) > 0)
        placement.MainSplitter = 100.0 * sizes.value(0) / total;
}

bool MainWindow::fitFrameToScreen()
{
    if (!isVisible() || isMaximized() || !screen())
        return false;
    const QRect client = geometry();
    const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const FrameFit fit = FitFrameToScreen(client, client.marginsAdded(margins), screen()->availableGeometry());
    if (fit.Client != client) {
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        DoLog(QStringLiteral("Main window fitted into the screen: ") + text(client) + QStringLiteral(" framed by ")
                  + QStringLiteral("%1,%2,%3,%4").arg(margins.left()).arg(margins.top()).arg(margins.right()).arg(margins.bottom())
                  + QStringLiteral(" to ") + text(fit.Client),
              true);
        setMinimumSize(minimumSize().boundedTo(fit.Client.size()));
        setGeometry(fit.Client);
    }
    return fit.FrameKnown;
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (options_->doMinOnClose)
        OkBtnClick(false);
    else
        ExitActExecute();
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (options_->doCancelOnEsc)
            CancelActExecute();
        else
            OkBtnClick(false);
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Minimising hides to the tray, changes accepted. The minimised state
    // stays until the window is shown again (EditPhrasesMenuClick shows it
    // normal): taking it off a hidden window would map that window again,
    // a frame the window manager shows and focuses while the toolkit,
    // counting the window hidden, never paints it.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && !(program_ && program_->IsClosing())) {
        QTimer::singleShot(0, this, [this] {
            if (!isMinimized() || !isVisible())
                return;
            // A box waits for the answer: the window manager minimised it
            // with the window, and hidden to the tray the window would take
            // it out of reach (the program then waits for an answer nobody
            // sees, refusing requests meanwhile). The window stays, and the
            // box comes forward again.
            if (QApplication::activeModalWidget()) {
                DoLog(QStringLiteral("Not minimised: a box waits for the answer"), true);
                setWindowState(windowState() & ~Qt::WindowMinimized);
                BringWaitingBoxForward();
                return;
            }
            AcceptAllChanges();
            hide();
        });
    }
}

void MainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    everShown_ = true;
    // Shown again soon after it was hidden (Escape, then the tray or a
    // hotkey), the window can have the keyboard back before the toolkit has
    // taken it away: the toolkit then still counts it as focused, hiding made
    // it inactive, and no focus change comes to make it active again, so its
    // shortcuts and the context-menu key would do nothing. Looked at once the
    // events of the showing are in.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && QApplication::activeWindow() == nullptr && windowHandle()
            && QGuiApplication::focusWindow() == windowHandle())
            QApplication::setActiveWindow(this);
    });
}

void MainWindow::connectPageFocus()
{
    connect(pageHost_, &PagePane::CtrlEnter, this, &MainWindow::FrameCtrlEnter);
    connect(pageHost_, &PagePane::CtrlExit, this, &MainWindow::FrameCtrlExit);
    connect(treePanel_->Model(), &PhraseTreeModel::itemAboutToBeRemoved, this, [this](DataNode* d) {
        if (descCheckItem_ && (descCheckItem_ == d || descCheckItem_->IsChildOf(d))) descCheckItem_ = nullptr;
    });
}

void MainWindow::FrameCtrlEnter(QWidget* control)
{
    // These fields hold one item's value: they never act on several items.
    if (treePanel_->SelectedItems().size() > 1 && treePanel_->LastSelected())
        treePanel_->SelectOnly(treePanel_->LastSelected());
    if (control->objectName() == QLatin1String("DescEdit"))
        if (auto* edit = qobject_cast<QLineEdit*>(control)) descAtEnter_ = edit->text();
    // From here a hotkey that reaches the window through the hook goes into
    // the field.
    if (control->objectName() == QLatin1String("ShortEdit")) {
        DoLog(QStringLiteral("Hotkey field entered"), true);
        if (auto* field = qobject_cast<VisualHotkeyEdit*>(control))
            connect(field, &VisualHotkeyEdit::changed, this, &MainWindow::logHotkeyFieldWord, Qt::UniqueConnection);
    }
}

void MainWindow::logHotkeyFieldWord()
{
    // What the field holds once it has taken a key (a word its rules reject
    // is asked about only when the user leaves the field); a page filling
    // the field for another node, while the focus is elsewhere, is no key.
    auto* field = qobject_cast<VisualHotkeyEdit*>(sender());
    if (field && (field->hasFocus() || field->isAncestorOf(QApplication::focusWidget())))
        DoLog(QStringLiteral("Hotkey field holds ") + ExShortcutToText(field->Hotkey()) +
                  (field->IsBadHotkey() ? QStringLiteral(", a word its rules reject") : QString()),
              true);
}

void MainWindow::FrameCtrlExit(QWidget* control)
{
    DataNode* item = treePanel_->LastSelected();
    if (!item)
        return;
    const QString name = control->objectName();
    if (name == QLatin1String("ShortEdit")) {
        // Another item with the same hotkey: both stay, the user is told which.
        auto* field = qobject_cast<VisualHotkeyEdit*>(control);
        PhraseRoot* main = item->ParentMainFile();
        if (!field || field->Hotkey() == 0 || (field->Hotkey() & 0xff) == 0 || !main)
            return;
        if (DataNode* other = ItemWithHotkey(main->FirstChild(), field->Hotkey(), item)) {
            // Until the status bar shows the next node's state.
            statusBar()->showMessage(QStringLiteral("  ") +
                                     MwText(txtHotkeyTaken).arg(ExShortcutToText(field->Hotkey()), other->Description()));
            DoLog(QStringLiteral("Hotkey field left: the hotkey is also held by another item"), true);
        }
        return;
    }
    if (name != QLatin1String("DescEdit"))
        return;
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit || edit->text() == descAtEnter_)
        return;
    // A phrase named "---" becomes a separator, one named "12" a counter,
    // once the focus change is complete (the check may delete the phrase).
    descCheckItem_ = item;
    QTimer::singleShot(0, this, [this, text = edit->text()] {
        DataNode* phrase = std::exchange(descCheckItem_, nullptr);
        if (phrase && treePanel_->Tree()->isVisible())
            treePanel_->Commands()->CheckNewDescription(phrase, text);
    });
}

void MainWindow::ApplyActionStates()
{
    ActionFacts f;
    DataNode* node = treePanel_->FocusedItem();
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    f.hasMainFile = main != nullptr;
    f.allFilesReadOnly = true;
    if (main)
        for (FileNode* file : main->Files())
            f.allFilesReadOnly = f.allFilesReadOnly && file->IsReadOnly();
    if (node) {
        const DataNode* parent = node->ParentData();
        if (node->DataType() == NodeType::MainFile) f.kind = ActionFacts::MainFile;
        else if (node->DataType() == NodeType::Extended) f.kind = ActionFacts::SpecialFile;
        else if (parent && parent->DataType() == NodeType::Extended) f.kind = ActionFacts::SpecialEntry;
        else if (node->IsFile()) f.kind = ActionFacts::PhraseFile;
        else if (node->IsContainer()) f.kind = ActionFacts::Folder;
        else if (node->DataType() == NodeType::Phrase) f.kind = ActionFacts::Phrase;
        else f.kind = ActionFacts::Other;
        f.textExpander = node->IsTE();
        for (const DataNode* up = parent; up && !f.inSpecialFile; up = up->ParentData())
            f.inSpecialFile = up->DataType() == NodeType::Extended;
    }
    for (DataNode* d : treePanel_->SelectedItems())
        f.selectionHasFolder = f.selectionHasFolder || (d->IsContainer() && d->DataType() != NodeType::MainFile);
    const ActionStates st = ComputeActionStates(f);

    saveAct_->setEnabled(st.save);
    cancelAct_->setEnabled(st.cancel);
    for (QAction* a : treePanel_->Clipboard()->Actions())
        a->setVisible(st.clipboardVisible);
    // The ribbon's Import menu follows ImportAct.
    if (importCommands_) {
        QAction* import = importCommands_->Action(QStringLiteral("ImportAct"));
        if (node && import->isEnabled() != st.imports)
            DoLog(st.imports ? QStringLiteral("Import commands on") : QStringLiteral("Import commands off: ") + node->Description(), true);
        for (QAction* a : importCommands_->Actions())
            a->setEnabled(st.imports);
    }
    const auto why = [](QAction* a, int reason) { a->setToolTip(reason && !a->isEnabled() ? MwText(reason) : QString()); };
    for (QAction* a : macroInsert_->Actions()) {
        a->setEnabled(st.macroInsert);
        why(a, st.macroReason);
    }
    for (QAction* a : {folderSwitches_->ActiveAct, folderSwitches_->ShowInPopupAct, batchCommands_->TextAddAct,
                       batchCommands_->DelDuplicatesAct})
        why(a, st.folderReason);
    if (auto* sharing = findChild<SharingCommands*>())
        for (QAction* a : sharing->Actions())
            why(a, st.sharingReason);
    ApplyRibbonModes();
}

void MainWindow::addSpecialFileEntries(QMenu* menu, DataNode* special)
{
    auto* file = static_cast<ContainerNode*>(special);
    QAction* deactivate = menu->addAction(MwText(txtDeactivate));
    deactivate->setObjectName(QStringLiteral("DeactivateSpecialAct"));
    deactivate->setCheckable(true);
    deactivate->setChecked(!file->Active());
    deactivate->setEnabled(folderSwitches_->ActiveAct->isEnabled());
    connect(deactivate, &QAction::triggered, this, [this] { folderSwitches_->ToggleActive(); });
    if (auto* extended = dynamic_cast<SpecialPhraseFile*>(special)) {
        QAction* clear = menu->addAction(MwText(txtClearOnExit));
        clear->setObjectName(QStringLiteral("ClearOnExitAct"));
        clear->setCheckable(true);
        clear->setChecked(extended->ClearOnExit());
        connect(clear, &QAction::triggered, this, [this, extended](bool on) {
            extended->SetClearOnExit(on);
            pageHost_->NodeChanged(extended);
            UpdateActions();
        });
    }
    menu->addActions(exportCommands_->Actions());
    // The clipboard history's own switch, last: off deletes it.
    if (auto* extended = dynamic_cast<SpecialPhraseFile*>(special); extended && extended->ExType() == 0) {
        fileCommands_->UpdateState();
        menu->addSeparator();
        menu->addAction(fileCommands_->ClipCacheAct);
    }
}
