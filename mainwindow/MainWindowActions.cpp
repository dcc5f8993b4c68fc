// The main window: hide to the tray, cancel, show, the window's place, and
// the events of its frame.
#include "mainwindow/TquvMWnd4.h"

#include "mainwindow/ActionState.h"
#include "mainwindow/ControlPath.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/DataPage.h"
#include "foundation/Logger.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/pages/PageHost.h"
#include "mainwindow/dialogs/BatchCommands.h"
#include "mainwindow/export/ExportCommands.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/NodeClipboard.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/files/FolderSharing.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "store/QuvFile.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/QuvMainFile.h"

#include <functional>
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
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <utility>


namespace {

// Fits the main window again whenever it moves or changes size in the first
// seconds after its first showing: the time the window manager takes to
// frame it.
class TFrameFitter : public QObject {
public:
    TFrameFitter(QWidget* window, std::function<void()> fit) : QObject(window), fit_(std::move(fit))
    {
        window->installEventFilter(this);
        since_.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Move && e->type() != QEvent::Resize && e->type() != QEvent::Show)
            return false;
        if (since_.elapsed() > 3000) {
            deleteLater();
            return false;
        }
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                fit_();
            });
        }
        return false;
    }

private:
    std::function<void()> fit_;
    QElapsedTimer since_;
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
TCustomQuvData* ItemWithHotkey(TCustomQuvData* from, TExShortcut hotkey, const TCustomQuvData* self)
{
    for (TCustomQuvData* d = from; d; d = d->NextData()) {
        auto* data = dynamic_cast<TQuvData*>(d);
        if (d != self && data && data->Hotkey() == hotkey)
            return d;
        if (d->IsContainer())
            if (TCustomQuvData* found = ItemWithHotkey(static_cast<TCustomQuvFolder*>(d)->FirstChild(), hotkey, self))
                return found;
    }
    return nullptr;
}

} // namespace

bool TquvMWnd4::SavePhraseFiles(bool tellUser)
{
    pageHost_->SaveFrameData(false);
    QString error;
    // The save runs on this thread: the sign is drawn before it starts.
    if (isVisible() && s_.phrases && s_.phrases->Modified()) {
        statusBar()->showMessage(QStringLiteral("  ") + MwText(txtSaving));
        statusBar()->repaint();
    }
    const bool saved = !s_.phrases || s_.phrases->AcceptChanges(true, true, &error);
    if (isVisible())
        UpdateStatusBar();
    if (saved)
        return true;
    DoLog(QStringLiteral("Saving failed: ") + error, true, 8);
    // A failed save is never passed over in silence while the user is there.
    if (tellUser && s_.errorUi)
        s_.errorUi->ShowError(MwText(txtErrorCaption), MwText(txtNotWritten) + QStringLiteral("\n\n") + error.trimmed());
    return false;
}

bool TquvMWnd4::AcceptAllChanges()
{
    const bool ok = SavePhraseFiles(true);
    const bool settings = !program_ || program_->SaveSettings();
    return settings && ok;
}

void TquvMWnd4::OkBtnClick(bool ctrlHeld)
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

void TquvMWnd4::CancelActExecute()
{
    hide();
    // What the page holds is dropped with the rest of the changes.
    if (TDataPage* page = pageHost_->VisiblePage())
        page->ClearCurrent();
    statusBar()->showMessage(MwText(txtCancelling));
    if (s_.phrases)
        s_.phrases->CancelChanges();
    statusBar()->clearMessage();
}

namespace {

// Writes to the debug log, once, how long the window took from the request
// to open it until its tree and its page have both been painted.
class TFirstPaintWatch : public QObject {
public:
    TFirstPaintWatch(TquvMWnd4* window, QWidget* tree, QWidget* page)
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
    QPointer<TquvMWnd4> window_;
    QPointer<QWidget> tree_, page_;
    QElapsedTimer since_;
    bool treeDone_ = false, pageDone_ = false, done_ = false;
};

} // namespace

void TquvMWnd4::ExitActExecute()
{
    if (program_)
        program_->ExitProgram();
}

void TquvMWnd4::EditPhrasesMenuClick()
{
    // Files that ask for their password when the window opens: a refused
    // password keeps the window closed.
    if (TQuvMainFile* files = treePanel_->Model()->mainFile();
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
            new TFrameFitter(this, [this] { fitFrameToScreen(); });
            show();
            QTimer::singleShot(300, this, &TquvMWnd4::fitFrameToScreen);
        }
    } else {
        show();
    }
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // The item kept for the editor (a phrase just copied, say) comes first;
    // else, with nothing selected yet, the first phrase file, so its page
    // shows and the node commands have a place to work.
    TQuvMainFile* main = treePanel_->Model()->mainFile();
    if (TCustomQuvData* first = s_.takeFirstEditorItem ? s_.takeFirstEditorItem() : nullptr) {
        treePanel_->SelectOnly(first);
        DoLog(QStringLiteral("Editor opens at: ") + first->Description(), true);
    } else if (!treePanel_->LastSelected() && main && main->TreeChildCount() > 0) {
        treePanel_->SelectOnly(main->TreeChild(0));
    }
    if (treePanel_->Mode() == PhraseTreePanel::tvmNormal)
        treePanel_->Tree()->setFocus();
    if (opening && AppLogger().IsLogging())
        new TFirstPaintWatch(this, treePanel_->Tree()->viewport(),
                             pageHost_->VisiblePage() ? static_cast<QWidget*>(pageHost_->VisiblePage())
                                                      : static_cast<QWidget*>(pageHost_->Label()));
    // Opened for editing: what others stored meanwhile is checked (and merged) now.
    if (main)
        main->CheckRemoteFiles();
}

void TquvMWnd4::OpenOnLastSelected()
{
    TCustomQuvData* item = treePanel_->LastSelected();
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
        if (TCustomQuvData* shown = treePanel_->LastSelected())
            ShowNodeBubble(shown, 0);
    }, Qt::QueuedConnection);
    // Given up when the window does not come to the front soon.
    QTimer::singleShot(3000, once, &QObject::deleteLater);
}

bool TquvMWnd4::OpenMain()
{
    EditPhrasesMenuClick();
    return isVisible();
}

void TquvMWnd4::NoTrayAvailable()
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

void TquvMWnd4::BringToFront()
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
    if (s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(txtBringToFront), 2000);
}

void TquvMWnd4::ExecuteControlCommand(const QString& path)
{
    const TControlPath target = ResolveControlPath(this, path);
    if (!target.component)
        return;
    if (target.component->property(kNoRemoteProperty).toBool()) {
        DoLog(QStringLiteral("Command string refused for ") + target.component->objectName(), true);
        return;
    }
    // A window kept closed (a refused password) takes no commands either.
    if (!OpenMain())
        return;
    if (target.component != this)
        ActOnControl(target.component, target.state);
}

bool TquvMWnd4::AskYesNo(const QString& caption, const QString& text)
{
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void TquvMWnd4::ShowStoreError(const QString& caption, const QString& text)
{
    QMessageBox::critical(isVisible() ? this : nullptr, caption, text);
}

void TquvMWnd4::ApplyPlacement(const TWindowPlacement& placement, bool placeAlways)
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

void TquvMWnd4::CapturePlacement(TWindowPlacement& placement) const
{
    placement.Maximized = isMaximized();
    const QRect g = isMaximized() ? normalGeometry() : frameGeometry();
    placement.Geometry = QRect(g.topLeft(), isMaximized() ? normalGeometry().size() : size());
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total > 0 && sizes.value(0) > 0)
        placement.MainSplitter = 100.0 * sizes.value(0) / total;
}

void TquvMWnd4::fitFrameToScreen()
{
    if (!isVisible() || isMaximized() || !screen())
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QRect fitted = FitToScreen(frame, screen()->availableGeometry());
    if (fitted == frame)
        return;
    // Placed by its client area: moving a framed window by its frame's
    // corner lands it a title bar's height too low on a scaled screen.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect inside = fitted.marginsRemoved(margins);
    setMinimumSize(minimumSize().boundedTo(inside.size()));
    setGeometry(inside);
}

void TquvMWnd4::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (options_->doMinOnClose)
        OkBtnClick(false);
    else
        ExitActExecute();
}

void TquvMWnd4::keyPressEvent(QKeyEvent* e)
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

void TquvMWnd4::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Minimising hides to the tray, changes accepted.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && !(program_ && program_->IsClosing())) {
        QTimer::singleShot(0, this, [this] {
            if (!isMinimized())
                return;
            AcceptAllChanges();
            hide();
            setWindowState(windowState() & ~Qt::WindowMinimized);
        });
    }
}

void TquvMWnd4::connectPageFocus()
{
    connect(pageHost_, &TPageHost::CtrlEnter, this, &TquvMWnd4::FrameCtrlEnter);
    connect(pageHost_, &TPageHost::CtrlExit, this, &TquvMWnd4::FrameCtrlExit);
    connect(treePanel_->Model(), &PhraseTreeModel::itemAboutToBeRemoved, this, [this](TCustomQuvData* d) {
        if (descCheckItem_ && (descCheckItem_ == d || descCheckItem_->IsChildOf(d))) descCheckItem_ = nullptr;
    });
}

void TquvMWnd4::FrameCtrlEnter(QWidget* control)
{
    // These fields hold one item's value: they never act on several items.
    if (treePanel_->SelectedItems().size() > 1 && treePanel_->LastSelected())
        treePanel_->SelectOnly(treePanel_->LastSelected());
    if (control->objectName() == QLatin1String("DescEdit"))
        if (auto* edit = qobject_cast<QLineEdit*>(control)) descAtEnter_ = edit->text();
}

void TquvMWnd4::FrameCtrlExit(QWidget* control)
{
    TCustomQuvData* item = treePanel_->LastSelected();
    if (!item)
        return;
    const QString name = control->objectName();
    if (name == QLatin1String("ShortEdit")) {
        // Another item with the same hotkey: both stay, the user is told which.
        auto* field = qobject_cast<TVisualHotkeyEdit*>(control);
        TQuvMainFile* main = item->ParentMainFile();
        if (!field || field->Hotkey() == 0 || (field->Hotkey() & 0xff) == 0 || !main)
            return;
        if (TCustomQuvData* other = ItemWithHotkey(main->FirstChild(), field->Hotkey(), item)) {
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
        TCustomQuvData* phrase = std::exchange(descCheckItem_, nullptr);
        if (phrase && treePanel_->Tree()->isVisible())
            treePanel_->Commands()->CheckNewDescription(phrase, text);
    });
}

void TquvMWnd4::ApplyActionStates()
{
    TActionFacts f;
    TCustomQuvData* node = treePanel_->FocusedItem();
    TQuvMainFile* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    f.hasMainFile = main != nullptr;
    f.allFilesReadOnly = true;
    if (main)
        for (TCustomQuvFile* file : main->Files())
            f.allFilesReadOnly = f.allFilesReadOnly && file->IsReadOnly();
    if (node) {
        const TCustomQuvData* parent = node->ParentData();
        if (node->DataType() == QuvDataType::MainFile) f.kind = TActionFacts::MainFile;
        else if (node->DataType() == QuvDataType::Extended) f.kind = TActionFacts::SpecialFile;
        else if (parent && parent->DataType() == QuvDataType::Extended) f.kind = TActionFacts::SpecialEntry;
        else if (node->IsFile()) f.kind = TActionFacts::PhraseFile;
        else if (node->IsContainer()) f.kind = TActionFacts::Folder;
        else if (node->DataType() == QuvDataType::Phrase) f.kind = TActionFacts::Phrase;
        else f.kind = TActionFacts::Other;
        f.textExpander = node->IsTE();
    }
    for (TCustomQuvData* d : treePanel_->SelectedItems())
        f.selectionHasFolder = f.selectionHasFolder || (d->IsContainer() && d->DataType() != QuvDataType::MainFile);
    const TActionStates st = ComputeActionStates(f);

    saveAct_->setEnabled(st.save);
    cancelAct_->setEnabled(st.cancel);
    for (QAction* a : treePanel_->Clipboard()->Actions())
        a->setVisible(st.clipboardVisible);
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

void TquvMWnd4::addSpecialFileEntries(QMenu* menu, TCustomQuvData* special)
{
    auto* file = static_cast<TCustomQuvFolder*>(special);
    QAction* deactivate = menu->addAction(MwText(txtDeactivate));
    deactivate->setObjectName(QStringLiteral("DeactivateSpecialAct"));
    deactivate->setCheckable(true);
    deactivate->setChecked(!file->Active());
    deactivate->setEnabled(folderSwitches_->ActiveAct->isEnabled());
    connect(deactivate, &QAction::triggered, this, [this] { folderSwitches_->ToggleActive(); });
    if (auto* extended = dynamic_cast<TExtendedFile*>(special)) {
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
    if (auto* extended = dynamic_cast<TExtendedFile*>(special); extended && extended->ExType() == 0) {
        fileCommands_->UpdateState();
        menu->addSeparator();
        menu->addAction(fileCommands_->ClipCacheAct);
    }
}
