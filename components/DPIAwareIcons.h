#pragma once
// Screen density for windows and icons.
//
// Layout values of the program's windows are design pixels at 96 pixels per
// inch; S(x) scales them to the window's density. Qt already multiplies by
// the device-pixel ratio, so the density used here is the screen's logical
// DPI (fonts and gaps grow together). Icons are picked from multi-size icon
// files (.ico) by the size that suits the density times the device-pixel
// ratio, so they stay sharp on every screen.
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <functional>

class QScreen;
class QWindow;

// Integer multiply-then-divide, rounded to the nearest (half away from zero).
int MulDiv(int number, int numerator, int denominator);

// Icon edge length in pixels for a density: 16/20/24/32/40/48, doubled for large.
int IconSizeForDpi(int dpi, bool large);

// Picks the image of an icon file whose height is Size and whose colour
// depth equals Depth, else the deepest image of that height not deeper than
// Depth. A null image when nothing fits or the data is not an icon file.
QImage LoadIconForSize(const QByteArray& icoData, int size, int depth);
// The same for an icon file by name (a Qt resource ":/..." or a path).
QImage LoadIconFileForSize(const QString& fileName, int size, int depth);
// The image for a density (LoadIconForSize at IconSizeForDpi).
QImage LoadDpiIcon(const QString& fileName, int dpi, int depth = 32, bool large = false);
// All images of an icon file as one QIcon, so Qt picks the size it draws.
QIcon LoadMultiSizeIcon(const QString& fileName);

// The program's icons. An icon is taken from the desktop's icon theme by
// its freedesktop name where the theme has it, else from the program's own
// drawings (":/icons/<name>.svg"), which cover every icon the program uses,
// so the windows look complete without any theme. Without a theme named by
// the desktop, an installed common theme (Adwaita, Breeze) is used.
QIcon ThemedIcon(const QString& themeName, const QString& ownName);
// The program's own drawing of that name (null when there is none).
QIcon OwnIcon(const QString& name);
bool HasOwnIcon(const QString& name);

// Where a badge sits on the icon it marks.
enum class BadgeCorner { BottomRight, BottomLeft, TopRight };
struct IconBadge {
    QIcon icon;
    BadgeCorner corner = BadgeCorner::BottomRight;
};
// An icon with small badges over its corners (a state such as read-only or
// password), drawn at the size asked for, so it stays sharp at any scale.
// faded: the base is drawn greyed (an item that is switched off).
QIcon OverlaidIcon(const QIcon& base, const QList<IconBadge>& badges, bool faded);

// The logical density of a screen (96 when there is none).
int ScreenDpi(const QScreen* screen);
// Density for icons of a widget: logical DPI times the device-pixel ratio.
int IconDpi(const QWidget* widget);

// Base of the program's dialogs: keeps the density the window was laid out
// for (PixelsPerInch), follows the screen it is on, and rescales itself and
// its controls' size limits when the density changes.
class ScaledForm : public QDialog {
    Q_OBJECT
public:
    explicit ScaledForm(QWidget* parent = nullptr, Qt::WindowFlags f = {});

    int PixelsPerInch() const { return fPixelsPerInch; }
    // Applies a density change (as when the window moves to another screen).
    void SetPixelsPerInch(int dpi);
    bool DPIChanging() const { return fDPIChanging; }
    // A design value scaled to the current density.
    int S(int x) const { return MulDiv(x, fPixelsPerInch, 96); }

    std::function<void(QWidget* sender, int oldDpi, int newDpi)> OnDPIChange;

protected:
    void showEvent(QShowEvent* e) override;
    // Called after a density change so that the window lays itself out again.
    virtual void DensityChanged() {}

private:
    void followScreen();
    int fPixelsPerInch = 96;
    bool fDPIChanging = false;
    QPointer<QScreen> fScreen;
    QPointer<QWindow> fWatchedWindow;
};

// Scale a design value for any widget's screen.
int ScaleForWidget(const QWidget* w, int x);
