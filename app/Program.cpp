// The program's start-up and shut-down, step by step in their order.
#include "app/Program.h"

#include "app/StartupTrace.h"

#include "components/Balloons.h"
#include "components/HelpButton.h"
#include "components/StandardDialogs.h"
#include "components/TypedAheadKeys.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/HotkeyWord.h"
#include "foundation/Translator.h"
#include "foundation/Errors.h"
#include "mainwindow/Texts.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/pages/PagePane.h"
#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/StoreInterfaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSemaphore>
#include <QStatusBar>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <exception>

namespace {

enum : int {
    txtFirstStart = 2708,
    txtDebugMode = 2999,
    txtHookTooOld = 6150,
    txtHotkeyDropped = 833,
};

// How long the status bar says that a hotkey was dropped.
constexpr int kHotkeyDroppedShownMs = 15000;

// How long after the last change made outside the window it is saved.
constexpr int kOutsideChangeDelayMs = 3000;

} // namespace

Program::Program(const ProgramServices& services, const ProgramFolders& folders, const QStringList& args,
                   int modifierState)
    : s_(services), folders_(folders), args_(args), modifierState_(modifierState)
{
    trayTimer_ = new QTimer(this);
    trayTimer_->setInterval(5000);
    connect(trayTimer_, &QTimer::timeout, this, &Program::showTrayIcon);
    outsideSave_ = new QTimer(this);
    outsideSave_->setSingleShot(true);
    outsideSave_->setInterval(kOutsideChangeDelayMs);
    connect(outsideSave_, &QTimer::timeout, this, &Program::saveOutsideChanges);
    connectStoreQuestions();
}

Program::~Program()
{
    Shutdown();
}

void Program::log(const QString& text, bool timeStamp, int type)
{
    if (s_.log)
        s_.log(text, timeStamp, type);
}

void Program::step(const char* name)
{
    if (!ready_)
        StartupSteps().Step(QString::fromLatin1(name));
}

void Program::guarded(const char* what, int errorCode, const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        log(QString::fromLatin1(what) + QStringLiteral(": ") + ExceptionText(std::current_exception())
                + QStringLiteral("\r\nErrorCode: #") + QString::number(errorCode),
            true, 8);
    }
}

QString Program::DebugLogFileName(const QString& logFolder, const QDateTime& at, qint64 pid)
{
    // Seconds and the process id: a program started again within the same
    // minute, or a second one at the same time, writes a log of its own.
    return logFolder + QStringLiteral("Debug_Kestrova/Debug_Kestrova_")
           + at.toString(QStringLiteral("dd-MM-yyyy_hh.mm.ss")) + QLatin1Char('_') + QString::number(pid)
           + QStringLiteral(".txt");
}

QString Program::TitleWithVersion() const
{
    return window_ ? window_->GetTitleWithVersion() : MainWindow::TitleWithVersion(cmd_.doHideVer, cmd_.doDebug, folders_);
}

MainWindow& Program::Window()
{
    if (window_)
        return *window_;
    QElapsedTimer made;
    made.start();
    window_ = std::make_unique<MainWindow>(s_, folders_, this, &options_);
    if (begun_)
        window_->SetTitleFlags(cmd_.doHideVer, cmd_.doDebug);
    if (startPartsSet_)
        window_->SetStartParts(s_.tray, s_.hook);
    if (configLoaded_) {
        if (placeAlways_) {
            // No config.xml yet: the window's own first size (wide enough for
            // its ribbon, which only the made window knows), centred where
            // the default place was.
            const WindowLimits& limits = window_->Limits();
            QRect g = config_.Geometry;
            const QPoint centre = g.center();
            g.setSize(QSize(limits.DefaultWidth, limits.DefaultHeight));
            g.moveCenter(centre);
            config_.Geometry = g;
        }
        window_->ApplyPlacement(config_, placeAlways_);
    }
    if (translated_)
        window_->TranslateUI();
    const qint64 built = made.elapsed();
    if (storeAttached_ && s_.phrases)
        window_->AttachStore(s_.phrases->MainFile());
    window_->PageHost()->SetHotkeyQuestion([this](VisualHotkeyEdit* field) { return AskKeepHotkey(field); });
    if (OnWindowMade)
        OnWindowMade(*window_);
    // Beside "Main window painted" (from showing to painting): what making
    // the window took before it could be shown.
    const qint64 total = made.elapsed();
    log(QStringLiteral("Main window made in %1 ms (%2 ms of it attaching the phrase files)").arg(total).arg(total - built),
        true);
    return *window_;
}

// ---------------------------------------------------------------------------
// Start-up

bool Program::BeginStart()
{
    if (begun_)
        return !cmd_.Shutdown;
    begun_ = true;
    startTimer_.start();
    if (!readCommandLine())
        return false;
    startDebugLog();
    applySwitches();
    step("command line, debug log");
    setStoreSwitches();
    startLoadingPhrases();
    step("phrase files loading");
    // Logged after the load has begun: the first line makes the log viewer.
    log(QStringLiteral("Operating system: ") + QSysInfo::prettyProductName(), true);
    log(QString(102, u'-'));
    if (cmd_.CaretSizeRejected)
        log(QStringLiteral("Caret marker size above 255 ignored"), true);
    return true;
}

bool Program::readCommandLine()
{
    cmd_ = ParseCommandLine(args_, modifierState_);
    if (window_)
        window_->SetTitleFlags(cmd_.doHideVer, cmd_.doDebug);
    return !cmd_.Shutdown;
}

void Program::startDebugLog()
{
    if (!cmd_.doDebug || folders_.LogFolder.isEmpty())
        return;
    debugLogFile_ = DebugLogFileName(folders_.LogFolder, QDateTime::currentDateTime(), QCoreApplication::applicationPid());
    if (s_.setLogFile)
        s_.setLogFile(debugLogFile_);
    if (s_.log)
        StartupSteps().WriteTo([log = s_.log](const QString& text) { log(text, true, -1); });
}

void Program::setStoreSwitches()
{
    options_.DoPortable = folders_.DoPortable;
    StoreSettings& store = CurrentStoreSettings();
    store.Portable = folders_.DoPortable;
    store.CleanExport = cmd_.CleanExport;
    if (cmd_.RootUser)
        store.RootUserName = store::systemUserName();
    store.TempFolder = folders_.TempFolder;
    FileStorageSettings().SettingsFolder = folders_.ConfigFolder;
}

void Program::startLoadingPhrases()
{
    // The default file (created when missing) loads on a worker while the
    // tray, the settings and the hook come up; the start-up requests run
    // when it has loaded.
    if (s_.phrases) {
        // While the program starts, a phrase file asks for its password when
        // it wants to be asked on start (every file made now copies these).
        if (PhraseRoot* main = s_.phrases->MainFile()) {
            main->SetAskForPassword(true);
            main->SetAskIfOnStart(true);
        }
        s_.phrases->LoadDefault(folders_.DefaultPhraseFile(),
                                [this](bool ok, const QString& error) { onEndLoad(ok, error); });
    } else {
        phrasesLoaded_ = true;
    }
}

void Program::connectStoreQuestions()
{
    // Protected phrase files: the store asks through these, also from its
    // loader thread (the question then waits for the main thread's answer).
    storeEvents_.askPassword = [](const QString& prompt, const QString& fileName, bool retry, bool canReset,
                                  QString& password, bool& reset) {
        PasswordDialogResult r = ShowPasswordDialog(prompt, fileName, retry, canReset);
        if (r.ModalResult != mrOk) return false;
        password = std::exchange(r.Password, QString());
        reset = r.ResetCheck;
        return true;
    };
    // During an end nobody asked for at the screen nothing holds it up: an
    // error is logged, a question answered No.
    storeEvents_.showError = [this](const QString& caption, const QString& text) {
        if (endsUnasked_)
            log(caption + QStringLiteral(": ") + text, true, 8);
        else
            Window().ShowStoreError(caption, text);
    };
    storeEvents_.askYesNo = [this](const QString& caption, const QString& text) {
        return !endsUnasked_ && Window().AskYesNo(caption, text);
    };
    // The store's Yes/No warnings (a password changed in another copy of a
    // file); away from the main thread nothing is asked and the answer is No.
    FileStorageUI().AskYesNo = [this](const QString& caption, const QString& text) {
        if (QThread::currentThread() != thread()) return false;
        return storeEvents_.askYesNo(caption, text);
    };
    // Unsent edits offered at the start: Return stores them.
    FileStorageUI().AskYesNoYesDefault = [this](const QString& caption, const QString& text) {
        return QThread::currentThread() == thread() && !endsUnasked_ && Window().AskYesNo(caption, text, true);
    };
    // A backup that could not be written: Retry, or Cancel to go on without it.
    FileStorageUI().AskRetry = [this](const QString& text) {
        if (QThread::currentThread() != thread() || endsUnasked_) return false;
        QWidget* parent = Window().isVisible() ? &Window() : nullptr;
        return QMessageBox::critical(parent, MwText(825), text, QMessageBox::Retry | QMessageBox::Cancel,
                                     QMessageBox::Retry) == QMessageBox::Retry;
    };
    FileStorageUI().AskPassword = [this](const QString& fileName, bool retry, bool canReset, QString& password,
                                         bool& reset) {
        return askPasswordFromAnyThread(fileName, retry, canReset, password, reset);
    };
}

bool Program::askPasswordFromAnyThread(const QString& fileName, bool retry, bool canReset, QString& password,
                                        bool& reset)
{
    if (QThread::currentThread() == thread())
        return storeEvents_.PasswordNeeded(fileName, retry, canReset, password, reset);
    // From the loader: the main thread asks; the loader gives up when the
    // program closes meanwhile (the shut-down waits for the loader).
    struct Answer {
        QSemaphore done;
        bool ok = false, reset = false;
        QString password;
    };
    auto a = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        this,
        [this, a, fileName, retry, canReset] {
            if (!passwordsClosed_)
                a->ok = storeEvents_.PasswordNeeded(fileName, retry, canReset, a->password, a->reset);
            a->done.release();
        },
        Qt::QueuedConnection);
    while (!a->done.tryAcquire(1, 100))
        if (passwordsClosed_) return false;
    password = std::exchange(a->password, QString());
    reset = a->reset;
    return a->ok;
}

void Program::SetStartParts(ITrayIcon* tray, IKeyboardHookControl* hook)
{
    s_.tray = tray;
    s_.hook = hook;
    startPartsSet_ = true;
    if (window_)
        window_->SetStartParts(tray, hook);
}

bool Program::Start()
{
    if (!BeginStart())
        return false;
    connectTray();
    showTrayIcon();
    step("tray icon shown");
    if (!checkHookLibrary())
        return false;
    showLogWindow();
    readSettings();
    step("settings read, window translated");
    startKeyboardHook();
    step("keyboard hook started");
    showPortableNotice();
    watchProgramDrive();
    log(QStringLiteral("Start-up steps done in %1 ms").arg(startTimer_.elapsed()), true);
    checkReady();
    return true;
}

void Program::connectTray()
{
    if (!s_.tray)
        return;
    s_.tray->OnEditPhrases = [this] { Window().EditPhrasesMenuClick(); };
    s_.tray->OnExit = [this] { ExitProgram(); }; // what the window's Exit does
    s_.tray->OnSwitchOnOff = [this] { SetProgramDisabled(!programDisabled_); };
    s_.tray->OnToggleHints = [this] { ToggleFloatingHints(); };
    s_.tray->OnClick = [this](bool ctrl, bool shift) { TrayClicked(ctrl, shift); };
    s_.tray->OnDoubleClick = [this] { TrayDoubleClicked(); };
}

void Program::showTrayIcon()
{
    // The program lives in the tray; a desktop without one yet is asked again.
    if (!s_.tray)
        return;
    UpdateTrayHint();
    if (s_.tray->SetVisible(true))
        trayTimer_->stop();
    else if (!trayTimer_->isActive())
        trayTimer_->start();
}

bool Program::checkHookLibrary()
{
    // The keyboard-hook library must be the version the program was built
    // for; with another one the program does not start.
    if (!s_.hook || s_.hook->LibraryVersionOk())
        return true;
    if (s_.errorUi)
        s_.errorUi->ShowError(ApplicationTitle(), MwText(txtHookTooOld));
    exitCode_ = 1;
    return false;
}

void Program::showLogWindow()
{
    if (cmd_.ShowLogWindow && s_.showLogViewer)
        s_.showLogViewer();
    if (cmd_.doDebug)
        logScreens();
}

void Program::logScreens()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    log(QStringLiteral("Desktop width: ") + QString::number(primary->virtualGeometry().width()), true);
    log(QStringLiteral("Desktop height: ") + QString::number(primary->virtualGeometry().height()), true);
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        log(QStringLiteral("%1 Screen width: %2").arg(i).arg(screens[i]->geometry().width()), true);
        log(QStringLiteral("%1 Screen height: %2").arg(i).arg(screens[i]->geometry().height()), true);
    }
}

void Program::readSettings()
{
    LoadConfig();
    // The optional dialogs' show-again switches live in config.xml.
    dialogSettings_ = std::make_unique<ConfigDialogSettings>(config_, [this] { SaveConfig(); });
    OptionalDialogFlags().Attach(dialogSettings_.get());
    translated_ = true;
    if (window_)
        window_->TranslateUI();
    ApplyProgramHotkeys();
}

void Program::startKeyboardHook()
{
    if (cmd_.doHook && s_.hook) {
        s_.hook->OnReady = [this] { onHookReady(); };
        s_.hook->Start();
    } else {
        hookReady_ = true;
    }
}

void Program::greet()
{
    if (cmd_.doDebug && s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(txtDebugMode), 2000);
    if (config_.FirstStart && s_.tray)
        s_.tray->ShowBalloon(ApplicationTitle(), MwText(txtFirstStart), 2000);
}

void Program::onEndLoad(bool ok, const QString& error)
{
    phrasesLoaded_ = true;
    if (!ok)
        log(QStringLiteral("Loading the phrase file failed: ") + error, true, 1);
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    if (main) {
        main->SetAskForPassword(false);
        main->SetAskIfOnStart(false);
    }
    storeAttached_ = true;
    if (window_)
        window_->AttachStore(main);
    if (main)
        connectStoreEvents(main);
    step("window attached to the phrase files");
    checkPasswordsAtStart();
    runStartRequests();
    Q_EMIT phrasesLoaded();
    checkReady();
}

void Program::connectStoreEvents(PhraseRoot* main)
{
    // The store's events in the window: status bar, caption, counts.
    // A window not made yet shows the state as it is when it is made.
    storeEvents_.setStatus = [this](const QString& text) {
        if (window_) window_->SetStatusText(text);
    };
    storeEvents_.updateCaption = [this] {
        if (window_) window_->UpdateCaption();
    };
    storeEvents_.countsChanged = [this] { UpdateTrayHint(); };
    storeEvents_.log = [this](const QString& text) { log(text, true, 0); };
    storeEvents_.countChanged = [this] {
        if (window_) window_->CountChanged();
    };
    storeEvents_.setTempDisabled = [this](bool off) {
        if (s_.hook) s_.hook->SetTempDisabled(off);
    };
    storeEvents_.openDownloadPage = [this] {
        PhraseFileCommands* files = Window().FileCommands();
        files->openUrl(QUrl(QStringLiteral("https://kestrova.org/docs2/%1/download.php").arg(files->languageId)));
    };
    storeEvents_.Attach(main);
    // A change made outside the window is saved shortly after it.
    main->OnFileModified = [this](FileNode*, bool modified) {
        if (modified)
            scheduleOutsideSave();
    };
}

void Program::checkPasswordsAtStart()
{
    // The files that ask at start asked while they loaded. A window that
    // opened while they loaded (a desktop without a tray) asks now what
    // opening it asks; a refused password closes it.
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    if (main && window_ && window_->isVisible() && !main->CheckPasswords(false, true))
        window_->hide();
}

void Program::runStartRequests()
{
    if (!cmd_.OpenOnStart.isEmpty())
        fileRequest(icOpen, cmd_.OpenOnStart);
    if (!cmd_.ImportOnStart.isEmpty())
        fileRequest(icImport, cmd_.ImportOnStart);
    if (!cmd_.ExecPhraseOnStart.isEmpty() && s_.inserter) {
        // As a second start hears it: a text that would do nothing is said.
        if (const QString why = RequestProblem(icExecPhrase, cmd_.ExecPhraseOnStart); !why.isEmpty()) {
            if (s_.errorUi)
                s_.errorUi->ShowWarning(ApplicationTitle(), why);
        } else {
            s_.inserter->InsertText(cmd_.ExecPhraseOnStart, false);
        }
    }
    // A link that started the program is carried out like one a second start hands over.
    if (!cmd_.ProtocolAct.isEmpty()) {
        if (cmd_.ProtocolFromLink)
            ExecuteLinkCommand(std::exchange(cmd_.ProtocolAct, QString()));
        else
            runProtocolCommand(std::exchange(cmd_.ProtocolAct, QString()));
    }
    cmd_.OpenOnStart.clear();
    cmd_.ImportOnStart.clear();
    cmd_.ExecPhraseOnStart.clear();
    cmd_.AddFilePhraseOnStart.clear();
    cmd_.EmbFileOnStart.clear();

    // Requests of a second instance that came while the files were loading,
    // a close request among them last in its turn.
    auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& [code, text] : pending)
        HandleRequest(code, text);
}

void Program::onHookReady()
{
    hookReady_ = true;
    step("keyboard hook ready");
    checkReady();
}

void Program::checkReady()
{
    if (ready_ || !phrasesLoaded_ || !hookReady_)
        return;
    ready_ = true;
    log(QStringLiteral("Start-up complete"), true);
    StartupSteps().Finish();
    // The greeting says the program is there once it is: hotkeys and
    // autotexts work from now on.
    greet();
    Q_EMIT ready();
}

// ---------------------------------------------------------------------------
// Shut-down

void Program::ExitProgram()
{
    // The user's own end at the screen: the shown page is stored first, a
    // rejected hotkey asked about as OK asks, while the event loop still
    // runs, so that a request or signal can end the program meanwhile.
    if (mainLoopEntered_ && !appClosing_)
        storeShownPage();
    if (endsUnasked_)
        return;
    appClosing_ = true;
    if (mainLoopEntered_)
        QCoreApplication::quit();
    else
        leaveStartupDialog();
}

void Program::EndUnasked(const QString& why)
{
    log(QStringLiteral("Ending without questions: ") + why, true);
    endsUnasked_ = true;
    appClosing_ = true;
    endPhraseFilesUnasked();
    // An insertion waiting (a pause, a wait for a window or for keys) would
    // hold the program's loop until it ends: it stops here, as Escape
    // stops it.
    Q_EMIT endsUnaskedNow();
    // exit() rather than quit(): it leaves every running loop, a box's
    // too, and asks no window whether it may close. Whatever a box held up
    // returns, and the shut-down follows where the program's loop returns.
    if (mainLoopEntered_)
        QCoreApplication::exit(exitCode_);
    else
        leaveStartupDialog();
}

bool Program::AskKeepHotkey(VisualHotkeyEdit* field)
{
    const QString word = ExShortcutToText(field->Hotkey());
    const auto keptAsTyped = [&] {
        log(QStringLiteral("Hotkey %1 kept as typed, unasked: the program ends").arg(word), true);
        return true;
    };
    if (endsUnasked_)
        return keptAsTyped();
    log(QStringLiteral("Asked whether to keep the hotkey ") + word, true);
    QMessageBox box(QMessageBox::Question, MwText(840), MwText(829), QMessageBox::Yes | QMessageBox::No,
                    field->window());
    box.setDefaultButton(QMessageBox::No);
    // It often comes as a click stores the page (a new phrase, another
    // node), with the user typing on: what was typed before the box could
    // be seen answers nothing.
    DropKeysTypedAhead(&box, [this](int count) {
        log(QStringLiteral("Hotkey question: %1 keys typed as it came up were not taken").arg(count), true);
    });
    const bool yes = box.exec() == QMessageBox::Yes;
    // An end that came while the box was up left it unanswered.
    if (endsUnasked_)
        return keptAsTyped();
    if (!yes) {
        log(QStringLiteral("Hotkey %1 dropped: the answer was No").arg(word), true);
        // Said once the store that asked has returned: it asks as another
        // node is selected, and that node's own status line follows the
        // store in the same call.
        if (window_)
            QTimer::singleShot(0, window_.get(), [window = window_.get(), word] {
                window->statusBar()->showMessage(MwText(txtHotkeyDropped).arg(word), kHotkeyDroppedShownMs);
            });
    }
    return yes;
}

void Program::ExitWithCode(int code)
{
    exitCode_ = code;
    appClosing_ = true;
    if (mainLoopEntered_)
        QCoreApplication::exit(code);
    else
        leaveStartupDialog();
}

void Program::leaveStartupDialog()
{
    // Before the event loop only a dialog's own loop can run (the hook's
    // failure box, say): it is left, and so is every loop started after it
    // while the program ends. Without one, IsClosing() is enough.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode_);
}

void Program::Shutdown()
{
    if (destroyed_)
        return;
    appClosing_ = true;
    log(QStringLiteral("Closing..."), true);
    // The session's end is no more asked about than a signal.
    if (osShutDown_)
        endPhraseFilesUnasked();
    if (!pending_.empty())
        log(QStringLiteral("Requests not carried out (the phrase files had not loaded): %1").arg(pending_.size()), true, 1);
    guarded("Closing", 15, [this] {
        OptionalDialogFlags().Attach(nullptr);
        CloseBubble();
        if (s_.tray)
            s_.tray->ClearBalloon();
        if (s_.hook && s_.hook->IsRunning())
            s_.hook->SetTempDisabled(true);
    });
    storeShownPage();
    detachFromStore();
    // Phrase files first: nothing that follows may cost a saved phrase.
    closePhraseFiles();
    // A start that ended before config.xml was read leaves it as it is.
    guarded("Writing config.xml", 15, [this] {
        if (configLoaded_)
            SaveConfig();
    });
    destroyed_ = true;
    stopParts();
    removeTempFolder();
}

void Program::endPhraseFilesUnasked()
{
    // The files' servers get part of the few seconds an end may take: the
    // rest is for stopping what they have not answered, and for config.xml.
    guarded("Ending the transfers", 15, [this] {
        if (s_.phrases && s_.phrases->MainFile())
            s_.phrases->MainFile()->EndUnasked(kUploadsAtUnaskedEndMs);
    });
}

void Program::storeShownPage()
{
    guarded("Storing the shown page", 15, [this] {
        if (window_ && storeAttached_)
            window_->StoreShownPage();
    });
}

void Program::detachFromStore()
{
    // The tree leaves the store before the files go.
    outsideSave_->stop();
    if (s_.phrases && s_.phrases->MainFile()) {
        s_.phrases->MainFile()->OnFileModified = nullptr;
        // The window's merge question goes with the window: a merge while
        // the files close asks nothing.
        s_.phrases->MainFile()->OnAskMerge = nullptr;
    }
    storeAttached_ = false;
    if (window_)
        window_->AttachStore(nullptr);
    storeEvents_.Attach(nullptr);
    passwordsClosed_ = true;
    programHotkeys_.UnregisterAll();
}

void Program::closePhraseFiles()
{
    guarded("Saving phrase files", 15, [this] {
        if (!s_.phrases)
            return;
        if (forceSave)
            s_.phrases->DoModified();
        QString error;
        if (!s_.phrases->Close(&error))
            log(QStringLiteral("Saving phrase files failed: ") + error, true, 8);
    });
    // No loader runs any more: the store's questions can go.
    FileStorageUI().AskPassword = nullptr;
    FileStorageUI().AskYesNo = nullptr;
    FileStorageUI().AskYesNoYesDefault = nullptr;
    FileStorageUI().AskRetry = nullptr;
}

void Program::stopParts()
{
    guarded("Stopping the keyboard hook", 15, [this] {
        if (s_.hook && s_.hook->IsRunning())
            s_.hook->Stop();
    });
    guarded("Removing the tray icon", 15, [this] {
        trayTimer_->stop();
        if (s_.tray)
            s_.tray->SetVisible(false);
    });
}

void Program::removeTempFolder()
{
    RemoveHelpPages();
    guarded("Removing the temporary folder", 16, [this] {
        if (folders_.TempFolder.isEmpty() || needInstallUpdate)
            return;
        RemovePrivateTempFolder(folders_.TempFolder);
    });
}
