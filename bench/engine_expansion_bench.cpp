// End to end under Xvfb: from the last key event of a typed autotext's
// closing character to the phrase complete in a real text field of another
// program, for a 20-character phrase (typed) and a 2,000-character phrase
// (pasted through the clipboard). The keyboard hook, the X clipboard and
// XTest input are the real ones. Also: typing 40 distinct characters that
// are not on the keyboard (CJK, new ones every round) against 27 Latin
// ones, from the first key to the text complete in the target.
//
// BM_TypedBesideFloor runs the typed autotext in turn with its floor:
// bench/bare_typing_floor sends the same backspaces and characters through
// XTest in one batch, into the same target, after a trigger the program does
// not know. It prints both medians, their ratio, and where the program's
// time goes between the hook's report of the closing key and the last key
// it sends.
#include "engine/ExpansionEngine.h"
#include "engine/HookLink.h"
#include "engine/Keyboard.h"
#include "hook/HookMessages.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/EngineFakes.h"
#include "tests/support/TargetWindowScript.h"
#include "tests/support/XvfbSession.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <deque>
#include <optional>

namespace {

using testsupport::FakePhraseItems;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What happens on the main thread between the hook's report of the
// closing key and the phrase's last key, stamped by the wrappers below.
struct Trace {
    bool armed = false;
    qint64 charMsg = 0, keyUpMsg = 0, blockPost = 0, ackMsg = 0, firstKey = 0, lastKey = 0;
    qint64 windowNs = 0, keyStateNs = 0, sendNs = 0, ownLookNs = 0, otherModsNs = 0;
    int windowCalls = 0, keyStateCalls = 0, keyEvents = 0, ownLooks = 0, otherModsLooks = 0;
    void arm() { *this = Trace{}; armed = true; }
    bool typing() const { return armed && firstKey != 0; }
    bool beforeKeys() const { return armed && ackMsg != 0 && firstKey == 0; }
};
Trace gTrace;

// Times what the insertion asks of the window system before its first key.
class TimedWindows : public platform::X11WindowSystem {
    template <class F> auto timed(F f)
    {
        if (!gTrace.beforeKeys())
            return f();
        const qint64 t0 = nowNs();
        auto r = f();
        gTrace.windowNs += nowNs() - t0;
        ++gTrace.windowCalls;
        return r;
    }

public:
    using X11WindowSystem::X11WindowSystem;
    platform::WindowId foregroundWindow() override { return timed([&] { return X11WindowSystem::foregroundWindow(); }); }
    QString windowTitle(platform::WindowId w) override { return timed([&] { return X11WindowSystem::windowTitle(w); }); }
    qint64 windowPid(platform::WindowId w) override { return timed([&] { return X11WindowSystem::windowPid(w); }); }
    bool isWindow(platform::WindowId w) override { return timed([&] { return X11WindowSystem::isWindow(w); }); }
    bool activateWindow(platform::WindowId w) override { return timed([&] { return X11WindowSystem::activateWindow(w); }); }
    QList<platform::WindowId> windowList() override { return timed([&] { return X11WindowSystem::windowList(); }); }
    bool isTypingTarget(platform::WindowId w) override { return timed([&] { return X11WindowSystem::isTypingTarget(w); }); }
};

// Times the key-state queries before the first key and every key sent.
class TimedInput : public platform::X11Input {
public:
    using X11Input::X11Input;
    bool isKeyDown(quint8 vk) override
    {
        const qint64 t0 = nowNs();
        const bool r = X11Input::isKeyDown(vk);
        if (gTrace.beforeKeys()) {
            gTrace.keyStateNs += nowNs() - t0;
            ++gTrace.keyStateCalls;
        }
        return r;
    }
    // The look at the modifiers another program holds on the XTest keyboard.
    std::optional<bool> modifiersHeldByOtherInput() override
    {
        const qint64 t0 = nowNs();
        const std::optional<bool> r = X11Input::modifiersHeldByOtherInput();
        if (gTrace.armed && gTrace.blockPost) {
            gTrace.otherModsNs += nowNs() - t0;
            ++gTrace.otherModsLooks;
        }
        return r;
    }
    bool keyEvent(quint8 vk, bool down, quint32 extra) override { return sent([&] { return X11Input::keyEvent(vk, down, extra); }); }
    bool unicodeChar(const QString& ch, quint32 extra) override { return sent([&] { return X11Input::unicodeChar(ch, extra); }); }

private:
    template <class F> bool sent(F f)
    {
        const qint64 t0 = nowNs();
        const bool r = f();
        if (gTrace.armed && gTrace.keyUpMsg) {
            const qint64 t1 = nowNs();
            if (!gTrace.firstKey)
                gTrace.firstKey = t0;
            gTrace.lastKey = t1;
            gTrace.sendNs += t1 - t0;
            ++gTrace.keyEvents;
        }
        return r;
    }
};

// Stamps the hook's messages as the main thread gets them, and asks
// whether a window of its own is in front as the program's host does: the
// window in front read from the server against its own top-level windows
// (none here).
class TimedHost : public testsupport::HookedExpansionHost {
public:
    platform::X11WindowSystem* windows = nullptr;
    bool IsOwnProcessForeground() override
    {
        const qint64 t0 = nowNs();
        const platform::WindowId front = windows ? windows->X11WindowSystem::foregroundWindow() : 0;
        bool own = false;
        for (const QWindow* w : QGuiApplication::topLevelWindows())
            own = own || (front != 0 && w->handle() && platform::WindowId(w->winId()) == front);
        if (gTrace.armed && gTrace.blockPost) { // the insertion's own looks
            gTrace.ownLookNs += nowNs() - t0;
            ++gTrace.ownLooks;
        }
        return own;
    }
    void receiveMessage(const platform::Message& m) override
    {
        if (gTrace.armed && !gTrace.blockPost) {
            if (m.msg == hookmsg::WM_HOOKCHAR)
                gTrace.charMsg = nowNs();
            else if (m.msg == hookmsg::WM_HOOKKEYUP)
                gTrace.keyUpMsg = nowNs();
        }
        if (gTrace.armed && gTrace.blockPost && !gTrace.ackMsg && m.msg == hookmsg::WM_HOOKBLOCKACK && m.wParam == 1)
            gTrace.ackMsg = nowNs();
        HookedExpansionHost::receiveMessage(m);
    }
};

// Stamps the insertion's request to block the keyboard.
class TimedHookLibrary : public WqxHookLibrary {
public:
    bool postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam) override
    {
        if (gTrace.armed && gTrace.keyUpMsg && !gTrace.blockPost && msg == hookmsg::WM_BLOCKKEYBORD && wParam == 1)
            gTrace.blockPost = nowNs();
        return WqxHookLibrary::postThreadMessage(threadId, msg, wParam, lParam);
    }
};

struct Desk {
    testsupport::XvfbSession* x = nullptr;
    QString out;
    FakePhraseItems* items = nullptr;
};
Desk g;

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void expandAutotext(benchmark::State& state, const QString& autotext, const QString& phrase)
{
    std::vector<double> samples;
    for (auto _ : state) {
        const int before = int(readFile(g.out).count(phrase));
        // The engine runs on this thread inside the event processing, so the
        // target's text is watched from another thread.
        std::atomic<qint64> arrivedNs{-1};
        std::atomic<bool> stop{false};
        QElapsedTimer t;
        std::thread watcher([&] {
            while (!stop) {
                if (t.isValid() && readFile(g.out).count(phrase) > before) {
                    arrivedNs = t.nsecsElapsed();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        g.x->run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                  QStringLiteral(" ") + autotext + QStringLiteral(" ")});
        t.start(); // the closing blank's key-up has been sent
        const bool ok = waitUntil([&] { return arrivedNs >= 0; }, 20000);
        stop = true;
        watcher.join();
        if (!ok) {
            state.SkipWithError("the phrase did not arrive");
            break;
        }
        const double secs = arrivedNs / 1e9;
        state.SetIterationTime(secs);
        samples.push_back(secs * 1000);
        waitUntil([] { return false; }, 400); // the clipboard comes back, the target settles
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["phrase_chars"] = double(phrase.size());
}

void BM_Autotext20(benchmark::State& state)
{
    expandAutotext(state, QStringLiteral("brb"), g.items->items[0]->text);
}
void BM_Autotext2000(benchmark::State& state)
{
    expandAutotext(state, QStringLiteral("lng"), g.items->items[1]->text);
}
// Types text straight through the input module; the time until the
// target's text ends with it.
void typeText(benchmark::State& state, const std::function<QString(int round)>& textOf)
{
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        const QString text = textOf(round++);
        const QString expected = readFile(g.out) + text;
        QElapsedTimer t;
        t.start();
        Keyboard::TypeUnicodeText(text, 0, false, Keyboard::ExtraInfoMarker);
        if (!waitUntil([&] { return readFile(g.out) == expected; }, 20000)) {
            state.SkipWithError(qPrintable(QStringLiteral("the text did not arrive exactly: ") + readFile(g.out).right(60)));
            break;
        }
        const double secs = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(secs);
        samples.push_back(secs * 1000);
        waitUntil([] { return false; }, 300); // the target settles
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        state.counters["median_ms"] = samples[samples.size() / 2];
}

void BM_Type40DistinctCjk(benchmark::State& state)
{
    typeText(state, [](int round) {
        QString s;
        for (int i = 0; i < 40; ++i)
            s += QChar(char16_t(0x4e00 + round * 40 + i));
        return s;
    });
    state.counters["chars"] = 40;
}
void BM_Type27Latin(benchmark::State& state)
{
    typeText(state, [](int) { return QStringLiteral("the quick brown fox jumps. "); });
    state.counters["chars"] = 27;
}

// The floor program, started at its benchmark's first use.
QProcess* gFloor = nullptr;
QProcess* Floor()
{
    static QProcess* p = gFloor = [] {
        auto* q = new QProcess;
        q->start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_typing_floor"), QStringList());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ready") && t.elapsed() < 10000 && q->state() != QProcess::NotRunning) {
            q->waitForReadyRead(100);
            out += q->readAllStandardOutput();
        }
        return q;
    }();
    return p;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Types " <autotext> " and returns the milliseconds from its last key to
// `phrase` arriving once more in the target (below 0: it did not); with a
// floor command, the floor is given it right after the trigger.
double typedTurn(const QString& trigger, const QString& phrase, const QByteArray& floorCommand)
{
    const int before = int(readFile(g.out).count(phrase));
    std::atomic<qint64> arrivedNs{-1};
    std::atomic<bool> stop{false};
    QElapsedTimer t;
    std::thread watcher([&] {
        while (!stop) {
            if (t.isValid() && readFile(g.out).count(phrase) > before) {
                arrivedNs = t.nsecsElapsed();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    g.x->run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
              QStringLiteral(" ") + trigger + QStringLiteral(" ")});
    t.start();
    if (!floorCommand.isEmpty()) {
        Floor()->write(floorCommand);
        Floor()->waitForBytesWritten(1000);
    }
    const bool ok = waitUntil([&] { return arrivedNs >= 0; }, 20000);
    stop = true;
    watcher.join();
    if (!floorCommand.isEmpty())
        Floor()->readAllStandardOutput();
    return ok ? arrivedNs / 1e6 : -1;
}

void BM_TypedBesideFloor(benchmark::State& state)
{
    if (Floor()->state() != QProcess::Running) {
        state.SkipWithError("bare_typing_floor did not start");
        return;
    }
    // The 20-character phrase of "brb", or the 27-character one of "qbf";
    // the floor is given an autotext of the same length the program does
    // not know.
    const bool long27 = state.range(0) == 27;
    const QString phrase = g.items->items[long27 ? 2 : 0]->text;
    const QString trigger = long27 ? QStringLiteral("qbf") : QStringLiteral("brb");
    const QString unknown = long27 ? QStringLiteral("qxf") : QStringLiteral("bxb");
    // What the program sends for " brb ": four backspaces (the autotext and
    // its closing blank), then the phrase and the blank again.
    const QByteArray floorCommand = "4 " + (phrase + QLatin1Char(' ')).toUtf8() + "\n";
    std::vector<double> program, floor;
    std::vector<double> toKeyUp, toBlock, ackWait, window, keyState, otherBefore, typing, typingSend, delivery;
    std::vector<double> keyEvents, ownLooks, ownLookUs, otherModsLooks, otherModsUs, insertion;
    bool floorFirst = true;
    for (auto _ : state) {
        double ms[2] = {-1, -1};
        for (int turn = 0; turn < 2; ++turn) {
            const bool floorTurn = (turn == 0) == floorFirst;
            if (floorTurn) {
                ms[1] = typedTurn(unknown, phrase, floorCommand);
            } else {
                gTrace.arm();
                ms[0] = typedTurn(trigger, phrase, QByteArray());
                const qint64 arrived = nowNs();
                gTrace.armed = false;
                const Trace& tr = gTrace;
                if (ms[0] >= 0 && tr.charMsg && tr.keyUpMsg && tr.blockPost && tr.ackMsg && tr.firstKey) {
                    const double beforeKeys = (tr.firstKey - tr.keyUpMsg) / 1e3;
                    toKeyUp.push_back((tr.keyUpMsg - tr.charMsg) / 1e3);
                    toBlock.push_back((tr.blockPost - tr.keyUpMsg) / 1e3);
                    ackWait.push_back((tr.ackMsg - tr.blockPost) / 1e3);
                    window.push_back(tr.windowNs / 1e3);
                    keyState.push_back(tr.keyStateNs / 1e3);
                    otherBefore.push_back(beforeKeys - (tr.blockPost - tr.keyUpMsg) / 1e3 - (tr.ackMsg - tr.blockPost) / 1e3
                                          - tr.windowNs / 1e3 - tr.keyStateNs / 1e3);
                    typing.push_back((tr.lastKey - tr.firstKey) / 1e3);
                    insertion.push_back((tr.lastKey - tr.keyUpMsg) / 1e3);
                    typingSend.push_back(tr.sendNs / 1e3);
                    keyEvents.push_back(tr.keyEvents);
                    ownLooks.push_back(tr.ownLooks);
                    ownLookUs.push_back(tr.ownLookNs / 1e3);
                    otherModsLooks.push_back(tr.otherModsLooks);
                    otherModsUs.push_back(tr.otherModsNs / 1e3);
                    (void)arrived;
                }
            }
            waitUntil([] { return false; }, 300); // the target settles
        }
        floorFirst = !floorFirst;
        if (ms[0] < 0 || ms[1] < 0) {
            state.SkipWithError(ms[0] < 0 ? "the program's phrase did not arrive" : "the floor's phrase did not arrive");
            return;
        }
        program.push_back(ms[0]);
        floor.push_back(ms[1]);
        state.SetIterationTime(ms[0] / 1000);
    }
    const double p = Median(program), f = Median(floor);
    state.counters["kestrova_ms"] = p;
    state.counters["floor_ms"] = f;
    state.counters["ratio"] = f > 0 ? p / f : 0;
    state.counters["insertion_us"] = Median(insertion);
    std::printf("typed autotext, %d characters: kestrova median %.2f ms, floor median %.2f ms, ratio %.2f\n",
                int(phrase.size()), p, f, f > 0 ? p / f : 0.0);
    const double span = Median(toKeyUp) + Median(toBlock) + Median(ackWait) + Median(window) + Median(keyState)
                        + Median(otherBefore) + Median(typing);
    auto line = [span](const char* what, double us) {
        std::printf("  %-58s %8.0f us  %5.1f %%\n", what, us, span > 0 ? 100 * us / span : 0.0);
    };
    std::printf("  the insertion's own time, the closing key's key-up to the last key sent: %.0f us (median)\n",
                Median(insertion));
    std::printf("  medians, from the hook's report of the closing character to the last key sent:\n");
    line("closing character to its key-up (hook to main thread)", Median(toKeyUp));
    line("key-up to the keyboard block asked of the hook", Median(toBlock));
    line("waiting for the hook's acknowledgement", Median(ackWait));
    line("target-window checks (after the acknowledgement)", Median(window));
    line("modifier-key state queries", Median(keyState));
    line("the rest before the first key (event loop, polling)", Median(otherBefore));
    line("first key to last key", Median(typing));
    std::printf("  %-58s %8.0f us (%.0f key calls)\n", "  of which inside the key calls", Median(typingSend),
                Median(keyEvents));
    std::printf("  %-58s %8.0f us (%.0f looks)\n", "the insertion's looks whether a window of its own is in front",
                Median(ownLookUs), Median(ownLooks));
    std::printf("  %-58s %8.0f us (%.0f looks)\n", "the insertion's looks at the modifiers another program holds",
                Median(otherModsUs), Median(otherModsLooks));
}

BENCHMARK(BM_Autotext20)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autotext2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type40DistinctCjk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type27Latin)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedBesideFloor)->Arg(20)->Arg(27)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    testsupport::XvfbSession x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(x.error()));
        return 1;
    }
    const QByteArray display = x.display().toUtf8();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);

    QTemporaryDir tmp;
    QFile script(tmp.filePath(QStringLiteral("target.py")));
    script.open(QIODevice::WriteOnly);
    script.write(testsupport::kTargetWindowScript);
    script.close();
    g.out = tmp.filePath(QStringLiteral("text.txt"));
    g.x = &x;
    x.spawn({QStringLiteral("python3"), script.fileName(), g.out, QString(), QStringLiteral("2")});

    {
        TimedInput input(display.constData());
        TimedWindows windows(display.constData());
        platform::setSimulatedInput(&input);
        platform::setWindowSystem(&windows);
        if (!waitUntil([&] {
                return QFile::exists(g.out)
                    && windows.windowTitle(windows.foregroundWindow()) == QStringLiteral("kestrova-target");
            }, 10000)) {
            std::fprintf(stderr, "the target window did not come up\n");
            return 1;
        }

        FakePhraseItems items;
        QString text2000;
        while (text2000.size() < 2000)
            text2000 += QStringLiteral("Grüße aus Köln, ");
        text2000.truncate(2000);
        items.add(QStringLiteral("Be right back, Anna"), QStringLiteral("brb"));
        items.items[0]->text += QLatin1Char('!'); // 20 characters
        items.add(text2000, QStringLiteral("lng"))->pasteType = 0;
        items.add(QStringLiteral("The quick brown fox jumped."), QStringLiteral("qbf")); // 27 characters
        g.items = &items;

        TimedHost host;
        host.windows = &windows;
        HotkeyEngine hk;
        ExpansionEngine engine(&host, &items);
        platform::MessageQueue queue(&host);
        TimedHookLibrary library;
        HookLink link(&library, &host, &queue);
        host.hk = &hk;
        host.engine = &engine;
        host.link = &link;
        engine.SetHotkeyRegistry(&hk);
        engine.SetHookLink(&link);
        engine.SetMainQueue(&queue);
        engine.SetAutotextCatalog(&items);
        link.StartKeyboardHook();
        if (!waitUntil([&] { return hk.Enabled(); }, 10000)) {
            std::fprintf(stderr, "the keyboard hook did not start\n");
            return 1;
        }

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        if (gFloor && gFloor->state() == QProcess::Running) {
            gFloor->closeWriteChannel();
            gFloor->waitForFinished(3000);
        }
        link.StopKeyboardHook();
        hk.SetThreadPoster({});
        platform::setSimulatedInput(nullptr);
        platform::setWindowSystem(nullptr);
    }
    return 0;
}

// The test suite's X server session (Xvfb and a window manager), compiled in
// last: its X headers define macros that clash with Qt's.
#include "tests/support/XvfbSession.cpp"
