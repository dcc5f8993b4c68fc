#pragma once
// The owner-drawn phrase popup menu. ExPopupMenu keeps the settings shared
// by all its windows and the show/hide sequence; its root entry Items (a
// ExMenuItem) and every entry with children is a menu with its own
// borderless window (ExForm). Choosing an entry runs the entry's OnClick;
// the popup itself never acts on a phrase.
//
// Two ways of driving it: shown normally (mode 0) the menu window takes the
// keyboard; shown passive (mode 1, beside the caret of another program) it
// never takes the focus and the owner feeds the keys through DoKey/DoChar.
// Keys are virtual keys with a ShiftState (foundation/HotkeyWord.h).
#include "components/ColorUtils.h"
#include "components/HintWindows.h"
#include "components/PopupLayout.h"
#include "foundation/HotkeyWord.h"
#include "store/LazyPopupItem.h"
#include "store/StoreInterfaces.h"

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;

class ExPopupMenu;
class ExMenuItem;
class ExForm;
class QuickSearchEdit;

// System colours as the phrase files store them (0xFF000000 | index).
constexpr RgbColor clMenu = 0xFF000004u;
constexpr RgbColor clMenuText = 0xFF000007u;
constexpr RgbColor clMenuHighlight = 0xFF00001Du;
constexpr RgbColor clBtnText = 0xFF000012u;
constexpr RgbColor clGrayText = 0xFF000011u;
// A system colour as RGB; other colours unchanged.
RgbColor ResolveColor(RgbColor c);

enum HideReason { hrDeactivate = 0, hrSelected = 1, hrClosed = 2, hrReshow = 3 };
enum PopupActivation { psmNormal = 0, psmPassive = 1, psmPassiveActivated = 2 };
// What a drag of an entry out of the menu carries: nothing; a folder the
// menu drags itself (with the drag cursor; OnDragEnd when the button goes
// up away from the popup's windows); or the owner's own drag (which it has
// run by the time OnDragStart returns).
enum ExPopupDragType { pdtNone = 0, pdtFolder = 1, pdtItem = 2 };

// What an entry's hint handler gives back: hfNone shows no hint; hfPlain
// the text (with a title or a footer in the rich hint window); hfRV the
// text as formatted content (HTML) in the rich hint window; hfCtrl the
// owner's Control, lent to a control hint while it shows.
enum HintFormat { hfNone = 0, hfPlain = 1, hfRV = 2, hfCtrl = 3 };
struct ItemHint {
    QString Text, Title, BottomText;
    HintFormat Format = hfPlain;
    QWidget* Control = nullptr;
};

class ExCustomMenuItem : public store::IPopupItem {
public:
    ExCustomMenuItem() = default;
    ~ExCustomMenuItem() override = default;
    ExCustomMenuItem(const ExCustomMenuItem&) = delete;
    ExCustomMenuItem& operator=(const ExCustomMenuItem&) = delete;

    ExPopupMenu* ParentPopup() const { return fPopup; }
    ExMenuItem* ParentMenu() const { return fParent; }
    int Level() const { return fLevel; }
    bool IsStatic() const { return fStatic; }
    virtual bool IsSeparator() const { return false; }
    bool IsFolder() const;
    bool Selectable() const { return ItemVisible && MenuEnabled && !IsSeparator(); }

    bool MenuEnabled = true;
    RgbColor MenuColor = clMenu; // clMenu: no colour of its own
    bool ItemVisible = true;
    DataNode* Data = nullptr;
    QString Hint;
    int Tag = 0;
    int ItemHeight = 0;
    int ItemPosition = -1;
    // A copy made by a search stands for this entry.
    ExCustomMenuItem* fRealMenu = nullptr;
    std::function<void(ExCustomMenuItem* sender)> OnClick;
    // A release of the right mouse button on the entry (unless the popup's
    // OnMouse handled it); runs after the mouse event.
    std::function<void()> OnRightClick;
    // The hint text of the entry (Hint, else the caption) may be changed here.
    std::function<void(ExCustomMenuItem* sender, QString& text)> OnItemHint;
    // Text, title, footer and format of the hint; when set, OnItemHint is not asked.
    std::function<void(ExPopupMenu* sender, ExCustomMenuItem* item, ItemHint& hint)> OnItemHintEx;

    // store::IPopupItem (the separator has no captions and no children)
    void setCaption(int, const QString&) override {}
    QString caption(int) const override { return {}; }
    void setMenuText(const QString&) override {}
    void setOwnTextColor(bool) override {}
    void setTextColor(int, quint32) override {}
    void setData(DataNode* data) override { Data = data; }
    DataNode* data() const override { return Data; }
    void appendChild(IPopupItem* item) override;
    int childCount() const override { return 0; }
    bool hasStaticItem() const override { return false; }
    void staticAdd(IPopupItem* item) override;
    void staticClear() override {}
    void clearChildren() override {}

protected:
    friend class ExMenuItem;
    virtual void setParentPopup(ExPopupMenu* p) { fPopup = p; }
    ExPopupMenu* fPopup = nullptr;
    ExMenuItem* fParent = nullptr;
    int fLevel = 0;
    bool fStatic = false;
};

class ExSplitter : public ExCustomMenuItem {
public:
    bool IsSeparator() const override { return true; }
};

class ExMenuItem : public ExCustomMenuItem, public store::ILazyPopupItem {
public:
    ExMenuItem();
    ~ExMenuItem() override;

    // Children (the normal area) and static entries (shown below them).
    void Add(ExCustomMenuItem* item);
    void InsertAt(int index, ExCustomMenuItem* item);
    void Delete(int index);
    void Clear();
    void StaticAdd(ExCustomMenuItem* item);
    void StaticInsert(int index, ExCustomMenuItem* item);
    void StaticClear();
    void ClearAll();
    int ChildCount() const { return int(fItems.size()); }
    int StaticCount() const { return int(fStaticItems.size()); }
    ExCustomMenuItem* Child(int i) const { return fItems[size_t(i)].get(); }
    ExCustomMenuItem* StaticItem(int i) const { return fStaticItems[size_t(i)].get(); }
    int IndexOf(const ExCustomMenuItem* item) const;
    bool HasVisibleItems() const;
    ExCustomMenuItem* FirstVisibleItem() const;

    // While a search shows copies of matching entries of submenus after the
    // menu's own entries: the number of its own (-1: no copies).
    int QuickSearchInitCount() const { return fOwnCount; }
    int OwnChildCount() const { return fOwnCount >= 0 ? fOwnCount : ChildCount(); }
    // A copy of an entry (a folder with copies of its entries) standing
    // for it: choosing the copy chooses the entry.
    static ExCustomMenuItem* CopyOf(ExCustomMenuItem* source);

    // Captions: five columns; MenuText is column CapIndex of the popup.
    QString GetCaption(int index) const;
    void SetCaption(int index, const QString& text);
    QString MenuText() const;
    bool OwnTextColor = false;
    std::array<RgbColor, 5> TextColors{};
    std::array<RgbColor, 5> HighlightTextColors{};
    RgbColor GetTextColor(int index) const;
    RgbColor GetHighlightTextColor(int index) const;
    bool Bold = false;
    std::function<void(ExMenuItem* item, int column, QString& text)> OnItemDesc;
    // The entry's icon in the popup's Images (-1 none).
    int ImageIndex = -1;
    // The picture of the entry's context-menu button (a null pixmap: the
    // popup's own); contrastIcon: it lies on a dark background.
    std::function<void(ExMenuItem* item, bool contrastIcon, QPixmap& picture)> OnItemCtxButton;

    // Menu state.
    bool MenuVisible() const { return fVisible; }
    void SetMenuVisible(bool v);
    bool Sticky = false;
    bool Direction = true; // submenus open to the right
    bool StaticVisible = true;
    ExCustomMenuItem* SelectedItem() const { return fSelected; }
    ExForm* Form() const { return fForm.get(); }
    ExMenuItem* OpenChild() const { return fOpenChild; }
    void BeginUpdate() { ++fUpdateCount; }
    void EndUpdate(bool repaint);

    // Keys and selection (Part of the keyboard handling of the popup).
    bool Select(ExCustomMenuItem* item, bool openFolder, bool byMouse = false);
    bool SelectNext();
    bool SelectPrev();
    void ScrollPageUp();
    void ScrollPageDown();
    void ScrollToTop();
    void ScrollToBottom();
    void ShowSubitemsFromCurrent();
    void BackToPreviousMenu();
    void HideSubItems();
    void ExecuteSelected();
    // Selects the n-th selectable entry of the shown range (from 0).
    bool SelectFromCurrent(int n, bool openFolder);
    int SelectablePosition(const ExCustomMenuItem* item) const;
    void DoKey(quint8 key, ShiftState shift, bool isDown);
    bool DoChar(QChar c);
    void FlushSearch();
    void EndSearch();
    QString SearchText() const { return fSearch.Typed(); }
    QString MatchText() const { return fSearch.MatchText(); }
    bool SearchFailed() const { return fSearch.Failed(); }
    // Whether this menu or one below it filters by a search.
    bool QuickSearchActive() const;
    bool QuickSearchEnabled() const { return fSearchEnabled; }
    // Match of the last search in this entry's caption ([start, end), -1 none).
    int MatchStart = -1;
    int MatchEnd = 0;

    // Layout results.
    int VisStart() const { return fRange.start; }
    int VisEnd() const { return fRange.end; }
    bool DrawUp() const { return fRange.drawUp; }
    bool DrawDown() const { return fRange.drawDown; }
    int TextHeight() const { return fTextHeight; }
    int TitleHeight() const { return fTitleHeight; }
    const popup::Columns& ColumnWidths() const { return fCols; }
    QRect ItemRect(const ExCustomMenuItem* item) const;
    // The cell of an entry's context-menu button (right end; empty for a
    // folder or while the popup shows no such buttons).
    QRect CtxButtonRect(const ExCustomMenuItem* item) const;
    // The title bar: its buttons (slot 0 rightmost) as last composed.
    const popup::TitleBar& TitleButtons() const { return fTitle; }
    // The owner's title button (shown while the popup has OnMouse).
    popup::ButtonType CustomButtonType = popup::tbtNone;
    // The search box in the title bar (shown by the search button or by typing).
    bool SearchBoxShown() const { return fSearchBox || !fSearch.Typed().isEmpty(); }
    void SetSearchBoxShown(bool on);
    // Collapsed to its title bar (a toolbar's menus, by a title double click).
    bool Collapsed() const { return fCollapsed; }
    void SetCollapsed(bool on);
    // A title-bar button released (button 1 left, 2 right; screen position).
    void TitleButtonClick(int slot, int button, QPoint screenPos);
    // The window is asked to close (close button, the window manager): the
    // toolbar's owner may refuse; allowed, the whole popup hides (reason 2).
    bool RequestClose();
    // The user moved the window to its current place.
    void EndMove();
    // The user sized the root window from edges to size (screen geometry).
    void ResizeTo(int edges, const QRect& geometry, bool finished);
    ExCustomMenuItem* ItemAt(const QPoint& clientPos) const;
    void Wheel(int delta, const QPoint& clientPos);

    // store::IPopupItem
    void setCaption(int column, const QString& text) override { SetCaption(column, text); }
    QString caption(int column) const override { return GetCaption(column); }
    void setMenuText(const QString& text) override;
    void setOwnTextColor(bool own) override { OwnTextColor = own; }
    void setTextColor(int column, quint32 color) override;
    void appendChild(IPopupItem* item) override;
    int childCount() const override { return ChildCount(); }
    bool hasStaticItem() const override { return !fStaticItems.empty(); }
    void staticAdd(IPopupItem* item) override;
    void staticClear() override { StaticClear(); }
    void clearChildren() override { Clear(); }
    // The entries of a submenu are made when first needed: the filler runs
    // once, before the menu opens, is searched, counted, copied or walked
    // by the keys. Until then the entry counts as a folder.
    void setFiller(std::function<void(IPopupItem*)> fill) override;
    bool FillPending() const { return bool(fFiller); }
    // Makes the entries of a waiting submenu now.
    void EnsureFilled() const;

private:
    friend class ExPopupMenu;
    friend class ExForm;
    friend class QuickSearchEdit;
    void setParentPopup(ExPopupMenu* p) override;
    void attach(ExCustomMenuItem* item, bool isStatic);
    void Refresh();
    void layout(int anchor, bool fromEnd);
    void place();
    void createForm();
    void releaseForm();
    void openSubmenu(ExMenuItem* child, bool selectFirst);
    void setSelected(ExCustomMenuItem* item);
    void handlePostedKey(quint8 key, ShiftState shift);
    // The arrow, page, home and end keys that move in the menu; false for
    // any other key.
    bool navigationKey(quint8 key);
    bool processStaticHotkey(quint8 key, ShiftState shift, bool exec);
    bool matchesExecuteKey(quint8 key, ShiftState shift) const;
    void runSearch();
    // The typed text changed (boxBefore: whether the box showed before):
    // the search runs, or waits for its delay, and the box follows.
    void searchTextChanged(bool boxBefore, qint64 now);
    // The search box's text edited in place (cut, paste, delete, undo).
    void searchEdited(const QString& text);
    void removeSearchCopies();
    // Entries about to go (with all they hold): the popup's searches drop
    // their copies (the menus that had some are added to searching), and
    // nothing of the popup keeps pointing at the entries.
    void forgetEntries(const std::vector<const ExCustomMenuItem*>& going, std::vector<ExMenuItem*>& searching);
    // Runs the searches of these menus again over what is left.
    static void searchAgain(const std::vector<ExMenuItem*>& menus);
    // Whether this menu and its submenus hold at least limit entries (the
    // submenus filled only as far as the count needs).
    bool subtreeReaches(int limit) const;
    // The Apps key: a right-button release at the right end of the selection.
    void contextKey(ShiftState shift);
    void applySearch();
    void updateSearchAvailability();
    std::vector<ExCustomMenuItem*> area(bool isStatic) const;
    bool inRange(int index) const { return index >= fRange.start && index <= fRange.end && fRange.start >= 0; }

    void composeTitle();
    std::vector<popup::RangeEntry> rangeEntries() const;

    std::vector<std::unique_ptr<ExCustomMenuItem>> fItems;
    std::vector<std::unique_ptr<ExCustomMenuItem>> fStaticItems;
    popup::TitleBar fTitle;
    bool fSearchBox = false;
    bool fCollapsed = false;
    bool fSizing = false;
    std::array<QString, 5> fCaptions;
    std::unique_ptr<ExForm> fForm;
    bool fVisible = false;
    bool fClosing = false;
    int fUpdateCount = 0;
    ExCustomMenuItem* fSelected = nullptr;
    ExMenuItem* fOpenChild = nullptr;
    QPoint fPoint; // target position
    popup::Side fSide = popup::Side::Bottom;
    popup::Range fRange;
    popup::Columns fCols{};
    int fTextHeight = 0;
    int fTitleHeight = 0;
    int fOldWidth = 0;
    bool fSearchEnabled = false;
    popup::QuickSearch fSearch;
    // The entries the search runs over, their captions folded once while
    // the menu opens (dropped when it closes).
    std::vector<popup::QuickSearch::Entry> fSearchEntries;
    std::vector<popup::FoldedCaption> fSearchFolded;
    // The entries or their captions changed since they were folded: the
    // next search folds them again.
    bool fSearchStale = true;
    // Folded without the submenus still waiting for their entries: the
    // first search makes them and folds again.
    bool fSearchPartial = false;
    void prepareSearchEntries(bool fillSubmenus);
    std::function<void(IPopupItem*)> fFiller;
    // The entry each searched caption belongs to: the own entries, then
    // (with a recursive search) the entries of the submenus.
    std::vector<ExCustomMenuItem*> fSearchSources;
    int fOwnCount = -1;
    void searchEntriesChanged();
    QTimer* fSearchTimer = nullptr;
    QTimer* fSubTimer = nullptr;
    quint8 fLastKeyDown = 0;
    bool fSkipChar = false;
    bool fSkipNextExecModKey = false;
};

class ExPopupMenu : public QObject, public store::IPopupMenu, public store::IPopupMenuBuilder {
    Q_OBJECT
public:
    explicit ExPopupMenu(QObject* parent = nullptr);
    ~ExPopupMenu() override;

    ExMenuItem* Items() const { return fItems.get(); }
    void Popup(QPoint p, quint64 targetWindow, int showMode);
    void Hide(int reason);
    bool PopupVisible() const;
    int PopupShowMode() const { return fShowMode; }
    ExMenuItem* CurrentMenu() const { return fCurrent; }
    ExCustomMenuItem* SelectedItem() const;
    ExCustomMenuItem* ClickedItem() const { return fClicked; }
    void ResetAllFilters();

    // Keys of a passive popup: to the current menu.
    void DoKey(quint8 key, ShiftState shift, bool isDown);
    bool DoChar(QChar c);
    // A click into a menu's search box of a passive popup: the popup turns
    // active (mode 2, OnActivate), that menu comes forward and its window
    // takes the focus and the keys from then on.
    void ActivateSearch(ExMenuItem* menu);

    // Settings.
    bool HideOnSelect = true;
    bool HideOnDeactivate = true;
    bool UseNoOverlapRect = false;
    QRect NoOverlapRect;
    int PopupPositionMode = 0;
    QPoint PopupFixed;
    int MaxHeight = 0;
    int MaxItems = 0;
    // The least width of the root (0 none); a toolbar's width once the user
    // sized it (with MaxPopupWidth the same, its width).
    int MinPopupWidth = 0;
    int MaxPopupWidth() const { return fMaxPopupWidth; }
    void SetMaxPopupWidth(int w);
    int CapIndex() const { return fCapIndex; }
    void SetCapIndex(int c)
    {
        if (c >= 0 && c <= 3)
            fCapIndex = c;
    }
    QFont TextFont;
    bool CustomFont = false;
    int SubPopupDelay = 200;
    ExShortcut ExecuteKey = 13;
    QString ExecuteKeyText;
    bool ShowAddStr = true;
    int ShowTitleBar = 2; // 0 none, 1 root only, 2 every menu
    int QuickSearchCount = -1;
    bool QuickSearchMustStart = true;
    bool QuickSearchCase = false;
    bool QuickSearchMenuText = false;
    bool QuickSeachExtended = false;
    bool QuickSearchExtMustStart = true;
    bool QuickJumpActive = true;
    // The search also looks into the submenus; what it finds there shows as
    // copies after the menu's own entries.
    bool QuickSearchRecursive = false;
    // A search that finds nothing is retried from its last typed part.
    bool AllowBackSearch = false;
    QString SearchHint = QStringLiteral("Search the menu");
    bool SkipClick = false;
    int StaticHotkeyPosition = -1;
    void AddStaticHotkey(ExShortcut key);
    void ClearStaticHotkeys() { fStaticHotkeys.clear(); fStaticKeyLen = 0; }
    int StaticHotkeyIndex(ExShortcut key) const;
    int StaticHotkeyCount() const { return int(fStaticHotkeys.size()); }
    int StaticKeyTextLength() const { return fStaticKeyLen; }
    QString StaticHotkeyText(int n) const;
    // How an item key reads in the menu (unset: its hotkey text).
    std::function<QString(ExShortcut)> StaticHotkeyName;
    // Icons of the entries (by ImageIndex), drawn ImageSize large left of
    // the captions behind a divider; none set: no icon column.
    QList<QIcon> Images;
    QSize ImageSize{16, 16};
    // Every non-folder entry shows a context-menu button at its right end
    // while selected; a left click on it counts as a right click.
    bool ShowContextMenuButton = false;
    // Drawn in a title bar without caption (the big one from 192 dots per inch).
    QPixmap SmallLogo, BigLogo;
    // Colours per caption column (index 0..4).
    RgbColor GetBackgroundColor(int i) const;
    void SetBackgroundColor(int i, RgbColor c);
    RgbColor GetTextColor(int i) const;
    RgbColor GetHighlightTextColor(int i) const;
    QString GetExecuteKeyText() const;
    // Sorting of the children: kind 1 caption, 2 length; column < 0 = CapIndex.
    void Sort(ExMenuItem* menu, int kind, int column, int direction, bool recurse);

    // Item hints: beside the menu while an entry is selected (at once by the
    // keys, HintDelay after the mouse), cut to HintLength characters.
    bool ShowItemHints = false;
    bool ShowStaticItemHints = false;
    int HintLength = 0;
    int HintDelay = 200;
    void ShowHint(ExMenuItem* menu, ExCustomMenuItem* item);
    void HideHint();
    // The hint window shown (nullptr when none).
    QWidget* HintWindow() const;
    ExCustomMenuItem* HintItem() const { return fHintItem; }
    // A hint the mouse asked for stays while the mouse is elsewhere
    // (hinttiming, components/HintWindows.h).
    bool ControllableHint = false;
    // Where the mouse is for the hint's checks; unset: the window under the
    // pointer. Tests put a scripted place here.
    std::function<hinttiming::PointerPlace()> MousePlace;
    // A click on a rich hint's text (with its entry) or on one of its web
    // links; its close button hides it and, 50 ms later, raises OnHintCloseClick.
    std::function<void(ExPopupMenu*, ExCustomMenuItem*)> OnTextClick;
    std::function<void(ExPopupMenu*, const QUrl&)> OnLinkClick;
    std::function<void(ExPopupMenu*)> OnHintCloseClick;

    // Toolbar mode: the root menu is a floating tool window, placed exactly
    // at its point, shown without taking the focus, always with a title bar
    // (a close button while its search box is hidden); choosing an entry
    // keeps it open; Esc ends its search instead of closing it.
    bool ToolbarMode() const { return fToolbar; }
    void SetToolbarMode(bool on);
    QString ToolCaption;
    // The user may move the menus by their separators, and size the root.
    bool CanMove = false;
    bool CanResizeWidth = false;
    bool CanResizeHeight = false;
    bool CanResize() const { return CanResizeWidth || CanResizeHeight; }
    // The user sized the popup since it showed: the no-overlap rule is off.
    bool WasResized = false;
    // Where the user moved the root menu last.
    QPoint PopupPosition;
    // The point the root menu was shown at last.
    QPoint InitPosition() const { return fInitPosition; }
    // Tool tips of the title-bar buttons and, while sizing, of the new
    // limits ("%d" is the width or the entry count).
    QString SearchBtnHint = QStringLiteral("Search...");
    QString ConfigBtnHint = QStringLiteral("Configure");
    QString PinBtnHint = QStringLiteral("Pin to desktop");
    QString OnBtnHint = QStringLiteral("Activate");
    QString OffBtnHint = QStringLiteral("Deactivate");
    QString ResizeHintV, ResizeHintVmax, ResizeHintH, ResizeHintHmax;
    QString ButtonHint(popup::ButtonType t, bool searchRunning) const;
    // The tool tip shown (title button, cut caption or sizing limits); empty none.
    QString ToolTipText() const { return fToolTip; }
    void ShowToolTip(const QString& text, QPoint screenPos);
    // Files may be dropped on the menu windows.
    bool DragDropEnabled = false;

    // Time source of the quick search and the title clicks (milliseconds);
    // tests put a virtual clock here.
    std::function<qint64()> Clock;
    qint64 Now() const;
    // Runs an action ms milliseconds later (the title's single click); when
    // unset, a timer of the event loop does. Tests keep the actions and run
    // them as their virtual clock goes on. Nothing runs once context is gone.
    std::function<void(int ms, std::function<void()> action)> RunLater;
    void Later(int ms, QObject* context, std::function<void()> action);
    // Popups of the program shown now, toolbars not counted.
    static int OpenPopupCount();
    popup::Metrics Metrics;
    QRect MonitorAt(const QPoint& p) const;

    // Events.
    std::function<void(ExPopupMenu*)> OnBeforePopup, OnPopup;
    std::function<void(ExPopupMenu*, int reason)> OnHide;
    std::function<void(ExPopupMenu*, ExMenuItem*)> OnMenuChange, OnSubMenuPopup;
    std::function<void(ExPopupMenu*, ExCustomMenuItem*)> OnSelectionChange;
    // A key went down in a menu, before the menu handles it (may clear key).
    std::function<void(ExPopupMenu*, quint8& key, ShiftState shift)> OnKeyDown;
    // Mouse release on an entry (button: 1 left, 2 right); set handled to stop.
    std::function<void(ExCustomMenuItem*, int button, ShiftState shift, QPoint screenPos, bool& handled)> OnMouse;
    // The right button released on an entry that stands for an item (the
    // entry's Data, or that of the entry a search's copy stands for), before
    // anything else: true when the owner takes the click for a menu of its
    // own, which it shows after the mouse event. The owner decides by the
    // modifiers (shift: those of the event; a keyboard held elsewhere may
    // leave them out).
    std::function<bool(DataNode*, ShiftState shift, QPoint screenPos)> OnEntryMenu;
    // The left button went down on the selected entry and the mouse moved
    // away (pos in the menu window): the owner may drag the entry out.
    std::function<void(ExPopupMenu*, ExCustomMenuItem*, QPoint pos, ExPopupDragType& type)> OnDragStart;
    // A folder drag (pdtFolder) ended with the button up away from the
    // popup's windows (screen position).
    std::function<void(ExPopupMenu*, ExCustomMenuItem*, QPoint screenPos, ExPopupDragType type)> OnDragEnd;
    // The owner's drag ran; the release that ended it chooses nothing.
    bool OLEDragStarted = false;
    // The pin button, or a submenu the user moved away (Sender the menu).
    std::function<void(ExMenuItem*)> OnPinClick;
    // Whether a menu shows the pin button (default: it has a caption).
    std::function<void(ExPopupMenu*, ExMenuItem*, bool& canPin)> OnGetCanPin;
    // The user moved the root menu (not a toolbar).
    std::function<void(ExPopupMenu*)> OnPopupMove;
    // A passive popup turned active by a click into its search box.
    std::function<void(ExPopupMenu*)> OnActivate;
    // The user moved, sized, collapsed or expanded the toolbar (Sender the root entry).
    std::function<void(ExMenuItem*)> OnToolbarMove;
    // The toolbar's window is asked to close; clear canClose to refuse.
    std::function<void(ExMenuItem*, bool& canClose)> OnToolbarCanClose;
    // Right click on the search button or the drop-down button (screen position).
    std::function<void(ExMenuItem*, QPoint screenPos)> OnQsBtnClick;
    // Files dropped on a menu window: the entry selected under the drop
    // point (nullptr none), the file names, the modifiers, the screen point;
    // the handler may change the drop action.
    std::function<void(ExPopupMenu*, ExCustomMenuItem*, const QStringList& files, ShiftState, QPoint,
                       Qt::DropAction&)>
        OnDrop;
    // Extended search: a further text of the entry.
    std::function<void(ExPopupMenu*, ExCustomMenuItem*, QString& text)> OnQuickSearch;

    // store::IPopupMenu
    store::IPopupItem* rootItem() override { return fItems.get(); }
    void popup(int x, int y, int autotextMode) override { Popup(QPoint(x, y), 0, autotextMode); }
    // store::IPopupMenuBuilder
    store::IPopupItem* newItem(const store::PopupItemInit& init) override;
    int currentCaptionColumn() const override { return fCapIndex; }
    int popupHintLength() const override { return 0; }

    // A window of the program's own comes up while the popup is open (a
    // question about an entry): the popup's windows go below all others
    // (on), or come back on top (off).
    void StepAside(bool on);
    // Menus currently shown (root first).
    std::vector<ExMenuItem*> OpenMenus() const;
    bool IsOwnWindow(const QWidget* w) const;

private:
    friend class ExMenuItem;
    friend class ExForm;
    void setCurrent(ExMenuItem* m);
    void selectionChanged(ExCustomMenuItem* item);
    void executed(ExMenuItem* menu, ExCustomMenuItem* item);
    void formDeactivated();

    std::unique_ptr<ExMenuItem> fItems;
    ExMenuItem* fCurrent = nullptr;
    ExCustomMenuItem* fClicked = nullptr;
    bool fVisible = false;
    // Counted among the open popups (shown and no toolbar).
    bool fCounted = false;
    void updateOpenCount();
    int fShowMode = 0;
    quint64 fTarget = 0;
    QPoint fInitPosition;
    int fMaxPopupWidth = 800;
    bool fToolbar = false;
    QString fToolTip;
    std::unique_ptr<QWidget> fToolTipWnd;
    int fCapIndex = 0;
    std::array<RgbColor, 5> fBack{}, fText{}, fHighText{};
    std::vector<ExShortcut> fStaticHotkeys;
    int fStaticKeyLen = 0;
    QTimer fHideTimer;
    void scheduleHint(ExMenuItem* menu, ExCustomMenuItem* item);
    std::unique_ptr<QWidget> fHintWnd;
    ExCustomMenuItem* fHintItem = nullptr;
    ExMenuItem* fHintMenu = nullptr;
    QTimer fHintTimer;
    // The hide check of a hint the mouse asked for (its run counts; a new
    // hint or its hiding ends the old check), and the hint kept while the
    // mouse selects other entries on its way to it.
    int fHintCheck = 0;
    bool fHintHeld = false;
    void startHintCheck();
    hinttiming::PointerPlace mousePlace(const ExMenuItem* menu) const;
};

// The window of one shown menu: borderless, topmost, never in the task bar;
// a passive popup's windows never take the focus.
class ExForm : public QWidget {
    Q_OBJECT
public:
    ExForm(ExMenuItem* menu, bool takesFocus, bool toolbar = false);
    ExMenuItem* Menu() const { return fMenu; }
    // The search box of the title bar: an edit laid over the bar's field
    // while the menu's search box shows (nullptr until it first does).
    QLineEdit* SearchEdit() const;
    // The box follows the menu: shown or not, its place, text, style, and
    // in a passive popup (no focus ever) a caret of its own.
    void SyncSearchEdit();
    bool SearchHasSelection() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class QuickSearchEdit;
    QuickSearchEdit* fSearchEdit = nullptr;
    bool fSearchCaret = false; // the box shows a caret without the focus
    // The search field in the title bar (client coordinates).
    QRect searchFieldRect() const;
    // Where the title's text (or the search field) ends: before the buttons.
    int titleTextRight() const;
    void paintEntry(QPainter& p, ExCustomMenuItem* item, const QRect& r, bool selected);
    void paintTitle(QPainter& p);
    void paintButton(QPainter& p, int slot);
    void paintCtxButton(QPainter& p, ExMenuItem* m, const QRect& cell, bool dark, const QColor& color);
    bool titleMouse(QMouseEvent* e);
    // The title's single click: acted on once no double click came in time.
    void checkTitleClick();
    // A toolbar that the mouse moved over takes the foreground.
    void foregroundByMouse(const QPoint& pos);
    popup::TitleClick fTitleClick;
    popup::ForegroundByMouse fForeground;
    // The move that earns the foreground acts a moment later, and not when a
    // press follows at once: a click chooses, and the window it chose for
    // must stay in front.
    QTimer fForegroundDelay;
    ExMenuItem* fMenu;
    QPoint fLastMouse{-1, -1};
    int fMoves = 0;
    // The entry the left button went down on, and where (for dragging it out).
    ExCustomMenuItem* fDragItem = nullptr;
    QPoint fDragStart;
    // The folder entry this window is dragging (pdtFolder) until the button goes up.
    ExCustomMenuItem* fFolderDrag = nullptr;
    void endFolderDrag(QPoint screenPos);
    // Moving by the title bar or a separator, sizing from an edge: where the
    // button went down (screen) and the geometry then.
    enum { None, Moving, Sizing } fTrack = None;
    int fEdges = 0;
    QPoint fPressGlobal;
    QRect fPressGeometry;
    int fHoverButton = -1;
    bool fClosingByOwner = false;
};
