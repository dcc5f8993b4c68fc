#pragma once
// The question before an application setting is applied to several
// selected items: clone, merge or only the changes, with or without
// sub-items and sub-folders.
#include "components/DPIAwareIcons.h"

#include <memory>

namespace Ui { class TMultAppsEditDlg; }
class QCheckBox;
class QRadioButton;

class TMultAppsEditDlg : public TDpiForm {
    Q_OBJECT
public:
    explicit TMultAppsEditDlg(QWidget* parent = nullptr);
    ~TMultAppsEditDlg() override;
    // 0 clone, 1 merge, 2 only the changes, -1 none selected.
    int GetApplyMode() const;
    QCheckBox* SubItemsCheck() const;
    QCheckBox* SubFoldersCheck() const;
    QRadioButton* Radio(int mode) const;

private:
    std::unique_ptr<Ui::TMultAppsEditDlg> ui;
};
