#pragma once
// The clipboard history: what other programs put on the clipboard becomes
// the newest phrase of the history's special file.
#include <QString>

class SpecialPhraseFile;

struct ClipboardEntry {
    QString text, rtf, html;
};

// Adds the entry at the top of the history (the file drops its oldest
// items beyond its maximum). plainOnly keeps the text without its
// formats; trim drops the spaces around it. Text that is empty (after
// trimming) or equal to the newest entry adds nothing. Returns whether an
// entry was added.
bool AddToClipboardHistory(SpecialPhraseFile* history, ClipboardEntry entry, bool plainOnly, bool trim,
                           const QString& owner);
