#pragma once
// Where a run-time macro window goes: beside the text caret of the target
// window when the caret is known and lies inside it, else at the mouse
// pointer (the placement mode the program uses), kept inside the work area
// of the nearest screen; a position the user saved wins while it is still
// on a screen.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace macrodialogs {

struct PlacementScene {
    QRect caret;  // of the target window, screen coordinates; null when unknown
    QRect target; // the target window's frame
    QPoint cursor;
    QList<QRect> workAreas; // one per screen
};

// A usable caret: no coordinate 0, inside the desktop and the window.
bool IsCaretRectInWindow(const QRect& caret, const QRect& window, const QRect& desktop);

class TMacroPlacement {
public:
    // The rectangle a popup or macro window is placed at (mode 4: the mouse
    // pointer when no caret is usable). A good caret is remembered and
    // serves once more when the next one is unusable.
    QRect PopupPlacementRect(const PlacementScene& scene);
    // Top-left of a window of frame size; usedSaved tells whether the saved
    // position was taken. titleHeight: caption and frame above the client.
    QPoint PlaceMacroWindow(const QSize& frame, int titleHeight, const std::optional<QPoint>& saved,
                            const PlacementScene& scene, bool* usedSaved);
    void ResetCaretCache() { m_lastCaret = QRect(); }

private:
    QRect m_lastCaret;
};

} // namespace macrodialogs
