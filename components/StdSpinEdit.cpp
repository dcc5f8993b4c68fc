/*
 * Builds an integer input from a QLineEdit with two auto-repeating QToolButtons laid out to its
 * right. TextValue parses the text, Position clamps it to the range, and showValue writes a
 * clamped value back. Buttons, arrow keys and the wheel all go through Step, which adds ExtraStep
 * for the held modifiers and emits changed. Key presses on the edit are filtered so that only
 * digits and a leading minus reach it. Empty text becomes the default at once, and leaving the
 * edit rewrites invalid or out-of-range text.
 */
#include "components/StdSpinEdit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <QRegularExpression>
#include <cmath>
#include <limits>

SpinEdit::SpinEdit(QWidget* parent) : QWidget(parent)
{
    fEdit = new QLineEdit(this);
    fEdit->setObjectName(QStringLiteral("Edit"));
    fUp = new QToolButton(this);
    fDown = new QToolButton(this);
    fUp->setObjectName(QStringLiteral("UpBtn"));
    fDown->setObjectName(QStringLiteral("DownBtn"));
    // The buttons take no focus, so clicking them leaves the caret in the edit; the filter counts
    // hovering over them.
    for (QToolButton* b : {fUp, fDown}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->installEventFilter(this);
    }
    fUp->setArrowType(Qt::UpArrow);
    fDown->setArrowType(Qt::DownArrow);
    fEdit->installEventFilter(this);
    setFocusProxy(fEdit);
    setFocusPolicy(Qt::StrongFocus);
    // clicked carries no modifiers, so they are queried when the click arrives.
    connect(fUp, &QToolButton::clicked, this, [this] { Step(true, QGuiApplication::queryKeyboardModifiers()); });
    connect(fDown, &QToolButton::clicked, this, [this] { Step(false, QGuiApplication::queryKeyboardModifiers()); });
    connect(fEdit, &QLineEdit::textChanged, this, [this] { EditChange(); });
    connect(fEdit, &QLineEdit::editingFinished, this, [this] { EditExit(); });
    // textEdited fires only for user edits, not for setText, so fTyped keeps the typed text (even
    // an empty one) after EditChange or EditExit replace it.
    connect(fEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        fTyped = text;
        fTypedKept = true;
    });
    fEdit->setText(QString::number(fDefault));
    const int h = fEdit->sizeHint().height();
    setFixedHeight(h);
    // 121 matches the width sizeHint reports.
    resize(121, h);
    LayoutParts();
}

qint64 SpinEdit::TextValue() const
{
    bool ok = false;
    const QString t = fEdit->text().trimmed();
    qint64 v = t.toLongLong(&ok);
    if (!ok) {
        // Digits beyond 64 bits still count as "very large" (or very small), not as invalid.
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
        // Digits too long for 64 bits clamp later, e.g. "99999999999999999999" gives max and so
        // fMax; "abc" or a lone "-" gives fDefault.
        if (digits.match(t).hasMatch())
            return t.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                  : std::numeric_limits<qint64>::max();
        return fDefault;
    }
    return v;
}

int SpinEdit::Position() const
{
    // The clamp keeps the value within the int bounds fMin..fMax, so the cast never truncates.
    return int(std::clamp<qint64>(TextValue(), fMin, fMax));
}

void SpinEdit::SetPosition(qint64 value)
{
    fTypedKept = false;
    showValue(value);
}

void SpinEdit::showValue(qint64 value)
{
    const QString t = QString::number(std::clamp<qint64>(value, fMin, fMax));
    // Unchanged text is not set again, which avoids another textChanged and changed.
    if (t != fEdit->text())
        fEdit->setText(t);
}

void SpinEdit::SetMin(int value)
{
    // A minimum above the maximum is ignored, keeping fMin <= fMax; the text and default are then
    // pulled into range.
    if (value > fMax)
        return;
    fMin = value;
    if (TextValue() < fMin)
        SetPosition(fMin);
    if (fDefault < fMin)
        fDefault = fMin;
}

void SpinEdit::SetMax(int value)
{
    if (value < fMin)
        return;
    fMax = value;
    if (TextValue() > fMax)
        SetPosition(fMax);
    if (fDefault > fMax)
        fDefault = fMax;
}

void SpinEdit::SetDefaultValue(int value)
{
    if (value < fMin || value > fMax)
        return;
    fDefault = value;
}

QColor SpinEdit::EditColor() const
{
    return fEdit->palette().color(QPalette::Base);
}

void SpinEdit::SetEditColor(const QColor& c)
{
    QPalette p = fEdit->palette();
    p.setColor(QPalette::Base, c);
    fEdit->setPalette(p);
}

qint64 SpinEdit::ExtraStep(Qt::KeyboardModifiers m) const
{
    const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
    qint64 target = fIncrement;
    if (ctrl && shift)
        target = SuperSpeedIncrement;
    else if (shift)
        target = ExtraSpeedIncrement;
    else if (ctrl)
        target = SpeedIncrement;
    else
        return 0;
    // Distance from fIncrement to the modifier's increment: with fIncrement 1 and Ctrl, target 10
    // gives 9 and Step moves by 10; with fIncrement 50 it gives 40 and Step moves by 90.
    return std::llabs(target - qint64(fIncrement));
}

void SpinEdit::Step(bool up, Qt::KeyboardModifiers modifiers)
{
    const qint64 delta = qint64(fIncrement) + ExtraStep(modifiers);
    // Summed in 64 bits and clamped by SetPosition, so at fMax 2147483647 a step of 1000 stops at
    // the maximum.
    SetPosition(qint64(Position()) + (up ? delta : -delta));
    Q_EMIT changed();
}

void SpinEdit::EditChange()
{
    if (fEdit->text().isEmpty())
        fEdit->setText(QString::number(fDefault)); // raises the change again, with text
    else
        Q_EMIT changed();
}

void SpinEdit::EditExit()
{
    const QString t = fEdit->text();
    bool ok = false;
    t.trimmed().toLongLong(&ok);
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    // With range 0..100, "250" becomes "100" and overflowing digits become the nearer bound;
    // non-numeric text reverts to fDefault.
    if (!ok && !digits.match(t.trimmed()).hasMatch())
        showValue(fDefault);
    else if (TextValue() < fMin || TextValue() > fMax)
        showValue(TextValue());
}

bool SpinEdit::eventFilter(QObject* o, QEvent* e)
{
    if (o == fEdit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Up:
            Step(true, k->modifiers());
            return true;
        case Qt::Key_Down:
            Step(false, k->modifiers());
            return true;
        case Qt::Key_PageUp:
            SetPosition(fMax);
            return true;
        case Qt::Key_PageDown:
            SetPosition(fMin);
            return true;
        default:
            break;
        }
        const QString text = k->text();
        // Only a single printable character typed without Ctrl or Alt is checked, so shortcuts and
        // editing keys pass.
        if (text.size() == 1 && text[0].isPrint() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const QChar c = text[0];
            // A minus is let through only where it would land at index 0.
            const bool minusAtStart = c == QLatin1Char('-') &&
                                      (fEdit->hasSelectedText() ? fEdit->selectionStart() : fEdit->cursorPosition()) == 0;
            if (!c.isDigit() && !minusAtStart)
                return true; // swallowed
            // isDigit also accepts digits of other scripts, which toLongLong would not read.
            if (c.isDigit() && c.unicode() > '9')
                return true; // digits of other scripts
        }
    } else if (e->type() == QEvent::Enter && (o == fEdit || o == fUp || o == fDown)) {
        // Counts how many of the three children the mouse is in, so moving between them emits
        // nothing.
        if (fHover++ == 0)
            Q_EMIT mouseEntered();
    } else if (e->type() == QEvent::Leave && (o == fEdit || o == fUp || o == fDown)) {
        if (fHover > 0 && --fHover == 0)
            Q_EMIT mouseLeft();
    }
    return QWidget::eventFilter(o, e);
}

void SpinEdit::wheelEvent(QWheelEvent* e)
{
    const int dy = e->angleDelta().y();
    if (dy != 0)
        Step(dy > 0, e->modifiers());
    e->accept();
}

void SpinEdit::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        fEdit->setEnabled(isEnabled());
        fUp->setEnabled(isEnabled());
        fDown->setEnabled(isEnabled());
    }
}

void SpinEdit::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    fEdit->setFocus();
}

void SpinEdit::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutParts();
}

void SpinEdit::LayoutParts()
{
    const int h = height();
    // Buttons are 17/21 of the height wide: h 21 gives 17, h 25 gives ceil(20.24) = 21.
    const int udWidth = int(std::ceil(h * 17.0 / 21.0));
    fEdit->setGeometry(0, 0, std::max(0, width() - udWidth), h);
    fUp->setGeometry(width() - udWidth, 0, udWidth, h / 2);
    // The down button takes the odd pixel: h 21 gives 10 up and 11 down.
    fDown->setGeometry(width() - udWidth, h / 2, udWidth, h - h / 2);
}
