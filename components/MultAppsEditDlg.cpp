/*
 * Wraps the designer form of the apply-to-several-items dialog and exposes its two checkboxes and
 * three mode radio buttons. GetApplyMode reads back which radio is checked.
 */
#include "components/MultAppsEditDlg.h"
#include "ui_MultAppsEditDlg.h"

TMultAppsEditDlg::TMultAppsEditDlg(QWidget* parent) : TDpiForm(parent), ui(std::make_unique<Ui::TMultAppsEditDlg>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(S(416));
}

TMultAppsEditDlg::~TMultAppsEditDlg() = default;
QCheckBox* TMultAppsEditDlg::SubItemsCheck() const { return ui->SubItemsCheck; }
QCheckBox* TMultAppsEditDlg::SubFoldersCheck() const { return ui->SubFoldersCheck; }

QRadioButton* TMultAppsEditDlg::Radio(int mode) const
{
    switch (mode) {
    case 0: return ui->CloneRadio;
    case 1: return ui->MergeRadio;
    case 2: return ui->ChangesRadio;
    default: return nullptr;
    }
}

int TMultAppsEditDlg::GetApplyMode() const
{
    // Modes 0 to 2 all map to radios, so Radio never returns null here. With no radio checked the
    // loop falls through to -1.
    for (int m = 0; m < 3; ++m)
        if (Radio(m)->isChecked())
            return m;
    return -1;
}
