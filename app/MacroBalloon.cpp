/*
 * Splits a macro's balloon options into text, title and click action. Each of the three keys is
 * found case-insensitively, and each value runs to the nearest key after it; an absent key falls
 * back to a default.
 */
#include "app/MacroBalloon.h"

#include <array>

MacroBalloon ParseMacroBalloon(const QString& options, const QString& defaultTitle)
{
    static const std::array<QString, 3> keys = {QStringLiteral("-text "), QStringLiteral("-title "),
                                               QStringLiteral("-onclick ")};
    std::array<qsizetype, 3> at{};
    // Only the first occurrence of each key counts.
    for (size_t k = 0; k < keys.size(); ++k)
        at[k] = options.indexOf(keys[k], 0, Qt::CaseInsensitive);
    // A value ends where the next key after it starts.
    const auto value = [&](size_t k, bool& found) {
        found = at[k] >= 0;
        if (!found)
            return QString();
        const qsizetype from = at[k] + keys[k].size();
        qsizetype to = options.size();
        // For "-title Hi -text Hello", the title stops where -text starts, giving "Hi", and the
        // text runs to the end, giving "Hello".
        for (size_t o = 0; o < keys.size(); ++o)
            if (o != k && at[o] >= from && at[o] < to)
                to = at[o];
        return options.mid(from, to - from).trimmed();
    };
    MacroBalloon b;
    bool hasText = false, hasTitle = false, hasClick = false;
    b.text = value(0, hasText);
    b.title = value(1, hasTitle);
    b.onClick = value(2, hasClick);
    if (!hasText)
        b.text = options.trimmed();
    if (!hasTitle)
        b.title = defaultTitle;
    if (!hasClick)
        b.onClick = b.text;
    return b;
}
