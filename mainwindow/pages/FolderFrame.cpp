#include "mainwindow/pages/FolderFrame.h"

#include "components/VisualHotkeyEdit.h"
#include "store/QuvFolder.h"
#include "ui_FolderFrame.h"

TFolderFrame::TFolderFrame(QWidget* parent) : TDataPage(parent), ui_(std::make_unique<Ui::FolderFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FolderFrame"));
    connect(ui_->DescEdit, &QLineEdit::textEdited, this, [this] { descriptionEdited(); });
    connect(ui_->ShortEdit, &TVisualHotkeyEdit::changed, this, [this] { userChanged(); });
    watchFocus({ui_->DescEdit, ui_->ShortEdit});
}

TFolderFrame::~TFolderFrame() = default;

bool TFolderFrame::Accepts(const TCustomQuvData* Data) const
{
    return Data && Data->DataType() == QuvDataType::Folder;
}

QWidget* TFolderFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* TFolderFrame::DescEdit() const { return ui_->DescEdit; }
TVisualHotkeyEdit* TFolderFrame::ShortEdit() const { return ui_->ShortEdit; }

void TFolderFrame::loadDescription()
{
    ui_->DescEdit->setText(CurData()->Description());
}

void TFolderFrame::loadFields()
{
    auto* f = static_cast<TCustomQuvFolder*>(CurData());
    ui_->ShortEdit->SetHotkey(f->Hotkey());
    // A folder of a read-only file or one the user may not write: shown only.
    const bool enabled = f->CheckCanChange(false, false);
    ui_->DescEdit->setEnabled(enabled);
    ui_->ShortEdit->setEnabled(enabled);
}

void TFolderFrame::storeFields()
{
    auto* f = static_cast<TCustomQuvFolder*>(CurData());
    // The store's setters check write access and skip unchanged values.
    if (DescriptionTyped()) f->SetDescription(ui_->DescEdit->text());
    f->SetHotkey(ui_->ShortEdit->Hotkey());
}
