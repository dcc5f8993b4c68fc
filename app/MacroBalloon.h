#pragma once
// The tray balloon a macro asks for: "-text", "-title" and "-onclick"
// values out of the command's options.
#include <QString>

struct MacroBalloon {
    QString title, text, onClick;
};

// Each value runs from its key to the next key (or the end), trimmed; keys
// in any case. Without "-text" the whole options are the text, without
// "-title" the title is defaultTitle, without "-onclick" a click gives the text.
MacroBalloon ParseMacroBalloon(const QString& options, const QString& defaultTitle);
