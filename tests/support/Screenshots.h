#pragma once
// Pictures of windows for a person to look at. Tests take them only when
// KESTROVA_SCREENSHOT_DIR names a folder; each is <folder>/<name>.png.
// (A desktop test takes the whole screen with XvfbSession::screenshot.)
#include <QString>

namespace testsupport {

// The folder the pictures go to; empty when none are asked for.
inline QString screenshotDir()
{
    return qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
}

// The file of the picture called `name`; empty when none are asked for.
inline QString screenshotPath(const QString& name)
{
    const QString dir = screenshotDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The widget as it draws itself, when pictures are asked for. A template,
// so that programs without widgets (the benchmarks) can include this file.
template <class Widget>
void screenshot(Widget* widget, const QString& name)
{
    if (const QString path = screenshotPath(name); !path.isEmpty()) widget->grab().save(path);
}

} // namespace testsupport
