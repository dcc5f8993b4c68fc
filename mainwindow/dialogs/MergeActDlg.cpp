/*
 * Shows three actions as radio buttons (0, 1 and 2), keeps the chosen one in m_action, and enables
 * the remember box only for actions 0 and 1. Each button's toggled signal goes through
 * MergeBtnClick, so the stored action and the box's enabled state always change together.
 */
#include "mainwindow/dialogs/MergeActDlg.h"
#include "ui_MergeActDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"

// Action 2, or any value outside 0..2, gives false.
bool MergeActionMaySave(int action) { return action == 0 || action == 1; }

TMergeActDlg::TMergeActDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TMergeActDlg>())
{
    ui->setupUi(this);
    TranslateWidgets(FTLanguage(), this);
    const std::pair<QRadioButton*, int> choices[] = {{ui->MergeBtn, 0}, {ui->RightBtn, 1}, {ui->LeftBtn, 2}};
    for (const auto& [button, action] : choices)
        connect(button, &QRadioButton::toggled, this, [this, action = action](bool on) {
            if (on) MergeBtnClick(action);
        });
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Sets the state for action 0 directly, because the connections were made after setupUi and
    // only report later toggles.
    MergeBtnClick(0);
}

TMergeActDlg::~TMergeActDlg() = default;

void TMergeActDlg::SetTip(const QString& tip) { ui->TipLbl->setText(tip); }

// A box that is ticked but disabled counts as not remembered, so choosing 2 never reports
// remembering.
bool TMergeActDlg::Remember() const { return ui->SaveCheck->isEnabled() && ui->SaveCheck->isChecked(); }

void TMergeActDlg::MergeBtnClick(int action)
{
    m_action = action;
    ui->SaveCheck->setEnabled(MergeActionMaySave(action));
}
