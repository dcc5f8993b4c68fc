/*
 * The message dialog has a check box and a row of up to six buttons. Five of the buttons end the
 * dialog with a result through done(), and their captions come from translations. Layout runs on
 * every show: it measures the message at its natural width, wraps it at a maximum width, widens
 * the window for the check box text, the visible buttons and a minimum width, and then packs the
 * buttons from the right. The custom button is the exception and sits at the left edge.
 */
#include "components/CheckBoxMessageDialog.h"
#include "ui_CheckBoxMessageDialog.h"

#include "foundation/Translator.h"

#include <QFontMetrics>
#include <QStyle>

namespace {
// Design metrics at 96 pixels per inch.
constexpr int kMaxMessageWidth = 500, kMinClientWidth = 350, kButtonHeight = 25, kButtonWidth = 75,
              kSideMargin = 27, kButtonGap = 6, kSpacing = 12, kLeft = 12;
// Button captions by kind (texts 811..816 for Yes..Help).
constexpr int kButtonTextBase = 810;
} // namespace

CheckBoxMessageDialog::CheckBoxMessageDialog(QWidget* parent) : ScaledForm(parent), ui(std::make_unique<Ui::CheckBoxMessageDialog>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->MessageLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->MessageLbl->setFocusPolicy(Qt::NoFocus);
    // Help is not in this table, so clicking Help does not end the dialog through these handlers.
    const std::pair<QAbstractButton*, int> results[] = {{ui->YesBtn, mrYes}, {ui->NoBtn, mrNo}, {ui->OkBtn, mrOk},
                                                        {ui->CancelBtn, mrCancel}, {ui->AllBtn, mrAll}};
    for (auto [b, r] : results) {
        const int result = r;
        connect(b, &QAbstractButton::clicked, this, [this, result] { done(result); });
    }
    for (int k = dbYes; k <= dbHelp; ++k) {
        // An empty translation leaves the caption from the form in place.
        const QString t = CompCaption(kButtonTextBase + k);
        if (!t.isEmpty())
            Button(DialogButton(k))->setText(t);
    }
}

CheckBoxMessageDialog::~CheckBoxMessageDialog() = default;

QLabel* CheckBoxMessageDialog::MessageLbl() const { return ui->MessageLbl; }
QCheckBox* CheckBoxMessageDialog::CheckBox() const { return ui->CheckBox; }

// Only the six button kinds map to a widget; any other value gives nullptr.
QAbstractButton* CheckBoxMessageDialog::Button(DialogButton button) const
{
    switch (button) {
    case dbYes: return ui->YesBtn;
    case dbNo: return ui->NoBtn;
    case dbOK: return ui->OkBtn;
    case dbCancel: return ui->CancelBtn;
    case dbAll: return ui->AllBtn;
    case dbHelp: return ui->HelpBtn;
    default: return nullptr;
    }
}

void CheckBoxMessageDialog::SetLabel(const QString& text)
{
    ui->MessageLbl->setText(text);
}

void CheckBoxMessageDialog::SetButtons(DialogButtons buttons)
{
    // Buttons are only shown here, never hidden, so a second call adds to the set.
    for (int k = dbYes; k <= dbHelp; ++k)
        if (buttons & DlgSet(DialogButton(k)))
            Button(DialogButton(k))->setHidden(false);
    // Keyboard order follows the row from left to right.
    QWidget* prev = ui->CheckBox;
    // The tab chain starts at the check box and goes through the visible buttons from Yes to Help.
    for (int k = dbYes; k <= dbHelp; ++k) {
        QWidget* b = Button(DialogButton(k));
        if (!b->isHidden()) {
            setTabOrder(prev, b);
            prev = b;
        }
    }
}

void CheckBoxMessageDialog::SetDefBtn(DialogButton button)
{
    // qobject_cast yields null for nullptr or a non-push button, and then nothing happens.
    if (auto* b = qobject_cast<QPushButton*>(Button(button))) {
        b->setDefault(true);
        b->setFocus();
    }
}

void CheckBoxMessageDialog::SetCustomBtn(DialogButton button, const QString& caption)
{
    QAbstractButton* b = Button(button);
    if (!b)
        return;
    b->setText(caption);
    fCustomBtn = button;
    // The caption's length is kept for Layout, which estimates this button's width as S(7) per
    // character plus S(12). For example, "Details" with S as identity gives 7 × 7 + 12 = 61.
    fCustomChars = int(caption.size());
}

void CheckBoxMessageDialog::reject()
{
    // Esc and the close box answer like the Cancel button, or No when there is no Cancel.
    if (ui->CancelBtn->isHidden() && !ui->NoBtn->isHidden())
        done(mrNo);
    else
        done(mrCancel);
}

void CheckBoxMessageDialog::showEvent(QShowEvent* e)
{
    Layout();
    ScaledForm::showEvent(e);
    raise();
    activateWindow();
}

void CheckBoxMessageDialog::Layout()
{
    const int maxMsg = S(kMaxMessageWidth), minClient = S(kMinClientWidth), btnH = S(kButtonHeight),
              side = S(kSideMargin), gap = S(kButtonGap), spacing = S(kSpacing), left = S(kLeft);
    QLabel* lbl = ui->MessageLbl;
    QCheckBox* cb = ui->CheckBox;

    // The custom button's width comes from its caption estimate. Every other button takes at least
    // the S(75) design width, or its size hint if that is wider.
    auto buttonWidth = [&](int k) {
        if (k == fCustomBtn)
            return fCustomChars * S(7) + S(12);
        return std::max(S(kButtonWidth), Button(DialogButton(k))->sizeHint().width());
    };
    // The label at its own size, without width limits.
    lbl->setWordWrap(false);
    lbl->setMinimumWidth(0);
    lbl->setMaximumWidth(QWIDGETSIZE_MAX);
    QSize natural = lbl->sizeHint();
    // Yes and No at 75 each give 27 + 81 + 81 = 189 when S is identity.
    int buttonsWidth = side;
    for (int k = dbYes; k <= dbHelp; ++k)
        if (!Button(DialogButton(k))->isHidden())
            buttonsWidth += buttonWidth(k) + gap;

    int clientWidth;
    // A 620-wide message exceeds 500, so it wraps at 500 and the window is 527 wide. A 200-wide
    // message gives max(227, needed, 350), so the 350 minimum wins unless the check box or buttons
    // need more.
    if (natural.width() > maxMsg) {
        clientWidth = maxMsg + side;
        lbl->setWordWrap(true);
        lbl->setFixedWidth(maxMsg);
        natural = QSize(maxMsg, lbl->heightForWidth(maxMsg));
    } else {
        // The check box needs its text's width plus the indicator, both margins and S(17).
        const int cbNeeded = cb->fontMetrics().horizontalAdvance(cb->text()) + 2 * left + S(17) +
                             style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, cb);
        const int needed = std::max(cbNeeded, buttonsWidth);
        // Never narrower than the minimum width, also when the check box or the buttons set the width.
        clientWidth = std::max({natural.width() + side, needed, minClient});
    }
    lbl->setGeometry(left, left, natural.width(), natural.height());
    const int cbHeight = std::max(S(17), cb->sizeHint().height());
    // The check box sits S(24) below the message and spans the client width less the side margin.
    cb->setGeometry(left, lbl->geometry().bottom() + 1 + S(24), clientWidth - side, cbHeight);
    // A hidden check box moves the button row up to spacing below the message.
    const int rowTop = cb->isHidden() ? lbl->geometry().bottom() + 1 + spacing : cb->geometry().bottom() + 1 + spacing;
    int right = clientWidth - S(8);
    // Buttons go from Help down to Yes, each placed left of the previous one, so Yes ends up
    // leftmost. The custom button goes to the left edge and takes no room from the right-hand run.
    for (int k = dbHelp; k >= dbYes; --k) {
        QAbstractButton* b = Button(DialogButton(k));
        if (b->isHidden())
            continue;
        const int w = buttonWidth(k);
        if (k == fCustomBtn) {
            b->setGeometry(S(8), rowTop, w, btnH);
            continue;
        }
        b->setGeometry(right - w, rowTop, w, btnH);
        right -= w + gap;
    }
    // The height ends S(8) below the button row, the same margin the row keeps from the right
    // edge.
    setFixedSize(clientWidth, rowTop + btnH + S(8));
}
