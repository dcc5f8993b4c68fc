#include "engine/AutotextRecognizer.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstring>

namespace {

inline bool isImmediateRight(int rightMode)
{
    // A right condition that needs no following character.
    return rightMode >= 12;
}

inline quint64 edgeKey(int node, QChar folded)
{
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

TAutotextRecognizer::TAutotextRecognizer(IAutotextCatalog* catalog) : fCatalog(catalog)
{
    fMatchData = pcre2_match_data_create_16(1, nullptr);
    fMatchContext = pcre2_match_context_create_16(nullptr);
    pcre2_set_match_limit_16(fMatchContext, fMatchLimit);
    pcre2_set_depth_limit_16(fMatchContext, fDepthLimit);
}

TAutotextRecognizer::~TAutotextRecognizer()
{
    clearRegExes();
    pcre2_match_data_free_16(fMatchData);
    pcre2_match_context_free_16(fMatchContext);
}

void TAutotextRecognizer::SetCatalog(IAutotextCatalog* catalog)
{
    fCatalog = catalog;
    fBuilt = false;
    fLen = 0;
}

void TAutotextRecognizer::SetRegExLimits(quint32 matchLimit, quint32 depthLimit)
{
    fMatchLimit = matchLimit;
    fDepthLimit = depthLimit;
    pcre2_set_match_limit_16(fMatchContext, fMatchLimit);
    pcre2_set_depth_limit_16(fMatchContext, fDepthLimit);
}

void TAutotextRecognizer::clearRegExes()
{
    for (auto& r : fRegExes)
        pcre2_code_free_16(r.Code);
    fRegExes.clear();
}

void TAutotextRecognizer::ensureIndex()
{
    if (!fCatalog)
        return;
    if (!fBuilt || fCatalog->Generation() != fGeneration)
        Rebuild();
}

void TAutotextRecognizer::Rebuild()
{
    fEdges.clear();
    fNodeFirstEntry.assign(1, -1);
    fEntries.clear();
    fMaxLen = 0;
    clearRegExes();
    fBuilt = true;
    if (!fCatalog)
        return;
    fGeneration = fCatalog->Generation();

    fCatalog->EnumerateAutotexts([this](const QString& key, ItemHandle item) {
        if (key.isEmpty() || key.size() > BufferSize || !item)
            return;
        int node = 0;
        for (int i = int(key.size()) - 1; i >= 0; --i) {
            const quint64 k = edgeKey(node, fold(key[i]));
            auto it = fEdges.find(k);
            if (it == fEdges.end()) {
                const int created = int(fNodeFirstEntry.size());
                fNodeFirstEntry.push_back(-1);
                fEdges.emplace(k, created);
                node = created;
            } else {
                node = it->second;
            }
        }
        fEntries.push_back({key, item, fNodeFirstEntry[node]});
        fNodeFirstEntry[node] = int(fEntries.size()) - 1;
        fMaxLen = std::max(fMaxLen, int(key.size()));
    });

    fCatalog->EnumerateRegExes([this](const QString& pattern, ItemHandle item) {
        if (pattern.isEmpty() || !item)
            return;
        int err = 0;
        PCRE2_SIZE errOffset = 0;
        pcre2_code_16* code = pcre2_compile_16(
            reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
            PCRE2_UTF | PCRE2_MULTILINE | PCRE2_ENDANCHORED, &err, &errOffset, nullptr);
        if (!code)
            return; // an expression that does not compile never matches
        pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
        fRegExes.push_back({code, item, requiredChar(code, PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT),
                            requiredChar(code, PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT)});
    });
}

int TAutotextRecognizer::child(int node, QChar folded) const
{
    auto it = fEdges.find(edgeKey(node, folded));
    return it == fEdges.end() ? -1 : it->second;
}

void TAutotextRecognizer::Backspace()
{
    if (fLen > 0)
        --fLen;
}

bool TAutotextRecognizer::TypeChar(QChar ch)
{
    ensureIndex();
    const ushort u = ch.unicode();
    if (u == 8) {
        Backspace();
        return false;
    }
    if (u < 32 && u != 9 && u != 13) {
        Reset(); // control combinations (Ctrl+letter) end the typed text
        return false;
    }
    if (u == 127) {
        Reset();
        return false;
    }

    // The character may close an autotext typed before it.
    if (fLen > 0 && tryAutotexts(true, ch))
        return true;

    if (fLen == BufferSize) {
        const int keep = BufferSize / 2;
        std::memmove(fBuf.data(), fBuf.data() + (BufferSize - keep), sizeof(QChar) * keep);
        fLen = keep;
    }
    fBuf[fLen++] = ch;

    if (tryAutotexts(false, QChar()))
        return true;
    return tryRegExes();
}

bool TAutotextRecognizer::passes(const Entry& e, int start, int end, bool closing, QChar closingChar)
{
    const TAutotextItemInfo info = fCatalog->ItemInfo(e.Item);
    if (!info.AutoPaste || info.LeftMode == 12)
        return false;
    if (isImmediateRight(info.RightMode) == closing)
        return false;
    const QStringView typed(fBuf.data() + start, end - start);
    if (info.CaseSensitive && typed != QStringView(e.Key))
        return false;

    // Only now, on a candidate, are strings built.
    const QString prev = start > 0 ? QString(fBuf[start - 1]) : QStringLiteral(" ");
    const QString next = closing ? QString(closingChar) : QString();
    bool badPostfix = false;
    const bool ok = fCatalog->CheckAutotextPosition(e.Item, e.Key, prev, next, badPostfix);
    if (!ok && badPostfix)
        fCatalog->NoteBadPostfix(e.Item, typed.toString());
    return ok;
}

bool TAutotextRecognizer::tryAutotexts(bool closing, QChar closingChar)
{
    if (fEntries.empty())
        return false;
    const int end = fLen;
    const int stop = std::max(0, end - fMaxLen);
    int node = 0;
    int bestStart = -1;
    int bestFirst = -1;
    for (int i = end - 1; i >= stop; --i) {
        node = child(node, fold(fBuf[i]));
        if (node < 0)
            break;
        for (int e = fNodeFirstEntry[node]; e >= 0; e = fEntries[e].Next) {
            if (passes(fEntries[e], i, end, closing, closingChar)) {
                // Longer autotexts are found later and win.
                bestStart = i;
                bestFirst = e;
                break;
            }
        }
    }
    if (bestFirst < 0)
        return false;

    TAutotextMatch m;
    m.TypedText = QString(fBuf.data() + bestStart, end - bestStart);
    for (int e = bestFirst; e >= 0; e = fEntries[e].Next) {
        const Entry& entry = fEntries[e];
        if (e == bestFirst || passes(entry, bestStart, end, closing, closingChar))
            m.Items.push_back(entry.Item);
    }
    // Registration order: the index lists the newest first.
    std::reverse(m.Items.begin(), m.Items.end());
    m.Item = m.Items.front();

    const TAutotextItemInfo info = fCatalog->ItemInfo(m.Item);
    if (info.SkipAutotext && !info.Imune) {
        // Skipped once: the typed text stays as it is.
        for (ItemHandle item : m.Items)
            fCatalog->SetSkipAutotext(item, false);
        if (closing) {
            fLen = 0;
            fBuf[fLen++] = closingChar;
        }
        return false;
    }

    m.Backspaces = (info.ReplaceAutotext ? int(m.TypedText.size()) : 0) + (closing ? 1 : 0);
    if (closing && !info.RemoveExecChar)
        m.Suffix = QString(closingChar);
    const QString& key = fEntries[bestFirst].Key;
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
        if (letters >= 2 && !typedHasLower && keyHasLower)
            m.AllUpperCase = true;
        else if (m.TypedText[0].isUpper() && key[0].isLower())
            m.CapitalizeFirst = true;
    }

    fLen = 0;
    if (closing && !info.RemoveExecChar)
        fBuf[fLen++] = closingChar;
    if (fOnMatch)
        fOnMatch(m);
    return true;
}

bool TAutotextRecognizer::tryRegExes()
{
    if (fRegExes.empty() || fLen == 0)
        return false;
    const auto* subject = reinterpret_cast<PCRE2_SPTR16>(fBuf.data());
    // A match lies inside the typed text, so an expression whose required
    // characters are not typed cannot match: it is not run at all. Running a
    // compiled expression costs far more than this test.
    std::array<char16_t, BufferSize> folded;
    const int n = fLen;
    for (int i = 0; i < n; ++i) {
        folded[i] = fold(fBuf[i]).unicode();
        fTypedChars[folded[i] >> 6] |= quint64(1) << (folded[i] & 63);
    }
    const auto typed = [this](char16_t c) {
        return c == 0 || (fTypedChars[c >> 6] >> (c & 63) & 1) != 0;
    };
    // The bits are cleared again on every way out (the set stays empty
    // between keys).
    struct ClearTyped {
        std::array<quint64, 65536 / 64>& bits;
        const std::array<char16_t, BufferSize>& chars;
        int n;
        ~ClearTyped()
        {
            for (int i = 0; i < n; ++i)
                bits[chars[i] >> 6] = 0;
        }
    } clearTyped{fTypedChars, folded, n};
    for (const RegEx& r : fRegExes) {
        if (!typed(r.NeedFirst) || !typed(r.NeedLast))
            continue;
        const int rc = pcre2_match_16(r.Code, subject, PCRE2_SIZE(fLen), 0, 0, fMatchData, fMatchContext);
        if (rc < 0 && rc != 0)
            continue; // no match, or a runaway expression stopped by the limits
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(fMatchData);
        const int start = int(ov[0]);
        const int end = int(ov[1]);
        if (end != fLen || start >= end)
            continue;
        const TAutotextItemInfo info = fCatalog->ItemInfo(r.Item);
        if (!info.AutoPaste)
            continue;
        if (info.SkipAutotext && !info.Imune) {
            fCatalog->SetSkipAutotext(r.Item, false);
            fLen = 0;
            return false;
        }
        TAutotextMatch m;
        m.Item = r.Item;
        m.Items.push_back(r.Item);
        m.TypedText = QString(fBuf.data() + start, end - start);
        m.Backspaces = info.ReplaceAutotext ? end - start : 0;
        m.IsRegEx = true;
        fLen = 0;
        if (fOnMatch)
            fOnMatch(m);
        return true;
    }
    return false;
}
