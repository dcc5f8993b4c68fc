#pragma once
// The caret marker ("-drawcaret"): a small frame drawn around the text
// caret of the window the user types in, so the place the program found
// can be seen. It never takes the focus and lets every click through.
#include <QColor>
#include <QRect>
#include <QWidget>

class CaretMarker : public QWidget {
    Q_OBJECT
public:
    // size: the frame's thickness in pixels (1 to 255).
    explicit CaretMarker(int size);
    // Shows the marker around a caret rectangle (screen coordinates, Qt's
    // pixels); an empty rectangle hides it.
    void MarkCaret(const QRect& caret);
    int FrameSize() const { return size_; }
    static QColor Colour() { return QColor(0xff, 0xc8, 0x41); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int size_;
};
