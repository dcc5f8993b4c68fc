/*
 * Shows a paragraph's alignment and spacing in a dialog and returns the edited values as a new
 * block format. SetFormat divides the pixel lengths by 96/72 to show points, and Format multiplies
 * them back, so 16 px is shown as 12 pt and becomes 16 px again.
 */
#include "mainwindow/pages/ParagraphDialog.h"

#include "mainwindow/Texts.h"
#include "ui_ParagraphDialog.h"

#include <QLabel>

namespace {

// Pixels per point at 96 dpi, which is 4/3.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// Combo box index i stands for kAlignments[i].
const Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};

} // namespace

ParagraphDialog::ParagraphDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ParagraphDlg>())
{
    ui_->setupUi(this);
    setWindowTitle(MwText(6850));
    // Only labels that have a Tag property are captioned, each by the text number that Tag holds.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("Tag").isValid())
            if (auto* l = qobject_cast<QLabel*>(w)) l->setText(MwText(w->property("Tag").toInt()));
    for (int i = 0; i < 4; ++i) ui_->AlignCombo->setItemText(i, MwText(6852 + i));
}

ParagraphDialog::~ParagraphDialog() = default;

void ParagraphDialog::SetFormat(const QTextBlockFormat& Format)
{
    const Qt::Alignment h = Format.alignment() & Qt::AlignHorizontal_Mask;
    int index = 0;
    // A later match wins; with no horizontal flag set, index stays 0 (left).
    for (int i = 0; i < 4; ++i)
        if (h & kAlignments[i]) index = i;
    ui_->AlignCombo->setCurrentIndex(index);
    ui_->LeftSpin->setValue(Format.leftMargin() / kPixelsPerPoint);
    ui_->RightSpin->setValue(Format.rightMargin() / kPixelsPerPoint);
    ui_->FirstSpin->setValue(Format.textIndent() / kPixelsPerPoint);
    ui_->BeforeSpin->setValue(Format.topMargin() / kPixelsPerPoint);
    ui_->AfterSpin->setValue(Format.bottomMargin() / kPixelsPerPoint);
}

QTextBlockFormat ParagraphDialog::Format() const
{
    QTextBlockFormat f;
    // qBound maps an index of -1 (an empty combo box) to left.
    f.setAlignment(kAlignments[qBound(0, ui_->AlignCombo->currentIndex(), 3)]);
    f.setLeftMargin(ui_->LeftSpin->value() * kPixelsPerPoint);
    f.setRightMargin(ui_->RightSpin->value() * kPixelsPerPoint);
    f.setTextIndent(ui_->FirstSpin->value() * kPixelsPerPoint);
    f.setTopMargin(ui_->BeforeSpin->value() * kPixelsPerPoint);
    f.setBottomMargin(ui_->AfterSpin->value() * kPixelsPerPoint);
    return f;
}
