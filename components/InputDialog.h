#pragma once
// The one-line input dialog: a wrapped prompt, an edit, OK and Cancel. It
// can be made wider (the prompt wraps again), never taller.
#include "components/DPIAwareIcons.h"

#include <memory>

namespace Ui { class InputDialog; }
class QLabel;
class QLineEdit;

class InputDialog : public ScaledForm {
    Q_OBJECT
public:
    explicit InputDialog(QWidget* parent = nullptr);
    ~InputDialog() override;
    QLabel* PromtLbl() const;
    QLineEdit* Edit() const;
    void Layout();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::InputDialog> ui;
    bool SkipResize = false;
};
