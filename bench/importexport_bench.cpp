// Imports of 1,000 to 10,000 items: AutoHotkey hotstrings and an export
// package, each read, converted to phrase XML and landed in a phrase file.
// The target is under 1 s for 10,000 and linear growth.
#include "importexport/formats/AutoHotkeyImport.h"
#include "importexport/formats/ImportRouter.h"
#include "importexport/formats/OwnPhraseFiles.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/Passwords.h"
#include "store/Phrase.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace importformats;

namespace {

// Every password prompt is answered with false, so an import never waits for input.
struct NoPrompts : IImportPrompts {
    bool AskPassword(const QString&, bool, QString&) override { return false; }
};

QByteArray hotstrings(int n)
{
    QByteArray s;
    for (int i = 0; i < n; ++i)
        s += (i % 10 == 0 ? ":*:" : "::") + QByteArray::number(i) + "ab::Replacement text number " +
             QByteArray::number(i) + " ; comment\r\n";
    return s;
}

QByteArray packageOf(int n)
{
    // The source phrase file lives only in memory: one folder, "Shared", holding n phrases, each
    // with the autotext "p<i>".
    PhraseFile f(nullptr, nullptr, nullptr, QStringLiteral("src"), QString());
    auto* folder = static_cast<ContainerNode*>(f.Add(NodeType::Folder, QStringLiteral("Shared"), QString(), true));
    for (int i = 0; i < n; ++i) {
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
        p->SetData(QStringLiteral("Text of phrase %1 with a few words").arg(i), QString(), QString(), nullptr, nullptr,
                   QString(), QString(), QString());
        p->SetAutotext(QStringLiteral("p%1").arg(i));
    }
    // The package is a zip made with the package password from FormatKeys. It carries the comment,
    // a pwd.xml built from an empty list and the phrase XML, and Finish returns its bytes.
    auto z = ZipContainer::Create(FormatKeys().PackagePassword);
    z->SetComment("2.6.0\r\n2.6.0\r\n0\r\n0\r\n0\r\n0");
    z->AddMember(QStringLiteral("pwd.xml"), BuildPwdXml({}));
    z->AddMember(QStringLiteral("phrases.wqx"), f.BuildPhraseXML());
    return z->Finish();
}

void BM_ImportAutoHotkey(benchmark::State& state)
{
    // The script is built before the loop, so only reading, converting and landing are timed.
    const QByteArray script = hotstrings(int(state.range(0)));
    for (auto _ : state) {
        // A fresh target in each iteration keeps the landed phrases from piling up across
        // iterations.
        PhraseFile target(nullptr, nullptr, nullptr, QStringLiteral("t"), QString());
        const ReadResult r = ReadAutoHotkey(script, [](int n) { return QString::number(n); });
        benchmark::DoNotOptimize(LandImport(&target, nullptr, QStringLiteral("ahk"), QString(), BuildPhraseXml(r.nodes)));
    }
    // Setting N to the item count lets the library fit the timings to the oN curve requested
    // below.
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = double(script.size());
}
// Range(1000, 10000) with a multiplier of 10 yields 1,000 and 10,000, and Arg adds 5,000 between
// them.
BENCHMARK(BM_ImportAutoHotkey)->RangeMultiplier(10)->Range(1000, 10000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ImportPackage(benchmark::State& state)
{
    // The package is written once before the loop, and the inner block closes the file before it
    // is read. The directory is removed when dir goes out of scope at the end of the function.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/export.wqx");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(packageOf(int(state.range(0))));
    }
    NoPrompts prompts;
    for (auto _ : state) {
        PhraseFile target(nullptr, nullptr, nullptr, QStringLiteral("t"), QString());
        const ImportOutcome o = ReadImportFile(path, prompts, [](int n) { return QString::number(n); });
        benchmark::DoNotOptimize(LandImport(&target, nullptr, QStringLiteral("pkg"), QString(), o.phraseXml));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ImportPackage)->RangeMultiplier(10)->Range(1000, 10000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
