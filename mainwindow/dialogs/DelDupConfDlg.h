#pragma once
// The question before duplicates are deleted: with sub-folders, and then
// optionally the thorough search (the optimisation of the folder).
#include <QDialog>

#include <memory>

namespace Ui { class TDelDupConfDlg; }

class TDelDupConfDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDelDupConfDlg(QWidget* parent = nullptr);
    ~TDelDupConfDlg() override;
    bool Subfolders() const;
    // Only with sub-folders.
    bool Thorough() const;
    Ui::TDelDupConfDlg* Form() const { return ui.get(); }
    void SubsCheckClick();

private:
    std::unique_ptr<Ui::TDelDupConfDlg> ui;
};
