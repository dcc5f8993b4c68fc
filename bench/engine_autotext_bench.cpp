// Cost of one typed character on the autotext recognition path, with
// 100,000 autotexts and 1,000 regular expressions registered.
#include "engine/AutotextRecognizer.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// A catalog held in memory for the recognizer: Generation always reports 1 and ItemInfo returns an
// empty value, so only the two enumerations and the position check do real work.
struct BenchCatalog : IAutotextCatalog {
    std::vector<QString> autotexts;
    std::vector<QString> regexes;
    // One int per handle; autotext i and expression i share slot i, so both get the same handle.
    std::vector<int> items;

    BenchCatalog(int nAutotexts, int nRegExes)
    {
        autotexts.reserve(nAutotexts);
        for (int i = 0; i < nAutotexts; ++i)
            autotexts.push_back(QStringLiteral("xq%1z").arg(i, 0, 36));
        for (int i = 0; i < nRegExes; ++i)
            regexes.push_back(QStringLiteral("#%1\\d{2,4}[a-f]+!").arg(i));
        // Sized to the larger count plus one so every index used by either enumeration has a slot;
        // items is never resized afterwards, so the addresses behind the handles stay put.
        items.resize(std::max(nAutotexts, nRegExes) + 1);
    }
    quint64 Generation() const override { return 1; }
    void EnumerateAutotexts(const std::function<void(const QString&, ItemHandle)>& fn) const override
    {
        for (size_t i = 0; i < autotexts.size(); ++i)
            fn(autotexts[i], ItemHandle::of(&items[i]));
    }
    void EnumerateRegExes(const std::function<void(const QString&, ItemHandle)>& fn) const override
    {
        for (size_t i = 0; i < regexes.size(); ++i)
            fn(regexes[i], ItemHandle::of(&items[i]));
    }
    AutotextItemInfo ItemInfo(ItemHandle) const override { return {}; }
    bool CheckAutotextPosition(ItemHandle, const QString&, const QString& prev, const QString& next,
                               bool& bad) const override
    {
        bad = false;
        // A match counts only with a blank on both sides.
        return prev == QStringLiteral(" ") && next == QStringLiteral(" ");
    }
    void SetSkipAutotext(ItemHandle, bool) override {}
    void NoteBadPostfix(ItemHandle, const QString&) override {}
};

// Ordinary prose: no autotext ever matches, every key walks the index and
// checks every expression (none of their required characters "#" and "!" is
// typed, so none is run). median_ns and p99_ns are the figures per key.
const QString kProse = QStringLiteral(
    "The quick brown fox jumps over the lazy dog while the xq1 team keeps typing "
    "ordinary sentences, numbers like 12345 and words that start like autotexts. ");

void BM_TypedCharacter(benchmark::State& state)
{
    const int nAutotexts = int(state.range(0));
    const int nRegExes = int(state.range(1));
    BenchCatalog catalog(nAutotexts, nRegExes);
    AutotextRecognizer rec(&catalog);
    rec.Rebuild();
    std::vector<double> samples;
    // About a million slots reserved up front so the vector seldom grows between timed keys.
    samples.reserve(1 << 20);
    qsizetype i = 0;
    for (auto _ : state) {
        // Each key is timed on its own so a median and a 99th percentile per key can be reported.
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rec.TypeChar(kProse[i]));
        const auto t1 = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        // Wraps around to replay the prose from its start.
        if (++i == kProse.size())
            i = 0;
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ns"] = samples[samples.size() / 2];
        // e.g. 1,000 samples give index 990.
        state.counters["p99_ns"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["autotexts"] = rec.AutotextCount();
    state.counters["regexes"] = rec.RegExCount();
}
// Each pair is the number of autotexts, then the number of expressions.
BENCHMARK(BM_TypedCharacter)->Args({100000, 0})->Args({100000, 1000})->Args({1000, 10});

void BM_IndexBuild(benchmark::State& state)
{
    BenchCatalog catalog(int(state.range(0)), 0);
    AutotextRecognizer rec(&catalog);
    // Only Rebuild is timed; the recognizer and catalog are built once before the loop.
    for (auto _ : state)
        rec.Rebuild();
    state.counters["autotexts"] = rec.AutotextCount();
}
BENCHMARK(BM_IndexBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
