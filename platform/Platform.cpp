/*
 * Holds the process-wide backend pointers as atomics, so setters and getters may run on different
 * threads. It also keeps a small locked table of key-grab holders, which releaseKeyGrabs and
 * restoreKeyGrabs fan out to, and the fallback names of virtual keys.
 */
#include "platform/Platform.h"
#include "platform/VirtualKeys.h"
#include <atomic>
#include <mutex>

namespace platform {

namespace {
std::atomic<SimulatedInput*> gInput{nullptr};
std::atomic<WindowSystem*> gWindows{nullptr};
std::atomic<GlobalHotkeys*> gHotkeys{nullptr};
std::atomic<InjectedEventRecorder> gRecorder{nullptr};
std::atomic<InjectedEventCounter> gCounter{nullptr};

// The holders of the program's key grabs: the hook's and the global
// hotkeys'; a few places are plenty.
std::mutex gHoldersMutex;
KeyGrabHolder* gHolders[4] = {};
} // namespace

SimulatedInput* simulatedInput() { return gInput.load(); }
WindowSystem* windowSystem() { return gWindows.load(); }
GlobalHotkeys* globalHotkeys() { return gHotkeys.load(); }
void setSimulatedInput(SimulatedInput* s) { gInput = s; }
void setWindowSystem(WindowSystem* w) { gWindows = w; }
void setGlobalHotkeys(GlobalHotkeys* g) { gHotkeys = g; }

// The recorder and the counter are plain function values that stay null until set.
void setInjectedEventRecorder(InjectedEventRecorder recorder) { gRecorder = recorder; }
InjectedEventRecorder injectedEventRecorder() { return gRecorder.load(); }
void setInjectedEventCounter(InjectedEventCounter counter) { gCounter = counter; }
// Takes the first slot that is empty or already holds this holder; when all four slots hold other
// holders, the call records nothing.
void addKeyGrabHolder(KeyGrabHolder* holder)
{
    std::lock_guard<std::mutex> lock(gHoldersMutex);
    for (KeyGrabHolder*& h : gHolders)
        if (h == holder || h == nullptr) {
            h = holder;
            return;
        }
}

void removeKeyGrabHolder(KeyGrabHolder* holder)
{
    std::lock_guard<std::mutex> lock(gHoldersMutex);
    for (KeyGrabHolder*& h : gHolders)
        if (h == holder)
            h = nullptr;
}

bool releaseKeyGrabs(quint32 keycode)
{
    std::lock_guard<std::mutex> lock(gHoldersMutex);
    // Every holder is asked, even after one has released the keycode; the result says whether any
    // of them did.
    bool released = false;
    for (KeyGrabHolder* h : gHolders)
        if (h && h->releaseKeycode(keycode))
            released = true;
    return released;
}

void restoreKeyGrabs()
{
    std::lock_guard<std::mutex> lock(gHoldersMutex);
    for (KeyGrabHolder* h : gHolders)
        if (h)
            h->restoreKeycodes();
}

int injectedEventsPending()
{
    // Without an installed counter, no injected events are reported as pending.
    const InjectedEventCounter counter = gCounter.load();
    return counter ? counter() : 0;
}

QString virtualKeyName(quint8 vk)
{
    switch (vk) {
    case VK_PAUSE: return QStringLiteral("Pause");
    case VK_CAPITAL: return QStringLiteral("Caps Lock");
    case VK_SNAPSHOT: return QStringLiteral("Print");
    case VK_MULTIPLY: return QStringLiteral("Num *");
    case VK_ADD: return QStringLiteral("Num +");
    case VK_SEPARATOR: return QStringLiteral("Num Separator");
    case VK_SUBTRACT: return QStringLiteral("Num -");
    case VK_DECIMAL: return QStringLiteral("Num Del");
    case VK_DIVIDE: return QStringLiteral("Num /");
    case VK_NUMLOCK: return QStringLiteral("Num Lock");
    case VK_SCROLL: return QStringLiteral("Scroll Lock");
    default: break;
    }
    // Codes from 186 up are named by the character of their keysym when it lies strictly between
    // 0x20 and 0x7f, so space and control codes get no name.
    if (vk >= 186) {
        const std::uint32_t ks = virtualKeyToKeysym(vk);
        if (ks > 0x20 && ks < 0x7f)
            return QString(QChar(char16_t(ks)));
    }
    return {};
}

} // namespace platform
