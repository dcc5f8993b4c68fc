/*
 * Splits a macro command's option text into option values by walking the text from right to left.
 * The constructor fixes the option words and flags. Each scan resets, then fills, the positions,
 * the values and the occurrence list, and returns the free text. has, value, position, order and
 * occurrences report only on the most recent scan.
 */
#include "macrodialogs/MacroOptionScanner.h"

#include <algorithm>

namespace macrodialogs {

MacroOptionScanner::MacroOptionScanner(QStringList words, int flags)
    : m_words(std::move(words))
    , m_flags(flags)
{
    // With every position set to -1, has() and order() report nothing before the first scan.
    m_positions.fill(-1, m_words.size());
    m_values.resize(m_words.size());
}

QString MacroOptionScanner::scan(const QString& input)
{
    m_positions.fill(-1, m_words.size());
    m_values.fill(QString(), m_words.size());
    m_occurrences.clear();
    const bool padded = m_flags & BlankPadded;
    const bool quoted = m_flags & Quoted;
    int padLeft = 0;
    QString text = input;
    // With the blank prepended, a word that starts with a blank can also match at the start of the
    // input. padLeft is used to map positions back to the input.
    if (padded || quoted || ((m_flags & LeadingBlank) && !input.startsWith(QLatin1Char(' ')))) {
        text.prepend(QLatin1Char(' '));
        padLeft = 1;
    }
    if (padded)
        text.append(QLatin1Char(' '));
    // The free text is cut at inputEnd, so the appended blank never shows up in it.
    const int inputEnd = padLeft + int(input.size());

    // Open "{#" minus "}" before each position, for the guarded variant.
    auto unclosedBefore = [&](int i) {
        int opens = 0, closes = 0;
        // Counts from the text's start on every call, so a guarded scan costs a pass over the
        // prefix for each word that matches.
        for (int k = 0; k < i; ++k) {
            if (text.at(k) == QLatin1Char('{') && k + 1 < i && text.at(k + 1) == QLatin1Char('#'))
                ++opens;
            else if (text.at(k) == QLatin1Char('}'))
                ++closes;
        }
        return opens > closes;
    };
    // Quotes the quoted reading removes: a doubled one, and the pair around a value.
    QList<int> dropped;
    auto cleaned = [&](int from, int to) {
        QString r;
        for (int k = from; k < to; ++k)
            if (!dropped.contains(k))
                r += text.at(k);
        return r;
    };
    // Clamped at 0, because a segment may start on the blank that was prepended.
    auto toInput = [&](int i) { return qMax(0, i - padLeft); };

    int end = int(text.size());
    int pending = -1; // a closing quote seen, waiting for its opening one
    int depth = 0;
    // A plain trace, with words "-a" and "-b" and input "x -a 1 -b 2": "-b" matches at 7, and its
    // value is "2". "-a" matches at 2, and its value "1 " is trimmed to "1". scan returns "x ",
    // the text in front of index 2.
    for (int i = end - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('}')) {
            ++depth;
            continue;
        }
        // A "{#" with no "}" after it, at depth 0, is passed over and leaves the depth at 0.
        if (c == QLatin1Char('{') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('#')) {
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth > 0)
            continue;
        if (quoted && c == QLatin1Char('\'')) {
            // The first quote found from the right is kept as pending, as a closing quote. A quote
            // right before it forms a doubled pair: one of the two is dropped and pending clears.
            if (pending < 0)
                pending = i;
            else if (i == pending - 1) {
                dropped << pending;
                pending = -1;
            }
            continue;
        }
        for (int w = 0; w < m_words.size(); ++w) {
            const QString& word = m_words[w];
            const int len = int(word.size());
            if (i + len > end || QStringView(text).mid(i, len).compare(word, Qt::CaseInsensitive) != 0)
                continue;
            if ((m_flags & Guarded) && unclosedBefore(i))
                continue;
            int from = i + len;
            if (quoted) {
                ++from;
                if (pending >= 0) {
                    // Inside a quoted value: only the word whose value the quotes enclose.
                    if (from >= end || text.at(from) != QLatin1Char('\'') || from == pending)
                        continue;
                    dropped << pending << from;
                    pending = -1;
                }
            } else if (!padded && !word.endsWith(QLatin1Char(' '))) {
                ++from; // the separating character
            }
            const QString value = from < end ? cleaned(from, end) : QString();
            m_values[w] = (m_flags & KeepValues) ? value : value.trimmed();

            int start = i; // the segment: the word with the separator before it
            // The separator before the word joins the segment, so an option that is written back
            // unchanged brings its own blank with it.
            if (!padded && !quoted && !word.startsWith(QLatin1Char(' ')) && i > 0
                && ((m_flags & BlankCut) || text.at(i - 1) == QLatin1Char(' ')))
                start = i - 1;
            // Occurrences found earlier lie to the right. This leftmost occurrence is read last
            // and wins, and prepend keeps the list in left-to-right order.
            for (Occurrence& o : m_occurrences)
                if (o.word == w)
                    o.superseded = true;
            m_occurrences.prepend({w, toInput(start), false});
            m_positions[w] = toInput(padded ? i + 1 : i);

            int cut = i;
            if (padded)
                cut = i + 1; // the blank before the word closes the value before it
            else if ((m_flags & BlankCut) && cut > 0 && !word.startsWith(QLatin1Char(' ')))
                --cut;
            // The value of the option to the left ends at cut. The loop's --i then resumes just
            // left of it, and break lets only the first matching word in list order take this
            // position.
            end = cut;
            i = cut;
            break;
        }
    }
    return cleaned(padLeft, qMin(end, inputEnd));
}

QList<int> MacroOptionScanner::order() const
{
    QList<int> r;
    for (int i = 0; i < m_words.size(); ++i)
        if (has(i))
            r << i;
    // Absent options are left out, and the ones found come out sorted by where their word stands
    // in the text.
    std::sort(r.begin(), r.end(), [this](int a, int b) { return m_positions[a] < m_positions[b]; });
    return r;
}

} // namespace macrodialogs
