#pragma once
// The message dialog with a check box and up to six buttons (Yes, No, OK,
// Cancel, All, Help). It sizes itself to its message when shown: short
// messages keep a minimum width, long ones wrap at a maximum width.
#include "components/DPIAwareIcons.h"
#include "components/QuvDialogs.h"

#include <memory>

namespace Ui { class TCheckBoxDlg; }
class QAbstractButton;
class QCheckBox;
class QLabel;

class TCheckBoxDlg : public TDpiForm {
    Q_OBJECT
public:
    explicit TCheckBoxDlg(QWidget* parent = nullptr);
    ~TCheckBoxDlg() override;

    void SetLabel(const QString& text);
    // Every button of the set gets its caption and shows (the others keep their state).
    void SetButtons(TDlgButtons buttons);
    void SetDefBtn(TDlgButton button);
    // A button with its own caption at the left edge.
    void SetCustomBtn(TDlgButton button, const QString& caption);

    QLabel* MessageLbl() const;
    QCheckBox* CheckBox() const;
    QAbstractButton* Button(TDlgButton button) const;

    // The show-time layout (public so that it can be checked without showing).
    void Layout();

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::TCheckBoxDlg> ui;
    TDlgButton fCustomBtn = dbNone;
    int fCustomChars = 0;
};
