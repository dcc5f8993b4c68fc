/*
 * Edits a special phrase file on a page that loads each field from the node, records which fields
 * the user changed and, at store time, writes back only those. The constructor connects each
 * editor's change signal to userChanged with its field id, and loadFields and storeFields check
 * that id per field. The embedded options block reports all of its edits as the single fOptions
 * field. Clear on exit, the two clipboard boxes and the enable button skip that path and write at
 * the click. UpdateControls sets visibility from the state the options block returns and from the
 * file's kind, and runs after loading and after the dialog is confirmed.
 */
#include "mainwindow/pages/ExtendedFrame.h"

#include "components/StdSpinEdit.h"
#include "components/VisualHotkeyEdit.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/SpecialFileSwitchesDialog.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "store/FileNode.h"
#include "store/StoreContext.h"
#include "ui_ExtendedFrame.h"

#include <QMessageBox>

namespace {
// "Maximum items to store" takes a whole number from %1 to %2; "%3" is not one ...
constexpr int txtMaxItemsRefused = 8962;
// Lowering the maximum to %1 deletes the last %2 of the %3 items of "%4" ...
constexpr int txtMaxItemsDeletes = 8963;
} // namespace

ExtendedFrame::ExtendedFrame(QWidget* parent) : DataPage(parent), ui_(std::make_unique<Ui::ExtendedFrame>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("ExtendedFrame"));
    ui_->MaxEdit->SetDefaultValue(1);
    connect(ui_->ShortEdit, &VisualHotkeyEdit::changed, this, [this] { userChanged(fHotkey); });
    connect(ui_->MaxEdit, &SpinEdit::changed, this, [this] { userChanged(fMaxItems); });
    connect(ui_->Options, &ExecOptionsBlock::edited, this, [this] { userChanged(fOptions); });
    // The details switch changes what the options block shows, so the hotkey row is recomputed
    // from the state the block returns.
    connect(ui_->Options, &ExecOptionsBlock::detailsChanged, this, &ExtendedFrame::UpdateControls);
    connect(ui_->MinACLengthEdit, &SpinEdit::changed, this, [this] { userChanged(fMinLength); });
    connect(ui_->MinACCountEdit, &SpinEdit::changed, this, [this] { userChanged(fMinCount); });
    connect(ui_->LSLengthEdit, &SpinEdit::changed, this, [this] { userChanged(fSentences); });
    connect(ui_->MiscBtn, &QPushButton::clicked, this, &ExtendedFrame::EditMiscellaneous);
    forwardOptionChanges(ui_->Options);
    // These three take effect at the click, not when the page is stored.
    connect(ui_->ClearCheck, &QCheckBox::clicked, this, [this](bool on) {
        auto* f = static_cast<SpecialPhraseFile*>(CurData());
        // Nothing is written while skipCheck_ is set or while no file is current.
        if (skipCheck_ || !f) return;
        f->SetClearOnExit(on);
        Q_EMIT ClearChanged(f);
    });
    connect(ui_->DoFormatedCheck, &QCheckBox::clicked, this, [this](bool on) {
        // These boxes write straight into the option properties, not into the node, and do nothing
        // until SetOptions has supplied them.
        if (options_) options_->ClipPlain = on;
    });
    connect(ui_->TrimCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (options_) options_->ClipTrim = on;
    });
    connect(ui_->EnDisBtn, &QPushButton::clicked, this, [this] {
        auto* f = static_cast<SpecialPhraseFile*>(CurData());
        if (!f) return;
        // Once active, UpdateControls hides the label and this button, since both show only while
        // the file is inactive.
        f->SetActive(true);
        UpdateControls();
    });
    watchFocus({ui_->DescEdit, ui_->ShortEdit, ui_->Options->AbbrevEdit()});
    // Run here so both boxes start disabled and unchecked until SetOptions supplies options.
    loadClipOptions();
}

ExtendedFrame::~ExtendedFrame() = default;

void ExtendedFrame::SetOptions(OptionProperties* Options)
{
    options_ = Options;
    // Re-read at once so the boxes follow the new options, or turn disabled and unchecked when
    // Options is nullptr.
    loadClipOptions();
}

void ExtendedFrame::loadClipOptions()
{
    // Both boxes show the options they write, so a click never writes the
    // opposite of what the box showed.
    ui_->DoFormatedCheck->setEnabled(options_ != nullptr);
    ui_->TrimCheck->setEnabled(options_ != nullptr);
    ui_->DoFormatedCheck->setChecked(options_ && options_->ClipPlain);
    ui_->TrimCheck->setChecked(options_ && options_->ClipTrim);
}

bool ExtendedFrame::Accepts(const DataNode* Data) const
{
    // A null node gives false.
    return Data && Data->DataType() == NodeType::Extended;
}

QWidget* ExtendedFrame::DescriptionField() const { return ui_->DescEdit; }
QLineEdit* ExtendedFrame::DescEdit() const { return ui_->DescEdit; }
VisualHotkeyEdit* ExtendedFrame::ShortEdit() const { return ui_->ShortEdit; }
ExecOptionsBlock* ExtendedFrame::Options() const { return ui_->Options; }
QCheckBox* ExtendedFrame::ClearCheck() const { return ui_->ClearCheck; }
SpinEdit* ExtendedFrame::MaxEdit() const { return ui_->MaxEdit; }
QCheckBox* ExtendedFrame::DoFormatedCheck() const { return ui_->DoFormatedCheck; }
QCheckBox* ExtendedFrame::TrimCheck() const { return ui_->TrimCheck; }
QLabel* ExtendedFrame::EndisLbl() const { return ui_->EndisLbl; }
QPushButton* ExtendedFrame::EnDisBtn() const { return ui_->EnDisBtn; }
QGroupBox* ExtendedFrame::OptGroup() const { return ui_->OptGroup; }
SpinEdit* ExtendedFrame::MinACLengthEdit() const { return ui_->MinACLengthEdit; }
SpinEdit* ExtendedFrame::MinACCountEdit() const { return ui_->MinACCountEdit; }
SpinEdit* ExtendedFrame::LSLengthEdit() const { return ui_->LSLengthEdit; }
QPushButton* ExtendedFrame::MiscBtn() const { return ui_->MiscBtn; }

void ExtendedFrame::EditMiscellaneous()
{
    auto* f = static_cast<SpecialPhraseFile*>(CurData());
    if (!f) return;
    SpecialFileSwitchesDialog dlg(window());
    dlg.LoadFrom(f);
    // If the page moved to another node while the dialog ran, nothing is written into f.
    if (dlg.exec() != QDialog::Accepted || CurData() != f) return;
    dlg.StoreInto(f);
    UpdateControls();
}

void ExtendedFrame::loadDescription()
{
    setText(ui_->DescEdit, CurData()->Description());
}

void ExtendedFrame::loadFields()
{
    auto* f = static_cast<SpecialPhraseFile*>(CurData());
    // While following, a field the user edited keeps its text; the options block gets Following
    // and makes the same choice per setting. Clear on exit is loaded unconditionally because its
    // clicks are already written.
    if (Loads(fHotkey)) ui_->ShortEdit->SetHotkey(f->Hotkey());
    ui_->Options->Load(f, Following());
    ui_->ClearCheck->setChecked(f->ClearOnExit());
    if (Loads(fMaxItems)) ui_->MaxEdit->SetPosition(f->MaxItemsCount());
    if (Loads(fMinLength)) ui_->MinACLengthEdit->SetPosition(f->MinLength());
    if (Loads(fMinCount)) ui_->MinACCountEdit->SetPosition(f->NeededCorrections());
    if (Loads(fSentences)) ui_->LSLengthEdit->SetPosition(f->SentenceCount());
    loadClipOptions();
    UpdateControls();
}

void ExtendedFrame::UpdateControls()
{
    auto* f = static_cast<SpecialPhraseFile*>(CurData());
    if (!f) return;
    ExecOptionsInput in;
    in.canChange = f->CheckCanChange(false, false);
    // The special file's own switches stand where a folder's would.
    in.autotextActive = f->AutotextActive();
    in.hotkeysActive = f->HotkeysActive();
    in.refineBlocksRemChar = false;
    in.showTiming = true;
    const ExecOptionsState s = ui_->Options->UpdateControls(f, in);
    ui_->ShortLbl->setVisible(s.hotkeyVisible);
    ui_->ShortEdit->setVisible(s.hotkeyVisible);
    ui_->ShortEdit->setEnabled(s.hotkeyEnabled);
    // The tooltip is empty while hotkeys are active and holds the explanatory text only while they
    // are not.
    ui_->ShortEdit->setToolTip(in.hotkeysActive ? QString() : MwText(964));
    // Clear on exit cannot be changed while the file's PassEnabled is set.
    ui_->ClearCheck->setEnabled(!f->PassEnabled());
    ui_->MiscBtn->setEnabled(in.canChange);
    ui_->EndisLbl->setVisible(!f->Active());
    ui_->EnDisBtn->setVisible(!f->Active());
    // Kind 0 shows the two clipboard boxes, kind 2 the two minimum rows and kind 3 the sentence
    // row; any other kind shows none of them.
    const int kind = f->ExType();
    for (QWidget* w : {static_cast<QWidget*>(ui_->DoFormatedCheck), static_cast<QWidget*>(ui_->TrimCheck)})
        w->setVisible(kind == 0);
    for (QLayout* row : {static_cast<QLayout*>(ui_->MinACLengthRow), static_cast<QLayout*>(ui_->MinACCountRow)})
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* w = row->itemAt(i)->widget()) w->setVisible(kind == 2);
    for (int i = 0; i < ui_->LSLengthRow->count(); ++i)
        if (QWidget* w = ui_->LSLengthRow->itemAt(i)->widget()) w->setVisible(kind == 3);
}

void ExtendedFrame::storeFields()
{
    auto* f = static_cast<SpecialPhraseFile*>(CurData());
    // Clear on exit is written at the click. The description is the file's
    // kind's name, read-only here as on a phrase file's page.
    if (Edited(fHotkey)) f->SetHotkey(ui_->ShortEdit->Hotkey());
    // Store writes only the settings edited inside the block.
    if (Edited(fOptions)) ui_->Options->Store(f);
    // Kept separate because this value can be refused or confirmed in a message box before it is
    // written.
    if (Edited(fMaxItems)) storeMaxItems(f);
    if (Edited(fMinLength)) f->SetMinLength(ui_->MinACLengthEdit->Position());
    if (Edited(fMinCount)) f->SetNeededCorrections(ui_->MinACCountEdit->Position());
    if (Edited(fSentences)) f->SetSentenceCount(ui_->LSLengthEdit->Position());
}

void ExtendedFrame::storeMaxItems(SpecialPhraseFile* f)
{
    SpinEdit* edit = ui_->MaxEdit;
    const int current = f->MaxItemsCount();
    // Nothing is asked during an end nobody asked for: the maximum stays.
    const bool unasked = store::context().endsUnaskedBy > 0;
    QString typed;
    if (edit->TypedText(&typed)) {
        // The field puts its nearest value in place of an empty or
        // out-of-range text; what the user typed is what is judged.
        bool ok = false;
        // Example: " 12 " trims to "12" and converts; "abc" or a number too long for qint64 leaves
        // ok false and is refused.
        const qint64 value = typed.trimmed().toLongLong(&ok);
        if (!ok || value < edit->Min() || value > edit->Max()) {
            // The field is reset before the warning, so the page shows the stored maximum while
            // the message is up.
            edit->SetPosition(current);
            if (unasked) return;
            QMessageBox box(QMessageBox::Warning, MwText(825),
                            MwText(txtMaxItemsRefused)
                                .arg(edit->Min())
                                .arg(edit->Max())
                                .arg(typed.trimmed(), QString::number(current)),
                            QMessageBox::Ok, window());
            box.setObjectName(QStringLiteral("MaxItemsRefusedBox"));
            box.exec();
            return;
        }
    }
    const int value = edit->Position();
    // Example: 50 items and a new maximum of 30 gives 20 deletions; a maximum of 60 gives -10 and
    // no question.
    const int deletes = f->Count() - value;
    if (value < current && deletes > 0 && !f->ClearOnExit()) {
        bool yes = false;
        if (!unasked) {
            QMessageBox box(QMessageBox::Question, MwText(840),
                            MwText(txtMaxItemsDeletes).arg(value).arg(deletes).arg(f->Count()).arg(f->Description()),
                            QMessageBox::Yes | QMessageBox::No, window());
            // No is the default so that pressing Enter keeps the items.
            box.setDefaultButton(QMessageBox::No);
            box.setObjectName(QStringLiteral("MaxItemsDeleteBox"));
            yes = box.exec() == QMessageBox::Yes;
        }
        // If the user says No, or the page moved to another node during the question, nothing is
        // written; the field is reset only if it still shows f, so another node's value is never
        // overwritten.
        if (!yes || CurData() != f) {
            if (CurData() == f) edit->SetPosition(current);
            return;
        }
    }
    // Reached when the maximum is not lowered, no items would be lost, clear on exit is set, or
    // the user said Yes.
    f->SetMaxItemsCount(value);
}
