// Start to ready: the program started on a private X server until its hook
// reports ready and its default phrase file has loaded, and its resident
// memory at that point; and, started in turn with it, a bare Qt Widgets tray
// program (bench/bare_tray_program.cpp) as the yardstick of what any such
// program costs on this machine, with the minor page faults each took until
// ready. Run by hand (a Release build tells most):
//   build-rel/bench/program_bench --benchmark_filter=BesideBareQt
// BM_FirstWindow: from a double click on the tray icon to the main window
// painted with its tree and the shown page (the program's debug log says
// when), the first time and again after the window was hidden with Esc.
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <vector>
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
        if (!display.isEmpty())
            startTray();
    }
    // Both programs start on a desktop with a tray, as a user's has: without
    // one the program opens its window instead and says why. trayer is the
    // tray host the desktop tests use; the run goes on without it when it
    // cannot start (the program's figures then include its window).
    void startTray()
    {
        trayPid = fork();
        if (trayPid == 0) {
            setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
            execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                   "--height", "24", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it owns the tray selection of screen 0.
        QElapsedTimer t;
        t.start();
        while (trayPid > 0 && t.elapsed() < 10000) {
            QProcess q;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            q.setProcessEnvironment(env);
            q.start("xdotool", {"search", "--classname", "trayer"});
            q.waitForFinished(5000);
            if (q.exitCode() == 0 && !q.readAllStandardOutput().trimmed().isEmpty())
                return;
            if (waitpid(trayPid, nullptr, WNOHANG) == trayPid) {
                trayPid = -1;
                break;
            }
            usleep(20000);
        }
        std::fprintf(stderr, "no tray host (trayer) on the benchmark's display\n");
    }
    pid_t trayPid = -1;
    ~Xvfb()
    {
        if (trayPid > 0) {
            kill(trayPid, SIGTERM);
            waitpid(trayPid, nullptr, 0);
        }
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
    PhraseRoot main("bench", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
    f->SetLocationText(0, fileName);
    main.BeginUpdate();
    ContainerNode* folder = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0)
            folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QString("Folder %1").arg(i / 100), QString(), true));
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QString("Phrase %1").arg(i), QString(), true));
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

// Minor page faults of the whole process so far (its ended threads
// included): on a virtual machine each first touch of a 4 KiB page is one,
// and costs far more than on bare metal.
long minorFaults(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses and may
    // hold blanks: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 7 ? rest[7].toLong() : -1;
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

// A fresh profile for one start: its own home, XDG folders and runtime
// folder, with the default phrase file copied from `phraseFile` (none: the
// program makes an empty one).
struct Profile {
    QTemporaryDir home;
    QProcessEnvironment env;
    QString logFolder;
    Profile(const QString& display, const QString& phraseFile)
    {
        QDir().mkpath(home.path() + "/runtime");
        QFile::setPermissions(home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(home.path() + "/data/Kestrova");
        if (!phraseFile.isEmpty())
            QFile::copy(phraseFile, home.path() + "/data/Kestrova/Kestrova.wqx");
        env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("DISPLAY", display);
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_STATE_HOME", home.path() + "/state");
        logFolder = home.path() + "/state/Kestrova/Debug_Kestrova";
    }
};

// The phrase file of `phrases` phrases, made once per run (empty: none);
// kept in the folder KESTROVA_BENCH_FILES names, when set, for a look at a
// start by hand.
QString phraseFileFor(int phrases, QString* error)
{
    static QTemporaryDir dir;
    if (phrases == 0)
        return QString();
    const QString keep = qEnvironmentVariable("KESTROVA_BENCH_FILES");
    const QString name = (keep.isEmpty() ? dir.path() : keep) + QString("/Kestrova-%1.wqx").arg(phrases);
    if (!QFile::exists(name) && !MakePhraseFile(name, phrases, error))
        return QString();
    return name;
}

struct Started {
    double seconds = -1; // start to ready; below 0: failed, see error
    long rssKb = -1;
    long faults = -1; // minor page faults until ready
    QString error;
};

// Starts the program on the profile until its debug log says it is ready,
// then closes it as a second start asks it to.
Started StartKestrova(Profile& profile)
{
    Started r;
    QProcess p;
    p.setProcessEnvironment(profile.env);
    QElapsedTimer t;
    t.start();
    p.start(programPath(), {"-debug"});
    if (!p.waitForStarted(10000)) {
        r.error = "program did not start";
        return r;
    }
    // waitForFinished also notices a program that ended early (a display
    // that went away), which a bare state() check never sees.
    while (!logSays(profile.logFolder, "Start-up complete") && t.elapsed() < 60000 && !p.waitForFinished(1))
        ;
    if (p.state() != QProcess::Running) {
        r.error = "program ended before it was ready: " + p.readAllStandardError();
        return r;
    }
    r.seconds = t.nsecsElapsed() / 1e9;
    r.rssKb = residentKb(p.processId());
    r.faults = minorFaults(p.processId());

    QProcess stop;
    stop.setProcessEnvironment(profile.env);
    stop.start(programPath(), {"-shutdown"});
    stop.waitForFinished(60000);
    if (!p.waitForFinished(60000))
        p.kill();
    return r;
}

// Starts the bare Qt tray program until it prints "ready", then ends it.
Started StartBareQt(Profile& profile)
{
    Started r;
    QProcess p;
    p.setProcessEnvironment(profile.env);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationDirPath() + "/bare_tray_program", QStringList());
    if (!p.waitForStarted(10000)) {
        r.error = "bare_tray_program did not start";
        return r;
    }
    QByteArray out;
    while (!out.contains("ready") && t.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(1);
        out += p.readAllStandardOutput();
    }
    if (!out.contains("ready")) {
        r.error = "bare_tray_program never got ready: " + p.readAllStandardError();
        return r;
    }
    r.seconds = t.nsecsElapsed() / 1e9;
    r.rssKb = residentKb(p.processId());
    r.faults = minorFaults(p.processId());
    p.terminate();
    if (!p.waitForFinished(10000))
        p.kill();
    return r;
}

// Lines of the program's debug log that hold `text`.
int logCount(const QString& folder, const char* text)
{
    QDir d(folder);
    int n = 0;
    for (const QString& f : d.entryList({"Debug_Kestrova_*.txt"}, QDir::Files)) {
        QFile file(d.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            n += int(file.readAll().count(text));
    }
    return n;
}

// The number after `key` in the last line of the program's debug log that
// holds it, or after `then` further on in that line (-1: none).
double loggedMs(const QString& folder, const QByteArray& key, const QByteArray& then = {})
{
    QDir d(folder);
    double ms = -1;
    for (const QString& f : d.entryList({"Debug_Kestrova_*.txt"}, QDir::Files)) {
        QFile file(d.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = file.readAll();
        const qsizetype at = all.lastIndexOf(key);
        if (at < 0)
            continue;
        QByteArray line = all.mid(at + key.size());
        line.truncate(line.indexOf('\n') < 0 ? line.size() : line.indexOf('\n'));
        const qsizetype from = then.isEmpty() ? 0 : line.indexOf(then);
        if (from >= 0)
            ms = line.mid(from + then.size(), 12).split(' ').first().toDouble();
    }
    return ms;
}

// The program's own figure in its last "Main window painted" line: from
// its showing of the window to the painting (the window already made).
double paintedAfterShowMs(const QString& folder)
{
    return loggedMs(folder, "Main window painted ");
}

QString xdotool(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess q;
    q.setProcessEnvironment(env);
    q.start("xdotool", args);
    q.waitForFinished(10000);
    return QString::fromLocal8Bit(q.readAllStandardOutput()).trimmed();
}

// The program's visible window of the given size class: its tray icon
// (small) or its main window (large); empty when none.
QString programWindow(const QProcessEnvironment& env, qint64 pid, bool large)
{
    for (const QString& id : xdotool(env, {"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
        if (id.isEmpty())
            continue;
        const QString geo = xdotool(env, {"getwindowgeometry", id});
        const int at = geo.indexOf("Geometry: ");
        if (at < 0)
            continue;
        const QStringList wh = geo.mid(at + 10).section('\n', 0, 0).split('x');
        const int w = wh.value(0).toInt(), h = wh.value(1).toInt();
        if (large ? (w > 200 && h > 200) : (w > 0 && w <= 64 && h <= 64))
            return id;
    }
    return QString();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Xvfb& Display()
{
    static Xvfb x;
    return x;
}

// The display and the phrase file of `phrases` phrases; false (the
// benchmark skipped with the reason) when either is missing.
bool prepare(benchmark::State& state, int phrases, QString* phraseFile)
{
    if (Display().display.isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return false;
    }
    QString error;
    *phraseFile = phraseFileFor(phrases, &error);
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable("phrase file: " + error));
        return false;
    }
    return true;
}

void BM_StartToReady(benchmark::State& state)
{
    const int phrases = int(state.range(0));
    QString phraseFile;
    if (!prepare(state, phrases, &phraseFile))
        return;
    long rss = 0;
    for (auto _ : state) {
        Profile profile(Display().display, phraseFile);
        const Started s = StartKestrova(profile);
        if (s.seconds < 0) {
            state.SkipWithError(qPrintable(s.error));
            return;
        }
        state.SetIterationTime(s.seconds);
        rss = s.rssKb;
    }
    state.counters["phrases"] = phrases;
    state.counters["rss_kB"] = double(rss);
}

// The program and the bare Qt tray program started in turn (which goes
// first alternates), so a machine busy with other work slows both alike;
// the medians and their ratio are the measure. The iteration time is the
// program's.
void BM_StartBesideBareQt(benchmark::State& state)
{
    const int phrases = int(state.range(0));
    QString phraseFile;
    if (!prepare(state, phrases, &phraseFile))
        return;
    std::vector<double> program, bare, programFaults, bareFaults;
    bool bareFirst = true;
    for (auto _ : state) {
        Started s[2];
        for (int turn = 0; turn < 2; ++turn) {
            Profile profile(Display().display, phraseFile);
            const bool bareTurn = (turn == 0) == bareFirst;
            (bareTurn ? s[1] : s[0]) = bareTurn ? StartBareQt(profile) : StartKestrova(profile);
        }
        bareFirst = !bareFirst;
        for (const Started& one : s)
            if (one.seconds < 0) {
                state.SkipWithError(qPrintable(one.error));
                return;
            }
        program.push_back(s[0].seconds * 1000);
        bare.push_back(s[1].seconds * 1000);
        programFaults.push_back(double(s[0].faults));
        bareFaults.push_back(double(s[1].faults));
        state.SetIterationTime(s[0].seconds);
    }
    const double p = Median(program), b = Median(bare);
    state.counters["phrases"] = phrases;
    state.counters["kestrova_ms"] = p;
    state.counters["bare_qt_ms"] = b;
    state.counters["ratio"] = b > 0 ? p / b : 0;
    const double pf = Median(programFaults), bf = Median(bareFaults);
    state.counters["kestrova_faults"] = pf;
    state.counters["bare_qt_faults"] = bf;
    std::printf("start to ready, %d phrases: kestrova median %.1f ms, bare Qt median %.1f ms, ratio %.2f; "
                "minor page faults until ready: kestrova %.0f, bare Qt %.0f\n",
                phrases, p, b, b > 0 ? p / b : 0.0, pf, bf);
}

// Double-clicks the tray icon and waits for the window's painting to be
// logged for the `nth` time; milliseconds, below 0 on failure.
double OpenFromTray(Profile& profile, qint64 pid, int nth, QString* error, double* shownMs = nullptr,
                    double* toolMs = nullptr)
{
    const QString icon = programWindow(profile.env, pid, false);
    if (icon.isEmpty()) {
        *error = "no tray icon of the program";
        return -1;
    }
    // The second click is the request; the time counts from just before it
    // (so it includes starting xdotool, a few milliseconds).
    xdotool(profile.env, {"mousemove", "--window", icon, "6", "6", "click", "1"});
    usleep(60000);
    QElapsedTimer t;
    t.start();
    xdotool(profile.env, {"click", "1"});
    // The click tool's own run (its start, its connection, the press and
    // the release): a floor of the figure that the program has no part in.
    if (toolMs)
        *toolMs = t.nsecsElapsed() / 1e6;
    while (logCount(profile.logFolder, "Main window painted") < nth && t.elapsed() < 30000)
        usleep(200);
    if (logCount(profile.logFolder, "Main window painted") < nth) {
        *error = "the window was not painted";
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (shownMs)
        *shownMs = paintedAfterShowMs(profile.logFolder);
    return ms;
}

// Time to the first main window, and to the window again once hidden.
void BM_FirstWindow(benchmark::State& state)
{
    const int phrases = int(state.range(0));
    QString phraseFile;
    if (!prepare(state, phrases, &phraseFile))
        return;
    if (Display().trayPid <= 0) {
        state.SkipWithError("no tray host");
        return;
    }
    std::vector<double> first, again, firstShown, againTool, firstMade, firstAttach;
    for (auto _ : state) {
        Profile profile(Display().display, phraseFile);
        QProcess p;
        p.setProcessEnvironment(profile.env);
        p.start(programPath(), {"-debug"});
        QElapsedTimer t;
        t.start();
        while (!logSays(profile.logFolder, "Start-up complete") && t.elapsed() < 60000 && !p.waitForFinished(1))
            ;
        QString error;
        double ms[2] = {-1, -1};
        if (p.state() == QProcess::Running) {
            double shown = -1;
            ms[0] = OpenFromTray(profile, p.processId(), 1, &error, &shown);
            firstShown.push_back(shown);
            firstMade.push_back(loggedMs(profile.logFolder, "Main window made in "));
            firstAttach.push_back(loggedMs(profile.logFolder, "Main window made in ", " ms ("));
            if (ms[0] >= 0) {
                // Hidden with Esc, as a user closes it.
                const QString main = programWindow(profile.env, p.processId(), true);
                xdotool(profile.env, {"windowfocus", "--sync", main, "key", "Escape"});
                QElapsedTimer h;
                h.start();
                while (!programWindow(profile.env, p.processId(), true).isEmpty() && h.elapsed() < 10000)
                    usleep(1000);
                usleep(300000); // settled, as a window hidden a while ago
                if (logCount(profile.logFolder, "Main window painted") != 1 || !programWindow(profile.env, p.processId(), true).isEmpty()) {
                    error = "the window did not hide (or was painted again) after Esc";
                    ms[1] = -1;
                    goto stop;
                }
                double tool = -1;
                ms[1] = OpenFromTray(profile, p.processId(), 2, &error, nullptr, &tool);
                againTool.push_back(tool);
            }
        } else {
            error = "program ended before it was ready";
        }
    stop:
        QProcess stop;
        stop.setProcessEnvironment(profile.env);
        stop.start(programPath(), {"-shutdown"});
        stop.waitForFinished(60000);
        if (!p.waitForFinished(60000))
            p.kill();
        if (ms[0] < 0 || ms[1] < 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        first.push_back(ms[0]);
        again.push_back(ms[1]);
        state.SetIterationTime(ms[0] / 1000);
    }
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    state.counters["phrases"] = phrases;
    state.counters["first_ms"] = Median(first);
    state.counters["again_ms"] = Median(again);
    std::printf("first window, %d phrases: first %.1f ms (%.1f-%.1f), after hiding %.1f ms (%.1f-%.1f)\n", phrases,
                Median(first), first.front(), first.back(), Median(again), again.front(), again.back());
    std::printf("  of the first: from the window's showing to its painting %.1f ms (the program's log); the rest is\n"
                "  the click reaching the program and the window being made\n",
                Median(firstShown));
    std::printf("  of the first: the window made in %.1f ms, %.1f ms of it attaching the phrase files (the program's log)\n",
                Median(firstMade), Median(firstAttach));
    std::printf("  of the one after hiding: the click tool's own run (xdotool click) %.1f ms\n", Median(againTool));
    state.counters["again_click_tool_ms"] = Median(againTool);
}

} // namespace

BENCHMARK(BM_FirstWindow)->Arg(0)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartToReady)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartBesideBareQt)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
