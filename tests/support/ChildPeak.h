#pragma once
// The memory a piece of work takes at its peak: the work runs in a child
// process whose peak resident size (VmHWM) is first reset to what it holds
// (clear_refs), so the growth is the work's alone.
#include <QByteArray>
#include <QFile>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct ChildPeak {
    qint64 grownBytes = -1; // -1: not measured
    int result = -1;        // what the work answered
};

inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline ChildPeak MeasureInChild(const std::function<int()>& work)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        ChildPeak p;
        if (reset.open(QIODevice::WriteOnly) && reset.write("5") == 1) {
            reset.close();
            const qint64 before = statusKb("VmRSS:");
            p.result = work();
            p.grownBytes = (statusKb("VmHWM:") - before) * 1024;
        }
        const ssize_t written = write(fds[1], &p, sizeof p);
        _exit(written == sizeof p ? 0 : 1);
    }
    close(fds[1]);
    ChildPeak p;
    if (read(fds[0], &p, sizeof p) != sizeof p) p = {};
    close(fds[0]);
    int st = 0;
    waitpid(child, &st, 0);
    return p;
}

// The same in this process, for work that needs the threads it runs (a
// network client's): the growth of the peak over the work; -1 where the
// peak cannot be reset.
inline qint64 PeakGrowthHere(const std::function<void()>& work)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) return -1;
    reset.close();
    const qint64 before = statusKb("VmRSS:");
    work();
    return (statusKb("VmHWM:") - before) * 1024;
}

} // namespace testsupport
