#pragma once
// The always-on-top window that asks the user to wait during long
// operations: a wrapped text, an optional progress bar and an optional
// Cancel button, laid out whenever the text changes.
#include "components/DPIAwareIcons.h"

#include <QList>
#include <QPointer>
#include <memory>

namespace Ui { class WaitWindow; }
class QLabel;
class QProgressBar;
class QPushButton;

class WaitWindow : public ScaledForm {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget* parent = nullptr);
    ~WaitWindow() override;
    QString WaitString() const { return fWaitString; }
    void SetWaitString(const QString& text);
    // Advances the bar by one unless it is at its maximum.
    void IncProgress();
    QPushButton* CancelBtn() const;
    QProgressBar* ProgressBar() const;
    QLabel* WaitLbl() const;
    void Layout();

protected:
    void showEvent(QShowEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::WaitWindow> ui;
    QString fWaitString;
};

// While it lives, the wait windows on screen are hidden (a question asked
// meanwhile is not covered by them); they come back when it ends.
class WaitWindowsHidden {
public:
    WaitWindowsHidden();
    ~WaitWindowsHidden();
    WaitWindowsHidden(const WaitWindowsHidden&) = delete;
    WaitWindowsHidden& operator=(const WaitWindowsHidden&) = delete;

private:
    QList<QPointer<WaitWindow>> hidden_;
};
