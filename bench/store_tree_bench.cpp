// Phrase tree at scale: building and registering a 50,000-phrase tree,
// memory per phrase, autotext lookups, switching a large folder off and
// showing the whole tree to its first observer.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreInterfaces.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>

namespace {

// `live` goes up on each registerHotkey and down on each unregisterHotkey, so it holds the net
// number of hotkeys the tree has registered through the service.
class CountingHotkeys : public store::IHotkeyRegistry {
public:
    long live = 0;
    void registerHotkey(quint16, DataNode*) override { ++live; }
    void unregisterHotkey(quint16, DataNode*) override { --live; }
};

constexpr int kPhrases = 50000;
constexpr int kBigFolder = 20000;
constexpr int kRegExes = 200;

// The root owns the whole tree through `main`; `file` and `big` are raw pointers into that tree
// and are only valid while `main` is alive.
struct Tree {
    std::unique_ptr<PhraseRoot> main;
    PhraseFile* file = nullptr;
    Folder* big = nullptr;
};

// 50,000 phrases: 20,000 in one folder, the rest spread over 30 folders;
// every tenth phrase has two or three autotexts, every fiftieth a hotkey,
// 200 have regular expressions.
Tree Build()
{
    Tree t;
    t.main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
    t.main->BeginUpdate();
    // Every file, folder and phrase is added between BeginUpdate and EndUpdate on the root.
    t.file = static_cast<PhraseFile*>(t.main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    t.big = static_cast<Folder*>(t.file->Add(NodeType::Folder, QStringLiteral("big"), QString(), false));
    QList<Folder*> folders;
    for (int i = 0; i < 30; ++i)
        folders << static_cast<Folder*>(
            t.file->Add(NodeType::Folder, QStringLiteral("folder %1").arg(i), QString(), false));
    for (int i = 0; i < kPhrases; ++i) {
        // The first 20,000 phrases go into `big` and the rest go round the 30 folders by
        // remainder; for example, i = 20001 lands in folder 21, because 20001 % 30 = 21.
        ContainerNode* in = i < kBigFolder ? static_cast<ContainerNode*>(t.big) : folders.at(i % 30);
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QStringLiteral("phrase %1").arg(i),
                                                   QString(), false));
        p->SetDataStream(QStringLiteral("Text of phrase number %1").arg(i), QString(), QString(), nullptr,
                         nullptr, QString(), QString(), QString());
        // One phrase in ten gets autotexts: multiples of 20 get two (i = 40 gives "a40|b40") and
        // the other multiples of 10 get three (i = 30 gives "a30|b30|c30").
        if (i % 10 == 0)
            p->SetAutotext(i % 20 == 0 ? QStringLiteral("a%1|b%1").arg(i)
                                       : QStringLiteral("a%1|b%1|c%1").arg(i));
        // The low part cycles over 26 values; for example, i = 50 gives 50 % 26 = 24, so 0x41 + 24
        // = 0x59, and OR 0x400 makes 0x459.
        if (i % 50 == 0) p->SetHotkey(static_cast<ExShortcut>(0x400 | (0x41 + i % 26)));
        // Only i below 200 get a regular expression, so every phrase with one is in the big
        // folder.
        if (i < kRegExes) {
            p->SetLeftAutoCharsMode(12);
            p->SetRegEx(QStringLiteral("re%1\\d+").arg(i));
        }
    }
    t.main->EndUpdate();
    return t;
}

CountingHotkeys& Hotkeys()
{
    static CountingHotkeys h;
    return h;
}

void BM_BuildAndRegister(benchmark::State& state)
{
    // The counting registry is installed before Build, so the hotkeys set during the build reach
    // it.
    store::services().hotkeys = &Hotkeys();
    size_t perPhrase = 0;
    for (auto _ : state) {
        // uordblks is glibc's count of bytes currently allocated by malloc, so the difference
        // covers only heap growth during Build.
        const size_t before = mallinfo2().uordblks;
        Tree t = Build();
        const size_t after = mallinfo2().uordblks;
        // Heap growth is averaged over all phrases; for example, 40,000,000 bytes of growth gives
        // 800 bytes per phrase, including the folders' share.
        perPhrase = (after - before) / kPhrases;
        benchmark::DoNotOptimize(t.main->AutotextCount());
        // Clearing the modified flags and destroying the tree are excluded from the timing, so
        // only building and registering are measured.
        state.PauseTiming();
        for (FileNode* f : t.main->Files()) f->SetModified(false);
        t.main->SetModified(false);
        t.main.reset();
        state.ResumeTiming();
    }
    state.counters["phrases"] = kPhrases;
    state.counters["bytes_per_phrase"] = static_cast<double>(perPhrase);
    state.counters["phrase_object_bytes"] = sizeof(Phrase);
}
BENCHMARK(BM_BuildAndRegister)->Unit(benchmark::kMillisecond)->Iterations(3);

Tree& Shared()
{
    // The static is initialised once, on the first call, so every benchmark after the first reuses
    // the same built tree.
    static Tree t = [] {
        store::services().hotkeys = &Hotkeys();
        return Build();
    }();
    return t;
}

void BM_FindAutotext(benchmark::State& state)
{
    Tree& t = Shared();
    QList<TriggerNode*> found;
    int i = 0;
    const QStringList keys = [] {
        QStringList k;
        // Keys are "B" plus a multiple of 10 below 50,000; for example, j = 2 gives 74 % 5000 =
        // 74, so the key is "B740", and phrase 740 carries the autotext "b740".
        for (int j = 0; j < 1000; ++j) k << QStringLiteral("B%1").arg((j * 37 % (kPhrases / 10)) * 10);
        return k;
    }();
    for (auto _ : state) {
        // Each iteration looks up the next of the 1,000 keys in turn, wrapping round.
        t.main->FindAutotext(keys.at(i++ % keys.size()), &found, true);
        benchmark::DoNotOptimize(found.size());
    }
    state.counters["entries"] = t.main->AutotextCount();
}
BENCHMARK(BM_FindAutotext);

void BM_SetActiveOnLargeFolder(benchmark::State& state)
{
    Tree& t = Shared();
    for (auto _ : state) {
        t.big->SetActive(false);
        benchmark::DoNotOptimize(t.main->AutotextCount());
        state.PauseTiming();
        // The folder is switched back on with the timer paused, so each timed round starts from an
        // active folder.
        t.big->SetActive(true);
        state.ResumeTiming();
    }
    state.counters["descendants"] = t.big->TotalCount();
    state.counters["entries"] = t.main->AutotextCount();
}
BENCHMARK(BM_SetActiveOnLargeFolder)->Unit(benchmark::kMillisecond);

// The first observer of the tree (the program's, once the phrase files have
// loaded; the main window's model) sees every node shown, the 20,000 of one
// folder included.
void BM_FirstObserver(benchmark::State& state)
{
    Tree& t = Shared();
    store::IStoreObserver observer;
    for (auto _ : state) {
        t.main->AddObserver(&observer);
        state.PauseTiming();
        // The observer is removed untimed, so each timed AddObserver runs against a tree that does
        // not have this observer.
        t.main->RemoveObserver(&observer);
        state.ResumeTiming();
    }
    state.counters["descendants"] = t.main->TotalCount();
}
BENCHMARK(BM_FirstObserver)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The QCoreApplication is created before any benchmark runs, so Qt objects are built under a
    // live application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // After the run, the shared tree's root and files have their modified flags cleared.
    Shared().main->SetModified(false);
    for (FileNode* f : Shared().main->Files()) f->SetModified(false);
    return 0;
}
