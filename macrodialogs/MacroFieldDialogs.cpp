// Editor dialogs of macro commands whose option fields get controls of their
// own: message box, input prompt and form elements, insert, open folder,
// wait for, environment variables, numbers, character code, keys and mouse
// buttons, date and time. The dispatcher and the other dialogs are in
// MacroCommandDialogs.cpp.
#include "macrodialogs/MacroCommandDialogs.h"

#include "engine/KeyCommand.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/Macros.h"
#include "components/TextPaste.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SecretStore.h"
#include "platform/Platform.h"
#include "macrodialogs/MacroOptionScanner.h"
#include "macrodialogs/MacroPreviewHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QButtonGroup>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace macrodialogs {

// ---- message box ----

namespace {
// Positions of the option fields in the message box table. field() and fieldValue() take these
// indices. writeButtons rewrites the six from kMbYes to kMbDefaultCancel and leaves the header and
// the message alone.
enum { kMbHead, kMbText, kMbYes, kMbNo, kMbOk, kMbCancel, kMbDefaultNo, kMbDefaultCancel };
}

// Caps the title at 128 characters and the message at 1000. It then builds a group of a mode combo
// over three rows, each a radio, a label and an editable combo. The checked radio marks the
// default button, and each combo holds the autotext that button runs. The controls never read the
// hidden button fields directly: SetParameters fills them, and writeButtons turns them back into
// fields.
MessageBoxDialog::MessageBoxDialog(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TMsgBoxDlg")), parent)
{
    setSizeGripEnabled(true);
    // The cast depends on the message box table giving its header a single-line editor.
    static_cast<QLineEdit*>(field(kMbHead))->setMaxLength(128);
    LimitPlainText(static_cast<QPlainTextEdit*>(field(kMbText)), 1000);
    auto* group = new QGroupBox(MacroText(7407), this);
    group->setObjectName(QStringLiteral("ButtonsGroup"));
    auto* grid = new QGridLayout(group);
    ModeCombo = new QComboBox(group);
    ModeCombo->setObjectName(QStringLiteral("ModeCombo"));
    ModeCombo->addItems({MacroText(7408), MacroText(7409), MacroText(7410)});
    grid->addWidget(ModeCombo, 0, 0, 1, 3);
    auto* radios = new QButtonGroup(group);
    for (int i = 0; i < 3; ++i) {
        BtnRadio[i] = new QRadioButton(group);
        BtnRadio[i]->setObjectName(QStringLiteral("Btn%1Radio").arg(i + 1));
        BtnLbl[i] = new QLabel(group);
        BtnCombo[i] = new QComboBox(group);
        BtnCombo[i]->setObjectName(QStringLiteral("Btn%1Combo").arg(i + 1));
        BtnCombo[i]->setEditable(true);
        BtnCombo[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        BtnLbl[i]->setBuddy(BtnCombo[i]);
        radios->addButton(BtnRadio[i]);
        grid->addWidget(BtnRadio[i], i + 1, 0);
        grid->addWidget(BtnLbl[i], i + 1, 1);
        grid->addWidget(BtnCombo[i], i + 1, 2);
        installMacroMenu(BtnCombo[i]);
        // Any radio toggle or combo edit rewrites all the button fields at once. That keeps the
        // fields consistent with the whole group rather than with one row.
        connect(BtnRadio[i], &QRadioButton::toggled, this, [this] { writeButtons(); });
        connect(BtnCombo[i], &QComboBox::editTextChanged, this, [this] { writeButtons(); });
    }
    // Only the autotext column stretches, so the radios and labels keep their natural width.
    grid->setColumnStretch(2, 1);
    // The option fields stay, hidden: they keep the buttons as read until
    // the user changes one of these controls.
    for (int f = kMbYes; f <= kMbDefaultCancel; ++f)
        fieldsLayout()->setRowVisible(field(f), false);
    // The group goes below the header and message rows, in place of the hidden button fields.
    fieldsLayout()->addRow(group);
    // A new mode makes the first shown button the default and writes at once. The hidden fields
    // then never keep buttons that the new mode does not have.
    connect(ModeCombo, &QComboBox::currentIndexChanged, this, [this](int mode) {
        showMode(mode);
        BtnRadio[0]->setChecked(true);
        writeButtons();
    });
    // Without this guard, checking the first radio would fire toggled and write empty button
    // fields before any options have been read.
    m_reading = true;
    showMode(0);
    BtnRadio[0]->setChecked(true);
    m_reading = false;
}

// All three combos get the same list, and SetChoices keeps whatever autotext each one already
// shows.
void MessageBoxDialog::SetAutotexts(const QStringList& autotexts)
{
    for (QComboBox* c : BtnCombo)
        SetChoices(c, autotexts);
}

// Row i shows only when the mode's label entry is not -1. Mode 0 shows three rows (Yes, No and
// Cancel in writeButtons), mode 1 shows two (OK and Cancel), and mode 2 shows one (OK). The mode
// must be 0 to 2, which the three combo items ensure.
void MessageBoxDialog::showMode(int mode)
{
    const int labels[3][3] = {{811, 812, 814}, {813, 814, -1}, {813, -1, -1}};
    for (int i = 0; i < 3; ++i) {
        const bool shown = labels[mode][i] >= 0;
        BtnRadio[i]->setVisible(shown);
        BtnLbl[i]->setVisible(shown);
        BtnCombo[i]->setVisible(shown);
        if (shown)
            BtnLbl[i]->setText(MacroText(labels[mode][i]));
    }
}

// Starts from eight empty values and fills only those of the current mode. Fields that belong to
// another mode are therefore cleared. Example: mode 1, first combo "thanks", second empty, second
// radio checked gives OK "1thanks", Cancel "1", default-Cancel "1", and all others empty.
void MessageBoxDialog::writeButtons()
{
    if (m_reading)
        return;
    const int mode = ModeCombo->currentIndex();
    // A button option with the autotext it runs ("1" marks it present).
    auto button = [this](int i, bool always) {
        // A button with no autotext is left out entirely, unless `always` is set. The leading "1"
        // lets an option without text still count as present; SetParameters strips it again with
        // mid(1).
        const QString t = BtnCombo[i]->currentText();
        return t.isEmpty() && !always ? QString() : QLatin1Char('1') + t;
    };
    // The default-button options carry no value: "1" means present, and empty means absent.
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QString(); };
    // Eight empty strings, indexed by the field enum above, so v[f] lines up with field f.
    QStringList v(8);
    if (mode == 0) {
        v[kMbYes] = button(0, false);
        v[kMbNo] = button(1, false);
        v[kMbCancel] = button(2, false);
        v[kMbDefaultNo] = flag(BtnRadio[1]->isChecked());
        v[kMbDefaultCancel] = flag(BtnRadio[2]->isChecked());
    } else {
        v[kMbOk] = button(0, false);
        if (mode == 1)
            v[kMbCancel] = button(1, true); // the Cancel button is named even without an autotext
        v[kMbDefaultCancel] = flag(BtnRadio[1]->isChecked());
    }
    // Only the button fields are written back; the title and the message are left untouched.
    for (int f = kMbYes; f <= kMbDefaultCancel; ++f)
        setFieldValue(f, v[f]);
}

// The base class parses the options into fields first; the controls are then derived from those
// fields. Under m_reading the controls change without writing, so the fields keep exactly the read
// text until the user touches a button control.
void MessageBoxDialog::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    // The buttons the options name; a "-yes" inside the message or inside a
    // nested command is no button.
    const auto has = [this](int f) { return !fieldValue(f).isEmpty(); };
    // Drops the one-character presence marker and the blanks around the autotext.
    const auto text = [this](int f) { return fieldValue(f).mid(1).trimmed(); };
    // Any Yes or No option, or no OK and no Cancel (as for a new command), means mode 0. Cancel
    // without Yes or No means mode 1, and OK alone means mode 2.
    const int mode = has(kMbYes) || has(kMbNo) || (!has(kMbOk) && !has(kMbCancel)) ? 0 : has(kMbCancel) ? 1 : 2;
    // setCurrentIndex may fire the mode lambda, whose writeButtons returns at once under this
    // flag. showMode is still called directly, because no signal fires when the index does not
    // change.
    m_reading = true;
    ModeCombo->setCurrentIndex(mode);
    showMode(mode);
    // Clears every combo first, so rows outside the mode keep nothing from an earlier read.
    for (QComboBox* c : BtnCombo)
        c->setEditText(QString());
    BtnRadio[0]->setChecked(true);
    if (mode == 0) {
        BtnCombo[0]->setEditText(text(kMbYes));
        BtnCombo[1]->setEditText(text(kMbNo));
        BtnCombo[2]->setEditText(text(kMbCancel));
        // If both default flags are present, Cancel ends up checked because the radios are
        // exclusive and it is set last.
        if (has(kMbDefaultNo))
            BtnRadio[1]->setChecked(true);
        if (has(kMbDefaultCancel))
            BtnRadio[2]->setChecked(true);
    } else {
        BtnCombo[0]->setEditText(text(kMbOk));
        if (mode == 1)
            BtnCombo[1]->setEditText(text(kMbCancel));
        if (has(kMbDefaultCancel))
            BtnRadio[1]->setChecked(true);
    }
    // Cleared only after all controls are set, so the queued toggles above write nothing.
    m_reading = false;
}

// ---- input prompt and form elements ----

namespace {
// The fields of the form elements, in the engine's word order.
enum { kFeText, kFeDef, kFeVals, kFeItems, kFeWidth };
// A form's width below this is the form's own width and is not written.
constexpr int kMinFormWidth = 250;

// A plain text editor for one value per line. Tab moves focus instead of typing a tab, and the
// editor is at least four text lines high.
QPlainTextEdit* lineMemo(QWidget* parent, const char* name)
{
    auto* m = new PlainTextField(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setTabChangesFocus(true);
    // The height comes from the widget's own font, so it scales with the font size.
    m->setMinimumHeight(m->fontMetrics().height() * 4);
    return m;
}
} // namespace

// The class name selects the layout. The input prompt makes its header required and sizes the
// default field by the single-line check box. Other elements cap their text at 256 characters, and
// a multi-line text is also required. The form, check box and combo box then lay their own
// controls over the option fields. changed() at the end sets OK's state for the initial, empty
// fields.
FormElementDialog::FormElementDialog(const QString& className, QWidget* parent)
    : MacroTableDialog(*MacroTableFor(className), parent)
{
    // Only the input prompt has the "-single" and "-def" fields that the casts below rely on.
    const bool input = className == QLatin1String("TInputMForm");
    if (input) {
        // Field 0 is the input prompt's header, so OK stays disabled while it is blank.
        m_needed = 0; // the header
        // Single line: the default is one line high without scroll bars;
        // otherwise a few lines that scroll.
        auto* single = static_cast<QCheckBox*>(fieldFor(QStringLiteral("-single")));
        // The default value's editor, which the single-line check box resizes.
        auto* def = static_cast<QPlainTextEdit*>(fieldFor(QStringLiteral("-def")));
        // Example: a frame width of 1 and a document margin of 4 give 10 pixels of frame; with a
        // 16-pixel line spacing, single-line mode fixes the height at 26.
        const auto fit = [def](bool one) {
            const int frame = 2 * def->frameWidth() + 2 * int(def->document()->documentMargin());
            const int line = def->fontMetrics().lineSpacing();
            def->setVerticalScrollBarPolicy(one ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
            def->setHorizontalScrollBarPolicy(one ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
            if (one)
                def->setFixedHeight(line + frame);
            else {
                def->setMinimumHeight(4 * line + frame);
                // setFixedHeight set the maximum as well, so the maximum has to be reset or the
                // editor would stay one line high after the box is cleared.
                def->setMaximumHeight(QWIDGETSIZE_MAX);
            }
        };
        // Using def as the context object ties the connection to the editor's lifetime.
        connect(single, &QCheckBox::toggled, def, fit);
        // toggled fires only on a change, so the current state is applied once here.
        fit(single->isChecked());
    } else if (auto* text = qobject_cast<QLineEdit*>(field(kFeText))) {
        // The table can give the text either a line editor or a plain text editor; qobject_cast
        // tells the two apart.
        text->setMaxLength(256);
    } else {
        // The multi-line variant gets the same 256-character limit through LimitPlainText.
        LimitPlainText(static_cast<QPlainTextEdit*>(field(kFeText)), 256);
        m_needed = kFeText; // a text line without text shows nothing
    }
    if (className == QLatin1String("TMacroDlgForm")) {
        WidthEdit = new QSpinBox(this);
        WidthEdit->setObjectName(QStringLiteral("WidthEdit"));
        // Widths from 1 to 249 are still accepted here, but writeControls writes nothing for any
        // value below kMinFormWidth.
        WidthEdit->setRange(0, 1280);
        auto* widthRow = new QWidget(this);
        auto* widthLay = new QHBoxLayout(widthRow);
        widthLay->setContentsMargins(0, 0, 0, 0);
        WidthEdit->setParent(widthRow);
        widthLay->addWidget(WidthEdit);
        widthLay->addWidget(new QLabel(MacroText(7499), widthRow), 1);
        // The spin box and its hint stand over the width field, which writeControls keeps in step.
        coverField(kFeWidth, MacroText(7008), widthRow);
        connect(WidthEdit, &QSpinBox::valueChanged, this, [this] { writeControls(); });
    } else if (className == QLatin1String("TMacroDlgCheckbox")) {
        // The checked and unchecked texts both live in the single values field, joined by "|".
        CheckedMemo = lineMemo(this, "CheckedMemo");
        UncheckedMemo = lineMemo(this, "UncheckedMemo");
        DefCheck = new QCheckBox(MacroText(7413), this);
        DefCheck->setObjectName(QStringLiteral("DefCheck"));
        // Both memos stand over the same values field, so that field is shown only through them.
        coverField(kFeVals, MacroText(7412), UncheckedMemo);
        coverField(kFeVals, MacroText(7411), CheckedMemo);
        // The default field stays in the table but is hidden; DefCheck stands for it.
        fieldsLayout()->setRowVisible(field(kFeDef), false);
        fieldsLayout()->addRow(QString(), DefCheck); // below the hint
        for (QPlainTextEdit* m : {CheckedMemo, UncheckedMemo}) {
            installMacroMenu(m);
            connect(m, &QPlainTextEdit::textChanged, this, [this] { writeControls(); });
        }
        connect(DefCheck, &QCheckBox::toggled, this, [this] { writeControls(); });
    } else if (className == QLatin1String("TMacroDlgCombo")) {
        ItemsMemo = lineMemo(this, "ItemsMemo");
        ValMemo = lineMemo(this, "ValMemo");
        // Items and their values side by side, line beside line.
        auto* pair = new QWidget(this);
        // Items and values sit in two columns, so the n-th line of one pairs with the n-th line of
        // the other.
        auto* grid = new QGridLayout(pair);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(new QLabel(MacroText(7013), pair), 0, 0);
        grid->addWidget(new QLabel(MacroText(7012), pair), 0, 1);
        ItemsMemo->setParent(pair);
        ValMemo->setParent(pair);
        grid->addWidget(ItemsMemo, 1, 0);
        grid->addWidget(ValMemo, 1, 1);
        // The pair covers the items field and the values field is hidden, because the one widget
        // edits both.
        coverField(kFeItems, QString(), pair);
        fieldsLayout()->setRowVisible(field(kFeVals), false);
        for (QPlainTextEdit* m : {ItemsMemo, ValMemo}) {
            // Without wrapping, each screen line is exactly one item, so items and values stay
            // aligned.
            m->setLineWrapMode(QPlainTextEdit::NoWrap);
            installMacroMenu(m);
            connect(m, &QPlainTextEdit::textChanged, this, [this] { writeControls(); });
        }
    }
    // Sets OK's state and the hint for the fields as built, before any options are read.
    changed();
}

// Writes the fields from this element's own controls; it does nothing while SetParameters is
// filling them.
void FormElementDialog::writeControls()
{
    if (m_reading)
        return;
    // Example: 200 writes nothing (the form keeps its own width); 300 writes "300".
    if (WidthEdit)
        setFieldValue(kFeWidth, WidthEdit->value() >= kMinFormWidth ? QString::number(WidthEdit->value()) : QString());
    // Example: checked "yes" and unchecked "no" give "yes|no"; with the unchecked text empty, only
    // "yes" is written.
    if (CheckedMemo) {
        const QString on = CheckedMemo->toPlainText(), off = UncheckedMemo->toPlainText();
        // An empty unchecked text drops the bar, so the single value reads back as the checked
        // text alone.
        setFieldValue(kFeVals, off.isEmpty() ? on : on + QLatin1Char('|') + off);
        // The engine reads any default but "true" as unchecked.
        if (DefCheck->isChecked() != !fieldValue(kFeDef).isEmpty())
            setFieldValue(kFeDef, DefCheck->isChecked() ? QStringLiteral("True") : QString());
    }
    // Example: items "a", "b" become "a|b". A trailing newline keeps an empty last item, giving
    // "a|b|".
    if (ItemsMemo) {
        // Each line is one item, and the bar separates items in the field.
        setFieldValue(kFeItems, ItemsMemo->toPlainText().split(QLatin1Char('\n')).join(QLatin1Char('|')));
        setFieldValue(kFeVals, ValMemo->toPlainText().split(QLatin1Char('\n')).join(QLatin1Char('|')));
    }
}

// Fills the controls from the parsed fields under m_reading, so the fields keep the read text;
// then changed() updates OK.
void FormElementDialog::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    m_reading = true;
    // Text that is not a number reads as 0, which writeControls would write as nothing.
    if (WidthEdit)
        WidthEdit->setValue(fieldValue(kFeWidth).trimmed().toInt());
    if (CheckedMemo) {
        const QString vals = fieldValue(kFeVals);
        // Only the first bar splits. Example: "yes|no|x" gives a checked text of "yes" and an
        // unchecked text of "no|x".
        const int bar = int(vals.indexOf(QLatin1Char('|')));
        CheckedMemo->setPlainText(bar < 0 ? vals : vals.left(bar));
        UncheckedMemo->setPlainText(bar < 0 ? QString() : vals.mid(bar + 1));
        // Any non-empty default reads as checked. writeControls rewrites the field only when the
        // box and the field's emptiness disagree, so a read default stays as written.
        DefCheck->setChecked(!fieldValue(kFeDef).isEmpty());
    }
    if (ItemsMemo) {
        // Bars become line breaks, one item or value per memo line.
        ItemsMemo->setPlainText(QString(fieldValue(kFeItems)).replace(QLatin1Char('|'), QLatin1Char('\n')));
        ValMemo->setPlainText(QString(fieldValue(kFeVals)).replace(QLatin1Char('|'), QLatin1Char('\n')));
    }
    m_reading = false;
    changed();
}

// The required field fails when it is empty or holds only blanks; otherwise the table's own checks
// decide.
bool FormElementDialog::IsValid() const
{
    if (m_needed >= 0 && fieldValue(m_needed).trimmed().isEmpty())
        return false;
    return MacroTableDialog::IsValid();
}

// Uses the same test as IsValid, in the same order, so the reason shown matches the check that
// failed.
QString FormElementDialog::InvalidReason() const
{
    if (m_needed >= 0 && fieldValue(m_needed).trimmed().isEmpty())
        return MacroText(7414);
    return MacroTableDialog::InvalidReason();
}

// ---- insert a phrase ----

namespace {
// Positions of the insert table's fields: the autotext, then the inherit option, the item number
// and the random flag that writeMulti writes.
enum { kInsAutotext, kInsHtml, kInsInherit, kInsItem, kInsRandom };
}

// The autotext field is a combo from the table. One group of three radios and an item number (1 to
// 999) stands for both the item field and the random field. Manual writes neither option, a given
// item writes its number, and random writes the flag.
InsertForm::InsertForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TInsertForm")), parent)
{
    AbbrevCombo = static_cast<QComboBox*>(field(kInsAutotext));
    AbbrevCombo->setObjectName(QStringLiteral("AbbrevCombo"));
    MultiPanel = new QGroupBox(MacroText(7416), this);
    MultiPanel->setObjectName(QStringLiteral("MultiPanel"));
    auto* grid = new QGridLayout(MultiPanel);
    ManualRd = new QRadioButton(MacroText(7417), MultiPanel);
    ManualRd->setObjectName(QStringLiteral("ManualRd"));
    ItemRd = new QRadioButton(MacroText(7418), MultiPanel);
    ItemRd->setObjectName(QStringLiteral("ItemRd"));
    ItemEdit = new QSpinBox(MultiPanel);
    ItemEdit->setObjectName(QStringLiteral("ItemEdit"));
    // Item numbers start at 1, so a read 0 shows as 1.
    ItemEdit->setRange(1, 999);
    RandomRd = new QRadioButton(MacroText(7419), MultiPanel);
    RandomRd->setObjectName(QStringLiteral("RandomRd"));
    grid->addWidget(ManualRd, 0, 0, 1, 2);
    grid->addWidget(ItemRd, 1, 0);
    grid->addWidget(ItemEdit, 1, 1);
    grid->addWidget(RandomRd, 2, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    ManualRd->setChecked(true);
    // The panel covers the item field. The random field is hidden because the same radios write
    // it.
    coverField(kInsItem, QString(), MultiPanel);
    fieldsLayout()->setRowVisible(field(kInsRandom), false);
    // "Inherit" belongs to the items: it goes below them.
    QWidget* inherit = field(kInsInherit);
    // Removing and adding again moves the inherit control to the end of the layout, below the
    // panel.
    fieldsLayout()->removeWidget(inherit);
    fieldsLayout()->addRow(QString(), inherit);
    for (QRadioButton* r : {ManualRd, ItemRd, RandomRd})
        connect(r, &QRadioButton::toggled, this, [this] { writeMulti(); });
    // Changing the number selects the given-item radio, except while SetParameters sets it before
    // checking that radio itself.
    connect(ItemEdit, &QSpinBox::valueChanged, this, [this] {
        if (!m_reading)
            ItemRd->setChecked(true);
        writeMulti();
    });
    // Each edit of the autotext decides again whether the multiple-item options apply.
    connect(AbbrevCombo, &QComboBox::editTextChanged, this, [this] { enableMulti(); });
}

// Stores the test used by enableMulti. When nothing is chosen yet, it selects the first autotext,
// then decides whether the options apply to it.
void InsertForm::SetAutotexts(const QStringList& autotexts, std::function<bool(const QString&)> isMulti)
{
    m_isMulti = std::move(isMulti);
    SetChoices(AbbrevCombo, autotexts);
    // An autotext already chosen or read stays as it is.
    if (AbbrevCombo->count() > 0 && AbbrevCombo->currentText().isEmpty())
        AbbrevCombo->setCurrentIndex(0);
    enableMulti();
}

// Enables the panel and the inherit option only for an autotext that can have several items, then
// writes the fields to match.
void InsertForm::enableMulti()
{
    // A typed text that is no autotext of the list may name anything.
    const QString a = AbbrevCombo->currentText();
    // Multiple items apply with no test set, for a typed name not in the list (matched ignoring
    // case), or when the test says the autotext has several items.
    const bool multi = !m_isMulti || AbbrevCombo->findText(a, Qt::MatchFixedString) < 0 || m_isMulti(a);
    MultiPanel->setEnabled(multi);
    field(kInsInherit)->setEnabled(multi);
    writeMulti();
}

// Writes the multiple-item fields from the radios; a disabled panel clears the item, random and
// inherit options.
void InsertForm::writeMulti()
{
    if (m_reading)
        return;
    const bool multi = MultiPanel->isEnabled();
    // The item number is written only when the given-item radio is checked and the panel applies.
    setFieldValue(kInsItem, multi && ItemRd->isChecked() ? QString::number(ItemEdit->value()) : QString());
    setFieldValue(kInsRandom, multi && RandomRd->isChecked() ? QStringLiteral("1") : QString());
    if (!multi)
        setFieldValue(kInsInherit, QString());
}

// Reads the fields, then sets the radios without writing. An item number wins over the random flag
// when both are present.
void InsertForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    // Empty options mean a new command, which starts on the first autotext in the list.
    if (options.isEmpty() && AbbrevCombo->count() > 0)
        AbbrevCombo->setCurrentIndex(0); // a new command starts on the first autotext
    // The guard stops the radios and the spin box from writing the fields while they take the read
    // values.
    m_reading = true;
    ManualRd->setChecked(true);
    if (!fieldValue(kInsItem).trimmed().isEmpty()) {
        ItemEdit->setValue(fieldValue(kInsItem).trimmed().toInt()); // the spin box raises 0 to 1
        ItemRd->setChecked(true);
    } else if (!fieldValue(kInsRandom).isEmpty()) {
        RandomRd->setChecked(true);
    }
    // The panel is enabled directly rather than through enableMulti. writeMulti would return under
    // m_reading anyway, and the read options stay in the fields.
    const QString a = AbbrevCombo->currentText();
    const bool multi = !m_isMulti || AbbrevCombo->findText(a, Qt::MatchFixedString) < 0 || m_isMulti(a);
    MultiPanel->setEnabled(multi);
    field(kInsInherit)->setEnabled(multi);
    m_reading = false;
}

// ---- open a folder ----

namespace {
// The prefix that turns an opened folder into the file's folder with the file selected; it is
// matched ignoring case.
const QLatin1String kSelect("/select,");
}

// The check box is the only addition; field 0 of the table holds the path.
FolderDialog::FolderDialog(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TFolderDlg")), parent)
{
    SelCheck = new QCheckBox(MacroText(7429), this);
    SelCheck->setObjectName(QStringLiteral("SelCheck"));
    fieldsLayout()->addRow(QString(), SelCheck);
}

// Example: with the box checked and the path "docs\a.txt", the result is `/select, "docs\a.txt"`.
// Unchecked, the table writes the path as usual.
QString FolderDialog::GetParameters()
{
    if (SelCheck->isChecked())
        return kSelect + QStringLiteral(" \"") + fieldValue(0) + QLatin1Char('"');
    return MacroTableDialog::GetParameters();
}

// Takes the select prefix off before the table parses the rest, so field 0 gets the bare path.
void FolderDialog::SetParameters(const QString& options)
{
    QString path = options;
    // left() keeps this safe for options shorter than the prefix.
    const bool select = options.left(kSelect.size()).compare(kSelect, Qt::CaseInsensitive) == 0;
    if (select) {
        // Example: `/select, "docs\a.txt"` yields `"docs\a.txt"` here and then docs\a.txt once the
        // quotes are removed.
        path = options.mid(kSelect.size()).trimmed();
        // Quotes are removed only in matching pairs at both ends; a lone quote stays.
        if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
            path = path.mid(1, path.size() - 2);
    }
    MacroTableDialog::SetParameters(path);
    SelCheck->setChecked(select);
}

// ---- wait for ----

namespace {
// Positions of the wait-for table's fields: the time-out, then the waits on date, time, input,
// characters, window and page.
enum { kWfTimeout, kWfDateTime, kWfTime, kWfInput, kWfChars, kWfWindow, kWfPage };
}

// Three type radios switch a stacked page: key, characters, or window title with its match
// pattern. Each change rewrites all the wait fields, so only one wait is ever written. The
// time-out spin box stands over the time-out field.
MacroDialogWaitFor::MacroDialogWaitFor(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TMacroDlgWaitFor")), parent)
{
    setSizeGripEnabled(true);
    auto* group = new QGroupBox(MacroText(7434), this);
    group->setObjectName(QStringLiteral("TypeGroup"));
    auto* gl = new QHBoxLayout(group);
    for (int i = 0; i < 3; ++i) {
        TypeRadio[i] = new QRadioButton(MacroText(7431 + i), group);
        TypeRadio[i]->setObjectName(QStringLiteral("TypeRadio%1").arg(i));
        gl->addWidget(TypeRadio[i]);
    }
    TypeRadio[0]->setChecked(true);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("TypePages"));
    KeyEdit = new VisualHotkeyEdit(m_pages);
    KeyEdit->setObjectName(QStringLiteral("KeyEdit"));
    KeyEdit->SetKeyViewMode(kvmOneKey);
    CharMemo = new PlainTextField(m_pages);
    CharMemo->setObjectName(QStringLiteral("CharMemo"));
    CharMemo->setTabChangesFocus(true);
    CharMemo->setMinimumHeight(fontMetrics().height() * 4);
    installMacroMenu(CharMemo);
    auto* windowPage = new QWidget(m_pages);
    auto* wl = new QVBoxLayout(windowPage);
    wl->setContentsMargins(0, 0, 0, 0);
    TitleCombo = new QComboBox(windowPage);
    TitleCombo->setObjectName(QStringLiteral("TitleCombo"));
    for (int id = 7435; id <= 7438; ++id)
        TitleCombo->addItem(MacroText(id));
    TitleEdit = new QComboBox(windowPage);
    TitleEdit->setObjectName(QStringLiteral("TitleEdit"));
    TitleEdit->setEditable(true);
    FillWindowTitles(TitleEdit);
    installMacroMenu(TitleEdit);
    wl->addWidget(TitleCombo);
    wl->addWidget(TitleEdit);
    wl->addStretch(1);
    m_pages->addWidget(KeyEdit);
    m_pages->addWidget(CharMemo);
    m_pages->addWidget(windowPage);

    auto* timeoutRow = new QWidget(this);
    auto* tl = new QHBoxLayout(timeoutRow);
    tl->setContentsMargins(0, 0, 0, 0);
    TimeoutEdit = new QSpinBox(timeoutRow);
    TimeoutEdit->setObjectName(QStringLiteral("TimeoutEdit"));
    // The value is in milliseconds, with a step of one second; 0 writes no time-out.
    TimeoutEdit->setRange(0, std::numeric_limits<int>::max());
    TimeoutEdit->setSingleStep(1000);
    // The engine's default wait is shown when no time-out is read.
    TimeoutEdit->setValue(int(macro::kDefaultWaitTimeoutMs));
    tl->addWidget(TimeoutEdit, 1);
    tl->addWidget(new QLabel(MacroText(7402), timeoutRow));

    // The option fields stay, hidden; the other waits the engine knows show
    // only when a command read back uses them.
    for (int f = kWfDateTime; f <= kWfPage; ++f)
        fieldsLayout()->setRowVisible(field(f), false);
    // The time-out row replaces the time-out field's own editor, under the table's label.
    coverField(kWfTimeout, MacroText(7401), timeoutRow);
    // The type group and its page go above the remaining option rows.
    fieldsLayout()->insertRow(0, group);
    fieldsLayout()->insertRow(1, m_pages);

    // Each switch emits toggled twice, off for the old radio and on for the new one. Only the on
    // signal switches the page and writes.
    for (int i = 0; i < 3; ++i)
        connect(TypeRadio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on)
                return;
            m_pages->setCurrentIndex(i);
            writeControls();
        });
    connect(KeyEdit, &VisualHotkeyEdit::changed, this, [this] { writeControls(); });
    connect(CharMemo, &QPlainTextEdit::textChanged, this, [this] { writeControls(); });
    connect(TitleCombo, &QComboBox::currentIndexChanged, this, [this] { writeControls(); });
    connect(TitleEdit, &QComboBox::editTextChanged, this, [this] { writeControls(); });
    // Writes the time-out directly rather than through writeControls, so a changed time-out leaves
    // the wait fields as read.
    connect(TimeoutEdit, &QSpinBox::valueChanged, this, [this](int ms) {
        if (!m_reading)
            setFieldValue(kWfTimeout, ms > 0 ? QString::number(ms) : QString());
    });
}

// The index of the checked radio, which is also the page index; 0 if none is checked.
int MacroDialogWaitFor::type() const
{
    for (int i = 0; i < 3; ++i)
        if (TypeRadio[i]->isChecked())
            return i;
    return 0;
}

// Rewrites every wait field. The chosen type's field gets "1" plus its value, and the others,
// including date, time and page, become empty.
void MacroDialogWaitFor::writeControls()
{
    if (m_reading)
        return;
    // One wait: the chosen type's, the others the engine knows go.
    QStringList v(kWfPage + 1);
    const int t = type();
    if (t == 0) {
        // The hotkey is written as a number, which SetParameters turns back into a shortcut.
        v[kWfInput] = QStringLiteral("1") + QString::number(KeyEdit->Hotkey());
    } else if (t == 1) {
        v[kWfChars] = QLatin1Char('1') + CharMemo->toPlainText();
    } else {
        const QString title = TitleEdit->currentText();
        // Indices follow TitleCombo's rows: exact, containing, starting with, ending with.
        // Example: "Notepad" at row 2 gives "1Notepad*".
        const QString patterns[] = {title, QLatin1Char('*') + title + QLatin1Char('*'), title + QLatin1Char('*'),
                                    QLatin1Char('*') + title};
        // A combo with no current row (-1) falls back to the exact title.
        v[kWfWindow] = QLatin1Char('1') + patterns[std::max(0, TitleCombo->currentIndex())];
    }
    for (int f = kWfDateTime; f <= kWfPage; ++f)
        setFieldValue(f, v[f]);
}

// The date, time and page rows show only when the command read uses them. Of the three waits the
// controls cover, input wins over characters and characters over window. The page follows the
// checked radio.
void MacroDialogWaitFor::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    m_reading = true;
    // These rows stay hidden for a new command and for any command that does not use them.
    for (int f : {kWfDateTime, kWfTime, kWfPage})
        fieldsLayout()->setRowVisible(field(f), !fieldValue(f).isEmpty());
    // Strips the one-character presence marker that writeControls puts in front.
    const auto value = [this](int f) { return fieldValue(f).mid(1).trimmed(); };
    if (!fieldValue(kWfInput).isEmpty()) {
        TypeRadio[0]->setChecked(true);
        KeyEdit->SetHotkey(ExShortcut(value(kWfInput).toUInt()));
    } else if (!fieldValue(kWfChars).isEmpty()) {
        TypeRadio[1]->setChecked(true);
        CharMemo->setPlainText(value(kWfChars));
    } else if (!fieldValue(kWfWindow).isEmpty()) {
        TypeRadio[2]->setChecked(true);
        // Example: "*Mail*" gives pattern 1 and "Mail"; "Mail*" gives 2; "*Mail" gives 3; a lone
        // "*" stays exact, because each test needs more than one character.
        QString title = value(kWfWindow);
        int pattern = 0;
        if (title.size() > 1 && title.startsWith(QLatin1Char('*')) && title.endsWith(QLatin1Char('*'))) {
            pattern = 1;
            title = title.mid(1, title.size() - 2);
        } else if (title.size() > 1 && title.endsWith(QLatin1Char('*'))) {
            pattern = 2;
            title.chop(1);
        } else if (title.size() > 1 && title.startsWith(QLatin1Char('*'))) {
            pattern = 3;
            title.remove(0, 1);
        }
        TitleCombo->setCurrentIndex(pattern);
        TitleEdit->setEditText(title);
    }
    m_pages->setCurrentIndex(type());
    // An absent or non-numeric time-out shows the default; under m_reading the field is not
    // written, so an absent time-out stays absent.
    bool ok = false;
    const int ms = fieldValue(kWfTimeout).trimmed().toInt(&ok);
    TimeoutEdit->setValue(ok ? ms : int(macro::kDefaultWaitTimeoutMs));
    m_reading = false;
}

// ---- environment variables ----

namespace {
// The engine asks for names in capitals; the environment's own spelling is
// found whatever its case.
class EnvPreviewHost : public PreviewHost {
public:
    // Scans the process environment and returns the first entry whose name matches ignoring case,
    // or an empty string if none does.
    QString environmentVariable(const QString& name) override
    {
        for (char** e = environ; e && *e; ++e) {
            const QString entry = QString::fromLocal8Bit(*e);
            const int eq = int(entry.indexOf(QLatin1Char('=')));
            // Entries with no "=", or with "=" first, have no name and are skipped.
            if (eq > 0 && entry.left(eq).compare(name, Qt::CaseInsensitive) == 0)
                return entry.mid(eq + 1);
        }
        return QString();
    }
};
} // namespace

// Lists every named environment variable as "%NAME%" in the environment's own order, then selects
// the first one and previews it.
EnvironmentForm::EnvironmentForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TEnvForm")), parent)
{
    EnvCombo = static_cast<QComboBox*>(field(0));
    EnvCombo->setObjectName(QStringLiteral("EnvCombo"));
    QStringList names;
    for (char** e = environ; e && *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const int eq = int(entry.indexOf(QLatin1Char('=')));
        // The same naming rule as the preview host, so each listed name can be previewed.
        if (eq > 0)
            names << QLatin1Char('%') + entry.left(eq) + QLatin1Char('%');
    }
    EnvCombo->addItems(names);
    PreviewLbl = new QLabel(this);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setWordWrap(true);
    PreviewLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fieldsLayout()->addRow(MacroText(7404), PreviewLbl);
    // An empty environment leaves the combo empty, and the preview stays empty.
    if (EnvCombo->count() > 0)
        EnvCombo->setCurrentIndex(0);
    changed();
}

// Example: "PATH", "%PATH" and "PATH%" all become "%PATH%"; a lone "%" becomes "%%"; empty or
// blank text stays empty.
QString EnvironmentForm::Normalized(const QString& name)
{
    QString t = name.trimmed();
    if (t.isEmpty())
        return t;
    if (!t.startsWith(QLatin1Char('%')))
        t.prepend(QLatin1Char('%'));
    // The length check keeps a single "%" from counting as both the opening and the closing sign.
    if (t.size() < 2 || !t.endsWith(QLatin1Char('%')))
        t += QLatin1Char('%');
    return t;
}

// The combo text alone is the command's option, normalized, in place of the table's composed text.
QString EnvironmentForm::GetParameters() { return Normalized(EnvCombo->currentText()); }

// The table puts the read name into the combo; a new command starts on the first name.
void EnvironmentForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    if (options.trimmed().isEmpty() && EnvCombo->count() > 0)
        EnvCombo->setCurrentIndex(0); // a new command starts on the first name
}

// Runs the engine's environment command on the current name and shows its result, or nothing if
// the name is empty or the command fails.
void EnvironmentForm::changed()
{
    MacroTableDialog::changed();
    // Calls that arrive before the constructor has created the label skip the preview.
    if (!PreviewLbl)
        return;
    const QString name = Normalized(EnvCombo->currentText());
    EnvPreviewHost host;
    macro::MacroUnit unit(host);
    // The host looks names up ignoring case, so a typed name in any case finds the variable.
    PreviewLbl->setText(!name.isEmpty() && macro::MacroEnv(unit, name) ? unit.GetMacroResult() : QString());
}

// ---- sleep and random number ----

NumberForm::NumberForm(const QString& className, int minimum, int maximum, int start, int fallback, QWidget* parent)
    : MacroTableDialog(*MacroTableFor(className), parent)
    , m_fallback(fallback)
{
    // The spin box covers field 0 under the table's first label; the range and starting value come
    // from the caller.
    ValueEdit = new QSpinBox(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    ValueEdit->setRange(minimum, maximum);
    ValueEdit->setValue(start);
    coverField(0, MacroText(table().fields.first().labelId), ValueEdit);
    // Any user change drops a kept nested value, and the field then follows the spin box.
    connect(ValueEdit, &QSpinBox::valueChanged, this, [this](int v) {
        m_kept.clear();
        setFieldValue(0, QString::number(v));
    });
    // A new command has a number in its field from the start.
    setFieldValue(0, QString::number(start));
}

// A nested command read earlier is written back exactly as it was read, until the spin box
// changes.
QString NumberForm::GetParameters() { return m_kept.isEmpty() ? QString::number(ValueEdit->value()) : m_kept; }

// The table parses first. Empty options keep the spin box value, nested text is kept whole, and
// anything else is taken as a number.
void NumberForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    const QString t = options.trimmed();
    if (t.isEmpty()) {
        setFieldValue(0, QString::number(ValueEdit->value()));
        return;
    }
    // Text holding "{#" is given by a nested command. It is kept untrimmed, and the spin box keeps
    // its value.
    if (t.contains(QLatin1String("{#"))) {
        m_kept = options;
        return;
    }
    bool ok = false;
    // Parsed as 64-bit and clamped before narrowing, so "99999999999" becomes the maximum instead
    // of wrapping. Example: range 0 to 1000 with "5000" gives 1000; "abc" with fallback 100 gives
    // 100.
    const qint64 v = t.toLongLong(&ok);
    // The spin box clamps a number outside its range.
    ValueEdit->setValue(int(std::clamp<qint64>(ok ? v : m_fallback, ValueEdit->minimum(), ValueEdit->maximum())));
    setFieldValue(0, QString::number(ValueEdit->value()));
}

// ---- character code ----

AsciiForm::AsciiForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TAscForm")), parent)
{
    // An editable combo of codes 33 to 255. Each row shows the code and its character, and stores
    // the character alone as its data.
    CharCombo = new QComboBox(this);
    CharCombo->setObjectName(QStringLiteral("CharCombo"));
    CharCombo->setEditable(true);
    for (int code = 33; code <= 255; ++code)
        CharCombo->addItem(QString::number(code) + QStringLiteral("  ") + Win1252ToString(QByteArray(1, char(code))),
                           Win1252ToString(QByteArray(1, char(code))));
    // A new command starts with no row and an empty box.
    CharCombo->setCurrentIndex(-1);
    CharCombo->setEditText(QString());
    // The combo covers field 0, which holds the decimal code.
    coverField(0, MacroText(7403), CharCombo);
    // A chosen row leaves its character alone in the box.
    connect(CharCombo, &QComboBox::activated, this, [this](int i) {
        // Choosing a row replaces its "code  character" text with the character, which the edit
        // handler then turns into a code.
        if (i >= 0)
            CharCombo->setEditText(CharCombo->itemData(i).toString());
    });
    // Only the first character counts. It becomes its Windows-1252 byte written in decimal; a
    // character that converts to nothing or to the zero byte leaves the field empty, which holds
    // OK.
    connect(CharCombo, &QComboBox::editTextChanged, this, [this] {
        const QString t = CharCombo->currentText();
        const QByteArray code = StringToWin1252(t.left(1), '\0');
        m_kept.clear();
        // The cast to quint8 keeps codes 128 to 255 positive; a signed char would give a negative
        // number.
        setFieldValue(0, t.isEmpty() || code.isEmpty() || code[0] == '\0' ? QString()
                                                                         : QString::number(quint8(code[0])));
        changed(); // a character without a code holds OK
    });
}

// A kept nested command wins; otherwise the field holds the code.
QString AsciiForm::GetParameters() { return m_kept.isEmpty() ? fieldValue(0) : m_kept; }

// Valid with a kept nested command, with an empty box, or when the typed character produced a
// code.
bool AsciiForm::IsValid() const
{
    return !m_kept.isEmpty() || CharCombo->currentText().isEmpty() || !fieldValue(0).isEmpty();
}

QString AsciiForm::InvalidReason() const { return MacroText(7444); }

// Shows the character for a read code, or the nested text as it stands. Empty options leave the
// box empty.
void AsciiForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    const QString t = options.trimmed();
    if (t.isEmpty())
        return;
    // setEditText fires the edit handler, which clears m_kept, so m_kept has to be set after it.
    if (t.contains(QLatin1String("{#"))) {
        CharCombo->setEditText(options);
        m_kept = options;
        changed();
        return;
    }
    bool ok = false;
    // Non-numbers show code 33, and only the low byte is used. Example: "321" gives 321 & 0xFF =
    // 65, shown as "A", and the edit handler then writes 65.
    const int code = t.toInt(&ok);
    CharCombo->setCurrentIndex(-1);
    CharCombo->setEditText(Win1252ToString(QByteArray(1, char((ok ? code : 33) & 0xFF))));
}

// ---- keys and mouse buttons ----

namespace {
// Modifiers: the item's text, its template (the key goes in for "%s") and
// how many braces close it.
struct Modifier {
    const char* item;
    const char* pattern;
    int braces;
};
// The order of the rows is the order of ModCombo after its empty first item. The text before " %s"
// in each pattern is its prefix. SetParameters tries the rows from last to first, so combined
// modifiers come before Ctrl, Alt and the rest on their own.
const Modifier kModifiers[] = {
    {"Ctrl", "CTRL %s", 0},
    {"Shift", "SHIFT %s", 0},
    {"Alt", "ALT %s", 0},
    {"Win", "LWIN %s", 0},
    {"Ctrl+Alt", "CTRL {#ALT %s}", 1},
    {"Ctrl+Shift", "CTRL {#SHIFT %s}", 1},
    {"Ctrl+Win", "CTRL {#LWIN %s}", 1},
    {"Alt+Shift", "ALT {#SHIFT %s}", 1},
    {"Alt+Win", "ALT {#LWIN %s}", 1},
    {"Win+Shift", "LWIN {#SHIFT %s}", 1},
    {"Ctrl+Alt+Shift", "CTRL {#ALT {#SHIFT %s}}", 2},
    {"Ctrl+Alt+Win", "CTRL {#ALT {#LWIN %s}}", 2},
    {"Ctrl+Shift+Win", "CTRL {#SHIFT {#LWIN %s}}", 2},
};
} // namespace

// An empty modifier row comes first, then the table's rows. The name combo lists the three mouse
// buttons or the engine's key names and starts empty, so OK waits for a name.
SimKeyForm::SimKeyForm(bool mouse, QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QLatin1String(mouse ? "TSimMouseForm" : "TSimKeyForm")), parent)
    , m_mouse(mouse)
{
    ModCombo = new QComboBox(this);
    ModCombo->setObjectName(QStringLiteral("ModCombo"));
    ModCombo->addItem(QString());
    for (const Modifier& m : kModifiers)
        ModCombo->addItem(QString::fromLatin1(m.item));
    // One more than the table, for the empty row, so every modifier is visible without scrolling.
    ModCombo->setMaxVisibleItems(int(std::size(kModifiers)) + 1);
    // The modifier row goes above the table's own fields.
    fieldsLayout()->insertRow(0, MacroText(6995), ModCombo);
    connect(ModCombo, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    // Field 0 is the name combo, read by IsValid and GetParameters.
    auto* names = static_cast<QComboBox*>(field(0));
    if (mouse) {
        names->addItems({QStringLiteral("LEFTMOUSEBUTTON"), QStringLiteral("MIDDLEMOUSEBUTTON"),
                         QStringLiteral("RIGHTMOUSEBUTTON")});
    } else {
        int count = 0;
        const KeyName* keys = KeyNameTable(count);
        for (int i = 0; i < count; ++i)
            names->addItem(QString::fromLatin1(keys[i].Name));
    }
    // No row is chosen, so a new command has no name yet.
    names->setCurrentIndex(-1);
    names->setEditText(QString());
    changed();
}

// Finds a modifier at the start of the options and passes only what it wraps to the table.
// Example: "CTRL {#ALT {#F4}}" matches Ctrl+Alt with rest " {#F4}}"; after dropping one brace and
// the blank, "{#F4}" unwraps to "F4".
void SimKeyForm::SetParameters(const QString& options)
{
    // A modifier is the start of the text: "CTRL {#ALT {#F4}}", "CTRL -chars c".
    QString inner = options;
    // With no match the modifier stays empty and the whole text goes to the table.
    ModCombo->setCurrentIndex(0);
    // From the last row down, so "CTRL {#ALT" is tried before "CTRL".
    for (int i = int(std::size(kModifiers)) - 1; i >= 0; --i) {
        const QString pattern = QString::fromLatin1(kModifiers[i].pattern);
        // The prefix is the pattern up to its " %s": "CTRL {#ALT" for Ctrl+Alt.
        const QString prefix = pattern.left(pattern.indexOf(QLatin1String(" %s")));
        const int braces = kModifiers[i].braces;
        if (!options.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        QString rest = options.mid(prefix.size());
        // Example: "CTRLX" is rejected here, because after "CTRL" comes neither a blank nor a
        // brace.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(' ')) && !rest.startsWith(QLatin1Char('}')))
            continue; // a longer name, not this modifier
        // The closing braces of a combined modifier must end the text.
        if (rest.size() < braces || rest.right(braces) != QString(braces, QLatin1Char('}')))
            continue;
        rest.chop(braces);
        if (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
        // After a modifier a key is a command of its own, a modifier-only text is not.
        if (rest.startsWith(QLatin1String("{#")) && rest.endsWith(QLatin1Char('}')))
            rest = rest.mid(2, rest.size() - 3);
        else if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('-')))
            continue;
        // Row i of the table is combo row i + 1, after the empty row.
        ModCombo->setCurrentIndex(i + 1);
        m_readModifier = i + 1;
        // Kept in the case the user wrote, such as "ctrl", so GetParameters can write it the same
        // way.
        m_readPrefix = options.left(prefix.size());
        inner = rest;
        break;
    }
    MacroTableDialog::SetParameters(inner);
}

// Wraps the table's text in the chosen modifier's pattern. A key name gets its own "{#...}"; other
// options go in bare. Example: Ctrl+Alt with F4 gives "CTRL {#ALT {#F4}}", and with "-chars c"
// gives "CTRL {#ALT -chars c}".
QString SimKeyForm::GetParameters()
{
    const QString inner = MacroTableDialog::GetParameters();
    const int m = ModCombo->currentIndex() - 1;
    // No modifier: the table's text alone.
    if (m < 0)
        return inner;
    QString pattern = QString::fromLatin1(kModifiers[m].pattern);
    // A prefix read with the same modifier has the pattern's length, so this keeps the written
    // case without moving "%s".
    if (m + 1 == m_readModifier)
        pattern.replace(0, m_readPrefix.size(), m_readPrefix);
    // A modifier on its own: "CTRL {#ALT %s}" becomes "CTRL {#ALT}".
    if (inner.isEmpty())
        return QString(pattern).remove(QLatin1String(" %s"));
    // A name in field 0 means the inner text is a key command.
    const bool hasName = !fieldValue(0).trimmed().isEmpty();
    return QString(pattern).replace(QLatin1String("%s"), hasName ? QStringLiteral("{#") + inner + QLatin1Char('}') : inner);
}

// The table's checks come first. With no name, a modifier alone is enough; otherwise the name must
// be one the engine knows for keys or mouse buttons.
bool SimKeyForm::IsValid() const
{
    if (!MacroTableDialog::IsValid())
        return false;
    const QString name = fieldValue(0).trimmed();
    if (name.isEmpty())
        return ModCombo && ModCombo->currentIndex() > 0;
    return m_mouse ? macro::IsMacroMouseButtonName(name) : macro::IsMacroKeyName(name);
}

// If the table's own checks pass, the failure must be the name, so the name message is shown.
QString SimKeyForm::InvalidReason() const
{
    return MacroTableDialog::IsValid() ? MacroText(6996) : MacroTableDialog::InvalidReason();
}

// ---- date and time ----

namespace {
struct Preset {
    const char* text;
    int descriptionId;
};
// The date list's rows, in order; rebuild picks the preset by row, and Presets returns them in the
// same order. An id of -1 shows the sample without a description.
const Preset kPresets[] = {
    {"-f dd.mm.yyyy", -1}, {"-f mm'/'dd'/'yyyy", -1}, {"-f dddddd", -1}, {"-f dd. mmmm yyyy", -1},
    {"-f dd. mmmm", -1},   {"-f mm'/'yyyy", -1},      {"-f yyyy", -1},   {"-f yy", 2410},
    {"-f mmmm", -1},       {"-f mm", 2413},           {"-f m", 2414},    {"-f dddd", -1},
    {"-f dddd t", -1},     {"-f dd", 2411},           {"-f d", 2412},    {"-d", 1292},
    {"-w", 1293},          {"-f tt", -1},             {"-f hh:nn", -1},  {"-f hh:nn am/pm", -1},
};
// The unit letters, in the order of the date and time shift combos: compose writes by combo row,
// and readBack maps a letter back to its row.
const char kDateUnits[] = {'D', 'w', 'W', 'M', 'Y'};
const char kTimeUnits[] = {'H', 'N', 'S'};

// The preview and the samples use the engine's own formatter, so they show what the command will
// produce. "c" is its default format, and the locale gives the names and separators.
QString engineFormat(const QString& options, const QDateTime& now)
{
    return macro::FormatDateTimeMacro(options, QStringLiteral("c"), now, FormatSettings::FromLocale(QLocale()));
}

// The text of a format code: its letter (lower case), how often it stands,
// and whether it follows an hour (then "m" counts minutes); 0 for none.
int codeText(QChar letter, qsizetype count, bool afterHour)
{
    // Run lengths pick different texts: "d" once and "dd" differ, "y" up to twice shares one, and
    // any longer run of "d" shares the last. Letters with no meaning return 0.
    switch (letter.unicode()) {
    case 'd': return count == 1 ? 2412 : count == 2 ? 2411 : count == 3 ? 8127 : count == 4 ? 8126 : count == 5 ? 8129 : 8128;
    case 'm':
        if (afterHour) return count == 1 ? 8133 : 8132;
        return count == 1 ? 2414 : count == 2 ? 2413 : count == 3 ? 8125 : 8124;
    case 'y': return count <= 2 ? 2410 : 8123;
    case 'h': return count == 1 ? 8131 : 8130;
    case 'n': return count == 1 ? 8133 : 8132;
    case 's': return count == 1 ? 8135 : 8134;
    case 't': return count == 1 ? 8137 : 8136;
    case 'z': return 8140;
    case 'c': return 8139;
    default: return 0;
    }
}

// The format part of the option text ("-f dd.mm.yyyy", "-d", "-w") in
// words: each code with what it stands for, in the order they come.
QString formatInWords(const QString& format)
{
    // "-d" and "-w" are described whole; any other option word gives no words.
    if (format.compare(QLatin1String("-d"), Qt::CaseInsensitive) == 0)
        return MacroText(1292);
    if (format.compare(QLatin1String("-w"), Qt::CaseInsensitive) == 0)
        return MacroText(1293);
    if (!format.startsWith(QLatin1String("-f "), Qt::CaseInsensitive))
        return QString();
    const QString f = format.mid(3);
    QStringList parts;
    bool afterHour = false;
    // Walks the format one run of the same letter (ignoring case) at a time. Example: "hh:mm"
    // gives an "hh" part, skips ":" because it has no text, then reads "mm" as minutes because the
    // last counted code was an hour.
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        // An unclosed quote takes the rest of the format as literal text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) { // quoted text stands as it is
            const qsizetype end = f.indexOf(c, i + 1);
            i = end < 0 ? f.size() : end + 1;
            continue;
        }
        // "am/pm" is matched before the letters, so its "m" is not read as a month.
        if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            parts << QStringLiteral("%1 = %2").arg(f.mid(i, 5), MacroText(8138));
            i += 5;
            continue;
        }
        const QChar letter = c.toLower();
        qsizetype n = 1;
        while (i + n < f.size() && f.at(i + n).toLower() == letter)
            ++n;
        if (const int text = codeText(letter, n, afterHour)) {
            const QString part = QStringLiteral("%1 = %2").arg(f.mid(i, n), MacroText(text));
            // A code written twice, as in "dd ... dd", is described once.
            if (!parts.contains(part))
                parts << part;
            // Set only by codes that have text, so separators between "h" and "m" do not reset it.
            afterHour = letter == QLatin1Char('h');
        }
        i += n;
    }
    return parts.join(QStringLiteral("; "));
}
} // namespace

// The preset option texts in list order, without their samples.
QStringList DateTimeForm::Presets()
{
    QStringList r;
    for (const Preset& p : kPresets)
        r << QString::fromLatin1(p.text);
    return r;
}

// Builds the list of samples, the option field with its meaning below it, the shift and rounding
// groups, and the preview. List clicks and shift or rounding changes rebuild the option text from
// the controls. Typing in the field reads the text back into the controls.
DateTimeForm::DateTimeForm(QWidget* parent)
    : MacroInsertDialog(parent)
{
    setObjectName(QStringLiteral("TDateTimeForm"));
    setWindowTitle(MacroText(1100));
    auto* top = new QVBoxLayout(this);
    auto* tip = new QLabel(MacroText(6994), this);
    tip->setWordWrap(true);
    top->addWidget(tip);
    auto* grid = new QGridLayout;
    top->addLayout(grid, 1);
    grid->addWidget(new QLabel(MacroText(6993), this), 0, 0);
    grid->addWidget(new QLabel(MacroText(6992), this), 0, 1);
    FormatList = new QListWidget(this);
    FormatList->setObjectName(QStringLiteral("FormatList"));
    grid->addWidget(FormatList, 1, 0, 4, 1);
    FormatEdit = new QLineEdit(this);
    FormatEdit->setObjectName(QStringLiteral("FormatEdit"));
    installMacroMenu(FormatEdit);
    // The option text is the command's own; beneath it what its format means.
    FormatWordsLbl = new QLabel(this);
    FormatWordsLbl->setObjectName(QStringLiteral("FormatWordsLbl"));
    FormatWordsLbl->setWordWrap(true);
    FormatWordsLbl->setTextFormat(Qt::PlainText);
    auto* formatBox = new QVBoxLayout;
    formatBox->addWidget(FormatEdit);
    formatBox->addWidget(FormatWordsLbl);
    grid->addLayout(formatBox, 1, 1);

    auto* shift = new QGroupBox(MacroText(6991), this);
    auto* sl = new QGridLayout(shift);
    // Shifts range from -999 to 999 of a unit; compose writes nothing for 0.
    auto spin = [this] {
        auto* s = new QSpinBox(this);
        s->setRange(-999, 999);
        return s;
    };
    DtShEdit = spin();
    DtShCombo = new QComboBox(this);
    for (int id : {6990, 6989, 6988, 6987, 6986})
        DtShCombo->addItem(MacroText(id));
    TimeShEdit = spin();
    TimeShCombo = new QComboBox(this);
    for (int id : {6985, 6984, 6983})
        TimeShCombo->addItem(MacroText(id));
    sl->addWidget(new QLabel(MacroText(6982), shift), 0, 0);
    sl->addWidget(DtShEdit, 0, 1);
    sl->addWidget(DtShCombo, 0, 2);
    sl->addWidget(new QLabel(MacroText(6981), shift), 1, 0);
    sl->addWidget(TimeShEdit, 1, 1);
    sl->addWidget(TimeShCombo, 1, 2);
    grid->addWidget(shift, 2, 1);

    auto* round = new QGroupBox(MacroText(6980), this);
    auto* rl = new QHBoxLayout(round);
    RoundCheck = new QCheckBox(MacroText(6979), round);
    RoundCombo = new QComboBox(round);
    // Each row stores its step in minutes, which compose writes and setRoundStep looks up.
    for (auto [id, minutes] : {std::pair{6978, 15}, {6977, 30}, {6976, 60}})
        RoundCombo->addItem(MacroText(id), minutes);
    PosRoundCheck = new QCheckBox(MacroText(6975), round);
    // Rounding upward applies only once rounding is on; the rounding check enables it.
    PosRoundCheck->setEnabled(false);
    rl->addWidget(RoundCheck);
    rl->addWidget(RoundCombo);
    rl->addWidget(PosRoundCheck);
    rl->addStretch();
    grid->addWidget(round, 3, 1);

    auto* pg = new QGroupBox(MacroText(6974), this);
    auto* pl = new QVBoxLayout(pg);
    PreviewLbl = new QLabel(pg);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setAlignment(Qt::AlignCenter);
    PreviewLbl->setWordWrap(true);
    pl->addWidget(PreviewLbl);
    grid->addWidget(pg, 4, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKBtn = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Filled once here; calling refreshSamples again updates the samples to the clock.
    refreshSamples();
    // itemClicked fires only for user clicks, so the row selection made by readBack does not
    // rebuild the text.
    connect(FormatList, &QListWidget::itemClicked, this, [this] { rebuild(true); });
    for (QSpinBox* s : {DtShEdit, TimeShEdit})
        connect(s, &QSpinBox::valueChanged, this, [this] { rebuild(false); });
    for (QComboBox* c : {DtShCombo, TimeShCombo, RoundCombo})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { rebuild(false); });
    connect(PosRoundCheck, &QCheckBox::toggled, this, [this] { rebuild(false); });
    // The enabled state follows the rounding check even during a read, when rebuild returns early.
    connect(RoundCheck, &QCheckBox::toggled, this, [this](bool on) {
        PosRoundCheck->setEnabled(on);
        rebuild(false);
    });
    // A text set by rebuild is not read back again, but the preview runs for every change.
    connect(FormatEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!m_skipParse)
            readBack(t, true);
        preview();
    });
}

// Formats each preset with the engine at the current clock, adds its description, and restores the
// selected row.
void DateTimeForm::refreshSamples()
{
    const int row = FormatList->currentRow();
    FormatList->clear();
    for (const Preset& p : kPresets) {
        QString text = engineFormat(QString::fromLatin1(p.text), Now());
        if (p.descriptionId >= 0)
            text += QStringLiteral(" (") + MacroText(p.descriptionId) + QLatin1Char(')');
        FormatList->addItem(text);
    }
    // A row of -1 leaves the list with no selection.
    FormatList->setCurrentRow(row);
    // Wide enough for its longest sample, whatever the font and scale.
    FormatList->setMinimumWidth(FormatList->sizeHintForColumn(0) + 2 * FormatList->frameWidth() +
                                FormatList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                fontMetrics().averageCharWidth());
}

// Snapshots of the shift and rounding controls; compose compares them with the snapshots taken in
// readBack to see whether the user changed them.
QList<int> DateTimeForm::shiftState() const
{
    return {DtShEdit->value(), DtShCombo->currentIndex(), TimeShEdit->value(), TimeShCombo->currentIndex()};
}

QList<int> DateTimeForm::roundState() const
{
    return {RoundCheck->isChecked(), RoundCombo->currentData().toInt(), PosRoundCheck->isChecked()};
}

// m_skipParse makes readBack's control changes return here, so the text being read is not replaced
// halfway. A list click takes that row's preset, or row 0 if no row is selected.
void DateTimeForm::rebuild(bool fromList)
{
    if (m_skipParse)
        return;
    if (fromList) {
        const int row = qMax(0, FormatList->currentRow());
        m_lastFormat = QString::fromLatin1(kPresets[row].text);
    }
    const QString t = compose();
    // The composed text carries the option word, so the field no longer holds a bare format.
    m_bareFormat = false;
    // Setting the field must not read it back; the textChanged handler still runs the preview.
    m_skipParse = true;
    FormatEdit->setText(t);
    m_skipParse = false;
    preview();
}

// Writes the options from the controls, keeping the read text where nothing changed. Shift
// example: -1 in the days row and 2 in the hours row give "-s -1D2H". Rounding upward to 30 gives
// "-rp 30".
QString DateTimeForm::compose() const
{
    QString shift;
    // A zero shift in both rows writes no "-s" option at all.
    if (DtShEdit->value() || TimeShEdit->value()) {
        shift = QStringLiteral("-s ");
        if (DtShEdit->value())
            shift += QString::number(DtShEdit->value()) + QLatin1Char(kDateUnits[qMax(0, DtShCombo->currentIndex())]);
        if (TimeShEdit->value())
            shift += QString::number(TimeShEdit->value()) + QLatin1Char(kTimeUnits[qMax(0, TimeShCombo->currentIndex())]);
    }
    QString round;
    if (RoundCheck->isChecked()) {
        round = QStringLiteral("-r");
        if (PosRoundCheck->isChecked())
            round += QLatin1Char('p');
        if (RoundCombo->currentIndex() >= 0)
            round += QLatin1Char(' ') + QString::number(RoundCombo->currentData().toInt());
    }
    // The options in the order they were read; one whose controls did not
    // change is written exactly as it stood.
    QString t = m_prefix;
    // An empty part is skipped, which drops an option the user turned off. The old segment's
    // trailing blanks are kept before the next one.
    auto add = [&t](const QString& part, const QString& blanksAfter = QString()) {
        if (part.isEmpty())
            return;
        // A blank separates a new part from the text before it; an unchanged segment brings its
        // own separator in its raw text.
        if (!t.isEmpty())
            t += QLatin1Char(' ');
        t += part + blanksAfter;
    };
    // Indexed by DateSegment::Kind: format, shift, round.
    const QString parts[] = {m_lastFormat, shift, round}; // by DateSegment::Kind
    // An option is unchanged when its controls still match what was read; it is then written as it
    // stood.
    const bool unchanged[] = {m_lastFormat == m_readFormat, shiftState() == m_readShift, roundState() == m_readRound};
    bool present[] = {false, false, false};
    for (const DateSegment& s : m_segments) {
        // Options the controls do not cover, such as "-value" or a superseded repeat, are copied
        // verbatim.
        if (s.kind == DateSegment::Other) {
            t += s.raw;
            continue;
        }
        present[s.kind] = true;
        if (unchanged[s.kind])
            t += s.raw;
        else
            add(parts[s.kind], TrailingBlanks(s.raw));
    }
    // Options that were not in the read text are added after it, in the order format, shift,
    // round. Example: a new command on preset 0 with no shift or rounding gives "-f dd.mm.yyyy".
    for (int k : {DateSegment::Format, DateSegment::Shift, DateSegment::Round})
        if (!present[k])
            add(parts[k]);
    return t;
}

// Selects the row with this step in minutes. A step the list lacks, such as 45, gets a row of its
// own, which stays for later reads.
void DateTimeForm::setRoundStep(int minutes)
{
    int row = RoundCombo->findData(minutes);
    if (row < 0) {
        // A step the engine rounds to but the list does not offer: kept as a row of its own.
        RoundCombo->addItem(MacroText(7014).replace(QLatin1String("%d"), QString::number(minutes)), minutes);
        row = RoundCombo->count() - 1;
    }
    RoundCombo->setCurrentIndex(row);
}

// Splits the text into a prefix and one segment per option word found, each running from its word
// to the next one. It chooses the format, shift and rounding segments and sets the controls from
// them without rebuilding. It then takes snapshots so that compose can tell what the user changed.
void DateTimeForm::readBack(const QString& text, bool typed)
{
    // The engine's own option words, with their blanks: a format such as
    // "yyyy-mm-dd" is not cut at "-dd".
    MacroOptionScanner o({" -f", " -s", " -d", " -w", "-rp", " -r", "-value"},
                         MacroOptionScanner::LeadingBlank | MacroOptionScanner::Guarded);
    // Indices of the words in the scanner's list, in the same order.
    enum { F, S, D, W, RP, R, VALUE };
    o.scan(text);
    const QList<MacroOptionScanner::Occurrence>& occ = o.occurrences();
    // Text before the first option word, such as a typed format without "-f", or all of it if no
    // option word is found.
    m_prefix = occ.isEmpty() ? text : text.left(occ.first().start);
    // The leftmost of -f, -d and -w is what the engine reads last and uses;
    // of -r and -rp likewise.
    int format = -1;
    // Picks the leftmost of the format words present.
    for (int w : {F, D, W})
        if (o.has(w) && (format < 0 || o.position(w) < o.position(format)))
            format = w;
    // "-rp" wins when it comes first or there is no "-r"; with neither, rounding is off.
    const int round = o.has(RP) && (!o.has(R) || o.position(RP) < o.position(R)) ? RP : o.has(R) ? R : -1;
    // Segments are rebuilt on every read, so nothing from an earlier text stays.
    m_segments.clear();
    for (int k = 0; k < occ.size(); ++k) {
        // The last segment runs to the end of the text.
        const int end = k + 1 < occ.size() ? occ[k + 1].start : int(text.size());
        DateSegment s{DateSegment::Other, text.mid(occ[k].start, end - occ[k].start)};
        // Superseded words, and format or rounding words that were not chosen, stay as Other and
        // are written back as they stood.
        if (!occ[k].superseded) {
            if (occ[k].word == format)
                s.kind = DateSegment::Format;
            else if (occ[k].word == S)
                s.kind = DateSegment::Shift;
            else if (occ[k].word == round)
                s.kind = DateSegment::Round;
        }
        m_segments << s;
    }
    // A format typed without its option word is the format: the engine
    // would pass it over and show its default.
    m_bareFormat = typed && format < 0 && !m_prefix.trimmed().isEmpty();
    // Example: typed "yyyy" has no option word, so its prefix becomes the format segment. The
    // format becomes "-f yyyy", which selects preset row 6. Because m_readFormat is then empty,
    // compose writes "-f yyyy".
    if (m_bareFormat) {
        m_segments.prepend(DateSegment{DateSegment::Format, m_prefix});
        m_lastFormat = QStringLiteral("-f ") + m_prefix.trimmed();
        m_prefix.clear();
        // The last preset matching ignoring case is selected; none clears the selection.
        int row = -1;
        for (int i = 0; i < int(std::size(kPresets)); ++i)
            if (m_lastFormat.compare(QLatin1String(kPresets[i].text), Qt::CaseInsensitive) == 0)
                row = i;
        // With no bare format and no format word, the list and m_lastFormat keep their earlier
        // values.
        FormatList->setCurrentRow(row);
    } else if (format >= 0) {
        // For "-f", the format is the scanner's value for that word.
        m_lastFormat = format == F ? QStringLiteral("-f ") + o.value(F) : format == D ? QStringLiteral("-d") : QStringLiteral("-w");
        int row = -1;
        for (int i = 0; i < int(std::size(kPresets)); ++i)
            if (m_lastFormat.compare(QLatin1String(kPresets[i].text), Qt::CaseInsensitive) == 0)
                row = i;
        FormatList->setCurrentRow(row);
    }
    // A bare format is written with its option word whatever else changes.
    m_readFormat = m_bareFormat ? QString() : m_lastFormat;
    // Stops the shift and rounding control changes below from rebuilding the text through rebuild.
    m_skipParse = true;
    DtShEdit->setValue(0);
    TimeShEdit->setValue(0);
    // Shifts start at zero, so a text without "-s" clears any earlier shift.
    if (o.has(S)) {
        const QString v = o.value(S);
        int i = 0;
        // Reads number-and-unit pairs. Example: "-1D2H" sets -1 days and 2 hours. A later pair for
        // the same row replaces an earlier one, and the spin boxes clamp values outside -999 to
        // 999.
        while (i < v.size()) {
            const int start = i;
            while (i < v.size() && (v.at(i) == QLatin1Char('+') || v.at(i) == QLatin1Char('-') || v.at(i).isDigit()))
                ++i;
            // A number with no unit letter after it ends the scan.
            if (i >= v.size())
                break;
            const QChar unit = v.at(i++);
            qint64 n = 0;
            // A unit with no number before it, or a number the engine cannot read, is skipped.
            if (i - 1 == start || !macro::MacroStrToInt(v.mid(start, i - 1 - start), n))
                continue;
            const int dateRow = QByteArray(kDateUnits, 5).indexOf(char(unit.unicode()));
            const int timeRow = QByteArray(kTimeUnits, 3).indexOf(char(unit.unicode()));
            if (timeRow >= 0) {
                TimeShCombo->setCurrentIndex(timeRow);
                TimeShEdit->setValue(int(n));
            } else {
                // An unknown unit letter falls back to the first date row.
                DtShCombo->setCurrentIndex(qMax(0, dateRow));
                DtShEdit->setValue(int(n));
            }
        }
    }
    qint64 n = 0;
    // Rounding needs a step from 1 to 1440 minutes; any other value turns it off.
    if (round >= 0 && macro::MacroStrToInt(o.value(round), n) && n > 0 && n <= 24 * 60) {
        RoundCheck->setChecked(true);
        // Enabled directly, because toggled does not fire when the rounding check was already on.
        PosRoundCheck->setEnabled(true);
        setRoundStep(int(n));
        PosRoundCheck->setChecked(round == RP);
    } else {
        RoundCheck->setChecked(false);
        PosRoundCheck->setChecked(false);
        PosRoundCheck->setEnabled(false);
    }
    // Taken after every control is set, so compose writes the read shift and rounding exactly as
    // they were until the user changes them.
    m_readShift = shiftState();
    m_readRound = roundState();
    m_skipParse = false;
}

// Shows the engine's output for the current options. The format's meaning is shown only while the
// options still contain the chosen format (ignoring case), so a format typed over in the field
// shows no meaning.
void DateTimeForm::preview()
{
    const QString options = GetParameters();
    PreviewLbl->setText(engineFormat(options, Now()));
    const bool shown = !m_lastFormat.isEmpty() && options.contains(m_lastFormat, Qt::CaseInsensitive);
    const QString words = shown ? formatInWords(m_lastFormat) : QString();
    FormatWordsLbl->setText(words.isEmpty() ? QString() : MacroText(8141).replace(QLatin1String("%s"), words));
}

// A bare format needs compose to add its "-f"; any other text is the field exactly as it stands.
QString DateTimeForm::GetParameters() { return m_bareFormat ? compose() : FormatEdit->text(); }

// A new command starts on the first preset. Otherwise the text is read back and rebuilt; with
// nothing changed, each read segment is written again as it stood.
void DateTimeForm::SetParameters(const QString& options)
{
    if (options.isEmpty()) {
        FormatList->setCurrentRow(0);
        rebuild(true);
        return;
    }
    // typed is false here, so a stored text with no option word is not turned into a format.
    readBack(options);
    rebuild(false);
}

} // namespace macrodialogs
