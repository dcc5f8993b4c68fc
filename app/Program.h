#pragma once
// The program's life: its start-up and shut-down in their order, one
// function per step, the settings it keeps (command line, config.xml,
// options, program hotkeys), the on/off switch, the requests of a second
// instance and of wqx:// links, the end of the session, and the failures of
// phrase files. It owns the main window and drives the parts of
// mainwindow/ProgramParts.h, which the running program makes real
// (DesktopProgram, app/DesktopProgram.h) and tests replace with fakes.
//
// Split by concern: Program.cpp (start-up and shut-down), ProgramRequests.cpp
// (second instance, links, session, tray clicks), ProgramSettings.cpp
// (config.xml, program hotkeys, on/off, tray hint, saving outside changes),
// ProgramFileErrors.cpp (a phrase file that failed to load or save).
#include "app/EventSoundPlayer.h"
#include "app/ProgramHotkeyActions.h"
#include "app/RemoteCommand.h"
#include "app/settings/CommandLine.h"
#include "app/settings/DialogSettings.h"
#include "app/settings/MainConfig.h"
#include "foundation/SystemHelpers.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/ProgramParts.h"
#include "mainwindow/StoreEventHub.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class MainWindow;
class VisualHotkeyEdit;
class QDateTime;
class QTimer;

class Program : public QObject, public IProgramControl, public IRemoteCommandTarget {
    Q_OBJECT
public:
    Program(const ProgramServices& services, const ProgramFolders& folders, const QStringList& args,
             int modifierState = 0);
    ~Program() override;

    // Start-up, first part: the command line, the debug log, the store's
    // switches, and the default phrase file, which loads on a worker while
    // the program makes its tray icon and keyboard hook (SetStartParts).
    // False when the program is to end at once ("-shutdown").
    bool BeginStart();
    void SetStartParts(ITrayIcon* tray, IKeyboardHookControl* hook);
    // The queue the program's own hotkeys arrive at (the hook's window queue).
    void SetHotkeyQueue(platform::MessageQueue* queue);
    // The rest of the start-up (BeginStart first when it has not run): the
    // tray icon, the hook library's version, config.xml, the translation,
    // the program hotkeys, the keyboard hook, the greeting balloons. False
    // when the program is to end at once; ExitCode() is then its exit code.
    bool Start();
    int ExitCode() const { return exitCode_; }
    // The event loop runs from here on (the caller enters it right after).
    // Until then an exit asked for (a termination signal, a failed hook)
    // leaves whatever loop a start-up dialog runs, and IsClosing() tells
    // the caller not to enter the event loop at all: Qt drops a quit that
    // comes before it.
    void MainLoopEntered() { mainLoopEntered_ = true; }
    // Ends the program with `code` (a failure that leaves it nothing to do).
    void ExitWithCode(int code);
    // An end the user did not ask for at the screen (a termination signal,
    // "-shutdown", a close request): nothing is asked from now on, a box
    // open now is left with the event loops, and the shut-down stores the
    // shown page as the user left it and saves. `why` goes to the log.
    void EndUnasked(const QString& why);
    // The question about a hotkey word its field's rules reject, the one
    // every hotkey field and page asks: true keeps the word. During an end
    // nobody asked for at the screen nothing is asked and the word is kept
    // as typed (logged), and so it is when such an end comes while the
    // question is up.
    bool AskKeepHotkey(VisualHotkeyEdit* field);
    // Shut-down: phrase files first, then config.xml, the hook, the tray,
    // the temporary folder; each step guarded on its own. Runs once.
    void Shutdown();

    // The debug log of a run started at `at` by process `pid`.
    static QString DebugLogFileName(const QString& logFolder, const QDateTime& at, qint64 pid);

    // The main window, made at its first use: a start that only shows the
    // tray icon never builds it. What the program set up before (caption
    // flags, tray and hook, place, translation, the loaded phrase files)
    // is handed to it then, and OnWindowMade is told.
    MainWindow& Window();
    // The main window when it has been made, else null.
    MainWindow* MadeWindow() const { return window_.get(); }
    std::function<void(MainWindow&)> OnWindowMade;
    const CommandLineOptions& CommandLine() const { return cmd_; }
    MainConfig& Config() { return config_; }
    OptionProperties& Options() { return options_; }
    const ProgramFolders& Folders() const { return folders_; }
    ProgramHotkeyActions& ProgramHotkeys() { return programHotkeys_; }
    StoreEventHub& StoreEvents() { return storeEvents_; }
    bool IsReady() const { return ready_; }
    bool osShutDown() const { return osShutDown_; }
    QString DebugLogFile() const { return debugLogFile_; }
    QString TitleWithVersion() const;

    bool forceSave = false;
    bool needInstallUpdate = false;

    // config.xml: read into the settings and the window's place; written
    // with the window's place as it is now.
    bool LoadConfig();
    bool SaveConfig();
    // Registers the hotkeys of the options (after the settings are read).
    void ApplyProgramHotkeys();

    // A request of a second instance (codes of CommandLine.h). File and
    // insertion requests wait until the phrase files have loaded, and a
    // close or shut-down request waits behind them.
    void HandleRequest(quint32 code, const QString& text);
    // Whether HandleRequest would keep the request for later now.
    bool RequestWaits(quint32 code) const;
    // A request whose outcome depends on what the program has when it
    // comes to it: a text that makes or changes phrases, a command string
    // other than a text to show or type. Looks at nothing but its arguments
    // (the socket's thread asks it).
    static bool RequestNeedsCheck(quint32 code, const QString& text);
    // Why the program would do nothing with the request now, in one line
    // for the user (logged); empty when it will be carried out.
    QString RequestProblem(quint32 code, const QString& text);
    // A command string that came from a link: what only shows something
    // runs at once, anything else only when the user agrees to the command
    // named in the question (ConfirmLink; empty: a question box, No by default).
    // A command that would do nothing (no such command, a control not on the
    // first node's page or not available now, no such phrase or setting) is
    // neither asked about nor carried out: a box says why.
    void ExecuteLinkCommand(const QString& text);
    // Is given what the command does, in the user's words.
    std::function<bool(const QString& command)> ConfirmLink;
    // The session ends: save phrase files and config.xml.
    void SessionEnding();
    // Session lock and unlock (events as numbered by the session notices).
    void SessionChanged(int event);
    // A phrase file failed to load or save (kind 1: block, 2: warning, else the choice dialog).
    void FileError(int kind, const QString& errorText, const QString& fileName);
    void FileWarning();
    // The tray icon: a click opens the tray popup (Ctrl: switches the
    // program off and on; Shift: the main window), a double click the window.
    void TrayClicked(bool ctrl, bool shift);
    void TrayDoubleClicked();
    // The hints beside the popup menus' entries: asked first (Yes switches
    // them), kept in config.xml; OnFloatingHintsChanged applies them.
    void ToggleFloatingHints();
    void SetFloatingHints(bool on);
    std::function<void(bool on)> OnFloatingHintsChanged;
    // A Yes/No question (caption, text), No the default; unset: a message box.
    std::function<bool(const QString& caption, const QString& text)> AskQuestion;
    // The tray icon's hint: the title, then what the program is doing.
    QString TrayHintText() const;
    void UpdateTrayHint();

    // Changes made outside the window (a second instance's or a macro's
    // {#setphrase}, {#setvar} counters) are saved this long after the last
    // one, unless the window is open for editing (hiding it saves).
    void SetOutsideChangeDelay(int ms);

    // An exception that escaped an event handler: logged (while closing only
    // with "-allerrors"), never shown.
    void UnexpectedError(const QString& text);
    // The portable program's drive is gone: nothing is saved any more and
    // the program ends.
    void ProgramDriveRemoved();
    bool DriveRemoved() const { return driveRemoved_; }

    // The event sounds of config.xml; PlayEventSound does not wait for the sound.
    EventSoundPlayer& EventSounds() { return sounds_; }
    void PlayEventSound(int index) { sounds_.Play(index); }

    // IProgramControl
    bool PhrasesLoaded() const override { return phrasesLoaded_; }
    bool IsClosing() const override { return appClosing_; }
    void ExitProgram() override;
    bool SaveSettings() override { return SaveConfig(); }
    bool IsProgramDisabled() const override { return programDisabled_; }
    void SetProgramDisabled(bool disabled) override;
    ProgramHotkeyTable ProgramHotkeyWords() const override;
    void SetProgramHotkeyWords(const ProgramHotkeyTable& words) override;
    void SuspendProgramHotkeys(bool suspended) override;
    void MarkMacroUsed() override { config_.MacroUsed = true; }
    bool MacroUsed() const override { return config_.MacroUsed; }

    // IRemoteCommandTarget
    void ExecuteAutotext(const QString& autotext) override;
    void InsertText(const QString& text, bool restricted) override;
    void ShowInformation(const QString& text) override;
    void ExecuteControlCommand(const QString& path) override;
    // Known: doClipCache (the clipboard history), true/1 or false/0.
    void SetSetting(const QString& name, const QString& value) override;

Q_SIGNALS:
    // Phrase files loaded and, when the hook is used, the hook ready.
    void ready();
    // The phrase files have loaded (or failed to) and the requests that
    // waited for them have run: every request can be carried out now.
    void phrasesLoaded();
    // An end nobody asked for at the screen has begun (EndUnasked): a
    // running insertion stops as Escape stops it, and no request waiting
    // is carried out any more.
    void endsUnaskedNow();

private:
    // Start-up steps, in their order.
    bool readCommandLine();
    void startDebugLog();
    void setStoreSwitches();
    void startLoadingPhrases();
    void connectStoreQuestions();
    void connectTray();
    void showTrayIcon();
    bool checkHookLibrary();
    void showLogWindow();
    void readSettings();
    void startKeyboardHook();
    void greet();
    // Switches of the command line and the portable mode (ProgramSwitches.cpp).
    void applySwitches();
    void showPortableNotice();
    bool allPhraseFilesReadOnly() const;
    void watchProgramDrive();
    // When the default phrase file has loaded.
    void onEndLoad(bool ok, const QString& error);
    void connectStoreEvents(PhraseRoot* main);
    void checkPasswordsAtStart();
    void runStartRequests();
    // What a link's command string does, in the user's words; empty when it
    // needs no question. whyNothing: why it would do nothing at all (empty
    // when it acts).
    QString linkQuestion(const QString& command, QString& whyNothing);
    // A command string typed on the user's command line (its trailing "/"
    // still on), carried out unless it would do nothing: then a box says why.
    void runProtocolCommand(const QString& text);
    // When whyNothing says why a command string (a "Link command", a
    // "Command string") does nothing here: logs it, shows why, true.
    bool saidItDoesNothing(const QString& what, const QString& command, const QString& whyNothing);
    void onHookReady();
    void checkReady();
    // An end asked for before the event loop runs (ExitProgram, ExitWithCode).
    void leaveStartupDialog();
    // Shut-down steps.
    // What the user typed or ticked on the shown page goes into its node
    // before the phrase files are saved, on every way out.
    void storeShownPage();
    void detachFromStore();
    void closePhraseFiles();
    void stopParts();
    void removeTempFolder();

    // A start-up step has ended: its time goes to the debug log.
    void step(const char* name);
    void guarded(const char* what, int errorCode, const std::function<void()>& step);
    void log(const QString& text, bool timeStamp = false, int type = -1);
    void logScreens();
    bool askPasswordFromAnyThread(const QString& fileName, bool retry, bool canReset, QString& password, bool& reset);
    void scheduleOutsideSave();
    void saveOutsideChanges();
    // An open or import request: the path checked, logged and handed to the phrase files.
    void fileRequest(quint32 code, const QString& text);
    // A request that acts on the window or the phrases while the window
    // stores its shown page (a box of that store is up): kept, in order,
    // and carried out once the store has ended (runAfterStore).
    bool waitsForPageStore(quint32 code, const QString& text);
    void runAfterStore();
    void reportConfigError(int textId, const QString& error);
    bool writeErrorReport(const QString& errorText, const QString& fileName);
    bool restoreFromBackup(const QString& fileName);

    ProgramServices s_;
    ProgramFolders folders_;
    QStringList args_;
    int modifierState_ = 0;
    CommandLineOptions cmd_;
    MainConfig config_;
    OptionProperties options_;
    std::unique_ptr<ConfigDialogSettings> dialogSettings_;
    StoreEventHub storeEvents_;
    ProgramHotkeyActions programHotkeys_;
    EventSoundPlayer sounds_;
    std::unique_ptr<MainWindow> window_;
    QTimer* trayTimer_ = nullptr;
    QTimer* outsideSave_ = nullptr;
    bool phrasesLoaded_ = false;
    bool hookReady_ = false;
    bool ready_ = false;
    bool programDisabled_ = false;
    bool appClosing_ = false;
    bool endsUnasked_ = false; // EndUnasked: no question is asked any more
    // How long uploads still on their way may take at an end nobody asked
    // for at the screen, all phrase files together.
    static constexpr int kUploadsAtUnaskedEndMs = 2500;
    void endPhraseFilesUnasked();
    bool mainLoopEntered_ = false;
    bool driveRemoved_ = false;
    // Set at shut-down: a password question of the loader thread is given up.
    std::atomic<bool> passwordsClosed_{false};
    bool destroyed_ = false;
    bool osShutDown_ = false;
    bool configErrorReported_ = false;
    bool configLoaded_ = false;
    bool begun_ = false;
    bool startPartsSet_ = false; // SetStartParts has run
    bool translated_ = false;    // the settings chose the language
    bool placeAlways_ = false;   // no config.xml yet: the window takes its place from the settings
    bool storeAttached_ = false; // the loaded phrase files are the window's
    QElapsedTimer startTimer_;
    int exitCode_ = 0;
    QString debugLogFile_;
    // Requests of a second instance that arrived before the files were loaded.
    std::vector<std::pair<quint32, QString>> pending_;
    // Requests that came while the window stored its shown page; the next
    // HandleRequest carries one out (passAfterStore_).
    std::vector<std::pair<quint32, QString>> afterStore_;
    bool passAfterStore_ = false;
    bool runningAfterStore_ = false;
};
