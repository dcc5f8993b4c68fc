// The node package at scale: copy (package built) and paste (package read,
// checked and inserted) of a folder of 10,000 phrases, and the package's size
// against 7z's AES-128 zip of the same phrase XML.
#include "mainwindow/tree/NodePackage.h"
#include "store/FormatKeys.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kPhrases = 10000;

struct Store {
    std::unique_ptr<TQuvMainFile> main = std::make_unique<TQuvMainFile>(QStringLiteral("bench"), QString(), QString());
    TQuvFile* file = nullptr;
    TCustomQuvFolder* folder = nullptr;
    TCustomQuvFolder* target = nullptr;
    Store()
    {
        main->BeginUpdate();
        file = static_cast<TQuvFile*>(main->Add(QuvDataType::File, QStringLiteral("f"), QString(), false));
        folder = static_cast<TCustomQuvFolder*>(file->Add(QuvDataType::Folder, QStringLiteral("Letters"), QString(), false));
        target = static_cast<TCustomQuvFolder*>(file->Add(QuvDataType::Folder, QStringLiteral("Target"), QString(), false));
        for (int i = 0; i < kPhrases; ++i) {
            auto* p = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, QStringLiteral("Reply %1").arg(i), QString(), false));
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
        for (TCustomQuvFile* f : main->Files()) f->SetModified(false);
    }
};

void BM_CopyFolder10000(benchmark::State& state)
{
    Store s;
    QByteArray pkg;
    for (auto _ : state) {
        pkg = nodepackage::Build({s.folder}, nodepackage::NewToken());
        benchmark::DoNotOptimize(pkg.data());
    }
    state.counters["package_bytes"] = double(pkg.size());

    // The same XML zipped by 7z with AES-128 and the same password.
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    QTemporaryDir dir;
    if (sevenZip.isEmpty() || !dir.isValid()) return;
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
    if (!z.waitForFinished(60000) || z.exitCode() != 0) return;
    const double sevenBytes = double(QFileInfo(dir.filePath(QStringLiteral("7z.zip"))).size());
    state.counters["7z_bytes"] = sevenBytes;
    state.counters["size_vs_7z"] = double(pkg.size()) / sevenBytes;
}
BENCHMARK(BM_CopyFolder10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PasteFolder10000(benchmark::State& state)
{
    Store s;
    const QByteArray pkg = nodepackage::Build({s.folder}, nodepackage::NewToken());
    for (auto _ : state) {
        const nodepackage::Package read = nodepackage::Read(pkg);
        const QList<TCustomQuvData*> added = nodepackage::Insert(read, s.target, nullptr);
        state.PauseTiming();
        if (added.size() != 1) state.SkipWithError("paste inserted no folder");
        s.main->BeginUpdate();
        for (TCustomQuvData* d : added) d->Delete(false);
        s.main->EndUpdate();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteFolder10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

#include "bench/OffscreenBenchMain.h"
