/*
 * Times start-up steps against the kernel's record of when the process began. Lines wait in a list
 * until WriteTo gives a sink, and then go straight to it. Finish writes the total and ends all
 * later recording.
 */
#include "app/StartupTrace.h"

#include <QFile>
#include <ctime>
#include <unistd.h>

double StartupTrace::SinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start in clock ticks since boot;
    // the command name before it may hold blanks, so count from its ")".
    static const double startMs = [] {
        QFile f(QStringLiteral("/proc/self/stat"));
        if (!f.open(QIODevice::ReadOnly))
            return -1.0;
        const QByteArray stat = f.readAll();
        // Skipping ") " puts the state field, field 3, at index 0, so field 22 lands at index 19.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20)
            return -1.0;
        // Converts clock ticks to milliseconds: 250 ticks at 100 ticks per second gives 2500 ms.
        return fields.at(19).toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    timespec now{};
    // The boot-time clock counts from the same origin as the stat start time, suspended time
    // included.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return startMs < 0 ? -1 : nowMs - startMs;
}

void StartupTrace::Step(const QString& name)
{
    if (finished_)
        return;
    const double at = SinceProcessStart();
    const QString line = QStringLiteral("Start-up step %1: %2 ms (%3 ms after the process started)")
                             .arg(name)
                             .arg(last_ < 0 ? at : at - last_, 0, 'f', 1)
                             .arg(at, 0, 'f', 1);
    last_ = at;
    if (log_)
        log_(line);
    else
        waiting_ << line;
}

void StartupTrace::Note(const QString& text)
{
    if (finished_)
        return;
    if (log_)
        log_(QStringLiteral("Start-up: ") + text);
    else
        waiting_ << QStringLiteral("Start-up: ") + text;
}

void StartupTrace::WriteTo(std::function<void(const QString&)> log)
{
    log_ = std::move(log);
    // An empty log keeps the lines waiting.
    if (!log_)
        return;
    // Exchange empties the list before replay, so each waiting line is sent once.
    for (const QString& line : std::exchange(waiting_, {}))
        log_(line);
}

void StartupTrace::Finish()
{
    if (finished_)
        return;
    if (log_)
        log_(QStringLiteral("Start-up took %1 ms after the process started").arg(SinceProcessStart(), 0, 'f', 1));
    finished_ = true;
    log_ = nullptr;
    // Unsent lines are dropped, and later Step and Note calls return early.
    waiting_.clear();
}

StartupTrace& StartupSteps()
{
    static StartupTrace steps;
    return steps;
}
