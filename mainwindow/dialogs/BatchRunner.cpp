/*
 * Runs a batch job slice by slice on the event loop behind a modal wait window. Start shows the
 * window, and its first paint, or failing that a timer, leads to firstSlice. Each runSlice
 * re-queues itself with a zero timer while the job reports more work. The last one hides the
 * window and passes the report to the done callback. The job reports progress through Start(int)
 * and Step, which move the progress bar and return false once Cancel has set m_cancel.
 */
#include "mainwindow/dialogs/BatchRunner.h"

#include "components/WaitWindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QEvent>
#include <QTimer>

namespace {
// If no paint event arrives within this many milliseconds, this timer starts the first slice
// anyway.
constexpr int kFirstPaintWaitMs = 300;
}

BatchRunner::BatchRunner(std::unique_ptr<batchtools::BatchJob> job, const QString& waitText, Done done,
                           QObject* parent)
    : QObject(parent), m_job(std::move(job)), m_wait(std::make_unique<WaitWindow>()), m_done(std::move(done))
{
    m_wait->setObjectName(QStringLiteral("BatchWait"));
    m_wait->SetWaitString(waitText);
    m_wait->setWindowModality(Qt::ApplicationModal);
    connect(m_wait->CancelBtn(), &QPushButton::clicked, this, [this] { Cancel(); });
    // Closing the window asks the same as Cancel.
    connect(m_wait.get(), &QDialog::rejected, this, [this] { Cancel(); });
}

BatchRunner::~BatchRunner() = default;

void BatchRunner::Start()
{
    // A Start while a run is under way does nothing; m_running goes false only after the last
    // slice.
    if (m_running) return;
    m_running = true;
    // With max(1, …), a job whose total is 0 gets the range 0..1, not 0..0, which QProgressBar
    // would draw as a busy indicator.
    m_wait->ProgressBar()->setRange(0, std::max(1, m_job->Result().total));
    m_wait->ProgressBar()->setValue(0);
    m_wait->ProgressBar()->show();
    m_wait->CancelBtn()->show();
    m_wait->Layout();
    // The work begins once the window has drawn itself (or after a moment,
    // should it not draw), so it never stands blank while the first slice runs.
    m_wait->installEventFilter(this);
    m_wait->show();
    QTimer::singleShot(kFirstPaintWaitMs, this, &BatchRunner::firstSlice);
}

bool BatchRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_wait.get() && event->type() == QEvent::Paint && !m_begun)
        QTimer::singleShot(0, this, &BatchRunner::firstSlice);
    return QObject::eventFilter(watched, event);
}

void BatchRunner::firstSlice()
{
    // Both the paint and the fallback timer reach here, and m_begun lets only the first of them
    // start the work.
    if (m_begun) return;
    m_begun = true;
    m_wait->removeEventFilter(this);
    runSlice();
}

void BatchRunner::runSlice()
{
    const bool more = m_job->RunSlice(SliceSize, this, SliceMs);
    if (more) {
        QTimer::singleShot(0, this, &BatchRunner::runSlice);
        return;
    }
    m_running = false;
    m_wait->hide();
    if (m_done) m_done(m_job->Result());
}

void BatchRunner::Start(int total)
{
    m_wait->ProgressBar()->setRange(0, std::max(1, total));
}

bool BatchRunner::Step(int done, int)
{
    m_wait->ProgressBar()->setValue(done);
    return !m_cancel;
}
