#pragma once
// Colour arithmetic of the popup menu's painting. Colours are RGB values
// with red in bits 0-7, green in 8-15 and blue in 16-23 (TColor). Rounding is
// to the nearest integer, ties to even. Pure functions.
#include <QColor>
#include <QtGlobal>

using TColor = quint32;

inline TColor RGBColor(int r, int g, int b) { return TColor(r & 255) | (TColor(g & 255) << 8) | (TColor(b & 255) << 16); }
inline int RedOf(TColor c) { return int(c & 255); }
inline int GreenOf(TColor c) { return int((c >> 8) & 255); }
inline int BlueOf(TColor c) { return int((c >> 16) & 255); }
TColor FromQColor(const QColor& c);
QColor ToQColor(TColor c);

TColor BlendColors(TColor c1, TColor c2, double alpha);
// Hue 0..359, saturation and brightness 0..100.
void ColorToHSV(TColor color, int& hue, int& saturation, int& brightness);
// Hue is taken modulo 360.
TColor HSVToColor(int hue, int saturation, int brightness);
TColor ChangeBrightness(TColor color, int delta);
TColor ChangeSaturation(TColor color, int delta);
int ColorLuminance(TColor rgb);
TColor ContrastTextColor(TColor color);
