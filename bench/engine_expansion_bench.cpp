// End to end under Xvfb: from the last key event of a typed autotext's
// closing character to the phrase complete in a real text field of another
// program, for a 20-character phrase (typed) and a 2,000-character phrase
// (pasted through the clipboard). The keyboard hook, the X clipboard and
// XTest input are the real ones. Also: typing 40 distinct characters that
// are not on the keyboard (CJK, new ones every round) against 27 Latin
// ones, from the first key to the text complete in the target.
#include "engine/ExpansionEngine.h"
#include "engine/HookLink.h"
#include "engine/KeyBd.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/EngineFakes.h"
#include "tests/support/TargetWindowScript.h"
#include "tests/support/XvfbSession.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <deque>

namespace {

using testsupport::FakePhraseItems;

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
    expandAutotext(state, QStringLiteral("brb"), g.items->items[0].text);
}
void BM_Autotext2000(benchmark::State& state)
{
    expandAutotext(state, QStringLiteral("lng"), g.items->items[1].text);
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
        KeyBd::TypeUnicodeText(text, 0, false, KeyBd::ExtraInfoMarker);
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

BENCHMARK(BM_Autotext20)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autotext2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type40DistinctCjk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type27Latin)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
        platform::X11Input input(display.constData());
        platform::X11WindowSystem windows(display.constData());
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
        items.items[0].text += QLatin1Char('!'); // 20 characters
        items.add(text2000, QStringLiteral("lng"))->pasteType = 0;
        g.items = &items;

        testsupport::HookedExpansionHost host;
        THKEngine hk;
        TExpansionEngine engine(&host, &items);
        platform::MessageQueue queue(&host);
        WqxHookLibrary library;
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
