#pragma once
// "Select backup": the backups of a phrase file, newest first.
#include <QDialog>

#include <memory>

namespace Ui { class RestoreBackupDialog; }

class RestoreBackupDialog : public QDialog {
    Q_OBJECT
public:
    explicit RestoreBackupDialog(QWidget* parent = nullptr);
    ~RestoreBackupDialog() override;
    // One line per backup with the backup's file name as its data; the first is selected.
    void SetBackups(const QList<QPair<QString, QString>>& linesAndNames);
    QString SelectedBackup() const;
    Ui::RestoreBackupDialog* Form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::RestoreBackupDialog> ui;
};
