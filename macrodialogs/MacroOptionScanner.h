#pragma once
// Reads the option text of a macro command back into its options, the way
// the engine's handlers split it (engine/macro/Macros.h, MacroOptions), and
// in addition keeps nested macros whole: the editor dialogs see the option
// text before expansion, so "{#...}" inside a value may hold option words of
// its own that must not be taken for the outer command's.
//
// The text is walked from its end to its start. A "}" raises the nesting
// depth, a "{#" lowers it again; option words match only at depth 0, ignoring
// case, also inside a word. A value runs from after its word (and one
// separating character, unless the word ends with a blank) to the end of
// what is left, so it may hold blanks and nested macros. When an option
// occurs twice the leftmost one is read last and wins.
#include <QList>
#include <QString>
#include <QStringList>

namespace macrodialogs {

class MacroOptionScanner {
public:
    enum Flag {
        Guarded = 1,      // also skip words after an unclosed "{#" to their left
        BlankCut = 2,     // cut the separating character before each option too
        KeepValues = 4,   // values as they stand (default: trimmed)
        LeadingBlank = 8, // scan " " + text, for word lists whose words begin with a blank
    };

    explicit MacroOptionScanner(QStringList words, int flags = 0);

    // Returns the text before the leftmost option (the free text).
    QString scan(const QString& text);

    int count() const { return int(m_words.size()); }
    const QString& word(int i) const { return m_words[i]; }
    bool has(int i) const { return m_positions[i] >= 0; }
    QString value(int i) const { return m_values[i]; }
    // Position of the option's word in the scanned text (-1: absent).
    int position(int i) const { return m_positions[i]; }
    // The options found, left to right.
    QList<int> order() const;

private:
    QStringList m_words;
    int m_flags;
    QList<int> m_positions;
    QStringList m_values;
};

} // namespace macrodialogs
