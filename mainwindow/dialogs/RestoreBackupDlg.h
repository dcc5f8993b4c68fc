#pragma once
// "Select backup": the backups of a phrase file, newest first.
#include <QDialog>

#include <memory>

namespace Ui { class TRestoreBackupDlg; }

class TRestoreBackupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TRestoreBackupDlg(QWidget* parent = nullptr);
    ~TRestoreBackupDlg() override;
    // One line per backup with the backup's file name as its data; the first is selected.
    void SetBackups(const QList<QPair<QString, QString>>& linesAndNames);
    QString SelectedBackup() const;
    Ui::TRestoreBackupDlg* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::TRestoreBackupDlg> ui;
};
