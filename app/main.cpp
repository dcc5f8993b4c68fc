// The program: one instance per user session lives in the tray; a second
// start hands its request to the running one and ends.
#include "components/LogViewer.h"
#include "engine/HookLink.h"
#include "components/Balloons.h"
#include "remote/KeychainSecretStore.h"
#include "remote/RemoteTransfers.h"
#include "app/StorePhraseItems.h"
#include "foundation/FTLanguage.h"
#include "foundation/Logger.h"
#include "app/AppFolders.h"
#include "app/settings/CommandLine.h"
#include "app/DesktopEntry.h"
#include "app/DropboxSettings.h"
#include "app/RemoteFileSettings.h"
#include "app/EngineLink.h"
#include "app/ProgramMacroServices.h"
#include "app/settings/IniFile.h"
#include "mainwindow/FileErrorDialogs.h"
#include "app/HookControl.h"
#include "app/PhraseFilesAdapter.h"
#include "app/SingleInstance.h"
#include "app/SystemEvents.h"
#include "mainwindow/Texts.h"
#include "mainwindow/TquvMWnd4.h"
#include "mainwindow/TrayIcon.h"
#include "components/QuvDialogs.h"
#include "mainwindow/FloatingToolbars.h"
#include "mainwindow/PhraseMenus.h"
#include "app/PopupChoices.h"
#include "engine/KeyBd.h"
#include "store/QuvMainFile.h"
#include "store/StoreContext.h"
#include "store/TextExpanderUtils.h"
#include "mainwindow/import/ImportCommands.h"
#include "engine/KeyCommand.h"

#include <QTimer>
#include <QCursor>
#include "platform/CaretLocator.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMessageBox>
#include <QGuiApplication>
#include <QStandardPaths>
#include <memory>

namespace {

// Where a menu for the target window opens: its caret, the pointer, its centre.
QRect CaretArea(platform::WindowId target, bool atMouse)
{
    platform::CaretPlace place;
    if (platform::CaretLocator* l = platform::caretLocator())
        place = platform::LocateCaret(*l, target, atMouse);
    static const char* const sources[] = {"none", "caret", "pointer", "window centre"};
    AppLogger().Add(QStringLiteral("Caret from %1: %2, %3").arg(QLatin1String(sources[place.source])).arg(place.rect.x()).arg(place.rect.y()),
                    true, TLogger::lcWindows);
    if (place.source == platform::CaretPlace::None)
        return QRect(QCursor::pos(), QSize(1, 1));
    return platform::ToLogicalPixels(place.rect);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    const TInstanceNames instanceNames = TInstanceNames::Default();
    TInstanceServer instance(instanceNames);
    // Without a folder of our own the program runs unguarded rather than
    // hand requests (file paths) to a folder someone else controls.
    if (instanceNames.error.isEmpty() && !instance.TryLock()) {
        // Second instance: no window, at most one request, then end.
        QCoreApplication app(argc, argv);
        return ForwardToRunningInstance(instanceNames, args) ? 0 : 1;
    }

    QApplication app(argc, argv);
    // The phrase store's settings, hooks, keys and services for this run;
    // everything below that touches the store uses it.
    store::StoreContext storeContext;
    const store::ScopedStoreContext useStoreContext(&storeContext);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setQuitOnLastWindowClosed(false);
    InstallLogViewer();
    LoadProgramTitle(QCoreApplication::applicationDirPath());
    // No display name: the window system would append it to every caption,
    // which already carry the program's title where they should.

    // The translator: its errors go to the log, never into a box at start.
    FTLanguage().OnError = [](const QString& text) { AppLogger().Add(text, true, TLogger::lcExceptions); };
    FTLanguage().SetSource(DefaultLanguageFile());

    TAppFolders folders = SetupFolders(TFolderFacts::FromSystem(args));
    QString folderError;
    if (!CreateAppFolders(folders, &folderError))
        AppLogger().Add(folderError, true, TLogger::lcExceptions);
    // Passwords and keys: the desktop's secret service, else a private file.
    const std::unique_ptr<ISecretStore> secrets =
        CreateSecretStore(QStringLiteral("Kestrova"), folders.ConfigFolder + QStringLiteral("secrets"));
    SetSecretStore(secrets.get());
    const std::unique_ptr<void, void (*)(void*)> uninstallSecrets(secrets.get(), [](void*) { SetSecretStore(nullptr); });
    // Phrase files at a web address or on an FTP server; the phrase files
    // (made below) go first, and with them their transfers.
    TRemoteTransfers transfers;
    TRemoteFileSettings remoteSettings;
    {
        // Dropbox: the service's addresses and the program's key from
        // config.xml; its progress texts go to the log.
        TIniFile config;
        if (config.Load(folders.ConfigFile()))
            transfers.dropbox.setSettings(ReadDropboxSettings(config, secrets.get()));
        // Web and FTP files: time-out, extra authorities, proxy, check interval.
        const TCommandLine commandLine = ParseCommandLine(args);
        remoteSettings = ReadRemoteFileSettings(config, secrets.get(), &commandLine);
        transfers.http.setSettings(remoteSettings.http);
        transfers.ftp.setSettings(remoteSettings.ftp);
        transfers.dropbox.OnStatus = [](const QString& text) { AppLogger().Add(text, true); };
    }
    store::services().transfer = &transfers;
    const std::unique_ptr<void, void (*)(void*)> uninstallTransfers(&transfers,
                                                                    [](void*) { store::services().transfer = nullptr; });

    // Made while the default phrase file loads (below), but declared first:
    // they outlive the engine and the phrase files, which post to the hook.
    std::unique_ptr<TTrayIcon> tray;
    std::unique_ptr<WqxHookLibrary> hookLibrary;
    std::unique_ptr<THookControl> hook;

    TFileErrorDialogs errorDialogs;
    TStorePhraseItems items; // outlives the phrase files, which call it when they close
    TEngineLink engine(&items); // so does the engine with its macro host
    TPhraseFilesAdapter phrases;
    // The engine sees the phrase files only once they have loaded (the
    // default file loads beside the event loop while keys already arrive).
    // Several phrases for one key: the cursor popup, keys steered in by the hook.
    TPhraseMenus menus(&THKEngine::Global());
    menus.Log = [](const QString& text) { AppLogger().Add(text, true, TLogger::lcKeys); };
    engine.OnChoosePhrase = [&menus, &engine](const std::vector<ItemHandle>& list, const QString& app,
                                              const QString& title, bool atMouse,
                                              std::function<void(ItemHandle)> onChosen) {
        QList<TCustomQuvData*> l;
        for (ItemHandle h : list)
            l << TStorePhraseItems::Node(h);
        menus.ShowPhrasePopup(CaretArea(engine.Engine().Target().GetWndBeforePopup(), atMouse), l, app, title,
                              [onChosen, &engine](TCustomQuvData* d, bool withoutFormat) {
                                  engine.Engine().PasteWithoutFormat = withoutFormat;
                                  onChosen(TStorePhraseItems::Handle(d));
                              });
    };
    engine.MacroHost().OnChoosePhrase = [&menus, &engine](const std::vector<ItemHandle>& list,
                                                          std::function<void(ItemHandle)> onChosen,
                                                          std::function<void()> onCancelled) {
        QList<TCustomQuvData*> l;
        for (ItemHandle h : list)
            l << TStorePhraseItems::Node(h);
        menus.ShowPhrasePopup(CaretArea(engine.Engine().Target().GetWndBeforePopup(), false), l, QString(), QString(),
                              [onChosen, &engine](TCustomQuvData* d, bool withoutFormat) {
                                  engine.Engine().PasteWithoutFormat = withoutFormat;
                                  onChosen(TStorePhraseItems::Handle(d));
                              },
                              std::move(onCancelled));
    };
    engine.OnPopupKey = [&menus](quint16 key, quint8 mods, bool& handled) {
        return menus.ProcessPopupKey(key, mods, handled);
    };
    engine.OnPopupKeyUp = [&menus](quint16 key) { menus.ProcessPopupKeyUp(key); };
    engine.OnPopupChar = [&menus](QChar ch, quint16 key, quint8 mods) { return menus.ProcessPopupChar(ch, key, mods); };
    // What the user types for the cursor popup reaches no other program.
    menus.ForegroundWindow = [] {
        platform::WindowSystem* ws = platform::windowSystem();
        return ws ? quint64(ws->foregroundWindow()) : quint64(0);
    };
    menus.OnBlockKeyboard = [&hook](bool on) {
        if (hook && hook->Link())
            hook->Link()->SetMenuKeyboardBlocked(on);
    };
    menus.HeldModifiers = [] { return quint8(CurrentModifierState()); };
    menus.OnReturnKey = [](quint16 vk, bool down) { KeyBd::SendKeyEvent(vk, 0, down, 0); };
    menus.OnCopy = [&items](TCustomQuvData* d, bool allFormats) {
        CopyPhraseToClipboard(items, TStorePhraseItems::Handle(d), allFormats);
    };
    menus.AskYesNo = [](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        return box.exec() == QMessageBox::Yes;
    };
    menus.OnDeleteItem = [](TCustomQuvData* d) {
        QString error;
        const bool ok = DeletePhraseFromPopup(d, &error);
        if (!error.isEmpty())
            AppLogger().Add(QStringLiteral("DeletePopupItem: ") + error, true, TLogger::lcExceptions);
        return ok;
    };
    // Folders on the desktop: floating toolbars; a phrase chosen there goes
    // into the window that had the focus, like one from the tray popup.
    TFloatingToolbars toolbars;
    menus.OnToolbarChosen = [&engine](TCustomQuvData* d, bool withoutFormat) {
        // The toolbar stays and may have been activated by the click (the
        // window manager's focus can come after the choice): the window the
        // phrase is for comes first, and the phrase goes once that window
        // has stayed in front for two looks 20 ms apart (at most a second).
        const platform::WindowId target = engine.Engine().Target().GetWndBeforePopup();
        const ItemHandle item = TStorePhraseItems::Handle(d);
        KeyBd::ForceForegroundWindow(target, false);
        auto* wait = new QTimer;
        wait->setInterval(20);
        auto steps = std::make_shared<int>(0);
        auto inFront = std::make_shared<int>(0);
        QObject::connect(wait, &QTimer::timeout, [wait, steps, inFront, target, item, withoutFormat, &engine] {
            platform::WindowSystem* ws = platform::windowSystem();
            const bool front = !ws || target == 0 || ws->foregroundWindow() == target;
            *inFront = front ? *inFront + 1 : 0;
            if (!front)
                KeyBd::ForceForegroundWindow(target, false);
            if (*inFront < 2 && ++*steps < 50)
                return;
            wait->stop();
            wait->deleteLater();
            engine.Engine().lastPopup = 2;
            engine.Engine().PasteWithoutFormat = withoutFormat;
            engine.Engine().ExecPhraseInsert(item, false);
        });
        wait->start();
    };
    menus.OnPlaceFolder = [&toolbars](TCustomQuvFolder* f, QPoint at) { toolbars.PlaceOnDesktop(f, at); };
    toolbars.OnDragStart = [&menus](TExPopupMenu* p, TExCustomMenuItem* e, QPoint at, TExPopupDragType& t) {
        menus.DragStart(p, e, at, t);
    };
    toolbars.OnDragEnd = [&menus](TExPopupMenu* p, TExCustomMenuItem* e, QPoint at, TExPopupDragType t) {
        menus.DragEnd(p, e, at, t);
    };
    menus.PreviewHint = [&engine](TCustomQuvData* d, const QString& text) { return engine.PreviewHint(d, text); };
    toolbars.AskKeepOpen = [] { return ShowOptionalDialog(22) == mrYes; };
    toolbars.Log = [](const QString& text) { AppLogger().Add(text, true, TLogger::lcGeneral); };
    menus.OnTargetToFront = [&engine] {
        KeyBd::ForceForegroundWindow(engine.Engine().Target().GetWndBeforePopup(), false);
    };
    phrases.OnFilesChanged = [&items, &phrases, &engine, &menus, &toolbars] {
        items.SetMainFile(phrases.MainFile());
        engine.SetPhraseStore(phrases.MainFile());
        menus.AttachMainFile(phrases.MainFile());
        toolbars.AttachMainFile(phrases.MainFile());
        TCustomQuvFile* main = phrases.MainFile() ? phrases.MainFile()->MainFile() : nullptr;
        menus.ShowNewPhraseMenu(main && !main->IsReadOnly());
    };
    phrases.OnClosing = [&items, &engine, &menus, &toolbars] {
        toolbars.AttachMainFile(nullptr);
        menus.ClosePopups();
        menus.AttachMainFile(nullptr);
        items.SetMainFile(nullptr);
        engine.SetPhraseStore(nullptr);
    };
    engine.Engine().SetAutotextCatalog(&items);
    {
        // Mail accounts, service hosts, proxy and directory from config.xml.
        TIniFile config;
        QString configError;
        if (config.Load(folders.ConfigFile(), &configError))
            engine.MacroServices().SetSettings(ReadServiceSettings(config));
        else
            AppLogger().Add(QStringLiteral("Reading the service settings failed: ") + configError, true, TLogger::lcExceptions);
    }

    TProgramServices services;
    services.phrases = &phrases;
    services.inserter = &engine;
    services.errorUi = &errorDialogs;
    services.log = [](const QString& text, bool timeStamp, int type) { AppLogger().Add(text, timeStamp, type); };
    services.showLogViewer = [] { AppLogger().ShowViewer(); };
    services.accountSecrets = [&engine, &phrases] {
        return ServiceAccountSecrets(engine.MacroServices().Settings()) + FtpAccountSecrets(phrases.MainFile());
    };
    // An import leaves out phrases the user already has: within the folder
    // merged into (its same-named folders merged first), or against every
    // phrase file.
    services.tidyImport = &TImportCommands::TidyImport;
    // The tray popup: a chosen phrase goes to the window that had the focus before.
    services.showTrayPopup = [&menus, &phrases, &engine] {
        TQuvMainFile* main = phrases.MainFile();
        if (!main)
            return;
        QList<TCustomQuvData*> firstLevel;
        main->GetPopupFirstLevel(firstLevel);
        menus.ShowTrayPopup(QCursor::pos(), firstLevel, [&engine](TCustomQuvData* d, bool withoutFormat) {
            engine.Engine().lastPopup = 2;
            engine.Engine().PasteWithoutFormat = withoutFormat;
            engine.Engine().ExecPhraseInsert(TStorePhraseItems::Handle(d), false);
        });
    };
    services.placeOnDesktop = [&toolbars](TCustomQuvFolder* f) { toolbars.ToggleOnDesktop(f); };
    services.isOnDesktop = [&toolbars](TCustomQuvFolder* f) { return toolbars.IsShown(f); };
    services.setLogFile = [](const QString& fileName) {
        AppLogger().SetFileName(fileName);
        AppLogger().SetActive(true);
    };

    TquvMWnd4 window(services, folders, args, CurrentModifierState());
    // Remote phrase files notice what others stored: their stored versions
    // are checked in the background every few minutes and merged in.
    QTimer remoteCheck;
    remoteCheck.setInterval(remoteSettings.checkIntervalMinutes * 60 * 1000);
    remoteCheck.callOnTimeout([&phrases] {
        if (TQuvMainFile* main = phrases.MainFile()) main->CheckRemoteFiles();
    });
    remoteCheck.start();
    menus.OnNewPhrase = [&window] { window.NewPhraseFromHotkey(); };
    toolbars.OnFilesDropped = [&window](const QStringList& files, TCustomQuvFolder* folder) {
        window.ImportDroppedFiles(files, folder);
    };
    menus.OnInsertNewPhrase = [&window](TCustomQuvFolder* folder) { window.NewPhraseInFolder(folder); };
    menus.SetFloatingHints(window.Options().DoFloatingHints);
    // The popup options count from the next menu on; a menu the user sized
    // keeps its width and entry count there.
    menus.SetOptions(&window.Options());
    engine.SetProgramDisabledSource([&window] { return window.IsProgramDisabled(); });
    engine.SetProgramTitle(window.GetTitleWithVersion());
    {
        // TextExpander's "%key:name%" becomes a key command for every key the engine sends.
        int count = 0;
        const TKeyName* keys = KeyNameTable(count);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QString::fromLatin1(keys[i].Name);
        SetTextExpanderKeyNames(names);
    }
    phrases.SetMessageUI(&errorDialogs);
    phrases.OnImport = [&window](const QString& file, QString* error) { return window.ImportFile(file, error); };
    phrases.SetErrorHandler([&window](int kind, const QString& text, const QString& file) {
        window.WMFileError(kind, text, file);
    });
    // The default phrase file starts loading now; everything below is made
    // while it loads.
    if (!window.BeginStart())
        return 0;

    if (!folders.DoPortable)
        InstallDesktopEntry(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
                            QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath());
    tray = std::make_unique<TTrayIcon>();
    tray->OnBalloonClick = [&window, &engine](int kind, const QString& text, bool ctrl) {
        switch (BalloonClickAction(kind, ctrl)) {
        case TBalloonAction::None: return;
        case TBalloonAction::CopyText:
            if (QClipboard* cb = QGuiApplication::clipboard())
                cb->setText(text);
            return;
        case TBalloonAction::InsertText:
            KeyBd::ForceForegroundWindow(engine.Engine().Target().GetWndBeforePopup(), false);
            engine.Engine().InsertText(text);
            return;
        case TBalloonAction::OpenWindow:
        case TBalloonAction::OpenLastSelected: window.TrayIconDblClick(); return;
        case TBalloonAction::NewPhraseWizard: window.NewPhraseFromHotkey(); return;
        default: window.EditPhrasesMenuClick(); return;
        }
    };
    hookLibrary = std::make_unique<WqxHookLibrary>();
    hook = std::make_unique<THookControl>(hookLibrary.get(), tray.get());
    engine.Engine().SetHookLink(hook->Link());
    // A click away from the cursor popup closes it (position: Qt's pixels).
    hook->Link()->OnMouseDown = [&menus] { menus.MouseDownAt(QCursor::pos()); };
    engine.Engine().SetMainQueue(hook->Queue());
    window.SetHotkeyQueue(hook->Queue());
    engine.OnProgramHotkey = [&window](quint16 word) { return window.ProgramHotkeys().Handle(word); };
    engine.OnPassHotkeyToFrame = [&window](quint16 word) { window.PassHotkeyToFrame(word); };
    hook->SetKeySinks([&engine](quintptr ch, qintptr lParam) { engine.Engine().WMHookChar(ch, lParam); },
                     [&engine](quint16 key, bool down, bool injected) {
                         engine.Engine().ProcKey(key, false, down, injected);
                     },
                     [&engine](const platform::Message& m) { engine.Engine().HandleMessage(m); });
    hook->SetWindow(&window, [&window] { return window.IsProgramDisabled(); });
    tray->OnNoTray = [&window] { window.NoTrayAvailable(); };
    // A balloon belongs to the program's moment of attention: it goes when
    // another program takes over.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            CloseBubble();
    });
    window.SetStartParts(tray.get(), hook.get());

    if (!instanceNames.error.isEmpty())
        AppLogger().Add(QStringLiteral("Single-instance folder refused: ") + instanceNames.error, true,
                        TLogger::lcExceptions);
    else if (!instance.Listen())
        AppLogger().Add(QStringLiteral("Single-instance socket: ") + instance.error(), true, TLogger::lcExceptions);
    QObject::connect(&instance, &TInstanceServer::requestReceived, &window,
                     [&window](quint32 code, const QString& text) { window.WMCopyData(code, text); });

    TSystemEvents events;
    events.InstallSignalHandlers();
    QObject::connect(&events, &TSystemEvents::sessionEnding, &window, [&window] { window.WMQueryEndSession(); });
    QObject::connect(&events, &TSystemEvents::terminateRequested, &window, [&window](int) {
        window.WMQueryEndSession();
        window.ExitActExecute();
    });

    if (!window.FormCreate())
        return window.ExitCode();
    const int rc = app.exec();
    window.FormDestroy();
    return rc;
}
