#include "engine/Keyboard.h"

#include "platform/Platform.h"
#include "platform/VirtualKeys.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QRandomGenerator>
#include <optional>
#include <QThread>


namespace Keyboard {

std::atomic<bool> TypingStopFlag{false};

namespace {

std::function<void()>& charCallback()
{
    static std::function<void()> cb;
    return cb;
}

std::function<void(int)>& sleeper()
{
    static std::function<void(int)> s;
    return s;
}

std::function<bool(platform::WindowId)>& ownWindowFilter()
{
    static std::function<bool(platform::WindowId)> f;
    return f;
}

platform::WindowId& lastFoundWindow()
{
    static platform::WindowId w = 0;
    return w;
}

void runCallback()
{
    if (auto& cb = charCallback())
        cb();
}

// Modifier keys and their key-state bits.
struct ModKey {
    quint8 vk;
    quint8 bit;
};
constexpr ModKey kModifierKeys[] = {
    {160, 2}, {161, 2}, {16, 2}, {164, 4}, {165, 4}, {18, 4},
    {162, 8}, {163, 8}, {17, 8}, {91, 0x10}, {92, 0x10},
};

bool isOwnWindow(platform::WindowId w)
{
    if (auto& f = ownWindowFilter(); f && f(w))
        return true;
    auto* ws = platform::windowSystem();
    return ws && ws->isOwnWindow(w);
}

// Scan codes of the key-command table and the virtual keys they stand for.
struct ScanVk {
    quint16 scan;
    quint8 vk;
};
constexpr ScanVk kScanVk[] = {
    {29, 17}, {56, 18}, {54, 16}, {42, 16}, {14, 8}, {15, 9}, {83, 46}, {75, 37}, {77, 39},
    {72, 38}, {80, 40}, {28, 13}, {1, 27}, {95, 95}, {55, 106}, {78, 107}, {74, 109},
    {53, 111}, {59, 112}, {60, 113}, {61, 114}, {62, 115}, {63, 116}, {64, 117}, {65, 118},
    {66, 119}, {67, 120}, {68, 121}, {87, 122}, {88, 123}, {100, 124}, {101, 125},
    {102, 126}, {103, 127}, {82, 45}, {71, 36}, {79, 35}, {81, 34}, {73, 33}, {84, 44},
    {70, 145}, {69, 144}, {58, 20}, {91, 91}, {92, 92}, {57, 32}, {47, 86}, {46, 67},
};

} // namespace

void SetCharCallback(std::function<void()> cb)
{
    charCallback() = std::move(cb);
}

bool StopRequested()
{
    runCallback();
    return TypingStopFlag;
}

void SetSleeper(std::function<void(int)> s)
{
    sleeper() = std::move(s);
}

void SetOwnWindowFilter(std::function<bool(platform::WindowId)> isOwn)
{
    ownWindowFilter() = std::move(isOwn);
}

namespace {
std::atomic<quint64> eventLoopPasses{0};
} // namespace

quint64 EventLoopPasses()
{
    return eventLoopPasses.load(std::memory_order_relaxed);
}

void NoteEventLoopPass()
{
    eventLoopPasses.fetch_add(1, std::memory_order_relaxed);
}

void Pause(int ms)
{
    if (ms <= 0)
        return;
    NoteEventLoopPass();
    if (auto& s = sleeper()) {
        s(ms);
        return;
    }
    // Requests of other programs (the target fetching the clipboard's
    // data) and the hook's messages are answered while the engine waits;
    // replies to the window system are flushed at once.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (gui)
            QGuiApplication::sync();
        const qint64 left = deadline.remainingTime();
        if (left > 0)
            QThread::usleep(quint64(std::min<qint64>(left, 1)) * 1000);
    }
}

quint8 GetModifierState()
{
    auto* in = platform::simulatedInput();
    if (!in)
        return 0;
    quint8 state = in->capsLockOn() ? 0x20 : 0;
    for (const auto& m : kModifierKeys)
        if (in->isKeyDown(m.vk))
            state |= m.bit;
    return state;
}

void UpdateModifierState(quint8& State, quint8 VK, bool Down)
{
    for (const auto& m : kModifierKeys) {
        if (m.vk == VK) {
            if (Down)
                State |= m.bit;
            else
                State &= quint8(~m.bit);
            return;
        }
    }
}

int SendKeys(std::initializer_list<quint16> Keys, bool Down, quint32 ExtraInfo, bool Extended)
{
    auto* in = platform::simulatedInput();
    if (!in)
        return 0;
    int accepted = 0;
    for (quint16 code : Keys) {
        bool ok;
        if (code < 5)
            ok = in->mouseButton(quint8(code), Down, 0);
        else
            ok = in->keyEvent(quint8(code), Down, ExtraInfo);
        accepted += ok ? 1 : 0;
    }
    return accepted;
}

quint8 ScanCodeToVirtualKey(quint16 ScanCode)
{
    for (const auto& e : kScanVk)
        if (e.scan == ScanCode)
            return e.vk;
    return 0;
}

bool SendKeyEvent(quint16 VK, quint16 ScanCode, bool Down, quint32 ExtraInfo)
{
    auto* in = platform::simulatedInput();
    if (!in)
        return false;
    quint16 vk;
    if (ScanCode == 91 || ScanCode == 92)
        vk = ScanCode;
    else if (VK != 0)
        vk = VK;
    else
        vk = ScanCodeToVirtualKey(ScanCode);
    if (vk == 0 || vk > 255)
        return false;
    return in->keyEvent(quint8(vk), Down, ExtraInfo);
}

bool SendUnicodeChar(const QString& Char, quint32 ExtraInfo)
{
    auto* in = platform::simulatedInput();
    return in && in->unicodeChar(Char, ExtraInfo);
}

namespace {

// One character (or surrogate pair) starting at i; advances i.
QString takeChar(const QString& text, qsizetype& i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        QString s = text.mid(i, 2);
        i += 2;
        return s;
    }
    return QString(text[i++]);
}

void sendOneUnicode(const QString& ch, quint32 ExtraInfo)
{
    const ushort u = ch.size() == 1 ? ch[0].unicode() : 0xFFFF;
    if (u < 14) {
        SendKeys({u}, true, ExtraInfo);
        SendKeys({u}, false, ExtraInfo);
    } else {
        SendUnicodeChar(ch, ExtraInfo);
    }
}

void pauseBeforeChar(int Delay, bool RandomDelay, QRandomGenerator& rng)
{
    if (Delay > 0)
        Pause(RandomDelay ? int(rng.bounded(Delay)) : Delay);
}

// The input backend learns the whole text first: characters the layout
// lacks get their keys together.
void announceText(const QString& Text)
{
    if (auto* in = platform::simulatedInput())
        in->prepareText(Text);
}

} // namespace

void SendUnicodeText(const QString& Text, quint32 ExtraInfo)
{
    platform::InputBatch batch(platform::simulatedInput());
    announceText(Text);
    for (qsizetype i = 0; i < Text.size();)
        sendOneUnicode(takeChar(Text, i), ExtraInfo);
}

void TypeUnicodeText(const QString& Text, int Delay, bool RandomDelay, quint32 ExtraInfo)
{
    // Without a pause between characters the keys leave together (and at
    // every look at the hook's messages in between).
    std::optional<platform::InputBatch> batch;
    if (Delay <= 0)
        batch.emplace(platform::simulatedInput());
    announceText(Text);
    QRandomGenerator rng(QRandomGenerator::system()->generate());
    for (qsizetype i = 0; i < Text.size();) {
        pauseBeforeChar(Delay, RandomDelay, rng);
        runCallback();
        if (TypingStopFlag)
            break;
        sendOneUnicode(takeChar(Text, i), ExtraInfo);
    }
}

bool LayoutKeyForChar(QChar Char, quint8& VK, bool& Shift)
{
    const ushort u = Char.unicode();
    if (u >= 0x80 || u < 32)
        return false;
    if (u == ' ') {
        VK = platform::VK_SPACE;
        Shift = false;
        return true;
    }
    VK = platform::keysymToVirtualKey(u);
    if (VK == 0)
        return false;
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    Shift = Char.isUpper() || shifted.contains(Char);
    return true;
}

void TypeLayoutText(const QString& Text, int Delay, quint32 ExtraInfo, bool RandomDelay)
{
    const bool capsWasOn = (GetModifierState() & 0x20) != 0;
    if (capsWasOn) {
        SendKeys({platform::VK_CAPITAL}, true, ExtraInfoMarker);
        SendKeys({platform::VK_CAPITAL}, false, ExtraInfoMarker);
    }
    announceText(Text);
    QRandomGenerator rng(QRandomGenerator::system()->generate());
    for (qsizetype i = 0; i < Text.size();) {
        pauseBeforeChar(Delay, RandomDelay, rng);
        runCallback();
        if (TypingStopFlag)
            break;
        const QString ch = takeChar(Text, i);
        quint8 vk = 0;
        bool shift = false;
        if (ch.size() == 1 && ch[0].unicode() < 14) {
            sendOneUnicode(ch, ExtraInfo);
        } else if (ch.size() == 1 && LayoutKeyForChar(ch[0], vk, shift)) {
            if (shift)
                SendKeys({platform::VK_SHIFT}, true, ExtraInfo);
            SendKeys({vk}, true, ExtraInfo);
            if (shift)
                SendKeys({platform::VK_SHIFT}, false, ExtraInfo);
            SendKeys({vk}, false, ExtraInfo);
        } else {
            // No key of the layout gives it: the character itself.
            SendUnicodeChar(ch, ExtraInfo);
        }
    }
    if (capsWasOn) {
        SendKeys({platform::VK_CAPITAL}, true, ExtraInfoMarker);
        SendKeys({platform::VK_CAPITAL}, false, ExtraInfoMarker);
    }
}

bool SendMouseMove(int X, int Y, bool Relative)
{
    auto* in = platform::simulatedInput();
    if (!in)
        return false;
    // The platform moves to absolute positions: a relative move starts at
    // the pointer's position (exact in pixels, no acceleration applies).
    if (Relative) {
        const QPoint at = PointerPosition();
        return in->mouseMove(at.x() + X, at.y() + Y);
    }
    return in->mouseMove(X, Y);
}

QPoint PointerPosition()
{
    int x = 0, y = 0;
    if (auto* in = platform::simulatedInput(); in && in->pointerPosition(x, y))
        return QPoint(x, y);
    // Without the platform's answer: Qt's position, turned back into pixels.
    const QPoint at = QCursor::pos();
    const qreal ratio = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio() : 1.0;
    return QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio));
}

platform::WindowId FindTargetWindow(platform::WindowId Default)
{
    auto* ws = platform::windowSystem();
    if (!ws)
        return Default;
    platform::WindowId found = 0;
    // Never the program's own windows, nor a window nobody types into (the
    // desktop, a dock, a notification).
    const platform::WindowId fg = ws->foregroundWindow();
    if (fg && !isOwnWindow(fg) && ws->isTypingTarget(fg)) {
        found = fg;
    } else {
        const auto list = ws->windowList();
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if (*it && !isOwnWindow(*it) && ws->isTypingTarget(*it) && ws->windowVisible(*it)) {
                found = *it;
                break;
            }
        }
    }
    if (found) {
        lastFoundWindow() = found;
        return found;
    }
    return Default ? Default : lastFoundWindow();
}

bool ForceForegroundWindow(platform::WindowId Wnd, bool Restore)
{
    Q_UNUSED(Restore);
    auto* ws = platform::windowSystem();
    if (!ws || !Wnd)
        return false;
    if (ws->foregroundWindow() == Wnd)
        return true;
    ws->activateWindow(Wnd);
    // Activation goes through the window manager: wait a little for it.
    QDeadlineTimer deadline(500);
    while (ws->foregroundWindow() != Wnd && !deadline.hasExpired())
        Pause(10);
    return ws->foregroundWindow() == Wnd;
}

namespace {

// Modifiers another program holds on the device the program types through
// (a second hotkey sent at machine speed right after the first one) belong to
// that program's next combination: released now they would split it, so that
// its key reached the window in front bare or a modifier short, and held they
// would change what the program types. When it holds one, the insertion
// waits until they are up, for two looks in a row (its next combination may
// follow at once), at most half a second; the hook's messages are handled
// meanwhile, so a hotkey among those keys waits for this insertion.
constexpr int kOtherModifiersLookMs = 10;
constexpr int kOtherModifiersWaitMs = 500;

void waitForOtherInputModifiers(platform::SimulatedInput& in)
{
    const std::optional<bool> heldNow = in.modifiersHeldByOtherInput();
    if (!heldNow.value_or(false))
        return;
    QDeadlineTimer deadline(kOtherModifiersWaitMs);
    for (int quiet = 0; quiet < 2 && !deadline.hasExpired();) {
        Pause(kOtherModifiersLookMs);
        quiet = in.modifiersHeldByOtherInput().value_or(false) ? 0 : quiet + 1;
    }
}

} // namespace

platform::WindowId ReleaseModifiersAndFocus(platform::WindowId Wnd, int Delay, bool Release, bool IncludeAlt,
                                            bool SetForeground)
{
    auto* ws = platform::windowSystem();
    if (!(SetForeground && ws && Wnd && ws->isWindow(Wnd)))
        Wnd = FindTargetWindow(Wnd);
    if (SetForeground && ws && Wnd && ws->foregroundWindow() != Wnd)
        ws->activateWindow(Wnd);
    if (Delay > 0)
        Pause(Delay);
    if (Release) {
        auto* in = platform::simulatedInput();
        if (in) {
            waitForOtherInputModifiers(*in);
            const bool altHeld = in->isKeyDown(18) || in->isKeyDown(164) || in->isKeyDown(165);
            // Only keys that are down are released: a release of a key that
            // is up would reach applications as a stray key event.
            static constexpr quint8 keys[] = {160, 16, 17, 162, 91, 92, 161, 163};
            for (quint8 vk : keys)
                if (in->isKeyDown(vk))
                    in->keyEvent(vk, false, ExtraInfoMarker);
            if (IncludeAlt || altHeld) {
                static constexpr quint8 alts[] = {18, 164, 165};
                for (quint8 vk : alts)
                    if (in->isKeyDown(vk))
                        in->keyEvent(vk, false, ExtraInfoMarker);
            }
            // AltGr or another level shift still held would turn what is
            // typed next into the characters of its level.
            in->releaseOtherModifiers(ExtraInfoMarker);
        }
    }
    return Wnd;
}

} // namespace Keyboard
