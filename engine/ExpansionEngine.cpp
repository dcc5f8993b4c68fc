#include "engine/ExpansionEngine.h"
#include "foundation/RtfDocument.h"

#include "engine/EventMonitor.h"
#include "engine/HookLink.h"
#include "hook/HookMessages.h"
#include "engine/Keyboard.h"
#include "engine/macro/MacroExpander.h"
#include "engine/macro/MacroHost.h"
#include "foundation/HotkeyWord.h"
#include "foundation/Logger.h"
#include "platform/Platform.h"
#include "platform/VirtualKeys.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

constexpr quint32 kMarker = Keyboard::ExtraInfoMarker;
// How often the end of an insertion looks whether the target has its keys.
constexpr int kDeliveryPollMs = 5;
// After a paste key: how often the engine looks whether the target asked for
// the clipboard's data, and how long without a further read means it has it
// (a program may ask for several formats in turn): a moment where its reads
// named their event's time (a later look for this key, named so, is refused
// once the clipboard moved on), longer than a program pauses between
// formats where one named none or the paste had none of the formats it
// asked for.
constexpr int kFetchPollMs = 2;
constexpr int kFetchQuietMs = 30;
constexpr int kUntimedFetchQuietMs = 300;
// Before a paste key: a clipboard manager fetches each new owner's data as
// the owner changes, so the key waits until the clipboard has had the paste
// for a moment and nobody asked for it for a while (at most the last bound).
constexpr int kOwnerSettleMs = 60;
constexpr int kOwnerQuietMs = 30;
constexpr int kOwnerSettleMaxMs = 500;
// The bound of every paste: how long after its key the target may take to
// fetch it. Until it has, or this passed, nothing else of the phrase goes:
// no later paste replaces it on the clipboard, and no text or key comes
// before it. A paste still unfetched at its bound stops the insertion, and
// the user's clipboard comes back.
constexpr int kPasteFetchMs = 4000;
constexpr int kPasteFetchLookMs = 20;
// How long a paste key waits for the keys held to be up.
constexpr int kKeysUpWaitMs = 1000;
// How often a pause of an insertion looks whether the user pressed Esc.
constexpr int kCancelPollMs = 10;
// How often a long typing run lets the hook's messages (Esc) in.
constexpr int kTypingPumpMs = 10;

QString unescapeMacroText(QString s)
{
    s.replace(QStringLiteral("\\\\\\}"), QStringLiteral("}"));
    s.replace(QStringLiteral("\\\\\\{#"), QStringLiteral("{#"));
    return s;
}

int countNonLineFeeds(const QString& s)
{
    return int(s.size() - s.count(QLatin1Char('\n')));
}

bool isNavigationKey(quint16 key)
{
    switch (key) {
    case platform::VK_LEFT: case platform::VK_RIGHT: case platform::VK_UP: case platform::VK_DOWN:
    case platform::VK_HOME: case platform::VK_END: case platform::VK_PRIOR: case platform::VK_NEXT:
    case platform::VK_DELETE: case platform::VK_ESCAPE: case platform::VK_INSERT:
    case platform::VK_LBUTTON: case platform::VK_RBUTTON: case platform::VK_MBUTTON:
        return true;
    default:
        return false;
    }
}

QClipboard* clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

std::unique_ptr<QMimeData> copyMime(const QMimeData* src)
{
    auto copy = std::make_unique<QMimeData>();
    if (!src)
        return copy;
    for (const QString& format : src->formats())
        copy->setData(format, src->data(format));
    return copy;
}

} // namespace

void LiteralMacroRunner::Run(const QString& text, int level, int mode, bool capitalizeFirst, bool allUpperCase,
                              const QString& suffix, const QString& prefix, macro::MacroSink& sink)
{
    QString t = text;
    if (capitalizeFirst && !t.isEmpty())
        t[0] = t[0].toUpper();
    if (!prefix.isEmpty())
        sink.typeText(prefix, false, true, 0);
    if (mode == 0)
        sink.pasteViaClipboard(t, allUpperCase);
    else
        sink.typeText(t, allUpperCase, true, -1);
    if (!suffix.isEmpty())
        sink.typeText(suffix, false, true, 0);
}

void IExpansionHost::ChoosePhrase(const std::vector<ItemHandle>& items, const QString&, const QString&, bool,
                                  std::function<void(ItemHandle)> onChosen)
{
    // Stand-in until the cursor popup exists: the first item.
    if (!items.empty() && onChosen)
        onChosen(items.front());
}

ExpansionEngine::ExpansionEngine(IExpansionHost* host, IPhraseItems* items, QObject* parent)
    : QObject(parent), m_host(host), fItems(items), m_hk(&HotkeyEngine::Global())
{
    // The phrase store registers its items' hotkeys in the registry.
    if (!store::services().hotkeys)
        store::services().hotkeys = m_hk;
    m_recognizer.SetOnMatch([this](const AutotextMatch& m) { onAutotext(m); });
    m_pendingTimer = new QTimer(this);
    m_pendingTimer->setSingleShot(true);
    connect(m_pendingTimer, &QTimer::timeout, this, [this] { runDeferred(); });
    m_target.OnTargetChanged = [this](platform::WindowId) {
        m_recognizer.Reset();
        if (m_timed)
            m_timed->typedTextLost = true;
    };
}

ExpansionEngine::~ExpansionEngine()
{
    if (m_hk && m_postsForRegistry)
        m_hk->SetThreadPoster({});
    if (m_setCharCallback)
        Keyboard::SetCharCallback({});
}

void ExpansionEngine::SetHookLink(HookLink* link)
{
    m_hook = link;
    if (!link)
        return;
    if (m_hk && !m_hk->HasThreadPoster()) {
        m_hk->SetThreadPoster([link](quint32 m, quintptr w, qintptr l) { link->PostToHook(m, w, l); });
        m_postsForRegistry = true;
    }
    // A real run: the X11 input and window services, unless the program
    // installed its own.
    if (!platform::simulatedInput() || !platform::windowSystem())
        platform::installX11();
    m_target.StartTracking(100);
    // A long typing run lets the hook's messages in now and then, so the
    // user's Esc stops it.
    m_typingPump = std::make_shared<QElapsedTimer>();
    Keyboard::SetCharCallback([timer = m_typingPump] {
        if (timer->isValid() && timer->elapsed() < kTypingPumpMs)
            return;
        timer->start();
        // Keys held back for a batch reach the target before the pause.
        if (auto* in = platform::simulatedInput())
            in->flush();
        Keyboard::NoteEventLoopPass();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    });
    m_setCharCallback = true;
}

void ExpansionEngine::log(const QString& text, int category)
{
    AppLogger().Add(text, true, category);
}

void ExpansionEngine::postHook(quint32 msg, quintptr w, qintptr l)
{
    if (m_hook)
        m_hook->PostToHook(msg, w, l);
    else if (m_hookPoster)
        m_hookPoster(msg, w, l);
}

void ExpansionEngine::waitForHookState(quint8 state)
{
    if (m_hook)
        m_hook->WaitForHookState(state);
}

quint8 ExpansionEngine::modifierState() const
{
    if (m_hook)
        return m_hook->HookModifierState();
    return m_modSource ? m_modSource() : 0;
}

QString ExpansionEngine::windowTitle(platform::WindowId w) const
{
    auto* ws = platform::windowSystem();
    return ws && w ? ws->windowTitle(w).left(513) : QString();
}

bool ExpansionEngine::HandleMessage(const platform::Message& m)
{
    switch (m.msg) {
    case hookmsg::WM_HOTKEY:
        onHotkey(quint16(m.wParam), m.lParam == hookmsg::kKeyInOwnWindow);
        return true;
    case hookmsg::WM_EXECPHRASE:
        onExecutePhrase(m.wParam == 1, ItemHandle::fromMessageParam(m.lParam));
        return true;
    case hookmsg::WM_HOOKPASTE: {
        // Another program's clipboard is read beside the main thread, which
        // never waits for its owner; the text follows the record of the
        // window when it came in time.
        const auto w = platform::WindowId(m.wParam);
        const auto follow = [engine = QPointer<ExpansionEngine>(this), w](const QString& text) {
            if (engine)
                engine->m_target.onHookPaste(w, text);
        };
        if (!m_host->ReadOthersClipboardTextLater(follow)) {
            QClipboard* cb = clipboard();
            follow(cb ? cb->text() : QString());
        }
        return true;
    }
    case hookmsg::WM_WINEVENT:
        m_target.onWindowActivated(platform::WindowId(m.wParam));
        return true;
    case hookmsg::WM_HOOKCHAR:
        onHookCharacter(m.wParam, m.lParam);
        return true;
    case hookmsg::WM_HOOKKEYDOWN:
    case hookmsg::WM_HOOKKEYUP:
        if (m.wParam >= 1 && m.wParam <= 65535)
            processKey(quint16(m.wParam), false, m.msg == hookmsg::WM_HOOKKEYDOWN, (m.lParam & hookmsg::kKeyInjected) != 0,
                       (m.lParam & hookmsg::kKeyInOwnWindow) != 0, (m.lParam & hookmsg::kKeyHeldByBlock) != 0);
        return true;
    default:
        return false;
    }
}

// ---- keystroke processing ----

namespace {

// Characters the user types while an insertion runs reach no autotext; a
// macro that waits for typed characters ({#waitfor -chars}) sees them here.
void feedCharsWait(QChar c)
{
    static QString typed;
    EventMonitor& mon = EventMonitor::Global();
    if (!mon.HasCharsItems()) {
        typed.clear();
        return;
    }
    typed += c;
    if (typed.size() > 256)
        typed.remove(0, typed.size() - 256);
    mon.DoCharsChanged(typed.constData(), int(typed.size()));
}

} // namespace

void ExpansionEngine::onHookCharacter(quintptr ch, qintptr lParam)
{
    if (m_host->IsOwnProcessForeground() || m_host->IsFileBusy() || m_host->IsProgramDisabled()) {
        log(QStringLiteral("Chars processing skipped"), Logger::lcKeys);
        return;
    }
    // The character of a hotkey with Ctrl, Alt or Win is no typing; it may
    // come after the hotkey's own menu opened, whose search must not get it.
    const quint16 word = KeyStateToExShortcut(quint8(lParam & 0xFF), modifierState());
    if ((word & (hkCtrl | hkAlt | hkWin)) && m_hk && m_hk->IsActiveHotkey(word, HotkeyDataState::hdsAny)) {
        log(QStringLiteral("Chars processing skipped"), Logger::lcKeys);
        return;
    }
    // The menu at the caret searches with what is typed: no autotext sees it.
    if (ch <= 0xFFFF && m_host->ProcessPopupChar(QChar(char16_t(ch)), quint16(lParam & 0xFF), modifierState()))
        return;
    const bool result = processKey(quint16(lParam & 0xFF), true, true, false);
    const bool control = ch <= 7 || ch == 11 || ch == 12 || (ch >= 14 && ch <= 31);
    if (!result || control)
        log(QStringLiteral("Chars processing skipped"), Logger::lcKeys);
    if (result && fisPasting && !control && ch <= 0xFFFF)
        feedCharsWait(QChar(char16_t(ch)));
    if (!result || fisPasting || ch > 0xFFFF)
        return;
    if (m_timed) {
        // What the user typed while a timed phrase waits follows its
        // autotext in the target; a control character moved the caret.
        if (ch < 0x20)
            m_timed->typedTextLost = true;
        else
            m_timed->typedSince += QChar(char16_t(ch));
    }
    m_lastCharKey = quint16(lParam & 0xFF);
    m_recognizer.TypeChar(QChar(char16_t(ch)));
    EventMonitor& mon = EventMonitor::Global();
    if (mon.HasCharsItems()) {
        const QStringView typed = m_recognizer.Buffer();
        mon.DoCharsChanged(typed.data(), int(typed.size()));
    }
}

bool ExpansionEngine::processKey(quint16 Key, bool IsChar, bool IsDown, bool IsInjected, bool InOwnWindow,
                                 bool HeldByBlock)
{
    // A key of the keyboard (no button) the insertion's block kept from the
    // target: it follows the phrase.
    const bool hold = HeldByBlock && fisPasting && !IsChar && !IsInjected && Key >= 8 && Key < 256;
    if (IsInjected && Key != platform::VK_LEFT && Key != platform::VK_RIGHT && Key != platform::VK_UP
        && Key != platform::VK_DOWN && Key != platform::VK_HOME && Key != platform::VK_END)
        return false;
    // Key values are not logged: they would record what the user types.
    if (IsChar)
        log(QStringLiteral("ProcKey -> Char"), Logger::lcKeys);
    else
        log(QStringLiteral("ProcKey -> %1Key%2").arg(IsInjected ? QStringLiteral("Injected ") : QString(),
                                                      IsDown ? QStringLiteral("Down") : QStringLiteral("Up")),
            Logger::lcKeys);
    bool Handled = false;
    if (!IsChar && !IsInjected && Key < 256)
        m_keysDown[Key] = IsDown;
    if (!IsChar && !IsDown) {
        if (hold)
            m_userKeys.Hold(quint8(Key), false);
        if (m_timed && m_timed->acted && Key == m_timed->actKey)
            timedDecide(true, "the user acted");
        if (m_pendingAction && Key == m_pendingKey)
            QTimer::singleShot(0, this, [this] { runDeferred(); });
        m_host->ProcessPopupKeyUp(Key);
        EventMonitor::Global().DoInputChanged(Key);
        return true;
    }
    if (IsInjected)
        return false;
    if (!IsChar && m_timed)
        timedKeyDown(Key);
    if (!IsChar && isNavigationKey(Key))
        m_recognizer.Reset();
    bool Result = m_host->ProcessPopupKey(Key, IsChar, modifierState(), Handled);
    if (Key == platform::VK_ESCAPE) {
        // A window the insertion waits on (a macro's input, calendar or
        // fill-in window, its phrase menu) is ended by its own answer: an
        // Escape that closed a menu, a drop-down list or a completer of that
        // window cancels nothing, and its own Escape cancels through it.
        if (m_target.ModalWindowCount() == 0)
            SetPasteCanceled(true);
        Handled = true;
        CountUserAction();
        m_target.ResetTargetInput();
    }
    // In the program's own windows the hook's grabs stand aside, so a
    // hotkey's key reaches the focused field; onHotkey hands the word to the
    // shown page there too.
    if (!Handled) {
        if (IsChar) {
            // The key-down of a hotkey already posted WM_HOTKEY; a character
            // the hook reports for the same key must not post it again (nor
            // count as typed text).
            const quint16 word = KeyStateToExShortcut(quint8(Key & 0xFF), modifierState());
            if (m_hk && m_hk->IsActiveHotkey(word, HotkeyDataState::hdsAny))
                Result = false;
        } else {
            Result = CheckHotkey(quint8(Key & 0xFF), modifierState(), Handled, InOwnWindow);
        }
    }
    if (hold)
        m_userKeys.Hold(quint8(Key), true, Handled);
    return Result;
}

bool ExpansionEngine::CheckHotkey(quint8 Key, quint8 ModState, bool& Handled, bool InOwnWindow)
{
    const quint16 word = KeyStateToExShortcut(Key, ModState);
    Handled = m_hk && m_hk->IsActiveHotkey(word, HotkeyDataState::hdsAny);
    if (Handled) {
        if (m_mainQueue)
            m_mainQueue->post(hookmsg::WM_HOTKEY, word, InOwnWindow ? hookmsg::kKeyInOwnWindow : 0);
        else
            QMetaObject::invokeMethod(this, [this, word, InOwnWindow] { onHotkey(word, InOwnWindow); },
                                      Qt::QueuedConnection);
    }
    return !Handled;
}

void ExpansionEngine::CountUserAction()
{
    ++fUserActionsCount;
    if (fUserActionsCount == -1)
        fUserActionsCount = 0;
    if (m_timed)
        timedUserAction(0);
}

void ExpansionEngine::filterForTarget(std::vector<ItemHandle>& list, AutoWordRec& rec, const QString& title)
{
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (!fItems->CanPasteToApp(list[i], rec.AppExe, title)) {
            m_host->RememberFirstEditorItem(list[i]);
            list.erase(list.begin() + i);
        }
    }
}

void ExpansionEngine::onHotkey(quint16 word, bool inOwnWindow)
{
    CountUserAction();
    log(QStringLiteral("Hotkey catched: ") + ExShortcutToText(word), Logger::lcKeys);
    if (!m_host->HasMainFile()) {
        log(QStringLiteral("Hotkey not carried out: no phrase file is loaded"), Logger::lcKeys);
        return;
    }
    // A key the grabs stood aside for went to a window of the program's own
    // (the user went there during the insertion, which stops): it was typed
    // there, and fires nothing.
    if (inOwnWindow && fisPasting) {
        log(QStringLiteral("Hotkey not carried out: its key went to a window of the program's own"), Logger::lcKeys);
        return;
    }
    // The grabs took it while an insertion runs or waits for its key's
    // release: it fires after that one, and after those held before it.
    if (!inOwnWindow && (fisPasting || m_pendingAction || m_heldCount > 0)) {
        holdHotkey(word);
        return;
    }
    fireHotkey(word, inOwnWindow);
}

void ExpansionEngine::holdHotkey(quint16 word)
{
    if (m_heldCount == kHeldHotkeys) {
        log(QStringLiteral("Hotkey dropped: too many wait for the running insertion"), Logger::lcKeys);
        return;
    }
    m_heldHotkeys[(m_heldFirst + m_heldCount) % kHeldHotkeys] = word;
    ++m_heldCount;
    log(QStringLiteral("Hotkey held until the running insertion ends"), Logger::lcKeys);
    fireHeldHotkeysLater();
}

void ExpansionEngine::fireHeldHotkeysLater()
{
    if (m_heldCount > 0)
        QTimer::singleShot(0, this, [this] { fireHeldHotkey(); });
}

void ExpansionEngine::fireHeldHotkey()
{
    if (m_heldCount == 0 || fisPasting || m_pendingAction || !m_running.empty())
        return;
    const quint16 word = m_heldHotkeys[m_heldFirst];
    m_heldFirst = (m_heldFirst + 1) % kHeldHotkeys;
    --m_heldCount;
    // It was meant for the window in front when it was pressed: with a
    // window of the program's own in front now it would go to that window
    // (a page, the Shortcut field) instead.
    if (m_host->IsOwnProcessForeground())
        log(QStringLiteral("Held hotkey dropped: a window of the program has the focus: ") + ExShortcutToText(word),
            Logger::lcKeys);
    else if (m_host->HasMainFile()) {
        log(QStringLiteral("Held hotkey fires: ") + ExShortcutToText(word), Logger::lcKeys);
        fireHotkey(word, false);
    }
    // Unless it started an insertion (whose end asks again), the next one.
    fireHeldHotkeysLater();
}

void ExpansionEngine::fireHotkey(quint16 word, bool inOwnWindow)
{
    // A key typed into the program's own window never fires, though another
    // window may be in front by now: it was typed there already.
    if (inOwnWindow || m_host->IsOwnProcessForeground()) {
        log(QStringLiteral("Hotkey handed to the program's own window"), Logger::lcKeys);
        m_host->PassHotkeyToFrame(word);
        return;
    }
    if (m_host->HandleProgramHotkey(word))
        return;
    if (m_host->IsFileBusy() || m_host->IsProgramDisabled()) {
        log(QStringLiteral("Hotkey not carried out: %1")
                .arg(m_host->IsFileBusy() ? QStringLiteral("a phrase file is being loaded or saved")
                                          : QStringLiteral("the program is switched off")),
            Logger::lcKeys);
        return;
    }
    std::vector<ItemHandle> list;
    if (m_hk)
        m_hk->FindActiveHotkeys(word, list);
    if (list.empty()) {
        log(QStringLiteral("Hotkey not carried out: no phrase is on it any more"), Logger::lcKeys);
        return;
    }
    quint8 vk = 0, keyState = 0;
    ExShortcutToKeyState(word, vk, keyState);
    const bool mouseHotkey = vk == 1 || vk == 2 || vk == 4;
    m_host->ResetCursorPopupInfo();
    PopupOrigin = false;
    AutoWordRec* rec = m_target.GetTargetWindowRecord();
    if (!rec) {
        log(QStringLiteral("Hotkey not carried out: no window to insert into"), Logger::lcKeys);
        return;
    }
    const QString title = windowTitle(rec->MainWindow);
    const QString app = rec->AppExe;
    filterForTarget(list, *rec, title);
    if (list.empty())
        log(QStringLiteral("Hotkey not carried out: its phrases are not for this program"), Logger::lcKeys);
    // The slot lists the phrases in the order they were registered, which
    // follows loads and edits: the choice shows them as the tree does, so
    // their item keys stay the same.
    if (list.size() > 1)
        fItems->SortInTreeOrder(list);
    // The chosen phrase, like a hotkey's only one, goes in once the hotkey's
    // key or button is up: a choice made at once must not type while it is
    // held, and a button's grab holds the pointer until then.
    const quint16 key = vk;
    auto insert = [this, key, mouseHotkey](ItemHandle item) {
        deferUntilKeyUp(key, item, [this, item, mouseHotkey] { ExecPhraseInsert(item, mouseHotkey); });
    };
    if (list.size() == 1)
        insert(list.front());
    else if (list.size() > 1)
        m_host->ChoosePhrase(list, app, title, mouseHotkey, insert);
}

void ExpansionEngine::onAutotext(const AutotextMatch& m)
{
    std::vector<ItemHandle> list = m.Items;
    AutoWordRec* rec = m_target.GetTargetWindowRecord();
    QString title, app;
    if (rec) {
        title = windowTitle(rec->MainWindow);
        app = rec->AppExe;
        filterForTarget(list, *rec, title);
    }
    if (list.empty())
        return;
    CountUserAction();
    // The character's handler returns first; the insertion runs next.
    const quint16 key = m_lastCharKey;
    auto insert = [this, key, m](ItemHandle item) {
        deferUntilKeyUp(key, item, [this, item, m] { ExecAutotextInsert(item, m); });
    };
    // Several phrases, or a folder's menu, are a choice anyway; one phrase
    // that goes in only when the user confirms it is offered alone (the
    // typed text stays until then).
    const bool confirm = list.size() == 1
                         && std::find(m.ConfirmItems.begin(), m.ConfirmItems.end(), list.front()) != m.ConfirmItems.end()
                         && fItems->Kind(list.front()) != ItemKind::Folder;
    if (confirm) {
        log(QStringLiteral("Autotext offered for confirmation"), Logger::lcKeys);
        m_host->ConfirmPhrase(list.front(), app, title, insert);
        return;
    }
    // A phrase with timing on waits (the typed text stays until it goes in).
    if (list.size() == 1 && fItems->TimingEnabled(list.front())) {
        startTimed(list.front(), &m);
        return;
    }
    if (list.size() == 1)
        insert(list.front());
    else
        m_host->ChoosePhrase(list, app, title, false, insert);
}

void ExpansionEngine::startTimed(ItemHandle item, const AutotextMatch* match)
{
    if (m_timed)
        log(QStringLiteral("Timed phrase skipped: another one"), Logger::lcKeys);
    TimedPhrase t;
    t.item = item;
    t.typed = match != nullptr;
    if (match)
        t.match = *match;
    t.type = fItems->TimingType(item);
    t.closingKey = match ? m_lastCharKey : 0;
    t.id = ++m_timedIds;
    m_timed = std::move(t);
    const int interval = qMax(0, fItems->TimingInterval(item));
    log(QStringLiteral("Timed phrase waits %1 ms, type %2").arg(interval).arg(m_timed->type), Logger::lcKeys);
    auto expired = [this, id = m_timed->id] {
        if (m_timed && m_timed->id == id && !m_timed->acted)
            timedDecide(m_timed->type == 0, "interval passed");
    };
    if (m_runLater)
        m_runLater(interval, std::move(expired));
    else
        QTimer::singleShot(interval, this, std::move(expired));
}

void ExpansionEngine::timedKeyDown(quint16 key)
{
    // After these the caret need not follow the typed autotext any more.
    if (isNavigationKey(key) || key == platform::VK_BACK || key == platform::VK_ESCAPE)
        m_timed->typedTextLost = true;
    timedUserAction(key);
}

void ExpansionEngine::timedUserAction(quint16 key)
{
    if (!m_timed || m_timed->acted)
        return;
    if (m_timed->type == 0) {
        timedDecide(false, "the user acted");
        return;
    }
    // The phrase goes in once the key is up, after what it typed.
    m_timed->acted = true;
    m_timed->actKey = key;
    if (key == 0)
        timedDecide(true, "the user acted");
}

void ExpansionEngine::timedDecide(bool insert, const char* why)
{
    if (!m_timed)
        return;
    TimedPhrase t = std::move(*m_timed);
    m_timed.reset();
    // A typed autotext is replaced only while the caret still follows it.
    if (insert && t.typed && t.typedTextLost)
        insert = false;
    log(QStringLiteral("Timed phrase %1: %2").arg(insert ? QStringLiteral("inserted") : QStringLiteral("skipped"),
                                                   QLatin1String(why)),
        Logger::lcKeys);
    if (!insert)
        return;
    if (!t.typed) {
        deferUntilKeyUp(0, t.item, [this, item = t.item] { ExecPhraseInsert(item, false); });
        return;
    }
    // What the user typed after the autotext is removed with it and typed
    // again after the phrase.
    t.match.Backspaces += int(t.typedSince.size());
    t.match.Suffix += t.typedSince;
    deferUntilKeyUp(t.acted ? 0 : t.closingKey, t.item,
                    [this, item = t.item, m = std::move(t.match)] { ExecAutotextInsert(item, m); });
}

void ExpansionEngine::deferUntilKeyUp(quint16 key, ItemHandle item, std::function<void()> action)
{
    m_pendingKey = key;
    m_pendingItem = item;
    m_pendingAction = std::move(action);
    // Without a key to wait for, right after the handler returns; else at
    // the key's release, or after half a second at the latest.
    const bool held = key != 0 && key < 256 && m_keysDown[key];
    m_pendingTimer->start(held ? 500 : 0);
}

std::function<void()> ExpansionEngine::takeDeferred()
{
    m_pendingTimer->stop();
    auto action = std::exchange(m_pendingAction, nullptr);
    m_pendingKey = 0;
    m_pendingItem = nullptr;
    return action;
}

void ExpansionEngine::runDeferred()
{
    if (auto action = takeDeferred())
        action();
    fireHeldHotkeysLater();
}

class ExpansionEngine::RunningScope {
public:
    RunningScope(std::vector<RunningItem>& running, ItemHandle item) : m_running(running), m_slot(running.size())
    {
        m_running.push_back({item});
    }
    ~RunningScope() { m_running.pop_back(); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
    // The item left the tree since the scope began.
    bool gone() const { return m_running[m_slot].gone; }

private:
    std::vector<RunningItem>& m_running;
    size_t m_slot;
};

void ExpansionEngine::ForgetItems(const std::function<bool(ItemHandle)>& gone)
{
    // The running insertion: once one of its items went it reads none of
    // them again, and (unless its own macro removed it) types nothing more.
    for (RunningItem& r : m_running) {
        if (r.gone || !gone(r.item))
            continue;
        r.gone = true;
        if (r.item == m_insertingItem)
            m_insertingItem = nullptr;
        if (!m_ownRemoval && !fPasteCanceled) {
            log(QStringLiteral("Insertion ended: its item went"), Logger::lcKeys);
            SetPasteCanceled(true);
        }
    }
    if (m_lastInserted && gone(m_lastInserted))
        m_lastInserted = nullptr;
    if (m_timed && gone(m_timed->item)) {
        log(QStringLiteral("Timed phrase dropped: its item went"), Logger::lcKeys);
        m_timed.reset();
    }
    if (m_pendingAction && m_pendingItem && gone(m_pendingItem)) {
        log(QStringLiteral("Insertion dropped: its item went"), Logger::lcKeys);
        takeDeferred();
        fireHeldHotkeysLater();
    }
}

// ---- insertion ----

void ExpansionEngine::SetPasting(bool Value)
{
    fisPasting = Value;
    if (Value)
        m_pasteStopped = false;
    m_ownLookValid = false;
    postHook(hookmsg::WM_BLOCKKEYBORD, Value ? 1 : 0, 0);
}

bool ExpansionEngine::stopIfOwnWindowInFront()
{
    if (fPasteCanceled)
        return true;
    // The windows the insertion opens itself (a macro's input window) have
    // the focus by right.
    if (!fisPasting || m_target.ModalWindowCount() > 0 || !ownWindowInFront())
        return false;
    log(QStringLiteral("Insertion stopped: a window of the program has the focus"), Logger::lcKeys);
    SetPasteCanceled(true);
    return true;
}

bool ExpansionEngine::ownWindowInFront()
{
    // One look at the server serves the deliveries that follow it while the
    // insertion lets no event in (a typed autotext's backspaces, then the
    // phrase's text; a key command between two texts): the user reaches a
    // window of the program while the insertion waits, and is seen at the
    // first delivery after a pause, a macro's wait, the typing pump's look
    // at the hook's messages or a macro's window.
    const quint64 passes = Keyboard::EventLoopPasses();
    if (!m_ownLookValid || passes != m_ownLookPasses) {
        m_ownInFront = m_host->IsOwnProcessForeground();
        m_ownLookPasses = passes;
        m_ownLookValid = true;
    }
    return m_ownInFront;
}

void ExpansionEngine::SetPasteCanceled(bool Value)
{
    fPasteCanceled = Value;
    // The typing loops stop before their next character; a new insertion
    // starts with both cleared.
    Keyboard::TypingStopFlag = Value;
    if (Value) {
        postHook(hookmsg::WM_BLOCKKEYBORD, 0, 0);
        // The user types on freely from now on: what the block held goes
        // first.
        if (!m_userKeys.Empty())
            m_userKeys.SendAll(kMarker);
    }
    // What waited behind a cancelled insertion (Esc, an end) goes with it.
    if (Value && m_heldCount > 0) {
        log(QStringLiteral("Held hotkeys dropped: the insertion was cancelled"), Logger::lcKeys);
        m_heldCount = 0;
    }
}

void ExpansionEngine::BeforeModalWindow()
{
    m_target.IncModalWindowCount();
    postHook(hookmsg::WM_BLOCKKEYBORD, 0, 0);
}

void ExpansionEngine::AfterModalWindow()
{
    // A cancelled insertion leaves the user's keyboard free.
    if (!fPasteCanceled)
        postHook(hookmsg::WM_BLOCKKEYBORD, 1, 0);
    Keyboard::ReleaseModifiersAndFocus(m_target.GetWndBeforePopup(), 150, true, false, ForceFocus);
    m_target.DecModalWindowCount();
    m_ownLookValid = false;
}

void ExpansionEngine::ExecPhraseInsert(ItemHandle Data, bool MouseHotkey)
{
    log(QStringLiteral("ExecPhraseInsert"), Logger::lcStats);
    if (!Data)
        return;
    if (fItems->Kind(Data) == ItemKind::Folder) {
        PopupOrigin = true;
        AutoWordRec* rec = m_target.GetTargetWindowRecord();
        if (rec)
            m_host->ShowFolderPopup(Data, rec->AppExe, windowTitle(rec->MainWindow), MouseHotkey);
        PasteWithoutFormat = false;
        return;
    }
    runInsertion(Data, nullptr);
}

void ExpansionEngine::ExecAutotextInsert(ItemHandle Data, const AutotextMatch& match)
{
    if (!Data || fisPasting)
        return;
    if (fItems->Kind(Data) == ItemKind::Folder) {
        ExecPhraseInsert(Data, false);
        return;
    }
    runInsertion(Data, &match);
}

void ExpansionEngine::runInsertion(ItemHandle Data, const AutotextMatch* match)
{
    const ItemKind kind = fItems->Kind(Data);
    if (kind == ItemKind::Other || kind == ItemKind::Folder) {
        PasteWithoutFormat = false;
        return;
    }
    m_host->PlayEventSound(0);
    QElapsedTimer elapsed;
    elapsed.start();
    log(QStringLiteral("Checking phrases to paste"), Logger::lcStats);
    // The pauses below run the event loop, where the phrase may leave the
    // tree (a reload, an import): from then on Data points nowhere.
    RunningScope running(m_running, Data);
    SetPasting(true);
    try {
        waitForHookState(1);
        if (m_typingPump)
            m_typingPump->start();
        try {
            m_host->ClosePopups();
            const int delay = (lastPopup != 0 || PopupOrigin) ? PopupPasteDelay : PasteDelay;
            Keyboard::ReleaseModifiersAndFocus(m_target.GetWndBeforePopup(), delay, true, false, ForceFocus);
        } catch (const std::exception& e) {
            log(QStringLiteral("Error occured while pasting from popup: %1\r\nErrorCode: #44").arg(QString::fromUtf8(e.what())),
                Logger::lcExceptions);
        }
        log(QStringLiteral("Pasting to window: %1").arg(quint64(m_target.GetWndBeforePopup()), 8, 16, QLatin1Char('0')),
            Logger::lcGeneral);
        m_host->ResetCursorPopupInfo();
        lastPopup = 0;
        PopupOrigin = false;
        log(QStringLiteral("Preparing to paste: %1").arg(elapsed.elapsed()), Logger::lcStats);

        m_runner->BeginMacroExpansion();
        try {
            SetPasteCanceled(false);
            if (running.gone()) {
                log(QStringLiteral("Insertion ended: its item went"), Logger::lcKeys);
                SetPasteCanceled(true);
            }
            TypedCharCount = 0;
            InsertedCharCount = 0;
            CursorMarkerCount = -1;
            bool capitalize = false, upper = false;
            QString suffix;
            if (match && !stopIfOwnWindowInFront()) {
                // A paste of the insertion before this one goes in first.
                awaitPasteTaken();
                // The typed autotext (and its closing character) goes first;
                // the keys leave with the phrase's first ones.
                platform::InputBatch batch(match->Backspaces > 0 ? platform::simulatedInput() : nullptr);
                for (int i = 0; i < match->Backspaces && !fPasteCanceled; ++i) {
                    Keyboard::SendKeys({platform::VK_BACK}, true, kMarker);
                    Keyboard::SendKeys({platform::VK_BACK}, false, kMarker);
                }
                capitalize = match->CapitalizeFirst;
                upper = match->AllUpperCase;
                suffix = match->Suffix;
            }
            if (!fPasteCanceled) {
                m_insertingItem = Data;
                m_insertingAutotext = match ? match->TypedText : QString();
                InsertPhraseByFormat(Data, capitalize, upper, suffix, QString());
                m_insertingItem = nullptr;
                m_insertingAutotext.clear();
            }
            if (CursorMarkerCount > 0 && !stopIfOwnWindowInFront()) {
                SimRec rec;
                ParseKeyCommand(QStringLiteral("LEFT -count %1").arg(CursorMarkerCount), rec);
                if (awaitPasteTaken() && !fPasteCanceled)
                    SendSimRecs(&rec);
            }
        } catch (...) {
            m_insertingItem = nullptr;
            m_insertingAutotext.clear();
            m_runner->EndMacroExpansion();
            throw;
        }
        m_runner->EndMacroExpansion();
        if (!fPasteCanceled && !running.gone())
            m_lastInserted = Data;
        log(QStringLiteral("Paste finished in: %1").arg(elapsed.elapsed()), Logger::lcStats);
    } catch (const std::exception& e) {
        log(QStringLiteral("Error occured while pasting a phrase: %1\r\nErrorCode: #10").arg(QString::fromUtf8(e.what())),
            Logger::lcExceptions);
    }
    sendUserKeys();
    restoreClipboard();
    SetPasting(false);
    m_target.SetModalWindowCount(0);
    PasteWithoutFormat = false;
    // What the insertion changed is saved once the keyboard is the user's
    // again: the save may ask how to merge what another copy stored.
    fItems->AcceptChanges();
    fireHeldHotkeysLater();
}

void ExpansionEngine::InsertPhraseByFormat(ItemHandle Phrase, bool CapitalizeFirst, bool AllUpperCase,
                                            const QString& Suffix, const QString& Prefix, int Level)
{
    if (Level > macro::MacroExpander::kMaxLevel)
        return;
    const ItemKind kind = fItems->Kind(Phrase);
    if (kind != ItemKind::Phrase && kind != ItemKind::Variable && kind != ItemKind::Snippet)
        return;
    // The item is read here, before anything is delivered; its macros run
    // on the text taken and may pause, where the item can go.
    RunningScope running(m_running, Phrase);
    if (!fItems->IsRich(Phrase, PasteWithoutFormat)) {
        const int mode = fItems->PasteType(Phrase) == 1 ? 1 : 0;
        m_runner->Run(fItems->PlainText(Phrase), Level, mode, CapitalizeFirst, AllUpperCase, Suffix, Prefix, *this);
        if (kind == ItemKind::Variable && !running.gone())
            fItems->CountOn(Phrase);
        return;
    }
    // Each format with its value macros replaced by the matching expander.
    const FormattedContent c = fItems->RichContent(Phrase);
    const auto expand = [&](const QString& text, CopyFormat format) {
        return c.Literal ? text : m_runner->ExpandForCopy(text, format, Level);
    };
    const QString plain = expand(c.Plain, CopyFormat::Text);
    const QString rtf = expand(c.Rtf, CopyFormat::Rtf);
    const QString html = expand(c.Html, CopyFormat::Html);
    // A macro of the phrase that failed with its message stopped it there.
    if (!c.Literal && m_runner->pasteCanceled())
        return;
    m_pastePicture = c.Picture;
    PasteViaClipboard(plain, rtf, html, c.HasStream, c.ViewMode == 0 ? 1 : c.ViewMode, Suffix, Prefix, false);
    m_pastePicture = QImage();
}

bool ExpansionEngine::ClipboardHoldsOwnPaste() const
{
    QClipboard* cb = clipboard();
    return cb && m_ownPaste && cb->mimeData() == m_ownPaste.data();
}

QString ExpansionEngine::UserClipboardText() const
{
    // While the engine's own paste is on the clipboard the user's text is
    // the one it replaced; anything put there since (a macro's copy or its
    // own clipboard text) is what the clipboard holds now.
    if (m_clipboardSaved && m_savedClipboard && ClipboardHoldsOwnPaste())
        return m_savedClipboard->text();
    if (std::optional<QString> others = m_host->OthersClipboardText())
        return *others;
    QClipboard* cb = clipboard();
    return cb ? cb->text() : QString();
}

void ExpansionEngine::saveReplacedClipboard()
{
    QClipboard* cb = clipboard();
    if (!cb || ClipboardHoldsOwnPaste())
        return;
    // What the engine is about to replace: the user's clipboard, or what a
    // macro command put there meanwhile. Another program's is read by the
    // host within the paste's deadline and bounds; what did not come cannot
    // be given back, and the clipboard gets back what did (left empty when
    // nothing did), so the phrase does not stay on it either way.
    QString notKept;
    std::unique_ptr<QMimeData> others = m_host->ReadOthersClipboard(&notKept);
    if (!notKept.isEmpty())
        log(QStringLiteral("The clipboard cannot be given back whole after the paste (%1): it gets back %2")
                .arg(notKept,
                     others && !others->formats().isEmpty() ? QStringLiteral("what came: %1")
                                                                  .arg(others->formats().join(QStringLiteral(", ")))
                                                            : QStringLiteral("nothing, it is left empty")),
            Logger::lcClipboard);
    m_savedClipboard = others ? std::move(others) : copyMime(cb->mimeData());
    m_clipboardSaved = true;
}

bool ExpansionEngine::PutPasteOnClipboard(QMimeData* data)
{
    std::unique_ptr<QMimeData> mime(data);
    QClipboard* cb = clipboard();
    if (!cb)
        return false;
    // A paste before it keeps the clipboard until the target took it; one
    // the target did not take in time stopped the insertion, which pastes
    // nothing more.
    if (!awaitPasteTaken())
        return true;
    saveReplacedClipboard();
    m_host->SkipNextClipboardChange();
    m_ownPaste = mime.get();
    if (auto* ws = platform::windowSystem())
        ws->clipboardChanging(mime.get());
    cb->setMimeData(mime.release());
    startPasteHandover();
    m_macroPasteKeyDue = true;
    return true;
}

void ExpansionEngine::startPasteHandover()
{
    m_paste = PasteHandover();
    m_paste.sincePut.start();
}

bool ExpansionEngine::sendPasteKey(const std::function<void()>& keys, int settleMs)
{
    m_paste.keyDue = true;
    m_paste.keys = keys;
    m_paste.settleMs = settleMs;
    const bool sent = sendDuePasteKey();
    // The keys may refer to the caller's own data.
    m_paste.keys = nullptr;
    m_paste.keyDue = false;
    return sent;
}

bool ExpansionEngine::sendDuePasteKey()
{
    auto* ws = platform::windowSystem();
    if (ws && ws->clipboardRequests() >= 0) {
        // A clipboard manager's fetch as the owner changed is over before
        // the key: every read after it answers the key.
        int seen = ws->clipboardRequests();
        QElapsedTimer quiet;
        quiet.start();
        while (m_paste.keyDue && !fPasteCanceled && m_paste.sincePut.elapsed() < kOwnerSettleMaxMs
               && (m_paste.sincePut.elapsed() < kOwnerSettleMs || quiet.elapsed() < kOwnerQuietMs)) {
            Keyboard::Pause(kFetchPollMs);
            if (const int now = ws->clipboardRequests(); now != seen) {
                seen = now;
                quiet.start();
            }
        }
        // An insertion that came in meanwhile sent it, or found the paste
        // gone and stopped.
        if (!m_paste.keyDue)
            return !fPasteCanceled;
    }
    const std::function<void()> keys = std::exchange(m_paste.keys, nullptr);
    m_paste.keyDue = false;
    if (fPasteCanceled)
        return false;
    waitForKeysUp();
    // The clipboard is looked at just before the key: what the user copied
    // since the engine put its paste there is never pasted in its place.
    if (!ClipboardHoldsOwnPaste() || (ws && ws->ownsClipboard() == 0)) {
        log(QStringLiteral("Paste key not sent: the clipboard no longer holds the paste"), Logger::lcClipboard);
        m_paste = PasteHandover();
        SetPasteCanceled(true);
        m_host->PasteNotSent();
        return false;
    }
    m_paste.mark = ws ? ws->clipboardRequests() : -1;
    const bool tellsWhoAsks = m_paste.mark >= 0 && ws->clipboardReadsSince(m_paste.mark).has_value();
    if (keys)
        keys();
    if (auto* in = platform::simulatedInput())
        in->flush();
    if (!tellsWhoAsks) {
        // Nothing tells when the target has it: it gets the settle time.
        Keyboard::Pause(m_paste.settleMs);
        return true;
    }
    m_paste.keySent = true;
    m_paste.sinceKey.start();
    return true;
}

bool ExpansionEngine::pasteTaken()
{
    if (!m_paste.keySent)
        return true;
    auto* ws = platform::windowSystem();
    const std::optional<platform::ClipboardReads> reads = ws ? ws->clipboardReadsSince(m_paste.mark) : std::nullopt;
    if (!reads)
        return true;
    if (reads->requests != m_paste.reads.requests) {
        m_paste.reads = *reads;
        m_paste.sinceRead.start();
        return false;
    }
    if (reads->requests == 0)
        return false;
    // A target that got nothing may ask again for another format.
    const bool gotNothing = reads->lacking == reads->requests;
    if (m_paste.sinceRead.elapsed() < (reads->untimed || gotNothing ? kUntimedFetchQuietMs : kFetchQuietMs))
        return false;
    log(QStringLiteral("Clipboard taken by the target after %1 ms").arg(m_paste.sinceKey.elapsed()), Logger::lcClipboard);
    if (gotNothing) {
        // It could not take the paste: the phrase goes on without it.
        const bool picture = m_ownPaste && m_ownPaste->hasImage();
        log(QStringLiteral("The target asked only for formats the paste does not have (it has %1): it took nothing of it")
                .arg(m_ownPaste ? m_ownPaste->formats().join(QStringLiteral(", ")) : QString()),
            Logger::lcClipboard);
        if (picture)
            m_host->PastePictureRefused();
    }
    m_paste.keySent = false;
    return true;
}

bool ExpansionEngine::awaitPasteTaken()
{
    // A paste before this delivery went unfetched at its bound, or was lost,
    // while this insertion ran (the one before it may have put it there).
    if (m_pasteStopped) {
        SetPasteCanceled(true);
        return false;
    }
    // The paste of an insertion this one came in during waits for its key.
    if (m_paste.keyDue && !sendDuePasteKey())
        return false;
    while (!pasteTaken()) {
        if (fPasteCanceled)
            return false;
        if (!ClipboardHoldsOwnPaste()) {
            // Read before the user copied: the target has it.
            if (m_paste.reads.requests > 0) {
                m_paste.keySent = false;
                return true;
            }
            pasteLost();
            return false;
        }
        if (m_paste.sinceKey.elapsed() >= kPasteFetchMs) {
            pasteMissed();
            return false;
        }
        Keyboard::Pause(kFetchPollMs);
        if (m_pasteStopped) {
            // The timer of the insertion before found the paste missed or lost.
            SetPasteCanceled(true);
            return false;
        }
    }
    return true;
}

void ExpansionEngine::pasteMissed()
{
    log(QStringLiteral("Clipboard not asked for by the target within %1 ms: the insertion stops, the clipboard "
                       "comes back")
            .arg(kPasteFetchMs),
        Logger::lcClipboard);
    giveClipboardBack();
    if (fisPasting) {
        m_pasteStopped = true;
        SetPasteCanceled(true);
    }
    m_host->PasteNotTaken(kPasteFetchMs / 1000);
}

void ExpansionEngine::pasteLost()
{
    log(QStringLiteral("Something else was copied before the target asked for the paste: the copy stays, the "
                       "insertion stops"),
        Logger::lcClipboard);
    if (m_restoreTimer)
        m_restoreTimer->stop();
    // What the paste replaced is not given back over the user's new copy.
    m_paste = PasteHandover();
    m_clipboardSaved = false;
    m_savedClipboard.reset();
    m_ownPaste.clear();
    if (fisPasting) {
        m_pasteStopped = true;
        SetPasteCanceled(true);
    }
    m_host->PasteNotSent();
}

void ExpansionEngine::restoreClipboard()
{
    m_macroPasteKeyDue = false;
    if (!m_clipboardSaved)
        return;
    // A paste the target has not taken yet stays on the clipboard until it
    // has (a busy target asks after the phrase is done, or after Esc), or
    // its bound passed, without holding the end of the insertion or the
    // user's keyboard.
    if (m_paste.keySent && !pasteTaken()) {
        if (!ClipboardHoldsOwnPaste() && m_paste.reads.requests == 0)
            pasteLost();
        else if (!ClipboardHoldsOwnPaste())
            giveClipboardBack();
        else if (m_paste.sinceKey.elapsed() < kPasteFetchMs)
            restoreAfterFetch();
        else
            pasteMissed();
        return;
    }
    giveClipboardBack();
}

void ExpansionEngine::giveClipboardBack()
{
    if (m_restoreTimer)
        m_restoreTimer->stop();
    m_paste = PasteHandover();
    if (!m_clipboardSaved)
        return;
    m_clipboardSaved = false;
    QClipboard* cb = clipboard();
    // Only the engine's own paste is replaced: what a macro command or the
    // target put on the clipboard after it stays.
    if (cb && m_savedClipboard && ClipboardHoldsOwnPaste()) {
        m_host->SkipNextClipboardChange();
        // A late request for the paste gets nothing, never this.
        if (auto* ws = platform::windowSystem())
            ws->clipboardChanging(nullptr);
        if (m_savedClipboard->formats().isEmpty())
            cb->clear();
        else
            cb->setMimeData(m_savedClipboard.release());
    }
    m_savedClipboard.reset();
    m_ownPaste.clear();
}

void ExpansionEngine::GiveClipboardBack()
{
    m_macroPasteKeyDue = false;
    if (m_clipboardSaved && m_paste.keySent)
        log(QStringLiteral("The program ends: the clipboard comes back before the target asked for the paste"),
            Logger::lcClipboard);
    giveClipboardBack();
}

void ExpansionEngine::restoreAfterFetch()
{
    if (!m_restoreTimer) {
        m_restoreTimer = new QTimer(this);
        m_restoreTimer->setInterval(kPasteFetchLookMs);
        connect(m_restoreTimer, &QTimer::timeout, this, [this] {
            // Given back already, or a newer paste waits for its key (the
            // insertion that put it decides at its end).
            if (!m_clipboardSaved || !m_paste.keySent) {
                m_restoreTimer->stop();
                return;
            }
            if (pasteTaken())
                giveClipboardBack();
            else if (!ClipboardHoldsOwnPaste() && m_paste.reads.requests == 0)
                pasteLost();
            else if (!ClipboardHoldsOwnPaste())
                giveClipboardBack();
            else if (m_paste.sinceKey.elapsed() >= kPasteFetchMs)
                pasteMissed();
        });
    }
    m_restoreTimer->start();
}

void ExpansionEngine::PasteViaClipboard(const QString& Text, const QString& RTF, const QString& HTML, bool HasStream,
                                         int Rich, const QString& Suffix, const QString& Prefix, bool AllUpperCase)
{
    if (stopIfOwnWindowInFront())
        return;
    log(QStringLiteral("Pasting with Clipboard paste"), Logger::lcClipboard);
    // A paste before this one is the target's first (its text in order,
    // and the clipboard its until it took it).
    if (!awaitPasteTaken())
        return;
    if (!Prefix.isEmpty())
        Keyboard::SendUnicodeText(Prefix, kMarker);
    const QImage picture = std::exchange(m_pastePicture, QImage());
    if (!Text.isEmpty() || !RTF.isEmpty() || !HTML.isEmpty() || HasStream || !picture.isNull()) {
        const int d = Rich != 0 ? RichClbDelay : ClbDelay;
        Keyboard::Pause((d + 100) / 10);
        QString text = AllUpperCase ? Text.toUpper() : Text;
        if (Rich == 0)
            text = unescapeMacroText(text);
        if (stopIfOwnWindowInFront()) // Esc, or the focus moved, while the engine waited
            return;
        InsertedCharCount += int(text.size());
        if (CursorMarkerCount >= 0)
            CursorMarkerCount += countNonLineFeeds(text);
        if (!text.isEmpty() || !RTF.isEmpty() || !HTML.isEmpty() || !picture.isNull()) {
            QClipboard* cb = clipboard();
            if (cb) {
                saveReplacedClipboard();
                auto* mime = new QMimeData;
                if (!text.isEmpty() || picture.isNull())
                    mime->setText(text);
                if (!picture.isNull())
                    mime->setImageData(picture);
                // Most programs here read formatting as HTML, not RTF.
                if (!HTML.isEmpty())
                    mime->setHtml(HTML);
                else if (const QString html = RtfToHtml(RTF); !html.isEmpty())
                    mime->setHtml(html);
                if (!RTF.isEmpty()) {
                    mime->setData(QStringLiteral("text/rtf"), RTF.toUtf8());
                    mime->setData(QStringLiteral("application/rtf"), RTF.toUtf8());
                }
                m_host->SkipNextClipboardChange();
                if (auto* ws = platform::windowSystem())
                    ws->clipboardChanging(mime);
                cb->setMimeData(mime);
                m_ownPaste = mime;
                startPasteHandover();
                m_macroPasteKeyDue = false;
            }
            Keyboard::Pause(d);
            if (!cb)
                return;
            const bool sent = sendPasteKey(
                [] {
                    Keyboard::SendKeys({platform::VK_CONTROL}, true, kMarker);
                    Keyboard::SendKeys({'V'}, true, kMarker);
                    Keyboard::SendKeys({platform::VK_CONTROL}, false, kMarker);
                    Keyboard::SendKeys({'V'}, false, kMarker);
                },
                ClipboardSettleMs + d);
            if (!sent)
                return;
        }
    }
    if (!Suffix.isEmpty() && awaitPasteTaken())
        Keyboard::SendUnicodeText(Suffix, kMarker);
}

void ExpansionEngine::TypeText(const QString& Text, const QString& Suffix, const QString& Prefix, bool AllUpperCase)
{
    if ((Text.isEmpty() && Suffix.isEmpty() && Prefix.isEmpty()) || stopIfOwnWindowInFront())
        return;
    if (!awaitPasteTaken() || fPasteCanceled)
        return;
    log(QStringLiteral("Pasting with Key By Key paste, mode %1").arg(KeyMode), Logger::lcKeys);
    QString t = unescapeMacroText(AllUpperCase ? Text.toUpper() : Text);
    t = Prefix + t + (Suffix == QStringLiteral("\r\n") ? QStringLiteral("\r") : Suffix);
    // Every line end is typed as one Enter: CR LF and a lone LF alike.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const quint32 extra = doKeyExtraInfo ? kMarker : 0;
    switch (KeyMode) {
    case 0:
    case 2: // posted character messages have no X11 counterpart: Unicode input
        Keyboard::TypeUnicodeText(t, KeyDelay, doRndDelay, extra);
        break;
    case 1:
        Keyboard::TypeLayoutText(t, KeyDelay, extra, doRndDelay);
        break;
    default:
        return;
    }
    TypedCharCount += int(t.size());
    InsertedCharCount += int(t.size());
    if (CursorMarkerCount >= 0)
        CursorMarkerCount += int(t.size());
}

void ExpansionEngine::InsertText(const QString& Text)
{
    SetPasting(true);
    try {
        waitForHookState(1);
        m_host->ClosePopups();
        Keyboard::ReleaseModifiersAndFocus(m_target.GetWndBeforePopup(), PasteDelay, true, false, ForceFocus);
        m_runner->BeginMacroExpansion();
        SetPasteCanceled(false);
        const int mode = (Text.size() > PasteThreshold || PasteThreshold == 1) ? 0 : 1;
        try {
            m_runner->Run(Text, 0, mode, false, false, QString(), QString(), *this);
        } catch (...) {
            m_runner->EndMacroExpansion();
            throw;
        }
        m_runner->EndMacroExpansion();
    } catch (const std::exception& e) {
        log(QStringLiteral("Error occured while pasting a phrase: %1\r\nErrorCode: #10").arg(QString::fromUtf8(e.what())),
            Logger::lcExceptions);
    }
    sendUserKeys();
    restoreClipboard();
    SetPasting(false);
    m_target.SetModalWindowCount(0);
}

void ExpansionEngine::waitForKeysUp()
{
    // A key the user holds now may be a hotkey's, whose grab takes every
    // key until it is up, the paste key with them: it would reach no
    // window. The key waits until the server has none down that the hook
    // reported as the user's (its news let in first), at most a second (a
    // key held longer is no hotkey's press).
    auto* in = platform::simulatedInput();
    QElapsedTimer waited;
    waited.start();
    for (bool looked = false; in && in->anyKeyDown() && (!looked || m_keysDown.any()); looked = true) {
        if (waited.elapsed() >= kKeysUpWaitMs || fPasteCanceled)
            break;
        Keyboard::Pause(kFetchPollMs);
    }
    if (waited.elapsed() >= kFetchPollMs)
        log(QStringLiteral("Paste key waited %1 ms for the keys held to be up").arg(waited.elapsed()), Logger::lcClipboard);
}

void ExpansionEngine::sendUserKeys()
{
    if (m_userKeys.Empty())
        return;
    // After the whole phrase: a paste still on its way to the target is
    // its first, as for every delivery after a paste key.
    awaitPasteTaken();
    m_userKeys.SendAll(kMarker);
}

void ExpansionEngine::ExecuteAutotext(const QString& AText)
{
    if (m_host->IsOwnProcessForeground())
        return;
    AutoWordRec* rec = m_target.GetTargetWindowRecord();
    if (!rec)
        return;
    const QString title = windowTitle(rec->MainWindow);
    std::vector<ItemHandle> list;
    fItems->FindAutotext(AText, list);
    filterForTarget(list, *rec, title);
    if (list.size() == 1)
        ExecPhraseInsert(list.front(), false);
    else if (list.size() > 1)
        m_host->ChoosePhrase(list, rec->AppExe, title, false, [this](ItemHandle item) { ExecPhraseInsert(item, false); });
}

void ExpansionEngine::onExecutePhrase(bool honourTiming, ItemHandle item)
{
    log(QStringLiteral("WM_EXECPHRASE"), Logger::lcStats);
    if (!item)
        return;
    if (honourTiming && fItems->TimingEnabled(item))
        startTimed(item, nullptr);
    else
        ExecPhraseInsert(item, false);
}

// ---- delivery for the macro driver ----

void ExpansionEngine::pasteViaClipboard(const QString& text, bool allUpperCase)
{
    PasteViaClipboard(text, QString(), QString(), false, 0, QString(), QString(), allUpperCase);
}

void ExpansionEngine::typeText(const QString& text, bool allUpperCase, bool keyExtraInfo, int keyDelay)
{
    const bool savedExtra = doKeyExtraInfo;
    const int savedDelay = KeyDelay;
    doKeyExtraInfo = keyExtraInfo;
    if (keyDelay >= 0)
        KeyDelay = keyDelay;
    TypeText(text, QString(), QString(), allUpperCase);
    doKeyExtraInfo = savedExtra;
    KeyDelay = savedDelay;
}

void ExpansionEngine::sleep(int ms)
{
    // Esc ends the pause: the insertion stops at once.
    for (int left = ms; left > 0 && !fPasteCanceled; left -= kCancelPollMs)
        Keyboard::Pause(qMin(left, kCancelPollMs));
}

void ExpansionEngine::waitDelivered(int maxMs)
{
    // The server has passed our keys on to the target once the hook has
    // seen each of them come back; the user's keys are free from then on.
    if (auto* in = platform::simulatedInput())
        in->flush();
    QElapsedTimer waited;
    waited.start();
    while (platform::injectedEventsPending() > 0 && waited.elapsed() < maxMs && !fPasteCanceled)
        Keyboard::Pause(kDeliveryPollMs);
}

void ExpansionEngine::releaseKeyboard(bool release)
{
    // After Esc the user's keyboard stays free.
    if (!release && fPasteCanceled)
        return;
    postHook(hookmsg::WM_BLOCKKEYBORD, release ? 0 : 1, 0);
    if (!release)
        waitForHookState(1);
}

void ExpansionEngine::keyCommand(SimRec& rec)
{
    if (stopIfOwnWindowInFront())
        return;
    // The key command after a file command's paste is its paste key.
    if (std::exchange(m_macroPasteKeyDue, false)) {
        sendPasteKey([&rec] { SendSimRecs(&rec); }, ClipboardSettleMs);
        return;
    }
    if (awaitPasteTaken() && !fPasteCanceled)
        SendSimRecs(&rec);
}

void ExpansionEngine::insertPhraseByFormat(macro::MacroNode* item, bool allUpperCase, int level)
{
    if (!item || level > macro::MacroExpander::kMaxLevel || fPasteCanceled)
        return;
    // A phrase of the store is inserted like any other, its macros expanded
    // one level further down.
    if (ItemHandle data = item->storeItem()) {
        InsertPhraseByFormat(data, false, allUpperCase, QString(), QString(), level);
        return;
    }
    const QString text = item->isVariable() ? QString::number(item->value()) : item->plainText();
    const int mode = (text.size() > PasteThreshold || PasteThreshold == 1) ? 0 : 1;
    m_runner->Run(text, level, mode, false, allUpperCase, QString(), QString(), *this);
    if (item->isVariable())
        item->updateValue();
}

void ExpansionEngine::showMacroBalloon(const QString& options)
{
    m_host->ShowMacroBalloon(options);
}
