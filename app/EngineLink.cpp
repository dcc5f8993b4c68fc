#include "app/EngineLink.h"
#include "store/PhraseRoot.h"
#include "store/DataNode.h"
#include "foundation/Translator.h"

#include "app/PopupChoices.h"
#include "app/ProgramMacroDesktop.h"
#include "app/ProgramMacroServices.h"
#include "components/MacroCommandEditor.h"
#include "components/StandardDialogs.h"
#include "engine/Keyboard.h"
#include "foundation/Logger.h"
#include "macrodialogs/MacroCommandDialogs.h"
#include "macrodialogs/MacroWindows.h"
#include "mainwindow/MainWindow.h"
#include "platform/CaretLocator.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

// No phrase file connected: nothing to insert, nothing registered.
class EngineLink::NoPhraseItems : public IPhraseItems {
public:
    ItemKind Kind(ItemHandle) const override { return ItemKind::Other; }
    bool CanPasteToApp(ItemHandle, const QString&, const QString&) const override { return false; }
    QString PlainText(ItemHandle) const override { return {}; }
    int PasteType(ItemHandle) const override { return 0; }
    bool IsRich(ItemHandle, bool) const override { return false; }
    FormattedContent RichContent(ItemHandle) const override { return {}; }
    void FindAutotext(const QString&, std::vector<ItemHandle>&) const override {}
};

EngineLink::EngineLink(IPhraseItems* items) : none_(std::make_unique<NoPhraseItems>())
{
    engine_ = std::make_unique<ExpansionEngine>(this, items ? items : none_.get());
    // Phrases have their macros expanded as they are inserted.
    macroHost_ = std::make_unique<StoreMacroHost>(engine_.get());
    macroRunner_ = std::make_unique<StoreMacroRunner>(*macroHost_);
    // A failed action command stops the phrase with its message, whose box
    // switches the message off; while it is off the phrase goes on.
    macroHost_->DialogSwitch = [](int index) { return CanShowDialog(index); };
    macroHost_->OnDialogText = [engine = engine_.get()](int index, const QString& text) {
        engine->BeforeModalWindow();
        ShowOptionalDialogText(nullptr, index, text);
        engine->AfterModalWindow();
    };
    macroHost_->OnEventSound = [this](int index) { PlayEventSound(index); };
    SetMacroRunner(macroRunner_.get());
    initMacroWindows();
}

QString EngineLink::PreviewHint(DataNode* data, const QString& text)
{
    return macroRunner_->PreviewText(text, macroHost_->NodeFor(data));
}

// The run-time windows of macros release the user's keyboard while they are
// open and give the focus back to the target afterwards; they go beside
// the target's caret, or at the pointer.
void EngineLink::SetProgramTitle(const QString& titleWithVersion)
{
    macroDesktop_->TitleWithVersion = titleWithVersion;
}

void EngineLink::initMacroWindows()
{
    macroWindows_ = std::make_unique<macrodialogs::MacroWindows>();
    macroDesktop_ = std::make_unique<ProgramMacroDesktop>(engine_.get());
    ExpansionEngine* engine = engine_.get();
    macroWindows_->Translate = [host = macroHost_.get()](int id) { return host->translate(id); };
    macroWindows_->OnShow = [engine] { engine->BeforeModalWindow(); };
    macroWindows_->OnHide = [engine] { engine->AfterModalWindow(); };
    macroWindows_->Scene = [] {
        macrodialogs::PlacementScene scene;
        scene.cursor = QCursor::pos();
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            scene.workAreas << primary->availableGeometry();
            scene.screens << primary->geometry();
        }
        for (const QScreen* s : QGuiApplication::screens()) {
            if (s == QGuiApplication::primaryScreen())
                continue;
            scene.workAreas << s->availableGeometry();
            scene.screens << s->geometry();
        }
        // The foreground window's caret where its program shows it on the
        // accessibility bus; the window is its own top-level owner.
        platform::WindowSystem* ws = platform::windowSystem();
        platform::CaretLocator* locator = platform::caretLocator();
        if (ws && locator) {
            const platform::WindowId fg = ws->foregroundWindow();
            if (const auto frame = locator->windowRect(fg)) {
                scene.target = platform::ToLogicalPixels(*frame);
                scene.rootOwner = scene.target;
            }
            if (const auto caret = locator->accessibleCaret(fg))
                scene.caret = platform::ToLogicalPixels(*caret);
        }
        return scene;
    };
    macroHost_->SetUser(macroWindows_.get());
    macroHost_->SetDesktop(macroDesktop_.get());
    macroServices_ = std::make_unique<ProgramMacroServices>();
    macroServices_->OpenPage = [desktop = macroDesktop_.get()](const QString& url) { return desktop->openDocument(url); };
    macroHost_->SetServices(macroServices_.get());
    macroEditor_ = std::make_unique<macrodialogs::MacroCommandDialogs>();
    macroEditor_->KeyboardLayouts = [desktop = macroDesktop_.get()] { return desktop->keyboardLayoutNames(); };
    macroEditor_->DirectoryLookup = [services = macroServices_.get()](const QString& attribute) {
        return services->directoryAttribute(attribute, QString());
    };
    SetMacroCommandEditor(macroEditor_.get());
}

void EngineLink::SetPhraseStore(PhraseRoot* main)
{
    macroHost_->SetMainFile(main);
    // The editor dialogs offer the loaded autotexts; insert takes one item of
    // an autotext that stands for several phrases or a folder.
    macroEditor_->Autotexts = [main] {
        QStringList list;
        if (main)
            main->GetAutotextList(&list);
        return list;
    };
    macroEditor_->IsMultiAutotext = [main](const QString& autotext) {
        return MainWindow::IsRandomInsertAutotext(main, autotext);
    };
}

EngineLink::~EngineLink()
{
    if (MacroCommandEditor() == macroEditor_.get())
        SetMacroCommandEditor(nullptr);
    macroHost_->SetUser(nullptr);
    macroHost_->SetDesktop(nullptr);
    macroHost_->SetServices(nullptr);
}

void EngineLink::SetProgramDisabledSource(std::function<bool()> programDisabled)
{
    programDisabled_ = std::move(programDisabled);
}

void EngineLink::SetMacroRunner(IMacroRunner* runner)
{
    runner_ = runner;
    engine_->SetMacroRunner(runner);
}

bool EngineLink::HasTarget(NoTarget* why) { return bringTargetBack(why); }

bool EngineLink::targetShown(platform::WindowId target)
{
    platform::WindowSystem* ws = platform::windowSystem();
    return target != 0 && (!ws || (ws->isWindow(target) && ws->windowVisible(target)));
}

bool EngineLink::isOwnWindow(platform::WindowId window)
{
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [window](const QWindow* w) {
        return w->handle() && platform::WindowId(w->winId()) == window;
    });
}

bool EngineLink::otherProgramHasKeyboard()
{
    platform::WindowSystem* ws = platform::windowSystem();
    if (!ws)
        return !IsOwnProcessForeground();
    // Asked of the server, not of the window manager's idea of the active
    // window: that may still name a window that has lost the keyboard, and
    // when the window manager keeps the focus itself no window has it.
    const platform::WindowId focus = ws->focusedWindow();
    return focus != 0 && !isOwnWindow(focus) && ws->isTypingTarget(focus);
}

bool EngineLink::bringTargetBack(NoTarget* why)
{
    if (otherProgramHasKeyboard())
        return true;
    // Without one nothing takes the text: a request is refused, and the
    // insertion stops at its first delivery, as in a pause.
    const platform::WindowId target = engine_->Target().GetWndBeforePopup();
    platform::WindowSystem* ws = platform::windowSystem();
    if (!targetShown(target) || isOwnWindow(target) || (ws && !ws->isTypingTarget(target))) {
        // A window before that is minimised or on another workspace is not
        // brought back from there: the user is told where it is.
        const platform::WindowAway away = target != 0 && ws && ws->isWindow(target) && !isOwnWindow(target)
                                              ? ws->windowAway(target)
                                              : platform::WindowAway::No;
        if (why)
            *why = away == platform::WindowAway::Minimized      ? NoTarget::Minimized
                   : away == platform::WindowAway::OtherDesktop ? NoTarget::OtherDesktop
                                                                : NoTarget::NoWindowBefore;
        return false;
    }
    AppLogger().Add(QStringLiteral("No window of another program has the keyboard: the window before comes back first "
                                   "(%1, the keyboard at %2)")
                        .arg(target)
                        .arg(ws ? ws->focusedWindow() : 0),
                    true, Logger::lcWindows);
    // Seen in front once it has the keyboard, by the server's answer. The
    // whole wait bounded: a window that does not come forward costs at most
    // the toolbar's wait.
    ToolbarTarget window = WindowBefore(target);
    window.InFront = [this, target] {
        platform::WindowSystem* ws = platform::windowSystem();
        return !ws || (ws->focusedWindow() == target && !IsOwnProcessForeground());
    };
    window.ToFront();
    const QDeadlineTimer deadline(kTargetMaxLooks * kTargetLookMs);
    int looks = 0, inFront = 0;
    while (!TargetWaitDone(window, looks, inFront) && !deadline.hasExpired())
        Keyboard::Pause(kTargetLookMs);
    const bool back = inFront >= kTargetSettledLooks;
    if (!back)
        AppLogger().Add(QStringLiteral("The window before did not come back"), true, Logger::lcWindows);
    if (!back && why)
        *why = NoTarget::DidNotComeForward;
    return back;
}

void EngineLink::InsertText(const QString& text, bool restricted)
{
    bringTargetBack();
    if (restricted) {
        engine_->SetMacroRunner(&literal_);
        engine_->InsertText(text);
        engine_->SetMacroRunner(runner_);
        return;
    }
    engine_->InsertText(text);
}

void EngineLink::ExecuteAutotext(const QString& autotext)
{
    bringTargetBack();
    engine_->ExecuteAutotext(autotext);
}

bool EngineLink::IsOwnProcessForeground()
{
    // Asked of the desktop, not of Qt's application state: that stays
    // "active" when the program's focused window (an error box) goes away
    // and the focus passes to another program, and then no key would count
    // until the program's own windows were used again.
    platform::WindowSystem* ws = platform::windowSystem();
    if (!ws)
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    const platform::WindowId foreground = ws->foregroundWindow();
    if (foreground == 0)
        return false;
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow* w : windows) {
        if (w->handle() && w->isVisible() && platform::WindowId(w->winId()) == foreground)
            return true;
    }
    return false;
}

bool EngineLink::IsProgramDisabled()
{
    return programDisabled_ ? programDisabled_() : false;
}

void EngineLink::ChoosePhrase(const std::vector<ItemHandle>& items, const QString& appExe, const QString& title,
                               bool atMouse, std::function<void(ItemHandle)> onChosen)
{
    if (OnChoosePhrase)
        OnChoosePhrase(items, appExe, title, atMouse, std::move(onChosen));
    else
        IExpansionHost::ChoosePhrase(items, appExe, title, atMouse, std::move(onChosen));
}

void EngineLink::ConfirmPhrase(ItemHandle item, const QString& appExe, const QString& title,
                                std::function<void(ItemHandle)> onConfirmed)
{
    if (OnConfirmPhrase)
        OnConfirmPhrase(item, appExe, title, std::move(onConfirmed));
    else
        IExpansionHost::ConfirmPhrase(item, appExe, title, std::move(onConfirmed));
}

bool EngineLink::ProcessPopupKey(quint16 key, bool isChar, quint8 modState, bool& handled)
{
    if (isChar || !OnPopupKey)
        return true;
    return OnPopupKey(key, modState, handled);
}

void EngineLink::ProcessPopupKeyUp(quint16 key)
{
    if (OnPopupKeyUp)
        OnPopupKeyUp(key);
}
