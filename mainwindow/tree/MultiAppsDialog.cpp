/*
 * Sets up the dialog that chooses how changed application lists reach several items. Button texts
 * come from each button's `Tag` property, and SetChoices() decides which depth boxes show and
 * start checked. Action() maps the radio buttons to 0, 1 or 2.
 */
#include "mainwindow/tree/MultiAppsDialog.h"

#include "mainwindow/Texts.h"
#include "ui_MultiAppsDialog.h"

MultiAppsDialog::MultiAppsDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::MultiAppsDlg>())
{
    ui_->setupUi(this);
    setWindowTitle(MwText(6872));
    // A button with a `Tag` property gets the text with that number.
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (b->property("Tag").isValid()) b->setText(MwText(b->property("Tag").toInt()));
    // "All levels" means something only with the contents included.
    connect(ui_->SubCheck, &QCheckBox::toggled, ui_->LevelsCheck, &QWidget::setEnabled);
}

MultiAppsDialog::~MultiAppsDialog() = default;

void MultiAppsDialog::SetChoices(bool showContents, bool levels, bool sub, bool allLevels)
{
    ui_->SubCheck->setVisible(showContents);
    ui_->LevelsCheck->setVisible(levels);
    ui_->SubCheck->setChecked(sub);
    ui_->LevelsCheck->setChecked(allLevels);
    // Levels is usable when contents are included, or when the contents choice is hidden.
    ui_->LevelsCheck->setEnabled(sub || !showContents);
}

int MultiAppsDialog::Action() const
{
    if (ui_->MergeRadio->isChecked()) return 1;
    if (ui_->ChangesRadio->isChecked()) return 2;
    // With neither merge nor changes checked, the answer is replace.
    return 0;
}

bool MultiAppsDialog::Sub() const { return ui_->SubCheck->isChecked(); }
// A checked but disabled levels box answers false, for example when contents are unchecked.
bool MultiAppsDialog::AllLevels() const { return ui_->LevelsCheck->isChecked() && ui_->LevelsCheck->isEnabled(); }
