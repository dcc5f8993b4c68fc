// Expansion time of long phrases: a text of N KB with one command per 100
// characters and a loop of count 1,000. The time must grow linearly with
// the text (no restart-and-copy of the whole text per command).
#include "engine/macro/MacroExpander.h"
#include "tests/support/MacroFakes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace macro;
using namespace macrotest;

static QString makePhrase(int kilobytes, int* commands)
{
    const QString filler = QStringLiteral("Lorem ipsum dolor sit amet, con. ");
    const QString cmds[] = {QStringLiteral("{#uppercase abc}"), QStringLiteral("{#length {#trim  xyz }}"),
                            QStringLiteral("{#substr abcdefgh -from 2 -to 5}"), QStringLiteral("{#calc 2*(3+4)}")};
    QString text;
    // QString stores two bytes per character, so the target is half the byte count; for example,
    // 25 KB gives 12,800 characters.
    const int target = kilobytes * 1024 / 2; // characters of 2 bytes
    text.reserve(target + 256);
    // The single loop command comes first, which is why the command count n starts at 1.
    text += QStringLiteral("{#loop <{#length ab}> -count 1000}");
    int n = 1, i = 0;
    // Filler-and-command pairs are added until the target is reached, so the text can run past it
    // by up to one pair.
    while (text.size() < target) {
        text += filler;
        // The four commands are used in turn: uppercase, nested length and trim, substr, and calc.
        text += cmds[i++ % 4];
        ++n;
    }
    *commands = n;
    return text;
}

static void BM_ExpandCollect(benchmark::State& state)
{
    int commands = 0;
    const QString text = makePhrase(int(state.range(0)), &commands);
    Rig rig;
    qint64 outSize = 0;
    for (auto _ : state) {
        // The same Rig is reused for every iteration, and only the collected output's size is kept
        // for the counter.
        QString out = rig.collect(text);
        outSize = out.size();
        benchmark::DoNotOptimize(out);
    }
    // The size is taken from the text actually built, so it can be slightly above the requested
    // argument.
    state.counters["text_KB"] = double(text.size() * 2) / 1024.0;
    state.counters["commands"] = commands;
    state.counters["output_chars"] = double(outSize);
    // Bytes processed are two per character for every iteration, which lets the throughput be
    // compared across the argument sizes.
    state.SetBytesProcessed(state.iterations() * qint64(text.size()) * 2);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExpandCollect)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

static void BM_ExpandTyped(benchmark::State& state)
{
    int commands = 0;
    const QString text = makePhrase(200, &commands);
    for (auto _ : state) {
        // A new Rig in each iteration starts the typed-keys expansion from an empty sink.
        Rig rig;
        rig.run(text, MacroExpander::ModeKeys);
        benchmark::DoNotOptimize(rig.sink.ev);
    }
    state.counters["commands"] = commands;
}
BENCHMARK(BM_ExpandTyped)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs and lasts until all of them are
    // done.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
