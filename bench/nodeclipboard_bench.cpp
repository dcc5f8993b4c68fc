// The node package at scale: copy (package built) and paste (package read,
// checked and inserted) of a folder of 10,000 phrases, and the package's size
// against 7z's AES-128 zip of the same phrase XML.
#include "mainwindow/tree/NodePackage.h"
#include "store/FileFormatKeys.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The copied folder holds this many phrases.
constexpr int kPhrases = 10000;

// The copied folder and the paste target are siblings in one file; every phrase has its own
// autotext and numbered text, so no two entries in the package are the same.
struct Store {
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("bench"), QString(), QString());
    PhraseFile* file = nullptr;
    ContainerNode* folder = nullptr;
    ContainerNode* target = nullptr;
    Store()
    {
        main->BeginUpdate();
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("Letters"), QString(), false));
        target = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("Target"), QString(), false));
        for (int i = 0; i < kPhrases; ++i) {
            auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Reply %1").arg(i), QString(), false));
            p->SetAutotext(QStringLiteral("r%1").arg(i));
            p->SetDataStream(QStringLiteral("Dear customer,\nthank you for your message number %1. We will answer "
                                            "within two working days.\nKind regards")
                                 .arg(i),
                             QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        }
        main->EndUpdate();
    }
    ~Store()
    {
        // Each file's modified flag is cleared so that none is left marked modified when the root
        // goes.
        for (FileNode* f : main->Files()) f->SetModified(false);
    }
};

void BM_CopyFolder10000(benchmark::State& state)
{
    Store s;
    // Kept after the loop so that the last package built gives the size counter and the XML that
    // 7z compresses.
    QByteArray pkg;
    for (auto _ : state) {
        // A fresh token is made inside the timed loop, so its cost is counted with the build.
        pkg = nodepackage::Build({s.folder}, nodepackage::NewToken());
        benchmark::DoNotOptimize(pkg.data());
    }
    state.counters["package_bytes"] = double(pkg.size());

    // The same XML zipped by 7z with AES-128 and the same password.
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    QTemporaryDir dir;
    // Without 7z or a usable temporary folder, only package_bytes is reported.
    if (sevenZip.isEmpty() || !dir.isValid()) return;
    // The package is read back to recover its phrase XML, and 7z then zips that XML alone, so both
    // sizes cover the same content.
    const nodepackage::Package read = nodepackage::Read(pkg);
    QFile xml(dir.filePath(QStringLiteral("phrases.wqx")));
    if (!xml.open(QIODevice::WriteOnly)) return;
    xml.write(read.xml);
    xml.close();
    QProcess z;
    z.setWorkingDirectory(dir.path());
    z.start(sevenZip, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES128"),
                       QStringLiteral("-p") + FormatKeys().PackagePassword, QStringLiteral("7z.zip"),
                       QStringLiteral("phrases.wqx")});
    // After up to 60 s, a 7z that failed or exited non-zero leaves the 7z counters out.
    if (!z.waitForFinished(60000) || z.exitCode() != 0) return;
    const double sevenBytes = double(QFileInfo(dir.filePath(QStringLiteral("7z.zip"))).size());
    state.counters["7z_bytes"] = sevenBytes;
    // Above 1 means the package is larger: 120,000 bytes against 100,000 gives 1.2.
    state.counters["size_vs_7z"] = double(pkg.size()) / sevenBytes;
}
BENCHMARK(BM_CopyFolder10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PasteFolder10000(benchmark::State& state)
{
    Store s;
    // Built once, so each iteration times only the read and the insert.
    const QByteArray pkg = nodepackage::Build({s.folder}, nodepackage::NewToken());
    for (auto _ : state) {
        const nodepackage::Package read = nodepackage::Read(pkg);
        const QList<DataNode*> added = nodepackage::Insert(read, s.target, nullptr);
        state.PauseTiming();
        // The package holds the single copied folder, so a paste must add exactly one node.
        if (added.size() != 1) state.SkipWithError("paste inserted no folder");
        // The pasted folder is deleted untimed, so every iteration inserts into the same empty
        // target.
        s.main->BeginUpdate();
        for (DataNode* d : added) d->Delete(false);
        s.main->EndUpdate();
        state.ResumeTiming();
    }
}
// Five iterations, as each pastes a full copy of 10,000 phrases.
BENCHMARK(BM_PasteFolder10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

#include "bench/OffscreenBenchMain.h"
