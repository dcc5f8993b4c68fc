// Autotext lists: a batch of 100,000 autotexts added and sorted once, and
// single lookups in the sorted list (median over repetitions).
#include "foundation/DataLists.h"

#include <benchmark/benchmark.h>
#include <QString>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 100000;

std::vector<QString> makeKeys()
{
    // A fixed seed of 42 gives the same 100,000 keys on every run, so timings from different runs
    // measure the same data.
    std::mt19937 rng(42);
    // Key lengths run from 3 to 12 characters, and ch picks an index from 0 to 35 into the
    // 36-character alphabet below.
    std::uniform_int_distribution<int> len(3, 12), ch(0, 35);
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<QString> keys;
    keys.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        QString k;
        const int n = len(rng);
        for (int j = 0; j < n; ++j)
            k += QLatin1Char(alphabet[ch(rng)]);
        // Every seventh key (i = 0, 7, 14, ...) gets its first character uppercased; a leading
        // digit stays as it is.
        if (i % 7 == 0)
            k[0] = k[0].toUpper(); // some mixed case
        keys.push_back(k);
    }
    return keys;
}

const std::vector<QString>& keys()
{
    // The function-local static builds the keys on the first call only, and each benchmark calls
    // this before its timed loop, so key generation is never timed.
    static const std::vector<QString> k = makeKeys();
    return k;
}

void BM_BatchAddAndSort(benchmark::State& state)
{
    const auto& k = keys();
    for (auto _ : state) {
        DataStringList list;
        for (int i = 0; i < kCount; ++i)
            list.Add(k[size_t(i)], reinterpret_cast<void*>(quintptr(i + 1)));
        // A fresh list is filled and sorted in every iteration, so each timing covers the whole
        // batch of kCount adds and one sort.
        list.Sort();
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["autotexts"] = kCount;
}
BENCHMARK(BM_BatchAddAndSort)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SortedInsertOne(benchmark::State& state)
{
    const auto& k = keys();
    DataStringList list;
    for (int i = 0; i < kCount; ++i)
        list.Add(k[size_t(i)], nullptr);
    list.Sort();
    size_t i = 0;
    for (auto _ : state) {
        // Only the insert into the already sorted list is timed; deleting at the returned position
        // brings the list back to kCount entries, so every iteration inserts into a list of the
        // same size.
        const int pos = list.Insert(k[i % k.size()], nullptr);
        state.PauseTiming();
        list.Delete(pos);
        state.ResumeTiming();
        ++i;
    }
    state.counters["autotexts"] = kCount;
}
BENCHMARK(BM_SortedInsertOne);

void BM_Lookup(benchmark::State& state)
{
    const auto& k = keys();
    DataStringList list;
    for (int i = 0; i < kCount; ++i)
        list.Add(k[size_t(i)], reinterpret_cast<void*>(quintptr(i + 1)));
    list.Sort();
    // Look up in a different case, as typed text is.
    std::vector<QString> probes;
    // A stride of 97 gives 1,031 probes (indices 0 to 99,910), spread across the whole key set.
    for (size_t i = 0; i < k.size(); i += 97)
        probes.push_back(k[i].toUpper());
    size_t i = 0;
    QList<void*> found;
    for (auto _ : state) {
        // The result list is cleared first, so it holds only the matches for the current probe.
        found.clear();
        list.Find(probes[i % probes.size()], found);
        benchmark::DoNotOptimize(found.size());
        ++i;
    }
    state.counters["autotexts"] = kCount;
}
BENCHMARK(BM_Lookup)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_LookupMissing(benchmark::State& state)
{
    const auto& k = keys();
    DataStringList list;
    for (int i = 0; i < kCount; ++i)
        list.Add(k[size_t(i)], nullptr);
    list.Sort();
    // The hyphen is not in the keys' alphabet, so this probe matches no key and every Find is a
    // miss.
    const QString probe = QStringLiteral("zz-not-there");
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Find(probe));
    state.counters["autotexts"] = kCount;
}
BENCHMARK(BM_LookupMissing)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
