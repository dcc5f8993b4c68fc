/*
 * Builds the main editing window: a tree panel of the phrase store on the left and a scrolling
 * page of the selected node on the right, surrounded by groups of commands. The constructor calls
 * its build steps in a fixed order, because later steps connect to objects made by earlier ones,
 * for example to fileCommands_, and applySizeLimits measures the ribbon. The tree panel's
 * selectionChanged signal is the hub: the page shows the node, and each command group updates its
 * enabled state. Work that changes the tree stores the page's edits first through SaveFrameData,
 * disables the keyboard hook through setBusy while it runs, and refreshes the caption when it
 * ends.
 */
#include "mainwindow/MainWindow.h"

#include "mainwindow/files/DialogFolder.h"
#include "components/Balloons.h"
#include "components/HelpButton.h"
#include "foundation/SecretStore.h"
#include "mainwindow/ControlPath.h"
#include "mainwindow/Texts.h"
#include "mainwindow/RibbonBar.h"
#include "mainwindow/SaveProgress.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"
#include "mainwindow/dialogs/ProgramHotkeysDialog.h"
#include "mainwindow/export/DocPhrase.h"
#include "mainwindow/export/ExportCommandGroup.h"
#include "mainwindow/files/HiddenFolderDialog.h"
#include "mainwindow/files/FolderSharing.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/import/ImportCommandGroup.h"
#include "mainwindow/import/ImportUI.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "mainwindow/pages/DataPage.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/tree/DuplicateCommand.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/NodeClipboard.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "mainwindow/tree/PhraseTreeView.h"
#include "mainwindow/tree/SelectionChanges.h"
#include "foundation/Translator.h"
#include "importexport/formats/OwnPhraseFiles.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMouseEvent>
#include <QStatusBar>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Calls back on a left double click on the watched widget.
class DoubleClickFilter : public QObject {
public:
    // The filter is a child of its parent object, so it is deleted along with the widget it is
    // installed on.
    DoubleClickFilter(QObject* parent, std::function<void()> onDoubleClick)
        : QObject(parent), onDoubleClick_(std::move(onDoubleClick))
    {
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            onDoubleClick_();
            // Returning true consumes the double click, so the watched widget never receives it.
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> onDoubleClick_;
};

} // namespace

namespace {

// The manual's section of the page shown for a node; the window's own without one.
QString helpTopicOf(DataNode* d)
{
    // Without a node, or on a separator, the window's own topic is used.
    if (!d || d->DataType() == NodeType::Separator)
        return QStringLiteral("edit");
    if (d->IsTE())
        return QStringLiteral("page-textexpander");
    // A special file and the direct children of one share a single topic.
    if (d->DataType() == NodeType::Extended || (d->ParentData() && d->ParentData()->DataType() == NodeType::Extended))
        return QStringLiteral("page-special");
    if (d->DataType() == NodeType::Variable)
        return QStringLiteral("var");
    return d->IsContainer() ? QStringLiteral("page-folder") : QStringLiteral("page-phrase");
}

// The folder "Place on Desktop" puts on the desktop for an item: the item
// itself when it is a folder, else its folder; never a special file.
ContainerNode* placeableFolder(DataNode* item)
{
    if (!item)
        return nullptr;
    // The static_cast relies on IsContainer; a phrase gives its folder, which may be null.
    ContainerNode* f = item->IsContainer() ? static_cast<ContainerNode*>(item) : item->ParentFolder();
    return f && f->DataType() != NodeType::Extended ? f : nullptr;
}

// What the batch tools need of the window.
class WindowBatchHost : public IBatchCommandHost {
public:
    // Must be set before the host is used; buildBatchAndMacros sets it right after creating the
    // host.
    MainWindow* w = nullptr;
    std::function<PhraseRoot*()> main;
    std::function<void(bool)> batch;
    QList<DataNode*> SelectedItems() const override { return w->TreePanel()->SelectedItems(); }
    DataNode* FocusedItem() const override { return w->TreePanel()->FocusedItem(); }
    PhraseRoot* MainFile() const override { return main(); }
    QWidget* DialogParent() const override { return w; }
    void ShowMessage(const QString& caption, const QString& text) override
    {
        QMessageBox::information(w, caption, text);
    }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        // No is the default button, so pressing Enter declines.
        return QMessageBox::question(w, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void BeginBatch() override { batch(true); }
    void EndBatch() override { batch(false); }
    QString TitleWithVersion() const override { return w->GetTitleWithVersion(); }
    void OpenLocalFile() override { w->FileCommands()->OpenLocalFile(QString(), QString()); }
};

// Text numbers of the window's own buttons and commands.
enum : int {
    txtExit = 5102,
    txtOk = 5103,
    txtCancelChanges = 5104,
    txtSaveAll = 5105,
    txtLog = 6618,
    txtLanguage = 6619,
    txtShowConfig = 7951,
    txtImportedBalloon = 847,
};

} // namespace

MainWindow::MainWindow(const ProgramServices& services, const ProgramFolders& folders, IProgramControl* program,
                     OptionProperties* options, QWidget* parent)
    : QMainWindow(parent), s_(services), folders_(folders), program_(program), options_(options)
{
    setObjectName(QStringLiteral("quvMWnd4"));
    buildPanes();
    buildFileCommands();
    buildTreeCommands();
    buildProgramCommands();
    buildImportExport();
    buildBatchAndMacros();
    // The ribbon is created after all command groups and inserted at index 0 of the layout, above
    // the splitter.
    ribbon_ = new RibbonBar(central_);
    ribbon_->Build(this);
    ApplyRibbonModes();
    centralLayout_->insertWidget(0, ribbon_);
    // Must come after the ribbon exists, because the default window width is taken from the
    // ribbon's full width.
    applySizeLimits();
}

MainWindow::~MainWindow() = default;

void MainWindow::setBusy(bool busy)
{
    // s_.hook stays null until SetStartParts, so busy changes before then do nothing.
    if (s_.hook)
        s_.hook->SetTempDisabled(busy);
}

void MainWindow::buildPanes()
{
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("Panel"));
    centralLayout_ = new QVBoxLayout(central_);
    splitter_ = new QSplitter(Qt::Horizontal, central_);
    splitter_->setObjectName(QStringLiteral("Splitter1"));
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
        // With a resizable widget the page fills the pane and only scrolls when the page's own
        // minimum size is larger than the pane.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        pageHost_ = new PagePane(scroll);
        pageLabel_ = pageHost_->Label();
        scroll->setWidget(pageHost_);
        pageLayout->addWidget(scroll);
    }
    // The splitter stops at the panes' minimum widths instead of collapsing one.
    splitter_->setChildrenCollapsible(false);
    // The page drops a node before the model removes it, so the page never holds a node that is
    // gone.
    connect(treePanel_->Model(), &PhraseTreeModel::itemAboutToBeRemoved, pageHost_, &PagePane::ForgetNode);
    // Only the first changed index is passed on, so the page is told about one node per change.
    connect(treePanel_->Model(), &PhraseTreeModel::dataChanged, pageHost_,
            [this](const QModelIndex& from) { pageHost_->NodeChanged(treePanel_->Model()->itemOf(from)); });
    pageHost_->SetOptions(options_);
    SelectionChanges* pageChanges = ConnectPageChanges(pageHost_, MakeWidgetSelectionChangeUI(this), [this] {
        // The context is read anew on each change, so it holds the selection at that moment.
        return SelectionChanges::Context{treePanel_->SelectedItems(), treePanel_->LastSelected()};
    });
    // batchCommands_ is made later, in buildBatchAndMacros, hence the null check for a call that
    // comes early.
    pageChanges->generateAutotexts = [this] {
        if (batchCommands_) batchCommands_->DoGenerateText(batchtools::Field::Autotext);
    };
    connect(treePanel_, &PhraseTreePanel::selectionChanged, this, [this](DataNode* item) {
        pageHost_->ShowNode(item);
        UpdateStatusBar();
    });
    connectPageFocus();
    // A new item is named on its page, not in the tree.
    connect(treePanel_->Commands(), &NodeCommands::itemCreated, pageHost_, &PagePane::FocusPageDescription);
    // Begin disables the hook; end enables it again and refreshes the caption. Three sources share
    // this handler.
    const auto treeChanging = [this](bool begin) {
        setBusy(begin);
        if (!begin) UpdateCaption();
    };
    connect(treePanel_->Commands(), &NodeCommands::changing, this, treeChanging);
    connect(treePanel_->Clipboard(), &NodeClipboard::changing, this, treeChanging);
    connect(treePanel_->TreeView(), &PhraseTreeView::changing, this, treeChanging);
    // A drag from the tree that rests on a phrase shows its page (stored
    // first is the page shown); the selection stays as it is.
    connect(treePanel_->TreeView(), &PhraseTreeView::dragRested, this, [this](DataNode* hit, bool treeDrag) {
        DataPage* page = pageHost_->VisiblePage();
        // DragRestShowsPage decides from the kind of drag, the page's current node and the node
        // hit.
        if (!DragRestShowsPage(treeDrag, page ? page->CurData() : nullptr, hit))
            return;
        pageHost_->ShowNode(hit);
        DoLog(QStringLiteral("Drag rests on: ") + hit->Description(), true);
    });
    connect(treePanel_->Model(), &PhraseTreeModel::dataChanged, this, [this] { UpdateCaption(); });
    // The context menu of the tree and the list: the node commands and the folder switches.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(treePanel_->Tree()),
                                    static_cast<QAbstractItemView*>(treePanel_->List())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The view is captured so the position is mapped through that view's own viewport.
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            ShowTreePopup(view->viewport()->mapToGlobal(pos));
        });
    }
    splitter_->addWidget(panel1_);
    splitter_->addWidget(panel2_);
    centralLayout_->addWidget(splitter_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* okBtn = new QPushButton(central_);
    okBtn->setObjectName(QStringLiteral("OkBtn"));
    okBtn->setProperty("Tag", int(txtOk));
    buttons->addWidget(okBtn);
    // Help on the shown item's page.
    auto* helpBtn = new QPushButton(central_);
    helpBtn->setObjectName(QStringLiteral("HelpBtn"));
    helpBtn->setProperty("Tag", 816);
    helpBtn->setAutoDefault(false);
    // The topic is worked out at click time from the last selected node.
    connect(helpBtn, &QPushButton::clicked, this, [this] { ShowHelp(helpTopicOf(treePanel_->LastSelected()), this); });
    buttons->addWidget(helpBtn);
    centralLayout_->addLayout(buttons);
    setCentralWidget(central_);
    // The Ctrl state is read when the button is clicked and tells OkBtnClick which variant to run.
    connect(okBtn, &QPushButton::clicked, this,
            [this] { OkBtnClick(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier); });
    // The moving sign while phrase files load or save; a load brings the tree back.
    saveProgress_ = new SaveProgress(statusBar());
    statusBar()->addPermanentWidget(saveProgress_);
    connect(saveProgress_, &SaveProgress::loadingChanged, this,
            [this] { treePanel_->SetMode(PhraseTreePanel::tvmNormal); });
    // A double click on the status bar, while it names a local phrase file,
    // points that file elsewhere ("Open").
    statusBar()->installEventFilter(new DoubleClickFilter(statusBar(), [this] {
        DataNode* d = treePanel_->LastSelected();
        // Only a local phrase file reacts; any other node, or no node, ignores the double click.
        if (d && d->DataType() == NodeType::File && static_cast<FileNode*>(d)->FileLocation() == 0)
            fileCommands_->OpenLocalFile(QString(), QString());
    }));
}

void MainWindow::buildFileCommands()
{
    fileUi_ = MakeWidgetFileCommandUI(this);
    // fileUi_ owns the UI object that the command object is built on, so it is made first and
    // outlives the commands.
    fileCommands_ = new PhraseFileCommands(fileUi_.get(), this);
    fileCommands_->shownItem = [this] { return treePanel_->LastSelected(); };
    fileCommands_->selectOnly = [this](DataNode* d) { treePanel_->SelectOnly(d); };
    fileCommands_->storePage = [this] { pageHost_->SaveFrameData(false); };
    fileCommands_->defaultFolder = folders_.DataFolder;
    // The portable folder is set only in portable mode; otherwise it stays as the command object's
    // default.
    if (folders_.DoPortable) fileCommands_->portableFolder = folders_.ExeFolder;
    SetFileDialogFolders(fileCommands_->defaultFolder, fileCommands_->portableFolder);
    fileCommands_->showStatus = [this](const QString& text) { SetStatusText(text); };
    fileCommands_->readHeader = [this](const QString& path, bool& importOnly) {
        importformats::PhraseFileHeader h;
        // importUi_ is made later, in buildImportExport; until then, and when the header cannot be
        // read, this returns false.
        if (!importUi_ || !importformats::ReadPhraseFileHeader(path, *importUi_, h)) return false;
        importOnly = h.importOnly;
        return true;
    };
    fileCommands_->openUrl = [this](const QUrl& url) {
        // A service-provided opener takes precedence; the desktop's opener is used only without
        // one.
        const bool opened = s_.openUrl ? s_.openUrl(url) : QDesktopServices::openUrl(url);
        // No browser to hand the page to: the address, to open by hand.
        if (!opened) {
            QMessageBox box(QMessageBox::Information, ApplicationTitle(), MwText(7604).arg(url.toString()),
                            QMessageBox::Ok, this);
            // The text can be selected, so the address in the message can be copied.
            box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            box.exec();
        }
        return opened;
    };
    addActions(fileCommands_->Actions());
    connect(treePanel_, &PhraseTreePanel::openFiles, this, [this](const QStringList& paths) {
        for (const QString& p : paths) fileCommands_->OpenOrImportFile(p);
    });
    connect(fileCommands_, &PhraseFileCommands::filesChanged, this, [this] {
        pageHost_->ShowNode(treePanel_->LastSelected());
        UpdateCaption();
    });
    // The file commands' enabled state follows every selection change.
    connect(treePanel_, &PhraseTreePanel::selectionChanged, fileCommands_, [this] { fileCommands_->UpdateState(); });
}

void MainWindow::buildTreeCommands()
{
    auto* folderPropsAct = new QAction(this);
    folderPropsAct->setObjectName(QStringLiteral("FolderPropsAct"));
    folderPropsAct->setProperty("Tag", 6720);
    folderPropsAct->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    connect(folderPropsAct, &QAction::triggered, this, [this] {
        DataNode* d = treePanel_->LastSelected();
        // Only a folder other than the main file has folder properties.
        if (!d || !d->IsContainer() || d->DataType() == NodeType::MainFile) return;
        pageHost_->SaveFrameData(false);
        // The page's edits are stored first, and the page is shown again only when the dialog is
        // accepted, so it shows the new properties.
        const int r = ShowFolderProperties(this, static_cast<ContainerNode*>(d),
                                           [this] { fileCommands_->OpenLocalFile(QString(), QString()); });
        if (r == QDialog::Accepted)
            pageHost_->ShowNode(d);
    });
    addAction(folderPropsAct);
    // The sharing commands have no member pointer; UpdateActions and BuildTreePopup find them
    // again through findChild.
    auto* sharing = new SharingCommands(this);
    sharing->selected = [this] { return treePanel_->SelectedItems(); };
    sharing->shown = [this] { return treePanel_->LastSelected(); };
    sharing->storePage = [this] { pageHost_->SaveFrameData(false); };
    sharing->showPage = [this](DataNode* d) { pageHost_->ShowNode(d); };
    addActions(sharing->Actions());
    connect(treePanel_, &PhraseTreePanel::selectionChanged, sharing, &SharingCommands::UpdateState);
    duplicate_ = new DuplicateCommand(treePanel_, this);
    duplicate_->changing = [this](bool begin) {
        // The page is stored before duplicating, so the copy includes unsaved edits.
        if (begin)
            pageHost_->SaveFrameData(false);
        setBusy(begin);
        if (!begin) UpdateCaption();
    };
    duplicate_->log = [this](const QString& text) { DoLog(text, true, 0); };
    connect(treePanel_, &PhraseTreePanel::selectionChanged, duplicate_, &DuplicateCommand::UpdateState);
    treePanel_->addAction(duplicate_->DuplicateAct);
    folderSwitches_ = new FolderSwitches(treePanel_, this);
    folderSwitches_->aroundChange = [this](DataNode* folder, bool before) {
        if (before)
            pageHost_->SaveFrameData(false);
        else
            pageHost_->ShowNode(folder, 1);
    };
    connect(treePanel_, &PhraseTreePanel::selectionChanged, folderSwitches_, &FolderSwitches::UpdateState);
    addActions({folderSwitches_->ActiveAct, folderSwitches_->ShowInPopupAct});
    // This action is not added to the window; it is shown only in the tree popup, which sets its
    // enabled and checked state each time.
    placeOnDesktopAct_ = new QAction(MwText(6640), this);
    placeOnDesktopAct_->setObjectName(QStringLiteral("FloatDataMenu"));
    placeOnDesktopAct_->setCheckable(true);
    connect(placeOnDesktopAct_, &QAction::triggered, this, [this] {
        ContainerNode* folder = placeableFolder(treePanel_->FocusedItem());
        // Without a service to place folders, or without a placeable folder, the click does
        // nothing.
        if (folder && s_.placeOnDesktop)
            s_.placeOnDesktop(folder);
    });
}

void MainWindow::buildProgramCommands()
{
    exitAct_ = new QAction(this);
    exitAct_->setObjectName(QStringLiteral("ExitAct"));
    exitAct_->setProperty("Tag", int(txtExit));
    connect(exitAct_, &QAction::triggered, this, &MainWindow::ExitActExecute);
    okAct_ = new QAction(this);
    okAct_->setObjectName(QStringLiteral("OkAct"));
    okAct_->setProperty("Tag", int(txtOk));
    connect(okAct_, &QAction::triggered, this, [this] { OkBtnClick(false); });
    cancelAct_ = new QAction(this);
    cancelAct_->setObjectName(QStringLiteral("CancelAct"));
    cancelAct_->setProperty("Tag", int(txtCancelChanges));
    // Drops every unsaved change: never reachable by a command string.
    cancelAct_->setProperty(kNoRemoteProperty, true);
    connect(cancelAct_, &QAction::triggered, this, &MainWindow::CancelChangesAsking);
    saveAct_ = new QAction(this);
    saveAct_->setObjectName(QStringLiteral("SaveAct"));
    saveAct_->setProperty("Tag", int(txtSaveAll));
    saveAct_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(saveAct_, &QAction::triggered, this, [this] { SavePhraseFiles(true); });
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
    connect(languageMenu, &QMenu::aboutToShow, this, [this, languageMenu] {
        // Every language file beside the one in use.
        languageMenu->clear();
        const QString current = AppTranslator().Source();
        // Language files are looked for in the folder of the file in use, or in the default file's
        // folder when none is in use.
        const QDir dir = QFileInfo(current.isEmpty() ? DefaultLanguageFile() : current).dir();
        for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name)) {
            // The language's own name from the file (its text 0), not the file's.
            const Translator file(fi.absoluteFilePath());
            const QString name = file.CurLanguageName();
            QAction* a = languageMenu->addAction(name.isEmpty() ? fi.completeBaseName() : name);
            a->setCheckable(true);
            // QFileInfo equality compares the paths, marking the entry of the language in use.
            a->setChecked(QFileInfo(current) == fi);
            // Kept in the settings at once, for the next start.
            connect(a, &QAction::triggered, this, [this, path = fi.absoluteFilePath()] {
                if (SwitchLanguage(path)) {
                    if (program_) program_->SaveSettings();
                    return;
                }
                // Said where the user looks, not only in the log; the box does not block.
                auto* box = new QMessageBox(QMessageBox::Warning, languageAct_->text().remove(QLatin1Char('&')),
                                            MwText(7557).arg(QDir::toNativeSeparators(path)), QMessageBox::Ok, this);
                box->setObjectName(QStringLiteral("LanguageErrorBox"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            });
        }
    });
    auto* accountsAct = new QAction(this);
    accountsAct->setObjectName(QStringLiteral("AccountsAct"));
    accountsAct->setProperty("Tag", 6931);
    connect(accountsAct, &QAction::triggered, this, [this] {
        // Without a provider the dialog opens with an empty list.
        AccountPasswordsDialog dlg(s_.accountSecrets ? s_.accountSecrets() : QList<AccountSecret>{}, SecretStore(), this);
        dlg.exec();
    });
    auto* hotkeysAct = new QAction(this);
    hotkeysAct->setObjectName(QStringLiteral("ProgramHotkeysAct"));
    hotkeysAct->setProperty("Tag", 7030);
    connect(hotkeysAct, &QAction::triggered, this, [this] { OpenProgramHotkeys(); });
    // The manual at the shown page's topic (F1), as the Help button.
    auto* helpAct = new QAction(this);
    helpAct->setObjectName(QStringLiteral("HelpAct"));
    helpAct->setProperty("Tag", 816);
    helpAct->setShortcut(QKeySequence::HelpContents);
    connect(helpAct, &QAction::triggered, this, [this] { ShowHelp(helpTopicOf(treePanel_->LastSelected()), this); });
    auto* showConfigAct = new QAction(this);
    showConfigAct->setObjectName(QStringLiteral("ShowConfigAct"));
    showConfigAct->setProperty("Tag", int(txtShowConfig));
    connect(showConfigAct, &QAction::triggered, this, &MainWindow::ShowConfigItemClick);
    addActions({logAct_, languageAct_, hotkeysAct, accountsAct, helpAct, showConfigAct});
}

void MainWindow::ShowNodeBubble(DataNode* item, int kind)
{
    // Only kind 0 shows a bubble, and only while the window is shown and active; any other call
    // returns at once.
    if (!item || kind != 0 || !isVisible() || !isActiveWindow()) return;
    const QRect row = treePanel_->NodeScreenRect(item);
    // An empty rectangle means the node's row is not on screen, and no bubble shows.
    if (!row.isEmpty()) ShowHelpBubble(row, MwText(2211), false, -1);
}

void MainWindow::buildImportExport()
{
    importUi_ = std::make_unique<ImportUI>(
        this,
        [this](const QString& text) {
            // The balloon needs the tray; without one the message is dropped.
            if (s_.tray) s_.tray->ShowBalloon(ApplicationTitle(), text, 2000);
        },
        [this](ContainerNode* folder, bool silent) {
            treePanel_->SelectOnly(folder);
            // A silent import selects the folder but sets no status text and shows no bubble.
            if (silent) return;
            SetStatusText(MwText(6543).arg(folder->Description()));
            ShowNodeBubble(folder, 0);
        });
    importUi_->SetLog([this](const QString& text, int type) { DoLog(text, true, type); });
    importUi_->SetStatus([this](const QString& text) { SetStatusText(text); });
    {
        ImportCommandGroup::Hooks hooks;
        hooks.focused = [this] { return treePanel_->FocusedItem(); };
        hooks.mainFile = [this] { return s_.phrases ? s_.phrases->MainFile() : nullptr; };
        // The current phrase file, else the main one; never a special file.
        hooks.topFolder = [this]() -> ContainerNode* {
            PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
            if (!main) return nullptr;
            // Paths are compared in absolute form, so relative and absolute spellings of the same
            // file match.
            const QString current = QFileInfo(s_.phrases->CurrentFile()).absoluteFilePath();
            for (FileNode* f : main->Files())
                if (f->DataType() == NodeType::File && QFileInfo(f->LocalLocation()).absoluteFilePath() == current)
                    return f;
            // When no phrase file of type File matches the current file, the main file's top node
            // is used.
            return main->MainFile();
        };
        hooks.setBusy = [this](bool busy) { setBusy(busy); };
        hooks.ui = importUi_.get();
        // The hooks are moved into the group, which keeps them from here on.
        importCommands_ = new ImportCommandGroup(this, std::move(hooks));
        importCommands_->SetTidy(s_.tidyImport);
        // Files of other programs: opened ones at the top level, dropped ones
        // into the folder they fell on (on a special file: at the top level).
        connect(fileCommands_, &PhraseFileCommands::importRequested, this, [this](const QString& path) {
            importCommands_->ImportRequestFile(path, nullptr);
        });
        connect(treePanel_, &PhraseTreePanel::importFiles, this,
                [this](const QStringList& paths, ContainerNode* folder) {
                    for (const QString& p : paths) {
                        // Files dropped on a special file arrive with no folder and go in at the
                        // top level.
                        if (folder) importCommands_->ImportInto(p, folder, false);
                        else importCommands_->ImportRequestFile(p, nullptr);
                    }
                });
    }
    {
        ExportCommandGroup::Hooks hooks;
        hooks.focused = [this] { return treePanel_->FocusedItem(); };
        hooks.storePage = [this] { pageHost_->SaveFrameData(false); };
        hooks.setBusy = [this](bool busy) { setBusy(busy); };
        hooks.showError = [this](const QString& text) { QMessageBox::warning(this, ApplicationTitle(), text); };
        hooks.showInformation = [this](const QString& text) { QMessageBox::information(this, ApplicationTitle(), text); };
        hooks.showSaved = [this](const QString& text) { SetStatusText(text); };
        exportCommands_ = new ExportCommandGroup(this, std::move(hooks));
        // The exports work on the tree's focused folder, so their keys (Ctrl+E)
        // belong to the tree; in the phrase editor Ctrl+E centres the text.
        for (QAction* a : exportCommands_->Actions()) {
            // WidgetWithChildrenShortcut limits each key to the tree panel and its children, so
            // the same key stays free elsewhere.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            treePanel_->addAction(a);
        }
        connect(treePanel_, &PhraseTreePanel::selectionChanged, exportCommands_, &ExportCommandGroup::UpdateState);
    }
    {
        DocPhraseCommand::Hooks hooks;
        hooks.newPhrase = [this] { return treePanel_->Commands()->NewItem(NodeType::Phrase); };
        hooks.canCreate = [this] {
            DataNode* d = treePanel_->FocusedItem();
            // Creating a document phrase needs the new-phrase command enabled and a focused node
            // that is not a TextExpander item.
            return treePanel_->Commands()->NewPhraseAct->isEnabled() && d && !d->IsTE();
        };
        hooks.showError = [this](const QString& text) { QMessageBox::warning(this, ApplicationTitle(), text); };
        auto* docPhrase = new DocPhraseCommand(this, std::move(hooks));
        connect(treePanel_, &PhraseTreePanel::selectionChanged, docPhrase, &DocPhraseCommand::UpdateState);
    }
}

void MainWindow::buildBatchAndMacros()
{
    // The host lives in batchHost_ while the batch group keeps only a raw pointer, so the window
    // must keep the host as long as the group.
    auto host = std::make_unique<WindowBatchHost>();
    host->w = this;
    host->main = [this] { return s_.phrases ? s_.phrases->MainFile() : nullptr; };
    host->batch = [this](bool begin) {
        // At the start the page's edits are stored; at the end the page and caption are refreshed,
        // since the tools may have changed the shown node.
        if (begin) pageHost_->SaveFrameData(false);
        setBusy(begin);
        if (!begin) {
            pageHost_->ShowNode(treePanel_->FocusedItem());
            UpdateCaption();
        }
    };
    batchHost_ = std::move(host);
    batchCommands_ = new BatchCommandGroup(batchHost_.get(), this);
    batchCommands_->StatusWait = [this](const QString& text) {
        if (text.isEmpty()) statusBar()->clearMessage();
        else statusBar()->showMessage(text);
        // repaint draws the text at once, not at the next event-loop pass, so it shows before a
        // long tool blocks.
        statusBar()->repaint();
    };
    addActions(batchCommands_->Actions());
    connect(treePanel_, &PhraseTreePanel::selectionChanged, batchCommands_, &BatchCommandGroup::UpdateState);
    // The pages' tool menus run the same tools on the selection.
    connect(pageHost_, &PagePane::GenerateTextRequested, batchCommands_, &BatchCommandGroup::DoGenerateText);
    connect(pageHost_, &PagePane::TextToolRequested, batchCommands_, &BatchCommandGroup::DoTextTool);
    connect(pageHost_, &PagePane::DeleteByLengthRequested, batchCommands_, [this](bool range, batchtools::Field field) {
        if (range)
            batchCommands_->DoDeletePhraseLengthMinMax(field);
        else
            batchCommands_->DoDeletePhraseLengthMin(field);
    });
    // The state is set once here, before any selection exists.
    batchCommands_->UpdateState();

    macroInsert_ = new MacroInsertCommands(pageHost_, this);
    macroInsert_->macroUsed = [this] {
        if (program_)
            program_->MarkMacroUsed();
        ApplyRibbonModes();
    };
    addActions(macroInsert_->Actions());
    connect(treePanel_, &PhraseTreePanel::selectionChanged, macroInsert_, [this] {
        DataNode* d = treePanel_->LastSelected();
        // Macro insertion is enabled only when the last selected node is a phrase.
        macroInsert_->UpdateState(d && d->DataType() == NodeType::Phrase);
    });
    macroInsert_->UpdateState(false);
    // Connected after the groups' own handlers, so the window's action states are applied after
    // those groups have updated.
    connect(treePanel_, &PhraseTreePanel::selectionChanged, this, [this] { ApplyActionStates(); });
    // The special file's clear-on-exit option is part of the command state.
    connect(pageHost_, &PagePane::ClearChanged, this, [this] { UpdateActions(); });
}

void MainWindow::applySizeLimits()
{
    // 96 dots per inch is the unscaled baseline; at 144 the limits grow by 1.5.
    const qreal dpi = screen() ? screen()->logicalDotsPerInch() : 96.0;
    limits_ = WindowLimits().Scaled(dpi / 96.0);
    // The window's minimum never exceeds the screen (a small or strongly
    // scaled screen); the panes then shrink and the page scrolls.
    QSize minimum(limits_.MinWidth, limits_.MinHeight);
    if (screen())
        minimum = minimum.boundedTo(screen()->availableGeometry().size());
    setMinimumSize(minimum);
    // The first start opens wide enough for the ribbon's groups to show open.
    const QMargins m = centralLayout_->contentsMargins();
    // The margins are added so that the ribbon's full width fits inside the layout.
    const QSize first = DefaultWindowSize(limits_, ribbon_->FullWidth() + m.left() + m.right(),
                                          screen() ? screen()->availableGeometry().size() : QSize());
    limits_.DefaultWidth = first.width();
    limits_.DefaultHeight = first.height();
    // The tree is given 330 pixels at 96 dots per inch, scaled like the other limits.
    const int tree = qRound(330 * dpi / 96.0);
    const int page = limits_.MinRightWidth;
    // Both panes keep their minimum unless the screen cannot hold them.
    const double share = std::min(1.0, double(minimum.width()) / (tree + page + 16));
    panel2_->setMinimumWidth(int(page * share));
    treePanel_->setMinimumWidth(int(tree * share));
}

void MainWindow::SetStartParts(ITrayIcon* tray, IKeyboardHookControl* hook)
{
    // The tray and the hook come after construction; until then every use of them is guarded by a
    // null check.
    s_.tray = tray;
    s_.hook = hook;
}

void MainWindow::AttachStore(PhraseRoot* main)
{
    // The tree shows the store once it is loaded (the load runs on a worker).
    treePanel_->SetMainFile(main);
    fileCommands_->SetMainFile(main);
    fileCommands_->UpdateState();
    if (main) {
        // A phrase file another copy of the program changed since it was
        // loaded: the user chooses once how its save goes on.
        main->OnAskMerge = [this](FileNode* file) {
            // The merge question is asked with the user who last edited the file.
            return fileCommands_->AskMergeChangedFile(file, file->LastEditUser());
        };
    }
    UpdateCaption();
    UpdateStatusBar();
}

bool MainWindow::IsRandomInsertAutotext(const PhraseRoot* main, const QString& aText, bool* isFolder)
{
    QList<TriggerNode*> found;
    if (main)
        main->FindAutotext(aText, &found, true);
    // isFolder is set only when the single match is a folder.
    const bool folder = found.size() == 1 && found.front()->DataType() == NodeType::Folder;
    if (isFolder)
        *isFolder = folder;
    // Two matches give true; a single folder gives true with isFolder set; a single phrase or no
    // match gives false.
    return found.size() > 1 || folder;
}

void MainWindow::PassHotkeyToFrame(quint16 word)
{
    if (pageHost_)
        pageHost_->PassHotkeyToFrame(word);
}

bool MainWindow::ProgramHotkeysActExecute()
{
    if (!program_)
        return false;
    // The modal variant; OpenProgramHotkeys opens the same dialog without blocking.
    ProgramHotkeysDialog dlg(this);
    dlg.setObjectName(QStringLiteral("ProgramHotkeysDlg"));
    dlg.SetWords(program_->ProgramHotkeyWords());
    // The keys being chosen must not fire while the dialog is open.
    program_->SuspendProgramHotkeys(true);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok)
        program_->SetProgramHotkeyWords(dlg.GetWords());
    // Program hotkeys are resumed whether the dialog was accepted or not.
    program_->SuspendProgramHotkeys(false);
    return ok;
}

void MainWindow::OpenProgramHotkeys()
{
    if (!program_)
        return;
    // An open dialog is brought to the front instead of opening a second one.
    if (auto* open = findChild<ProgramHotkeysDialog*>(); open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dlg = new ProgramHotkeysDialog(this);
    dlg->setObjectName(QStringLiteral("ProgramHotkeysDlg"));
    dlg->SetWords(program_->ProgramHotkeyWords());
    // The keys being chosen must not fire while the dialog is open.
    program_->SuspendProgramHotkeys(true);
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (result == QDialog::Accepted)
            program_->SetProgramHotkeyWords(dlg->GetWords());
        program_->SuspendProgramHotkeys(false);
        // deleteLater frees the dialog once its finished signal has been handled.
        dlg->deleteLater();
    });
    dlg->open();
}

void MainWindow::NewPhraseFromHotkey()
{
    NewPhraseInFolder(nullptr);
}

void MainWindow::NewPhraseInFolder(ContainerNode* folder)
{
    EditPhrasesMenuClick();
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    // A window kept closed (a refused password) makes no phrase either.
    if (!main || !main->MainFile() || !treePanel_ || !isVisible())
        return;
    if (folder)
        treePanel_->SelectOnly(folder);
    else if (!treePanel_->FocusedItem())
        treePanel_->SelectOnly(main->MainFile());
    // The wizard is shown only when a phrase was created and the visible page is a phrase page.
    if (treePanel_->Commands()->NewItem(NodeType::Phrase))
        if (auto* page = qobject_cast<PhraseFrame*>(pageHost_->VisiblePage())) page->ShowNewPhraseWizard();
}

void MainWindow::NewPhraseWithContent(const QString& text, const QString& rtf, const QByteArray& picture,
                                     const QString& pictureExt)
{
    EditPhrasesMenuClick();
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    // A window kept closed (a refused password) takes no selection either.
    if (!main || !main->MainFile() || !treePanel_ || !isVisible())
        return;
    treePanel_->SelectOnly(main->MainFile());
    // A picture phrase is made only when there is a picture and neither plain text nor RTF.
    const bool isPicture = text.isEmpty() && rtf.isEmpty() && !picture.isEmpty();
    if (!treePanel_->Commands()->NewItem(NodeType::Phrase, isPicture ? 1003 : 0))
        return;
    // The new phrase is taken from the focus, where NewItem left it; any other kind of node is
    // left untouched.
    if (auto* phrase = dynamic_cast<Phrase*>(treePanel_->FocusedItem())) {
        if (isPicture)
            phrase->SetDataStream(QString(), QString(), QString(), &picture, nullptr, pictureExt, QString(), QString());
        else
            phrase->SetData(text, rtf, QString(), nullptr, nullptr, QString(), QString(), QString());
        pageHost_->ShowNode(phrase);
    }
    if (auto* page = qobject_cast<PhraseFrame*>(pageHost_->VisiblePage()))
        page->ShowNewPhraseWizard();
}

void MainWindow::ImportDroppedFiles(const QStringList& files, ContainerNode* folder)
{
    // Without a target folder nothing is imported.
    if (!importCommands_ || !folder)
        return;
    for (const QString& f : files)
        importCommands_->ImportInto(f, folder, false);
}

bool MainWindow::ImportFile(const QString& fileName, QString* error)
{
    ImportCommandGroup::RequestDone done;
    // done is filled only when the request succeeds; on failure error carries the reason.
    if (!importCommands_->ImportRequestFile(fileName, error, &done))
        return false;
    // Imported behind the user's back: a balloon says so, and its click
    // opens the window on the imported folder (selected by the import).
    if (done.result.imported && !done.silent && !isVisible() && s_.tray)
        s_.tray->ShowBalloonOfKind(ApplicationTitle(),
                                   MwText(txtImportedBalloon).arg(QFileInfo(fileName).fileName()),
                                   18, 2000);
    return true;
}

void MainWindow::ApplyRibbonModes()
{
    if (ribbon_)
        ribbon_->SetMacroUsed(program_ && program_->MacroUsed());
}

QString ConfigFileToShow(const QString& own, const QString& common)
{
    // The user's own settings file is preferred; an empty result means neither file exists.
    if (!own.isEmpty() && QFileInfo(own).isFile())
        return own;
    if (!common.isEmpty() && QFileInfo(common).isFile())
        return common;
    return {};
}

void MainWindow::ShowConfigItemClick()
{
    const QString file = ConfigFileToShow(folders_.ConfigFile(),
                                          folders_.CommonDataFolder.isEmpty()
                                              ? QString()
                                              : folders_.CommonDataFolder + QStringLiteral("config.xml"));
    if (file.isEmpty())
        return;
    DoLog(QStringLiteral("Opening the settings file: ") + file, true);
    // The QPointer lets the later failure callback see a window that has since closed as null.
    QPointer<MainWindow> self(this);
    OpenWithDesktop(QUrl::fromLocalFile(file), [self, file] {
        QMessageBox::warning(self, QGuiApplication::applicationDisplayName(), MwText(8121).arg(QDir::toNativeSeparators(file)));
    });
}

void MainWindow::DoLog(const QString& text, bool timeStamp, int type)
{
    // Without a log service, messages are dropped.
    if (s_.log)
        s_.log(text, timeStamp, type);
}

void MainWindow::UpdateActions()
{
    // Refreshes every command group at once, for callers that do not come through
    // selectionChanged.
    treePanel_->Commands()->UpdateState();
    folderSwitches_->UpdateState();
    duplicate_->UpdateState();
    exportCommands_->UpdateState();
    // Both found by type, since the window keeps no member for these objects.
    if (auto* docPhrase = findChild<DocPhraseCommand*>())
        docPhrase->UpdateState();
    treePanel_->Clipboard()->UpdateState();
    fileCommands_->UpdateState();
    batchCommands_->UpdateState();
    if (auto* sharing = findChild<SharingCommands*>())
        sharing->UpdateState();
    DataNode* d = treePanel_->LastSelected();
    macroInsert_->UpdateState(d && d->DataType() == NodeType::Phrase);
    ApplyActionStates();
}

QMenu* MainWindow::BuildTreePopup()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TreePopup"));
    // Greyed entries say why they cannot run.
    menu->setToolTipsVisible(true);
    NodeCommands* c = treePanel_->Commands();
    // States are refreshed before the entries are placed, so greyed entries and their tooltips are
    // current.
    UpdateActions();
    // A special file's own menu: switch it off, clear on exit, export.
    if (DataNode* focused = treePanel_->FocusedItem();
        focused && focused->DataType() == NodeType::Extended) {
        menu->setObjectName(QStringLiteral("ExFilePopup"));
        // A special file's menu replaces the whole normal menu.
        addSpecialFileEntries(menu, focused);
        return menu;
    }
    PhraseFileCommands* f = fileCommands_;
    const QList<QList<QAction*>> groups = {
        {c->NewPhraseAct, c->NewRTFPhraseAct, c->NewBmpPhraseAct, findChild<DocPhraseCommand*>()->NewDocPhraseAct,
         c->NewFolderAct, c->NewVarAct, c->NewSepAct},
        {c->RenameAct, c->DelAct, duplicate_->DuplicateAct},
        treePanel_->Clipboard()->Actions(),
        {c->UpAct, c->DownAct},
        {folderSwitches_->ActiveAct, folderSwitches_->ShowInPopupAct},
        exportCommands_->Actions(),
        {c->ExpandAllAct, c->CollapseAllAct},
        // The clipboard history's switch, before the file commands so these
        // keep their places counted from the menu's end.
        {f->ClipCacheAct},
        {f->NewFileAct, f->OpenLocalAct, f->OpenURLAct, f->OpenDropboxAct, f->ReloadAct, f->SaveAsAct, f->PassAct},
    };
    if (placeOnDesktopAct_) {
        ContainerNode* folder = placeableFolder(treePanel_->FocusedItem());
        placeOnDesktopAct_->setEnabled(folder && s_.placeOnDesktop);
        // The check mark shows whether the focused folder's toolbar is on the desktop now.
        placeOnDesktopAct_->setChecked(folder && s_.isOnDesktop && s_.isOnDesktop(folder));
    }
    for (const QList<QAction*>& group : groups) {
        // A separator goes before each group except the first.
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addActions(group);
        // The sort submenu comes right after the group holding the up and down commands.
        if (group.contains(c->DownAct))
            c->FillSortMenu(menu->addMenu(QString()));
    }
    if (placeOnDesktopAct_) {
        menu->addSeparator();
        menu->addAction(placeOnDesktopAct_);
    }
    if (auto* sharing = findChild<SharingCommands*>()) {
        QMenu* sub = menu->addMenu(MwText(6761));
        sub->setObjectName(QStringLiteral("SharingMenu"));
        sub->setToolTipsVisible(true);
        sub->addActions(sharing->Actions());
    }
    return menu;
}

void MainWindow::ShowTreePopup(const QPoint& globalPos)
{
    QMenu* menu = BuildTreePopup();
    // The menu frees itself when closed; popup returns at once without blocking.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}
