#pragma once
// The three balloon windows: the wizard balloon (Back / Next through the
// steps of a small wizard), the help balloon (a tip, optionally with a box
// that stops it from showing again) and the permanent balloon (a message
// with a close button).
#include "components/BalloonForm.h"

#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class BubbleWizForm;
class BubbleHelpDialog;
class PermanentBubbleDialog;
}
class QAbstractButton;
class QCheckBox;
class QLabel;

class BubbleWizForm : public BalloonForm {
    Q_OBJECT
public:
    explicit BubbleWizForm(QWidget* parent = nullptr);
    ~BubbleWizForm() override;

    int Step() const { return fStep; }
    // Stores the step; past MaxStep the balloon hides, else OnStepChange reports it.
    void SetStep(int value);
    int MaxStep() const { return fMaxStep; }
    void SetMaxStep(int value);
    QPointer<QWidget> WizardCtrl; // gets the focus when the balloon first activates
    std::function<void(BubbleWizForm* sender, int step)> OnStepChange;
    std::function<void()> OnManualClose;

    QLabel* MsgLbl() const;
    QCheckBox* CheckBox() const;
    QAbstractButton* BackBtn() const;
    QAbstractButton* NextBtn() const;
    QAbstractButton* CloseBtn() const;
    void UpdateUI() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The keys the balloon takes from WizardCtrl while it shows.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void UpdateButtons();
    // The shown, enabled button whose access key is Alt+key, or nullptr.
    QAbstractButton* buttonForAccessKey(const QKeyEvent* k) const;
    // The keyboard goes into the balloon, to its default button.
    void takeKeyboard();
    void hideGivingKeysBack();
    std::unique_ptr<Ui::BubbleWizForm> ui;
    QPointer<QWidget> fWatched; // WizardCtrl while its keys are watched
    int fStep = 0;
    int fMaxStep = 0;
    bool FirstShow = false;
    bool IgnoreFocus = false;
};

class BubbleHelpDialog : public BalloonForm {
    Q_OBJECT
public:
    explicit BubbleHelpDialog(QWidget* parent = nullptr);
    ~BubbleHelpDialog() override;
    QLabel* MsgLbl() const;
    QCheckBox* CheckBox() const;
    int DialogIndex = -1; // the show-again switch bound to the box, -1 none
    void UpdateUI() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::BubbleHelpDialog> ui;
};

class PermanentBubbleDialog : public BalloonForm {
    Q_OBJECT
public:
    explicit PermanentBubbleDialog(QWidget* parent = nullptr);
    ~PermanentBubbleDialog() override;
    QLabel* MsgLbl() const;
    QAbstractButton* CloseBtn() const;
    std::function<void()> OnManualClose;
    void UpdateUI() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::PermanentBubbleDialog> ui;
};
