#include "macrodialogs/MacroOptionScanner.h"

#include <algorithm>

namespace macrodialogs {

MacroOptionScanner::MacroOptionScanner(QStringList words, int flags)
    : m_words(std::move(words))
    , m_flags(flags)
{
    m_positions.fill(-1, m_words.size());
    m_values.resize(m_words.size());
}

QString MacroOptionScanner::scan(const QString& input)
{
    m_positions.fill(-1, m_words.size());
    m_values.fill(QString(), m_words.size());
    const bool lead = (m_flags & LeadingBlank) && !input.startsWith(QLatin1Char(' '));
    QString text = lead ? QLatin1Char(' ') + input : input;

    // Open "{#" minus "}" before each position, for the guarded variant.
    auto unclosedBefore = [&](int i) {
        int opens = 0, closes = 0;
        for (int k = 0; k < i; ++k) {
            if (text.at(k) == QLatin1Char('{') && k + 1 < i && text.at(k + 1) == QLatin1Char('#'))
                ++opens;
            else if (text.at(k) == QLatin1Char('}'))
                ++closes;
        }
        return opens > closes;
    };

    int depth = 0;
    for (int i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('}')) {
            ++depth;
            continue;
        }
        if (c == QLatin1Char('{') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('#')) {
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth > 0)
            continue;
        for (int w = 0; w < m_words.size(); ++w) {
            const QString& word = m_words[w];
            if (i + word.size() > text.size()
                || QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
                continue;
            if ((m_flags & Guarded) && unclosedBefore(i))
                continue;
            int from = i + int(word.size());
            if (!word.endsWith(QLatin1Char(' ')))
                ++from; // the separating character
            const QString value = from < text.size() ? text.mid(from) : QString();
            m_values[w] = (m_flags & KeepValues) ? value : value.trimmed();
            m_positions[w] = lead ? qMax(0, i - 1) : i;
            int cut = i;
            if ((m_flags & BlankCut) && cut > 0 && !word.startsWith(QLatin1Char(' ')))
                --cut;
            text.truncate(cut);
            i = cut;
            break;
        }
    }
    if (lead && text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text;
}

QList<int> MacroOptionScanner::order() const
{
    QList<int> r;
    for (int i = 0; i < m_words.size(); ++i)
        if (has(i))
            r << i;
    std::sort(r.begin(), r.end(), [this](int a, int b) { return m_positions[a] < m_positions[b]; });
    return r;
}

} // namespace macrodialogs
