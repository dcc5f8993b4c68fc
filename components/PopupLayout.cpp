/*
 * Pure arithmetic for a popup menu with no window state: scaled metrics, which entries fit a
 * height, column widths, screen placement, wheel steps, sort order, hints, title bar buttons and
 * sizing. The stateful part is QuickSearch. TypeChar or SetTyped feed characters through
 * TypingRhythm, which decides where typed parts may split. Run, called once Due reports the delay
 * has passed, filters entries with MatchCaption. MatchCaption uses captions folded by FoldCase and
 * FoldCaption and maps match positions back to the caption. A filter that finds nothing leaves the
 * previous Visible and Matches in place.
 */
#include "components/PopupLayout.h"

#include <numeric>

#include <QCollator>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace popup {

Metrics Metrics::Scaled(int ppi)
{
    // Integer scaling truncates: ppi 144 gives buttonSize 16*144/96 = 24. A ppi of 0 or less
    // leaves the design values.
    auto s = [ppi](int v) { return ppi > 0 ? v * ppi / 96 : v; };
    Metrics m;
    m.buttonSize = s(16);
    m.minMenuWidth = s(70);
    m.minColumnWidth = s(40);
    m.maxMenuWidth = s(800);
    return m;
}

int EntryHeight(int textHeight, bool separator)
{
    // Text height 13 gives an entry height of 13 + 16 = 29. Separators always take the fixed
    // height.
    return separator ? kSeparatorHeight : textHeight + kEntrySpacing;
}

int TitleBarHeight(int textHeight, int buttonSize, bool shown)
{
    // The bar is never shorter than a button: text 13 gives max(30, 16) = 30.
    return shown ? std::max(textHeight + 17, buttonSize) : 0;
}

Range FillRange(const std::vector<RangeEntry>& entries, int anchor, bool fromEnd, int fixedHeight, int heightCap,
                int entryHeight, int maxItems)
{
    Range r;
    r.height = fixedHeight;
    const int n = int(entries.size());
    // The cap never drops below room for three entries. Fixed 20 and entry 29 give at least 107,
    // however small heightCap is.
    const int cap = std::max(heightCap, fixedHeight + 3 * entryHeight);
    const int limit = maxItems > 0 ? maxItems : INT_MAX;
    // An out-of-range anchor starts at the end being filled from: the last entry backwards, the
    // first forwards.
    if (anchor < 0 || anchor >= n)
        anchor = fromEnd ? n - 1 : 0;
    // Returns false to stop the scan. Hidden entries are passed over without stopping it. The
    // first visible entry that would exceed the cap or the item limit ends the range, so taken
    // entries are contiguous.
    auto take = [&](int i) {
        const RangeEntry& e = entries[size_t(i)];
        if (!e.visible)
            return true;
        if (r.height + e.height > cap || r.count >= limit)
            return false;
        r.height += e.height;
        ++r.count;
        // Going backwards, start follows each taken entry down while end stays at the first one
        // taken.
        if (fromEnd) {
            r.start = i;
            if (r.end < 0)
                r.end = i;
        } else {
            if (r.start < 0)
                r.start = i;
            r.end = i;
        }
        return true;
    };
    if (fromEnd) {
        for (int i = anchor; i >= 0 && take(i); --i) {
        }
    } else {
        for (int i = anchor; i < n && take(i); ++i) {
        }
    }
    // Nothing fitted, or every entry was hidden: start stays -1 and no scroll arrows are set.
    if (r.start < 0)
        return r;
    // An up arrow needs a visible selectable entry before the range. A down arrow needs any
    // visible entry after it.
    for (int i = 0; i < r.start; ++i)
        if (entries[size_t(i)].visible && entries[size_t(i)].selectable)
            r.drawUp = true;
    for (int i = r.end + 1; i < n; ++i)
        if (entries[size_t(i)].visible)
            r.drawDown = true;
    return r;
}

HeightRoom AvailableHeight(bool useNoOverlap, const QRect& rect, const QRect& monitor, int positionMode, bool isRoot,
                           Side parentSide, int maxHeight)
{
    HeightRoom h;
    if (useNoOverlap) {
        // Room below and above the no-overlap rectangle within the monitor, in pixels.
        const int below = (monitor.y() + monitor.height()) - (rect.y() + rect.height());
        const int above = rect.y() - monitor.y();
        // A submenu keeps its parent's side. The root honours positionMode only when more than 50
        // pixels lie that way, else it takes the larger room, preferring below on a tie.
        if (!isRoot)
            h.side = parentSide;
        else if (positionMode == 1 && below > 50)
            h.side = Side::Bottom;
        else if (positionMode == 2 && above > 50)
            h.side = Side::Top;
        else
            h.side = below >= above ? Side::Bottom : Side::Top;
        h.height = h.side == Side::Bottom ? below : above;
        return h;
    }
    // Without a no-overlap rectangle the side stays Bottom. The height is maxHeight, or the
    // monitor's full height when maxHeight is 0 or less.
    h.height = maxHeight > 0 ? maxHeight : monitor.height();
    return h;
}

int TotalWidth(const Columns& c)
{
    int t = 0;
    for (int w : c)
        t += w;
    return t;
}

Columns FitColumns(Columns col, int capIndex, int addMinWidth, int minPopupWidth, int maxPopupWidth, int oldWidth,
                   const Metrics& m)
{
    // Clamping makes capIndex always name a real column.
    capIndex = std::clamp(capIndex, 0, kColumns - 1);
    const int total = TotalWidth(col);
    // Too narrow: the whole shortfall goes to the cap column, e.g. total 50 with addMinWidth 10
    // and minMenuWidth 70 adds 30. Too wide: columns are trimmed. Otherwise a positive
    // minPopupWidth is met by widening the cap column.
    if (total < addMinWidth + m.minMenuWidth) {
        col[size_t(capIndex)] += addMinWidth + m.minMenuWidth - total;
    } else if (total > maxPopupWidth) {
        // Columns are trimmed left to right and none goes below minColumnWidth. With maxPopupWidth
        // 200 and columns 150, 100, the excess of 50 comes off the first, giving 100, 100. Excess
        // can remain when every column is at the minimum.
        int excess = total - maxPopupWidth;
        for (int& w : col) {
            if (excess <= 0)
                break;
            if (w <= m.minColumnWidth)
                continue;
            const int cut = std::min(excess, w - m.minColumnWidth);
            w -= cut;
            excess -= cut;
        }
    } else if (minPopupWidth > 0 && total < minPopupWidth) {
        col[size_t(capIndex)] += minPopupWidth - total;
    }
    // Applied last, after any trimming: the cap column grows so the total never falls below
    // oldWidth.
    const int now = TotalWidth(col);
    if (now < oldWidth)
        col[size_t(capIndex)] += oldWidth - now;
    return col;
}

Placement PlaceMenu(const PlaceInput& in)
{
    // Starts from the requested point and direction; a toolbar root is returned there unchanged.
    Placement p{in.point, in.directionRight};
    if (in.toolbarRoot)
        return p;
    const int w = in.size.width(), h = in.size.height();
    const QRect& mon = in.monitor;
    const int monBottom = mon.y() + mon.height(), monRight = mon.x() + mon.width();
    int x = in.point.x(), y = in.point.y();

    if (in.useNoOverlap) {
        const QRect own(in.point, in.size);
        // A submenu keeps its own position only if it misses the no-overlap rectangle and lies
        // within the monitor vertically. The root is always moved beside the rectangle: above it
        // for Side::Top, else below it.
        const bool keep = !in.isRoot && !own.intersects(in.noOverlap) && y + h <= monBottom && y >= mon.y();
        if (!keep) {
            if (in.side == Side::Top)
                y = in.noOverlap.y() - h;
            else {
                y = in.noOverlap.y() + in.noOverlap.height();
                if (y + h > monBottom)
                    y = monBottom - h;
            }
        }
        // Final vertical clamp, bottom first, so a menu taller than the monitor ends at the
        // monitor's top.
        if (y + h > monBottom)
            y = monBottom - h;
        if (y < mon.y())
            y = mon.y();
    } else if (y + h > monBottom) {
        y = in.isRoot ? y - h : in.folderBottom - h;
        y = std::max(y, mon.y());
    }

    if (in.directionRight) {
        // Flips left only when the menu overflows the right edge and more room lies left of the
        // point. On monitor 0..1920 with point 1500 and width 500: 1500 > 420, so it opens
        // leftwards.
        if (x + w > monRight && (in.point.x() - mon.x()) > (monRight - in.point.x())) {
            // With a visible parent, the submenu ends 4 pixels inside the parent's left edge so
            // the two overlap.
            x = (!in.isRoot && in.parentVisible) ? in.parent.x() - w + 4 : in.point.x() - w;
            x = std::max(x, mon.x());
            p.directionRight = false;
        }
    } else if (!in.isRoot) {
        // A leftward submenu keeps going left unless that would cross the monitor's left edge.
        // Then it turns right and keeps its x.
        const int left = (in.parentVisible ? in.parent.x() : in.point.x()) - w + 4;
        if (left < mon.x())
            p.directionRight = true;
        else
            x = left;
    } else if (x + w > monRight) {
        // A leftward root that overflows the right edge moves left by its width less 4.
        x -= w - 4;
    }
    p.pos = QPoint(x, y);
    return p;
}

int WheelSteps(int delta, int textHeight)
{
    if (delta == 0 || textHeight <= 0)
        return 0;
    // Any nonzero delta scrolls at least one entry: delta 120 with text height 13 gives 120/13 + 1
    // = 10.
    const int n = std::abs(delta) / textHeight + 1;
    return delta > 0 ? n : -n;
}

bool SortLess(const SortKey& a, const SortKey& b, int kind, int direction)
{
    // Separators sort after everything and compare equal among themselves. The swap for descending
    // comes after these checks, so folders stay first in both directions.
    if (a.separator != b.separator)
        return b.separator;
    if (a.separator)
        return false;
    if (a.folder != b.folder)
        return a.folder;
    const SortKey& x = direction == 1 ? b : a;
    const SortKey& y = direction == 1 ? a : b;
    // Kind 2 compares caption lengths in UTF-16 units; any other kind uses the collator.
    if (kind == 2)
        return x.caption.size() < y.caption.size();
    // One case-insensitive collator per thread, built on first use.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(x.caption, y.caption) < 0;
}

// ---- quick search

QString FoldCase(const QString& s, QVector<int>* map)
{
    // Mostly every character folds to one: then the whole text at once, and
    // each position maps to itself. (Without surrogates nothing can shrink,
    // so an unchanged length means nothing grew either.)
    bool surrogates = false;
    for (QChar c : s)
        if (c.isSurrogate()) {
            surrogates = true;
            break;
        }
    if (!surrogates) {
        QString whole = s.toCaseFolded();
        if (whole.size() == s.size()) {
            if (map) {
                map->resize(s.size() + 1);
                std::iota(map->begin(), map->end(), 0);
            }
            return whole;
        }
    }
    QString out;
    out.reserve(s.size());
    if (map) {
        map->clear();
        map->reserve(s.size() + 1);
    }
    for (int i = 0; i < s.size();) {
        // A valid surrogate pair folds as one code point; a lone surrogate is folded by itself.
        const int len = (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString folded = s.mid(i, len).toCaseFolded();
        out += folded;
        if (map)
            for (int k = 0; k < folded.size(); ++k)
                map->append(i);
        i += len;
    }
    if (map)
        map->append(int(s.size()));
    return out;
}

FoldedCaption FoldCaption(const QString& caption, bool caseSensitive)
{
    FoldedCaption f;
    // Case-sensitive matching uses the caption unchanged, so folded and caption positions
    // coincide.
    if (caseSensitive) {
        f.text = caption;
        return f;
    }
    f.text = FoldCase(caption);
    // The plain fold keeps identity positions only when the length is unchanged and no surrogates
    // occur. Otherwise it is folded again with a map so match positions can be translated back.
    if (f.text.size() != caption.size()
        || std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isSurrogate(); })) {
        f.identity = false;
        f.text = FoldCase(caption, &f.map);
    }
    return f;
}

namespace {

QString foldTyped(const QString& s, bool caseSensitive)
{
    return caseSensitive ? s : FoldCase(s);
}

// Finds a at from (must start: only at from 0); -1 none.
int findAt(const QString& text, const QString& a, int from, bool atStart)
{
    // With atStart only a search from 0 can succeed, and only at 0. This is how the first part is
    // anchored while later parts are not.
    if (atStart)
        return (from == 0 && text.startsWith(a)) ? 0 : -1;
    return int(text.indexOf(a, from));
}

} // namespace

MatchResult MatchCaption(const QString& caption, const QString& typed, const TypedParts& parts,
                         const SearchOptions& opt)
{
    return MatchCaption(caption, FoldCaption(caption, opt.caseSensitive), typed, parts, opt);
}

MatchResult MatchCaption(const QString& caption, const FoldedCaption& c, const QString& typedIn,
                         const TypedParts& parts, const SearchOptions& opt)
{
    MatchResult r;
    QString typed = typedIn;
    // Surrounding quotes are stripped. A bare pair of quotes leaves an empty text that matches
    // everything. Quoted text with content must equal the whole folded caption.
    const bool quoted = typed.size() >= 2 && typed.startsWith(QLatin1Char('"')) && typed.endsWith(QLatin1Char('"'));
    const bool exact = quoted && typed.size() > 2;
    if (quoted)
        typed = typed.mid(1, typed.size() - 2);
    if (typed.isEmpty()) {
        r.matched = true;
        return r;
    }
    const QString S = foldTyped(typed, opt.caseSensitive);
    const bool mustStart = opt.mustStart || exact;
    // Folded positions go back to caption positions through at(). An end beyond the map falls back
    // to the caption length.
    auto finish = [&](int fs, int fe) {
        r.matched = true;
        r.start = c.at(fs, 0);
        r.end = c.at(fe, int(caption.size()));
        return r;
    };
    if (exact)
        return c.text == S ? finish(0, int(c.text.size())) : r;

    auto part = [&](int start, int len) { return foldTyped(typed.mid(start, len), opt.caseSensitive); };

    // Each part is searched from the end of the previous one, so parts must appear in order. With
    // mustStart only the first is anchored. From restartFrom on, a part may again be found from
    // the caption's start.
    if (parts.parts.size() > 1) {
        int pos = 0, first = -1;
        for (int i = 0; i < parts.parts.size(); ++i) {
            const QString p = part(parts.parts[i].start, parts.parts[i].length);
            if (parts.restartFrom >= 0 && i >= parts.restartFrom && i > 0)
                pos = 0;
            const int at = findAt(c.text, p, pos, mustStart && i == 0);
            // A missing part fails the match unless it is the last, open part with a pending split
            // strictly inside it.
            if (at < 0) {
                if (i != parts.parts.size() - 1 || !parts.splitPending || parts.splitFrom <= parts.parts[i].start ||
                    parts.splitFrom >= typed.size())
                    return r;
                // The older characters of the last part, then the newer ones.
                const QString older = part(parts.parts[i].start, parts.splitFrom - parts.parts[i].start);
                const QString newer = part(parts.splitFrom, -1);
                const int o = findAt(c.text, older, pos, mustStart && i == 0);
                if (o < 0)
                    return r;
                const int nw = findAt(c.text, newer, o + int(older.size()), false);
                if (nw < 0)
                    return r;
                r.newSplitAt = parts.splitFrom;
                return finish(first < 0 ? o : first, nw + int(newer.size()));
            }
            if (first < 0)
                first = at;
            pos = at + int(p.size());
        }
        return finish(first, pos);
    }

    const int P = int(c.text.indexOf(S));
    // c.text == S accepts an equal caption in either mode. Otherwise mustStart needs the text at
    // 0, and without it any position will do.
    if (c.text == S || (mustStart && P == 0) || (!mustStart && P >= 0))
        return finish(std::max(P, 0), std::max(P, 0) + int(S.size()));
    // Single part: when the whole text is missing, a pending split tries it as two pieces in
    // order. Typed "foba" with splitFrom 2 matches "foo bar" as "fo" at 0 and "ba" at 4, spanning
    // 0 to 6.
    if (parts.splitPending && parts.splitFrom > 0 && parts.splitFrom < typed.size()) {
        const QString older = part(0, parts.splitFrom);
        const QString newer = part(parts.splitFrom, -1);
        const int o = findAt(c.text, older, 0, mustStart);
        if (o >= 0) {
            const int nw = findAt(c.text, newer, o + int(older.size()), false);
            if (nw >= 0) {
                r.newSplitAt = parts.splitFrom;
                return finish(o, nw + int(newer.size()));
            }
        }
    }
    return r;
}

void TypingRhythm::Reset()
{
    *this = TypingRhythm();
}

void TypingRhythm::OnChar(qint64 now, int typedBefore)
{
    // The first character, or one typed into an empty text, starts timing a new part without
    // allowing a split.
    if (!fRunning || typedBefore == 0) {
        fRunning = true;
        fCanSplit = false;
        fPartStart = now;
        fMean = 0;
        fPartChars = 0;
    } else if (!fCanSplit) {
        // A clock that does not advance or wraps counts as no gap.
        const qint64 gap = std::max<qint64>(0, now - fLast);
        // With a mean gap of 100 ms, a pause over 330 ms allows a split. The 500 ms limit applies
        // even before a mean exists. While a split is pending, gaps are not measured.
        if (gap > 500 || (fMean != 0 && gap > qint64(fMean * 3.3))) {
            fCanSplit = true;
            fPartStart = now;
            fMean = 0;
            fPartChars = 0;
        } else if (fPartChars > 0) {
            // The mean is the time since the part's first character divided by the characters
            // counted before this one. A fourth character 240 ms after the first gives 240 / 3 =
            // 80.
            fMean = std::max<qint64>(0, now - fPartStart) / fPartChars;
        }
    }
    ++fPartChars;
    fLast = now;
}

void QuickSearch::Reset()
{
    fTyped.clear();
    fMatch.clear();
    fPendingSince = -1;
    fRhythm.Reset();
    fParts = TypedParts();
    fVisible.clear();
    fMatches.clear();
}

bool QuickSearch::TypeChar(QChar ch, qint64 now)
{
    const int before = int(fTyped.size());
    // 127 clears the whole text. 8 removes one UTF-16 unit and is refused on an empty text.
    if (ch.unicode() == 127) {
        fTyped.clear();
    } else if (ch.unicode() == 8) {
        if (fTyped.isEmpty())
            return false;
        fTyped.chop(1);
    } else {
        if (options.quickJump) {
            const bool was = fRhythm.SplitPending();
            fRhythm.OnChar(now, before);
            // splitFrom records the length before this character, but only when the split has just
            // become pending and the parts hold none yet.
            if (!was && fRhythm.SplitPending() && !fParts.splitPending)
                fParts.splitFrom = before;
        }
        fTyped += ch;
    }
    // After shortening, parts starting at or past the new end are dropped. A lone remaining part
    // is dropped too, since one part matches like none. The last part is reopened to the end.
    if (fTyped.size() < before) {
        // Parts beyond the shorter text are gone.
        const int len = int(fTyped.size());
        while (!fParts.parts.isEmpty() && fParts.parts.last().start >= len)
            fParts.parts.removeLast();
        if (fParts.parts.size() == 1)
            fParts.parts.clear();
        if (fParts.restartFrom >= int(fParts.parts.size()))
            fParts.restartFrom = -1;
        if (!fParts.parts.isEmpty())
            fParts.parts.last().length = -1;
        fParts.splitFrom = std::min(fParts.splitFrom, len);
        fParts.splitPending = options.quickJump;
        // An emptied text restarts the rhythm so the next character begins a fresh part.
        if (len == 0)
            fRhythm.Reset();
    }
    // An emptied text is backdated by kDelayMs so Due holds at once. A text equal to the last
    // match needs no search.
    if (fTyped != fMatch)
        fPendingSince = fTyped.isEmpty() ? now - kDelayMs : now;
    else
        fPendingSince = -1;
    return true;
}

void QuickSearch::SetTyped(const QString& text, qint64 now)
{
    // Only the tail after the common prefix is replayed: backspaces down to the prefix, then the
    // new characters, all at one time. Gaps inside the replayed text are therefore 0 and cannot
    // split it.
    qsizetype common = 0;
    while (common < fTyped.size() && common < text.size() && fTyped[common] == text[common])
        ++common;
    while (fTyped.size() > common)
        TypeChar(QChar(8), now);
    for (qsizetype i = common; i < text.size(); ++i)
        TypeChar(text[i], now);
}

bool QuickSearch::Run(const std::vector<Entry>& entries)
{
    // The pending state is cleared whatever the outcome. An empty text shows every entry with
    // empty match results.
    fPendingSince = -1;
    if (fTyped.isEmpty()) {
        fMatch.clear();
        fParts = TypedParts();
        fRhythm.Reset();
        fVisible.assign(entries.size(), true);
        fMatches.assign(entries.size(), MatchResult());
        return true;
    }
    return filter(entries, fTyped);
}

bool QuickSearch::filter(const std::vector<Entry>& entries, const QString& text)
{
    // Works on a copy of the parts with the rhythm's pending split merged in. fParts changes only
    // when something matches, except for the restart retry.
    TypedParts parts = fParts;
    parts.splitPending = fParts.splitPending || fRhythm.SplitPending();
    std::vector<MatchResult> m(entries.size());
    int found = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].separator)
            continue;
        m[i] = entries[i].folded ? MatchCaption(entries[i].caption, *entries[i].folded, text, parts, options)
                                 : MatchCaption(entries[i].caption, text, parts, options);
        // An entry whose caption fails can still match on its extra text. That match uses no parts
        // and records no positions.
        if (!m[i].matched && !entries[i].extra.isEmpty()) {
            const QString e = options.caseSensitive ? entries[i].extra : FoldCase(entries[i].extra);
            const QString t = options.caseSensitive ? text : FoldCase(text);
            m[i].matched = options.extMustStart ? e.startsWith(t) : e.contains(t);
        }
        if (m[i].matched && found < 0)
            found = int(i);
    }
    if (found < 0) {
        // Once more from the last typed part, which may stand earlier in the
        // caption than the parts before it.
        if (options.allowBackSearch && options.quickJump && text.size() > 1 && parts.parts.size() > 1 &&
            fParts.restartFrom < 0) {
            // restartFrom is set on fParts before recursing so the nested filter copies it. The
            // restartFrom < 0 guard limits this to one retry, and a failed retry clears it.
            fParts.restartFrom = int(parts.parts.size()) - 1;
            if (filter(entries, text))
                return true;
            fParts.restartFrom = -1;
        }
        return false;
    }
    // Entries before the first match stay hidden. A separator shows only if a match appeared since
    // the previous one, so hidden runs leave no doubled separators.
    std::vector<bool> vis(entries.size(), false);
    bool shownSinceSeparator = false;
    for (size_t i = size_t(found); i < entries.size(); ++i) {
        if (entries[i].separator) {
            vis[i] = shownSinceSeparator;
            shownSinceSeparator = false;
        } else if (m[i].matched) {
            vis[i] = true;
            shownSinceSeparator = true;
        }
    }
    // Only the first match's split becomes a part boundary. The open last part closes there and a
    // new open part begins: no parts and split 2 give {0,2} and {2,-1}.
    const int split = m[size_t(found)].newSplitAt;
    if (split > 0) {
        if (fParts.parts.isEmpty())
            fParts.parts.append({0, -1});
        fParts.parts.last().length = split - fParts.parts.last().start;
        fParts.parts.append({split, -1});
    }
    fMatch = text;
    // The next split can only fall after the text matched now.
    fParts.splitFrom = int(text.size());
    fParts.splitPending = options.quickJump;
    fVisible = std::move(vis);
    fMatches = std::move(m);
    return true;
}

int NextByFirstChar(const std::vector<QString>& captions, const std::vector<bool>& selectable, int from, QChar c)
{
    const int n = int(captions.size());
    // Characters below 33, control characters and space, never jump.
    if (n == 0 || c.unicode() < 33)
        return -1;
    const QString key = FoldCase(QString(c));
    for (int k = 1; k <= n; ++k) {
        // Visits the n entries after from, wrapping and ending on from itself; from -1 or less
        // starts at entry 0. With n 5 and from 3 the order is 4, 0, 1, 2, 3. Entries beyond
        // selectable's size count as selectable.
        const int i = ((from < 0 ? -1 : from) + k) % n;
        if (size_t(i) < selectable.size() && !selectable[size_t(i)])
            continue;
        if (FoldCase(captions[size_t(i)].left(1)) == key)
            return i;
    }
    return -1;
}

QString PlainHintText(const QString& text, const QString& caption, bool captionShowsWhole, int hintLength)
{
    // No hint when hints are off, or when the text only repeats a fully shown caption, ignoring
    // surrounding whitespace.
    if (hintLength <= 0 || (captionShowsWhole && text.trimmed() == caption.trimmed()))
        return {};
    // hintLength 100 and a 120-character text give the first 99 characters plus an ellipsis.
    if (text.size() > hintLength)
        return text.left(hintLength - 1) + QChar(0x2026);
    return text;
}

QPoint HintPosition(const QRect& menu, int entryTop, const QSize& hintSize, const QRect& monitor, bool opensRight)
{
    constexpr int gap = 6;
    // QRect right() and bottom() are inclusive, hence the +1 to reach the first pixel outside.
    const int right = menu.right() + 1 + gap;
    const int left = menu.left() - gap - hintSize.width();
    int x = right;
    // The left side is used when the right is unwanted or does not fit, but only if the hint fits
    // on the left; otherwise it stays right.
    if (!(opensRight && right + hintSize.width() <= monitor.right() + 1) && left >= monitor.left())
        x = left;
    int y = entryTop;
    if (y + hintSize.height() > monitor.bottom() + 1)
        y = monitor.bottom() + 1 - hintSize.height();
    return {x, y};
}

bool DragStarts(const QPoint& delta)
{
    return std::abs(delta.x()) > 3 || std::abs(delta.y()) >= 4;
}

// ---- title bar, moving and resizing

TitleBar ComposeTitleBar(const TitleInput& in)
{
    TitleBar t;
    const bool toolbarRoot = in.toolbar && in.isRoot;
    // No bar for a static menu, when bars are off (except for a toolbar root), or for a submenu
    // when only the root has one.
    if (in.isStatic || (in.showTitleBar == 0 && !toolbarRoot) || (in.showTitleBar == 1 && !in.isRoot))
        return t;
    // A shown search box takes slot 0's place, so no close or pin button appears. Slot 1 then
    // holds a drop-down button unless a search is running; otherwise it holds the owner's button.
    const bool box = in.searchOffered && in.searchBoxShown;
    if (toolbarRoot && !box)
        t.buttons[0] = tbtClose;
    else if (in.canPin && !box)
        t.buttons[0] = tbtPin;
    if (box)
        t.buttons[1] = in.searchRunning ? tbtNone : tbtDropDown;
    else
        t.buttons[1] = ButtonType(in.customButton);
    t.buttons[2] = in.searchOffered ? tbtSearch : tbtNone;
    // A toolbar root keeps its bar even with every slot empty.
    t.shown = toolbarRoot || t.buttons[0] != tbtNone || t.buttons[1] != tbtNone || t.buttons[2] != tbtNone;
    return t;
}

QRect TitleButtonRect(const TitleBar& bar, int slot, int clientWidth, int titleHeight, int buttonSize)
{
    if (slot < 0 || slot > 2 || bar.buttons[size_t(slot)] == tbtNone || titleHeight <= 0)
        return {};
    // Slot 0 sits 4 pixels inside the right frame. Each present lower slot moves this one left by
    // buttonSize + 3, so empty slots leave no gaps. Width 200, size 16, slots 0 and 1 present:
    // slot 0 at x 179, slot 1 at 160.
    int x = clientWidth - buttonSize - kBevel - 4;
    for (int i = 0; i < slot; ++i)
        if (bar.buttons[size_t(i)] != tbtNone)
            x -= buttonSize + 3;
    return QRect(x, kBevel, buttonSize, titleHeight - kBevel);
}

int TitleButtonAt(const TitleBar& bar, const QPoint& pos, int clientWidth, int titleHeight, int buttonSize)
{
    for (int i = 0; i < 3; ++i)
        if (TitleButtonRect(bar, i, clientWidth, titleHeight, buttonSize).contains(pos))
            return i;
    return -1;
}

QRect TitleDragArea(int clientWidth, int titleHeight, int buttonSize)
{
    if (titleHeight <= 0)
        return {};
    // Always reserves three button cells however many are present, with the width clamped at zero.
    return QRect(0, 0, std::max(0, clientWidth - 3 * buttonSize - kBevel - 10), titleHeight);
}

int SizingZone(const QPoint& pos, const QSize& size, bool canWidth, bool canHeight, bool collapsed)
{
    int e = seNone;
    if (canWidth) {
        // When the window is narrower than two borders, left wins over right; likewise top wins
        // over bottom.
        if (pos.x() < kSizingBorder)
            e |= seLeft;
        else if (pos.x() >= size.width() - kSizingBorder)
            e |= seRight;
    }
    if (canHeight && !collapsed) {
        if (pos.y() < kSizingBorder)
            e |= seTop;
        else if (pos.y() >= size.height() - kSizingBorder)
            e |= seBottom;
    }
    return e;
}

ResizeResult ResizeMenu(const ResizeInput& in)
{
    ResizeResult r;
    int w = in.proposed.width();
    // A width at or above maxWidth is capped and flagged. The minimum is applied afterwards, so
    // minWidth wins if it is larger.
    if (w >= in.maxWidth) {
        w = in.maxWidth;
        r.atMaxWidth = true;
    }
    w = std::max(w, in.minWidth);
    // The proposed height is the cap, filled forwards from visStart with no item limit. FillRange
    // still grants at least three entries.
    const Range range = FillRange(in.entries, in.visStart, false, in.fixedHeight, in.proposed.height(),
                                  in.entryHeight, 0);
    int visible = 0;
    for (const RangeEntry& e : in.entries)
        visible += e.visible ? 1 : 0;
    const bool allFit = range.count >= visible;
    r.maxItems = range.count;
    // When every visible entry fits and there are more than 10, the limit becomes 200 and is
    // reported as exceeded.
    if (allFit && visible > 10) {
        r.maxItems = 200;
        r.heightExceeded = true;
    }
    // The window snaps to the entries that fit (at least three).
    r.size = QSize(w, range.height);
    return r;
}

QString ResizeHintText(int edges, const ResizeResult& r, const QString& widthFmt, const QString& widthMaxFmt,
                       const QString& itemsFmt, const QString& itemsAllFmt)
{
    // Every "%d" in a format is replaced. A corner sets both bit groups, giving two lines joined
    // by a carriage return.
    auto fmt = [](QString f, int n) { return f.replace(QLatin1String("%d"), QString::number(n)); };
    QStringList parts;
    if (edges & (seLeft | seRight))
        parts << fmt(r.atMaxWidth ? widthMaxFmt : widthFmt, r.size.width());
    if (edges & (seTop | seBottom))
        parts << fmt(r.heightExceeded ? itemsAllFmt : itemsFmt, r.maxItems);
    return parts.join(QLatin1Char('\r'));
}

bool TitleClick::Due(qint64 now)
{
    // Fires once, at or after the due time. The flag clears, so later calls return false until the
    // next Press.
    if (!fPending || now < fDue)
        return false;
    fPending = false;
    return true;
}

bool ForegroundByMouse::Move(const QPoint& pos)
{
    if (!fSeen) {
        fSeen = true;
        fLast = pos;
        return false;
    }
    const QPoint d = pos - fLast;
    fLast = pos;
    // Moves of zero are ignored and do not count as small. After taking the foreground, every move
    // returns false until Restart.
    if (fTaken || d.isNull())
        return false;
    // Moves of 1, 2 and 1 pixels return true on the third; a single 3-pixel move returns true at
    // once.
    const bool big = std::max(std::abs(d.x()), std::abs(d.y())) > 2;
    if (!big && ++fSmall < 3)
        return false;
    fTaken = true;
    return true;
}

} // namespace popup
