// The running program's parts and its start-up order.
#include "app/DesktopProgram.h"

#include "app/ClipboardReader.h"
#include "app/PopupChoices.h"

#include "app/AppFolders.h"
#include "app/DesktopEntry.h"
#include "app/DropboxSettings.h"
#include "app/EngineLink.h"
#include "app/HookControl.h"
#include "app/LazySecretStore.h"
#include "app/PhraseFilesAdapter.h"
#include "app/SessionLockWatch.h"
#include "app/StartupTrace.h"
#include "app/ProgramMacroServices.h"
#include "app/StorePhraseItems.h"
#include "app/SystemEvents.h"
#include "app/settings/IniFile.h"
#include "components/CaretMarker.h"
#include "components/HelpButton.h"
#include "components/LogViewer.h"
#include "engine/HookLink.h"
#include "engine/Keyboard.h"
#include "foundation/Translator.h"
#include "foundation/Logger.h"
#include "mainwindow/FileErrorDialogs.h"
#include "mainwindow/FloatingToolbars.h"
#include "mainwindow/PhraseMenus.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TrayIcon.h"
#include "mainwindow/import/ImportCommandGroup.h"
#include "platform/Platform.h"
#include "remote/KeychainSecretStore.h"
#include "remote/RemoteTransfers.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/TextExpanderUtils.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

DesktopProgram::DesktopProgram(const QStringList& args, InstanceServer& instance)
    : args_(args), instance_(instance)
{
    // Second starts are heard from now on; what they ask waits, unanswered,
    // until the program can carry it out (listenForRequests), and is refused
    // if the program ends first (finishRequests).
    instance_.HoldRequests();
    instance_.Listen();
}

DesktopProgram::~DesktopProgram()
{
    // The parts it asks go before the phrase files.
    FileStorageUI().QuestionsWait = nullptr;
}

int DesktopProgram::Run()
{
    // Each step's time goes to the debug log (app/StartupTrace.h).
    const auto step = [](const char* name) { StartupSteps().Step(QString::fromLatin1(name)); };
    setUpApplication();
    step("application set up");
    setUpFolders();
    setUpSecretStore();
    setUpTransfers();
    step("folders, secret store, transfers");
    makePhraseParts();
    connectEngineToMenus();
    connectMenusToDesktop();
    connectToolbarsToMenus();
    connectEngineToStore();
    setUpMacroServices();
    step("engine, menus, toolbars, macro services");
    makeProgram();
    step("program made");
    startRemoteFileCheck();
    connectMenusToWindow();
    connectCursorPopupPosition();
    connectEngineToProgram();
    connectPhraseFilesToProgram();
    step("window connected");
    // The default phrase file starts loading now; everything below is made
    // while it loads.
    if (!program_->BeginStart()) {
        finishRequests();
        return 0;
    }
    // The desktop entry (a file and a call of xdg-mime) is nothing the tray
    // needs: it is written once the program is ready.
    QObject::connect(program_.get(), &Program::ready, program_.get(), [this] { installDesktopEntry(); });
    makeTrayAndHook();
    connectTrayToWindow();
    step("tray icon and hook made");
    connectHookToEngine();
    step("hook connected to the engine");
    connectForegroundProgram();
    program_->SetStartParts(tray_.get(), hook_.get());
    step("foreground program followed");
    connectInstanceToProgram();
    listenForRequests();
    connectSystemEvents();
    connectClipboardViewer();
    connectSessionLock();
    connectFolderPopup();
    connectHintBalloons();
    connectNewPhraseFromSelection();
    connectBadHotkeyQuestion();
    connectWindowToToolbars();
    connectCaretMarker();
    connectEventSounds();
    step("requests and system events connected");
    if (!program_->Start()) {
        finishRequests();
        return program_->ExitCode();
    }
    // An end asked for while the program started (a termination signal
    // during a start-up dialog, a failed hook) is carried out here.
    int rc = program_->ExitCode();
    if (!program_->IsClosing()) {
        updatePopupTexts();
        program_->MainLoopEntered();
        rc = QApplication::exec();
    }
    // A paste its target has not asked for yet gives the user's clipboard
    // back before anything else of the end.
    engine_->Engine().GiveClipboardBack();
    finishRequests();
    program_->Shutdown();
    return rc;
}

void DesktopProgram::setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallLogViewer();
    LoadProgramTitle(QCoreApplication::applicationDirPath());
    // No display name: the window system would append it to every caption,
    // which already carry the program's title where they should.

    // The translator: its errors go to the log, never into a box at start.
    AppTranslator().OnError = [](const QString& text) { AppLogger().Add(text, true, Logger::lcExceptions); };
    AppTranslator().SetSource(DefaultLanguageFile());
}

void DesktopProgram::setUpFolders()
{
    folders_ = SetupFolders(FolderFacts::FromSystem(args_));
    QString folderError;
    if (!CreateAppFolders(folders_, &folderError))
        AppLogger().Add(folderError, true, Logger::lcExceptions);
    // Runs that ended without their own clean-up (killed, crashed) leave
    // their help pages behind.
    RemoveHelpPagesOfEndedRuns();
}

void DesktopProgram::setUpSecretStore()
{
    // Passwords and keys: the desktop's secret service, else a private file;
    // which one is found out when the first secret is needed.
    secrets_ = std::make_unique<LazySecretStore>([file = folders_.ConfigFolder + QStringLiteral("secrets")] {
        return CreateSecretStore(QStringLiteral("Kestrova"), file);
    });
    SetSecretStore(secrets_.get());
    uninstallSecrets_.undo = [] { SetSecretStore(nullptr); };
}

void DesktopProgram::setUpTransfers()
{
    // Phrase files at a web address, on an FTP server or in Dropbox; the
    // phrase files (made below) go first, and with them their transfers.
    transfers_ = std::make_unique<RemoteTransfers>();
    IniFile config;
    if (config.Load(folders_.ConfigFile()))
        transfers_->dropbox.setSettings(ReadDropboxSettings(config, secrets_.get()));
    // Web and FTP files: time-out, extra authorities, proxy, check interval.
    const CommandLineOptions commandLine = ParseCommandLine(args_);
    remoteSettings_ = ReadRemoteFileSettings(config, secrets_.get(), &commandLine);
    transfers_->http.setSettings(remoteSettings_.http);
    transfers_->ftp.setSettings(remoteSettings_.ftp);
    transfers_->dropbox.OnStatus = [](const QString& text) { AppLogger().Add(text, true); };
    store::services().transfer = transfers_.get();
    uninstallTransfers_.undo = [] { store::services().transfer = nullptr; };
}

void DesktopProgram::makePhraseParts()
{
    errorDialogs_ = std::make_unique<FileErrorDialogs>();
    items_ = std::make_unique<StorePhraseItems>();
    engine_ = std::make_unique<EngineLink>(items_.get());
    // The engine sees the phrase files only once they have loaded (the
    // default file loads beside the event loop while keys already arrive).
    phrases_ = std::make_unique<PhraseFilesAdapter>();
    // Several phrases for one key: the cursor popup, keys steered in by the hook.
    menus_ = std::make_unique<PhraseMenus>(&HotkeyEngine::Global());
    // Folders on the desktop: floating toolbars.
    toolbars_ = std::make_unique<FloatingToolbars>();
}

void DesktopProgram::setUpMacroServices()
{
    // Mail accounts, service hosts, proxy and directory from config.xml.
    IniFile config;
    QString configError;
    if (config.Load(folders_.ConfigFile(), &configError))
        engine_->MacroServices().SetSettings(ReadServiceSettings(config));
    else
        AppLogger().Add(QStringLiteral("Reading the service settings failed: ") + configError, true,
                        Logger::lcExceptions);
    // TextExpander's "%key:name%" becomes a key command for every key the engine sends.
    int count = 0;
    const KeyName* keys = KeyNameTable(count);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::fromLatin1(keys[i].Name);
    SetTextExpanderKeyNames(names);
}

void DesktopProgram::makeProgram()
{
    ProgramServices services;
    services.phrases = phrases_.get();
    services.inserter = engine_.get();
    services.errorUi = errorDialogs_.get();
    services.log = [](const QString& text, bool timeStamp, int type) { AppLogger().Add(text, timeStamp, type); };
    services.showLogViewer = [] { AppLogger().ShowViewer(); };
    services.accountSecrets = [this] {
        return ServiceAccountSecrets(engine_->MacroServices().Settings()) + FtpAccountSecrets(phrases_->MainFile());
    };
    // An import leaves out phrases the user already has: within the folder
    // merged into (its same-named folders merged first), or against every
    // phrase file.
    services.tidyImport = &ImportCommandGroup::TidyImport;
    services.showTrayPopup = [this] { showTrayPopup(); };
    services.placeOnDesktop = [this](ContainerNode* f) { toolbars_->ToggleOnDesktop(f); };
    services.isOnDesktop = [this](ContainerNode* f) { return toolbars_->IsShown(f); };
    services.takeFirstEditorItem = [this] { return takeFirstEditorItem(); };
    services.setLogFile = [](const QString& fileName) {
        AppLogger().SetFileName(fileName);
        AppLogger().SetActive(true);
    };
    program_ = std::make_unique<Program>(services, folders_, args_, CurrentModifierState());
}

void DesktopProgram::startRemoteFileCheck()
{
    // Remote phrase files notice what others stored: their stored versions
    // are checked in the background every few minutes and merged in.
    remoteCheck_ = std::make_unique<QTimer>();
    remoteCheck_->setInterval(remoteSettings_.checkIntervalMinutes * 60 * 1000);
    remoteCheck_->callOnTimeout([this] { checkRemoteFiles(); });
    remoteCheck_->start();
    // Nor does any other road of theirs (the retry of an upload, the answer
    // of one under way, a merge's note) ask or tell inside an insertion.
    FileStorageUI().QuestionsWait = [this] { return engine_ && engine_->Inserting(); };
}

void DesktopProgram::checkRemoteFiles()
{
    // Not inside an insertion, whose pauses run the event loop: a file
    // another copy changed asks how to merge it, and that box would hold the
    // insertion (and the user's keyboard) until answered. Looked at again
    // shortly instead.
    if (engine_ && engine_->Inserting()) {
        QTimer::singleShot(2000, remoteCheck_.get(), [this] { checkRemoteFiles(); });
        return;
    }
    if (PhraseRoot* main = phrases_->MainFile()) main->CheckRemoteFiles();
}

void DesktopProgram::installDesktopEntry()
{
    if (folders_.DoPortable)
        return;
    QString entry;
    if (InstallDesktopEntry(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
                            QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath(), &entry))
        AppLogger().Add(QStringLiteral("Desktop entry: ") + entry, true);
    else
        AppLogger().Add(QStringLiteral("The desktop entry could not be written"), true, Logger::lcExceptions);
}

void DesktopProgram::makeTrayAndHook()
{
    // The tray icon is the first to use the session bus.
    platform::settleSessionBusAddress();
    tray_ = std::make_unique<TrayIcon>();
    hookLibrary_ = std::make_unique<WqxHookLibrary>();
    hook_ = std::make_unique<HookControl>(hookLibrary_.get(), tray_.get());
}

void DesktopProgram::listenForRequests()
{
    if (!instance_.Listen())
        AppLogger().Add(QStringLiteral("Single-instance socket: ") + instance_.error(), true, Logger::lcExceptions);
    // A request the program cannot carry out yet (the phrase files still
    // load) stays with the server, unanswered, so that a program that ends
    // before it could carry it out can tell its sender so.
    instance_.SetRequestWaits([program = program_.get()](quint32 code) {
        if (!program->RequestWaits(code))
            return false;
        AppLogger().Add(QStringLiteral("A second start's request waits for the phrase files: ") + QString::number(code),
                        true);
        return true;
    });
    // A request whose outcome depends on what the program has (a phrase
    // file to change, a control of the window) is answered once the
    // program has looked at it: one it would do nothing with is refused,
    // and its sender says why.
    instance_.SetRequestCheck(&Program::RequestNeedsCheck, [program = program_.get()](quint32 code, const QString& text) {
        return program->RequestProblem(code, text);
    });
    if (program_->PhrasesLoaded())
        instance_.AnswerAtOnce();
    instance_.ReleaseRequests();
}

void DesktopProgram::finishRequests()
{
    // Whatever comes now is refused with an answer; what was already taken
    // is carried out before the phrase files close, and what the program
    // never got to is refused, so its sender says so.
    instance_.StopAccepting();
    instance_.DispatchQueued();
}
