/*
 * Recognises autotexts and regular expressions that end the text typed since the last reset.
 * Rebuild indexes the catalog's autotexts in a reversed trie whose nodes chain the entries ending
 * there. It also compiles each expression with the code units every match needs. ensureIndex
 * reruns Rebuild on the next key whenever the catalog's generation changes. TypeChar first lets
 * the new character close an autotext typed before it, then stores it and tries autotexts ending
 * the buffer, then the expressions. A hit empties the buffer, or leaves only a kept closing
 * character, and is reported through the OnMatch callback.
 */
#include "engine/AutotextRecognizer.h"

// 16-bit code units match QChar, so the buffer is passed to PCRE2 without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstring>

namespace {

inline bool isImmediateRight(int rightMode)
{
    // A right condition that needs no following character: "all" (any
    // character or none) and the modes above the character sets.
    return rightMode == 1 || rightMode >= 12;
}

inline quint64 edgeKey(int node, QChar folded)
{
    // The node goes in the upper bits and the folded unit in the low 16: node 3 with 'a' (0x61)
    // gives 0x30061.
    return (quint64(quint32(node)) << 16) | folded.unicode();
}

inline QChar fold(QChar c)
{
    return c.toCaseFolded();
}

// A code unit that every match of the expression contains, case-folded (PCRE2
// does not say whether it was recorded caselessly, so it is compared folded);
// 0 when PCRE2 knows none. A first code unit counts only when it is one fixed
// unit (type 1), not a line start.
char16_t requiredChar(const pcre2_code_16* code, uint32_t typeWhat, uint32_t unitWhat)
{
    uint32_t type = 0;
    uint32_t unit = 0;
    if (pcre2_pattern_info_16(code, typeWhat, &type) != 0 || type != 1)
        return 0;
    if (pcre2_pattern_info_16(code, unitWhat, &unit) != 0 || unit == 0 || unit > 0xFFFF)
        return 0;
    return fold(QChar(char16_t(unit))).unicode();
}

} // namespace

AutotextRecognizer::AutotextRecognizer(IAutotextCatalog* catalog) : m_catalog(catalog)
{
    // One ovector pair is enough, since only the whole match's start and end are read.
    m_matchData = pcre2_match_data_create_16(1, nullptr);
    m_matchContext = pcre2_match_context_create_16(nullptr);
    pcre2_set_match_limit_16(m_matchContext, m_matchLimit);
    pcre2_set_depth_limit_16(m_matchContext, m_depthLimit);
}

AutotextRecognizer::~AutotextRecognizer()
{
    clearRegExes();
    pcre2_match_data_free_16(m_matchData);
    pcre2_match_context_free_16(m_matchContext);
}

void AutotextRecognizer::SetCatalog(IAutotextCatalog* catalog)
{
    m_catalog = catalog;
    // Clearing m_built forces a rebuild on the next key. The typed text is dropped because it was
    // typed against the old catalog.
    m_built = false;
    m_len = 0;
}

void AutotextRecognizer::SetRegExLimits(quint32 matchLimit, quint32 depthLimit)
{
    m_matchLimit = matchLimit;
    m_depthLimit = depthLimit;
    pcre2_set_match_limit_16(m_matchContext, m_matchLimit);
    pcre2_set_depth_limit_16(m_matchContext, m_depthLimit);
}

void AutotextRecognizer::clearRegExes()
{
    for (auto& r : m_regExes)
        pcre2_code_free_16(r.Code);
    m_regExes.clear();
}

void AutotextRecognizer::ensureIndex()
{
    if (!m_catalog)
        return;
    if (!m_built || m_catalog->Generation() != m_generation)
        Rebuild();
}

void AutotextRecognizer::Rebuild()
{
    m_edges.clear();
    // Node 0, the root, exists from the start and ends no entry.
    m_nodeFirstEntry.assign(1, -1);
    m_entries.clear();
    m_maxLen = 0;
    clearRegExes();
    m_built = true;
    if (!m_catalog)
        return;
    m_generation = m_catalog->Generation();

    m_catalog->EnumerateAutotexts([this](const QString& key, ItemHandle item) {
        // A key longer than the buffer could never end it, so it is not indexed.
        if (key.isEmpty() || key.size() > BufferSize || !item)
            return;
        int node = 0;
        // Keys are inserted last character first, so walking the buffer back from its end follows
        // the same edges. "btw" builds root→w→t→b.
        for (int i = int(key.size()) - 1; i >= 0; --i) {
            const quint64 k = edgeKey(node, fold(key[i]));
            auto it = m_edges.find(k);
            if (it == m_edges.end()) {
                const int created = int(m_nodeFirstEntry.size());
                m_nodeFirstEntry.push_back(-1);
                m_edges.emplace(k, created);
                node = created;
            } else {
                node = it->second;
            }
        }
        // Prepending makes each node's chain list the newest entry first, linked through Next.
        m_entries.push_back({key, item, m_nodeFirstEntry[node]});
        m_nodeFirstEntry[node] = int(m_entries.size()) - 1;
        // m_maxLen bounds how far back tryAutotexts walks.
        m_maxLen = std::max(m_maxLen, int(key.size()));
    });

    m_catalog->EnumerateRegExes([this](const QString& pattern, ItemHandle item) {
        if (pattern.isEmpty() || !item)
            return;
        int err = 0;
        PCRE2_SIZE errOffset = 0;
        pcre2_code_16* code = pcre2_compile_16(
            reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
            PCRE2_UTF | PCRE2_MULTILINE | PCRE2_ENDANCHORED, &err, &errOffset, nullptr);
        if (!code)
            return; // an expression that does not compile never matches
        // The JIT result is not needed: pcre2_match falls back to the interpreter when no JIT code
        // exists.
        pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
        m_regExes.push_back({code, item, requiredChar(code, PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT),
                            requiredChar(code, PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT)});
    });
}

int AutotextRecognizer::child(int node, QChar folded) const
{
    auto it = m_edges.find(edgeKey(node, folded));
    return it == m_edges.end() ? -1 : it->second;
}

void AutotextRecognizer::Backspace()
{
    if (m_len > 0)
        --m_len;
}

bool AutotextRecognizer::TypeChar(QChar ch)
{
    ensureIndex();
    const ushort u = ch.unicode();
    // Backspace shortens the buffer and is never stored as a character.
    if (u == 8) {
        Backspace();
        return false;
    }
    // Tab and carriage return are kept as typed characters, so they can close an autotext.
    if (u < 32 && u != 9 && u != 13) {
        Reset(); // control combinations (Ctrl+letter) end the typed text
        return false;
    }
    if (u == 127) {
        Reset();
        return false;
    }

    // The character may close an autotext typed before it.
    if (m_len > 0 && tryAutotexts(true, ch))
        return true;

    // A full buffer keeps its newer half. Of 128 characters, the last 64 move to the front and the
    // new one becomes the 65th.
    if (m_len == BufferSize) {
        const int keep = BufferSize / 2;
        std::memmove(m_buf.data(), m_buf.data() + (BufferSize - keep), sizeof(QChar) * keep);
        m_len = keep;
    }
    m_buf[m_len++] = ch;

    if (tryAutotexts(false, QChar()))
        return true;
    return tryRegExes();
}

bool AutotextRecognizer::passes(const Entry& e, int start, int end, bool closing, QChar closingChar)
{
    const AutotextItemInfo info = m_catalog->ItemInfo(e.Item);
    // Items with left mode 12 are never recognised here.
    if (info.LeftMode == 12)
        return false;
    // An immediate-right item is tried only without a closing character and any other only with
    // one. Each item can therefore fire on just one of the two passes.
    if (isImmediateRight(info.RightMode) == closing)
        return false;
    const QStringView typed(m_buf.data() + start, end - start);
    // The folded trie already matched the key ignoring case. A case-sensitive item also needs the
    // exact typed text.
    if (info.CaseSensitive && typed != QStringView(e.Key))
        return false;

    // Only now, on a candidate, are strings built.
    const QString prev = start > 0 ? QString(m_buf[start - 1]) : QStringLiteral(" ");
    const QString next = closing ? QString(closingChar) : QString();
    bool badPostfix = false;
    const bool ok = m_catalog->CheckAutotextPosition(e.Item, e.Key, prev, next, badPostfix);
    if (!ok && badPostfix)
        m_catalog->NoteBadPostfix(e.Item, typed.toString());
    return ok;
}

bool AutotextRecognizer::tryAutotexts(bool closing, QChar closingChar)
{
    if (m_entries.empty())
        return false;
    const int end = m_len;
    // At most m_maxLen characters are walked back. With end 10 and longest key 4, positions 9 down
    // to 6 are tried.
    const int stop = std::max(0, end - m_maxLen);
    int node = 0;
    int bestStart = -1;
    int bestFirst = -1;
    for (int i = end - 1; i >= stop; --i) {
        node = child(node, fold(m_buf[i]));
        // No key continues this suffix, so no longer autotext can match.
        if (node < 0)
            break;
        // The first passing entry at each depth is recorded, and a later, deeper hit overwrites
        // it.
        for (int e = m_nodeFirstEntry[node]; e >= 0; e = m_entries[e].Next) {
            if (passes(m_entries[e], i, end, closing, closingChar)) {
                // Longer autotexts are found later and win.
                bestStart = i;
                bestFirst = e;
                break;
            }
        }
    }
    if (bestFirst < 0)
        return false;

    AutotextMatch m;
    m.TypedText = QString(m_buf.data() + bestStart, end - bestStart);
    // Entries ahead of bestFirst in the chain already failed at this start, so collection begins
    // at bestFirst.
    for (int e = bestFirst; e >= 0; e = m_entries[e].Next) {
        const Entry& entry = m_entries[e];
        if (e == bestFirst || passes(entry, bestStart, end, closing, closingChar))
            m.Items.push_back(entry.Item);
    }
    // Registration order: the index lists the newest first.
    std::reverse(m.Items.begin(), m.Items.end());
    // After the reversal the oldest passing item comes first, and its options decide the result.
    m.Item = m.Items.front();
    for (ItemHandle item : m.Items)
        if (!m_catalog->ItemInfo(item).AutoPaste)
            m.ConfirmItems.push_back(item);

    const AutotextItemInfo info = m_catalog->ItemInfo(m.Item);
    // A pending skip is cleared on every matched item. The expansion is suppressed and no match is
    // reported.
    if (info.SkipAutotext && !info.Imune) {
        // Skipped once: the typed text stays as it is.
        for (ItemHandle item : m.Items)
            m_catalog->SetSkipAutotext(item, false);
        if (closing) {
            m_len = 0;
            m_buf[m_len++] = closingChar;
        }
        return false;
    }

    // "btw" closed by a space with ReplaceAutotext gives 3+1 = 4 backspaces, and the space returns
    // as Suffix unless RemoveExecChar.
    m.Backspaces = (info.ReplaceAutotext ? int(m.TypedText.size()) : 0) + (closing ? 1 : 0);
    if (closing && !info.RemoveExecChar)
        m.Suffix = QString(closingChar);
    const QString& key = m_entries[bestFirst].Key;
    if (!info.CaseSensitive) {
        bool typedHasLower = false;
        int letters = 0;
        for (QChar c : m.TypedText) {
            if (c.isLetter()) {
                ++letters;
                typedHasLower = typedHasLower || c.isLower();
            }
        }
        bool keyHasLower = false;
        for (QChar c : key)
            keyHasLower = keyHasLower || c.isLower();
        // With key "btw", typed "BTW" (3 letters, none lower) sets AllUpperCase, and "Btw" sets
        // CapitalizeFirst. A one-letter key typed upper-case only capitalises.
        if (letters >= 2 && !typedHasLower && keyHasLower)
            m.AllUpperCase = true;
        else if (m.TypedText[0].isUpper() && key[0].isLower())
            m.CapitalizeFirst = true;
    }

    // The buffer restarts, holding the closing character only when it is typed again after the
    // phrase.
    m_len = 0;
    if (closing && !info.RemoveExecChar)
        m_buf[m_len++] = closingChar;
    if (m_onMatch)
        m_onMatch(m);
    return true;
}

bool AutotextRecognizer::tryRegExes()
{
    if (m_regExes.empty() || m_len == 0)
        return false;
    const auto* subject = reinterpret_cast<PCRE2_SPTR16>(m_buf.data());
    // A match lies inside the typed text, so an expression whose required
    // characters are not typed cannot match: it is not run at all. Running a
    // compiled expression costs far more than this test.
    std::array<char16_t, BufferSize> folded;
    const int n = m_len;
    for (int i = 0; i < n; ++i) {
        folded[i] = fold(m_buf[i]).unicode();
        // One bit per folded typed unit, 64 units per word.
        m_typedChars[folded[i] >> 6] |= quint64(1) << (folded[i] & 63);
    }
    const auto typed = [this](char16_t c) {
        // 0 means the expression needs no particular unit, so the test passes.
        return c == 0 || (m_typedChars[c >> 6] >> (c & 63) & 1) != 0;
    };
    // The bits are cleared again on every way out (the set stays empty
    // between keys).
    struct ClearTyped {
        std::array<quint64, 65536 / 64>& bits;
        const std::array<char16_t, BufferSize>& chars;
        int n;
        ~ClearTyped()
        {
            // Only the words of typed units received bits, so zeroing those words empties the
            // whole set.
            for (int i = 0; i < n; ++i)
                bits[chars[i] >> 6] = 0;
        }
    } clearTyped{m_typedChars, folded, n};
    for (const RegEx& r : m_regExes) {
        if (!typed(r.NeedFirst) || !typed(r.NeedLast))
            continue;
        const int rc = pcre2_match_16(r.Code, subject, PCRE2_SIZE(m_len), 0, 0, m_matchData, m_matchContext);
        if (rc < 0 && rc != 0)
            continue; // no match, or a runaway expression stopped by the limits
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(m_matchData);
        const int start = int(ov[0]);
        const int end = int(ov[1]);
        // The match must reach the buffer's end and be non-empty.
        if (end != m_len || start >= end)
            continue;
        const AutotextItemInfo info = m_catalog->ItemInfo(r.Item);
        // A pending skip is consumed, the typed text is dropped and no later expression is tried.
        if (info.SkipAutotext && !info.Imune) {
            m_catalog->SetSkipAutotext(r.Item, false);
            m_len = 0;
            return false;
        }
        AutotextMatch m;
        m.Item = r.Item;
        m.Items.push_back(r.Item);
        if (!info.AutoPaste)
            m.ConfirmItems.push_back(r.Item);
        m.TypedText = QString(m_buf.data() + start, end - start);
        // Expressions have no closing character, so only the matched text is deleted.
        m.Backspaces = info.ReplaceAutotext ? end - start : 0;
        m.IsRegEx = true;
        m_len = 0;
        if (m_onMatch)
            m_onMatch(m);
        return true;
    }
    return false;
}
