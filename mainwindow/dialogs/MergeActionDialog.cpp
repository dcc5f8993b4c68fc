/*
 * Shows three actions as radio buttons (0, 1 and 2) and stores the checked one in m_action. The
 * remember box is enabled only for actions 0 and 1. Every toggle goes through MergeBtnClick, so
 * the action and the box stay in step, and the caller reads SelectedAction and Remember after
 * exec.
 */
#include "mainwindow/dialogs/MergeActionDialog.h"
#include "ui_MergeActionDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"

// Gives false for action 2 and for any value outside 0..2.
bool MergeActionMaySave(int action) { return action == 0 || action == 1; }

MergeActionDialog::MergeActionDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::MergeActionDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    const std::pair<QRadioButton*, int> choices[] = {{ui->MergeBtn, 0}, {ui->RightBtn, 1}, {ui->LeftBtn, 2}};
    for (const auto& [button, action] : choices)
        connect(button, &QRadioButton::toggled, this, [this, action = action](bool on) {
            if (on) MergeBtnClick(action);
        });
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Applies action 0's state once, since the toggled connections only see changes made after
    // setupUi.
    MergeBtnClick(0);
}

MergeActionDialog::~MergeActionDialog() = default;

void MergeActionDialog::SetTip(const QString& tip) { ui->TipLbl->setText(tip); }

// When a ticked box has been disabled by choosing 2, this gives false.
bool MergeActionDialog::Remember() const { return ui->SaveCheck->isEnabled() && ui->SaveCheck->isChecked(); }

void MergeActionDialog::MergeBtnClick(int action)
{
    m_action = action;
    ui->SaveCheck->setEnabled(MergeActionMaySave(action));
}
