#pragma once
// Base of the balloon windows: a borderless, always-on-top window in the
// shape of a speech balloon whose tail points at an anchor, plus the pure
// placement rules that choose the tail's side and the window's position.
#include "components/DPIAwareIcons.h"

#include <QRect>

// The side the tail leaves from, then the end of that side.
enum BalloonPlacement {
    bpTopLeft = 0, bpLeftTop, bpTopRight, bpRightTop, bpBottomLeft, bpLeftBottom, bpBottomRight, bpRightBottom, bpNone
};

// Which launcher places the balloon (the left edge differs a little).
enum class BalloonAnchorKind { WizardCheckBox, WizardControl, WizardRect, Help };

// The tail position for an anchor whose top-left is p: right of the work
// area flips it to the right end, above the work area's top flips it to the top side.
BalloonPlacement ChooseBalloonPosition(QPoint p, int anchorWidth, QSize balloon, const QRect& workArea,
                                       BalloonAnchorKind kind);
// The window's top-left for a tail position (size after the layout).
QPoint BalloonOrigin(BalloonPlacement pos, const QRect& anchor, QSize balloon, int indent, BalloonAnchorKind kind);

class BalloonForm : public ScaledForm {
    Q_OBJECT
public:
    explicit BalloonForm(QWidget* parent = nullptr);
    BalloonPlacement BalloonPosition() const { return fPosition; }
    void SetBalloonPosition(BalloonPlacement p);
    int BalloonIndent() const { return S(15); }
    bool TailAtBottom() const { return fPosition == bpBottomLeft || fPosition == bpBottomRight; }
    // Lays the balloon out for its tail position.
    virtual void UpdateUI() = 0;
    // Re-cuts the window's outline after a size change.
    void ApplyShape();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void DensityChanged() override { UpdateUI(); }
    // The balloon's outline in window coordinates.
    QPainterPath Outline() const;
    int ContentTop(int y) const { return TailAtBottom() ? S(y) : BalloonIndent() + S(y); }
    int TailSpace() const { return TailAtBottom() ? BalloonIndent() : 0; }

private:
    BalloonPlacement fPosition = bpBottomLeft;
};
