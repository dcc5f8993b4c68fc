/*
 * Drives the execution-options block. It loads a TriggerNode's autotext, delimiter modes, switches
 * and timing into the generated widgets, records in edited_ which parts the user changed, and
 * Store writes back only those parts. Each user change first goes out as a signal with a canReset
 * flag, so the page can apply it to the selection; if the page refuses, revert restores the
 * control from the node. loading_ marks the block's own updates so they send no such signal.
 * UpdateControls applies ComputeExecOptions to the widgets, and the application check box and
 * labels open AppGridDialog.
 */
#include "mainwindow/pages/ExecOptionsBlock.h"

#include "components/StandardDialogs.h"
#include "components/TextPaste.h"
#include "mainwindow/ControlPath.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/AppEntry.h"
#include "mainwindow/pages/AppGridDialog.h"
#include "store/DataNode.h"
#include "store/NodeUtils.h"
#include "ui_ExecOptionsBlock.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QToolButton>

#include <algorithm>

namespace {
// Only entries that name a program give a display name; entries for window titles only are
// skipped.
QStringList ExesOf(const AppList& List)
{
    QStringList out;
    for (const AppListEntry& e : List)
        if (!e.Exe.isEmpty()) out.append(e.Exe);
    return out;
}
} // namespace

ExecOptionsBlock::ExecOptionsBlock(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ExecOptionsBlock>())
{
    ui_->setupUi(this);
    ui_->SimpleCombo->setCurrentIndex(1);
    for (QLineEdit* e : {ui_->AbbrevEdit, ui_->RegExMemo})
        connect(e, &QLineEdit::textEdited, this, [this] { changed(pAutotext); });
    for (QComboBox* c : {ui_->LeftEdit, ui_->RightEdit})
        connect(c, &QComboBox::activated, this, [this, c](int i) { comboChosen(c, i); });
    // Choosing what happens also switches the timing on.
    connect(ui_->TimingCombo, &QComboBox::activated, this, [this] {
        ui_->TimingCheck->setChecked(true);
        timingChosen();
    });
    for (QCheckBox* c : {ui_->CaseCheck, ui_->RemCharCheck, ui_->AutoPasteCheck})
        connect(c, &QCheckBox::clicked, this, [this, c](bool on) { checkClicked(c, on); });
    connect(ui_->TimingCheck, &QCheckBox::clicked, this, &ExecOptionsBlock::timingChosen);
    connect(ui_->SimpleCombo, &QComboBox::activated, this, &ExecOptionsBlock::presetChosen);
    // SetDetailsVisible returns early when nothing changes and blocks the button's signals while
    // it sets it, so this toggle cannot loop.
    connect(ui_->DetailsBtn, &QToolButton::toggled, this, &ExecOptionsBlock::SetDetailsVisible);
    // A command string that reaches a control folded away opens the block first.
    ui_->DetailsBtn->setProperty(kUnfoldsProperty, true);
    ui_->AbbrevEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->AbbrevEdit, &QLineEdit::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = CreateAutotextMenu();
        // The menu deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(ui_->AbbrevEdit->mapToGlobal(pos));
    });
    connect(ui_->AllowAppsCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (!node_) return;
        if (on) {
            // Checking the box opens the dialog. The box's state is then set again from the node
            // by updateAppLabel, so a cancelled dialog leaves it unchecked.
            EditApplications();
        } else {
            // The selection may be switched off too; a refusal puts the check back.
            bool canReset = true;
            Q_EMIT appsChange(node_->AllowedApps(), node_->DeclinedApps(), false, &canReset);
            if (canReset && node_) node_->SetAppsEnabled(false);
        }
        updateAppLabel();
    });
    // "more" looks and acts like a link; it stays plain text so that the
    // translator can set its caption.
    QFont linkFont = ui_->AllowAppsMoreLbl->font();
    linkFont.setUnderline(true);
    ui_->AllowAppsMoreLbl->setFont(linkFont);
    ui_->AllowAppsMoreLbl->setForegroundRole(QPalette::Link);
    ui_->AllowAppsMoreLbl->installEventFilter(this);
    ui_->AllowAppsLbl->installEventFilter(this);
}

bool ExecOptionsBlock::eventFilter(QObject* o, QEvent* e)
{
    // Only a release on an enabled label counts; true consumes the event.
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QWidget*>(o)->isEnabled()) {
        if (o == ui_->AllowAppsMoreLbl) {
            EditApplications();
            return true;
        }
        // A click on the label acts as a click on its box.
        if (o == ui_->AllowAppsLbl) {
            // click() toggles the box and emits clicked, so the label runs the same handler as the
            // box.
            ui_->AllowAppsCheck->click();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

ExecOptionsBlock::~ExecOptionsBlock() = default;

QLabel* ExecOptionsBlock::AbbrevLabel() const { return ui_->AbbrevLabel; }
QLineEdit* ExecOptionsBlock::AbbrevEdit() const { return ui_->AbbrevEdit; }
QComboBox* ExecOptionsBlock::SimpleCombo() const { return ui_->SimpleCombo; }
QComboBox* ExecOptionsBlock::LeftEdit() const { return ui_->LeftEdit; }
QComboBox* ExecOptionsBlock::RightEdit() const { return ui_->RightEdit; }
QCheckBox* ExecOptionsBlock::CaseCheck() const { return ui_->CaseCheck; }
QCheckBox* ExecOptionsBlock::RemCharCheck() const { return ui_->RemCharCheck; }
QCheckBox* ExecOptionsBlock::AutoPasteCheck() const { return ui_->AutoPasteCheck; }
QCheckBox* ExecOptionsBlock::AllowAppsCheck() const { return ui_->AllowAppsCheck; }
QLabel* ExecOptionsBlock::AllowAppsLbl() const { return ui_->AllowAppsLbl; }
QToolButton* ExecOptionsBlock::DetailsBtn() const { return ui_->DetailsBtn; }
QComboBox* ExecOptionsBlock::TimingCombo() const { return ui_->TimingCombo; }
QCheckBox* ExecOptionsBlock::TimingCheck() const { return ui_->TimingCheck; }

void ExecOptionsBlock::SetDetailsVisible(bool Value)
{
    if (details_ == Value) return;
    details_ = Value;
    {
        QSignalBlocker block(ui_->DetailsBtn);
        ui_->DetailsBtn->setChecked(Value);
    }
    ui_->DetailsBtn->setArrowType(Value ? Qt::DownArrow : Qt::RightArrow);
    // The preset combo and the delimiter combos show the same settings, so
    // switching between them changes nothing in the node.
    if (!Value) {
        QScopedValueRollback guard(loading_, true);
        showPreset();
    }
    // details_ changes which rows show, so the controls are worked out again with the inputs kept
    // in in_.
    if (node_) UpdateControls(node_, in_);
    Q_EMIT detailsChanged();
}

void ExecOptionsBlock::Load(TriggerNode* Data, bool Following)
{
    QScopedValueRollback guard(loading_, true);
    // Following applies only to the same node. A different node means a full load and clears
    // edited_.
    QScopedValueRollback follow(following_, Following && Data == node_);
    if (!following_) edited_ = 0;
    node_ = Data;
    if (loads(pAutotext)) {
        for (const auto& [edit, text] : {std::pair{ui_->AbbrevEdit, Data->Autotext()}, std::pair{ui_->RegExMemo, Data->RegEx()}})
            if (edit->text() != text) edit->setText(text);
    }
    if (loads(pTiming)) {
        ui_->TimingCombo->setCurrentIndex(Data->TimingType());
        ui_->TimingCheck->setChecked(Data->TimingEnabled());
    }
    showModes(Data);
}

void ExecOptionsBlock::showModes(TriggerNode* Data)
{
    if (loads(pLeft)) {
        // Left mode 12 is the regular-expression mode, which shows as item 1. Other left modes are
        // one higher than their combo index; for example, mode 3 shows as item 2.
        regExMode_ = Data->LeftAutoCharsMode() == 12;
        ui_->LeftEdit->setCurrentIndex(regExMode_ ? 1 : Data->LeftAutoCharsMode() - 1);
        lChars_ = Data->LeftChars();
    }
    if (loads(pRight)) {
        // The right mode equals the combo index.
        ui_->RightEdit->setCurrentIndex(Data->RightAutoCharsMode());
        rChars_ = Data->RightChars();
    }
    if (loads(pCase)) ui_->CaseCheck->setChecked(Data->CaseSensitive());
    // The box reads "paste automatically" but stands for the node's opposite
    // switch: checked exactly when the node does not paste on its own.
    if (loads(pAutoPaste)) ui_->AutoPasteCheck->setChecked(!Data->AutoPaste());
    if (loads(pRemChar)) ui_->RemCharCheck->setChecked(Data->RemoveExecChar());
    // The preset is derived from the combos and boxes just set.
    showPreset();
}

void ExecOptionsBlock::showPreset()
{
    // This reverses the mapping above, and negates the paste box back to the node's sense for
    // AutotextModePreset.
    const int left = regExMode_ ? 12 : ui_->LeftEdit->currentIndex() + 1;
    ui_->SimpleCombo->setCurrentIndex(AutotextModePreset(left, ui_->RightEdit->currentIndex(),
                                                         !ui_->AutoPasteCheck->isChecked(),
                                                         ui_->RemCharCheck->isChecked(), ui_->CaseCheck->isChecked()));
}

void ExecOptionsBlock::Store(TriggerNode* Data)
{
    if (edited_ & pAutotext) {
        if (regExMode_) Data->SetRegEx(ui_->RegExMemo->text());
        else Data->SetAutotext(ui_->AbbrevEdit->text());
    }
    // A partly checked timing box leaves the node's timing unchanged.
    if ((edited_ & pTiming) && ui_->TimingCheck->checkState() != Qt::PartiallyChecked) {
        Data->SetTimingType(TimingKind(ui_->TimingCombo->currentIndex()));
        Data->SetTimingEnabled(ui_->TimingCheck->isChecked());
    }
    if (edited_ & pCase) Data->SetCaseSensitive(ui_->CaseCheck->isChecked());
    if (edited_ & pRemChar) Data->SetRemoveExecChar(ui_->RemCharCheck->isChecked());
    // Negated: a checked box means the node does not paste on its own.
    if (edited_ & pAutoPaste) Data->SetAutoPaste(!ui_->AutoPasteCheck->isChecked());
    if (edited_ & pLeft) {
        if (regExMode_) Data->SetLeftAutoCharsMode(12);
        else if (ui_->LeftEdit->currentIndex() >= 0) Data->SetLeftAutoCharsMode(ui_->LeftEdit->currentIndex() + 1);
        Data->SetLeftChars(lChars_);
    }
    if (edited_ & pRight) {
        if (ui_->RightEdit->currentIndex() >= 0) Data->SetRightAutoCharsMode(ui_->RightEdit->currentIndex());
        Data->SetRightChars(rChars_);
    }
    // After a store, only later changes count.
    edited_ = 0;
}

void ExecOptionsBlock::checkClicked(QCheckBox* Box, bool Checked)
{
    bool canReset = true;
    // While loading_ is set, no signal goes out, canReset stays true and the change counts.
    if (!loading_) Q_EMIT checkBoxChange(Box->objectName(), Checked, &canReset);
    if (!canReset) return revert(Box);
    changed(Box == ui_->CaseCheck ? pCase : Box == ui_->RemCharCheck ? pRemChar : pAutoPaste);
}

void ExecOptionsBlock::comboChosen(QComboBox* Combo, int Index)
{
    // Item 9 of the left combo and item 10 of the right one open the character dialog instead of
    // choosing a mode.
    if ((Combo == ui_->LeftEdit && Index == 9) || (Combo == ui_->RightEdit && Index == 10)) {
        customChosen(Combo);
        return;
    }
    bool canReset = true;
    if (!loading_) Q_EMIT comboBoxChange(Combo->objectName(), Index, &canReset);
    if (!canReset) return revert(Combo);
    if (Combo == ui_->RightEdit) {
        // The postfix mode decides whether the remove-character box can be used. For example,
        // choosing item 0 disables it at once.
        in_.postfixMode = Index;
        ui_->RemCharCheck->setEnabled(ComputeExecOptions(in_).remCharEnabled);
    }
    // The preset sets both delimiter modes and the three switches.
    changed(Combo == ui_->LeftEdit ? pLeft
            : Combo == ui_->RightEdit ? pRight
                                      : pLeft | pRight | pCase | pRemChar | pAutoPaste);
}

bool ExecOptionsBlock::customChosen(QComboBox* Combo)
{
    const bool left = Combo == ui_->LeftEdit;
    // Cancelling keeps the characters; either way the combo moves to the
    // item they correspond to.
    QString chars = ShowCharsSelectDialog(MwText(181), MwText(183), left ? lChars_ : rChars_);
    // CharsPresetIndex gives the mode for the characters. The left combo shows one less, clamped
    // at 0, as in showModes.
    const int mode = CharsPresetIndex(chars, left);
    {
        QScopedValueRollback guard(loading_, true);
        Combo->setCurrentIndex(left ? std::max(0, mode - 1) : mode);
    }
    bool canReset = true;
    if (!loading_) Q_EMIT customCharsChange(Combo->objectName(), chars, &canReset);
    if (!canReset) {
        revert(Combo);
        return false;
    }
    (left ? lChars_ : rChars_) = chars;
    in_.postfixMode = ui_->RightEdit->currentIndex();
    ui_->RemCharCheck->setEnabled(ComputeExecOptions(in_).remCharEnabled);
    changed(left ? pLeft : pRight);
    return true;
}

void ExecOptionsBlock::timingChosen()
{
    bool canReset = true;
    // The interval is passed on unchanged from the node, because this block does not edit it.
    if (!loading_ && node_)
        Q_EMIT timingChange(ui_->TimingCheck->isChecked(), node_->TimingInterval(), ui_->TimingCombo->currentIndex(),
                            &canReset);
    if (!canReset) return revert(ui_->TimingCheck);
    changed(pTiming);
}

void ExecOptionsBlock::revert(QWidget* Control)
{
    if (!node_) return;
    // The node's values go back into the controls under loading_, so checkClicked and comboChosen
    // send nothing.
    QScopedValueRollback guard(loading_, true);
    if (Control == ui_->CaseCheck) {
        ui_->CaseCheck->setChecked(node_->CaseSensitive());
    } else if (Control == ui_->RemCharCheck) {
        ui_->RemCharCheck->setChecked(node_->RemoveExecChar());
    } else if (Control == ui_->AutoPasteCheck) {
        ui_->AutoPasteCheck->setChecked(!node_->AutoPaste());
    } else if (Control == ui_->TimingCheck) {
        ui_->TimingCheck->setChecked(node_->TimingEnabled());
        ui_->TimingCombo->setCurrentIndex(node_->TimingType());
    } else {
        // A delimiter combo or the preset: both combos, the preset and the
        // switches the preset sets.
        showModes(node_);
        in_.postfixMode = ui_->RightEdit->currentIndex();
        ui_->RemCharCheck->setEnabled(ComputeExecOptions(in_).remCharEnabled);
    }
}

void ExecOptionsBlock::presetChosen(int Preset)
{
    if (Preset == 3) {
        // "Caps Sensitive" stands for settings the delimiter combos show;
        // without them it cannot be chosen here: back to the node's preset.
        if (node_)
            ui_->SimpleCombo->setCurrentIndex(AutotextModePreset(node_->LeftAutoCharsMode(),
                                                                 node_->RightAutoCharsMode(), node_->AutoPaste(),
                                                                 node_->RemoveExecChar(), node_->CaseSensitive()));
        return;
    }
    // Presets 0 to 2 set both combos and clear case and remove-character. Preset 1 gives left 1
    // and right 2; only preset 2 checks the paste box.
    const bool wordEnd = Preset == 1;
    ui_->LeftEdit->setCurrentIndex(wordEnd ? 1 : 0);  // Standard / All
    ui_->RightEdit->setCurrentIndex(wordEnd ? 2 : 0); // Standard / None
    ui_->AutoPasteCheck->setChecked(Preset == 2);
    ui_->CaseCheck->setChecked(false);
    ui_->RemCharCheck->setChecked(false);
    regExMode_ = false;
    in_.postfixMode = ui_->RightEdit->currentIndex();
    ui_->RemCharCheck->setEnabled(ComputeExecOptions(in_).remCharEnabled);
    // This goes out as a change of the preset combo, which marks both delimiter parts and the
    // three switches as edited.
    comboChosen(ui_->SimpleCombo, Preset);
}

ExecOptionsState ExecOptionsBlock::UpdateControls(TriggerNode* Data, ExecOptionsInput In)
{
    // The block's own state replaces the caller's regExMode, details and postfixMode. The result
    // is kept in in_ for later updates of the remove-character box.
    In.regExMode = regExMode_;
    In.details = details_;
    In.postfixMode = ui_->RightEdit->currentIndex();
    in_ = In;
    const ExecOptionsState s = ComputeExecOptions(In);
    ui_->AbbrevLabel->setVisible(s.autotextVisible || s.regExVisible);
    ui_->AbbrevEdit->setVisible(s.autotextVisible);
    ui_->RegExLbl->setVisible(s.regExVisible);
    ui_->RegExMemo->setVisible(s.regExVisible);
    ui_->AbbrevEdit->setEnabled(s.autotextEnabled);
    ui_->RegExMemo->setEnabled(s.autotextEnabled);
    for (QWidget* w : {static_cast<QWidget*>(ui_->LeadLbl), static_cast<QWidget*>(ui_->LeftEdit),
                       static_cast<QWidget*>(ui_->TrailLbl), static_cast<QWidget*>(ui_->RightEdit)}) {
        w->setVisible(s.delimVisible);
        w->setEnabled(s.delimEnabled);
    }
    ui_->CaseCheck->setVisible(s.caseVisible);
    ui_->CaseCheck->setEnabled(s.caseEnabled);
    ui_->RemCharCheck->setVisible(s.remCharVisible);
    ui_->RemCharCheck->setEnabled(s.remCharEnabled);
    ui_->AutoPasteCheck->setVisible(s.autoPasteVisible);
    ui_->AutoPasteCheck->setEnabled(s.autoPasteEnabled);
    ui_->SimpleCombo->setVisible(s.presetVisible);
    ui_->SimpleCombo->setEnabled(s.presetEnabled);
    for (QWidget* w : {static_cast<QWidget*>(ui_->TimingCheck), static_cast<QWidget*>(ui_->TimingLbl1),
                       static_cast<QWidget*>(ui_->TimingCombo), static_cast<QWidget*>(ui_->TimingLbl2)}) {
        w->setVisible(s.timingVisible);
        w->setEnabled(s.timingEnabled);
    }
    for (QWidget* w : {static_cast<QWidget*>(ui_->AllowAppsCheck), static_cast<QWidget*>(ui_->AllowAppsLbl),
                       static_cast<QWidget*>(ui_->AllowAppsMoreLbl)})
        w->setEnabled(s.appsEnabled);
    // Why a control cannot be used: the folder's switches are off.
    ui_->AllowAppsLbl->setToolTip(In.autotextActive || In.hotkeysActive ? QString() : MwText(966));
    const QString autotextHint = In.autotextActive ? QString() : MwText(963);
    for (QWidget* w : {static_cast<QWidget*>(ui_->AbbrevLabel), static_cast<QWidget*>(ui_->AbbrevEdit),
                       static_cast<QWidget*>(ui_->SimpleCombo)})
        w->setToolTip(autotextHint);
    // node_ is set here as well, so that updateAppLabel reads the node just shown.
    node_ = Data;
    updateAppLabel();
    return s;
}

void ExecOptionsBlock::updateAppLabel()
{
    if (!node_) return;
    // The translated joining word between spaces becomes JoinAppDisplayNames' Joining.
    const QString joining = QLatin1Char(' ') + MwText(82) + QLatin1Char(' ');
    const AppLabel l = ComputeAppLabel(node_->AppsEnabled(), node_->HasOnlyTitleAppRestrictions(),
                                       JoinAppDisplayNames(ExesOf(node_->AllowedList()), joining),
                                       JoinAppDisplayNames(ExesOf(node_->DeclineList()), joining));
    QString text = MwText(l.textId);
    // %s is replaced only when names came back, that is for 720 and 721.
    if (!l.names.isEmpty()) text.replace(QLatin1String("%s"), l.names);
    ui_->AllowAppsLbl->setText(text);
    const bool any = !node_->AllowedApps().isEmpty() || !node_->DeclinedApps().isEmpty();
    // While the box is set from the node, it sends no toggled signal.
    QSignalBlocker block(ui_->AllowAppsCheck);
    ui_->AllowAppsCheck->setChecked(node_->AppsEnabled() && any);
    // "more" edits the lists once there are any.
    const bool more = node_->AppsEnabled() && any;
    for (QWidget* w : {static_cast<QWidget*>(ui_->oALbl), static_cast<QWidget*>(ui_->AllowAppsMoreLbl),
                       static_cast<QWidget*>(ui_->cALbl)})
        w->setVisible(more);
}

QMenu* ExecOptionsBlock::CreateAutotextMenu()
{
    QLineEdit* edit = ui_->AbbrevEdit;
    QMenu* menu = StandardLineMenu(edit);
    // The add item appears only for an editable field that already has text.
    if (edit->isEnabled() && !edit->isReadOnly() && !edit->text().isEmpty()) {
        auto* add = new QAction(MwText(7043), menu);
        add->setObjectName(QStringLiteral("AddAtextItem"));
        connect(add, &QAction::triggered, this, &ExecOptionsBlock::AddAutotext);
        // With an empty menu, first is null and insertAction appends the item instead.
        QAction* first = menu->actions().value(0);
        menu->insertAction(first, add);
        menu->insertSeparator(first);
    }
    return menu;
}

void ExecOptionsBlock::AddAutotext()
{
    QLineEdit* edit = ui_->AbbrevEdit;
    QString text = edit->text();
    // Autotexts are separated by '|'. For example, "ab" becomes "ab|", the placeholder follows,
    // and it is selected so typing replaces it.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('|'))) text += QLatin1Char('|');
    const int start = int(text.size());
    const QString placeholder = MwText(7044);
    edit->setText(text + placeholder);
    // setText emits no textEdited, so the part is marked by hand.
    changed(pAutotext);
    if (edit->isVisible()) edit->setFocus();
    edit->setSelection(start, int(placeholder.size()));
}

bool ExecOptionsBlock::EditApplications()
{
    if (!node_) return false;
    AppGridDialog dlg(window());
    // ClearSections leaves one empty row, which load reuses for the first entry.
    dlg.ClearSections();
    dlg.LoadAllowedApps(node_->AllowedApps());
    dlg.LoadDeclinedApps(node_->DeclinedApps());
    // A cancelled dialog leaves the node as it was; the label and box are refreshed from it.
    if (dlg.exec() != QDialog::Accepted) {
        updateAppLabel();
        return false;
    }
    // The selection may take the new lists too; a refusal keeps the old ones.
    bool canReset = true;
    Q_EMIT appsChange(dlg.GetAllowedApps(), dlg.GetDeclinedApps(), true, &canReset);
    // node_ is checked again after the signal before anything is written into it.
    if (!canReset || !node_) {
        updateAppLabel();
        return false;
    }
    node_->SetAllowedApps(dlg.GetAllowedApps());
    node_->SetDeclinedApps(dlg.GetDeclinedApps());
    node_->SetAppsEnabled(true);
    updateAppLabel();
    return true;
}
