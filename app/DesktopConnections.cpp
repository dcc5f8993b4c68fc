// The connections between the running program's parts, one area each:
// engine and menus, menus and the desktop, toolbars, engine and store,
// menus and the window, engine and program, phrase files and program, tray
// and window, hook and engine, instance requests, system events.
#include "app/DesktopProgram.h"

#include "app/BadHotkeyQuestion.h"
#include "app/ClipboardHistory.h"
#include "app/ClipboardReader.h"
#include "app/EngineLink.h"
#include "app/MacroBalloon.h"
#include "app/HookControl.h"
#include "app/PhraseFilesAdapter.h"
#include "app/PopupChoices.h"
#include "app/ProgramApplication.h"
#include "app/ProgramHotkeyActions.h"
#include "app/RemoteCommand.h"
#include "app/SessionLockWatch.h"
#include "app/StorePhraseItems.h"
#include "app/SystemEvents.h"
#include "components/Balloons.h"
#include "components/CaretMarker.h"
#include "components/StandardDialogs.h"
#include "components/TextPaste.h"
#include "components/WaitWindow.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "engine/HookLink.h"
#include "engine/Keyboard.h"
#include "foundation/ClipboardUtils.h"
#include "foundation/HotkeyWord.h"
#include "foundation/Logger.h"
#include "macrodialogs/MacroWindows.h"
#include "mainwindow/FileErrorDialogs.h"
#include "mainwindow/FloatingToolbars.h"
#include "mainwindow/PhraseMenus.h"
#include "mainwindow/Texts.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/TrayIcon.h"
#include "platform/CaretLocator.h"
#include "platform/Platform.h"
#include "platform/VirtualKeys.h"
#include "platform/WindowSystem.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QMimeData>
#include <QUrl>
#include <memory>
#include <utility>

namespace {

// Has the single-instance server look for a box as soon as a modal window
// or a menu of the program opens or closes, not only when a request comes.
class ModalWindowWatch : public QObject {
public:
    ModalWindowWatch(InstanceServer& server, QObject* parent) : QObject(parent), server_(server)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWidgetType() && !lookDue_) {
            const auto* w = static_cast<QWidget*>(o);
            // Looked at once the window is in the program's modal or popup
            // list, or its phrase menu is counted among the open ones.
            if (w->isWindow() && (w->isModal() || w->windowType() == Qt::Popup || qobject_cast<const ExForm*>(w))) {
                lookDue_ = true;
                QTimer::singleShot(0, this, [this] {
                    lookDue_ = false;
                    server_.LookForBox();
                });
            }
        }
        return false;
    }

private:
    InstanceServer& server_;
    bool lookDue_ = false;
};

// A modal window of the program that waits for an answer; an import's wait
// window asks nothing.
QWidget* ModalBox()
{
    QWidget* w = QApplication::activeModalWidget();
    return qobject_cast<WaitWindow*>(w) ? nullptr : w;
}

// Where a menu for the target window opens: its caret, the pointer, its centre.
QRect CaretArea(platform::WindowId target, bool atMouse)
{
    platform::CaretPlace place;
    if (platform::CaretLocator* l = platform::caretLocator())
        place = platform::LocateCaret(*l, target, atMouse);
    static const char* const sources[] = {"none", "caret", "pointer", "window centre"};
    AppLogger().Add(QStringLiteral("Caret from %1: %2, %3").arg(QLatin1String(sources[place.source])).arg(place.rect.x()).arg(place.rect.y()),
                    true, Logger::lcWindows);
    if (place.source == platform::CaretPlace::None)
        return QRect(QCursor::pos(), QSize(1, 1));
    return platform::ToLogicalPixels(place.rect);
}

QList<DataNode*> Nodes(const std::vector<ItemHandle>& list)
{
    QList<DataNode*> l;
    for (ItemHandle h : list)
        l << StorePhraseItems::Node(h);
    return l;
}

// A choice of the cursor popup handed to the engine's chooser.
PhraseMenus::ChosenFn ToEngine(EngineLink& engine, std::function<void(ItemHandle)> onChosen)
{
    return [onChosen = std::move(onChosen), &engine](DataNode* d, bool withoutFormat) {
        engine.Engine().PasteWithoutFormat = withoutFormat;
        onChosen(StorePhraseItems::Handle(d));
    };
}

} // namespace

QString RequestBlockedBy()
{
    if (ModalBox())
        return MwText(8026);
    if (QApplication::activePopupWidget() || ExPopupMenu::OpenPopupCount() > 0)
        return MwText(8027);
    return {};
}

void WatchForBoxesAndMenus(InstanceServer& server, QObject* parent)
{
    new ModalWindowWatch(server, parent);
}

void DesktopProgram::connectEngineToMenus()
{
    EngineLink& engine = *engine_;
    PhraseMenus& menus = *menus_;
    engine.OnChoosePhrase = [this, &menus, &engine](const std::vector<ItemHandle>& list, const QString& app,
                                                    const QString& title, bool atMouse,
                                                    std::function<void(ItemHandle)> onChosen) {
        menus.ShowPhrasePopup(CaretArea(engine.Engine().Target().GetWndBeforePopup(), atMouse || cursorPopupAtMouse()),
                              Nodes(list), app, title, ToEngine(engine, std::move(onChosen)));
    };
    engine.OnConfirmPhrase = [this, &menus, &engine](ItemHandle item, const QString& app, const QString& title,
                                                     std::function<void(ItemHandle)> onConfirmed) {
        menus.ShowConfirmPopup(CaretArea(engine.Engine().Target().GetWndBeforePopup(), cursorPopupAtMouse()),
                               StorePhraseItems::Node(item), app, title, ToEngine(engine, std::move(onConfirmed)));
    };
    engine.MacroHost().OnChoosePhrase = [&menus, &engine](const std::vector<ItemHandle>& list,
                                                          std::function<void(ItemHandle)> onChosen,
                                                          std::function<void()> onCancelled) {
        menus.ShowPhrasePopup(CaretArea(engine.Engine().Target().GetWndBeforePopup(), false), Nodes(list), QString(),
                              QString(), ToEngine(engine, std::move(onChosen)), std::move(onCancelled));
    };
    engine.OnPopupKey = [&menus](quint16 key, quint8 mods, bool& handled) {
        return menus.ProcessPopupKey(key, mods, handled);
    };
    engine.OnPopupKeyUp = [&menus](quint16 key) { menus.ProcessPopupKeyUp(key); };
    engine.OnPopupChar = [&menus](QChar ch, quint16 key, quint8 mods) { return menus.ProcessPopupChar(ch, key, mods); };
    menus.PreviewHint = [&engine](DataNode* d, const QString& text) { return engine.PreviewHint(d, text); };
    menus.OnTargetToFront = [&engine] {
        Keyboard::ForceForegroundWindow(engine.Engine().Target().GetWndBeforePopup(), false);
    };
    menus.OnToolbarChosen = [this](DataNode* d, bool withoutFormat) { insertFromToolbar(d, withoutFormat); };
}

void DesktopProgram::connectMenusToDesktop()
{
    PhraseMenus& menus = *menus_;
    menus.Log = [](const QString& text) { AppLogger().Add(text, true, Logger::lcKeys); };
    // What the user types for the cursor popup reaches no other program.
    menus.ForegroundWindow = [] {
        platform::WindowSystem* ws = platform::windowSystem();
        return ws ? quint64(ws->foregroundWindow()) : quint64(0);
    };
    menus.OnBlockKeyboard = [this](bool on) {
        if (hook_ && hook_->Link())
            hook_->Link()->SetMenuKeyboardBlocked(on);
    };
    // Held now, or with the key or click that chose (Qt's state of the event
    // being handled): a busy program carries out a Ctrl+Return after the
    // user let Ctrl go, and it still copies.
    menus.HeldModifiers = [] {
        const Qt::KeyboardModifiers chose = QGuiApplication::keyboardModifiers();
        int held = CurrentModifierState();
        if (chose & Qt::ShiftModifier) held |= kModShift;
        if (chose & Qt::AltModifier) held |= kModAlt;
        if (chose & Qt::ControlModifier) held |= kModCtrl;
        if (chose & Qt::MetaModifier) held |= kModWin;
        return quint8(held);
    };
    menus.HookModifiers = [this] { return hook_ && hook_->Link() ? hook_->Link()->HookModifierState() : quint8(0); };
    menus.OnReturnKey = [](quint16 vk, bool down) { Keyboard::SendKeyEvent(vk, 0, down, 0); };
    menus.OnCopy = [this](DataNode* d, bool allFormats) { copyToClipboard(d, allFormats); };
    // The data menu's entries: its phrase goes into the window the menus
    // insert into once that is in front again, as a toolbar's does.
    menus.OnDataPaste = [this](DataNode* d, bool withoutFormat) { insertFromToolbar(d, withoutFormat); };
    menus.OnOpenLink = [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); };
    menus.AskYesNo = [](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        return box.exec() == QMessageBox::Yes;
    };
    menus.OnDeleteItem = [](DataNode* d) {
        QString error;
        const bool ok = DeletePhraseFromPopup(d, &error);
        if (!error.isEmpty())
            AppLogger().Add(QStringLiteral("DeletePopupItem: ") + error, true, Logger::lcExceptions);
        return ok;
    };
}

void DesktopProgram::connectToolbarsToMenus()
{
    PhraseMenus& menus = *menus_;
    FloatingToolbars& toolbars = *toolbars_;
    menus.OnPlaceFolder = [&toolbars](ContainerNode* f, QPoint at) { toolbars.PlaceOnDesktop(f, at); };
    menus.OnToggleOnDesktop = [&toolbars](ContainerNode* f) { toolbars.ToggleOnDesktop(f); };
    toolbars.OnEntryMenu = [&menus](DataNode* d, ShiftState shift, QPoint at) { return menus.EntryMenu(d, shift, at); };
    toolbars.OnDragStart = [&menus](ExPopupMenu* p, ExCustomMenuItem* e, QPoint at, ExPopupDragType& t) {
        menus.DragStart(p, e, at, t);
    };
    toolbars.OnDragEnd = [&menus](ExPopupMenu* p, ExCustomMenuItem* e, QPoint at, ExPopupDragType t) {
        menus.DragEnd(p, e, at, t);
    };
    toolbars.AskKeepOpen = [](QWidget* toolbar) { return ShowOptionalDialog(22, toolbar) == mrYes; };
    toolbars.Log = [](const QString& text) { AppLogger().Add(text, true, Logger::lcGeneral); };
}

void DesktopProgram::insertFromToolbar(DataNode* d, bool withoutFormat)
{
    EngineLink& engine = *engine_;
    InsertFromToolbar(*menus_, d, WindowBefore(engine.Engine().Target().GetWndBeforePopup()),
                      [&engine, withoutFormat](DataNode* phrase) {
                          engine.Engine().lastPopup = 2;
                          engine.Engine().PasteWithoutFormat = withoutFormat;
                          engine.Engine().ExecPhraseInsert(StorePhraseItems::Handle(phrase), false);
                      });
}

void DesktopProgram::connectEngineToStore()
{
    phrases_->OnFilesChanged = [this] {
        PhraseRoot* main = phrases_->MainFile();
        items_->SetMainFile(main);
        engine_->SetPhraseStore(main);
        menus_->AttachMainFile(main);
        toolbars_->AttachMainFile(main);
        FileNode* file = main ? main->MainFile() : nullptr;
        menus_->ShowNewPhraseMenu(file && !file->IsReadOnly(), newPhraseKeyText());
    };
    phrases_->OnClosing = [this] {
        toolbars_->AttachMainFile(nullptr);
        menus_->ClosePopups();
        menus_->AttachMainFile(nullptr);
        items_->SetMainFile(nullptr);
        engine_->SetPhraseStore(nullptr);
    };
    engine_->Engine().SetAutotextCatalog(items_.get());
    // An insertion still waiting for an item that leaves the tree goes nowhere.
    items_->OnItemsGoing = [this](const std::function<bool(ItemHandle)>& gone) { engine_->Engine().ForgetItems(gone); };
}

QString DesktopProgram::newPhraseKeyText() const
{
    const quint16 word = program_ ? program_->Options().NewPhraseHotkey : 0;
    return word ? QStringLiteral("(") + ExShortcutToText(word) + QStringLiteral(")") : QString();
}

void DesktopProgram::updatePopupTexts()
{
    // The popups' execute-key text and the resize hints (width, then entry
    // count; each with its text for the limit), and the new-phrase entry's
    // hotkey, in the language of the moment.
    for (ExPopupMenu* p : {&menus_->CursorPopup, &menus_->TrayPopup})
        p->ExecuteKeyText = MwText(716);
    menus_->SetResizeHints(MwText(2241), MwText(2242), MwText(2243), MwText(2244));
    if (auto* entry = dynamic_cast<ExMenuItem*>(menus_->NewPhraseMenu())) {
        entry->SetCaption(menus_->TrayPopup.CapIndex(), MwText(713));
        entry->SetCaption(3, newPhraseKeyText());
    }
}

void DesktopProgram::showTrayPopup()
{
    PhraseRoot* main = phrases_->MainFile();
    if (!main)
        return;
    updatePopupTexts();
    QList<DataNode*> firstLevel;
    main->GetPopupFirstLevel(firstLevel);
    EngineLink& engine = *engine_;
    menus_->ShowTrayPopup(QCursor::pos(), firstLevel, [&engine](DataNode* d, bool withoutFormat) {
        engine.Engine().lastPopup = 2;
        engine.Engine().PasteWithoutFormat = withoutFormat;
        engine.Engine().ExecPhraseInsert(StorePhraseItems::Handle(d), false);
    });
}

void DesktopProgram::connectMenusToWindow()
{
    // The window is made when one of these first needs it.
    Program& program = *program_;
    menus_->OnNewPhrase = [&program] { program.Window().NewPhraseFromHotkey(); };
    menus_->OnInsertNewPhrase = [&program](ContainerNode* folder) { program.Window().NewPhraseInFolder(folder); };
    toolbars_->OnFilesDropped = [&program](const QStringList& files, ContainerNode* folder) {
        program.Window().ImportDroppedFiles(files, folder);
    };
    menus_->SetFloatingHints(program_->Options().DoFloatingHints);
    program_->OnFloatingHintsChanged = [this](bool on) { menus_->SetFloatingHints(on); };
    // The popup options count from the next menu on; a menu the user sized
    // keeps its width and entry count there.
    menus_->SetOptions(&program_->Options());
}

void DesktopProgram::connectEngineToProgram()
{
    Program& program = *program_;
    engine_->SetProgramDisabledSource([&program] { return program.IsProgramDisabled(); });
    engine_->SetProgramTitle(program.TitleWithVersion());
    // An end nobody asked for at the screen stops the running insertion as
    // Escape does: its waits ({#sleep}, {#waitfor}, the delivery's) return,
    // and the program's loop can end and save within seconds.
    QObject::connect(&program, &Program::endsUnaskedNow, program_.get(),
                     [engine = engine_.get()] { engine->Engine().SetPasteCanceled(true); });
}

void DesktopProgram::connectPhraseFilesToProgram()
{
    Program& program = *program_;
    phrases_->SetMessageUI(errorDialogs_.get());
    phrases_->OnImport = [&program](const QString& file, QString* error) {
        return program.Window().ImportFile(file, error);
    };
    phrases_->SetErrorHandler([&program](int kind, const QString& text, const QString& file) {
        program.FileError(kind, text, file);
    });
    // The window's moving load/save sign follows the store's counts, also
    // in a window made while a file loads.
    const auto showCounts = [&program](MainWindow& window) {
        window.SetLoadCount(program.StoreEvents().LoadCount());
        window.SetSaveCount(program.StoreEvents().SaveCount());
    };
    program.StoreEvents().activityChanged = [&program, showCounts](int, int) {
        if (MainWindow* window = program.MadeWindow()) showCounts(*window);
    };
    program.OnWindowMade = [&program, showCounts, before = program.OnWindowMade](MainWindow& window) {
        if (before) before(window);
        if (program.StoreEvents().LoadCount() > 0 || program.StoreEvents().SaveCount() > 0) showCounts(window);
    };
}

void DesktopProgram::connectTrayToWindow()
{
    Program& program = *program_;
    EngineLink& engine = *engine_;
    tray_->OnBalloonClick = [this, &program, &engine](int kind, const QString& shown, bool ctrl) {
        // A macro's balloon carries its own click text.
        const QString text = kind == 4 ? std::exchange(macroBalloonClick_, QString()) : shown;
        switch (BalloonClickAction(kind, ctrl)) {
        case BalloonAction::None: return;
        case BalloonAction::CopyText:
            if (QClipboard* cb = QGuiApplication::clipboard())
                cb->setText(text);
            return;
        case BalloonAction::InsertText:
            AppLogger().Add(QStringLiteral("Balloon click: inserting"), true, Logger::lcGeneral);
            Keyboard::ForceForegroundWindow(engine.Engine().Target().GetWndBeforePopup(), false);
            engine.Engine().InsertText(text);
            return;
        case BalloonAction::OpenWindow: program.TrayDoubleClicked(); return;
        case BalloonAction::OpenLastSelected:
            if (program.PhrasesLoaded()) program.Window().OpenOnLastSelected();
            return;
        case BalloonAction::NewPhraseWizard: program.Window().NewPhraseFromHotkey(); return;
        default: program.Window().EditPhrasesMenuClick(); return;
        }
    };
    tray_->OnNoTray = [&program] { program.Window().NoTrayAvailable(); };
    // After an insertion the data menu acts on the phrase that went in.
    tray_->OnMenuOpening = [this, &engine] {
        if (ItemHandle last = engine.Engine().LastInsertedItem())
            menus_->SetDataMenuPhrase(StorePhraseItems::Node(last));
    };
    // A balloon belongs to the program's moment of attention: it goes when
    // another program takes over.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, program_.get(), [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            CloseBubble();
    });
}

void DesktopProgram::connectHookToEngine()
{
    EngineLink& engine = *engine_;
    Program& program = *program_;
    engine.Engine().SetHookLink(hook_->Link());
    hook_->OnFailedAndTold = [&program] { program.ExitWithCode(1); };
    // A click away from the cursor popup closes it (position: Qt's pixels).
    PhraseMenus& menus = *menus_;
    hook_->Link()->OnMouseDown = [&menus] { menus.MouseDownAt(QCursor::pos()); };
    engine.Engine().SetMainQueue(hook_->Queue());
    program.SetHotkeyQueue(hook_->Queue());
    engine.OnProgramHotkey = [&program](quint16 word) { return program.ProgramHotkeys().Handle(word); };
    engine.OnPassHotkeyToFrame = [&program](quint16 word) {
        if (MainWindow* window = program.MadeWindow()) window->PassHotkeyToFrame(word);
    };
    hook_->SetKeySinks([&engine](quintptr ch, qintptr lParam) { engine.Engine().onHookCharacter(ch, lParam); },
                       [&engine](quint16 key, bool down, bool injected, bool inOwnWindow, bool heldByBlock) {
                           engine.Engine().processKey(key, false, down, injected, inOwnWindow, heldByBlock);
                       },
                       [&engine](const platform::Message& m) { engine.Engine().HandleMessage(m); });
    // The window is off while the hook is switched off for a moment; it
    // is made later than the hook.
    const auto disabled = [&program] { return program.IsProgramDisabled(); };
    hook_->SetWindow(program.MadeWindow(), disabled);
    program.OnWindowMade = [hook = hook_.get(), disabled, before = program.OnWindowMade](MainWindow& window) {
        if (before)
            before(window);
        hook->SetWindow(&window, disabled);
    };
}

void DesktopProgram::connectInstanceToProgram()
{
    Program& program = *program_;
    QObject::connect(&instance_, &InstanceServer::requestReceived, program_.get(),
                     [&program](quint32 code, const QString& text) { program.HandleRequest(code, text); });
    // After an end nobody asked for at the screen what is still queued is
    // refused, and nothing more opens a box before the files are saved.
    QObject::connect(&program, &Program::endsUnaskedNow, &instance_,
                     [&instance = instance_] { instance.RefuseFromNow(); });
    // A request that comes while a box of the program waits for the user
    // is told so at once rather than kept until its sender gives up, or
    // carried out after the box into whatever window then has the focus.
    // So is one that comes while a menu of the program (the tray icon's
    // menus, the cursor popup) holds the keyboard: what it types would
    // choose in the menu. One that comes during an import's wait waits
    // until it has ended, and so does one that comes while an insertion
    // runs without a box (in its pauses, while it reads a file): it is
    // carried out after the insertion, not inside it, where its text would
    // go into the middle of the phrase.
    instance_.SetBusyReason(RequestBlockedBy, [this] {
        return qobject_cast<WaitWindow*>(QApplication::activeModalWidget()) != nullptr || WaitWithCancel::Underway()
               || (engine_ && engine_->Inserting());
    });
    // An import's wait counts from its start: in the moment before its
    // window shows, its loop would run what comes.
    WaitWithCancel::SetUnderwayWatch([server = QPointer<InstanceServer>(&instance_)] {
        if (server)
            server->LookForBox();
    });
    // The command string that opens the main window is carried out over a
    // macro's input window, as a plain second start is: the macro's window
    // comes forward in place of the main window, and goes on waiting.
    instance_.SetPassesABox([](quint32 code, const QString& text) {
        return (code == icProtocol || code == icLink) && RemoteCommandText(text) == QLatin1String("execctrl:")
               && macrodialogs::IsMacroInputWindow(QApplication::activeModalWidget());
    });
    WatchForBoxesAndMenus(instance_, program_.get());
    // From then on every request can be carried out: a frame is answered as
    // soon as it is read, and what waited runs.
    InstanceServer& instance = instance_;
    QObject::connect(program_.get(), &Program::phrasesLoaded, &instance, [&instance] {
        instance.AnswerAtOnce();
        instance.ReleaseRequests();
    });
}

void DesktopProgram::connectSystemEvents()
{
    events_ = std::make_unique<SystemEvents>();
    events_->InstallSignalHandlers();
    Program& program = *program_;
    QObject::connect(events_.get(), &SystemEvents::sessionEnding, program_.get(), [&program] { program.SessionEnding(); });
    QObject::connect(events_.get(), &SystemEvents::terminateRequested, program_.get(), [&program](int signal) {
        program.EndUnasked(QStringLiteral("signal %1").arg(signal));
    });
    ProgramApplication::OnUnexpectedError = [&program](const QString& text) { program.UnexpectedError(text); };
}

void DesktopProgram::connectClipboardViewer()
{
    // The watch runs while the clipboard history exists. The clipboard is
    // read by a worker with a deadline (ClipboardReader), never on this
    // thread: an owner that does not answer or offers too much is given up
    // until the clipboard changes. A change the program made itself (a
    // paste, a restore, a copy) is not history: the engine says so before
    // it writes, and what is read while the program owns the clipboard is
    // its own (a write that came while the worker read).
    Program& program = *program_;
    PhraseFilesAdapter& phrases = *phrases_;
    struct Watch {
        bool skipNext = false;
    };
    auto watch = std::make_shared<Watch>();
    clipboardReader_ = std::make_unique<ClipboardReader>();
    ClipboardReader* reader = clipboardReader_.get();
    engine_->OnSkipNextClipboardChange = [watch] { watch->skipNext = true; };
    QClipboard* cb = QGuiApplication::clipboard();
    if (cb)
        QObject::connect(cb, &QClipboard::dataChanged, reader, [watch, cb, reader] {
            const bool own = std::exchange(watch->skipNext, false);
            // What the program put there itself is never read back.
            reader->SetProgramOwns(cb->ownsClipboard());
            if (reader->Running() && !cb->ownsClipboard())
                reader->Request(true, own);
        });
    QObject::connect(reader, &ClipboardReader::Read, program_.get(),
                     [&program, &phrases, cb](const ClipboardEntry& read, bool own) {
        own = own || (cb && cb->ownsClipboard());
        AppLogger().Add((own ? QStringLiteral("Clipboard changed by the program") : QStringLiteral("Clipboard changed"))
                            + QStringLiteral(" (%1 characters)").arg(read.text.size()),
                        true, Logger::lcClipboard);
        if (own || program.IsProgramDisabled())
            return;
        ClipboardEntry entry = read;
        if (!entry.html.isEmpty())
            entry.html = HtmlFromClipboardText(entry.html);
        PhraseRoot* main = phrases.MainFile();
        SpecialPhraseFile* history = main && main->ClipboardCacheActive() ? main->ClipboardCache() : nullptr;
        if (history && AddToClipboardHistory(history, entry, program.Options().ClipPlain, program.Options().ClipTrim,
                                             main->UserName()))
            AppLogger().Add(QStringLiteral("Clipboard history: entry added"), true, Logger::lcClipboard);
    });
    QObject::connect(reader, &ClipboardReader::GaveUp, program_.get(), [](const QString& why) {
        AppLogger().Add(QStringLiteral("Clipboard owner given up until the clipboard changes: ") + why, true,
                        Logger::lcClipboard);
    });
    // A program that owns the clipboard already and copies again (Tk does)
    // gives X no notice of the change: the worker also looks by itself
    // (ClipboardReadLimits), off this thread, so a busy main thread delays
    // none of its looks.
    auto setWatching = [reader, cb](bool on) {
        AppLogger().Add(on ? QStringLiteral("Clipboard watch on") : QStringLiteral("Clipboard watch off"), true,
                        Logger::lcClipboard);
        if (on && reader->Start()) {
            // What is there already is not history: it is read as the
            // starting point, and only what differs from it is added.
            reader->SetProgramOwns(cb && cb->ownsClipboard());
            reader->Request(false, true);
        } else {
            reader->Stop();
        }
    };
    program.StoreEvents().clipboardViewer = setWatching;
    if (PhraseRoot* main = phrases.MainFile(); main && main->ClipboardCacheActive())
        setWatching(true);
}

void DesktopProgram::connectSessionLock()
{
    // While the session is locked the hook stops, so what is typed on the
    // lock screen reaches no autotext; at the unlock it starts again and
    // the clipboard history's watch joins again.
    sessionLock_ = std::make_unique<SessionLockWatch>();
    Program& program = *program_;
    PhraseFilesAdapter& phrases = *phrases_;
    ClipboardReader* reader = clipboardReader_.get();
    sessionLock_->OnChanged = [&program, &phrases, reader](bool locked) {
        program.SessionChanged(locked ? 7 : 8);
        PhraseRoot* main = phrases.MainFile();
        if (!locked && main && main->ClipboardCacheActive() && reader->Running())
            reader->Request(true, false);
    };
    // Followed from the moment the program is ready: nothing before needs
    // the lock state, and the system bus's session look-up may be slow.
    SessionLockWatch* watch = sessionLock_.get();
    QObject::connect(program_.get(), &Program::ready, watch, [watch] {
        AppLogger().Add(watch->Start() ? QStringLiteral("Session lock followed")
                                       : QStringLiteral("Session lock: no bus to follow it"),
                        true, Logger::lcGeneral);
    });
}

void DesktopProgram::connectFolderPopup()
{
    // A folder reached by its hotkey, autotext or a request opens its own
    // menu at the caret, in the same popup that offers shared hotkeys; the
    // chosen phrase goes to the window the menu was opened for.
    EngineLink& engine = *engine_;
    PhraseMenus& menus = *menus_;
    engine.OnShowFolderPopup = [this, &menus, &engine](ItemHandle folder, const QString& app, const QString& title,
                                                       bool atMouse) {
        DataNode* node = StorePhraseItems::Node(folder);
        if (!node)
            return;
        menus.ShowPhrasePopup(CaretArea(engine.Engine().Target().GetWndBeforePopup(), atMouse || cursorPopupAtMouse()),
                              {node}, app, title,
                              [&engine](DataNode* d, bool withoutFormat) {
                                  engine.Engine().PasteWithoutFormat = withoutFormat;
                                  engine.Engine().ExecPhraseInsert(StorePhraseItems::Handle(d), false);
                              });
    };
}

void DesktopProgram::connectHintBalloons()
{
    // {#balloon}: the tray balloon; a click inserts its click text into the
    // window the phrase went to, with Ctrl it copies it.
    engine_->OnShowMacroBalloon = [this](const QString& options) {
        const MacroBalloon b = ParseMacroBalloon(options, ApplicationTitle());
        macroBalloonClick_ = b.onClick;
        AppLogger().Add(QStringLiteral("Macro balloon: ") + b.title, true, Logger::lcGeneral);
        tray_->ShowBalloonOfKind(b.title, b.text, 4, 2000);
    };
    // A paste that stopped its insertion: the balloon says why.
    const auto pasteStopped = [this](const QString& text) {
        AppLogger().Add(QStringLiteral("Tray balloon: ") + text, true, Logger::lcGeneral);
        if (tray_)
            tray_->ShowBalloonOfKind(ApplicationTitle(), text, 0, 8000);
    };
    // Another copy was on the clipboard where its paste should be: no paste
    // key went.
    engine_->OnPasteNotSent = [pasteStopped] { pasteStopped(MwText(8500)); };
    // The target did not fetch a paste within its bound: nothing after it
    // went in, and the user's clipboard is back.
    engine_->OnPasteNotTaken = [pasteStopped](int seconds) { pasteStopped(MwText(8830).arg(seconds)); };
    // The target read only text where the paste held a picture: the phrase
    // went on without it.
    engine_->OnPastePictureRefused = [pasteStopped] { pasteStopped(MwText(8831)); };
    // A toolbar placed while the main window was open whose folder the
    // program in front may not use shows nothing: the balloon says why.
    program_->StoreEvents().toolRestricted = [this](DataNode*) { showTrayBalloon(MwText(2859), 19); };
    // The bubble beside a new or imported node is the main window's own
    // (ShowNodeBubble), reached from the tray balloon's click.
}

void DesktopProgram::copyToClipboard(DataNode* item, bool allFormats)
{
    if (!item)
        return;
    // The program's own change: the clipboard history leaves it out.
    engine_->SkipNextClipboardChange();
    const int text = CopyPhraseToClipboard(*items_, StorePhraseItems::Handle(item), allFormats);
    if (text == 0)
        return;
    AppLogger().Add(QStringLiteral("Copied to the clipboard: ") + item->Description(), true, Logger::lcClipboard);
    showTrayBalloon(MwText(text).replace(QLatin1String("%s"), item->Description()), 9);
    firstEditorItem_ = item;
}

DataNode* DesktopProgram::takeFirstEditorItem()
{
    DataNode* item = std::exchange(firstEditorItem_, nullptr);
    PhraseRoot* main = phrases_ ? phrases_->MainFile() : nullptr;
    return TreeHoldsNode(main, item) ? item : nullptr;
}

void DesktopProgram::showTrayBalloon(const QString& text, int kind)
{
    AppLogger().Add(QStringLiteral("Tray balloon %1: %2").arg(kind).arg(text), true, Logger::lcGeneral);
    if (tray_)
        tray_->ShowBalloonOfKind(ApplicationTitle(), text, kind, 2000);
}

void DesktopProgram::connectNewPhraseFromSelection()
{
    // The new-phrase hotkey and the tray menu's new-phrase entry both start
    // from what the user selected in the other program; the entry's right
    // button opens the main window instead.
    program_->ProgramHotkeys().actions[ProgramHotkeyActions::NewPhrase] = [this] { newPhraseFromSelection(); };
    menus_->OnNewPhrase = [this] { newPhraseFromSelection(); };
    menus_->OnNewPhraseRightClick = [this] { program_->Window().EditPhrasesMenuClick(); };
    // An item the user may want to look at (a hotkey's phrase that the
    // program in front may not use) is where the editor opens next.
    engine_->OnRememberFirstEditorItem = [this](ItemHandle item) { firstEditorItem_ = StorePhraseItems::Node(item); };
}

void DesktopProgram::newPhraseFromSelection()
{
    Program& program = *program_;
    ExpansionEngine& engine = engine_->Engine();
    if (program.IsProgramDisabled() || engine.IsPasting() || program.StoreEvents().LoadCount() > 0
        || program.StoreEvents().SaveCount() > 0)
        return;
    PhraseRoot* main = phrases_->MainFile();
    FileNode* file = main ? main->MainFile() : nullptr;
    const platform::WindowId target = engine.Target().GetWndBeforePopup();
    menus_->ResetCursorPopupInfo();
    if (!file || file->IsReadOnly() || target == 0)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    // The selection is copied by the other program itself (Ctrl+C) while
    // the user's keys are held back. Whether anything was selected shows
    // in whether the clipboard changed.
    // Another program's clipboard is read as a paste reads it, within the
    // paste's deadline and bounds and the program answering meanwhile: Qt's
    // read waits for its owner on the main thread.
    QClipboard* cb = QGuiApplication::clipboard();
    const QString before = cb ? ClipboardText() : QString();
    bool changed = false;
    QMetaObject::Connection watch;
    if (cb)
        watch = QObject::connect(cb, &QClipboard::dataChanged, program_.get(), [&changed] { changed = true; });
    engine.SetPasting(true);
    Keyboard::ReleaseModifiersAndFocus(target, 150, true, true, true);
    Keyboard::Pause(200);
    Keyboard::SendKeys({platform::VK_CONTROL}, true, Keyboard::ExtraInfoMarker);
    Keyboard::SendKeys({'C'}, true, Keyboard::ExtraInfoMarker);
    Keyboard::SendKeys({platform::VK_CONTROL}, false, Keyboard::ExtraInfoMarker);
    Keyboard::SendKeys({'C'}, false, Keyboard::ExtraInfoMarker);
    if (auto* in = platform::simulatedInput())
        in->flush();
    Keyboard::Pause(300);
    engine.SetPasting(false);
    QObject::disconnect(watch);
    QString text, rtf, html, pictureExt;
    QByteArray picture;
    // Why nothing came, where nothing did: the owner did not hand it over
    // in time, or it is beyond what a phrase takes.
    bool late = false, tooLarge = false;
    if (changed || (cb && ClipboardText(&tooLarge, &late) != before)) {
        if (IsAnotherProgramsClipboard(cb->mimeData())) {
            late = tooLarge = false;
            const std::unique_ptr<QMimeData> read = ReadClipboardForPhrase(kClipboardPictureBytes, &late, &tooLarge);
            if (late || tooLarge)
                AppLogger().Add(late ? QStringLiteral("New phrase from the selection: the program that holds it did "
                                                      "not hand all of it over")
                                     : QStringLiteral("New phrase from the selection: what it holds is beyond what a "
                                                      "phrase takes, left out"),
                                true, Logger::lcGeneral);
            GetDataFromMimeData(read.get(), text, rtf, html, &picture, &pictureExt, true, true);
        } else {
            GetDataFromClipboard(text, rtf, html, &picture, &pictureExt, true, true);
        }
    }
    AppLogger().Add(QStringLiteral("New phrase from the selection: %1 characters, picture of %2 bytes")
                        .arg(text.size())
                        .arg(picture.size()),
                    true, Logger::lcGeneral);
    // A selection of a picture alone (no text, no rich text) makes a picture phrase.
    if (!text.isEmpty() || !rtf.isEmpty() || !picture.isEmpty()) {
        program.Window().NewPhraseWithContent(text, rtf, picture, pictureExt);
        return;
    }
    firstEditorItem_ = file;
    // Nothing came: said for why, a selection that was never handed over
    // or was too large is no selection missing.
    if (late)
        showTrayBalloon(MwText(8850).arg(QLocale().toString(kPasteReadSeconds)), 12);
    else if (tooLarge)
        showTrayBalloon(MwText(8851)
                            .arg(QLocale().toString(kPasteCharsLimit))
                            .arg(QLocale().toString(double(kPasteMarkupLimit) / (1024 * 1024), 'g', 3)),
                        12);
    else
        showTrayBalloon(MwText(2219), 12);
}

void DesktopProgram::connectBadHotkeyQuestion()
{
    Program& program = *program_;
    WatchBadHotkeyFields(program_.get(), [&program](VisualHotkeyEdit* field) { return program.AskKeepHotkey(field); });
}

namespace {

// Follows the main window's showing and hiding.
class WindowShowWatch : public QObject {
public:
    WindowShowWatch(QWidget* window, std::function<void(bool shown)> changed)
        : QObject(window), window_(window), changed_(std::move(changed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != window_)
            return false;
        // Minimised counts as put away; a hidden window that the window
        // manager merely unmaps (another desktop) does not.
        if (e->type() == QEvent::Show)
            changed_(true);
        else if (e->type() == QEvent::Hide && (!e->spontaneous() || window_->isMinimized()))
            changed_(false);
        return false;
    }

private:
    QWidget* window_;
    std::function<void(bool)> changed_;
};

// The input, calendar or fill-in window of a macro that waits for the user
// comes back in front of the main window shown meanwhile, once the window
// manager has put that window up: what the user typed into it stays, and
// only the user's own OK or Cancel ends it.
void KeepMacroWindowInFront()
{
    if (!macrodialogs::WaitingMacroWindow())
        return;
    AppLogger().Add(QStringLiteral("Macro window brought forward: the main window opens"), true, Logger::lcGeneral);
    QTimer::singleShot(0, qApp, [] {
        if (QWidget* w = macrodialogs::WaitingMacroWindow()) {
            w->raise();
            w->activateWindow();
        }
    });
}

} // namespace

void DesktopProgram::connectWindowToToolbars()
{
    // While the main window is open the floating toolbars are off the
    // desktop, and a macro's open input, calendar or fill-in window stays in
    // front of it; OK, Esc or Cancel bring the toolbars back. A desktop without a tray
    // keeps the window open as the program's only face: there the
    // toolbars stay.
    FloatingToolbars& toolbars = *toolbars_;
    TrayIcon* tray = tray_.get();
    // The window is made when first needed; the watch goes on it then.
    const auto watch = [&toolbars, tray](MainWindow& window) {
        new WindowShowWatch(&window, [&toolbars, tray](bool shown) {
            if (shown)
                KeepMacroWindowInFront();
            toolbars.SetAllHidden(shown && tray && tray->IsVisible());
        });
    };
    if (MainWindow* made = program_->MadeWindow())
        watch(*made);
    else
        program_->OnWindowMade = [watch, before = program_->OnWindowMade](MainWindow& window) {
            if (before)
                before(window);
            watch(window);
        };
}

void DesktopProgram::connectCaretMarker()
{
    // "-drawcaret": twice a second the marker goes around the caret of the
    // window the user types in (nothing while no caret is found there).
    const CommandLineOptions& cmd = program_->CommandLine();
    if (!cmd.DrawCaret)
        return;
    caretMarker_ = std::make_unique<CaretMarker>(cmd.CaretSize);
    caretTimer_ = std::make_unique<QTimer>();
    caretTimer_->setInterval(500);
    EngineLink& engine = *engine_;
    CaretMarker& marker = *caretMarker_;
    QObject::connect(caretTimer_.get(), &QTimer::timeout, [&engine, &marker] {
        platform::CaretLocator* locator = platform::caretLocator();
        const platform::WindowId target = engine.Engine().Target().GetWndBeforePopup();
        if (!locator || target == 0) {
            marker.MarkCaret(QRect());
            return;
        }
        const platform::CaretPlace place = platform::LocateCaret(*locator, target, false);
        marker.MarkCaret(place.source == platform::CaretPlace::Caret ? platform::ToLogicalPixels(place.rect) : QRect());
    });
    caretTimer_->start();
    AppLogger().Add(QStringLiteral("Caret marker on, size %1").arg(cmd.CaretSize), true, Logger::lcGeneral);
}

void DesktopProgram::connectEventSounds()
{
    // Event 0 when a phrase goes in (the engine), event 1 when a menu of
    // phrases opens at the caret (a shared hotkey or autotext, a folder).
    Program& program = *program_;
    engine_->OnPlayEventSound = [&program](int index) { program.PlayEventSound(index); };
    program.EventSounds().OnPlayed = [](int index, EventSoundPlayer::Outcome outcome) {
        if (outcome != EventSoundPlayer::Silent)
            AppLogger().Add(QStringLiteral("Event sound %1%2").arg(index).arg(outcome == EventSoundPlayer::WarningSound
                                                                                   ? QStringLiteral(": warning sound")
                                                                                   : QString()),
                            true, Logger::lcGeneral);
    };
    if (auto choose = engine_->OnChoosePhrase)
        engine_->OnChoosePhrase = [choose, &program](const std::vector<ItemHandle>& list, const QString& app,
                                                     const QString& title, bool atMouse,
                                                     std::function<void(ItemHandle)> onChosen) {
            program.PlayEventSound(1);
            choose(list, app, title, atMouse, std::move(onChosen));
        };
    if (auto confirm = engine_->OnConfirmPhrase)
        engine_->OnConfirmPhrase = [confirm, &program](ItemHandle item, const QString& app, const QString& title,
                                                       std::function<void(ItemHandle)> onConfirmed) {
            program.PlayEventSound(1);
            confirm(item, app, title, std::move(onConfirmed));
        };
    if (auto folder = engine_->OnShowFolderPopup)
        engine_->OnShowFolderPopup = [folder, &program](ItemHandle f, const QString& app, const QString& title,
                                                        bool atMouse) {
            program.PlayEventSound(1);
            folder(f, app, title, atMouse);
        };
}

bool DesktopProgram::cursorPopupAtMouse() const
{
    return program_ && program_->Config().PopupPositionMode == CursorPopupPosition::AtMouse;
}

void DesktopProgram::connectCursorPopupPosition()
{
    // The item keys read as the user presses them (a keypad digit as such).
    // config.xml keeps where the popup opens; every show reads it, every
    // choice of the position menu (or a kept move) writes it.
    PhraseMenus& menus = *menus_;
    Program& program = *program_;
    popupPosition_ = std::make_unique<CursorPopupPosition>(menus.CursorPopup);
    CursorPopupPosition& position = *popupPosition_;
    menus.CursorPopup.StaticHotkeyName = [](ExShortcut key) { return PopupItemKeyText(key); };
    menus.CursorPopup.OnBeforePopup = [&position, &program](ExPopupMenu*) {
        position.Apply(program.Config().PopupPositionMode, program.Config().PopupFixed);
    };
    position.CanConfigure = [this] {
        PhraseRoot* main = phrases_ ? phrases_->MainFile() : nullptr;
        return !main || main->ConfigAllowed();
    };
    position.AskYesNo = [&menus](const QString& caption, const QString& text) {
        return menus.AskYesNo && menus.AskYesNo(caption, text);
    };
    position.OnAsking = [&menus](bool on) { menus.SetAsking(on); };
    position.OnChanged = [&position, &program, &menus] {
        program.Config().PopupPositionMode = position.PositionMode();
        program.Config().PopupFixed = position.FixedPoint();
        // The size counts from the next menu on (the open one leaves its own).
        program.Options().maxPopupDescLength = menus.CursorPopup.MaxPopupWidth();
        program.Options().MaxPopupItems = menus.CursorPopup.MaxItems;
        program.SaveSettings();
    };
    position.Log = [](const QString& text) { AppLogger().Add(text, true, Logger::lcKeys); };
}

void DesktopProgram::connectForegroundProgram()
{
    // The window the engine types into changes: the toolbars follow the
    // program it belongs to. The program's own windows change nothing.
    TargetWindow& target = engine_->Engine().Target();
    auto before = target.OnTargetChanged;
    target.OnTargetChanged = [this, before](platform::WindowId w) {
        if (before)
            before(w);
        platform::WindowSystem* ws = platform::windowSystem();
        if (!ws || !toolbars_ || w == 0 || ws->isOwnWindow(w))
            return;
        const QString exe = QFileInfo(ws->windowProgramPath(w)).fileName();
        toolbars_->SetForegroundProgram(exe, ws->windowTitle(w));
    };
}
