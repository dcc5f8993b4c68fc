// Remote phrase files against servers on 127.0.0.1 started here.
// - Loading a 5 MB phrase file over loopback HTTPS next to loading the same
//   file from the local disk and next to the bare download.
// - Merging a stored version of a 50,000-phrase file into the loaded one,
//   with 1,000 changed phrases on each side.
// - The stored-version check of 20 FTP phrase files: the longest time the
//   event loop is held (counter max_block_ms) while the checks run.
#include "remote/FtpTransfer.h"
#include "remote/HttpTransfer.h"
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreContext.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TestCertificate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>

namespace {

QTemporaryDir& tempDir()
{
    static QTemporaryDir d;
    return d;
}

QString path(const QString& name) { return tempDir().path() + QLatin1Char('/') + name; }

store::ScopedStoreContext& context()
{
    static store::ScopedStoreContext ctx;
    static bool once = [] {
        ctx.get().storage.SettingsFolder = path(QStringLiteral("settings"));
        return true;
    }();
    (void)once;
    return ctx;
}

Phrase* addPhrase(ContainerNode* f, const QString& desc, const QString& text)
{
    auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, desc, QString(), true));
    p->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    return p;
}

// Serves events until done; *maxBlockMs: the longest one pass over the
// pending events took (what the event loop could not do meanwhile).
void spin(const std::function<bool()>& done, double* maxBlockMs = nullptr)
{
    QElapsedTimer t;
    while (!done()) {
        t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (maxBlockMs) *maxBlockMs = std::max(*maxBlockMs, double(t.nsecsElapsed()) / 1e6);
        QThread::usleep(200);
    }
}

// A local phrase file with `count` phrases of `textLength` characters that do
// not compress well, saved at `file`; its container bytes.
QByteArray makeFile(const QString& file, int count, int textLength)
{
    context();
    QFile::remove(file);
    PhraseRoot main(QStringLiteral("bench"), QString(), QString());
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("big"), QString(), false));
    f->SetLocationText(0, file);
    QRandomGenerator rng(7);
    for (int i = 0; i < count; ++i) {
        QString text(textLength, QLatin1Char(' '));
        for (QChar& c : text) c = QChar(u'a' + int(rng.bounded(26)));
        addPhrase(f, QStringLiteral("phrase %1").arg(i), text);
    }
    f->SetModified(true);
    f->AcceptChanges(false, false);
    QByteArray bytes;
    ReadWholeFile(file, bytes);
    return bytes;
}

struct HttpSetup {
    std::unique_ptr<testsupport::ScriptServer> server;
    std::unique_ptr<HttpTransfer> transfer;
    QString url;
    qint64 size = 0;
};

HttpSetup& http()
{
    static HttpSetup s = [] {
        HttpSetup h;
        QDir().mkpath(path(QStringLiteral("web")));
        testsupport::MakeTestCertificate(tempDir().path());
        // About 5 MB of container.
        h.size = makeFile(path(QStringLiteral("web/big.wqx")), 5000, 1000).size();
        h.server = std::make_unique<testsupport::ScriptServer>(
            QStringLiteral("http_files.py"),
            QStringList{QStringLiteral("--root"), path(QStringLiteral("web")), QStringLiteral("--cert"),
                        path(QStringLiteral("cert.pem")), QStringLiteral("--key"), path(QStringLiteral("key.pem"))});
        HttpTransferSettings settings;
        settings.caCertificates = QSslCertificate::fromPath(path(QStringLiteral("cert.pem")));
        h.transfer = std::make_unique<HttpTransfer>(settings);
        h.url = QStringLiteral("https://127.0.0.1:%1/big.wqx").arg(h.server->port());
        return h;
    }();
    return s;
}

void BM_Load5MBFromLocalDisk(benchmark::State& state)
{
    HttpSetup& h = http();
    for (auto _ : state) {
        PhraseRoot main(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("big"), QString(), false));
        f->SetLocationText(0, path(QStringLiteral("web/big.wqx")));
        f->LoadByLocation();
        benchmark::DoNotOptimize(f->Count());
    }
    state.counters["bytes"] = double(h.size);
}
BENCHMARK(BM_Load5MBFromLocalDisk)->Unit(benchmark::kMillisecond);

void BM_Download5MBOverLoopbackHttps(benchmark::State& state)
{
    HttpSetup& h = http();
    for (auto _ : state) {
        std::optional<store::TransferResult> got;
        h.transfer->download(2, h.url, 0, [&](const store::TransferResult& r) { got = r; });
        spin([&] { return got.has_value(); });
        if (!got->ok) state.SkipWithError(got->error.toUtf8().constData());
    }
}
BENCHMARK(BM_Download5MBOverLoopbackHttps)->Unit(benchmark::kMillisecond);

// The whole load of a URL file: download, read, cache copy written (no
// cache copy at the start, so nothing is read twice).
void BM_Load5MBOverLoopbackHttps(benchmark::State& state)
{
    HttpSetup& h = http();
    context().get().services.transfer = h.transfer.get();
    double maxBlock = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(path(QStringLiteral("settings"))).removeRecursively();
        state.ResumeTiming();
        PhraseRoot main(QStringLiteral("bench"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("big"), QString(), false));
        f->SetLocationText(2, h.url);
        f->SetFileLocation(2);
        f->LoadByLocation();
        spin([&] { return !f->TransferRunning(); }, &maxBlock);
        if (f->Count() != 5000) state.SkipWithError("not loaded");
    }
    // The longest time the main thread was busy during a load (building the
    // tree; reading and checking the answer run beside it).
    state.counters["max_block_ms"] = maxBlock;
    context().get().services.transfer = nullptr;
}
BENCHMARK(BM_Load5MBOverLoopbackHttps)->Unit(benchmark::kMillisecond);

void BM_Merge50kPhrasesWith1000ChangesEachSide(benchmark::State& state)
{
    const QString base = path(QStringLiteral("merge/base.wqx"));
    QDir().mkpath(path(QStringLiteral("merge")));
    makeFile(base, 50000, 20);
    // The other side: 1,000 phrases changed (every 50th from 0).
    QByteArray storedBytes, ownBytes;
    {
        PhraseRoot main(QStringLiteral("other"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("big"), QString(), false));
        f->SetLocationText(0, base);
        f->LoadByLocation();
        int i = 0;
        for (DataNode* d = f->FirstChild(); d; d = d->NextData(), ++i)
            if (i % 50 == 0) static_cast<Phrase*>(d)->SetDescription(QStringLiteral("theirs %1").arg(i));
        f->WriteContainer(storedBytes);
    }
    PhraseRoot main(QStringLiteral("bench"), QString(), QString());
    auto* own = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("big"), QString(), false));
    own->SetLocationText(0, base);
    own->LoadByLocation();
    {
        // This side: 1,000 others changed (every 50th from 25).
        int i = 0;
        for (DataNode* d = own->FirstChild(); d; d = d->NextData(), ++i)
            if (i % 50 == 25) static_cast<Phrase*>(d)->SetDescription(QStringLiteral("mine %1").arg(i));
        own->WriteContainer(ownBytes);
    }
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The version last synchronised with is the base file's again.
        own->LoadByLocation();
        own->ReadFromBytes(ownBytes);
        state.ResumeTiming();
        own->MergeStoredVersion(storedBytes, 50000.0);
        state.PauseTiming();
        changed = 0;
        for (DataNode* d = own->FirstChild(); d; d = d->NextData())
            if (d->Description().startsWith(QLatin1String("theirs")) || d->Description().startsWith(QLatin1String("mine")))
                ++changed;
        state.ResumeTiming();
    }
    if (changed != 2000) state.SkipWithError("the merge lost changes");
    state.counters["changed_after_merge"] = changed;
}
BENCHMARK(BM_Merge50kPhrasesWith1000ChangesEachSide)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CheckOf20FtpFiles(benchmark::State& state)
{
    FakeSecretStore secrets;
    QDir().mkpath(path(QStringLiteral("ftp/team")));
    const QByteArray bytes = makeFile(path(QStringLiteral("ftp-made.wqx")), 50, 40);
    for (int i = 0; i < 20; ++i) {
        QFile f(path(QStringLiteral("ftp/team/f%1.wqx").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    testsupport::ScriptServer server(QStringLiteral("ftp_files.py"),
                                     {QStringLiteral("--root"), path(QStringLiteral("ftp")), QStringLiteral("--user"),
                                      QStringLiteral("team"), QStringLiteral("--password"), QStringLiteral("s3cret")});
    FtpTransfer ftp;
    context().get().services.transfer = &ftp;
    PhraseRoot main(QStringLiteral("bench"), QString(), QString());
    QList<PhraseFile*> files;
    for (int i = 0; i < 20; ++i) {
        const QString loc = QStringLiteral("PASV ftp://team@127.0.0.1:%1/team/f%2.wqx").arg(server.port()).arg(i);
        secrets.WriteSecret(FtpTransfer::SecretName(loc), QStringLiteral("s3cret"), nullptr);
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("f%1").arg(i), QString(), false));
        f->SetLocationText(3, loc);
        f->SetFileLocation(3);
        f->LoadByLocation();
        files << f;
    }
    spin([&] {
        for (PhraseFile* f : files)
            if (f->TransferRunning()) return false;
        return true;
    });
    double maxBlock = 0, startMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        main.CheckRemoteFiles();
        startMs = std::max(startMs, double(t.nsecsElapsed()) / 1e6);
        spin(
            [&] {
                if (main.CheckingRemoteFiles()) return false;
                for (PhraseFile* f : files)
                    if (f->FileCheckRunning()) return false;
                return true;
            },
            &maxBlock);
    }
    // The start of the 20 checks, and the longest pass over their answers.
    state.counters["start_ms"] = startMs;
    state.counters["max_block_ms"] = maxBlock;
    context().get().services.transfer = nullptr;
}
BENCHMARK(BM_CheckOf20FtpFiles)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("KESTROVA_SOURCE_DIR")) qputenv("KESTROVA_SOURCE_DIR", KESTROVA_SOURCE_DIR);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
