#pragma once
// The message dialog with a check box and up to six buttons (Yes, No, OK,
// Cancel, All, Help). It sizes itself to its message when shown: short
// messages keep a minimum width, long ones wrap at a maximum width.
#include "components/DPIAwareIcons.h"
#include "components/StandardDialogs.h"

#include <memory>

namespace Ui { class CheckBoxMessageDialog; }
class QAbstractButton;
class QCheckBox;
class QLabel;

class CheckBoxMessageDialog : public ScaledForm {
    Q_OBJECT
public:
    explicit CheckBoxMessageDialog(QWidget* parent = nullptr);
    ~CheckBoxMessageDialog() override;

    void SetLabel(const QString& text);
    // Every button of the set gets its caption and shows (the others keep their state).
    void SetButtons(DialogButtons buttons);
    void SetDefBtn(DialogButton button);
    // A button with its own caption at the left edge.
    void SetCustomBtn(DialogButton button, const QString& caption);

    QLabel* MessageLbl() const;
    QCheckBox* CheckBox() const;
    QAbstractButton* Button(DialogButton button) const;

    // The show-time layout (public so that it can be checked without showing).
    void Layout();

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::CheckBoxMessageDialog> ui;
    DialogButton fCustomBtn = dbNone;
    int fCustomChars = 0;
};
