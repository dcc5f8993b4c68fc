/*
 * Runs the page of a counter variable from the generated form. Each editor's change signal calls
 * userChanged with its FieldId. loadFields fills only the editors that Loads() selects, always
 * loads the options block and then refreshes the controls. storeFields writes back the description
 * if typed and each field marked edited. UpdateControls gives the options block the variable's
 * write access and its folder's autotext and hotkey activity, then shows, hides and enables the
 * hotkey editor as the block's answer says.
 */
#include "mainwindow/pages/VariableFrame.h"

#include "components/StdSpinEdit.h"
#include "components/VisualHotkeyEdit.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "ui_VariableFrame.h"

#include <limits>

VariableFrame::VariableFrame(QWidget* parent) : DataPage(parent), ui_(std::make_unique<Ui::VarFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("VarFrame"));
    // The whole 32-bit range (Designer cannot write its lowest number).
    for (SpinEdit* e : {ui_->ValueEdit, ui_->IncEdit}) e->SetMin(std::numeric_limits<qint32>::min());
    connect(ui_->DescEdit, &QLineEdit::textEdited, this, [this](const QString& text) { descriptionEdited(text); });
    connect(ui_->ValueEdit, &SpinEdit::changed, this, [this] { userChanged(fValue); });
    connect(ui_->IncEdit, &SpinEdit::changed, this, [this] { userChanged(fIncrement); });
    connect(ui_->ShortEdit, &VisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    connect(ui_->Options, &ExecOptionsBlock::edited, this, [this] { userChanged(fOptions); });
    // Option detail changes re-run UpdateControls, so the hotkey editor follows them.
    connect(ui_->Options, &ExecOptionsBlock::detailsChanged, this, &VariableFrame::UpdateControls);
    forwardOptionChanges(ui_->Options);
    // The abbreviation editor of the options block is watched along with the page's own editors.
    watchFocus({ui_->DescEdit, ui_->ValueEdit, ui_->IncEdit, ui_->ShortEdit, ui_->Options->AbbrevEdit()});
}

VariableFrame::~VariableFrame() = default;

bool VariableFrame::Accepts(const DataNode* Data) const
{
    // Null data and every type other than Variable are refused.
    return Data && Data->DataType() == NodeType::Variable;
}

QWidget* VariableFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* VariableFrame::DescEdit() const { return ui_->DescEdit; }
SpinEdit* VariableFrame::ValueEdit() const { return ui_->ValueEdit; }
SpinEdit* VariableFrame::IncEdit() const { return ui_->IncEdit; }
VisualHotkeyEdit* VariableFrame::ShortEdit() const { return ui_->ShortEdit; }
ExecOptionsBlock* VariableFrame::Options() const { return ui_->Options; }

void VariableFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

void VariableFrame::loadFields()
{
    // The cast is valid only because Accepts lets through nothing but Variable nodes.
    auto* v = static_cast<Variable*>(CurData());
    if (Loads(fValue)) ui_->ValueEdit->SetPosition(v->Value());
    if (Loads(fIncrement)) ui_->IncEdit->SetPosition(v->Increment());
    if (Loads(fHotkey)) ui_->ShortEdit->SetHotkey(v->Hotkey());
    // The options block loads regardless of Loads(), and it must do so before UpdateControls reads
    // its state.
    ui_->Options->Load(v, Following());
    UpdateControls();
}

void VariableFrame::UpdateControls()
{
    auto* v = static_cast<Variable*>(CurData());
    ContainerNode* folder = v ? v->ParentFolder() : nullptr;
    // Without data or a parent folder, nothing is updated and the previous widget states remain.
    if (!folder) return;
    ExecOptionsInput in;
    in.canChange = v->CheckCanChange(false, false);
    in.autotextActive = folder->AutotextActive();
    in.hotkeysActive = folder->HotkeysActive();
    in.showTiming = true;
    // The returned state decides the hotkey label and editor. Write access alone decides the
    // description, value and increment editors.
    const ExecOptionsState s = ui_->Options->UpdateControls(v, in);
    ui_->DescEdit->setEnabled(in.canChange);
    ui_->ValueEdit->setEnabled(in.canChange);
    ui_->IncEdit->setEnabled(in.canChange);
    ui_->ShortLbl->setVisible(s.hotkeyVisible);
    ui_->ShortEdit->setVisible(s.hotkeyVisible);
    ui_->ShortEdit->setEnabled(s.hotkeyEnabled);
    // The tooltip carries text 964 while the folder's hotkeys are off, and it is cleared
    // otherwise.
    ui_->ShortEdit->setToolTip(in.hotkeysActive ? QString() : MwText(964));
}

void VariableFrame::storeFields()
{
    auto* v = static_cast<Variable*>(CurData());
    // The store's setters check write access and skip unchanged values.
    if (DescriptionTyped()) v->SetDescription(ui_->DescEdit->text());
    // Only fields marked by their change signals are written.
    if (Edited(fHotkey)) v->SetHotkey(ui_->ShortEdit->Hotkey());
    if (Edited(fOptions)) ui_->Options->Store(v);
    if (Edited(fValue)) v->SetValue(ui_->ValueEdit->Position());
    if (Edited(fIncrement)) v->SetIncrement(ui_->IncEdit->Position());
}
