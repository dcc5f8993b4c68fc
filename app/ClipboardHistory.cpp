/*
 * Adds text taken from the clipboard as the newest phrase of the history file, with a short
 * description built from its first line, unless the text is empty or repeats the newest entry.
 */
#include "app/ClipboardHistory.h"

#include "store/FileNode.h"
#include "store/Phrase.h"

namespace {

// The menu shows the entry by its first line, shortened.
QString EntryDescription(const QString& text)
{
    // Only the first non-blank line counts, with runs of whitespace collapsed to single spaces.
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).simplified();
    constexpr int maxLength = 60;
    // Example: a 70-character line keeps 57 characters plus "...", exactly 60 in all.
    return line.size() > maxLength ? line.left(maxLength - 3) + QStringLiteral("...") : line;
}

} // namespace

bool AddToClipboardHistory(SpecialPhraseFile* history, ClipboardEntry entry, bool plainOnly, bool trim,
                           const QString& owner)
{
    if (!history)
        return false;
    if (trim)
        entry.text = entry.text.trimmed();
    if (entry.text.isEmpty())
        return false;
    // Trimming also drops the rich formats, so the stored phrase holds only the trimmed plain
    // text.
    if (plainOnly || trim) {
        entry.rtf.clear();
        entry.html.clear();
    }
    // Duplicates are checked against the newest phrase alone; text equal to an older entry is
    // still added.
    if (auto* newest = dynamic_cast<Phrase*>(history->FirstChild()); newest && newest->GetPlainText(false) == entry.text)
        return false;
    auto* phrase = dynamic_cast<Phrase*>(
        history->InsertNew(nullptr, NodeType::Phrase, EntryDescription(entry.text), owner, false));
    if (!phrase)
        return false;
    phrase->SetData(entry.text, entry.rtf, entry.html, nullptr, nullptr, QString(), QString(), QString());
    return true;
}
