// Regular-expression autotexts: 1,000 expressions matched against a typed
// buffer of 256 characters (the work of one keystroke), and the time a
// catastrophic expression takes until the match limit cuts it off.
#include "foundation/DataLists.h"
#include "foundation/PcreRegex.h"

#include <benchmark/benchmark.h>
#include <QString>

namespace {

QString typedBuffer()
{
    QString b;
    const QString words[] = {"hello ", "world ", "kestrova ", "phrase ", "sig ", "addr ", "2026-12-12 ", "x "};
    int i = 0;
    // The words are appended until there are at least 256 characters, and left(256) then trims the
    // last word's overflow, so the buffer is exactly 256 characters.
    while (b.size() < 256)
        b += words[i++ % 8];
    return b.left(256);
}

void fill(RegExIndex& list, int count)
{
    for (int i = 0; i < count; ++i) {
        // i % 5 picks one of five pattern shapes, and i is embedded in each one, so all 1,000
        // expressions differ; for example, i = 7 gives "(\\d{4})-(\\d\\d)-7$". Each pattern is
        // anchored at the end of the buffer with $.
        switch (i % 5) {
        case 0: list.Add(QStringLiteral("\\bsig%1$").arg(i), nullptr); break;
        case 1: list.Add(QStringLiteral("addr%1\\s$").arg(i), nullptr); break;
        case 2: list.Add(QStringLiteral("(\\d{4})-(\\d\\d)-%1$").arg(i), nullptr); break;
        case 3: list.Add(QStringLiteral("[A-Z]{3}%1$").arg(i), nullptr); break;
        default: list.Add(QStringLiteral("(?i)kw%1\\.$").arg(i), nullptr); break;
        }
    }
    list.Sort();
}

void BM_Keystroke1000Expressions(benchmark::State& state)
{
    RegExIndex list;
    fill(list, 1000);
    const QString buffer = typedBuffer();
    QList<StringData> out;
    for (auto _ : state) {
        out.clear();
        list.FindRegExValue(buffer, out);
        benchmark::DoNotOptimize(out.size());
    }
    state.counters["expressions"] = list.Count();
    state.counters["buffer_chars"] = buffer.size();
}
BENCHMARK(BM_Keystroke1000Expressions)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CatastrophicCutOff(benchmark::State& state)
{
    // The nested quantifier against 255 'a' characters followed by '!' can only fail after
    // exponential backtracking, so the search has to reach the match limit; any other result marks
    // the run as an error.
    PcreRegex re(QStringLiteral("(a+)+$"));
    const QString subject = QString(255, QLatin1Char('a')) + QLatin1Char('!');
    qsizetype s = 0, n = 0;
    for (auto _ : state) {
        const auto r = re.Search(subject, s, n);
        if (r != PcreRegex::Result::LimitExceeded)
            state.SkipWithError("expression was not cut off");
    }
    state.counters["match_limit"] = PcreRegex::MatchLimit();
}
BENCHMARK(BM_CatastrophicCutOff)->Unit(benchmark::kMicrosecond);

void BM_CatastrophicNested(benchmark::State& state)
{
    PcreRegex re(QStringLiteral("^(\\w+\\s?)*$"));
    // 255 characters of the typed buffer plus '!' make 256, and the '!' keeps the ^...$ pattern
    // from matching; the result is timed but not checked.
    const QString subject = typedBuffer().left(255) + QLatin1Char('!');
    qsizetype s = 0, n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(re.Search(subject, s, n));
}
BENCHMARK(BM_CatastrophicNested)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
