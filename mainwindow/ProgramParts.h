#pragma once
// The parts of the program as the main window and the program's start-up
// see them, each behind a small interface: the tray icon, the phrase files,
// the keyboard hook, the insertion into the target window, the dialogs of a
// failed phrase file, and what the window asks of the program itself
// (IProgramControl). The program object (app/Program.h) makes the real
// parts and wires them in; tests pass recording fakes.
#include "mainwindow/ProgramHotkeyKinds.h"
#include "mainwindow/dialogs/AccountPasswordsDialog.h"

#include <QString>
#include <functional>

class PhraseRoot;
class ContainerNode;
class DataNode;

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Showing may fail (no tray on the desktop): false, retried later.
    virtual bool SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetHint(const QString& hint) = 0;
    virtual void ShowBalloon(const QString& title, const QString& text, int timeoutMs) = 0;
    // A balloon whose click leads somewhere: the kind names where (0 nowhere).
    virtual void ShowBalloonOfKind(const QString& title, const QString& text, int kind, int timeoutMs)
    {
        ShowBalloon(title, text, timeoutMs);
        (void)kind;
    }
    virtual void ClearBalloon() = 0;
    // The switched-off program shows its own icon, and the right-click
    // menu's on/off entry names the other state.
    virtual void SetProgramOff(bool off) { (void)off; }
    // The menu's phrase-hints entry shows whether the popups show hints.
    virtual void SetHintsShown(bool shown) { (void)shown; }
    // Set by the program: the "Edit phrases" entry, the on/off entry and the exit entry.
    std::function<void()> OnEditPhrases;
    std::function<void()> OnSwitchOnOff;
    std::function<void()> OnToggleHints;
    std::function<void()> OnExit;
    // A click on the icon (with Ctrl or Shift held) and a double click.
    std::function<void(bool ctrl, bool shift)> OnClick;
    std::function<void()> OnDoubleClick;
};

class IPhraseFiles {
public:
    virtual ~IPhraseFiles() = default;
    // Loads the default phrase file, creating it when missing. done runs on
    // the main thread when the load has ended.
    virtual void LoadDefault(const QString& fileName, std::function<void(bool ok, const QString& error)> done) = 0;
    virtual bool IsLoaded() const = 0;
    virtual bool Modified() const = 0;
    virtual void DoModified() = 0;
    // Saves the changes of every loaded file; false with a reason when any failed.
    virtual bool AcceptChanges(bool doSync, bool saveExtended, QString* error) = 0;
    // Whether every failure of the last AcceptChanges was shown to the user already.
    virtual bool SaveFailuresShown() const { return false; }
    virtual void CancelChanges() = 0;
    // Own phrase files are opened (or imported when their header says so), others imported.
    virtual bool OpenOrImportFile(const QString& fileName, QString* error) = 0;
    virtual bool ImportFile(const QString& fileName, QString* error) = 0;
    // Reloads a file from its location (after a restore from backup).
    virtual bool ReloadFile(const QString& fileName, QString* error) = 0;
    // No more writing to the file (read-only use after a failure).
    virtual void BlockWriting(const QString& fileName) = 0;
    virtual QString CurrentFile() const = 0;
    // Frees the files: saves changed ones and waits for their threads.
    virtual bool Close(QString* error) = 0;
    // The phrase store the window shows (nullptr when there is none).
    virtual PhraseRoot* MainFile() const { return nullptr; }
};

class IKeyboardHookControl {
public:
    virtual ~IKeyboardHookControl() = default;
    // The hook library is the version the program needs.
    virtual bool LibraryVersionOk() const = 0;
    virtual void Start() = 0;   // OnReady runs once the hook reports it runs
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    virtual void SetTempDisabled(bool disabled) = 0;
    std::function<void()> OnReady;
};

class IInserter {
public:
    virtual ~IInserter() = default;
    // restricted: commands that start programs, send data or change phrases are not run.
    // Nothing is typed into the program's own windows: while one of them is
    // in front, the window the user was in before it comes back first.
    virtual void InsertText(const QString& text, bool restricted) = 0;
    virtual void ExecuteAutotext(const QString& autotext) = 0;
    // Whether a window takes a request's text now: the window that has the
    // keyboard when it is another program's, else the one the user was in
    // before, brought back and seen in front. Asked before the request is
    // answered, so a sender told it was taken has its text typed.
    // why: set, when there is none, to why the window before does not take it.
    enum class NoTarget { NoWindowBefore, Minimized, OtherDesktop, DidNotComeForward };
    virtual bool HasTarget(NoTarget* why = nullptr)
    {
        Q_UNUSED(why)
        return true;
    }
    // Whether an insertion is under way (the user's keyboard held back
    // while its text goes out and its macros run).
    virtual bool Inserting() const { return false; }
};

// Dialogs of a failed phrase file.
class IFileErrorUI {
public:
    virtual ~IFileErrorUI() = default;
    enum Choice { ReadOnly = 0, RestoreBackup = 1, Ignore = 2 };
    virtual void ShowError(const QString& caption, const QString& text) = 0;
    virtual void ShowWarning(const QString& caption, const QString& text) = 0;
    virtual void ShowInformation(const QString& caption, const QString& text) = 0;
    virtual Choice AskLoadFailure(const QString& caption, const QString& text, bool canRestore) = 0;
    // OK (true) or Cancel (false, the default).
    virtual bool ConfirmIgnore(const QString& caption, const QString& text) = 0;
};

// What the main window asks of the program it belongs to: the program owns
// the settings, the program hotkeys, the on/off switch and the run's end.
class IProgramControl {
public:
    virtual ~IProgramControl() = default;
    // The default phrase file has loaded (the tray menu waits for it).
    virtual bool PhrasesLoaded() const = 0;
    // The program is ending.
    virtual bool IsClosing() const = 0;
    // Ends the program (Exit, the close box without minimise-on-close).
    virtual void ExitProgram() = 0;
    // Writes config.xml with the window's place as it is now; false when it
    // could not be written (told once per run).
    virtual bool SaveSettings() = 0;
    virtual bool IsProgramDisabled() const = 0;
    virtual void SetProgramDisabled(bool disabled) = 0;
    // The program hotkeys: their words, new words (registered at once and
    // written to config.xml), and held off while a dialog picks new ones.
    virtual ProgramHotkeyTable ProgramHotkeyWords() const = 0;
    virtual void SetProgramHotkeyWords(const ProgramHotkeyTable& words) = 0;
    virtual void SuspendProgramHotkeys(bool suspended) = 0;
    // A macro command was inserted through the ribbon (kept in config.xml).
    virtual void MarkMacroUsed() = 0;
    virtual bool MacroUsed() const = 0;
};

class QUrl;

struct ProgramServices {
    ITrayIcon* tray = nullptr;
    IPhraseFiles* phrases = nullptr;
    IKeyboardHookControl* hook = nullptr;
    IInserter* inserter = nullptr;
    IFileErrorUI* errorUi = nullptr;
    // The program's log (writes only in debug mode); may be empty.
    std::function<void(const QString& text, bool timeStamp, int type)> log;
    // Starts the debug log in a file (the folder is created); may be empty.
    std::function<void(const QString& fileName)> setLogFile;
    // Shows the log viewer ("-logwnd"); may be empty.
    std::function<void()> showLogViewer;
    // The accounts of the program's settings whose passwords the user may
    // set; may be empty.
    std::function<QList<AccountSecret>()> accountSecrets;
    // Opens the tray popup (the first level of all phrase files) at the
    // mouse pointer; may be empty.
    std::function<void()> showTrayPopup;
    // "Place on Desktop": the folder's floating toolbar closes when it
    // shows, else the folder goes on the desktop; may be empty.
    std::function<void(ContainerNode*)> placeOnDesktop;
    // Whether a folder shows as a floating toolbar; may be empty.
    std::function<bool(ContainerNode*)> isOnDesktop;
    // The item the editor shows first when it next opens (a phrase copied
    // to the clipboard, or one its hotkey may not insert in the program in
    // front), taken once; nullptr when none. May be empty.
    std::function<DataNode*()> takeFirstEditorItem;
    // Removes duplicates from an import (withinTarget: a merge import whose
    // same-named folders are merged first); may be empty.
    std::function<void(ContainerNode* target, bool withinTarget)> tidyImport;
    // Opens a web page in the desktop's browser; empty: the desktop services.
    std::function<bool(const QUrl& url)> openUrl;
};
