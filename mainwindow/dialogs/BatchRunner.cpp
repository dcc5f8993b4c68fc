#include "mainwindow/dialogs/BatchRunner.h"

#include "components/WaitWindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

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
    if (m_running) return;
    m_running = true;
    m_wait->ProgressBar()->setRange(0, std::max(1, m_job->Result().total));
    m_wait->ProgressBar()->setValue(0);
    m_wait->ProgressBar()->show();
    m_wait->CancelBtn()->show();
    m_wait->Layout();
    m_wait->show();
    QTimer::singleShot(0, this, &BatchRunner::runSlice);
}

void BatchRunner::runSlice()
{
    const bool more = m_job->RunSlice(SliceSize, this);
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
