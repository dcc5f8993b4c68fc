#pragma once
// Reads the option text of a macro command back into its options, the way
// the engine's handlers split it, and in addition keeps nested macros whole:
// the editor dialogs see the option text before expansion, so "{#...}"
// inside a value may hold option words of its own that must not be taken for
// the outer command's.
//
// Three readings exist in the engine, and each has its variant here:
// - plain (engine/macro/Macros.h, MacroOptions): words as given, the value
//   after the word and one separating character;
// - blank-padded (the mail and directory commands): the text is read with a
//   blank before and after it, the words carry a blank on either side
//   (" -to "), the value follows the word directly;
// - quoted (the form elements, engine/macro/MacroForm.cpp): the text is read
//   with a blank before it, a value may stand in single quotes and then
//   holds option words, and a quote doubled before a closing quote is one.
//
// The text is walked from its end to its start. A "}" raises the nesting
// depth, a "{#" lowers it again; option words match only at depth 0, ignoring
// case, also inside a word. A value runs from after its word to the end of
// what is left, so it may hold blanks and nested macros. When an option
// occurs twice the leftmost one is read last and wins.
//
// Besides the values, the scanner gives each occurrence's segment: where the
// occurrence begins together with the separator before it, so that a dialog
// can write an option it did not change exactly as it stood.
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
        BlankPadded = 16, // scan " " + text + " " with words " -word " (mail)
        Quoted = 32,      // scan " " + text, single-quoted values (form elements)
    };

    explicit MacroOptionScanner(QStringList words, int flags = 0);

    // Returns the text before the leftmost option (the free text), as the
    // engine sees it.
    QString scan(const QString& text);

    int count() const { return int(m_words.size()); }
    const QString& word(int i) const { return m_words[i]; }
    bool has(int i) const { return m_positions[i] >= 0; }
    QString value(int i) const { return m_values[i]; }
    // Position of the option's word in the scanned text (-1: absent).
    int position(int i) const { return m_positions[i]; }
    // The options found, left to right.
    QList<int> order() const;

    // Every occurrence of an option word, left to right. start is where its
    // segment begins in the scanned text (the separator before the word
    // included); superseded marks an occurrence whose value another
    // occurrence of the same word replaced.
    struct Occurrence {
        int word;
        int start;
        bool superseded;
    };
    const QList<Occurrence>& occurrences() const { return m_occurrences; }

private:
    QStringList m_words;
    int m_flags;
    QList<int> m_positions;
    QStringList m_values;
    QList<Occurrence> m_occurrences;
};

} // namespace macrodialogs
