/*
 * The dialog holds an allowed-character list in two parts: a line edit for ordinary characters and
 * two flags for Tab and Enter, shown as checkable buttons. SetChars splits an incoming string into
 * these parts, and Chars joins them again. A key filter on the edit makes Enter and Tab flip their
 * flags. Layout positions the children by hand, fixes the window size, and runs at show and on
 * density changes.
 */
#include "components/CharsSelectDlg.h"
#include "ui_CharsSelectDlg.h"

#include <QKeyEvent>

TCharsSelectDlg::TCharsSelectDlg(QWidget* parent) : TDpiForm(parent), ui(std::make_unique<Ui::TCharsSelectDlg>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ui->CharsEdit->installEventFilter(this);
    // Clicking either button flips its flag, and UpdateButtons mirrors the flag into the checked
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

TCharsSelectDlg::~TCharsSelectDlg() = default;
QLabel* TCharsSelectDlg::PromtLbl() const { return ui->PromtLbl; }
QLineEdit* TCharsSelectDlg::CharsEdit() const { return ui->CharsEdit; }
QToolButton* TCharsSelectDlg::TabBtn() const { return ui->TabBtn; }
QToolButton* TCharsSelectDlg::EnterBtn() const { return ui->EnterBtn; }

void TCharsSelectDlg::SetChars(const QString& value)
{
    QString text;
    // The flags are reset so that a string without control characters switches both off. Several
    // '\t' or '\r' characters count as one: "x\ry\r" gives edit text "xy" with Enter on.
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

QString TCharsSelectDlg::Chars() const
{
    // The output order is fixed as Tab, '\r', then the edit text, so "p\rq" comes back as "\rpq".
    QString r;
    if (TabOn)
        r += QLatin1Char('\t');
    if (EnterOn)
        r += QLatin1Char('\r');
    return r + ui->CharsEdit->text();
}

void TCharsSelectDlg::UpdateButtons()
{
    ui->TabBtn->setChecked(TabOn);
    ui->EnterBtn->setChecked(EnterOn);
}

bool TCharsSelectDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui->CharsEdit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Ctrl+Enter is checked first and accepts. Then plain Enter toggles its flag, Enter with
        // any other modifier is dropped, and unmodified Tab toggles its flag while Shift+Tab
        // passes through to move the focus.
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
    return TDpiForm::eventFilter(o, e);
}

bool TCharsSelectDlg::focusNextPrevChild(bool next)
{
    // Tab in the edit toggles the [Tab] button (the filter sees it first on
    // most platforms; this catches the path through the dialog's focus chain).
    if (next && ui->CharsEdit->hasFocus() && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        TabOn = !TabOn;
        UpdateButtons();
        return true;
    }
    return TDpiForm::focusNextPrevChild(next);
}

void TCharsSelectDlg::showEvent(QShowEvent* e)
{
    // Laying out before the base show avoids a first paint at the old geometry, and the edit gets
    // the initial focus.
    Layout();
    ui->CharsEdit->setFocus();
    TDpiForm::showEvent(e);
}

void TCharsSelectDlg::Layout()
{
    // With S as identity, the row is 281 wide and the window 305 wide.
    const int left = S(12), w = S(281);
    ui->PromtLbl->setGeometry(left, S(12), w, ui->PromtLbl->heightForWidth(w));
    const int top = ui->PromtLbl->geometry().bottom() + 1 + S(6), h = std::max(S(23), ui->CharsEdit->sizeHint().height());
    const int tabW = std::max(S(50), ui->TabBtn->sizeHint().width()),
              enterW = std::max(S(55), ui->EnterBtn->sizeHint().width());
    ui->TabBtn->setGeometry(left, top, tabW, h);
    ui->EnterBtn->setGeometry(left + tabW + S(4), top, enterW, h);
    // The edit's left edge follows the two buttons plus S(4) and S(4) gaps. With widths 50 and 55
    // it starts at 125 and is 168 wide.
    const int editLeft = left + tabW + enterW + S(8);
    ui->CharsEdit->setGeometry(editLeft, top, left + w - editLeft, h);
    // Client height: the edit's bottom + the buttons' height + S(24), the buttons halfway.
    const int bw = S(75), bh = S(25), btop = top + h + S(12);
    // The OK and Cancel pair is right-aligned under the row, OK left of Cancel with an S(6) gap.
    ui->CancelBtn->setGeometry(left + w - bw, btop, bw, bh);
    ui->OKBtn->setGeometry(left + w - 2 * bw - S(6), btop, bw, bh);
    // The total height is btop + bh + S(12), so the margin under the buttons equals the S(12) gap
    // above them.
    setFixedSize(left + w + S(12), top + h + bh + S(24));
}
