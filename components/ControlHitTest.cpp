/*
 * Checks a control's geometry rectangle against a point; a null control never hits.
 */
#include "components/ControlHitTest.h"

#include <QWidget>

bool PointInControl(const QWidget* Control, const QPoint& Point, bool OnlyDisabled)
{
    if (!Control)
        return false;
    if (OnlyDisabled && Control->isEnabled())
        return false;
    return Control->geometry().contains(Point);
}
