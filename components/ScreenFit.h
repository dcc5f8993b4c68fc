#pragma once
// Keeps the windows the program places itself on the screen: a window goes
// inside the work area (the screen less its panels and docks) of the screen
// it stands on most, made no larger than that area. One helper for every
// such window: the macro windows, the log viewer, the dialogs, the balloons.
#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

// The index of the rectangle of the list a rectangle belongs to: the one it
// overlaps most, else the one nearest to its top-left corner; -1 for an
// empty list.
qsizetype NearestRect(const QList<QRect>& rects, const QRect& rect);

// The work area a rectangle belongs to (NearestRect); a null rectangle for
// an empty list.
QRect WorkAreaFor(const QRect& rect, const QList<QRect>& workAreas);

// A window's frame rectangle made to fit its work area: no larger than it,
// and moved inside it (the top-left corner wins when it cannot fit).
QRect FitInWorkArea(const QRect& frame, const QList<QRect>& workAreas);

// The client rectangle of a window whose frame adds margins, fitted so that
// the whole frame lies inside the work area.
QRect FitClientInWorkArea(const QRect& client, const QMargins& frame, const QList<QRect>& workAreas);

// The work areas of the screens, the primary first.
QList<QRect> ScreenWorkAreas();

// Moves (and, when it is larger, shrinks) a top-level window so that it lies
// inside the work area of its screen now.
void FitOnScreen(QWidget* window);

// The same at every showing and whenever the window grows while shown, also
// once the window manager has put its frame around it.
void KeepOnScreen(QWidget* window);
