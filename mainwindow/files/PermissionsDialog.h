#pragma once
// The access lists of a folder or phrase file: its owner and the users,
// groups and domains that may read and write it. The dialog says plainly that
// these rights are advisory: whoever can edit the phrase file can change
// them, and only file-system rights protect it.
#include "mainwindow/files/FolderSharing.h"

#include <QDialog>
#include <memory>

class QWidget;
namespace Ui {
class PermissionsDlg;
}

class PermissionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit PermissionsDialog(QWidget* parent = nullptr);
    ~PermissionsDialog() override;
    Ui::PermissionsDlg& ui() { return *ui_; }

    void Load(ContainerNode* folder);
    // The lists as typed, each entry trimmed, empty entries dropped.
    PermissionLists Lists() const;

private:
    std::unique_ptr<Ui::PermissionsDlg> ui_;
};

// Edits the rights of the shown folder; OK gives them to the selection
// through `sharing`. False when nothing was changed.
bool EditFolderPermissions(QWidget* parent, FolderSharing& sharing, const QList<DataNode*>& selected,
                           DataNode* shown);
