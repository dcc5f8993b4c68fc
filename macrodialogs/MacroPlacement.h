#pragma once
// Where a run-time macro window goes: beside the text caret of the target
// window when the caret is known and lies inside it, else by the placement
// mode (the program uses the mouse pointer), kept inside the work area of
// the nearest screen; a position the user saved wins while it is still on a
// screen.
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
    QList<QRect> workAreas; // one per screen, the primary first
    // The frame of the target's top-level owner; null: none (the desktop).
    QRect rootOwner;
    // Whole screens, in the order of workAreas (empty: the work areas).
    QList<QRect> screens;
    // The tray icon's rectangle; null when unknown.
    QRect trayArea;
};

// Placement modes when no caret is usable.
enum PlacementMode {
    PlaceOwnerCentre = 1,   // centre of the target's top-level owner
    PlaceWorkAreaCentre = 2, // centre of the primary work area
    PlaceScreenCentre = 3,  // centre of the work area of the target's screen
    PlaceAtPointer = 4,     // the mouse pointer (the program's mode)
    PlaceStoredPopup = 5,   // where the user last moved the popup
    // any other value: beside the tray icon
};

// A usable caret: no coordinate 0, inside the desktop and the window.
bool IsCaretRectInWindow(const QRect& caret, const QRect& window, const QRect& desktop);

// The point beside the tray icon a menu opens at; collapse makes the
// rectangle a point.
QRect NotifyAreaPoint(const QRect& tray, const QList<QRect>& screens, const QRect& primaryWorkArea, bool collapse);

class MacroPlacement {
public:
    // The rectangle a popup or macro window is placed at. A good caret is
    // remembered and serves once more when the next one is unusable.
    QRect PopupPlacementRect(const PlacementScene& scene);
    // Top-left of a window of frame size; usedSaved tells whether the saved
    // position was taken. titleHeight: caption and frame above the client.
    QPoint PlaceMacroWindow(const QSize& frame, int titleHeight, const std::optional<QPoint>& saved,
                            const PlacementScene& scene, bool* usedSaved);
    void ResetCaretCache() { m_lastCaret = QRect(); }
    // Where the user moved the caret popup menu to (mode 5).
    void SetStoredPopupRect(const QRect& r) { m_storedPopup = r; }

    int Mode = PlaceAtPointer;

private:
    QRect byMode(const PlacementScene& scene) const;
    QRect m_lastCaret;
    std::optional<QRect> m_storedPopup;
};

} // namespace macrodialogs
