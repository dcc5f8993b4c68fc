// Load and save of large phrase files, each next to a baseline measured in the
// same run. Load: inflating the same members with libzip and scanning the XML
// with QXmlStreamReader, doing nothing else. Save: writing the same XML text as
// UTF-16LE bytes, deflating and AES-encrypting them into an archive with
// libzip and writing the archive file, doing nothing else. Peak memory is the resident-set high
// water mark of each benchmark (reset before it through /proc).
#include "bench/PhraseFileWriter.h"
#include "store/FileFormatKeys.h"
#include "store/LoaderHeap.h"
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir d;
    return d;
}

void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peakMiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024.0;
}

QString pathFor(int n)
{
    return tempDir().path() + QStringLiteral("/bench_%1.wqx").arg(n);
}

void fill(FileNode* f, int n)
{
    ContainerNode* folder = f;
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 0)
            folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QStringLiteral("Folder %1").arg(i / 100), QString(), true));
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
        p->SetData(QStringLiteral("Dear customer,\r\nthank you for message number %1. Kind regards").arg(i), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        if (i % 10 == 0) p->SetAutotext(QStringLiteral("ab%1").arg(i));
    }
}

// A default phrase file as program_bench starts with: every phrase has an
// autotext.
void fillEveryAutotext(FileNode* f, int n)
{
    ContainerNode* folder = f;
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 0)
            folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QStringLiteral("Folder %1").arg(i / 100), QString(), true));
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
        p->SetData(QStringLiteral("Text of phrase %1, long enough to look like a real one.").arg(i), QString(), QString(), nullptr, nullptr,
                   QString(), QString(), QString());
        p->SetAutotext(QStringLiteral("ph%1").arg(i));
    }
}

// Makes the file of n phrases once (a negative n: the file of -n phrases
// that all have an autotext).
void ensureFile(int n)
{
    static std::map<int, bool> made;
    if (made[n]) return;
    WriteBenchPhraseFile(pathFor(n), [n](FileNode* f) {
        if (n < 0)
            fillEveryAutotext(f, -n);
        else
            fill(f, n);
    });
    made[n] = true;
}

void BM_Baseline_InflateAndScan(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ensureFile(n);
    resetPeak();
    qint64 tokens = 0;
    for (auto _ : state) {
        QByteArray bytes;
        ReadWholeFile(pathFor(n), bytes);
        auto zip = ZipContainer::Open(bytes, FormatKeys().ContainerPassword);
        const QByteArray pwd = zip->Extract(QStringLiteral("pwd.xml"));
        const QByteArray xml = zip->Extract(QStringLiteral("phrases.wqx"));
        // The member declares UTF-8 but holds UTF-16LE: hand the reader text.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(xml.constData()) + 1,
                                                xml.size() / 2 - 1);
        QXmlStreamReader r(text);
        while (!r.atEnd()) {
            r.readNext();
            ++tokens;
        }
        if (r.hasError()) state.SkipWithError(qPrintable(r.errorString()));
        benchmark::DoNotOptimize(pwd.size());
        state.counters["xml_MiB"] = xml.size() / 1048576.0;
    }
    state.counters["phrases"] = std::abs(n);
    state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = peakMiB();
    state.SetComplexityN(n);
}

void BM_Load(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ensureFile(n);
    resetPeak();
    for (auto _ : state) {
        auto main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("load"), QString(), false));
        f->SetLocationText(0, pathFor(n));
        f->LoadByLocation();
        if (f->TotalCount() < std::abs(n)) state.SkipWithError("file did not load");
        state.PauseTiming(); // freeing the tree is not part of the load
        f->SetModified(false);
        main.reset();
        state.ResumeTiming();
    }
    state.counters["phrases"] = std::abs(n);
    state.counters["peak_MiB"] = peakMiB();
    state.SetComplexityN(n);
}

// The same load as the program's start-up does it: on a thread of its own
// whose memory is new to it, in a process of its own (a fork made for each
// load, so no memory of an earlier load is reused). The first touches of
// that memory count, and the thread's page faults are shown.
struct ThreadLoad {
    double seconds = -1;
    long faults = 0;
};

ThreadLoad loadOnNewThread(const QString& path, int atLeast, int heap)
{
    ThreadLoad r;
    const bool loaderHeap = heap > 0;
    if (loaderHeap) store::BeginLoaderHeap(heap == 2 ? store::LoaderHeapEstimate(QFileInfo(path).size()) : 0);
    std::thread loader([&] {
        std::optional<store::LoaderHeapUse> heapUse;
        if (loaderHeap) heapUse.emplace();
        auto main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("load"), QString(), false));
        f->SetLocationText(0, path);
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        QElapsedTimer took;
        took.start();
        f->LoadByLocation();
        const double seconds = took.nsecsElapsed() / 1e9;
        getrusage(RUSAGE_THREAD, &after);
        if (f->TotalCount() >= atLeast) r.seconds = seconds;
        r.faults = after.ru_minflt - before.ru_minflt;
        f->SetModified(false);
    });
    loader.join();
    return r;
}

void BM_LoadOnNewThread(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ensureFile(n);
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const ThreadLoad r = loadOnNewThread(pathFor(n), std::abs(n), static_cast<int>(state.range(1)));
            const bool sent = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        ThreadLoad r;
        const bool got = child > 0 && read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        close(fds[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        if (!got || r.seconds < 0) {
            state.SkipWithError("file did not load");
            return;
        }
        state.SetIterationTime(r.seconds);
        state.counters["page_faults"] = static_cast<double>(r.faults);
    }
    state.counters["phrases"] = std::abs(n);
    state.counters["loader_heap"] = static_cast<double>(state.range(1));
}
// Second argument 1: the thread's heap made as the program's loader has it;
// 2: also with the program's estimate of the load, so a helper takes the
// heap's pages in ahead of the loader.
BENCHMARK(BM_LoadOnNewThread)->Args({-10000, 0})->Args({-10000, 1})->Args({-10000, 2})->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak memory of loading a file whose phrase member is just under the
// inflated-member cap: one phrase holding most of it. The peak is reported
// beside the member's size, so the ratio shows how many copies a load makes.
void BM_LoadMemberNearCap(benchmark::State& state)
{
    const QString path = tempDir().path() + QStringLiteral("/near_cap.wqx");
    // The text is stored base64-encoded in a UTF-16 member: about 2.7 bytes
    // of member a character.
    const qsizetype chars = fileformat::kMaxMemberSize * 36 / 100;
    {
        PhraseRoot main(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("big"), QString(), false));
        f->SetLocationText(0, path);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("big"), QString(), true));
        p->SetData(QString(chars, QLatin1Char('a')), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        f->SetModified(true);
        if (!f->AcceptChanges(false, false)) state.SkipWithError("could not write the file");
        f->SetModified(false);
    }
    double memberMiB = 0;
    {
        QByteArray bytes;
        ReadWholeFile(path, bytes);
        auto zip = ZipContainer::Open(bytes, FormatKeys().ContainerPassword);
        memberMiB = zip->Extract(QStringLiteral("phrases.wqx")).size() / 1048576.0;
    }
    resetPeak();
    const double before = peakMiB();
    for (auto _ : state) {
        auto main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("load"), QString(), false));
        f->SetLocationText(0, path);
        f->LoadByLocation();
        if (f->TotalCount() != 1) state.SkipWithError("file did not load");
        f->SetModified(false);
        main.reset();
    }
    state.counters["member_MiB"] = memberMiB;
    state.counters["peak_over_start_MiB"] = peakMiB() - before;
}
BENCHMARK(BM_LoadMemberNearCap)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Baseline_DeflateAndWrite(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The text a save of the same tree writes, prepared outside the timing.
    QString text;
    {
        PhraseRoot main(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("save"), QString(), false));
        fill(f, n);
        const QByteArray xml = f->BuildPhraseXML();
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(xml.constData()), xml.size() / 2);
        f->SetModified(false);
    }
    const QString path = tempDir().path() + QStringLiteral("/baseline_%1.wqx").arg(n);
    const QString password = FormatKeys().ContainerPassword;
    qint64 bytes = 0;
    resetPeak();
    for (auto _ : state) {
        QByteArray xml;
        XMLAppendUtf16(xml, text);
        auto zip = ZipContainer::Create(password);
        zip->AddMember(QStringLiteral("phrases.wqx"), xml);
        const QByteArray archive = zip->Finish();
        if (!WriteFileAtomically(path, archive)) state.SkipWithError("write failed");
        bytes = archive.size();
    }
    state.counters["phrases"] = n;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["peak_MiB"] = peakMiB();
    state.SetComplexityN(n);
}

void BM_Save(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PhraseRoot main(QStringLiteral("bench"), QString(), QString());
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("save"), QString(), false));
    f->SetLocationText(0, tempDir().path() + QStringLiteral("/save_%1.wqx").arg(n));
    fill(f, n);
    resetPeak();
    for (auto _ : state) {
        f->SetModified(true);
        if (!f->AcceptChanges(false, false)) state.SkipWithError("save failed");
    }
    state.counters["phrases"] = n;
    state.counters["bytes"] = QFile(f->LocalLocation()).size();
    state.counters["peak_MiB"] = peakMiB();
    state.SetComplexityN(n);
}

// Folders nested `depth` levels deep (up to the deepest the tree takes),
// each holding the same number of phrases: building, saving, loading and
// freeing such a tree grow with its size alone, never with the square of
// its depth.
constexpr int kPhrasesPerLevel = 50;

ContainerNode* fillNested(FileNode* f, int depth)
{
    ContainerNode* folder = f;
    for (int level = 0; level < depth; ++level) {
        folder = static_cast<ContainerNode*>(folder->Add(NodeType::Folder, QStringLiteral("Level %1").arg(level), QString(), true));
        if (!folder) return nullptr;
        for (int i = 0; i < kPhrasesPerLevel; ++i)
            folder->Add(NodeType::Phrase, QStringLiteral("Phrase %1.%2").arg(level).arg(i), QString(), true);
    }
    return folder;
}

void BM_NestedBuildSaveLoadFree(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    const QString path = tempDir().path() + QStringLiteral("/nested_%1.wqx").arg(depth);
    resetPeak();
    for (auto _ : state) {
        auto main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("nested"), QString(), false));
        f->SetLocationText(0, path);
        if (!fillNested(f, depth)) state.SkipWithError("the tree took fewer levels");
        f->SetModified(true);
        if (!f->AcceptChanges(false, false)) state.SkipWithError("save failed");
        main.reset();
        auto other = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
        auto* again = static_cast<PhraseFile*>(other->Add(NodeType::File, QStringLiteral("again"), QString(), false));
        again->SetLocationText(0, path);
        again->LoadByLocation();
        if (again->TotalCount() != depth * (kPhrasesPerLevel + 1)) state.SkipWithError("file did not load whole");
        again->SetModified(false);
        other.reset();
    }
    state.counters["levels"] = depth;
    state.counters["items"] = depth * (kPhrasesPerLevel + 1);
    state.counters["peak_MiB"] = peakMiB();
    state.SetComplexityN(depth);
}

} // namespace

BENCHMARK(BM_NestedBuildSaveLoadFree)->Arg(30)->Arg(60)->Arg(120)->Arg(kMaxFolderLevel - 1)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Baseline_InflateAndScan)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Load)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
// The default file of a start with 10,000 phrases, each with an autotext.
BENCHMARK(BM_Load)->Name("BM_Load_EveryAutotext")->Arg(-10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_InflateAndScan)->Name("BM_Baseline_InflateAndScan_EveryAutotext")->Arg(-10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_DeflateAndWrite)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_Save)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
