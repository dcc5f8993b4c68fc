#pragma once
// The phrase-file password dialog: the file's (shortened) name in the
// prompt, a masked edit, and optionally "Disable Password check". OK is
// enabled only while a password is typed; a retry shows the prompt in red.
#include "components/DPIAwareIcons.h"

#include <memory>

namespace Ui { class PasswordDialog; }
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PasswordDialog : public ScaledForm {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;
    QLabel* PassLbl() const;
    QLineEdit* PassEdit() const;
    QCheckBox* ResetPwdCheck() const;
    QPushButton* OKBtn() const;
    void Layout();

protected:
    void showEvent(QShowEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::PasswordDialog> ui;
};
