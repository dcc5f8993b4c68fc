/*
 * The dialog edits a character list: printable characters go in a line edit, and Tab and Enter are
 * kept as two flags shown on checkable buttons. SetChars splits a string into those parts, and
 * Chars rebuilds it. A key filter on the edit turns Enter and Tab into toggles instead of typing
 * or focus moves. Layout places every child by hand and fixes the size; it runs on each show and
 * on density changes.
 */
#include "components/CharacterSelectDialog.h"
#include "ui_CharacterSelectDialog.h"

#include <QKeyEvent>

CharacterSelectDialog::CharacterSelectDialog(QWidget* parent) : ScaledForm(parent), ui(std::make_unique<Ui::CharacterSelectDialog>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ui->CharsEdit->installEventFilter(this);
    // A button click flips the flag, and UpdateButtons then writes the flag back as the checked
    // state.
    connect(ui->TabBtn, &QToolButton::clicked, this, [this] {
        TabOn = !TabOn;
        UpdateButtons();
    });
    connect(ui->EnterBtn, &QToolButton::clicked, this, [this] {
        EnterOn = !EnterOn;
        UpdateButtons();
    });
}

CharacterSelectDialog::~CharacterSelectDialog() = default;
QLabel* CharacterSelectDialog::PromtLbl() const { return ui->PromtLbl; }
QLineEdit* CharacterSelectDialog::CharsEdit() const { return ui->CharsEdit; }
QToolButton* CharacterSelectDialog::TabBtn() const { return ui->TabBtn; }
QToolButton* CharacterSelectDialog::EnterBtn() const { return ui->EnterBtn; }

void CharacterSelectDialog::SetChars(const QString& value)
{
    QString text;
    // Both flags are reset first, so a list without '\r' or '\t' turns the buttons off. Repeated
    // tabs or returns set the same flag once: "ab\t\r\tc" gives edit text "abc" with both buttons
    // on.
    TabOn = EnterOn = false;
    for (QChar c : value) {
        if (c == QLatin1Char('\r'))
            EnterOn = true;
        else if (c == QLatin1Char('\t'))
            TabOn = true;
        else
            text += c;
    }
    ui->CharsEdit->setText(text);
    UpdateButtons();
}

QString CharacterSelectDialog::Chars() const
{
    // The rebuilt string always puts Tab first, then '\r', then the edit text. A round trip of
    // "a\tb" therefore returns "\tab".
    QString r;
    if (TabOn)
        r += QLatin1Char('\t');
    if (EnterOn)
        r += QLatin1Char('\r');
    return r + ui->CharsEdit->text();
}

void CharacterSelectDialog::UpdateButtons()
{
    ui->TabBtn->setChecked(TabOn);
    ui->EnterBtn->setChecked(EnterOn);
}

bool CharacterSelectDialog::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui->CharsEdit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Enter with Ctrl accepts the dialog. Plain Enter toggles the Enter flag, Enter with
        // Shift, Alt or Meta is swallowed, and only Tab with no modifiers toggles the Tab flag;
        // Shift+Tab passes on and moves the focus backwards.
        if (enter && (k->modifiers() & Qt::ControlModifier)) {
            accept();
            return true;
        }
        if (enter && !(k->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))) {
            EnterOn = !EnterOn;
            UpdateButtons();
            return true;
        }
        if (enter)
            return true; // never typed into the edit
        if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier) {
            TabOn = !TabOn;
            UpdateButtons();
            return true;
        }
    }
    return ScaledForm::eventFilter(o, e);
}

bool CharacterSelectDialog::focusNextPrevChild(bool next)
{
    // Tab in the edit toggles the [Tab] button (the filter sees it first on
    // most platforms; this catches the path through the dialog's focus chain).
    if (next && ui->CharsEdit->hasFocus() && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        TabOn = !TabOn;
        UpdateButtons();
        return true;
    }
    return ScaledForm::focusNextPrevChild(next);
}

void CharacterSelectDialog::showEvent(QShowEvent* e)
{
    // Layout runs before the base show, so the first paint already has its final geometry, and
    // typing starts in the edit.
    Layout();
    ui->CharsEdit->setFocus();
    ScaledForm::showEvent(e);
}

void CharacterSelectDialog::Layout()
{
    // When S returns its argument, the dialog is 12 + 281 + 12 = 305 wide.
    const int left = S(12), w = S(281);
    ui->PromtLbl->setGeometry(left, S(12), w, ui->PromtLbl->heightForWidth(w));
    const int top = ui->PromtLbl->geometry().bottom() + 1 + S(6), h = std::max(S(23), ui->CharsEdit->sizeHint().height());
    const int tabW = std::max(S(50), ui->TabBtn->sizeHint().width()),
              enterW = std::max(S(55), ui->EnterBtn->sizeHint().width());
    ui->TabBtn->setGeometry(left, top, tabW, h);
    ui->EnterBtn->setGeometry(left + tabW + S(4), top, enterW, h);
    // The edit fills what is left of the row. With the minimum button widths, editLeft = 12 + 50 +
    // 55 + 8 = 125 and its width is 12 + 281 - 125 = 168.
    const int editLeft = left + tabW + enterW + S(8);
    ui->CharsEdit->setGeometry(editLeft, top, left + w - editLeft, h);
    // Client height: the edit's bottom + the buttons' height + S(24), the buttons halfway.
    const int bw = S(75), bh = S(25), btop = top + h + S(12);
    // Cancel is right-aligned to the label's width, and OK sits to its left with an S(6) gap.
    ui->CancelBtn->setGeometry(left + w - bw, btop, bw, bh);
    ui->OKBtn->setGeometry(left + w - 2 * bw - S(6), btop, bw, bh);
    // Since btop + bh + S(12) equals top + h + bh + S(24), the bottom margin matches the S(12) gap
    // above the buttons.
    setFixedSize(left + w + S(12), top + h + bh + S(24));
}
