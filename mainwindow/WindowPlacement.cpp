#include "mainwindow/WindowPlacement.h"

#include <QSize>

#include <algorithm>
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

QSize DefaultWindowSize(const TWindowLimits& scaled, int contentWidth, const QSize& available)
{
    QSize size(std::max({scaled.DefaultWidth, scaled.MinWidth, contentWidth}),
               std::max(scaled.DefaultHeight, scaled.MinHeight));
    if (!available.isEmpty())
        size = size.boundedTo(available);
    return size;
}
