#include "mainwindow/import/WaitWithCancel.h"

#include "components/WaitWindow.h"
#include "store/NodeUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

// A steady clock, the one the timers count on: the wall clock can step.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

int underway = 0;

std::function<void()>& underwayWatch()
{
    static std::function<void()> watch;
    return watch;
}

void underwayChanged()
{
    if (QCoreApplication* app = QCoreApplication::instance(); app && underwayWatch())
        QMetaObject::invokeMethod(app, underwayWatch(), Qt::QueuedConnection);
}

} // namespace

WaitWithCancel::WaitWithCancel(const QString& text, int delayMs)
    : form_(std::make_unique<WaitWindow>()), startedMs_(nowMs()), delayMs_(delayMs),
      wasCancelled_(CurrentStoreSettings().BatchCancelled)
{
    form_->setObjectName(QStringLiteral("ImportExportWait"));
    form_->SetWaitString(text);
    form_->setWindowModality(Qt::ApplicationModal);
    form_->ProgressBar()->hide();
    form_->CancelBtn()->show();
    form_->Layout();
    CurrentStoreSettings().BatchCancelled = false;
    const auto cancel = [this] {
        cancelled_ = true;
        CurrentStoreSettings().BatchCancelled = true;
    };
    connect(form_->CancelBtn(), &QPushButton::clicked, this, cancel);
    // Escape or closing the window asks the same as Cancel.
    connect(form_.get(), &QDialog::rejected, this, cancel);
    ++underway;
    underwayChanged();
}

WaitWithCancel::~WaitWithCancel()
{
    form_->hide();
    CurrentStoreSettings().BatchCancelled = wasCancelled_;
    --underway;
    underwayChanged();
}

bool WaitWithCancel::Underway()
{
    return underway > 0;
}

void WaitWithCancel::SetUnderwayWatch(std::function<void()> changed)
{
    underwayWatch() = std::move(changed);
}

void WaitWithCancel::Finish()
{
    finished_ = true;
    form_->hide();
}

void WaitWithCancel::showWhenDue(bool now)
{
    if (!finished_ && !form_->isVisible() && (now || nowMs() - startedMs_ >= delayMs_)) {
        form_->show();
        form_->raise();
        form_->activateWindow();
    }
}

bool WaitWithCancel::Poll()
{
    const qint64 now = nowMs();
    if (now - lastPollMs_ >= 30) {
        lastPollMs_ = now;
        showWhenDue();
        QCoreApplication::processEvents();
    }
    return cancelled_;
}

bool WaitWithCancel::RunInWorker(const std::function<void()>& job)
{
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(job));
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    connect(form_->CancelBtn(), &QPushButton::clicked, &loop, &QEventLoop::quit);
    connect(form_.get(), &QDialog::rejected, &loop, &QEventLoop::quit);
    // A coarse timer may fire up to a twentieth of its interval early; the
    // window then never showed, as the time asked was not yet up. The
    // timer's end is the time it was asked for.
    QTimer due;
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    connect(&due, &QTimer::timeout, this, [this] { showWhenDue(true); });
    due.start(std::max<qint64>(0, delayMs_ - (nowMs() - startedMs_)));
    worker->start();
    if (!worker->isFinished() && !cancelled_) loop.exec();
    // A cancelled job is let run to its end: it holds only its own data.
    while (!worker->wait(20)) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // What follows on this thread takes about as long as the reading did:
    // after a long reading the window shows now, and a Cancel pressed
    // meanwhile is seen at the next Poll.
    if (!cancelled_ && nowMs() - startedMs_ >= delayMs_ / 4) {
        showWhenDue(true);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return !cancelled_;
}

void WaitWithCancel::OnMainThread(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}
