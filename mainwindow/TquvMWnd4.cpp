/*
 * Builds and runs the program's main window: the tree pane, a scrolling property page, the ribbon
 * and the command objects, each wired to the tree's selection and to pageHost_ so that page edits
 * are stored before a command changes the tree. Start-up goes through FormCreate and BeginStart
 * (command line, store settings, background load of the default phrase file), then the tray, the
 * hook check, config.xml and translation. checkReady emits ready() once the phrase load
 * (onEndLoad) and the hook (onHookReady) have both finished. Requests from a second instance wait
 * in pending_ until the load ends. FormDestroy saves the phrase files before config.xml and stops
 * the hook and the tray after that.
 */
#include "mainwindow/TquvMWnd4.h"

#include "foundation/SecretStore.h"
#include "mainwindow/Texts.h"
#include "mainwindow/StatusTexts.h"
#include "mainwindow/Ribbon.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "mainwindow/dialogs/BatchCommands.h"
#include "mainwindow/dialogs/ProgramHotkeysDlg.h"
#include "mainwindow/pages/DataPage.h"
#include "mainwindow/pages/PageHost.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/files/FolderPropsDlg.h"
#include "mainwindow/files/FolderSharing.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/tree/NodeClipboard.h"
#include "mainwindow/tree/PhraseListModel.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/import/ImportCommands.h"
#include "mainwindow/import/ImportUI.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "mainwindow/tree/SelectionChanges.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/DuplicateCommand.h"
#include "mainwindow/export/ExportCommands.h"
#include "store/QuvFile.h"
#include "mainwindow/tree/PhraseTreeView.h"
#include "store/QuvMainFile.h"

#include "components/Balloons.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "foundation/HotkeyWord.h"
#include "foundation/QuvExceptions.h"
#include "store/QuvDataUtils.h"
#include "components/QuvDialogs.h"
#include "importexport/formats/OwnPhraseFiles.h"
#include "store/QuvFileStorage.h"
#include "store/StoreInterfaces.h"

#include <QAbstractItemView>
#include <QAction>
#include <QListView>
#include <QTreeView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QSysInfo>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The folder "Place on Desktop" puts on the desktop for an item: the item
// itself when it is a folder, else its folder; never a special file.
TCustomQuvFolder* placeableFolder(TCustomQuvData* item)
{
    // A null item gives null, so callers can pass the tree's focused item without checking it
    // first.
    if (!item)
        return nullptr;
    // A phrase or other leaf yields its parent folder; an item without one yields null through the
    // check below.
    TCustomQuvFolder* f = item->IsContainer() ? static_cast<TCustomQuvFolder*>(item) : item->ParentFolder();
    // A folder of Extended type gives null, which BuildTreePopup turns into a disabled, unchecked
    // action.
    return f && f->DataType() != QuvDataType::Extended ? f : nullptr;
}

} // namespace

namespace {

// What the batch tools need of the window.
class TWindowBatchHost : public IBatchCommandHost {
public:
    // Set right after construction further down; every override except MainFile reaches the window
    // through it, and main and batch are called without a null check, so all three must be set
    // before TBatchCommands uses the host.
    TquvMWnd4* w = nullptr;
    std::function<TQuvMainFile*()> main;
    std::function<void(bool)> batch;
    QList<TCustomQuvData*> SelectedItems() const override { return w->TreePanel()->SelectedItems(); }
    TCustomQuvData* FocusedItem() const override { return w->TreePanel()->FocusedItem(); }
    TQuvMainFile* MainFile() const override { return main(); }
    QWidget* DialogParent() const override { return w; }
    void ShowMessage(const QString& caption, const QString& text) override
    {
        QMessageBox::information(w, caption, text);
    }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        // No is passed as the default button, so pressing Enter without choosing answers No.
        return QMessageBox::question(w, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    // BeginBatch and EndBatch are expected in pairs: the window's batch callback stores the page
    // and switches the hook off on the first, and undoes both on the second.
    void BeginBatch() override { batch(true); }
    void EndBatch() override { batch(false); }
    QString TitleWithVersion() const override { return w->GetTitleWithVersion(); }
};

} // namespace

#include <exception>
#include <utility>

namespace {

// Text numbers of the main window.
enum : int {
    // Each value is a text number given to MwText; the actions and buttons below carry one in
    // their "Tag" property so that TranslateUI can set their text again after a language switch.
    txtBringToFront = 831,
    txtErrorCaption = 825,
    txtInfoCaption = 837,
    txtQuestionCaption = 840,
    txtWarningCaption = 823,
    txtBlockedWriting = 910,
    txtLoadFailed = 911,
    txtIgnoreQuestion = 912,
    txtRestored = 913,
    txtReadOnly = 917,
    txtWarningMessage = 960,
    txtSaveWarning = 2217,
    txtNotWritten = 904,
    txtFirstStart = 2708,
    txtDebugMode = 2999,
    txtCancelling = 2940,
    txtSaving = 2941,
    txtEditPhrases = 5101,
    txtExit = 5102,
    txtOk = 5103,
    txtCancelChanges = 5104,
    txtSaveAll = 5105,
    txtConfigNotRead = 6050,
    txtConfigNotWritten = 6051,
    txtHookTooOld = 6150,
    txtNoTray = 6272,
    txtLog = 6618,
    txtLanguage = 6619,
};

} // namespace

// Builds the panes, command objects and actions and wires them together. No phrase data is shown
// yet: the tree and the file commands receive the main file only in onEndLoad, once the background
// load ends.
TquvMWnd4::TquvMWnd4(const TProgramServices& services, const TAppFolders& folders, const QStringList& args,
                     int modifierState, QWidget* parent)
    : QMainWindow(parent), s_(services), folders_(folders), args_(args), modifierState_(modifierState)
{
    setObjectName(QStringLiteral("quvMWnd4"));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Panel"));
    auto* layout = new QVBoxLayout(central);
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    // The tree panel is also panel1_, the splitter's left pane, and its selection is what most
    // commands below act on.
    treePanel_ = new PhraseTreePanel(splitter_);
    panel1_ = treePanel_;
    // The property page of the focused node; kinds without a page show a label.
    panel2_ = new QWidget(splitter_);
    panel2_->setObjectName(QStringLiteral("Panel2"));
    {
        auto* pageLayout = new QVBoxLayout(panel2_);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        // A page taller or wider than the pane scrolls, so the window fits
        // small or strongly scaled screens.
        auto* scroll = new QScrollArea(panel2_);
        scroll->setObjectName(QStringLiteral("PageScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // pageHost_ swaps in the property page of the node shown; pageLabel_ is its label for node
        // kinds without a page, and TranslateUI sets its text.
        pageHost_ = new TPageHost(scroll);
        pageLabel_ = pageHost_->Label();
        scroll->setWidget(pageHost_);
        pageLayout->addWidget(scroll);
    }
    // The splitter stops at the panes' minimum widths instead of collapsing one.
    splitter_->setChildrenCollapsible(false);
    // The page host drops a node before the model removes it, so no page is left holding a deleted
    // node.
    connect(treePanel_->Model(), &PhraseTreeModel::itemAboutToBeRemoved, pageHost_, &TPageHost::ForgetNode);
    // Only the first index of a changed range is passed on: the page host refreshes the node at
    // that index.
    connect(treePanel_->Model(), &PhraseTreeModel::dataChanged, pageHost_,
            [this](const QModelIndex& from) { pageHost_->NodeChanged(treePanel_->Model()->itemOf(from)); });
    pageHost_->SetOptions(&options_);
    // The context is rebuilt at each page change from the current selection and last selected
    // item, so a change acts on what is selected at that moment.
    ConnectPageChanges(pageHost_, MakeWidgetSelectionChangeUI(this), [this] {
        return SelectionChanges::Context{treePanel_->SelectedItems(), treePanel_->LastSelected()};
    });
    // Each selection change shows the node's page and recomputes the status bar, whose node
    // details come from LastSelected.
    connect(treePanel_, &PhraseTreePanel::selectionChanged, this, [this](TCustomQuvData* item) {
        pageHost_->ShowNode(item);
        UpdateStatusBar();
    });
    // A new item is named on its page, not in the tree.
    connect(treePanel_->Commands(), &NodeCommands::itemCreated, pageHost_, &TPageHost::FocusPageDescription);
    // Shared by the node commands, the clipboard and the tree view: expansion through the hook is
    // off while a tree change runs, and the caption's modified mark is recomputed only when the
    // change ends.
    const auto treeChanging = [this](bool begin) {
        if (s_.hook) s_.hook->SetTempDisabled(begin);
        if (!begin) UpdateCaption();
    };
    connect(treePanel_->Commands(), &NodeCommands::changing, this, treeChanging);
    connect(treePanel_->Clipboard(), &NodeClipboard::changing, this, treeChanging);
    connect(treePanel_->TreeView(), &PhraseTreeView::changing, this, treeChanging);
    fileUi_ = MakeWidgetFileCommandUI(this);
    // fileUi_ stays owned by the window; the file commands get only its pointer.
    fileCommands_ = new PhraseFileCommands(fileUi_.get(), this);
    fileCommands_->shownItem = [this] { return treePanel_->LastSelected(); };
    fileCommands_->selectOnly = [this](TCustomQuvData* d) { treePanel_->SelectOnly(d); };
    // storePage writes the visible page's edits into its node, so file commands that save or
    // switch files do not miss what is typed on the page.
    fileCommands_->storePage = [this] { pageHost_->SaveFrameData(false); };
    fileCommands_->defaultFolder = folders_.DataFolder;
    if (folders_.DoPortable) fileCommands_->portableFolder = folders_.ExeFolder;
    fileCommands_->showStatus = [this](const QString& text) { SetStatusText(text); };
    // Returns false while importUi_ is not yet built (it is created further down in this
    // constructor) or when the header cannot be read; otherwise reports whether the file may only
    // be imported.
    fileCommands_->readHeader = [this](const QString& path, bool& importOnly) {
        importformats::PhraseFileHeader h;
        if (!importUi_ || !importformats::ReadPhraseFileHeader(path, *importUi_, h)) return false;
        importOnly = h.importOnly;
        return true;
    };
    // An openUrl service takes precedence; without one the desktop's default handler opens the
    // link.
    fileCommands_->openUrl = [this](const QUrl& url) { return s_.openUrl ? s_.openUrl(url) : QDesktopServices::openUrl(url); };
    addActions(fileCommands_->Actions());
    // Protected phrase files: the store asks through these, also from its
    // loader thread (the question then waits for the main thread's answer).
    storeEvents_.askPassword = [](const QString& prompt, const QString& fileName, bool retry, bool canReset,
                                  QString& password, bool& reset) {
        // Any modal result other than mrOk counts as Cancel and leaves password and reset
        // untouched.
        TPasswordDialogResult r = ShowPasswordDialog(prompt, fileName, retry, canReset);
        if (r.ModalResult != mrOk) return false;
        // std::exchange moves the password out and leaves the dialog result's copy empty, so only
        // the caller's string holds it.
        password = std::exchange(r.Password, QString());
        reset = r.ResetCheck;
        return true;
    };
    storeEvents_.showError = [this](const QString& caption, const QString& text) {
        // The box is parented to the window only while the window is visible; otherwise it has no
        // parent.
        QMessageBox::critical(isVisible() ? this : nullptr, caption, text);
    };
    // The store's Yes/No warnings (a password changed in another copy of a
    // file); away from the main thread nothing is asked and the answer is No.
    FileStorageUI().AskYesNo = [this](const QString& caption, const QString& text) {
        if (QThread::currentThread() != thread() || !storeEvents_.askYesNo) return false;
        return storeEvents_.askYesNo(caption, text);
    };
    // On the main thread the hub asks at once; the queued path below serves calls from the loader
    // thread.
    FileStorageUI().AskPassword = [this](const QString& fileName, bool retry, bool canReset, QString& password,
                                         bool& reset) {
        if (QThread::currentThread() == thread())
            return storeEvents_.PasswordNeeded(fileName, retry, canReset, password, reset);
        // From the loader: the main thread asks; the loader gives up when the
        // program closes meanwhile (the shut-down waits for the loader).
        struct Answer {
            // The loader waits on this semaphore; the main thread releases it once the question is
            // answered or skipped.
            QSemaphore done;
            bool ok = false, reset = false;
            QString password;
        };
        // Held by a shared_ptr in both the loader's frame and the queued lambda: when the loader
        // gives up and returns, the lambda may still run later and must still find a live Answer.
        auto a = std::make_shared<Answer>();
        // Queued to the window's thread, so the dialog opens from the main event loop while the
        // loader thread waits below.
        QMetaObject::invokeMethod(
            this,
            [this, a, fileName, retry, canReset] {
                // Once FormDestroy has set passwordsClosed_ nothing is asked, but the semaphore is
                // still released and ok stays false.
                if (!passwordsClosed_)
                    a->ok = storeEvents_.PasswordNeeded(fileName, retry, canReset, a->password, a->reset);
                a->done.release();
            },
            Qt::QueuedConnection);
        // Waits in 100 ms steps and checks passwordsClosed_ between them, so a closing program
        // ends the wait with false within about 100 ms.
        while (!a->done.tryAcquire(1, 100))
            if (passwordsClosed_) return false;
        // The password is moved out of the shared Answer, so no copy stays there after the loader
        // returns.
        password = std::exchange(a->password, QString());
        reset = a->reset;
        return a->ok;
    };
    // Paths handed over by the tree are taken one after another; OpenOrImportFile decides for each
    // whether it opens or is imported.
    connect(treePanel_, &PhraseTreePanel::openFiles, this, [this](const QStringList& paths) {
        for (const QString& p : paths) fileCommands_->OpenOrImportFile(p);
    });
    // After the files change, the last selected node's page is shown again and the caption's
    // modified mark is refreshed.
    connect(fileCommands_, &PhraseFileCommands::filesChanged, this, [this] {
        pageHost_->ShowNode(treePanel_->LastSelected());
        UpdateCaption();
    });
    connect(treePanel_, &PhraseTreePanel::selectionChanged, fileCommands_, [this] { fileCommands_->UpdateState(); });
    // Alt+Return opens the properties of the last selected folder; the main file and non-container
    // nodes are ignored. The page is stored first so the dialog sees current edits, and on OK the
    // node's page is shown again.
    auto* folderPropsAct = new QAction(this);
    folderPropsAct->setObjectName(QStringLiteral("FolderPropsAct"));
    folderPropsAct->setProperty("Tag", 6720);
    folderPropsAct->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    connect(folderPropsAct, &QAction::triggered, this, [this] {
        TCustomQuvData* d = treePanel_->LastSelected();
        if (!d || !d->IsContainer() || d->DataType() == QuvDataType::MainFile) return;
        pageHost_->SaveFrameData(false);
        if (ShowFolderProperties(this, static_cast<TCustomQuvFolder*>(d)) == QDialog::Accepted)
            pageHost_->ShowNode(d);
    });
    addAction(folderPropsAct);
    // No member keeps the sharing commands: UpdateActions and BuildTreePopup find them again with
    // findChild.
    auto* sharing = new SharingCommands(this);
    sharing->selected = [this] { return treePanel_->SelectedItems(); };
    sharing->shown = [this] { return treePanel_->LastSelected(); };
    sharing->storePage = [this] { pageHost_->SaveFrameData(false); };
    sharing->showPage = [this](TCustomQuvData* d) { pageHost_->ShowNode(d); };
    addActions(sharing->Actions());
    connect(treePanel_, &PhraseTreePanel::selectionChanged, sharing, &SharingCommands::UpdateState);
    // A change in the tree's data can alter the modified state, so the caption is recomputed on
    // each dataChanged.
    connect(treePanel_->Model(), &PhraseTreeModel::dataChanged, this, [this] { UpdateCaption(); });
    duplicate_ = new DuplicateCommand(treePanel_, this);
    // The page is stored before a duplicate so the copy includes edits still on the page; the rest
    // is the shared hook and caption handling.
    duplicate_->changing = [this, treeChanging](bool begin) {
        if (begin)
            pageHost_->SaveFrameData(false);
        treeChanging(begin);
    };
    duplicate_->log = [this](const QString& text) { DoLog(text, true, 0); };
    connect(treePanel_, &PhraseTreePanel::selectionChanged, duplicate_, &DuplicateCommand::UpdateState);
    treePanel_->addAction(duplicate_->DuplicateAct);
    folderSwitches_ = new FolderSwitches(treePanel_, this);
    // Page edits are stored before a folder's switches change; afterwards the folder's page is
    // shown again with argument 1.
    folderSwitches_->aroundChange = [this](TCustomQuvData* folder, bool before) {
        if (before)
            pageHost_->SaveFrameData(false);
        else
            pageHost_->ShowNode(folder, 1);
    };
    connect(treePanel_, &PhraseTreePanel::selectionChanged, folderSwitches_, &FolderSwitches::UpdateState);
    addActions({folderSwitches_->ActiveAct, folderSwitches_->ShowInPopupAct});
    // The context menu of the tree and the list: the node commands and the folder switches.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(treePanel_->Tree()),
                                    static_cast<QAbstractItemView*>(treePanel_->List())}) {
        // Both views use the same popup, built afresh at each request by ShowTreePopup at the
        // click position mapped out of the view's viewport.
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            ShowTreePopup(view->viewport()->mapToGlobal(pos));
        });
    }
    splitter_->addWidget(panel1_);
    splitter_->addWidget(panel2_);
    layout->addWidget(splitter_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* okBtn = new QPushButton(central);
    okBtn->setObjectName(QStringLiteral("OkBtn"));
    okBtn->setProperty("Tag", int(txtOk));
    buttons->addWidget(okBtn);
    layout->addLayout(buttons);
    setCentralWidget(central);
    // Holding Ctrl while clicking saves phrases and settings but keeps the window open; a plain
    // click saves and hides it (OkBtnClick).
    connect(okBtn, &QPushButton::clicked, this, [this] { OkBtnClick(CurrentModifierState() & kModCtrl); });

    exitAct_ = new QAction(this);
    exitAct_->setObjectName(QStringLiteral("ExitAct"));
    exitAct_->setProperty("Tag", int(txtExit));
    connect(exitAct_, &QAction::triggered, this, &TquvMWnd4::ExitActExecute);
    okAct_ = new QAction(this);
    okAct_->setObjectName(QStringLiteral("OkAct"));
    okAct_->setProperty("Tag", int(txtOk));
    // The OK action, unlike the button, does not read the Ctrl state, so it always hides the
    // window.
    connect(okAct_, &QAction::triggered, this, [this] { OkBtnClick(false); });
    cancelAct_ = new QAction(this);
    cancelAct_->setObjectName(QStringLiteral("CancelAct"));
    cancelAct_->setProperty("Tag", int(txtCancelChanges));
    // Drops every unsaved change: never reachable by a command string.
    cancelAct_->setProperty(kNoRemoteProperty, true);
    connect(cancelAct_, &QAction::triggered, this, &TquvMWnd4::CancelActExecute);
    saveAct_ = new QAction(this);
    saveAct_->setObjectName(QStringLiteral("SaveAct"));
    saveAct_->setProperty("Tag", int(txtSaveAll));
    saveAct_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Ctrl+S saves the phrase files only, not config.xml, and shows the user a failed save.
    connect(saveAct_, &QAction::triggered, this, [this] { savePhraseFiles(true); });
    addActions({exitAct_, okAct_, cancelAct_, saveAct_});
    logAct_ = new QAction(this);
    logAct_->setObjectName(QStringLiteral("LogAct"));
    logAct_->setProperty("Tag", int(txtLog));
    connect(logAct_, &QAction::triggered, this, [this] {
        if (s_.showLogViewer)
            s_.showLogViewer();
    });
    languageAct_ = new QAction(this);
    languageAct_->setObjectName(QStringLiteral("LanguageAct"));
    languageAct_->setProperty("Tag", int(txtLanguage));
    auto* languageMenu = new QMenu(this);
    languageAct_->setMenu(languageMenu);
    // The menu is rebuilt each time it opens, so language files added since the last opening
    // appear.
    connect(languageMenu, &QMenu::aboutToShow, this, [this, languageMenu] {
        // Every language file beside the one in use.
        languageMenu->clear();
        const QString current = FTLanguage().Source();
        // Languages are listed from the folder of the language file in use, or of the default
        // language file when no source is set.
        const QDir dir = QFileInfo(current.isEmpty() ? DefaultLanguageFile() : current).dir();
        for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name)) {
            QAction* a = languageMenu->addAction(fi.completeBaseName());
            a->setCheckable(true);
            // The entry is checked when its file info equals that of the current source, so the
            // match goes by file, not by display name.
            a->setChecked(QFileInfo(current) == fi);
            // The absolute path is captured by value; these actions are deleted at the menu's next
            // clear().
            connect(a, &QAction::triggered, this, [this, path = fi.absoluteFilePath()] { SwitchLanguage(path); });
        }
    });
    auto* accountsAct = new QAction(this);
    accountsAct->setObjectName(QStringLiteral("AccountsAct"));
    accountsAct->setProperty("Tag", 6931);
    connect(accountsAct, &QAction::triggered, this, [this] {
        // Without an accountSecrets service the dialog opens with an empty list.
        TAccountPasswordsDlg dlg(s_.accountSecrets ? s_.accountSecrets() : QList<TAccountSecret>{}, SecretStore(), this);
        dlg.exec();
    });
    auto* hotkeysAct = new QAction(this);
    hotkeysAct->setObjectName(QStringLiteral("ProgramHotkeysAct"));
    hotkeysAct->setProperty("Tag", 7030);
    connect(hotkeysAct, &QAction::triggered, this, [this] { ProgramHotkeysActExecute(); });
    addActions({logAct_, languageAct_, hotkeysAct, accountsAct});
    // The first callback shows import messages as a tray balloon for 2000 ms; the second selects
    // the folder an import went into and, unless silent, puts the folder's description into the
    // status text.
    importUi_ = std::make_unique<TImportUI>(
        this,
        [this](const QString& text) {
            if (s_.tray) s_.tray->ShowBalloon(ApplicationTitle(), text, 2000);
        },
        [this](TCustomQuvFolder* folder, bool silent) {
            treePanel_->SelectOnly(folder);
            if (!silent) SetStatusText(MwText(6543).arg(folder->Description()));
        });
    importUi_->SetLog([this](const QString& text, int type) { DoLog(text, true, type); });
    {
        // The import commands reach the window only through these hooks, and each hook reads the
        // store when it is called, so they follow whatever the store holds at that time.
        TImportCommands::Hooks hooks;
        hooks.focused = [this] { return treePanel_->FocusedItem(); };
        hooks.mainFile = [this] { return s_.phrases ? s_.phrases->MainFile() : nullptr; };
        // Picks the phrase file whose local location equals the store's current file as absolute
        // paths; when none matches, the first file; null without a main file or with no files.
        hooks.topFolder = [this]() -> TCustomQuvFolder* {
            TQuvMainFile* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
            if (!main || main->Files().isEmpty()) return nullptr;
            const QString current = QFileInfo(s_.phrases->CurrentFile()).absoluteFilePath();
            for (TCustomQuvFile* f : main->Files())
                if (QFileInfo(f->LocalLocation()).absoluteFilePath() == current) return f;
            return main->Files().first();
        };
        // Expansion through the hook is off while an import runs.
        hooks.setBusy = [this](bool busy) {
            if (s_.hook) s_.hook->SetTempDisabled(busy);
        };
        hooks.ui = importUi_.get();
        importCommands_ = new TImportCommands(this, std::move(hooks));
        // BuildTreePopup sets the action's enabled and checked state just before the menu shows;
        // triggering it places the folder from placeableFolder on the desktop.
        placeOnDesktopAct_ = new QAction(MwText(6640), this);
        placeOnDesktopAct_->setObjectName(QStringLiteral("FloatDataMenu"));
        placeOnDesktopAct_->setCheckable(true);
        connect(placeOnDesktopAct_, &QAction::triggered, this, [this] {
            TCustomQuvFolder* folder = placeableFolder(treePanel_->FocusedItem());
            if (folder && s_.placeOnDesktop)
                s_.placeOnDesktop(folder);
        });
        importCommands_->SetTidy(s_.tidyImport);
        // Files of other programs: opened ones at the top level, dropped ones
        // into the folder they fell on.
        connect(fileCommands_, &PhraseFileCommands::importRequested, this, [this](const QString& path) {
            importCommands_->ImportRequestFile(path, nullptr);
        });
        // Files dropped on a folder are imported into that folder one by one, with the same false
        // argument for each.
        connect(treePanel_, &PhraseTreePanel::importFiles, this,
                [this](const QStringList& paths, TCustomQuvFolder* folder) {
                    for (const QString& p : paths) importCommands_->ImportInto(p, folder, false);
                });
    }
    {
        TExportCommands::Hooks hooks;
        hooks.focused = [this] { return treePanel_->FocusedItem(); };
        hooks.storePage = [this] { pageHost_->SaveFrameData(false); };
        hooks.setBusy = [this](bool busy) {
            if (s_.hook) s_.hook->SetTempDisabled(busy);
        };
        // Export errors and information go to boxes under the application title; a finished save
        // only reaches the status bar.
        hooks.showError = [this](const QString& text) { QMessageBox::warning(this, ApplicationTitle(), text); };
        hooks.showInformation = [this](const QString& text) { QMessageBox::information(this, ApplicationTitle(), text); };
        hooks.showSaved = [this](const QString& text) { SetStatusText(text); };
        exportCommands_ = new TExportCommands(this, std::move(hooks));
        // The exports work on the tree's focused folder, so their keys (Ctrl+E)
        // belong to the tree; in the phrase editor Ctrl+E centres the text.
        for (QAction* a : exportCommands_->Actions()) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            treePanel_->addAction(a);
        }
        connect(treePanel_, &PhraseTreePanel::selectionChanged, exportCommands_, &TExportCommands::UpdateState);
    }
    {
        // batchHost_ owns the host and TBatchCommands holds only its pointer, so the host lives as
        // long as the window.
        auto host = std::make_unique<TWindowBatchHost>();
        host->w = this;
        host->main = [this] { return s_.phrases ? s_.phrases->MainFile() : nullptr; };
        // Around a batch run: before it the page is stored and expansion switched off; after it
        // expansion resumes, the focused node's page is shown again and the caption refreshed.
        host->batch = [this](bool begin) {
            if (begin) pageHost_->SaveFrameData(false);
            if (s_.hook) s_.hook->SetTempDisabled(begin);
            if (!begin) {
                pageHost_->ShowNode(treePanel_->FocusedItem());
                UpdateCaption();
            }
        };
        batchHost_ = std::move(host);
        batchCommands_ = new TBatchCommands(batchHost_.get(), this);
        addActions(batchCommands_->Actions());
        connect(treePanel_, &PhraseTreePanel::selectionChanged, batchCommands_, &TBatchCommands::UpdateState);
        // The pages' tool menus run the same tools on the selection.
        connect(pageHost_, &TPageHost::GenerateTextRequested, batchCommands_, &TBatchCommands::DoGenerateText);
        connect(pageHost_, &TPageHost::TextToolRequested, batchCommands_, &TBatchCommands::DoTextTool);
        // The first state update runs now, before the tree has any selection.
        batchCommands_->UpdateState();
    }
    macroInsert_ = new TMacroInsertCommands(pageHost_, this);
    // The flag is only set here; it reaches the file with config_ at the next SaveConfig.
    macroInsert_->macroUsed = [this] { config_.MacroUsed = true; };
    addActions(macroInsert_->Actions());
    connect(treePanel_, &PhraseTreePanel::selectionChanged, macroInsert_, [this] {
        TCustomQuvData* d = treePanel_->LastSelected();
        // Macro insertion is enabled only while the last selected node is a phrase; the call after
        // the connection starts it disabled.
        macroInsert_->UpdateState(d && d->DataType() == QuvDataType::Phrase);
    });
    macroInsert_->UpdateState(false);
    // The special file's clear-on-exit option is part of the command state.
    connect(pageHost_, &TPageHost::ClearChanged, this, [this] { UpdateActions(); });
    // Built after every action above exists, and inserted at index 0 so the ribbon sits above the
    // splitter and the OK row.
    ribbon_ = new TRibbon(central);
    ribbon_->Build(this);
    layout->insertWidget(0, ribbon_);

    // Retries showing the tray icon every 5 s while SetVisible fails; showTrayIcon stops the timer
    // once it succeeds.
    trayTimer_ = new QTimer(this);
    trayTimer_->setInterval(5000);
    connect(trayTimer_, &QTimer::timeout, this, &TquvMWnd4::showTrayIcon);

    // Sizes scale from 96 dpi: on a 144 dpi screen the factor is 1.5; without a screen 96 is
    // assumed and the factor is 1.
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    limits_ = TWindowLimits().Scaled(dpi / 96.0);
    // The window's minimum never exceeds the screen (a small or strongly
    // scaled screen); the panes then shrink and the page scrolls.
    QSize minimum(limits_.MinWidth, limits_.MinHeight);
    if (screen())
        minimum = minimum.boundedTo(screen()->availableGeometry().size());
    setMinimumSize(minimum);
    // The tree's wanted width: 330 px at 96 dpi, 495 px at 144 dpi.
    const int tree = qRound(330 * dpi / 96.0);
    const int page = limits_.MinRightWidth;
    // Both panes keep their minimum unless the screen cannot hold them.
    const double share = std::min(1.0, double(minimum.width()) / (tree + page + 16));
    // With a minimum width of 600, a tree of 330 and a page of 400, share is 600 / 746, about
    // 0.80, giving a page of 321 and a tree of 265; from a minimum of 746 up, share stays 1 and
    // both keep their full widths.
    panel2_->setMinimumWidth(int(page * share));
    treePanel_->setMinimumWidth(int(tree * share));
}

// FormDestroy returns at once when it has already run, so a shut-down that called it earlier is
// not repeated here.
TquvMWnd4::~TquvMWnd4()
{
    FormDestroy();
}

void TquvMWnd4::DoLog(const QString& text, bool timeStamp, int type)
{
    if (s_.log)
        s_.log(text, timeStamp, type);
}

// Runs step and turns any exception into a log line of type 8 with the step's name and error code,
// so one failing step of a shut-down or session end does not stop the ones after it.
void TquvMWnd4::guarded(const char* what, int errorCode, const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        DoLog(QString::fromLatin1(what) + QStringLiteral(": ") + ExceptionText(std::current_exception())
                  + QStringLiteral("\r\nErrorCode: #") + QString::number(errorCode),
              true, 8);
    }
}

// The work runs once: later calls return the first call's outcome from the stored command line
// without parsing again.
bool TquvMWnd4::BeginStart()
{
    if (begun_)
        return !cmd_.Shutdown;
    begun_ = true;
    startTimer_.start();

    // Command line, then the debug log.
    cmd_ = ParseCommandLine(args_, modifierState_);
    // A shut-down request on the command line ends start-up before any setting is touched or file
    // loaded.
    if (cmd_.Shutdown)
        return false;
    // A debug log file is named only when a log folder is known.
    if (cmd_.doDebug && !folders_.LogFolder.isEmpty()) {
        debugLogFile_ = DebugLogFileName(folders_.LogFolder, QDateTime::currentDateTime(),
                                         QCoreApplication::applicationPid());
        if (s_.setLogFile)
            s_.setLogFile(debugLogFile_);
    }

    options_.DoPortable = folders_.DoPortable;
    // Switches that the phrase store reads.
    TQuvStoreSettings& store = QuvSettings();
    store.Portable = folders_.DoPortable;
    store.CleanExport = cmd_.CleanExport;
    // The system user name is stored only with the RootUser switch; otherwise RootUserName keeps
    // its value.
    if (cmd_.RootUser)
        store.RootUserName = store::systemUserName();
    store.TempFolder = folders_.TempFolder;
    FileStorageSettings().SettingsFolder = folders_.ConfigFolder;

    // Phrase files: the default file (created when missing) loads on a
    // worker while the tray, the settings and the hook come up; the
    // start-up requests run when it has loaded.
    if (s_.phrases) {
        // The callback runs when the load ends, successful or not; it sets phrasesLoaded_ and runs
        // the start-up requests.
        s_.phrases->LoadDefault(folders_.DefaultPhraseFile(),
                                [this](bool ok, const QString& error) { onEndLoad(ok, error); });
    } else {
        // Without a phrase store start-up does not wait for a load.
        phrasesLoaded_ = true;
    }
    // Logged after the load has begun: the first line makes the log viewer.
    DoLog(QStringLiteral("Operating system: ") + QSysInfo::prettyProductName(), true);
    // A line of 102 dashes separates the start-up lines from what follows.
    DoLog(QString(102, u'-'));
    if (cmd_.CaretSizeRejected)
        DoLog(QStringLiteral("Caret marker size above 255 ignored"), true);
    return true;
}

// FormCreate reads both pointers, so they must be set before it for the tray callbacks and the
// hook check to use them.
void TquvMWnd4::SetStartParts(ITrayIcon* tray, IKeyboardHookControl* hook)
{
    s_.tray = tray;
    s_.hook = hook;
}

// Binds the program hotkeys that act on the window to their callbacks, then gives programHotkeys_
// the queue it delivers presses through.
void TquvMWnd4::SetHotkeyQueue(platform::MessageQueue* queue)
{
    programHotkeys_.actions[TProgramHotkeys::LastPhrase] = [this] { EditPhrasesMenuClick(); };
    programHotkeys_.actions[TProgramHotkeys::EnDis] = [this] { SetProgramDisabled(!programDisabled_); };
    programHotkeys_.actions[TProgramHotkeys::NewPhrase] = [this] { NewPhraseFromHotkey(); };
    // The tray's phrase menu, at the mouse pointer.
    programHotkeys_.actions[TProgramHotkeys::TrayPopup] = [this] {
        // The tray popup is offered only when the phrase files have loaded and the program is not
        // closing.
        if (s_.showTrayPopup && phrasesLoaded_ && !appClosing_)
            s_.showTrayPopup();
    };
    programHotkeys_.SetQueue(queue);
}

// Registers each of the five hotkeys with the word now in options_; runs after config loads and
// after the hotkey dialog.
void TquvMWnd4::ApplyProgramHotkeys()
{
    programHotkeys_.Set(TProgramHotkeys::NewPhrase, options_.NewPhraseHotkey);
    programHotkeys_.Set(TProgramHotkeys::LastPhrase, options_.LastPhraseHotkey);
    programHotkeys_.Set(TProgramHotkeys::EnDis, options_.EnDisHotkey);
    programHotkeys_.Set(TProgramHotkeys::OpenSet, options_.OpenSetHotkey);
    programHotkeys_.Set(TProgramHotkeys::TrayPopup, options_.TrayPopupHotkey);
}

// The order matches the TProgramHotkeys kind values that SetProgramHotkeyWords reads by and that
// LoadConfig reads back from config_, so it must stay in step with them.
std::array<quint16, TProgramHotkeys::KindCount> TquvMWnd4::ProgramHotkeyWords() const
{
    return {options_.NewPhraseHotkey, options_.LastPhraseHotkey, options_.EnDisHotkey, options_.OpenSetHotkey,
            options_.TrayPopupHotkey};
}

void TquvMWnd4::SetProgramHotkeyWords(const std::array<quint16, TProgramHotkeys::KindCount>& words)
{
    options_.NewPhraseHotkey = words[TProgramHotkeys::NewPhrase];
    options_.LastPhraseHotkey = words[TProgramHotkeys::LastPhrase];
    options_.EnDisHotkey = words[TProgramHotkeys::EnDis];
    options_.OpenSetHotkey = words[TProgramHotkeys::OpenSet];
    options_.TrayPopupHotkey = words[TProgramHotkeys::TrayPopup];
    // New words are registered at once; config.xml is written only after it has been read, so
    // defaults do not replace a file not yet loaded.
    ApplyProgramHotkeys();
    if (configLoaded_)
        SaveConfig();
}

// Hotkeys are unregistered while the dialog is open; Cancel registers the unchanged words in
// options_ again, OK stores, registers and saves the new ones.
bool TquvMWnd4::ProgramHotkeysActExecute()
{
    TProgramHotkeysDlg dlg(this);
    dlg.setObjectName(QStringLiteral("ProgramHotkeysDlg"));
    dlg.SetWords(ProgramHotkeyWords());
    // The keys being chosen must not fire while the dialog is open.
    programHotkeys_.UnregisterAll();
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok)
        SetProgramHotkeyWords(dlg.GetWords());
    else
        ApplyProgramHotkeys();
    return ok;
}

void TquvMWnd4::NewPhraseFromHotkey()
{
    NewPhraseInFolder(nullptr);
}

// Shows the window first; without a main file nothing more happens. A null folder keeps the tree's
// focus, or selects the main file's own node when nothing has focus. The new-phrase wizard opens
// only when an item was created and the visible page is a phrase page.
void TquvMWnd4::NewPhraseInFolder(TCustomQuvFolder* folder)
{
    EditPhrasesMenuClick();
    TQuvMainFile* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    if (!main || !main->MainFile() || !treePanel_)
        return;
    if (folder)
        treePanel_->SelectOnly(folder);
    else if (!treePanel_->FocusedItem())
        treePanel_->SelectOnly(main->MainFile());
    if (treePanel_->Commands()->NewItem(QuvDataType::Phrase))
        if (auto* page = qobject_cast<TPhraseFrame*>(pageHost_->VisiblePage())) page->ShowNewPhraseWizard();
}

// Without import commands or a target folder the files are not imported.
void TquvMWnd4::ImportDroppedFiles(const QStringList& files, TCustomQuvFolder* folder)
{
    if (!importCommands_ || !folder)
        return;
    for (const QString& f : files)
        importCommands_->ImportInto(f, folder, false);
}

// False ends start-up: from BeginStart on a shut-down request, or with exitCode_ 1 when the hook
// library's version does not match.
bool TquvMWnd4::FormCreate()
{
    if (!BeginStart())
        return false;

    // The tray icon: the program lives there.
    if (s_.tray) {
        // The tray's callbacks are set before the icon shows, so its first click already reaches
        // the window.
        s_.tray->OnEditPhrases = [this] { EditPhrasesMenuClick(); };
        s_.tray->OnExit = [this] { ExitActExecute(); };
        s_.tray->OnClick = [this](bool ctrl, bool shift) { TrayIconMouseUp(ctrl, shift); };
        s_.tray->OnDoubleClick = [this] { TrayIconDblClick(); };
        UpdateTrayHint();
        // If the tray is not usable yet, showTrayIcon starts the retry timer.
        showTrayIcon();
    }

    // The keyboard-hook library must be the version the program was built
    // for; with another one the program does not start.
    if (s_.hook && !s_.hook->LibraryVersionOk()) {
        if (s_.errorUi)
            s_.errorUi->ShowError(ApplicationTitle(), MwText(txtHookTooOld));
        exitCode_ = 1;
        return false;
    }

    if (cmd_.ShowLogWindow && s_.showLogViewer)
        s_.showLogViewer();
    if (cmd_.doDebug)
        logScreens();

    // Config is read before the dialog flags, the translation and the hotkeys, which take values
    // from config_ or options_ that LoadConfig fills.
    LoadConfig();
    // The optional dialogs' show-again switches live in config.xml.
    dialogSettings_ = std::make_unique<TConfigDialogSettings>(config_, [this] { SaveConfig(); });
    // The optional dialogs read and write their show-again switches through this object until
    // FormDestroy detaches it.
    OptionalDialogFlags().Attach(dialogSettings_.get());
    TranslateUI();
    ApplyProgramHotkeys();

    // Keyboard hook.
    if (cmd_.doHook && s_.hook) {
        // The hook reports through OnReady; start-up is complete only after that call.
        s_.hook->OnReady = [this] { onHookReady(); };
        s_.hook->Start();
    } else {
        // Without a hook there is nothing to wait for.
        hookReady_ = true;
    }

    if (cmd_.doDebug && s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(txtDebugMode), 2000);
    if (config_.FirstStart && s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(txtFirstStart), 2000);
    DoLog(QStringLiteral("Start-up steps done in %1 ms").arg(startTimer_.elapsed()), true);
    // Start-up may already complete here when the phrase load finished during the steps above or
    // there is no store.
    checkReady();
    return true;
}

// logFolder is joined without a separator, so it must end with one. The name carries day, month,
// year and time to the second, then the process id: a process with id 1234 gets a name ending in
// _1234.txt.
QString TquvMWnd4::DebugLogFileName(const QString& logFolder, const QDateTime& at, qint64 pid)
{
    // Seconds and the process id: a program started again within the same
    // minute, or a second one at the same time, writes a log of its own.
    return logFolder + QStringLiteral("Debug_Kestrova/Debug_Kestrova_")
           + at.toString(QStringLiteral("dd-MM-yyyy_hh.mm.ss")) + QLatin1Char('_') + QString::number(pid)
           + QStringLiteral(".txt");
}

void TquvMWnd4::showTrayIcon()
{
    if (!s_.tray)
        return;
    // SetVisible returns false while no tray is usable; the timer then retries every 5 s until it
    // succeeds.
    if (s_.tray->SetVisible(true))
        trayTimer_->stop();
    else if (!trayTimer_->isActive())
        trayTimer_->start();
}

void TquvMWnd4::NoTrayAvailable()
{
    // Told once per run, and not at all while the program closes.
    if (noTrayTold_ || appClosing_)
        return;
    noTrayTold_ = true;
    DoLog(QStringLiteral("No system tray on this desktop"), true);
    // The window opens, as the tray cannot be used to reach it.
    OpenMain();
    // Not modal to the program and no nested loop: the window stays usable.
    auto* box = new QMessageBox(QMessageBox::Information, ApplicationTitle(), MwText(txtNoTray), QMessageBox::Ok, this);
    // The box deletes itself when closed and does not block, so the window stays usable while it
    // is open.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void TquvMWnd4::onEndLoad(bool ok, const QString& error)
{
    // Set even when the load failed, so start-up and waiting requests go on with what the store
    // holds.
    phrasesLoaded_ = true;
    if (!ok) {
        DoLog(QStringLiteral("Loading the phrase file failed: ") + error, true, 1);
    }
    // The tree shows the store once it is loaded (the load runs on a worker).
    if (s_.phrases && treePanel_)
        treePanel_->SetMainFile(s_.phrases->MainFile());
    // The tree and the file commands receive the main file only now; until then they have none.
    if (s_.phrases)
        fileCommands_->SetMainFile(s_.phrases->MainFile());
    fileCommands_->UpdateState();
    // The hub's callbacks are set and attached only when a main file exists; without one it stays
    // unwired and its counts stay zero.
    if (s_.phrases && s_.phrases->MainFile()) {
        storeEvents_.setStatus = [this](const QString& text) { SetStatusText(text); };
        storeEvents_.updateCaption = [this] { UpdateCaption(); };
        // The tray hint tells of loading and saving, so it is recomputed whenever the counts move.
        storeEvents_.countsChanged = [this] { UpdateTrayHint(); };
        storeEvents_.log = [this](const QString& text) { DoLog(text, true, 0); };
        storeEvents_.askYesNo = [this](const QString& caption, const QString& text) {
            return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                   QMessageBox::Yes;
        };
        // Updates the status bar and, when a label named RootLbl exists, sets its tooltip to the
        // tree's counts.
        storeEvents_.countChanged = [this] {
            UpdateStatusBar();
            if (auto* root = findChild<QLabel*>(QStringLiteral("RootLbl")))
                root->setToolTip(TreeCountLines(s_.phrases->MainFile()));
        };
        storeEvents_.setTempDisabled = [this](bool off) {
            if (s_.hook) s_.hook->SetTempDisabled(off);
        };
        storeEvents_.openDownloadPage = [this] {
            fileCommands_->openUrl(QUrl(QStringLiteral("https://kestrova.org/docs2/%1/download.php")
                                            .arg(fileCommands_->languageId)));
        };
        // Attached after every callback above is set, so the first load or save event already
        // finds them.
        storeEvents_.Attach(s_.phrases->MainFile());
        // A phrase file another copy of the program changed since it was
        // loaded: the user chooses once how its save goes on.
        s_.phrases->MainFile()->OnAskMerge = [this](TCustomQuvFile* file) {
            // The user's answer goes back to the store; the question names the file's last editor.
            return fileCommands_->AskMergeChangedFile(file, file->LastEditUser());
        };
    }
    UpdateCaption();
    UpdateStatusBar();
    // Start-up requests run after the tree has the main file, so opens and imports land in a
    // loaded store.
    runStartRequests();
    checkReady();
}

void TquvMWnd4::runStartRequests()
{
    // Each request runs once: the fields are cleared below, and the protocol link is taken out
    // with std::exchange before it runs.
    if (!cmd_.OpenOnStart.isEmpty())
        fileRequest(icOpen, cmd_.OpenOnStart);
    if (!cmd_.ImportOnStart.isEmpty())
        fileRequest(icImport, cmd_.ImportOnStart);
    // The phrase text is inserted only when an inserter service exists.
    if (!cmd_.ExecPhraseOnStart.isEmpty() && s_.inserter)
        s_.inserter->InsertText(cmd_.ExecPhraseOnStart, false);
    // A link that started the program is carried out like one a second start hands over.
    if (!cmd_.ProtocolAct.isEmpty())
        ExecuteRemoteCommand(std::exchange(cmd_.ProtocolAct, QString()), *this);
    cmd_.OpenOnStart.clear();
    cmd_.ImportOnStart.clear();
    cmd_.ExecPhraseOnStart.clear();
    cmd_.AddFilePhraseOnStart.clear();
    cmd_.EmbFileOnStart.clear();

    // Requests of a second instance that came while the files were loading.
    auto pending = std::move(pending_);
    // The moved-from pending_ is emptied explicitly; with phrasesLoaded_ now true, WMCopyData runs
    // the replayed requests in arrival order instead of queueing them again.
    pending_.clear();
    for (const auto& [code, text] : pending)
        WMCopyData(code, text);
}

void TquvMWnd4::onHookReady()
{
    hookReady_ = true;
    checkReady();
}

void TquvMWnd4::checkReady()
{
    // ready() is emitted at most once, after both the phrase load and the hook are done, in
    // whichever order they finish.
    if (ready_ || !phrasesLoaded_ || !hookReady_)
        return;
    ready_ = true;
    DoLog(QStringLiteral("Start-up complete"), true);
    Q_EMIT ready();
}

// Passed on only when the page host exists.
void TquvMWnd4::PassHotkeyToFrame(quint16 word)
{
    if (pageHost_)
        pageHost_->PassHotkeyToFrame(word);
}

void TquvMWnd4::TranslateUI()
{
    // Objects without a Tag property are skipped; a tag whose text is empty keeps the current
    // text, so an unknown number does not blank a caption.
    const auto translate = [](QObject* o) {
        const QVariant tag = o->property("Tag");
        if (!tag.isValid())
            return;
        const QString text = MwText(tag.toInt());
        if (text.isEmpty())
            return;
        // Only actions, push buttons and labels are set here; other parts translate themselves in
        // the calls below.
        if (auto* a = qobject_cast<QAction*>(o))
            a->setText(text);
        else if (auto* b = qobject_cast<QPushButton*>(o))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(o))
            l->setText(text);
    };
    // findChildren walks all descendants, including the actions and the widgets inside the page
    // host.
    for (QObject* o : findChildren<QObject*>())
        translate(o);
    if (treePanel_)
        treePanel_->TranslateUI();
    if (folderSwitches_)
        folderSwitches_->Translate();
    if (duplicate_)
        duplicate_->Translate();
    if (exportCommands_)
        exportCommands_->Translate();
    if (fileCommands_)
        fileCommands_->Translate();
    if (ribbon_)
        ribbon_->Translate();
    if (pageHost_) {
        // Check boxes, combo items and group boxes by their tags, then what
        // each page sets itself (menus, hints, texts that follow the node).
        TranslateWidgets(FTLanguage(), pageHost_);
        pageHost_->Translate();
    }
    // pageLabel_ has no Tag; its text is set directly.
    if (pageLabel_)
        pageLabel_->setText(MwText(6613));
    // Caption and status bar are rebuilt last so their texts come from the new language.
    UpdateCaption();
    UpdateStatusBar();
}

QString TquvMWnd4::GetTitleWithVersion() const
{
    QString title = ApplicationTitle();
    const QString version = QCoreApplication::applicationVersion();
    // The version is added only when the application reports one and the command line did not hide
    // it; debug mode appends its mark after it.
    if (!version.isEmpty() && !cmd_.doHideVer)
        title += QStringLiteral(" v") + version;
    if (cmd_.doDebug)
        title += QStringLiteral(" - Debug");
    return title;
}

void TquvMWnd4::UpdateCaption()
{
    // Without a store, or before it has loaded, the caption shows no modified mark.
    const bool modified = s_.phrases && s_.phrases->IsLoaded() && s_.phrases->Modified();
    setWindowTitle(GetTitleWithVersion() + (modified ? QStringLiteral(" *") : QString()));
}

// An override text replaces the node details in the status bar until an empty text is set.
void TquvMWnd4::SetStatusText(const QString& text)
{
    statusString_ = text;
    UpdateStatusBar();
}

QString TquvMWnd4::StatusBarText() const
{
    // Collects the facts the status line needs and lets ComputeStatusLine word them through
    // MwText.
    TStatusInput in;
    in.overrideText = statusString_;
    TCustomQuvData* node = treePanel_ ? treePanel_->LastSelected() : nullptr;
    // Node details are gathered only when there is a node and no override text.
    if (node && in.overrideText.isEmpty()) {
        in.hasNode = true;
        // A phrase file node describes itself; any other node uses the file it belongs to.
        TCustomQuvFile* file = node->IsFile() ? static_cast<TCustomQuvFile*>(node) : node->ParentFile();
        if (file) {
            in.hasFile = true;
            in.file.fromCache = file->CacheLoaded();
            in.file.blockReason = file->BlockReason();
            in.file.readOnly = file->IsReadOnly();
            in.file.fileType = file->QuvFileType();
            in.file.fileName = file->GetCurrentFile(true);
            in.file.protocol = file->TransferProtocol();
            in.file.uploadFailed = !file->LastUploadError().isEmpty();
        }
        in.canChange = node->CheckCanChange(false, false);
        // The node counts as inactive when it or any ancestor folder is switched off.
        for (TCustomQuvData* p = node; p; p = p->ParentData())
            if (p->IsContainer() && !static_cast<TCustomQuvFolder*>(p)->Active())
                in.inactive = true;
        in.isPhraseFile = node->DataType() == QuvDataType::File;
        in.selectedCount = int(treePanel_->SelectedItems().size());
        in.listView = treePanel_->Mode() == PhraseTreePanel::tvmList;
        // The folder path runs from the parent up to, not including, the main file, and is
        // prepended so the outermost comes first: a phrase in B inside A inside the main file
        // gives A, B.
        for (TCustomQuvData* p = node->ParentData(); p && p->DataType() != QuvDataType::MainFile; p = p->ParentData())
            in.path.prepend(p->Description());
    }
    return ComputeStatusLine(in, MwText).text;
}

// Refreshes the enabled state of every command group from the current selection; runs before the
// tree popup shows and when a page's clear option changes.
void TquvMWnd4::UpdateActions()
{
    treePanel_->Commands()->UpdateState();
    folderSwitches_->UpdateState();
    duplicate_->UpdateState();
    exportCommands_->UpdateState();
    treePanel_->Clipboard()->UpdateState();
    fileCommands_->UpdateState();
    batchCommands_->UpdateState();
    if (auto* sharing = findChild<SharingCommands*>())
        sharing->UpdateState();
    TCustomQuvData* d = treePanel_->LastSelected();
    macroInsert_->UpdateState(d && d->DataType() == QuvDataType::Phrase);
}

QMenu* TquvMWnd4::BuildTreePopup()
{
    // A new menu each time; ShowTreePopup sets WA_DeleteOnClose, so each one is freed after use.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TreePopup"));
    NodeCommands* c = treePanel_->Commands();
    // Action states are refreshed first so the popup matches the current selection.
    UpdateActions();
    PhraseFileCommands* f = fileCommands_;
    const QList<QList<QAction*>> groups = {
        {c->NewPhraseAct, c->NewFolderAct, c->NewVarAct, c->NewSepAct},
        {c->RenameAct, c->DelAct, duplicate_->DuplicateAct},
        treePanel_->Clipboard()->Actions(),
        {c->UpAct, c->DownAct, c->SortAscAct, c->SortDescAct},
        {folderSwitches_->ActiveAct, folderSwitches_->ShowInPopupAct},
        exportCommands_->Actions(),
        {c->ExpandAllAct, c->CollapseAllAct},
        {f->NewFileAct, f->OpenLocalAct, f->OpenURLAct, f->OpenDropboxAct, f->ReloadAct, f->SaveAsAct, f->PassAct},
    };
    // The desktop action's state is set just before showing: enabled with a placeable folder and a
    // placeOnDesktop service, checked when isOnDesktop reports the folder placed.
    if (placeOnDesktopAct_) {
        TCustomQuvFolder* folder = placeableFolder(treePanel_->FocusedItem());
        placeOnDesktopAct_->setEnabled(folder && s_.placeOnDesktop);
        placeOnDesktopAct_->setChecked(folder && s_.isOnDesktop && s_.isOnDesktop(folder));
    }
    for (const QList<QAction*>& group : groups) {
        // No separator precedes the first group added.
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addActions(group);
    }
    if (placeOnDesktopAct_) {
        menu->addSeparator();
        menu->addAction(placeOnDesktopAct_);
    }
    // The sharing commands appear as a submenu when the window has them.
    if (auto* sharing = findChild<SharingCommands*>()) {
        QMenu* sub = menu->addMenu(MwText(6761));
        sub->setObjectName(QStringLiteral("SharingMenu"));
        sub->addActions(sharing->Actions());
    }
    return menu;
}

void TquvMWnd4::ShowTreePopup(const QPoint& globalPos)
{
    QMenu* menu = BuildTreePopup();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void TquvMWnd4::UpdateStatusBar()
{
    const QString text = StatusBarText();
    // An empty text clears the bar; any other is shown with two leading spaces as a margin.
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(QStringLiteral("  ") + text);
}

// Runs only in debug mode: logs the virtual desktop's size, then each screen's size by index.
void TquvMWnd4::logScreens()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    DoLog(QStringLiteral("Desktop width: ") + QString::number(primary->virtualGeometry().width()), true);
    DoLog(QStringLiteral("Desktop height: ") + QString::number(primary->virtualGeometry().height()), true);
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        DoLog(QStringLiteral("%1 Screen width: %2").arg(i).arg(screens[i]->geometry().width()), true);
        DoLog(QStringLiteral("%1 Screen height: %2").arg(i).arg(screens[i]->geometry().height()), true);
    }
}

bool TquvMWnd4::SwitchLanguage(const QString& fileName)
{
    const QString old = FTLanguage().Source();
    FTLanguage().SetSource(fileName);
    // A source that cannot be read leaves the translator unloaded; the previous source is set back
    // and the interface translated again from it.
    if (!FTLanguage().IsLoaded()) {
        // A file that cannot be read leaves the language in use.
        DoLog(QStringLiteral("Language file not loaded: ") + fileName, true, 1);
        FTLanguage().SetSource(old);
        TranslateUI();
        return false;
    }
    // The first language in the file becomes current and its ID is kept in options_, cut to 8 bits
    // by the quint8 cast.
    FTLanguage().SetCurrentLanguage(0);
    options_.DefaultLanguage = quint8(FTLanguage().CurLanguageID());
    // Key and mouse names of hotkey texts come from the language too.
    for (int i = 0; i < KeyNameCount; ++i) {
        // Key and mouse names come from consecutive text numbers from their bases on; an empty
        // text keeps the name set before.
        const QString name = MwText(KeyNameTextBase + i);
        if (!name.isEmpty())
            SetExShortcutKeyName(i, name);
    }
    for (int i = 0; i < MouseNameCount; ++i) {
        const QString name = MwText(MouseNameTextBase + i);
        if (!name.isEmpty())
            SetExShortcutMouseName(i, name);
    }
    TranslateUI();
    return true;
}

bool TquvMWnd4::LoadConfig()
{
    // The user-interface language: German (id 7) when the language file has it, else its first one.
    if (FTLanguage().IsLoaded()) {
        const int index = FTLanguage().IndexOfLangID(7);
        FTLanguage().SetCurrentLanguage(index >= 0 ? index : 0);
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen both rectangles are 1024 by 768 at 0,0.
    QRect primaryRect(0, 0, 1024, 768);
    QRect desktop = primaryRect;
    if (primary) {
        primaryRect = primary->geometry();
        desktop = primary->virtualGeometry();
    }
    QString error;
    // The current config_ is passed in as the defaults along with the screen and desktop
    // rectangles and limits_; a read error comes back in error.
    config_ = LoadConfigFile(folders_.ConfigFile(), config_, primaryRect, desktop, limits_, &error);
    {
        // The hotkey words are copied from config into options_, from which ApplyProgramHotkeys
        // registers them.
        const auto& h = config_.ProgramHotkeys;
        options_.NewPhraseHotkey = h[TProgramHotkeys::NewPhrase];
        options_.LastPhraseHotkey = h[TProgramHotkeys::LastPhrase];
        options_.EnDisHotkey = h[TProgramHotkeys::EnDis];
        options_.OpenSetHotkey = h[TProgramHotkeys::OpenSet];
        options_.TrayPopupHotkey = h[TProgramHotkeys::TrayPopup];
    }
    // A read error is logged and reported once; the returned config is used either way.
    if (!error.isEmpty()) {
        DoLog(QStringLiteral("Reading config.xml failed: ") + error, true, 8);
        reportConfigError(txtConfigNotRead, error);
    }
    // From here on the hotkey setter's and FormDestroy's SaveConfig calls write config.xml.
    configLoaded_ = true;
    // A window larger than the screen (a scaled screen, another monitor) is
    // made to fit it; the stored geometry changes only when the window does.
    QRect g = config_.Geometry;
    // The screen under the stored window's centre is used, else the primary one.
    const QScreen* screen = QGuiApplication::screenAt(g.center());
    if (!screen)
        screen = primary;
    if (screen)
        g = FitToScreen(g, screen->availableGeometry());
    resize(g.size());
    // The window is moved only when a position was stored, when there is no config file yet, or
    // when fitting changed the rectangle; otherwise the window system places it.
    if (config_.HasLeft || config_.HasTop || !QFileInfo::exists(folders_.ConfigFile()) || g != config_.Geometry)
        move(g.topLeft());
    // The left pane's width comes from SplitterPaneWidth and the stored percentage; the right pane
    // takes the remainder of the width.
    panel1_->resize(SplitterPaneWidth(width(), config_.MainSplitter), panel1_->height());
    splitter_->setSizes({SplitterPaneWidth(g.width(), config_.MainSplitter),
                         g.width() - SplitterPaneWidth(g.width(), config_.MainSplitter)});
    return true;
}

void TquvMWnd4::captureGeometry()
{
    // A maximised window stores its normal rectangle, so a later restore gets the size it had
    // before maximising.
    config_.Maximized = isMaximized();
    const QRect g = isMaximized() ? normalGeometry() : frameGeometry();
    config_.Geometry = QRect(g.topLeft(), isMaximized() ? normalGeometry().size() : size());
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // The split is stored as the left pane's percentage: sizes 300 and 500 give 37.5. A zero total
    // or a zero left pane keeps the previous value.
    if (total > 0 && sizes.value(0) > 0)
        config_.MainSplitter = 100.0 * sizes.value(0) / total;
}

bool TquvMWnd4::SaveConfig()
{
    // After FormDestroy has set destroyed_ the window's geometry is no longer read; the stored one
    // is written as it is.
    if (!destroyed_)
        captureGeometry();
    const auto words = ProgramHotkeyWords();
    // The current hotkey words replace those in config_ in kind order.
    std::copy(words.begin(), words.end(), config_.ProgramHotkeys.begin());
    QString error;
    // The settings folder is created first when it does not exist.
    QDir().mkpath(folders_.ConfigFolder);
    // A failure is logged, reported once per run, and makes SaveConfig return false.
    if (!SaveConfigFile(folders_.ConfigFile(), config_, &error)) {
        DoLog(QStringLiteral("Writing config.xml failed: ") + error, true, 8);
        reportConfigError(txtConfigNotWritten, error);
        return false;
    }
    return true;
}

void TquvMWnd4::reportConfigError(int textId, const QString& error)
{
    // Once per run: a settings folder that stays unwritable would otherwise
    // speak up at every hide and save.
    if (configErrorReported_)
        return;
    configErrorReported_ = true;
    // The text's %s becomes the config file path with native separators; the trimmed error follows
    // after a blank line.
    const QString text = MwText(textId).replace(QLatin1String("%s"), QDir::toNativeSeparators(folders_.ConfigFile()))
                         + QStringLiteral("\n\n") + error.trimmed();
    // With the window visible an error box is used; otherwise a 5 s tray balloon, and nothing when
    // neither service exists.
    if (isVisible() && s_.errorUi)
        s_.errorUi->ShowError(MwText(txtErrorCaption), text);
    else if (s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), text, 5000);
}

bool TquvMWnd4::savePhraseFiles(bool tellUser)
{
    // Page edits are stored into their nodes first, or the save would miss what is typed on the
    // page.
    pageHost_->SaveFrameData(false);
    QString error;
    // Without a store there is nothing to save and the result is true.
    if (!s_.phrases || s_.phrases->AcceptChanges(true, true, &error))
        return true;
    DoLog(QStringLiteral("Saving failed: ") + error, true, 8);
    // A failed save is never passed over in silence while the user is there.
    if (tellUser && s_.errorUi)
        s_.errorUi->ShowError(MwText(txtErrorCaption), MwText(txtNotWritten) + QStringLiteral("\n\n") + error.trimmed());
    return false;
}

bool TquvMWnd4::AcceptAllChanges()
{
    // Config is saved even when the phrase save failed; the result is true only when both
    // succeeded.
    const bool ok = savePhraseFiles(true);
    return SaveConfig() && ok;
}

void TquvMWnd4::FormDestroy()
{
    if (destroyed_)
        return;
    // Set at once, so minimising, the missing-tray message and the tray popup ignore events during
    // the shut-down.
    appClosing_ = true;
    DoLog(QStringLiteral("Closing..."), true);

    // Each step runs in guarded, so an exception in one is logged and the following steps still
    // run.
    guarded("Closing", 15, [this] {
        OptionalDialogFlags().Attach(nullptr);
        CloseBubble();
        if (s_.tray)
            s_.tray->ClearBalloon();
        if (s_.hook && s_.hook->IsRunning())
            s_.hook->SetTempDisabled(true);
    });
    // The tree leaves the store before the files go.
    if (treePanel_)
        treePanel_->SetMainFile(nullptr);
    if (fileCommands_)
        fileCommands_->SetMainFile(nullptr);
    // The hub is unwired from the main file before it closes, so the close's own load and save
    // events no longer reach the window.
    storeEvents_.Attach(nullptr);
    // From here a loader waiting for a password answer gives up, and no new question is asked.
    passwordsClosed_ = true;
    // Hotkeys are unregistered so none fires while the files close.
    programHotkeys_.UnregisterAll();
    // Phrase files first: nothing that follows may cost a saved phrase.
    guarded("Saving phrase files", 15, [this] {
        if (!s_.phrases)
            return;
        // forceSave marks the store modified, so Close writes the files even without changes.
        if (forceSave)
            s_.phrases->DoModified();
        QString error;
        if (!s_.phrases->Close(&error))
            DoLog(QStringLiteral("Saving phrase files failed: ") + error, true, 8);
    });
    // No loader runs any more: the store's password prompt can go.
    FileStorageUI().AskPassword = nullptr;
    FileStorageUI().AskYesNo = nullptr;
    // A start that ended before config.xml was read leaves it as it is.
    guarded("Writing config.xml", 15, [this] {
        if (configLoaded_)
            SaveConfig();
    });
    // Set after config.xml is written, so that write still captures the window's geometry; later
    // SaveConfig calls do not.
    destroyed_ = true;
    guarded("Stopping the keyboard hook", 15, [this] {
        if (s_.hook && s_.hook->IsRunning())
            s_.hook->Stop();
    });
    guarded("Removing the tray icon", 15, [this] {
        trayTimer_->stop();
        if (s_.tray)
            s_.tray->SetVisible(false);
    });
    guarded("Removing the temporary folder", 16, [this] {
        // The temporary folder is left in place when an update is to be installed, and nothing is
        // done without one.
        if (folders_.TempFolder.isEmpty() || needInstallUpdate)
            return;
        RemovePrivateTempFolder(folders_.TempFolder);
    });
}

void TquvMWnd4::OkBtnClick(bool ctrlHeld)
{
    // Expansion through the hook is off while saving and on again afterwards, only when the hook
    // is running.
    if (s_.hook && s_.hook->IsRunning())
        s_.hook->SetTempDisabled(true);
    // The saving text goes straight to the status bar, past statusString_, and is cleared when
    // saving ends.
    statusBar()->showMessage(MwText(txtSaving));
    // With Ctrl the same saves run as in AcceptAllChanges, but the window stays open.
    if (ctrlHeld) {
        savePhraseFiles(true);
        SaveConfig();
    } else {
        // The window hides even when saving failed; a phrase-save failure has already been shown
        // to the user.
        AcceptAllChanges();
        hide();
    }
    statusBar()->clearMessage();
    if (s_.hook && s_.hook->IsRunning())
        s_.hook->SetTempDisabled(false);
}

void TquvMWnd4::CancelActExecute()
{
    // The window hides before the changes are dropped.
    hide();
    // What the page holds is dropped with the rest of the changes.
    if (TDataPage* page = pageHost_->VisiblePage())
        page->ClearCurrent();
    statusBar()->showMessage(MwText(txtCancelling));
    // Without a store only the page is cleared.
    if (s_.phrases)
        s_.phrases->CancelChanges();
    statusBar()->clearMessage();
}

void TquvMWnd4::ExitActExecute()
{
    // Set before quitting so changeEvent and NoTrayAvailable do nothing while the application
    // ends.
    appClosing_ = true;
    QCoreApplication::quit();
}

void TquvMWnd4::EditPhrasesMenuClick()
{
    // Only the first show restores a stored maximised state; later shows keep the window's state.
    if (firstShow_) {
        firstShow_ = false;
        if (config_.Maximized) {
            showMaximized();
        } else {
            // The frame is fitted 300 ms after showing, once the window system has placed it.
            show();
            // The frame (title bar, borders) is known only once the window
            // shows: keep all of it on the screen.
            QTimer::singleShot(300, this, &TquvMWnd4::fitFrameToScreen);
        }
    } else {
        show();
    }
    // A minimised window is restored before raising.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // Nothing selected yet: the first phrase file, so its page shows and the
    // node commands have a place to work.
    TQuvMainFile* main = treePanel_->Model()->mainFile();
    // Selects the first top-level child only when nothing is selected and the main file has
    // children.
    if (!treePanel_->LastSelected() && main && main->TreeChildCount() > 0)
        treePanel_->SelectOnly(main->TreeChild(0));
    // Keyboard focus goes to the tree only in the normal view mode.
    if (treePanel_->Mode() == PhraseTreePanel::tvmNormal)
        treePanel_->Tree()->setFocus();
    // Opened for editing: what others stored meanwhile is checked (and merged) now.
    if (main)
        main->CheckRemoteFiles();
}

void TquvMWnd4::TrayIconMouseUp(bool ctrl, bool shift)
{
    // Each click is logged with the modifiers held.
    DoLog(QStringLiteral("TrayIconMouseUp%1%2").arg(ctrl ? " Ctrl" : "", shift ? " Shift" : ""), true);
    // Ctrl switches the program on or off; Shift opens the window; a plain click opens the tray
    // popup only when the window is hidden and the files have loaded.
    if (ctrl) {
        SetProgramDisabled(!programDisabled_);
        return;
    }
    if (shift) {
        EditPhrasesMenuClick();
        return;
    }
    // While the window is open (or the files still load) the click brings it forward.
    if (isVisible() || !phrasesLoaded_) {
        // While loading with the window hidden the click does nothing.
        if (isVisible()) {
            raise();
            activateWindow();
        }
        return;
    }
    if (s_.showTrayPopup)
        s_.showTrayPopup();
}

void TquvMWnd4::TrayIconDblClick()
{
    // A double click before the load ends is ignored.
    if (phrasesLoaded_)
        EditPhrasesMenuClick();
}

void TquvMWnd4::fitFrameToScreen()
{
    // Nothing to do while hidden, maximised or without a screen.
    if (!isVisible() || isMaximized() || !screen())
        return;
    const QRect frame = frameGeometry();
    // FitToScreen is applied to the whole frame, title bar and borders included.
    const QRect fitted = FitToScreen(frame, screen()->availableGeometry());
    if (fitted == frame)
        return;
    // The client shrinks by as much as the frame had to: a 1000 by 800 frame fitted to 1000 by 700
    // takes 100 from the client's height.
    const QSize client = size() - (frame.size() - fitted.size());
    // The minimum is lowered first where needed, or resize would be held at the old minimum.
    setMinimumSize(minimumSize().boundedTo(client));
    resize(client);
    move(fitted.topLeft());
}

bool TquvMWnd4::OpenMain()
{
    EditPhrasesMenuClick();
    // True when the window is visible after the attempt.
    return isVisible();
}

void TquvMWnd4::closeEvent(QCloseEvent* e)
{
    // The close is always ignored: depending on doMinOnClose the window hides after saving or the
    // application quits.
    e->ignore();
    if (options_.doMinOnClose)
        OkBtnClick(false);
    else
        ExitActExecute();
}

void TquvMWnd4::keyPressEvent(QKeyEvent* e)
{
    // Escape is consumed here: it cancels changes with doCancelOnEsc, otherwise saves and hides
    // like OK.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (options_.doCancelOnEsc)
            CancelActExecute();
        else
            OkBtnClick(false);
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TquvMWnd4::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
}

void TquvMWnd4::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Minimising hides to the tray, changes accepted.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && !appClosing_) {
        // Deferred until the state change has been processed; the state is checked again, so a
        // minimise undone meanwhile is left alone.
        QTimer::singleShot(0, this, [this] {
            if (!isMinimized())
                return;
            // Changes are accepted before hiding, so minimising works like OK.
            AcceptAllChanges();
            hide();
            // The minimised flag is cleared while hidden, so the next show brings a normal window.
            setWindowState(windowState() & ~Qt::WindowMinimized);
        });
    }
}

void TquvMWnd4::WMCopyData(quint32 code, const QString& text)
{
    // File and insertion requests wait until the phrase files have loaded.
    if (!phrasesLoaded_ && (code == icImport || code == icOpen || code == icExecPhrase || code == icProtocol)) {
        // Queued requests keep their arrival order and run in runStartRequests; closing and
        // bringing to front act at once even while loading.
        pending_.emplace_back(code, text);
        return;
    }
    switch (code) {
    case icImport:
    case icOpen:
        fileRequest(code, text);
        break;
    case icExecPhrase:
        if (s_.inserter)
            s_.inserter->InsertText(text, false);
        break;
    case icClose:
    case icShutdown:
        ExitActExecute();
        break;
    case icProtocol:
        ExecuteRemoteCommand(text, *this);
        break;
    case icBringToFront:
        WMBringToFront();
        break;
    // Unknown codes are ignored.
    default:
        break;
    }
}

void TquvMWnd4::fileRequest(quint32 code, const QString& text)
{
    // Only icOpen opens; any other code reaching here imports.
    const bool open = code == icOpen;
    // An empty result means the path was refused; the log line names the rule it failed.
    const QString path = CheckedRequestPath(text);
    if (path.isEmpty()) {
        DoLog((open ? QStringLiteral("Open request refused: ") : QStringLiteral("Import request refused: "))
                  + QStringLiteral("not an absolute path without control characters"),
              true, 1);
        return;
    }
    DoLog((open ? QStringLiteral("Open request: ") : QStringLiteral("Import request: ")) + path, true);
    QString error;
    // Without a store the request ends after being logged.
    if (!s_.phrases)
        return;
    if (open && !s_.phrases->OpenOrImportFile(path, &error))
        DoLog(QStringLiteral("Opening failed: ") + error, true, 1);
    else if (!open && !s_.phrases->ImportFile(path, &error))
        DoLog(QStringLiteral("Import failed: ") + error, true, 1);
}

// The import commands fill error when the import fails.
bool TquvMWnd4::ImportFile(const QString& fileName, QString* error)
{
    return importCommands_->ImportRequestFile(fileName, error);
}

void TquvMWnd4::WMBringToFront()
{
    // Without a tray on the desktop a second start is the only way to the window.
    if (!isVisible() && s_.tray && !s_.tray->IsVisible()) {
        // Opens the window when neither it nor the tray icon is visible; otherwise a visible
        // window is raised and a balloon shows.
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

void TquvMWnd4::WMQueryEndSession()
{
    osShutDown_ = true;
    DoLog(QStringLiteral("Session is ending"), true);
    // Phrases are saved only when modified, or when forceSave marks them so; config.xml is written
    // in its own guarded step, so a phrase failure does not stop it.
    guarded("Saving at session end", 15, [this] {
        if (!s_.phrases)
            return;
        if (forceSave)
            s_.phrases->DoModified();
        if (s_.phrases->Modified()) {
            DoLog(QStringLiteral("Main file modified"), true);
            QString error;
            // The first AcceptChanges argument is false here, where savePhraseFiles passes true.
            if (!s_.phrases->AcceptChanges(false, true, &error))
                DoLog(QStringLiteral("Saving failed: ") + error, true, 8);
        }
    });
    guarded("Writing config.xml", 15, [this] { SaveConfig(); });
}

void TquvMWnd4::WMSessionChange(int event)
{
    // The hook stops on the codes logged as lock or disconnection and restarts on those logged as
    // unlock or connection, the latter only when the command line asked for a hook; other codes
    // are only logged.
    switch (event) {
    case 2:
    case 4:
    case 7:
        DoLog(event == 7 ? QStringLiteral("Session locked") : QStringLiteral("Disconnected from session"), true);
        if (s_.hook && s_.hook->IsRunning())
            s_.hook->Stop();
        break;
    case 1:
    case 3:
    case 8:
        DoLog(event == 8 ? QStringLiteral("Session UNlocked") : QStringLiteral("Connected to session"), true);
        if (s_.hook && cmd_.doHook && !s_.hook->IsRunning())
            s_.hook->Start();
        break;
    default:
        DoLog(QStringLiteral("Session change: ") + QString::number(event), true);
        break;
    }
}

bool TquvMWnd4::writeErrorReport(const QString& errorText, const QString& fileName)
{
    // Without a log folder no report is written and the result is false.
    if (folders_.LogFolder.isEmpty())
        return false;
    QDir().mkpath(folders_.LogFolder);
    QString body = errorText;
    // Line ends are normalised in three steps, CRLF to LF, lone CR to LF, then every LF to CRLF,
    // so "a\r\nb\rc" becomes "a\r\nb\r\nc" without doubling.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QString report = QStringLiteral("Error log: \r\n") + ApplicationTitle() + QLatin1Char(' ')
                     + QCoreApplication::applicationVersion() + QStringLiteral("\r\n") + body
                     + QStringLiteral("\r\nSystem: ") + QSysInfo::prettyProductName();
    if (!fileName.isEmpty())
        report += QStringLiteral("\r\nPhrase file: ") + fileName;
    // error.txt is replaced as a whole: QSaveFile writes to a temporary file and renames it only
    // on commit, so a failed write leaves the old report. LogFolder must end with a separator.
    QSaveFile f(folders_.LogFolder + QStringLiteral("error.txt"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(report.toUtf8());
    return f.commit();
}

bool TquvMWnd4::restoreFromBackup(const QString& fileName)
{
    // Without a .bak beside the file nothing changes and the result is false.
    const QString backup = fileName + QStringLiteral(".bak");
    if (!QFileInfo::exists(backup))
        return false;
    // The damaged file is kept beside it, under a name that is not in use.
    QString kept;
    if (QFileInfo::exists(fileName)) {
        // The damaged file gets a timestamp suffix; if that name exists, -2, -3 and so on are
        // added until a free name is found.
        const QString base = fileName + QStringLiteral(".damaged-")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        kept = base;
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = base + QLatin1Char('-') + QString::number(n);
        // If the damaged file cannot be moved aside the restore stops before anything is
        // overwritten.
        if (!QFile::rename(fileName, kept))
            return false;
    }
    if (!QFile::copy(backup, fileName)) {
        // When copying the backup fails, the damaged file is moved back to its name.
        if (!kept.isEmpty())
            QFile::rename(kept, fileName);
        return false;
    }
    // Owner write permission is added so the restored file can be saved again.
    QFile::setPermissions(fileName, QFile::permissions(fileName) | QFileDevice::WriteOwner);
    QString error;
    // The store reloads the restored file; a failed reload is logged, but the restore still counts
    // as done.
    if (s_.phrases && !s_.phrases->ReloadFile(fileName, &error))
        DoLog(QStringLiteral("Reloading failed: ") + error, true, 1);
    return true;
}

void TquvMWnd4::WMFileError(int kind, const QString& errorText, const QString& fileName)
{
    // The error is logged and written to error.txt even when no error UI exists.
    DoLog(errorText, true, 1);
    writeErrorReport(errorText, fileName);
    if (!s_.errorUi)
        return;
    // Kind 1 blocks writing to the file; kind 2 only warns; any other kind asks how to go on after
    // the failed load.
    if (kind == 1) {
        if (s_.phrases)
            s_.phrases->BlockWriting(fileName);
        s_.errorUi->ShowError(MwText(txtErrorCaption), errorText + QStringLiteral("\n\n") + MwText(txtBlockedWriting));
        return;
    }
    if (kind == 2) {
        s_.errorUi->ShowError(MwText(txtErrorCaption), errorText + QStringLiteral("\n\n") + MwText(txtSaveWarning));
        return;
    }
    // Restoring is offered only when a .bak exists.
    const bool canRestore = QFileInfo::exists(fileName + QStringLiteral(".bak"));
    const auto choice = s_.errorUi->AskLoadFailure(MwText(txtErrorCaption),
                                                   errorText + QStringLiteral("\n\n") + MwText(txtLoadFailed), canRestore);
    switch (choice) {
    case IFileErrorUI::ReadOnly:
        s_.errorUi->ShowInformation(MwText(txtInfoCaption), MwText(txtReadOnly));
        if (s_.phrases)
            s_.phrases->BlockWriting(fileName);
        break;
    case IFileErrorUI::RestoreBackup:
        s_.errorUi->ShowInformation(MwText(txtInfoCaption), MwText(txtRestored));
        // The restored message shows before the restore is attempted; a failed restore then shows
        // an error with the file name.
        if (!restoreFromBackup(fileName))
            s_.errorUi->ShowError(MwText(txtErrorCaption), fileName);
        break;
    case IFileErrorUI::Ignore:
        // Declining to ignore raises the same error again on a zero-delay timer, so this call
        // returns before the question comes back.
        if (!s_.errorUi->ConfirmIgnore(MwText(txtQuestionCaption), MwText(txtIgnoreQuestion))) {
            // Asked again, later, as a new message.
            QTimer::singleShot(0, this, [this, kind, errorText, fileName] { WMFileError(kind, errorText, fileName); });
        }
        break;
    }
}

void TquvMWnd4::WMFileWarning()
{
    if (s_.errorUi)
        s_.errorUi->ShowWarning(MwText(txtWarningCaption), MwText(txtWarningMessage));
}

void TquvMWnd4::ExecuteAutotext(const QString& autotext)
{
    if (s_.inserter)
        s_.inserter->ExecuteAutotext(autotext);
}

void TquvMWnd4::InsertText(const QString& text, bool restricted)
{
    if (s_.inserter)
        s_.inserter->InsertText(text, restricted);
}

// Logs and updates the tray hint on every call, but shows a balloon only when the state actually
// changes.
void TquvMWnd4::SetProgramDisabled(bool disabled)
{
    const bool changed = programDisabled_ != disabled;
    programDisabled_ = disabled;
    DoLog(disabled ? QStringLiteral("Program switched off") : QStringLiteral("Program switched on"), true);
    UpdateTrayHint();
    if (changed && s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(disabled ? 870 : 2829), 2000);
}

QString TquvMWnd4::GetTrayHintText() const
{
    TTrayState state;
    // The hint tells of loading or saving while the hub's counts are above zero.
    state.loading = storeEvents_.LoadCount() > 0;
    state.saving = storeEvents_.SaveCount() > 0;
    state.disabled = programDisabled_;
    if (s_.phrases && s_.phrases->MainFile()) {
        TQuvMainFile* main = s_.phrases->MainFile();
        state.blockReasons << main->BlockReason();
        // Block reasons come from the main file and from each of its top-level children that is a
        // file, in tree order.
        for (int i = 0; i < main->TreeChildCount(); ++i)
            if (TCustomQuvData* child = main->TreeChild(i); child && child->IsFile())
                state.blockReasons << static_cast<TCustomQuvFile*>(child)->BlockReason();
    }
    return TrayHintText(GetTitleWithVersion(), state, MwText);
}

void TquvMWnd4::UpdateTrayHint()
{
    if (s_.tray)
        s_.tray->SetHint(GetTrayHintText());
}

void TquvMWnd4::ShowInformation(const QString& text)
{
    if (s_.errorUi)
        s_.errorUi->ShowInformation(ApplicationTitle(), text);
}

void TquvMWnd4::ExecuteControlCommand(const QString& path)
{
    const TControlPath target = ResolveControlPath(this, path);
    if (!target.component)
        return;
    // Components marked with kNoRemoteProperty, such as the cancel action, are refused and logged.
    if (target.component->property(kNoRemoteProperty).toBool()) {
        DoLog(QStringLiteral("Command string refused for ") + target.component->objectName(), true);
        return;
    }
    // The window opens before acting; a path that resolves to the window itself only opens it.
    OpenMain();
    if (target.component != this)
        ActOnControl(target.component, target.state);
}
