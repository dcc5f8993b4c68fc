#pragma once
// The question after a failed save: try again or pick another place, with
// a link that opens the folder of the file.
#include "components/DPIAwareIcons.h"

#include <memory>

namespace Ui { class FailedSaveDialog; }
class QLabel;
class QRadioButton;

class FailedSaveDialog : public ScaledForm {
    Q_OBJECT
public:
    explicit FailedSaveDialog(QWidget* parent = nullptr);
    ~FailedSaveDialog() override;
    // 0 when "Try to save again" is chosen, else 1.
    int ActionIndex() const;
    QString FileName;
    QLabel* MsgLbl() const;
    QLabel* BrowseLbl() const;
    QRadioButton* Rad2() const;
    void Layout();
    // The folder "Open containing folder" opens (the file's folder).
    QString ContainingFolder() const;
    // Opens it in the file manager; replaced by tests.
    std::function<bool(const QString& folder)> OpenFolder;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void DensityChanged() override { Layout(); }

private:
    std::unique_ptr<Ui::FailedSaveDialog> ui;
};
