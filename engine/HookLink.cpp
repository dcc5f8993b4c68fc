#include "engine/HookLink.h"
#include "platform/x11/X11OwnClient.h"
#include "hook/HookMessages.h"
#include "foundation/Logger.h"
#include "hook/wqxkey.h"
#include "platform/SimulatedInput.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

using namespace hookmsg;

namespace {
HookLink* gInstance = nullptr;
const QString kHookFailedText = QStringLiteral("Unable to set keyboard hook.");
} // namespace

HookLink::HookLink(platform::KeyboardHook* library, HookLinkHost* host, platform::MessageQueue* mainWindow)
    : library_(library), host_(host), mainWindow_(mainWindow)
{
    gInstance = this;
}

HookLink::~HookLink()
{
    if (gInstance == this)
        gInstance = nullptr;
}

HookLink* HookLink::Instance() { return gInstance; }

bool HookLink::LibraryVersionOk() const
{
    return library_ && library_->fileVersion() == RequiredFileVersion;
}

void HookLink::StartKeyboardHook()
{
    if (!doHook || hookThreadId_ != 0 || !library_)
        return;
    hookThreadId_ = library_->setHook(mainWindow_);
    if (hookThreadId_ == 0 && host_)
        host_->HookFailed(kHookFailedText);
}

void HookLink::StopKeyboardHook()
{
    if (host_)
        host_->SetHotkeyRegistryEnabled(false);  // posts 1030 with 0 while the hook still runs
    // The hook thread posts to the main window's queue until it has ended:
    // wait for that, so the queue may be destroyed after this returns.
    if (PostToHook(WM_QUIT) && library_)
        library_->waitForEnd(hookThreadId_, 3000);
    hookThreadId_ = 0;
}

bool HookLink::PostToHook(quint32 msg, quintptr wParam, qintptr lParam)
{
    const quint32 thread = hookThreadId_.load();
    return thread != 0 && library_ && library_->postThreadMessage(thread, msg, wParam, lParam);
}

void HookLink::SetTempDisabled(bool enable, bool showBalloon, const QString& text, bool processMessages)
{
    // Nested pairs: the hook is told only when the count leaves or reaches 0,
    // so an inner switch-on cannot re-enable the hook inside an outer
    // switch-off. An unmatched switch-on does not drive the count below 0.
    const int before = disabledCount_;
    if (enable)
        disabledCount_ = qMax(0, disabledCount_ - 1);
    else
        ++disabledCount_;
    if (before == 0 && disabledCount_ == 1)
        PostToHook(WM_TEMPDISABLE, 1, 0);
    else if (before == 1 && disabledCount_ == 0)
        PostToHook(WM_TEMPDISABLE, 0, 0);
    AppLogger().Add(QStringLiteral("Kestrova %1 [%2]")
                        .arg(enable ? QStringLiteral("enabled") : QStringLiteral("disabled"))
                        .arg(disabledCount_),
                    false, Logger::lcGeneral);
    if (host_) {
        host_->ApplyTempDisabled(IsTmpDisabled(), processMessages);
        if (showBalloon)
            host_->ShowBalloon(text, 0, 2000);
    }
}

void HookLink::SetKeyboardBlocked(bool block)
{
    PostToHook(WM_BLOCKKEYBORD, block ? 1 : 0, 0);
}

void HookLink::SetMenuKeyboardBlocked(bool block)
{
    PostToHook(WM_BLOCKKEYBORD, block ? 1 : 0, kMenuKeyboardBlock);
}

void HookLink::WaitForHookState(quint8 state, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    if (hookBlockState_ == state)
        return;
    // The hook's answer wakes the event loop (the message queue's eventfd);
    // the timer wakes it at the deadline.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (hookBlockState_ != state && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void HookLink::SetdoIgnoreCaps(bool value)
{
    doIgnoreCaps = value;
    if (hookThreadId_ != 0)
        PostToHook(WM_IGNORECAPS, value ? 1 : 0, 0);
}

void HookLink::SendPing()
{
    PostToHook(WM_HOOKPING);
}

bool HookLink::HandleMessage(const platform::Message& m)
{
    switch (m.msg) {
    case WM_HOOKCHAR:
        if (host_)
            host_->HookChar(m.wParam, m.lParam);
        return true;
    case WM_HOOKKEYDOWN:
    case WM_HOOKKEYUP:
        if (m.wParam >= 1 && m.wParam <= 65535 && host_)
            host_->HookKey(quint16(m.wParam), m.msg == WM_HOOKKEYDOWN, (m.lParam & kKeyInjected) != 0,
                           (m.lParam & kKeyInOwnWindow) != 0, (m.lParam & kKeyHeldByBlock) != 0);
        return true;
    case WM_HOOKCAPS:
        if (doIgnoreCaps && host_)
            host_->ShowBalloonText(952, 5, 2000);
        return true;
    case WM_HOOKNOP:
        return true;
    case WM_HOOKFAILED:
        if (host_)
            host_->HookFailed(kHookFailedText);
        return true;
    case WM_HOOKDIAG:
        onHookDiagnostics(m.wParam, m.lParam);
        return true;
    case WM_MOUSEHOOK:
        lastMousePos_ = QPoint(int(m.wParam), int(m.lParam));
        if (OnMouseDown)
            OnMouseDown();
        return true;
    case WM_HOOKPING:
        AppLogger().Add(QStringLiteral("Hook ping OK: Keyboard [%1] Mouse [%2]")
                            .arg(qint64(m.wParam)).arg(qint64(m.lParam)),
                        true, Logger::lcKeys);
        return true;
    case WM_HOOKMODIFIER:
        onHookModifier(m.wParam, m.lParam);
        return true;
    case WM_HOOKBLOCKACK:
        hookBlockState_ = quint8(m.wParam);
        return true;
    case WM_HOOKREADY:
        onHookReady();
        return true;
    case WM_HOOKPASTE:
        if (host_)
            host_->HookPaste(m.wParam);
        return true;
    default:
        return false;
    }
}

void HookLink::onHookReady()
{
    AppLogger().Add(QStringLiteral("Hook Ready"), true, Logger::lcKeys);
    PostToHook(WM_IGNORECAPS, doIgnoreCaps ? 1 : 0, 0);
    PostToHook(WM_BLOCKENTER, 0, 0);
    // While the debug log is written the hook is asked for its diagnostics.
    if (AppLogger().IsLogging())
        SendPing();
    if (host_)
        host_->SetHotkeyRegistryEnabled(!host_->IsProgramDisabled());
}

void HookLink::onHookModifier(quintptr wParam, qintptr lParam)
{
    quint8 state = 0;
    if (lParam & 2)
        state |= 2;
    if (lParam & 4)
        state |= 8;
    if (lParam & 8)
        state |= 4;
    if (lParam & 0x10)
        state |= 0x10;
    hookModifierState_ = state;
    const char* name;
    quint8 bit;
    switch (wParam) {
    case 16: case 160: case 161: name = "Shift"; bit = 2; break;
    case 17: case 162: case 163: name = "CTRL"; bit = 8; break;
    case 18: case 164: case 165: name = "ALT"; bit = 4; break;
    case 91: case 92: name = "WIN"; bit = 0x10; break;
    default: return;
    }
    // Only written with a log file: the keystroke path stays free of work.
    if (AppLogger().IsLogging())
        AppLogger().Add(QString::fromLatin1(name)
                            + ((state & bit) ? QStringLiteral(" Down") : QStringLiteral(" Up")),
                        true, Logger::lcKeys);
}

QString HookLink::DiagnosticsText(quint32 event, qintptr value)
{
    switch (event) {
    case 0: return QStringLiteral("Block shortcut: %1").arg(qint64(value));
    case 1:
    case 3: return value ? QStringLiteral("Block enabled") : QStringLiteral("Block disabled");
    case 2: return QStringLiteral("Current shortcut, %1").arg(qint64(value));
    case 4:
        switch (value) {
        case WM_BLOCK: return QStringLiteral("WM_BLOCK");
        case WM_BLOCKKEYBORD: return QStringLiteral("WM_BLOCKKEYBORD");
        case WM_BLOCKKEY: return QStringLiteral("WM_BLOCKKEY");
        case WM_BLOCKENTER: return QStringLiteral("WM_BLOCKENTER");
        case WM_BLOCKMOD: return QStringLiteral("WM_BLOCKMOD");
        default: return {};
        }
    case 5: return QStringLiteral("Mouse blocked: %1").arg(qint64(value));
    case 6: return QStringLiteral("Key Skipped -> Busy -> %1").arg(qint64(value));
    case 7: return QStringLiteral("Sent WM_MOUSEHOOK -> WParam = %1").arg(qint64(value));
    case 8: return QStringLiteral("Key with Info = %1").arg(qint64(value));
    case 9: return QStringLiteral("Key Blocked %1 -> %2").arg(event).arg(quint32(value) & 0xffff);
    case 10: return QStringLiteral("FlushBuffer -> %1").arg(qint64(value));
    case 11: return QStringLiteral("Hook Error: Virtual Key or Scan Code value is wrong!");
    case 12: return QStringLiteral("Win Down Blocked");
    case 13: return QStringLiteral("Win Up Blocked");
    case 14: return QStringLiteral("Win Resent");
    case 15:
        return QStringLiteral("Blocked Modifier: %1,%2")
            .arg(quint32(value) & 0xffff)
            .arg((quint32(value) >> 16) & 0xffff);
    case 16: return QStringLiteral("Modifier restored: %1").arg(qint64(value));
    case 17: return QStringLiteral("Keyboards held: %1").arg(qint64(value));
    case 18: return QStringLiteral("Key grabs: %1").arg(qint64(value));
    case 19: return QStringLiteral("Grabs aside: %1").arg(qint64(value));
    default: return {};
    }
}

void HookLink::onHookDiagnostics(quintptr wParam, qintptr lParam)
{
    const QString text = DiagnosticsText(quint32(wParam), lParam);
    if (!text.isEmpty())
        AppLogger().Add(text, true, Logger::lcKeys);
}

// ---------------------------------------------------------------------------

namespace {

// The hook's key grabs step aside for the program's own keys.
class HookKeyGrabs final : public platform::KeyGrabHolder {
public:
    bool releaseKeycode(quint32 keycode) override { return WqxReleaseKeyGrabs(keycode) != 0; }
    void restoreKeycodes() override { WqxRestoreKeyGrabs(); }
};

} // namespace

WqxHookLibrary::WqxHookLibrary()
{
    platform::setInjectedEventRecorder([](quint32 keycode, int down) { WqxNoteInjected(keycode, down); });
    platform::setInjectedEventCounter([] { return WqxInjectedPending(); });
    static HookKeyGrabs grabs;
    platform::addKeyGrabHolder(&grabs);
}

quint32 WqxHookLibrary::fileVersion() const { return WqxFileVersion(); }

quint32 WqxHookLibrary::setHook(platform::MessageQueue* receiver)
{
    const platform::X11Client own = platform::applicationClient();
    WqxSetOwnClient(quint32(own.base), quint32(own.mask));
    return SetHook(&platform::MessageQueue::postFromC, receiver);
}

bool WqxHookLibrary::postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam)
{
    return PostHookThreadMessage(threadId, msg, wParam, lParam) != 0;
}

bool WqxHookLibrary::waitForEnd(quint32 threadId, int timeoutMs)
{
    return WqxWaitHookEnd(threadId, timeoutMs) != 0;
}
