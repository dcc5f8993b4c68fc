#include "mainwindow/pages/FileFrame.h"

#include "components/VisualHotkeyEdit.h"
#include "store/QuvFile.h"
#include "ui_FileFrame.h"

TFileFrame::TFileFrame(TQuvDataType Kind, QWidget* parent)
    : TDataPage(parent), ui_(std::make_unique<Ui::FileFrame>()), kind_(Kind)
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FileFrame"));
    connect(ui_->ShortEdit, &TVisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    watchFocus({ui_->DescEdit, ui_->ShortEdit});
}

TFileFrame::~TFileFrame() = default;

bool TFileFrame::Accepts(const TCustomQuvData* Data) const
{
    return Data && Data->DataType() == kind_;
}

QWidget* TFileFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* TFileFrame::DescEdit() const { return ui_->DescEdit; }
TVisualHotkeyEdit* TFileFrame::ShortEdit() const { return ui_->ShortEdit; }

void TFileFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

void TFileFrame::loadFields()
{
    auto* f = static_cast<TCustomQuvFile*>(CurData());
    if (Loads(fHotkey)) ui_->ShortEdit->SetHotkey(f->Hotkey());
    ui_->ShortEdit->setEnabled(f->CheckCanChange(false, false));
}

void TFileFrame::storeFields()
{
    // The description field is read-only here: only the hotkey is written.
    if (Edited(fHotkey)) static_cast<TCustomQuvFile*>(CurData())->SetHotkey(ui_->ShortEdit->Hotkey());
}
