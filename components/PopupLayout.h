#pragma once
// The arithmetic of the phrase popup, free of windows so that it can be
// checked by tables: metrics, which entries of a menu fit, column widths,
// where a menu goes on the screen, the wheel, the sort order of entries, and
// the quick search (caption matching with Unicode case folding, the typing
// rhythm that splits the typed text into parts, the delayed search).
// Positions in this header are 0-based.
#include <QRect>
#include <QString>
#include <QVector>
#include <array>
#include <functional>
#include <vector>

namespace popup {

constexpr int kEntrySpacing = 16;   // added to the text height, not scaled
constexpr int kSeparatorHeight = 8;
constexpr int kBevel = 1;           // frame width
constexpr int kSizingBorder = 4;
constexpr int kColumns = 5;

struct Metrics {
    int buttonSize = 16;
    int minMenuWidth = 70;
    int minColumnWidth = 40;
    int maxMenuWidth = 800;
    // The design values at pixelsPerInch (96 = unscaled).
    static Metrics Scaled(int pixelsPerInch);
};

int EntryHeight(int textHeight, bool separator);
// 0 without title bar.
int TitleBarHeight(int textHeight, int buttonSize, bool shown);

// ---- which entries fit

struct RangeEntry {
    int height = 0;
    bool visible = true;
    bool selectable = true;
};

struct Range {
    int start = -1;       // first shown child, -1 none
    int end = -1;         // last shown child
    int height = 0;       // fixed part plus the shown entries
    int count = 0;
    bool drawUp = false;  // a selectable entry lies before start
    bool drawDown = false;
};

// fixedHeight: static area, frame and title bar. The cap is heightCap, but at
// least fixedHeight + 3 × entryHeight. maxItems 0: no limit. fromEnd fills
// backwards from anchor (scrolling down), else forwards from it.
Range FillRange(const std::vector<RangeEntry>& entries, int anchor, bool fromEnd, int fixedHeight, int heightCap,
                int entryHeight, int maxItems);

enum class Side { Top, Bottom };

struct HeightRoom {
    int height = 0;
    Side side = Side::Bottom;
};

// The height a menu may use: with the no-overlap rectangle the room above or
// below it (a submenu keeps its parent's side; the root follows
// positionMode 1 below / 2 above when that room exceeds 50 pixels, else the
// larger room), otherwise maxHeight when above 0, else the monitor's bottom.
HeightRoom AvailableHeight(bool useNoOverlap, const QRect& noOverlap, const QRect& monitor, int positionMode,
                           bool isRoot, Side parentSide, int maxHeight);

// ---- columns

using Columns = std::array<int, kColumns>;

// need: the widest caption of each column (with its padding already added).
Columns FitColumns(Columns need, int capIndex, int addMinWidth, int minPopupWidth, int maxPopupWidth, int oldWidth,
                   const Metrics& m);
int TotalWidth(const Columns& c);

// ---- placement

struct PlaceInput {
    QPoint point;           // the menu's target position
    QSize size;
    QRect monitor;
    bool isRoot = true;
    bool toolbarRoot = false;
    bool useNoOverlap = false;
    QRect noOverlap;
    Side side = Side::Bottom;
    bool directionRight = true;
    // Submenus: the parent's window and the folder entry's bottom (screen).
    bool parentVisible = false;
    QRect parent;
    int folderBottom = 0;
};

struct Placement {
    QPoint pos;
    bool directionRight = true;
};

Placement PlaceMenu(const PlaceInput& in);

// Entries one wheel notch scrolls (delta 120 a notch), the same count up and
// down; sign: positive up.
int WheelSteps(int delta, int textHeight);

// ---- sorting

struct SortKey {
    QString caption;
    bool separator = false;
    bool folder = false;
};
// kind 1 by caption (locale-aware, case-insensitive), 2 by length;
// descending with direction 1. Folders first, separators last.
bool SortLess(const SortKey& a, const SortKey& b, int kind, int direction);

// ---- quick search

// Case folding by Unicode rules; map[i] is the index in s of the character
// folded unit i came from (one entry more at the end: s.size()).
QString FoldCase(const QString& s, QVector<int>* map = nullptr);

struct SearchOptions {
    bool mustStart = true;
    bool caseSensitive = false;
    bool quickJump = true;
    // The owner's further text of an entry (extended search).
    bool extMustStart = true;
    // A search that finds nothing is tried once more with its last typed
    // part matched from the caption's start.
    bool allowBackSearch = false;
};

// A typed text and how the typing rhythm split it into parts.
struct TypedParts {
    struct Part {
        int start = 0;
        int length = -1; // -1: to the end (the open last part)
    };
    QVector<Part> parts;
    int splitFrom = 1;       // where the newest unsplit characters begin
    bool splitPending = false;
    // From this part on, matching starts at the caption's start again
    // instead of after the previous part (-1 none): a failed search retried
    // from its last typed part.
    int restartFrom = -1;
};

struct MatchResult {
    bool matched = false;
    int start = -1; // in the caption, the first matched character
    int end = 0;    // one past the last matched character
    // A part boundary recorded by this match (-1 none).
    int newSplitAt = -1;
};

// Whether caption matches the typed text. Quoted text ("mail") matches only
// the whole caption.
MatchResult MatchCaption(const QString& caption, const QString& typed, const TypedParts& parts,
                         const SearchOptions& opt);

// A caption folded once for all the keys of one search: map (folded
// position -> caption position) only where folding changed a length.
struct FoldedCaption {
    QString text;
    QVector<int> map;
    bool identity = true;
    int at(int i, int fallback) const { return identity ? (i <= text.size() ? i : fallback) : map.value(i, fallback); }
};
FoldedCaption FoldCaption(const QString& caption, bool caseSensitive);
MatchResult MatchCaption(const QString& caption, const FoldedCaption& folded, const QString& typed,
                         const TypedParts& parts, const SearchOptions& opt);

// The typing rhythm (quick jump): a pause of more than 500 ms, or of more than
// 3.3 times the mean gap of the current part, lets the next characters start
// a new part.
class TypingRhythm {
public:
    void Reset();
    // A character appended at now (ms); typedBefore: length of the text before it.
    void OnChar(qint64 now, int typedBefore);
    bool SplitPending() const { return fCanSplit; }
    void SetSplitPending(bool v) { fCanSplit = v; }

private:
    bool fRunning = false;
    bool fCanSplit = false;
    qint64 fPartStart = 0;
    qint64 fLast = 0;
    int fPartChars = 0;
    qint64 fMean = 0;
};

// The quick search of one menu over its entries' captions: characters go in
// with a time; the search runs 300 ms after the last one (Due/Run), or at
// once for an emptied text. Filtering keeps the previous result when nothing
// matches.
class QuickSearch {
public:
    static constexpr int kDelayMs = 300;
    struct Entry {
        QString caption;
        bool separator = false;
        QString extra; // further text of the extended search
        const FoldedCaption* folded = nullptr; // the caption folded beforehand (optional)
    };

    SearchOptions options;

    void Reset();
    // Backspace (8), Ctrl+Backspace (127) or a character. False when not used
    // (backspace on an empty text).
    bool TypeChar(QChar c, qint64 now);
    // The search box edited in place (paste, cut, delete, undo): the text
    // becomes text as if the changed end had been erased and typed again.
    void SetTyped(const QString& text, qint64 now);
    QString Typed() const { return fTyped; }
    QString MatchText() const { return fMatch; }
    bool Active() const { return !fMatch.isEmpty(); }
    bool Failed() const { return fTyped != fMatch && !fTyped.isEmpty(); }
    // A search is waiting for its delay.
    bool Pending() const { return fPendingSince >= 0; }
    bool Due(qint64 now) const { return fPendingSince >= 0 && now - fPendingSince >= kDelayMs; }
    // Runs the waiting search over entries; true when it matched.
    bool Run(const std::vector<Entry>& entries);
    // Results of the last accepted search, per entry.
    const std::vector<bool>& Visible() const { return fVisible; }
    const std::vector<MatchResult>& Matches() const { return fMatches; }

private:
    bool filter(const std::vector<Entry>& entries, const QString& text);
    QString fTyped;
    QString fMatch;
    qint64 fPendingSince = -1;
    TypingRhythm fRhythm;
    TypedParts fParts;
    std::vector<bool> fVisible;
    std::vector<MatchResult> fMatches;
};

// ---- item hints

// The text of a plain hint for an entry: empty when it only repeats a
// caption that shows whole; cut to hintLength - 1 characters and "…".
QString PlainHintText(const QString& text, const QString& caption, bool captionShowsWhole, int hintLength);
// Where a hint of hintSize goes beside a menu (6 pixels off its side): to
// the right when the menu opens submenus that way and there is room, else
// to the left when there is room there, else right; from the entry's top,
// moved up to end at the monitor's bottom.
QPoint HintPosition(const QRect& menu, int entryTop, const QSize& hintSize, const QRect& monitor, bool opensRight);

// First-letter jump (no search offered): the next entry after from (wrapping)
// whose caption starts with c, letters folded by Unicode rules; -1 none.
int NextByFirstChar(const std::vector<QString>& captions, const std::vector<bool>& selectable, int from, QChar c);

// Whether the mouse has moved far enough from where the button went down on
// an entry to drag it: more than 3 pixels sideways or 4 up or down.
bool DragStarts(const QPoint& delta);

// ---- title bar, moving and resizing

enum ButtonType { tbtNone = 0, tbtSearch, tbtConfig, tbtPin, tbtClose, tbtOn, tbtOff, tbtDropDown };

struct TitleInput {
    bool isStatic = false;
    int showTitleBar = 2;     // 0 none, 1 root only, 2 every menu
    bool isRoot = true;
    bool toolbar = false;      // the popup is a floating toolbar
    bool canPin = false;       // the menu may be pinned (has a caption, or the owner says so)
    bool searchOffered = false;
    bool searchBoxShown = false;
    bool searchRunning = false;
    int customButton = tbtNone; // the owner's button (it has a mouse handler)
};

// The three button buttons of a title bar, slot 0 rightmost; height 0 when the
// menu has no title bar.
struct TitleBar {
    std::array<ButtonType, 3> buttons{tbtNone, tbtNone, tbtNone};
    bool shown = false;
};
TitleBar ComposeTitleBar(const TitleInput& in);

// Where the button of a slot lies in a title bar of titleHeight (client
// coordinates); an empty rectangle for an empty slot. Present buttons lie
// from the right edge leftwards, buttonSize + 3 apart.
QRect TitleButtonRect(const TitleBar& bar, int slot, int clientWidth, int titleHeight, int buttonSize);
// The slot under pos (-1 none).
int TitleButtonAt(const TitleBar& bar, const QPoint& pos, int clientWidth, int titleHeight, int buttonSize);
// The part of the title bar that moves the window: left of the three button cells.
QRect TitleDragArea(int clientWidth, int titleHeight, int buttonSize);

// Edges of the window being sized (bits), from a press near the frame.
enum SizeEdge { seNone = 0, seLeft = 1, seTop = 2, seRight = 4, seBottom = 8 };
// The sizing zone of a kSizingBorder frame: left and right only with
// canWidth, top and bottom only with canHeight and not collapsed.
int SizingZone(const QPoint& pos, const QSize& size, bool canWidth, bool canHeight, bool collapsed);

struct ResizeInput {
    QSize proposed;
    int minWidth = 0;          // the smallest menu width plus the added width
    int maxWidth = 800;        // the largest menu width
    int fixedHeight = 0;       // static area, frame and title bar
    int entryHeight = 0;
    std::vector<RangeEntry> entries;
    int visStart = 0;
};
struct ResizeResult {
    QSize size;                 // the size the window takes
    bool atMaxWidth = false;
    int maxItems = 0;           // the new entry count limit
    bool heightExceeded = false; // all entries fit (more than 10): no limit shown
};
ResizeResult ResizeMenu(const ResizeInput& in);
// The tool tip while sizing: the width text for a side edge, the count
// text for a top or bottom edge, both (joined by a line break) for a corner.
// Each format takes the number in place of "%d".
QString ResizeHintText(int edges, const ResizeResult& r, const QString& widthFmt, const QString& widthMaxFmt,
                       const QString& itemsFmt, const QString& itemsAllFmt);

// ---- title clicks and the foreground of a toolbar

// A left press in a title bar counts as a single click only when no double
// click follows within kDelayMs (times in milliseconds of the popup's clock).
class TitleClick {
public:
    static constexpr int kDelayMs = 500;
    void Press(qint64 now)
    {
        fPending = true;
        fDue = now + kDelayMs;
    }
    void DoubleClick() { fPending = false; }
    bool Pending() const { return fPending; }
    qint64 DueAt() const { return fDue; }
    // True once, when the single click is due at `now`.
    bool Due(qint64 now);

private:
    bool fPending = false;
    qint64 fDue = 0;
};

// Mouse moves over a window shown without the focus, counted from its last
// layout or loss of activation: the first only records where the mouse is;
// then a move of more than 2 pixels, or the third small one, says the window
// may take the foreground (once, until the count starts again).
class ForegroundByMouse {
public:
    void Restart() { *this = ForegroundByMouse(); }
    bool Move(const QPoint& pos);

private:
    bool fSeen = false;
    bool fTaken = false;
    QPoint fLast;
    int fSmall = 0;
};

} // namespace popup
