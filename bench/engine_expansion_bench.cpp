// End to end under Xvfb: from the last key event of a typed autotext's
// closing character to the phrase complete in a real text field of another
// program, for a 20-character phrase (typed) and a 2,000-character phrase
// (pasted through the clipboard). The keyboard hook, the X clipboard and
// XTest input are the real ones.
#include "engine/ExpansionEngine.h"
#include "engine/HookLink.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11WindowSystem.h"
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

const char* kTarget = R"(import os, sys, tkinter as tk
out = sys.argv[1]
root = tk.Tk(); root.title("kestrova-target")
t = tk.Text(root, width=80, height=20); t.pack(); t.focus_force()
last = [None]
def dump():
    s = t.get("1.0", "end-1c")
    if s != last[0]:
        last[0] = s
        with open(out + ".tmp", "w", encoding="utf-8") as f: f.write(s)
        os.replace(out + ".tmp", out)
    root.after(2, dump)
root.after(2, dump)
root.mainloop()
)";

struct Item {
    QString text;
    QString autotext;
    int pasteType;
};

struct Items : IPhraseItems, IAutotextCatalog {
    std::deque<Item> items;
    TItemKind Kind(void*) const override { return TItemKind::Phrase; }
    bool CanPasteToApp(void*, const QString&, const QString&) const override { return true; }
    QString PlainText(void* i) const override { return static_cast<Item*>(i)->text; }
    int PasteType(void* i) const override { return static_cast<Item*>(i)->pasteType; }
    bool IsRich(void*, bool) const override { return false; }
    TRichContent RichContent(void*) const override { return {}; }
    void FindAutotext(const QString&, std::vector<void*>&) const override {}
    quint64 Generation() const override { return items.size(); }
    void EnumerateAutotexts(const std::function<void(const QString&, void*)>& fn) const override
    {
        for (auto& i : items)
            fn(i.autotext, const_cast<Item*>(&i));
    }
    void EnumerateRegExes(const std::function<void(const QString&, void*)>&) const override {}
    TAutotextItemInfo ItemInfo(void*) const override { return {}; }
    bool CheckAutotextPosition(void*, const QString&, const QString& prev, const QString& next, bool& bad) const override
    {
        bad = false;
        return prev == QStringLiteral(" ") && next == QStringLiteral(" ");
    }
    void SetSkipAutotext(void*, bool) override {}
    void NoteBadPostfix(void*, const QString&) override {}
};

struct Host : IExpansionHost, HookLinkHost, platform::MessageReceiver {
    THKEngine* hk = nullptr;
    TExpansionEngine* engine = nullptr;
    HookLink* link = nullptr;
    bool IsOwnProcessForeground() override { return false; }
    bool IsProgramDisabled() const override { return false; }
    void SetHotkeyRegistryEnabled(bool e) override { hk->SetEnabled(e); }
    void HookFailed(const QString&) override {}
    void ShowBalloonText(int, int, int) override {}
    void ShowBalloon(const QString&, int, int) override {}
    void HookChar(quintptr ch, qintptr l) override { engine->WMHookChar(ch, l); }
    void HookKey(quint16 key, bool down, bool injected) override { engine->ProcKey(key, false, down, injected); }
    void ApplyTempDisabled(bool, bool) override {}
    void receiveMessage(const platform::Message& m) override
    {
        if (!link->HandleMessage(m))
            engine->HandleMessage(m);
    }
};

struct Desk {
    testsupport::XvfbSession* x = nullptr;
    QString out;
    Items* items = nullptr;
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
BENCHMARK(BM_Autotext20)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autotext2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
    script.write(kTarget);
    script.close();
    g.out = tmp.filePath(QStringLiteral("text.txt"));
    g.x = &x;
    x.spawn({QStringLiteral("python3"), script.fileName(), g.out});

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

        Items items;
        QString text2000;
        while (text2000.size() < 2000)
            text2000 += QStringLiteral("Grüße aus Köln, ");
        text2000.truncate(2000);
        items.items.push_back({QStringLiteral("Be right back, Anna"), QStringLiteral("brb"), 1});
        items.items[0].text += QLatin1Char('!'); // 20 characters
        items.items.push_back({text2000, QStringLiteral("lng"), 0});
        g.items = &items;

        Host host;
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
