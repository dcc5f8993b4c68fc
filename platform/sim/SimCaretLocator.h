/*
 * Answers caret, pointer and window-frame queries from maps and a point that a test fills in, and
 * counts caret queries.
 */
#pragma once
// Scripted caret, pointer and window frames for tests.
#include "platform/CaretLocator.h"

#include <QMap>

namespace platform {

class SimCaretLocator : public CaretLocator {
public:
    std::optional<QRect> accessibleCaret(WindowId w) override
    {
        ++caretQueries;
        return carets.contains(w) ? std::optional<QRect>(carets.value(w)) : std::nullopt;
    }
    std::optional<QPoint> pointer() override { return pointerAt; }
    std::optional<QRect> windowRect(WindowId w) override
    {
        return frames.contains(w) ? std::optional<QRect>(frames.value(w)) : std::nullopt;
    }

    QMap<WindowId, QRect> carets;
    QMap<WindowId, QRect> frames;
    std::optional<QPoint> pointerAt;
    // Raised by every accessibleCaret call, whether or not a caret is set for that window.
    int caretQueries = 0;
};

} // namespace platform
