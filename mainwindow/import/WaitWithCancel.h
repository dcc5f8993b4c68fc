#pragma once
// The wait window of an import or export: it appears once the work has run
// longer than a moment and offers Cancel, which sets the store's
// BatchCancelled (the flag the store's writers check between items). The
// work either polls (Poll) or runs on a worker thread (RunInWorker) while
// the window answers.
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;
class WaitWindow;

class WaitWithCancel : public QObject {
    Q_OBJECT
public:
    // `delayMs`: how long the work runs before the window shows.
    explicit WaitWithCancel(const QString& text, int delayMs = 400);
    ~WaitWithCancel() override;

    // Lets the window answer (pending events, at most every few
    // milliseconds); true once the user cancelled.
    bool Poll();
    bool Cancelled() const { return cancelled_; }
    // The flag Cancel sets, for work on a worker to look at as it goes.
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }
    // Runs `job` on a worker thread while the window answers; false when the
    // user cancelled meanwhile (the job still ends before this returns, and
    // what it made is then to be dropped).
    bool RunInWorker(const std::function<void()>& job);
    // From a worker: runs `call` on the main thread and waits for it (a
    // question to the user). On the main thread it simply runs.
    static void OnMainThread(const std::function<void()>& call);

    // The work is past the point where it can be cancelled (it asks the
    // user something, or it is done): the window goes and stays away.
    void Finish();

    WaitWindow* Form() const { return form_.get(); }

    // Whether a wait is under way, from the work's start on, before its
    // window shows too; `changed` is told, from the event loop, when one
    // begins or ends.
    static bool Underway();
    static void SetUnderwayWatch(std::function<void()> changed);

private:
    void showWhenDue(bool now = false);

    std::unique_ptr<WaitWindow> form_;
    qint64 startedMs_ = 0;
    qint64 lastPollMs_ = 0;
    int delayMs_;
    std::atomic<bool> cancelled_{false};
    bool finished_ = false;
    bool wasCancelled_ = false;
};
