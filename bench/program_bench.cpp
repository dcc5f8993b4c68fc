// Start to ready: the program started on a private X server until its hook
// reports ready and its default phrase file has loaded, and its resident
// memory at that point. Run by hand: build/bench/program_bench
#include "store/QuvFile.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString programPath()
{
    const QString env = qEnvironmentVariable("KESTROVA_BUILD_DIR");
    if (!env.isEmpty())
        return env + "/bin/kestrova";
    return QCoreApplication::applicationDirPath() + "/../bin/kestrova";
}

// A private X server for the whole run.
struct Xvfb {
    pid_t pid = -1;
    QString display;
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0)
            display = ":" + QString::fromLatin1(buf).trimmed();
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A default phrase file with `count` phrases in folders of 100, every
// phrase with an autotext (none: the program creates the file itself).
bool MakePhraseFile(const QString& fileName, int count, QString* error)
{
    if (count == 0)
        return true;
    TQuvMainFile main("bench", "", "");
    auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, "Kestrova", QString(), false));
    f->SetLocationText(0, fileName);
    main.BeginUpdate();
    TCustomQuvFolder* folder = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            folder = static_cast<TCustomQuvFolder*>(f->Add(QuvDataType::Folder, QString("Folder %1").arg(i / 100), QString(), true));
        auto* p = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, QString("Phrase %1").arg(i), QString(), true));
        p->SetData(QString("Text of phrase %1, long enough to look like a real one.").arg(i), {}, {}, nullptr, nullptr, {},
                   {}, {});
        p->SetAutotext(QString("ph%1").arg(i));
    }
    main.EndUpdate();
    f->SetModified(true);
    if (!f->AcceptChanges(false, false)) {
        *error = "could not write " + fileName;
        return false;
    }
    return true;
}

long residentKb(qint64 pid)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

bool logSays(const QString& folder, const char* text)
{
    QDir d(folder);
    for (const QString& f : d.entryList({"Debug_Kestrova_*.txt"}, QDir::Files)) {
        QFile file(d.filePath(f));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

void BM_StartToReady(benchmark::State& state)
{
    static Xvfb x;
    if (x.display.isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const int phrases = int(state.range(0));
    long rss = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir().mkpath(home.path() + "/runtime");
        QFile::setPermissions(home.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(home.path() + "/data/Kestrova");
        QString error;
        if (!MakePhraseFile(home.path() + "/data/Kestrova/Kestrova.wqx", phrases, &error)) {
            state.SkipWithError(qPrintable("phrase file: " + error));
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("DISPLAY", x.display);
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_STATE_HOME", home.path() + "/state");
        const QString logFolder = home.path() + "/state/Kestrova/Debug_Kestrova";

        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(programPath(), {"-debug"});
        if (!p.waitForStarted(10000)) {
            state.SkipWithError("program did not start");
            return;
        }
        // waitForFinished also notices a program that ended early (a display
        // that went away), which a bare state() check never sees.
        while (!logSays(logFolder, "Start-up complete") && t.elapsed() < 60000 && !p.waitForFinished(1))
            ;
        if (p.state() != QProcess::Running) {
            state.SkipWithError(qPrintable("program ended before it was ready: " + p.readAllStandardError()));
            return;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        rss = residentKb(p.processId());

        QProcess stop;
        stop.setProcessEnvironment(env);
        stop.start(programPath(), {"-shutdown"});
        stop.waitForFinished(60000);
        if (!p.waitForFinished(60000))
            p.kill();
    }
    state.counters["phrases"] = phrases;
    state.counters["rss_kB"] = double(rss);
}

} // namespace

BENCHMARK(BM_StartToReady)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
