#pragma once
// Hit test of a control, for the windows that ask which control lies under
// a point. Main thread only (it reads the control).
#include <QPoint>

class QWidget;

// Point (in the parent's coordinates) lies within the control's bounds; with
// OnlyDisabled, false for an enabled control.
bool PointInControl(const QWidget* Control, const QPoint& Point, bool OnlyDisabled);
