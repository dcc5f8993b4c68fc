// Cost of one key event from the hook's post to the end of its handler on
// the main thread, with 5,000 hotkey words registered:
//  - KeyEventThroughEventLoop: posted from a second thread (as the hook
//    thread does), woken through the main thread's Qt event loop, handled by
//    the hook link and a hotkey check against the registry. Median and p99
//    of that latency are printed as counters.
//  - KeyEventDispatchOnly: post and handler on one thread, without the wakeup.
// Heap allocations are counted (malloc, calloc, realloc, operator new) while
// posting and while the handler runs; the counter "allocs" must stay 0.
#include "engine/HotkeyEngine.h"
#include "engine/HookLink.h"
#include "hook/HookMessages.h"
#include "foundation/HotkeyWord.h"
#include "platform/Messages.h"
#include "platform/sim/SimKeyboardHook.h"
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

// --- allocation counting ------------------------------------------------------
namespace {
thread_local bool tlCounting __attribute__((tls_model("initial-exec"))) = false;
std::atomic<long> gAllocs{0};
struct CountScope {
    CountScope() { tlCounting = true; }
    ~CountScope() { tlCounting = false; }
};
} // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    if (tlCounting)
        gAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b)
{
    if (tlCounting)
        gAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n)
{
    if (tlCounting)
        gAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
void* operator new(size_t n)
{
    if (tlCounting)
        gAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

// --- the main window as far as the key path goes -------------------------------
namespace {

using Clock = std::chrono::steady_clock;

struct BenchWindow : HookLinkHost, platform::MessageReceiver {
    platform::SimKeyboardHook hook;
    platform::MessageQueue queue{this, 10000};
    HookLink link{&hook, this, &queue};
    HotkeyEngine registry;
    std::vector<int> items = std::vector<int>(5000);
    std::atomic<bool> handled{false};
    Clock::time_point handledAt;
    long hotkeys = 0;

    BenchWindow()
    {
        link.StartKeyboardHook();
        // 5,000 distinct words: keys 0x30..0xFF under every modifier mix.
        int n = 0;
        for (int mods = 0; mods < 16 && n < 5000; ++mods)
            for (int key = 0x30; key <= 0xff && n < 5000; ++key, ++n)
                registry.hke_RegisterHotkey(quint16(key | (mods << 9)), ItemHandle::of(&items[size_t(n)]));
        registry.SetEnabled(true);
    }
    bool IsProgramDisabled() const override { return false; }
    void SetHotkeyRegistryEnabled(bool e) override { registry.SetEnabled(e); }
    void HookFailed(const QString&) override {}
    void ShowBalloonText(int, int, int) override {}
    void ShowBalloon(const QString&, int, int) override {}
    void HookChar(quintptr, qintptr) override {}
    void ApplyTempDisabled(bool, bool) override {}
    // The hotkey check of the keystroke dispatch: word from the modifier
    // state, constant-time lookup, WM_HOTKEY posted for an active word.
    void HookKey(quint16 key, bool down, bool injected, bool inOwnWindow, bool) override
    {
        if (!down || injected || inOwnWindow)
            return;
        const ExShortcut word = KeyStateToExShortcut(quint8(key), link.HookModifierState());
        if (registry.IsActiveHotkey(word, HotkeyDataState::hdsAny)) {
            ++hotkeys;
            queue.post(hookmsg::WM_HOTKEY, word, 0);
        }
    }
    void receiveMessage(const platform::Message& m) override
    {
        if (m.msg == hookmsg::WM_HOTKEY)
            return;  // the insertion is not part of the key path
        CountScope count;
        link.HandleMessage(m);
        handledAt = Clock::now();
        handled.store(true, std::memory_order_release);
    }
};

double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

BenchWindow* gWindow = nullptr;

void KeyEventThroughEventLoop(benchmark::State& state)
{
    BenchWindow& w = *gWindow;
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    std::atomic<int> go{0};
    std::atomic<bool> stop{false};
    Clock::time_point postedAt;
    std::thread poster([&] {
        int seen = 0;
        while (!stop.load()) {
            if (go.load(std::memory_order_acquire) == seen) {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            postedAt = Clock::now();
            CountScope count;
            platform::MessageQueue::postFromC(&w.queue, hookmsg::WM_HOOKKEYDOWN, 'K', 0);
        }
    });
    gAllocs = 0;
    for (auto _ : state) {
        w.handled = false;
        go.fetch_add(1, std::memory_order_release);
        while (!w.handled.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        latencies.push_back(std::chrono::duration<double, std::nano>(w.handledAt - postedAt).count());
    }
    stop = true;
    poster.join();
    QCoreApplication::processEvents();
    state.counters["registered_words"] = 5000;
    state.counters["median_ns"] = percentile(latencies, 0.5);
    state.counters["p99_ns"] = percentile(latencies, 0.99);
    state.counters["allocs"] = double(gAllocs.load());
}
BENCHMARK(KeyEventThroughEventLoop)->Iterations(20000)->UseRealTime();

void KeyEventDispatchOnly(benchmark::State& state)
{
    BenchWindow& w = *gWindow;
    gAllocs = 0;
    for (auto _ : state) {
        {
            CountScope count;
            w.queue.post(hookmsg::WM_HOOKKEYDOWN, 'K', 0);
        }
        w.queue.dispatchPending();
    }
    w.queue.dispatchPending();
    state.counters["registered_words"] = 5000;
    state.counters["allocs"] = double(gAllocs.load());
}
BENCHMARK(KeyEventDispatchOnly);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchWindow window;
    gWindow = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
