// The phrase tree panel at scale: 50,000 phrases in 2,000 folders shown after
// load, a node selected, 10,000 selected phrases deleted, and the memory the
// model and the view take per node.
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QApplication>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <vector>
#ifndef BULK
// The size of the bulk delete, 10,000 unless the build defines BULK.
#define BULK 10000
#endif

namespace {

// 2,000 folders of 25 phrases give 50,000 phrases, and 52,000 nodes with the folders.
constexpr int kFolders = 2000;
constexpr int kPerFolder = 25;
constexpr int kBulk = BULK;

// Owns the root and keeps every phrase in the order it was added, so the benchmarks can pick
// phrases by index; the destructor clears each file's modified flag so that no file is left marked
// modified when the root goes.
struct Store {
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
    PhraseFile* file = nullptr;
    std::vector<DataNode*> phrases;
    ~Store()
    {
        for (FileNode* f : main->Files()) f->SetModified(false);
    }
};

std::unique_ptr<Store> Build(int folders, int perFolder)
{
    auto s = std::make_unique<Store>();
    s->main->BeginUpdate();
    s->file = static_cast<PhraseFile*>(s->main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    // Phrase j of folder i lands at index i*perFolder+j in phrases: with 25 per folder, phrase 4
    // of folder 3 is at 79.
    for (int i = 0; i < folders; ++i) {
        auto* folder = static_cast<ContainerNode*>(
            s->file->Add(NodeType::Folder, QStringLiteral("Folder %1").arg(i), QString(), false));
        for (int j = 0; j < perFolder; ++j)
            s->phrases.push_back(folder->Add(NodeType::Phrase, QStringLiteral("Phrase %1.%2").arg(i).arg(j), QString(), false));
    }
    s->main->EndUpdate();
    return s;
}

// glibc's bytes in allocated heap chunks; blocks that the allocator maps with mmap are counted
// elsewhere and do not show here.
size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_ShowTreeAfterLoad(benchmark::State& state)
{
    auto s = Build(kFolders, kPerFolder);
    for (auto _ : state) {
        PhraseTreePanel panel;
        panel.resize(400, 800);
        panel.show();
        panel.SetMainFile(s->main.get());
        QApplication::processEvents(); // the view lays out and paints the rows it shows
        // Detaching the store is left out of the time; the panel is made anew each iteration.
        state.PauseTiming();
        panel.SetMainFile(nullptr);
        state.ResumeTiming();
    }
    // 50,000 phrases plus 2,000 folders, 52,000.
    state.counters["nodes"] = double(s->phrases.size() + kFolders);
}
BENCHMARK(BM_ShowTreeAfterLoad)->Unit(benchmark::kMillisecond);

void BM_SelectNode(benchmark::State& state)
{
    auto s = Build(kFolders, kPerFolder);
    PhraseTreePanel panel;
    panel.resize(400, 800);
    panel.show();
    panel.SetMainFile(s->main.get());
    QApplication::processEvents();
    size_t i = 0;
    for (auto _ : state) {
        // 7919 is prime and does not divide 50,000, so the stride visits every phrase once in
        // 50,000 iterations, jumping across folders: 0, 7919, 15838, and so on.
        panel.SelectOnly(s->phrases[(i++ * 7919) % s->phrases.size()]);
        QApplication::processEvents();
    }
    panel.SetMainFile(nullptr);
}
BENCHMARK(BM_SelectNode)->Unit(benchmark::kMicrosecond);

void BM_Delete10000Selected(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // One folder of kBulk+10 phrases, rebuilt each iteration untimed because the delete uses
        // it up; 10 phrases remain afterwards.
        auto s = Build(1, kBulk + 10);
        PhraseTreePanel panel;
        // Both questions answer yes, so no dialog stops the delete.
        panel.confirmDelete = [] { return true; };
        panel.askYesNo = [](const QString&, const QString&) { return true; };
        panel.resize(400, 800);
        panel.show();
        panel.SetMainFile(s->main.get());
        QList<DataNode*> sel(s->phrases.begin(), s->phrases.begin() + kBulk);
        panel.SelectItems(sel);
        QApplication::processEvents();
        state.ResumeTiming();
        const int deleted = panel.Commands()->DeleteSelected();
        QApplication::processEvents();
        state.PauseTiming();
        // DeleteSelected returns how many nodes it deleted, which must equal the kBulk selected.
        if (deleted != kBulk) state.SkipWithError("not every node was deleted");
        panel.SetMainFile(nullptr);
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Delete10000Selected)->Unit(benchmark::kMillisecond)->Iterations(3);

// Heap taken by the model over a loaded store (none per node: it reads the
// store) and by the view with every folder open.
void BM_MemoryPerNode(benchmark::State& state)
{
    auto s = Build(kFolders, kPerFolder);
    const double nodes = double(s->phrases.size() + kFolders);
    for (auto _ : state) {
        PhraseTreePanel panel;
        panel.resize(400, 800);
        panel.show();
        // Measured after the panel is shown but before it attaches, so both figures cover
        // attaching; the expanded one includes the shown one, and each is divided over the 52,000
        // nodes.
        const size_t before = HeapInUse();
        panel.SetMainFile(s->main.get());
        QApplication::processEvents();
        const size_t shown = HeapInUse();
        panel.Tree()->expandAll();
        QApplication::processEvents();
        const size_t expanded = HeapInUse();
        state.counters["model_bytes_per_node"] = double(shown - before) / nodes;
        state.counters["expanded_bytes_per_node"] = double(expanded - before) / nodes;
        panel.SetMainFile(nullptr);
    }
}
// One pass is enough, since the counters come from heap figures rather than timing.
BENCHMARK(BM_MemoryPerNode)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

#include "bench/OffscreenBenchMain.h"
