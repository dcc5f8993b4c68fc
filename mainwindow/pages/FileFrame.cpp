/*
 * Shows a file node's description and edits its hotkey. The base page decides which fields load
 * and store, and this page copies only the hotkey back, so the description is never written to the
 * node.
 */
#include "mainwindow/pages/FileFrame.h"

#include "components/VisualHotkeyEdit.h"
#include "store/FileNode.h"
#include "ui_FileFrame.h"

FileFrame::FileFrame(NodeTypeId Kind, QWidget* parent)
    : DataPage(parent), ui_(std::make_unique<Ui::FileFrame>()), kind_(Kind)
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FileFrame"));
    // A hotkey change is reported as fHotkey through userChanged, and storeFields writes the
    // hotkey only when Edited(fHotkey) holds.
    connect(ui_->ShortEdit, &VisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    watchFocus({ui_->DescEdit, ui_->ShortEdit});
}

FileFrame::~FileFrame() = default;

bool FileFrame::Accepts(const DataNode* Data) const
{
    return Data && Data->DataType() == kind_;
}

QWidget* FileFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* FileFrame::DescEdit() const { return ui_->DescEdit; }
VisualHotkeyEdit* FileFrame::ShortEdit() const { return ui_->ShortEdit; }

void FileFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

void FileFrame::loadFields()
{
    auto* f = static_cast<FileNode*>(CurData());
    if (Loads(fHotkey)) ui_->ShortEdit->SetHotkey(f->Hotkey());
    // The enabled state is set on every load, even when the hotkey itself is not reloaded; the
    // field is greyed when the node may not be changed.
    ui_->ShortEdit->setEnabled(f->CheckCanChange(false, false));
}

void FileFrame::storeFields()
{
    // The description field is read-only here: only the hotkey is written.
    if (Edited(fHotkey)) static_cast<FileNode*>(CurData())->SetHotkey(ui_->ShortEdit->Hotkey());
}
