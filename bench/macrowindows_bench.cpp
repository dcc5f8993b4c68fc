// Opening the run-time windows of macros on the offscreen platform: from
// the command in the phrase to the window shown and answered (the input
// window must take under 50 ms, the form with 20 fields under 100 ms).
#include "macrodialogs/MacroWindows.h"
#include "tests/support/MacroFakes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

using namespace macrotest;

namespace {

struct WindowRig : Rig {
    macrodialogs::MacroWindows windows;
    WindowRig()
    {
        host.userPtr = &windows;
        windows.Translate = [](int id) { return QStringLiteral("T%1").arg(id); };
        windows.Scene = [] {
            return macrodialogs::PlacementScene{{}, QRect(0, 0, 800, 600), QPoint(400, 300), {QRect(0, 0, 1280, 1024)}, {}, {}, {}};
        };
        // Answered as soon as the window is up.
        windows.OnOpen = [](QDialog* d) { QTimer::singleShot(0, d, &QDialog::accept); };
    }
};

void BM_InputWindow(benchmark::State& state)
{
    WindowRig r;
    for (auto _ : state) {
        r.sink.ev.clear();
        r.run(QStringLiteral("Hi {#input -head Name -def Ann}!"), 0);
    }
    state.counters["windows"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InputWindow)->Unit(benchmark::kMillisecond);

void BM_FormWindow(benchmark::State& state)
{
    WindowRig r;
    QList<macro::MacroFormControl> controls{{-1, QStringLiteral("-text Order")}};
    for (int i = 0; i < state.range(0); ++i)
        controls.append({i % 4 == 3 ? 4 : 3, QStringLiteral("-text Field %1 -single").arg(i)});
    QStringList values;
    for (auto _ : state)
        benchmark::DoNotOptimize(r.windows.showForm(controls, values));
    state.counters["fields"] = double(state.range(0));
    state.counters["values"] = double(values.size());
}
BENCHMARK(BM_FormWindow)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

#include "bench/OffscreenBenchMain.h"
