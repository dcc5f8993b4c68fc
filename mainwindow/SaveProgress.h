#pragma once
// The moving sign at the right of the status bar while phrase files load or
// save: twenty steps, one every 500 ms, from the first load or save until the
// last one ends.
#include <QTimer>
#include <QWidget>

class SaveProgress : public QWidget {
    Q_OBJECT
public:
    explicit SaveProgress(QWidget* parent = nullptr);

    // The counts as they are now; the sign runs while either is above zero.
    void SetCounts(int loads, int saves);
    int LoadCount() const { return loadCount_; }
    int SaveCount() const { return saveCount_; }
    bool Running() const { return timer_.isActive(); }
    // 1..20: the step the sign shows.
    int Step() const { return step_; }
    // One step on (20 wraps to 1), as the timer does.
    void Advance();

    QSize sizeHint() const override;

Q_SIGNALS:
    // Loading began or ended (the window goes back to the tree view).
    void loadingChanged(bool loading);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer timer_;
    int loadCount_ = 0;
    int saveCount_ = 0;
    int step_ = 1;
};
