#include "mainwindow/WindowPlacement.h"

#include "components/ScreenFit.h"

#include <cmath>

TWindowLimits TWindowLimits::Scaled(double s) const
{
    TWindowLimits r;
    r.MinWidth = int(MinWidth * s);
    r.MinHeight = int(MinHeight * s);
    r.MinRightWidth = int(MinRightWidth * s);
    r.DefaultWidth = int(DefaultWidth * s);
    r.DefaultHeight = int(DefaultHeight * s);
    return r;
}

QRect FitToScreen(const QRect& geometry, const QRect& available)
{
    return FitInWorkArea(geometry, {available});
}

int SplitterPaneWidth(int windowWidth, double mainSplitter)
{
    return int(std::ceil(windowWidth * mainSplitter / 100.0));
}
