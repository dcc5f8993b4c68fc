#pragma once
// Colour arithmetic of the popup menu's painting. Colours are RGB values
// with red in bits 0-7, green in 8-15 and blue in 16-23 (RgbColor). Rounding is
// to the nearest integer, ties to even. Pure functions.
#include <QColor>
#include <QtGlobal>

using RgbColor = quint32;

inline RgbColor RGBColor(int r, int g, int b) { return RgbColor(r & 255) | (RgbColor(g & 255) << 8) | (RgbColor(b & 255) << 16); }
inline int RedOf(RgbColor c) { return int(c & 255); }
inline int GreenOf(RgbColor c) { return int((c >> 8) & 255); }
inline int BlueOf(RgbColor c) { return int((c >> 16) & 255); }
RgbColor FromQColor(const QColor& c);
QColor ToQColor(RgbColor c);

RgbColor BlendColors(RgbColor c1, RgbColor c2, double alpha);
// Hue 0..359, saturation and brightness 0..100.
void ColorToHSV(RgbColor color, int& hue, int& saturation, int& brightness);
// Hue is taken modulo 360.
RgbColor HSVToColor(int hue, int saturation, int brightness);
RgbColor ChangeBrightness(RgbColor color, int delta);
RgbColor ChangeSaturation(RgbColor color, int delta);
int ColorLuminance(RgbColor rgb);
RgbColor ContrastTextColor(RgbColor color);
