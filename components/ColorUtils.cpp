/*
 * Converts between packed RgbColor values, QColor and integer HSV, and derives blends, luminance
 * and a contrasting text colour. ChangeBrightness and ChangeSaturation go through ColorToHSV,
 * adjust one channel and rebuild with HSVToColor, so their results carry the rounding of both
 * conversions.
 */
#include "components/ColorUtils.h"

#include "components/DPIAwareIcons.h"

#include <cmath>

namespace {

int roundEven(double v)
{
    return int(std::nearbyint(v)); // the default rounding mode: ties to even
}

} // namespace

RgbColor FromQColor(const QColor& c)
{
    return RGBColor(c.red(), c.green(), c.blue());
}

QColor ToQColor(RgbColor c)
{
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

RgbColor BlendColors(RgbColor c1, RgbColor c2, double alpha)
{
    // alpha weighs c2: alpha 0.25 mixing 0 with 255 gives 63.75, rounded to 64; the clamp keeps
    // channels in 0..255 when alpha lies outside 0..1.
    auto mix = [alpha](int a, int b) { return std::clamp(roundEven(alpha * b + (1 - alpha) * a), 0, 255); };
    return RGBColor(mix(RedOf(c1), RedOf(c2)), mix(GreenOf(c1), GreenOf(c2)), mix(BlueOf(c1), BlueOf(c2)));
}

void ColorToHSV(RgbColor color, int& hue, int& saturation, int& brightness)
{
    const int r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Saturation is first found on a 0..255 scale, and black and greys give 0 with hue 0. Example:
    // RGB 255,128,0 gives s 255 and h (1 - 127/255)*60, about 30.1, so hue 30, saturation 100,
    // brightness 100.
    int s = mx == 0 ? 0 : MulDiv(mx - mn, 255, mx);
    if (s == 0) {
        hue = 0;
    } else {
        const float d = float(mx - mn);
        const float rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
        float h;
        if (r == mx)
            h = bc - gc;
        else if (g == mx)
            h = 2 + rc - bc;
        else
            h = 4 + gc - rc;
        h *= 60;
        if (h < 0)
            h += 360;
        // A hue that rounds up to 360 is red again, not a sixth sector.
        hue = roundEven(h) % 360;
    }
    saturation = roundEven(s * 100.0 / 255);
    brightness = roundEven(mx * 100.0 / 255);
}

RgbColor HSVToColor(int hue, int saturation, int brightness)
{
    hue %= 360;
    if (hue < 0)
        hue += 360;
    const int s = roundEven(saturation * 255.0 / 100);
    const int v = roundEven(brightness * 255.0 / 100);
    if (s == 0)
        return RGBColor(v, v, v);
    // f is the place within the sector on a 0..359 scale: hue 30 gives sector 0, f 180, p 0, and q
    // and t 127.5 rounded to 128, so RGB 255,128,0 again.
    const int sector = hue * 6 / 360;
    const int f = hue * 6 % 360;
    const int p = roundEven((255.0 - s) * v / 255);
    const int q = roundEven((255.0 - f * s / 360.0) * v / 255);
    const int t = roundEven(v * (255.0 - (360.0 - f) * s / 360.0) / 255);
    switch (sector) {
    case 0: return RGBColor(v, t, p);
    case 1: return RGBColor(q, v, p);
    case 2: return RGBColor(p, v, t);
    case 3: return RGBColor(p, q, v);
    case 4: return RGBColor(t, p, v);
    default: return RGBColor(v, p, q);
    }
}

RgbColor ChangeBrightness(RgbColor color, int delta)
{
    int h, s, v;
    ColorToHSV(color, h, s, v);
    v = std::clamp(v + delta, 0, 100);
    return HSVToColor(h, s, v);
}

RgbColor ChangeSaturation(RgbColor color, int delta)
{
    int h, s, v;
    ColorToHSV(color, h, s, v);
    const int n = s + delta;
    // A surplus past 100 darkens instead: saturation 90 plus 20 gives full saturation with
    // brightness lowered by 10, while a result below 0 brightens the grey.
    if (n > 100)
        return ChangeBrightness(HSVToColor(h, 100, v), 100 - n);
    if (n < 0)
        return ChangeBrightness(HSVToColor(h, 0, v), -n);
    return HSVToColor(h, n, v);
}

int ColorLuminance(RgbColor rgb)
{
    // The weights sum to 256, so the shift divides by 256 and white yields 255.
    return (77 * RedOf(rgb) + 151 * GreenOf(rgb) + 28 * BlueOf(rgb)) >> 8;
}

RgbColor ContrastTextColor(RgbColor color)
{
    return ColorLuminance(color) < 128 ? 0xFFFFFF : 0;
}
