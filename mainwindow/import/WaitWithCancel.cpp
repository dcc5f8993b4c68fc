#include "mainwindow/import/WaitWithCancel.h"

#include "components/WaitForm.h"
#include "store/QuvDataUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TWaitWithCancel::TWaitWithCancel(const QString& text, int delayMs)
    : form_(std::make_unique<TWaitForm>()), startedMs_(nowMs()), delayMs_(delayMs),
      wasCancelled_(QuvSettings().BatchCancelled)
{
    form_->setObjectName(QStringLiteral("ImportExportWait"));
    form_->SetWaitString(text);
    form_->setWindowModality(Qt::ApplicationModal);
    form_->ProgressBar()->hide();
    form_->CancelBtn()->show();
    form_->Layout();
    QuvSettings().BatchCancelled = false;
    const auto cancel = [this] {
        cancelled_ = true;
        QuvSettings().BatchCancelled = true;
    };
    connect(form_->CancelBtn(), &QPushButton::clicked, this, cancel);
    // Escape or closing the window asks the same as Cancel.
    connect(form_.get(), &QDialog::rejected, this, cancel);
}

TWaitWithCancel::~TWaitWithCancel()
{
    form_->hide();
    QuvSettings().BatchCancelled = wasCancelled_;
}

void TWaitWithCancel::Finish()
{
    finished_ = true;
    form_->hide();
}

void TWaitWithCancel::showWhenDue(bool now)
{
    if (!finished_ && !form_->isVisible() && (now || nowMs() - startedMs_ >= delayMs_)) {
        form_->show();
        form_->raise();
        form_->activateWindow();
    }
}

bool TWaitWithCancel::Poll()
{
    const qint64 now = nowMs();
    if (now - lastPollMs_ >= 30) {
        lastPollMs_ = now;
        showWhenDue();
        QCoreApplication::processEvents();
    }
    return cancelled_;
}

bool TWaitWithCancel::RunInWorker(const std::function<void()>& job)
{
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(job));
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    connect(form_->CancelBtn(), &QPushButton::clicked, &loop, &QEventLoop::quit);
    connect(form_.get(), &QDialog::rejected, &loop, &QEventLoop::quit);
    QTimer due;
    due.setSingleShot(true);
    connect(&due, &QTimer::timeout, this, [this] { showWhenDue(); });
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

void TWaitWithCancel::OnMainThread(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
}
