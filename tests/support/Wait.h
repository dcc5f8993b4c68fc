#pragma once
// Waiting for a condition with a deadline, processing Qt events meanwhile.
// Tests never sleep for a fixed time: they wait until what they expect holds.
// The default deadline is long enough for a busy machine (a desktop test
// beside a full parallel build); a test that passes never waits for it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace testsupport {

inline bool waitFor(const std::function<bool()>& cond, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(2000);
    }
    return true;
}

} // namespace testsupport
