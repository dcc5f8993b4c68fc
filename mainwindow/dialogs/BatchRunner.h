#pragma once
// Runs a batch job in slices on the event loop behind a modal wait window
// whose only input is Cancel: the window stays responsive, nothing else can
// change the tree meanwhile, and no nested event processing is needed.
#include "store/tools/BatchTools.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class WaitWindow;

class BatchRunner : public QObject, private batchtools::IBatchProgress {
    Q_OBJECT
public:
    using Done = std::function<void(const batchtools::Report&)>;
    // Takes the job; `done` runs once when it ends (finished or cancelled).
    BatchRunner(std::unique_ptr<batchtools::BatchJob> job, const QString& waitText, Done done,
                 QObject* parent = nullptr);
    ~BatchRunner() override;

    void Start();
    // What a click on Cancel does.
    void Cancel() { m_cancel = true; }
    bool Running() const { return m_running; }
    WaitWindow* WaitForm() const { return m_wait.get(); }
    // Units per slice (tests use small slices); a slice also ends after
    // SliceMs milliseconds, so the window draws and takes Cancel meanwhile.
    int SliceSize = 500;
    int SliceMs = 50;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runSlice();
    void firstSlice();
    void Start(int total) override;
    bool Step(int done, int total) override;

    std::unique_ptr<batchtools::BatchJob> m_job;
    std::unique_ptr<WaitWindow> m_wait;
    Done m_done;
    bool m_cancel = false;
    bool m_running = false;
    bool m_begun = false;
};
