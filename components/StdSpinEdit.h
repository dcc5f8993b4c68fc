#pragma once
// The integer input of the property pages and macro dialogs: an edit with
// an arrow pair beside it, a range, a default for empty or invalid text,
// and larger steps while Ctrl (SpeedIncrement), Shift (ExtraSpeedIncrement)
// or both (SuperSpeedIncrement) are held, for the arrows, the arrow keys
// and the mouse wheel alike. Page Up / Page Down go to Max / Min.
// Arithmetic is done in 64 bits and clamped, so steps near the ends of
// the 32-bit range stop at the end instead of wrapping.
#include <QWidget>

class QLineEdit;
class QToolButton;

class SpinEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Position READ Position WRITE SetPosition NOTIFY changed)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int DefaultValue READ DefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int Position() const;
    void SetPosition(qint64 value);
    int Min() const { return fMin; }
    void SetMin(int value);
    int Max() const { return fMax; }
    void SetMax(int value);
    int DefaultValue() const { return fDefault; }
    void SetDefaultValue(int value);
    int Increment() const { return fIncrement; }
    void SetIncrement(int value) { fIncrement = value; }
    int SpeedIncrement = 10;
    int ExtraSpeedIncrement = 100;
    int SuperSpeedIncrement = 1000;
    QColor EditColor() const;
    void SetEditColor(const QColor& c);

    // One step up or down with the extra step of the given modifiers.
    void Step(bool up, Qt::KeyboardModifiers modifiers);
    // What the user last typed into the field, as typed: an empty or
    // out-of-range text before the field put a value in its place. False
    // once the value came otherwise (a step, SetPosition).
    bool TypedText(QString* text) const
    {
        if (fTypedKept && text) *text = fTyped;
        return fTypedKept;
    }
    QLineEdit* Edit() const { return fEdit; }
    QToolButton* UpButton() const { return fUp; }
    QToolButton* DownButton() const { return fDown; }

    // The design size, so that layouts give the edit room for its digits.
    QSize sizeHint() const override { return {121, height()}; }
    QSize minimumSizeHint() const override { return {48, height()}; }

Q_SIGNALS:
    void changed();
    void mouseEntered();
    void mouseLeft();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    qint64 ExtraStep(Qt::KeyboardModifiers m) const;
    qint64 TextValue() const; // the text as a number, DefaultValue when it is none (unclamped)
    void EditChange();
    void EditExit();
    void showValue(qint64 value);
    void LayoutParts();
    QString fTyped;
    bool fTypedKept = false;
    QLineEdit* fEdit;
    QToolButton* fUp;
    QToolButton* fDown;
    int fMin = 0;
    int fMax = 2147483647;
    int fDefault = 0;
    int fIncrement = 1;
    int fHover = 0;
};
