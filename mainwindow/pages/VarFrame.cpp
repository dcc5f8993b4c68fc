/*
 * Runs the page of a counter variable. The constructor ties each editor's change signal to
 * userChanged with its FieldId. loadFields fills the editors that Loads() asks for, loads the
 * options block and then calls UpdateControls. storeFields writes back only the fields marked
 * edited. UpdateControls passes the variable's write access and its folder's autotext and hotkey
 * activity to the options block, then applies the returned hotkey state to the page's own hotkey
 * editor.
 */
#include "mainwindow/pages/VarFrame.h"

#include "components/StdSpinEdit.h"
#include "components/VisualHotkeyEdit.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"
#include "ui_VarFrame.h"

#include <limits>

TVarFrame::TVarFrame(QWidget* parent) : TDataPage(parent), ui_(std::make_unique<Ui::VarFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("VarFrame"));
    // The whole 32-bit range (Designer cannot write its lowest number).
    for (TStdSpinEdit* e : {ui_->ValueEdit, ui_->IncEdit}) e->SetMin(std::numeric_limits<qint32>::min());
    connect(ui_->DescEdit, &QLineEdit::textEdited, this, [this](const QString& text) { descriptionEdited(text); });
    connect(ui_->ValueEdit, &TStdSpinEdit::changed, this, [this] { userChanged(fValue); });
    connect(ui_->IncEdit, &TStdSpinEdit::changed, this, [this] { userChanged(fIncrement); });
    connect(ui_->ShortEdit, &TVisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    connect(ui_->Options, &TExecOptionsBlock::edited, this, [this] { userChanged(fOptions); });
    // When the options' details change, the hotkey editor's visibility and enabled state are
    // recomputed.
    connect(ui_->Options, &TExecOptionsBlock::detailsChanged, this, &TVarFrame::UpdateControls);
    forwardOptionChanges(ui_->Options);
    // The abbreviation editor lives inside the options block, so it is listed here through its
    // accessor.
    watchFocus({ui_->DescEdit, ui_->ValueEdit, ui_->IncEdit, ui_->ShortEdit, ui_->Options->AbbrevEdit()});
}

TVarFrame::~TVarFrame() = default;

bool TVarFrame::Accepts(const TCustomQuvData* Data) const
{
    // A null node is rejected.
    return Data && Data->DataType() == QuvDataType::Variable;
}

QWidget* TVarFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* TVarFrame::DescEdit() const { return ui_->DescEdit; }
TStdSpinEdit* TVarFrame::ValueEdit() const { return ui_->ValueEdit; }
TStdSpinEdit* TVarFrame::IncEdit() const { return ui_->IncEdit; }
TVisualHotkeyEdit* TVarFrame::ShortEdit() const { return ui_->ShortEdit; }
TExecOptionsBlock* TVarFrame::Options() const { return ui_->Options; }

void TVarFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

void TVarFrame::loadFields()
{
    // The cast relies on Accepts having admitted only nodes of type Variable.
    auto* v = static_cast<TQuvVariable*>(CurData());
    if (Loads(fValue)) ui_->ValueEdit->SetPosition(v->Value());
    if (Loads(fIncrement)) ui_->IncEdit->SetPosition(v->Increment());
    if (Loads(fHotkey)) ui_->ShortEdit->SetHotkey(v->Hotkey());
    // The options are loaded on every call, whatever Loads() says, and Following() is passed on.
    // This happens before UpdateControls, so that call sees the loaded options.
    ui_->Options->Load(v, Following());
    UpdateControls();
}

void TVarFrame::UpdateControls()
{
    auto* v = static_cast<TQuvVariable*>(CurData());
    TCustomQuvFolder* folder = v ? v->ParentFolder() : nullptr;
    // With no current data or no parent folder, the call returns early and the widgets keep their
    // previous enabled and visible states.
    if (!folder) return;
    ExecOptionsInput in;
    in.canChange = v->CheckCanChange(false, false);
    in.autotextActive = folder->AutotextActive();
    in.hotkeysActive = folder->HotkeysActive();
    // A variable page always asks the options block to show timing.
    in.showTiming = true;
    // The options block decides whether the hotkey can be shown and edited. The page applies that
    // decision to its label and editor.
    const ExecOptionsState s = ui_->Options->UpdateControls(v, in);
    ui_->DescEdit->setEnabled(in.canChange);
    ui_->ValueEdit->setEnabled(in.canChange);
    ui_->IncEdit->setEnabled(in.canChange);
    ui_->ShortLbl->setVisible(s.hotkeyVisible);
    ui_->ShortEdit->setVisible(s.hotkeyVisible);
    ui_->ShortEdit->setEnabled(s.hotkeyEnabled);
    // Text 964 appears as a tooltip only while the folder's hotkeys are inactive. Otherwise the
    // tooltip is cleared.
    ui_->ShortEdit->setToolTip(in.hotkeysActive ? QString() : MwText(964));
}

void TVarFrame::storeFields()
{
    auto* v = static_cast<TQuvVariable*>(CurData());
    // The store's setters check write access and skip unchanged values.
    if (DescriptionTyped()) v->SetDescription(ui_->DescEdit->text());
    // Each field is written only if its change signal marked it, so unedited values are left
    // alone.
    if (Edited(fHotkey)) v->SetHotkey(ui_->ShortEdit->Hotkey());
    if (Edited(fOptions)) ui_->Options->Store(v);
    if (Edited(fValue)) v->SetValue(ui_->ValueEdit->Position());
    if (Edited(fIncrement)) v->SetIncrement(ui_->IncEdit->Position());
}
