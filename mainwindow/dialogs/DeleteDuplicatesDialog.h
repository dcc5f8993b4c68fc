#pragma once
// The question before duplicates are deleted: with sub-folders, and then
// optionally the thorough search (the optimisation of the folder).
#include <QDialog>

#include <memory>

namespace Ui { class DeleteDuplicatesDialog; }

class DeleteDuplicatesDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeleteDuplicatesDialog(QWidget* parent = nullptr);
    ~DeleteDuplicatesDialog() override;
    bool Subfolders() const;
    // Only with sub-folders.
    bool Thorough() const;
    Ui::DeleteDuplicatesDialog* Form() const { return ui.get(); }
    void SubsCheckClick();

private:
    std::unique_ptr<Ui::DeleteDuplicatesDialog> ui;
};
