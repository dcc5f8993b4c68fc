/*
 * Shows the insert-table question from its designer form and titles it. Every label or check box
 * that carries a "Tag" property gets the text with that number. After the dialog closes, the
 * accessors read the two spin boxes and the border check box.
 */
#include "mainwindow/pages/TableDialog.h"

#include "mainwindow/Texts.h"
#include "ui_TableDialog.h"

#include <QCheckBox>
#include <QLabel>

TableDialog::TableDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TableDlg>())
{
    ui_->setupUi(this);
    setWindowTitle(MwText(6865));
    // Wide enough for its title beside the window manager's buttons.
    setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    for (QWidget* w : findChildren<QWidget*>()) {
        // Widgets without a Tag keep the text the form gave them.
        if (!w->property("Tag").isValid()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) l->setText(MwText(w->property("Tag").toInt()));
        else if (auto* b = qobject_cast<QCheckBox*>(w)) b->setText(MwText(w->property("Tag").toInt()));
    }
}

TableDialog::~TableDialog() = default;

int TableDialog::Rows() const { return ui_->RowsSpin->value(); }
int TableDialog::Columns() const { return ui_->ColumnsSpin->value(); }
bool TableDialog::Borders() const { return ui_->BordersCheck->isChecked(); }
