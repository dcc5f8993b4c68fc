#pragma once
// The main window: created once, usually hidden in the tray. FormCreate does
// the program's start-up (command line, config.xml, phrase files, keyboard
// hook), FormDestroy its shut-down. It receives the requests of a second
// instance and the session's end. Its tree, pages and ribbon are added by
// later parts of the program; here it is a plain window with a left and a
// right pane.
#include "foundation/GenFuncU.h"
#include "app/settings/CommandLine.h"
#include "app/settings/DialogSettings.h"
#include "app/settings/MainConfig.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/ProgramParts.h"
#include "app/RemoteCommand.h"
#include "mainwindow/StoreEvents.h"
#include "app/ProgramHotkeys.h"

#include <QElapsedTimer>
#include <atomic>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class TCustomQuvFolder;
class QAction;
class QLabel;
class FolderSwitches;
class DuplicateCommand;
class PhraseTreePanel;
class QMenu;
class QPoint;
class IFileCommandUI;
class PhraseFileCommands;
class TPageHost;
class TRibbon;
class TImportCommands;
class TExportCommands;
class TImportUI;
class TBatchCommands;
class TMacroInsertCommands;
class IBatchCommandHost;
class QDateTime;
class QSplitter;
class QTimer;

class TquvMWnd4 : public QMainWindow, public IRemoteCommandTarget {
    Q_OBJECT
public:
    TquvMWnd4(const TProgramServices& services, const TAppFolders& folders, const QStringList& args,
              int modifierState = 0, QWidget* parent = nullptr);
    ~TquvMWnd4() override;

    // Start-up. False when the program is to end at once ("-shutdown", or a
    // keyboard-hook library of another version); ExitCode() is its exit code.
    // BeginStart is its first part: the command line, the debug log and the
    // default phrase file, which loads on a worker while the program makes
    // its tray icon and keyboard hook (SetStartParts) and FormCreate goes on.
    // FormCreate runs BeginStart when it has not run yet.
    bool BeginStart();
    void SetStartParts(ITrayIcon* tray, IKeyboardHookControl* hook);
    // The queue the program's own hotkeys arrive at (the hook's window queue).
    void SetHotkeyQueue(platform::MessageQueue* queue);
    TProgramHotkeys& ProgramHotkeys() { return programHotkeys_; }
    // A registered hotkey pressed while a window of the program had the
    // keyboard: the shown page's focused hotkey field takes it.
    void PassHotkeyToFrame(quint16 word);
    // Registers the hotkeys of the options (after the settings are read).
    void ApplyProgramHotkeys();
    // The five program hotkey words of the options, in TProgramHotkeys::Kind
    // order; setting them registers them at once and writes config.xml.
    std::array<quint16, TProgramHotkeys::KindCount> ProgramHotkeyWords() const;
    void SetProgramHotkeyWords(const std::array<quint16, TProgramHotkeys::KindCount>& words);
    // The "Program hotkeys" dialog; true when OK changed them.
    bool ProgramHotkeysActExecute();
    // The new-phrase hotkey: the main window opens with a new phrase.
    void NewPhraseFromHotkey();
    // A folder's "insert new phrase here" entry: the main window opens with
    // a new phrase at the end of that folder.
    void NewPhraseInFolder(TCustomQuvFolder* folder);
    // Files dropped on a floating toolbar: imported into its folder.
    void ImportDroppedFiles(const QStringList& files, TCustomQuvFolder* folder);
    // The data menu's "Place on Desktop" for the focused item: its folder
    // (the item itself when it is one).
    QAction* PlaceOnDesktopAction() const { return placeOnDesktopAct_; }
    bool FormCreate();
    int ExitCode() const { return exitCode_; }
    // The debug log of a run started at `at` by process `pid`.
    static QString DebugLogFileName(const QString& logFolder, const QDateTime& at, qint64 pid);
    // Shut-down: phrase files first, then config.xml, the hook, the temporary
    // folder; each step guarded on its own. Runs once.
    void FormDestroy();

    // Hide to the tray (ctrlHeld: save everything and stay).
    void OkBtnClick(bool ctrlHeld = false);
    void CancelActExecute();
    void ExitActExecute();
    // Shows the main window ("Edit phrases").
    void EditPhrasesMenuClick();
    // The tray icon: a click opens the tray popup (Ctrl: switches the
    // program off and on; Shift: the main window), a double click the window.
    void TrayIconMouseUp(bool ctrl, bool shift);
    void TrayIconDblClick();
    bool OpenMain();
    // The desktop has no tray: the window shows and says so, once.
    void NoTrayAvailable();

    // A request of a second instance (codes of CommandLine.h).
    void WMCopyData(quint32 code, const QString& text);
    void WMBringToFront();
    // The session ends: save phrase files and config.xml.
    void WMQueryEndSession();
    // Session lock and unlock (events as numbered by the session notices).
    void WMSessionChange(int event);
    // A phrase file failed to load or save (kind 1: block, 2: warning, else the choice dialog).
    void WMFileError(int kind, const QString& errorText, const QString& fileName);
    void WMFileWarning();

    bool LoadConfig();
    bool SaveConfig();
    bool AcceptAllChanges();

    // IRemoteCommandTarget
    void ExecuteAutotext(const QString& autotext) override;
    void InsertText(const QString& text, bool restricted) override;
    void SetProgramDisabled(bool disabled) override;
    void ShowInformation(const QString& text) override;
    void ExecuteControlCommand(const QString& path) override;

    const TCommandLine& CommandLine() const { return cmd_; }
    const TMainConfig& Config() const { return config_; }
    TMainConfig& Config() { return config_; }
    TOptionProperties& Options() { return options_; }
    const TAppFolders& Folders() const { return folders_; }
    TWindowLimits Limits() const { return limits_; }
    bool IsReady() const { return ready_; }
    bool IsProgramDisabled() const { return programDisabled_; }
    bool AppClosing() const { return appClosing_; }
    bool osShutDown() const { return osShutDown_; }
    QString DebugLogFile() const { return debugLogFile_; }

    bool forceSave = false;
    bool needInstallUpdate = false;

    void DoLog(const QString& text, bool timeStamp = false, int type = -1);
    void TranslateUI();
    // Switches the interface to the first language of a language file at
    // run time; false (the language in use stays) when it cannot be read.
    bool SwitchLanguage(const QString& fileName);

    // Caption and status bar.
    QString GetTitleWithVersion() const;
    void UpdateCaption();
    void UpdateStatusBar();
    QString StatusBarText() const;
    // The tray icon's hint: the title, then what the program is doing.
    QString GetTrayHintText() const;
    void UpdateTrayHint();
    // An override text of the status bar (empty: none).
    void SetStatusText(const QString& text);
    // The phrase tree and list in the left panel.
    PhraseTreePanel* TreePanel() const { return treePanel_; }
    FolderSwitches* Switches() const { return folderSwitches_; }
    // The tree's context menu (the caller owns it), and showing it.
    QMenu* BuildTreePopup();
    void ShowTreePopup(const QPoint& globalPos);
    TRibbon* Ribbon() const { return ribbon_; }
    TImportCommands* ImportCommands() const { return importCommands_; }
    TExportCommands* ExportCommands() const { return exportCommands_; }
    // Imports a file given from outside (command line, second instance) at
    // the top level of the tree; false with a reason when it could not start.
    bool ImportFile(const QString& fileName, QString* error);
    // The batch tools and small dialogs (mainwindow/dialogs/).
    TBatchCommands* BatchCommands() const { return batchCommands_; }
    // The macro insert actions of the ribbon's macro group.
    TMacroInsertCommands* MacroInsert() const { return macroInsert_; }
    // The page host of the right-hand panel.
    TPageHost* PageHost() const { return pageHost_; }

Q_SIGNALS:
    // Phrase files loaded and, when the hook is used, the hook ready.
    void ready();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void onEndLoad(bool ok, const QString& error);
    void onHookReady();
    void checkReady();
    void runStartRequests();
    void showTrayIcon();
    bool writeErrorReport(const QString& errorText, const QString& fileName);
    bool restoreFromBackup(const QString& fileName);
    void guarded(const char* what, int errorCode, const std::function<void()>& step);
    void captureGeometry();
    void fitFrameToScreen();
    void logScreens();
    bool savePhraseFiles(bool tellUser);
    // An open or import request: the path checked, logged and handed to the phrase files.
    void fileRequest(quint32 code, const QString& text);
    void reportConfigError(int textId, const QString& error);
    // Every command's enabled state for the selection as it is now.
    void UpdateActions();

    TProgramServices s_;
    TAppFolders folders_;
    QStringList args_;
    int modifierState_ = 0;
    TCommandLine cmd_;
    TMainConfig config_;
    std::unique_ptr<TConfigDialogSettings> dialogSettings_;
    bool noTrayTold_ = false;
    TOptionProperties options_;
    TWindowLimits limits_;
    QSplitter* splitter_ = nullptr;
    QWidget* panel1_ = nullptr;
    QWidget* panel2_ = nullptr;
    PhraseTreePanel* treePanel_ = nullptr;
    FolderSwitches* folderSwitches_ = nullptr;
    DuplicateCommand* duplicate_ = nullptr;
    std::unique_ptr<IFileCommandUI> fileUi_;
    PhraseFileCommands* fileCommands_ = nullptr;
    TRibbon* ribbon_ = nullptr;
    std::unique_ptr<TImportUI> importUi_;
    TImportCommands* importCommands_ = nullptr;
    TExportCommands* exportCommands_ = nullptr;
    std::unique_ptr<IBatchCommandHost> batchHost_;
    TBatchCommands* batchCommands_ = nullptr;
    TMacroInsertCommands* macroInsert_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    TPageHost* pageHost_ = nullptr;
    QString statusString_;
    TStoreEvents storeEvents_;
    TProgramHotkeys programHotkeys_;
    QTimer* trayTimer_ = nullptr;
    QAction* placeOnDesktopAct_ = nullptr;
    QAction* exitAct_ = nullptr;
    QAction* okAct_ = nullptr;
    QAction* cancelAct_ = nullptr;
    QAction* saveAct_ = nullptr;
    QAction* logAct_ = nullptr;
    QAction* languageAct_ = nullptr;
    bool firstShow_ = true;
    bool phrasesLoaded_ = false;
    bool hookReady_ = false;
    bool ready_ = false;
    bool programDisabled_ = false;
    bool appClosing_ = false;
    // Set at shut-down: a password question of the loader thread is given up.
    std::atomic<bool> passwordsClosed_{false};
    bool destroyed_ = false;
    bool osShutDown_ = false;
    bool configErrorReported_ = false;
    bool configLoaded_ = false;
    bool begun_ = false;
    QElapsedTimer startTimer_;
    int exitCode_ = 0;
    QString debugLogFile_;
    // Requests of a second instance that arrived before the files were loaded.
    std::vector<std::pair<quint32, QString>> pending_;
};
