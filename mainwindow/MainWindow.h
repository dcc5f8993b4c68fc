#pragma once
// The main window: created once by the program (app/Program.h) and usually
// hidden in the tray. It holds the phrase tree and list, the property pages,
// the ribbon, the status bar and its own commands (files, import, export,
// batch tools, hide and cancel, language, program hotkeys). It reaches the
// program through IProgramControl and the parts of ProgramParts.h; the
// program's start-up, settings and shut-down are not its business.
//
// The class is split by concern: MainWindow.cpp (the panes and their
// commands), MainWindowActions.cpp (hide, cancel, show, the events of the
// frame), MainWindowTexts.cpp (caption, status bar, translation, tree menu).
#include "foundation/SystemHelpers.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/ProgramParts.h"
#include "mainwindow/WindowPlacement.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class DataNode;
class ContainerNode;
class QAction;
class QLabel;
class FolderSwitches;
class DuplicateCommand;
class PhraseTreePanel;
class QMenu;
class QPoint;
class IFileCommandUI;
class PhraseFileCommands;
class PagePane;
class RibbonBar;

// The settings file to show: the user's own, else the common one of the
// installation when only that exists; empty when neither exists.
QString ConfigFileToShow(const QString& own, const QString& common);
class ImportCommandGroup;
class ExportCommandGroup;
class ImportUI;
class BatchCommandGroup;
class MacroInsertCommands;
class IBatchCommandHost;
class QSplitter;
class SaveProgress;
struct StatusLine;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // program and options outlive the window.
    MainWindow(const ProgramServices& services, const ProgramFolders& folders, IProgramControl* program,
              OptionProperties* options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The tray icon and the keyboard hook, made while the default phrase file loads.
    void SetStartParts(ITrayIcon* tray, IKeyboardHookControl* hook);
    // The caption without the version ("-hidever") or with " - Debug".
    void SetTitleFlags(bool hideVersion, bool debug);
    // The window's place from config.xml, made to fit the screen; placed
    // where it says even without a saved position when placeAlways.
    void ApplyPlacement(const WindowPlacement& placement, bool placeAlways);
    // The window's place as it is now, written into placement (a splitter
    // that cannot be measured keeps its value). A window never shown keeps
    // the placement as it is: it was never laid out, its panes never had the
    // widths the user left them with.
    void CapturePlacement(WindowPlacement& placement) const;
    // The phrase store the tree and the file commands show (nullptr: none).
    void AttachStore(PhraseRoot* main);
    // Whether an autotext of the loaded phrase files gives a choice: it
    // names more than one item, or exactly one item that is a folder
    // (*isFolder says whether it is that). The insert dialog of the macro
    // editor offers "random" and the other multiple-items choices only then.
    static bool IsRandomInsertAutotext(const PhraseRoot* main, const QString& aText, bool* isFolder = nullptr);

    // A registered hotkey pressed while a window of the program had the
    // keyboard: the shown page's focused hotkey field takes it.
    void PassHotkeyToFrame(quint16 word);
    // The "Program hotkeys" dialog; true when OK changed them.
    bool ProgramHotkeysActExecute();
    // The same dialog without waiting for it (the window's command, also
    // from a link): whoever opened it goes on, and a request that follows,
    // -shutdown among them, is carried out while it is open.
    void OpenProgramHotkeys();
    // The new-phrase hotkey: the main window opens with a new phrase.
    void NewPhraseFromHotkey();
    // A new phrase in the default phrase file holding the given content
    // (the rich text when there is one), opened with the new-phrase guide;
    // without text, a picture phrase of the picture (PNG bytes, its
    // extension such as ".png").
    void NewPhraseWithContent(const QString& text, const QString& rtf, const QByteArray& picture = {},
                              const QString& pictureExt = {});
    // A folder's "insert new phrase here" entry: the main window opens with
    // a new phrase at the end of that folder.
    void NewPhraseInFolder(ContainerNode* folder);
    // Files dropped on a floating toolbar: imported into its folder.
    void ImportDroppedFiles(const QStringList& files, ContainerNode* folder);
    // The data menu's "Place on Desktop" for the focused item: its folder
    // (the item itself when it is one).
    QAction* PlaceOnDesktopAction() const { return placeOnDesktopAct_; }

    // Hide to the tray (ctrlHeld: save everything and stay).
    void OkBtnClick(bool ctrlHeld = false);
    // Drops every unsaved change and hides (the Esc road, with doCancelOnEsc).
    void CancelActExecute();
    // "Cancel changes" of the ribbon and the menus: asks first when a change
    // would be lost (text 820, Yes goes on), then CancelActExecute.
    void CancelChangesAsking();
    // A phrase file or the shown page holds a change that is not saved.
    bool HasUnsavedChanges() const;
    void ExitActExecute();
    // Shows the main window ("Edit phrases").
    void EditPhrasesMenuClick();
    // A click on the balloon of a finished import: the window opens on the
    // node selected last (the imported folder) and points at its row.
    void OpenOnLastSelected();
    bool OpenMain();
    // The desktop has no tray: the window shows and says so, once.
    void NoTrayAvailable();
    // A second start without a request: the window comes forward (or shows
    // when there is no tray), else a balloon says the program runs.
    void BringToFront();
    // A box of the program that waits for the user's answer (its modal
    // window) brought to the front, out of the minimised state; false when
    // none waits.
    static bool BringWaitingBoxForward();
    // "execctrl:": one of the window's commands by its path of names. The
    // window shows, the first node of the tree is selected and its page
    // shown, then the component is acted on.
    void ExecuteControlCommand(const QString& path);
    // What "execctrl:" with this path acts on: the component (null: nothing,
    // also a control on a page the first node does not show: `elsewhere`),
    // the state, and the node whose page holds the component (null: not on
    // a page; with `elsewhere`, the first node, whose page the command shows).
    struct ControlTarget {
        QObject* component = nullptr;
        bool state = true;
        DataNode* node = nullptr;
        bool elsewhere = false;
    };
    ControlTarget ControlCommandTarget(const QString& path);
    // Whether the component can be acted on once the command has selected
    // the first node: a command or control that would be enabled then. The
    // window is left as the user sees it.
    bool ControlCommandAvailable(const ControlTarget& target);
    // A question and an error box for the phrase store's events.
    // No is the default answer unless `yesIsDefault`.
    bool AskYesNo(const QString& caption, const QString& text, bool yesIsDefault = false);
    void ShowStoreError(const QString& caption, const QString& text);

    // Stores the shown page into its node as OK does (a hotkey its field
    // rejects is asked about); the program does this before it saves on
    // the way out.
    void StoreShownPage();
    // Saves the changes of every phrase file (the shown page first); a
    // failure is told when tellUser. AcceptAllChanges also writes config.xml.
    bool SavePhraseFiles(bool tellUser);
    bool AcceptAllChanges();

    OptionProperties& Options() { return *options_; }
    const ProgramFolders& Folders() const { return folders_; }
    WindowLimits Limits() const { return limits_; }

    void DoLog(const QString& text, bool timeStamp = false, int type = -1);
    void TranslateUI();
    // Switches the interface to the first language of a language file at
    // run time; false (the language in use stays) when it cannot be read.
    bool SwitchLanguage(const QString& fileName);

    // Caption and status bar.
    QString GetTitleWithVersion() const;
    // The program's title with its version (unless hideVersion) and " - Debug".
    static QString TitleWithVersion(bool hideVersion, bool debug, const ProgramFolders& folders);
    void UpdateCaption();
    void UpdateStatusBar();
    QString StatusBarText() const;
    // An override text of the status bar (empty: none).
    void SetStatusText(const QString& text);
    // The number of phrase files loading (running downloads included) and
    // saving: the status bar's moving sign runs while either is above zero;
    // when loading begins or ends the tree view comes back.
    void SetLoadCount(int count);
    void SetSaveCount(int count);
    SaveProgress* SaveProgressSign() const { return saveProgress_; }
    // A help balloon beside the item's tree row (kind 0: imported phrases),
    // only while the window is in front.
    void ShowNodeBubble(DataNode* item, int kind);
    // The ribbon's modes after the macro commands' use (config.xml's MacroUsed).
    void ApplyRibbonModes();
    // "Open config.xml": the settings file with the program the desktop
    // opens it with (nothing when there is none).
    void ShowConfigItemClick();
    // The number of phrases or folders changed: status bar and the root's hint.
    void CountChanged();
    // The phrase tree and list in the left panel.
    PhraseTreePanel* TreePanel() const { return treePanel_; }
    FolderSwitches* Switches() const { return folderSwitches_; }
    // The tree's context menu (the caller owns it), and showing it.
    QMenu* BuildTreePopup();
    void ShowTreePopup(const QPoint& globalPos);
    RibbonBar* Ribbon() const { return ribbon_; }
    PhraseFileCommands* FileCommands() const { return fileCommands_; }
    ImportCommandGroup* ImportCommands() const { return importCommands_; }
    ExportCommandGroup* ExportCommands() const { return exportCommands_; }
    // Imports a file given from outside (command line, second instance) at
    // the top level of the tree; false with a reason when it could not start.
    bool ImportFile(const QString& fileName, QString* error);
    // The batch tools and small dialogs (mainwindow/dialogs/).
    BatchCommandGroup* BatchCommands() const { return batchCommands_; }
    // The macro insert actions of the ribbon's macro group.
    MacroInsertCommands* MacroInsert() const { return macroInsert_; }
    // The page host of the right-hand panel.
    PagePane* PageHost() const { return pageHost_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildPanes();
    void buildFileCommands();
    void buildTreeCommands();
    void buildProgramCommands();
    void buildImportExport();
    void buildBatchAndMacros();
    void applySizeLimits();
    void setBusy(bool busy);
    // Fits the shown window's frame into the screen; false while the frame is not known.
    bool fitFrameToScreen();
    // Every command's enabled state for the selection as it is now.
    void UpdateActions();
    // A field of the shown page got or lost the focus: single-item fields
    // narrow the selection to the shown node; leaving the description
    // checks it for a separator or a counter, leaving the hotkey field
    // tells when another item holds the same hotkey.
    void connectPageFocus();
    // What the status bar shows now.
    StatusLine statusLine() const;
    // The states that depend on the kind of the focused node across the
    // command objects (ActionState.h), applied after their own.
    void ApplyActionStates();
    // The special file's own menu entries in the tree's context menu.
    void addSpecialFileEntries(QMenu* menu, DataNode* special);
    // The first node of the tree (normally a phrase file), null when there is none.
    DataNode* firstNode() const;
    // The first node selected alone, focused and scrolled to, its page shown.
    void selectFirstNode();
    void FrameCtrlEnter(QWidget* control);
    void FrameCtrlExit(QWidget* control);
    // Logs the word a page's hotkey field holds, as it changes.
    void logHotkeyFieldWord();

    ProgramServices s_;
    ProgramFolders folders_;
    IProgramControl* program_ = nullptr;
    OptionProperties* options_ = nullptr;
    bool hideVersion_ = false;
    bool debugTitle_ = false;
    bool noTrayTold_ = false;
    WindowLimits limits_;
    bool startMaximized_ = false;
    QWidget* central_ = nullptr;
    class QVBoxLayout* centralLayout_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* panel1_ = nullptr;
    QWidget* panel2_ = nullptr;
    PhraseTreePanel* treePanel_ = nullptr;
    FolderSwitches* folderSwitches_ = nullptr;
    DuplicateCommand* duplicate_ = nullptr;
    std::unique_ptr<IFileCommandUI> fileUi_;
    PhraseFileCommands* fileCommands_ = nullptr;
    RibbonBar* ribbon_ = nullptr;
    std::unique_ptr<ImportUI> importUi_;
    ImportCommandGroup* importCommands_ = nullptr;
    ExportCommandGroup* exportCommands_ = nullptr;
    std::unique_ptr<IBatchCommandHost> batchHost_;
    BatchCommandGroup* batchCommands_ = nullptr;
    MacroInsertCommands* macroInsert_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    PagePane* pageHost_ = nullptr;
    QString statusString_;
    SaveProgress* saveProgress_ = nullptr;
    QAction* placeOnDesktopAct_ = nullptr;
    QAction* exitAct_ = nullptr;
    QAction* okAct_ = nullptr;
    QAction* cancelAct_ = nullptr;
    QAction* saveAct_ = nullptr;
    QAction* logAct_ = nullptr;
    QAction* languageAct_ = nullptr;
    bool firstShow_ = true;
    bool everShown_ = false; // a show event came: the window was laid out
    // The description field's text when it got the focus.
    QString descAtEnter_;
    // The item whose description waits for its separator or counter check
    // (cleared when the item goes first).
    DataNode* descCheckItem_ = nullptr;
};
