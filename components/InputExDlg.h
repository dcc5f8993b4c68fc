#pragma once
// The one-line input dialog: a wrapped prompt, an edit, OK and Cancel. It
// can be made wider (the prompt wraps again), never taller.
#include "components/DPIAwareIcons.h"

#include <memory>

namespace Ui { class TInputExDlg; }
class QLabel;
class QLineEdit;

class TInputExDlg : public TDpiForm {
    Q_OBJECT
public:
    explicit TInputExDlg(QWidget* parent = nullptr);
    ~TInputExDlg() override;
    QLabel* PromtLbl() const;
    QLineEdit* Edit() const;
    void Layout();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::TInputExDlg> ui;
    bool SkipResize = false;
};
