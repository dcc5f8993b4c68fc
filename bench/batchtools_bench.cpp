// Batch tools at scale: search and replace over the texts and descriptions of
// 50,000 phrases, and the duplicate search and optimisation over 50,000
// phrases of which one in five is a copy (targets: under 1 s each); both
// searches over a folder of 5,000 copies of one phrase, each with an
// autotext of its own, which all go to the one kept (target: well under 1 s
// in a Release build, in slices as the window runs them).
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/tools/BatchTools.h"
#include "store/tools/Duplicates.h"

#include <benchmark/benchmark.h>
#include <memory>

using namespace batchtools;

namespace {

constexpr int kPhrases = 50000;

struct Tree {
    std::unique_ptr<PhraseRoot> main;
    PhraseFile* file = nullptr;
    QList<DataNode*> folders;
};

// 50,000 phrases in 50 folders of 1,000; every fifth phrase repeats the text
// of the one three places before it in the same folder (10,000 duplicates),
// one in five has autotexts, half of them on duplicates.
Tree Build()
{
    Tree t;
    t.main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
    t.main->BeginUpdate();
    t.file = static_cast<PhraseFile*>(t.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    for (int f = 0; f < 50; ++f) {
        auto* folder = static_cast<ContainerNode*>(
            t.file->Add(NodeType::Folder, QStringLiteral("folder %1").arg(f), QString(), false));
        t.folders << folder;
        for (int i = 0; i < kPhrases / 50; ++i) {
            const int n = f * 1000 + i;
            const int textOf = i % 5 == 4 ? n - 3 : n;
            auto* p = static_cast<Phrase*>(
                folder->Add(NodeType::Phrase, QStringLiteral("phrase %1 of the cat").arg(n), QString(), false));
            p->SetDataStream(QStringLiteral("The cat sat on mat number %1; concatenated cat text.").arg(textOf),
                             QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
            if (i % 10 == 0 || i % 10 == 9) p->SetAutotext(QStringLiteral("a%1|b%1").arg(n));
        }
    }
    t.main->EndUpdate();
    return t;
}

void Finish(Tree& t)
{
    for (FileNode* f : t.main->Files()) f->SetModified(false);
    t.main->SetModified(false);
}

void BM_ReplaceInTexts(benchmark::State& state)
{
    const bool wholeWord = state.range(0) != 0;
    int changed = 0, replaced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tree t = Build();
        TextParams p;
        p.op = TextOp::Replace;
        p.field = Field::Text;
        p.find = QStringLiteral("cat");
        p.text = QStringLiteral("dog");
        p.wholeWord = wholeWord;
        state.ResumeTiming();
        const Report r = MakeTextJob({t.file}, true, p)->Run();
        state.PauseTiming();
        changed = r.changed;
        replaced = r.replacements;
        Finish(t);
        state.ResumeTiming();
    }
    state.counters["phrases"] = kPhrases;
    state.counters["changed"] = changed;
    state.counters["replaced"] = replaced;
}
BENCHMARK(BM_ReplaceInTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplaceInFields(benchmark::State& state)
{
    const Field field = static_cast<Field>(state.range(0));
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tree t = Build();
        TextParams p;
        p.op = TextOp::Replace;
        p.field = field;
        p.find = field == Field::Autotext ? QStringLiteral("b") : QStringLiteral("cat");
        p.text = QStringLiteral("dog");
        state.ResumeTiming();
        changed = MakeTextJob({t.file}, true, p)->Run().changed;
        state.PauseTiming();
        Finish(t);
        state.ResumeTiming();
    }
    state.counters["phrases"] = kPhrases;
    state.counters["changed"] = changed;
}
// 0 descriptions, 2 autotexts (changing autotexts re-registers them).
BENCHMARK(BM_ReplaceInFields)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindDuplicates(benchmark::State& state)
{
    int deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tree t = Build();
        state.ResumeTiming();
        deleted = MakeFindDuplicatesJob(t.file, true)->Run().deleted;
        state.PauseTiming();
        Finish(t);
        state.ResumeTiming();
    }
    state.counters["phrases"] = kPhrases;
    state.counters["deleted"] = deleted;
}
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OptimizeFile(benchmark::State& state)
{
    int deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tree t = Build();
        state.ResumeTiming();
        OptimizeOptions o;
        deleted = OptimizeFolder(t.file, o).deleted;
        state.PauseTiming();
        Finish(t);
        state.ResumeTiming();
    }
    state.counters["phrases"] = kPhrases;
    state.counters["deleted"] = deleted;
}
BENCHMARK(BM_OptimizeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// One folder of 5,000 equal phrases, each with its own autotext.
Tree BuildCopies(int n)
{
    Tree t;
    t.main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
    t.main->BeginUpdate();
    t.file = static_cast<PhraseFile*>(t.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    auto* folder =
        static_cast<ContainerNode*>(t.file->Add(NodeType::Folder, QStringLiteral("copies"), QString(), false));
    t.folders << folder;
    for (int i = 0; i < n; ++i) {
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("p%1").arg(i), QString(), false));
        p->SetDataStream(QStringLiteral("same text"), QString(), QString(), nullptr, nullptr, QString(), QString(),
                         QString());
        p->SetAutotext(QStringLiteral("auto%1").arg(i));
    }
    t.main->EndUpdate();
    return t;
}

void BM_CopiesOfOnePhrase(benchmark::State& state)
{
    constexpr int kCopies = 5000;
    const bool thorough = state.range(0) != 0;
    int deleted = 0, merged = 0, entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tree t = BuildCopies(kCopies);
        auto* folder = static_cast<ContainerNode*>(t.folders.first());
        state.ResumeTiming();
        OptimizeOptions o;
        o.scope = folder;
        auto job = thorough ? MakeOptimizeJob(folder, o) : MakeFindDuplicatesJob(folder, false);
        // The window's slices.
        while (job->RunSlice(500, nullptr, 50)) {
        }
        state.PauseTiming();
        deleted = job->Result().deleted;
        merged = job->Result().mergedAutotexts;
        entries = t.main->AutotextCount();
        Finish(t);
        state.ResumeTiming();
    }
    state.counters["copies"] = kCopies;
    state.counters["deleted"] = deleted;
    state.counters["merged"] = merged;
    state.counters["lookup entries"] = entries;
}
// 0 the quick search, 1 the thorough one.
BENCHMARK(BM_CopiesOfOnePhrase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
