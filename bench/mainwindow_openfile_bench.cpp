// A large flat phrase file opened into the running program, beside the same
// file loaded at start-up. At start the file loads before the window's tree
// looks at the store, and the tree is built once when it attaches; opened
// later (the window's Add, -open=, Open local file) it loads into a tree
// that is shown, which hears of every phrase as it arrives, as does the
// window's count of the phrases.
//   BM_LoadAtStart/n: the load with nothing looking, then the tree attached
//     and laid out.
//   BM_OpenIntoShownTree/n/expanded: a phrase file added to a shown tree and
//     loaded from its location (expanded 0), or a shown and expanded phrase
//     file pointed at the file in place of its few phrases (expanded 1), until
//     the tree is laid out again.
#include "bench/PhraseFileWriter.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "store/PhraseRoot.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir d;
    return d;
}

QString pathFor(int n)
{
    return tempDir().path() + QStringLiteral("/flat_%1.wqx").arg(n);
}

// A flat file of n phrases, every tenth with an autotext, written once.
void ensureFile(int n)
{
    static std::map<int, bool> made;
    if (made[n]) return;
    WriteBenchPhraseFile(pathFor(n), [n](FileNode* f) {
        for (int i = 0; i < n; ++i) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
            p->SetData(QStringLiteral("Dear customer,\r\nthank you for message number %1. Kind regards").arg(i),
                       QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
            if (i % 10 == 0) p->SetAutotext(QStringLiteral("ab%1").arg(i));
        }
    });
    made[n] = true;
}

struct ShownTree {
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
    std::unique_ptr<PhraseTreePanel> panel = std::make_unique<PhraseTreePanel>();
    ShownTree()
    {
        panel->resize(400, 800);
        panel->show();
        // As the window's root label takes the counts at every change of them.
        main->OnCountChange = [m = main.get()](DataNode*) { benchmark::DoNotOptimize(TreeCountLines(m)); };
    }
    ~ShownTree()
    {
        panel->SetMainFile(nullptr);
        for (FileNode* f : main->Files()) f->SetModified(false);
    }
};

void BM_LoadAtStart(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ensureFile(n);
    for (auto _ : state) {
        ShownTree t;
        auto* f = static_cast<FileNode*>(t.main->Add(NodeType::File, QStringLiteral("load"), QString(), false));
        f->SetLocationText(0, pathFor(n));
        f->LoadByLocation();
        t.panel->SetMainFile(t.main.get());
        QApplication::processEvents(); // the view lays out and paints the rows it shows
        state.PauseTiming(); // freeing the tree is not part of the load
        if (f->Count() != n) state.SkipWithError("the file did not load");
        state.ResumeTiming();
    }
    state.counters["phrases"] = n;
}
BENCHMARK(BM_LoadAtStart)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_OpenIntoShownTree(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool expanded = state.range(1) != 0;
    ensureFile(n);
    for (auto _ : state) {
        state.PauseTiming();
        ShownTree t;
        FileNode* f = nullptr;
        if (expanded) {
            // A file of its own, shown open, whose few phrases the opened
            // file replaces.
            f = static_cast<FileNode*>(t.main->Add(NodeType::File, QStringLiteral("own"), QString(), false));
            for (int i = 0; i < 5; ++i) f->Add(NodeType::Phrase, QStringLiteral("Own %1").arg(i), QString(), false);
        }
        t.panel->SetMainFile(t.main.get());
        if (f) t.panel->Tree()->expand(t.panel->Model()->indexOf(f));
        QApplication::processEvents();
        state.ResumeTiming();
        if (!f) f = static_cast<FileNode*>(t.main->Add(NodeType::File, QStringLiteral("added"), QString(), true));
        f->SetLocation(pathFor(n), 0);
        QApplication::processEvents();
        state.PauseTiming();
        if (f->Count() != n || t.panel->Model()->rowCount(t.panel->Model()->indexOf(f)) != n)
            state.SkipWithError("the file did not load into the tree");
        state.ResumeTiming();
    }
    state.counters["phrases"] = n;
}
BENCHMARK(BM_OpenIntoShownTree)
    ->Args({20000, 0})
    ->Args({50000, 0})
    ->Args({20000, 1})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

#include "bench/OffscreenBenchMain.h"
