// config.xml at start-up: parsing and reading a file whose one section holds
// 20,000 or 60,000 keys (hand-made or left by other versions), then writing
// the program's settings and serialising it as the save does. Time per key
// must stay flat from 20,000 to 60,000.
#include "app/settings/IniFile.h"
#include "app/settings/MainConfig.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

namespace {

QByteArray bigConfig(int keys)
{
    QByteArray text = "[Misc]\nMacroUsed=1\n[Other]\n";
    for (int i = 0; i < keys; ++i)
        text += "Key" + QByteArray::number(i) + '=' + QByteArray::number(i * 7) + '\n';
    return text;
}

void BM_LoadAndSave(benchmark::State& state)
{
    const int keys = int(state.range(0));
    const QByteArray text = bigConfig(keys);
    const QRect screen(0, 0, 1920, 1080);
    for (auto _ : state) {
        IniFile ini;
        ini.Parse(text);
        MainConfig c = ReadMainConfig(ini, MainConfig(), screen, screen, WindowLimits());
        benchmark::DoNotOptimize(ini.ReadString("Other", "Key" + QString::number(keys - 1), QString()));
        WriteMainConfig(ini, c);
        benchmark::DoNotOptimize(ini.Serialize());
    }
    state.SetItemsProcessed(state.iterations() * keys);
}

} // namespace

BENCHMARK(BM_LoadAndSave)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
