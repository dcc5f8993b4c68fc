#pragma once
// A phrase file that is not where the list of phrase files says: look for
// it, remove it from the list, or keep it and try again next time. The
// dialog only asks; the caller acts on the choice.
#include <QDialog>

#include <memory>

namespace Ui { class NotFoundDialog; }
class QRadioButton;

class NotFoundDialog : public QDialog {
    Q_OBJECT
public:
    enum Choice { LookForIt = 0, RemoveFromList = 1, KeepInList = 2 };

    explicit NotFoundDialog(QWidget* parent = nullptr);
    ~NotFoundDialog() override;
    // The message names the file.
    void SetFileName(const QString& path);
    Choice Chosen() const;
    QRadioButton* Radio(int index) const;

private:
    std::unique_ptr<Ui::NotFoundDialog> ui;
};
