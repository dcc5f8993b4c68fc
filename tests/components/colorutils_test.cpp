/*
 * Checks the colour helpers against worked values: RGB to HSV and back, brightness and saturation
 * shifts that clamp at their limits, linear blending, and the choice of black or white text for a
 * background.
 */
#include "components/ColorUtils.h"

#include <gtest/gtest.h>

TEST(ColorUtils, HsvOfKnownColours)
{
    struct Case { RgbColor c; int h, s, v; } cases[] = {
        {RGBColor(255, 0, 0), 0, 100, 100},
        {RGBColor(0, 0, 255), 240, 100, 100},
        {RGBColor(128, 128, 128), 0, 0, 50},
        {RGBColor(255, 0, 1), 0, 100, 100}, // a hue of 359.76 is red, not 360
    };
    for (const Case& c : cases) {
        int h, s, v;
        ColorToHSV(c.c, h, s, v);
        EXPECT_EQ(h, c.h) << std::hex << c.c;
        EXPECT_EQ(s, c.s) << std::hex << c.c;
        EXPECT_EQ(v, c.v) << std::hex << c.c;
    }
    EXPECT_EQ(HSVToColor(0, 0, 100), RGBColor(255, 255, 255));
    EXPECT_EQ(HSVToColor(120, 100, 100), RGBColor(0, 255, 0));
    EXPECT_EQ(HSVToColor(360, 100, 100), RGBColor(255, 0, 0));
}

TEST(ColorUtils, BrightnessAndSaturationClampAndCarry)
{
    // A nearly pure red darkened stays red (it used to turn magenta).
    const RgbColor dark = ChangeBrightness(RGBColor(255, 0, 1), -16);
    EXPECT_GT(RedOf(dark), 200);
    EXPECT_EQ(BlueOf(dark), 0);
    EXPECT_EQ(GreenOf(dark), 0);

    int h, s, v;
    // Value 30 lowered by 50 would be -20, and 80 raised by 50 would be 130; they clamp to 0 and
    // 100.
    ColorToHSV(ChangeBrightness(HSVToColor(200, 50, 30), -50), h, s, v);
    EXPECT_EQ(v, 0);
    ColorToHSV(ChangeBrightness(HSVToColor(200, 50, 80), 50), h, s, v);
    EXPECT_EQ(v, 100);
    // Below zero saturation the excess raises the brightness.
    ColorToHSV(ChangeSaturation(HSVToColor(200, 20, 50), -30), h, s, v);
    // The 30 taken from saturation 20 leaves -10: saturation stops at 0 and the 10 left over lifts
    // value from 50 to 60.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(v, 60);
}

TEST(ColorUtils, BlendAndContrast)
{
    EXPECT_EQ(BlendColors(0, 0xFFFFFF, 0.5), RGBColor(128, 128, 128)); // 127.5 ties to even
    EXPECT_EQ(BlendColors(RGBColor(10, 20, 30), RGBColor(200, 100, 0), 0), RGBColor(10, 20, 30));
    EXPECT_EQ(BlendColors(RGBColor(10, 20, 30), RGBColor(200, 100, 0), 1), RGBColor(200, 100, 0));
    struct Case { RgbColor c; RgbColor text; } cases[] = {
        {0xFFFFFF, 0}, {0, 0xFFFFFF}, {RGBColor(0, 0, 255), 0xFFFFFF}, {RGBColor(0, 255, 0), 0}};
    // Black text (0) is expected on white and on green, white text on black and on blue.
    for (const Case& c : cases)
        EXPECT_EQ(ContrastTextColor(c.c), c.text) << std::hex << c.c;
}
