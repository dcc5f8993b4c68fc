#pragma once
// The main window's two phrase menus: the cursor popup, beside the text
// caret of the program the user types in when a hotkey or autotext matches
// several phrases, and the tray popup with the first level of all phrase
// files. The cursor popup never takes the focus: the keys the keyboard hook
// reports are steered into it (ProcessPopupKey), and the keys it uses are
// borrowed from the hotkey registry while it is open so that they never
// reach the other program.
#include "components/ExPopupMenu.h"
#include "store/StoreInterfaces.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <functional>
#include <vector>

class QDrag;
class QMenu;
class QMimeData;
class DataNode;
class ContainerNode;
class PhraseRoot;
class HotkeyEngine;
struct OptionProperties;

// While it lives, the store builds its menu entries for this menu.
class PopupBuilderScope {
public:
    explicit PopupBuilderScope(store::IPopupMenuBuilder* b);
    ~PopupBuilderScope();
    PopupBuilderScope(const PopupBuilderScope&) = delete;
    PopupBuilderScope& operator=(const PopupBuilderScope&) = delete;

private:
    store::IPopupMenuBuilder* old_;
};

// What choosing a phrase does, by the modifiers held at that moment.
enum class MenuChoice { Insert, InsertWithoutFormat, CopyAllFormats, CopyPlainText };

class PhraseMenus : public QObject, private store::IStoreObserver {
    Q_OBJECT
public:
    explicit PhraseMenus(HotkeyEngine* hotkeys, QObject* parent = nullptr);
    ~PhraseMenus() override;

    ExPopupMenu CursorPopup;
    ExPopupMenu TrayPopup;

    // Options: item shortcut keys 0 none, 1 digits, 2 keypad digits (the
    // default), 3 letters, 4 function keys; sorting; search threshold; the
    // width and entry count the user last gave the menu; the execute key
    // (0: Enter). Taken from the options given to SetOptions at every show.
    int PopupShortcutType = 2;
    int SortPopupMode = 0;
    int SortPopupCol = 0;
    int SortPopupDir = 0;
    int PopupSearchCount = 0;
    int MaxPopupWidth = 800;
    int MaxPopupItems = 0;
    ExShortcut ExecKey = 0;
    // The modifier that belongs to the item keys (1 Shift, 2 Alt, 3 Ctrl,
    // 4 Win; 0 none): it never changes what a choice does.
    int PopupModifier = 4;
    // The main window's options: read whenever a menu shows, so a changed
    // option counts from the next menu on; a menu the user sized leaves its
    // width and entry count there. nullptr: the fields above as they are.
    void SetOptions(OptionProperties* options) { options_ = options; }

    // The tool tips of both menus while the user sizes them: the width
    // (and its limit) from a side edge, the entry count (and "all") from
    // the top or bottom edge; "%d" is the number.
    void SetResizeHints(const QString& width, const QString& widthMax, const QString& entries,
                        const QString& allEntries);
    // The phrase store whose entries raise the click (nullptr while none).
    void AttachMainFile(PhraseRoot* main);
    // The floating-hints option: hints beside both menus' entries (a
    // phrase's hint is its plain text when that differs from its caption).
    void SetFloatingHints(bool on);

    // Several phrases for one hotkey or autotext: the cursor popup below
    // the caret (else one pixel at the mouse), which it never covers.
    // onChosen gets the chosen phrase; onCancelled runs when the menu
    // closes (or is replaced) without a choice.
    // withoutFormat: Shift was held, the phrase goes in as plain text.
    using ChosenFn = std::function<void(DataNode*, bool withoutFormat)>;
    void ShowPhrasePopup(QRect caret, const QList<DataNode*>& items, const QString& app,
                         const QString& title, ChosenFn onChosen, std::function<void()> onCancelled = {});
    // A typed autotext's phrase that goes in only when the user confirms
    // it: the cursor popup with just this phrase. Enter (or the execute key)
    // and a click take it; Esc, any other key and a click elsewhere close
    // the menu without a choice. Only Enter and Esc are the menu's keys:
    // the keyboard stays the other program's, whatever else is typed
    // reaches it.
    void ShowConfirmPopup(QRect caret, DataNode* item, const QString& app, const QString& title,
                          ChosenFn onChosen);
    // The tray popup at a screen point; chosen phrases go to onChosen.
    void ShowTrayPopup(QPoint at, const QList<DataNode*>& items, ChosenFn onChosen);
    // The static "new phrase" entry of the tray popup (text 713): on while
    // the main phrase file is writable. keyText: the new-phrase hotkey.
    void ShowNewPhraseMenu(bool on, const QString& keyText = QString());
    ExCustomMenuItem* NewPhraseMenu() const { return newPhraseMenu_; }
    // The data menu of an item (Shift with the right button on an entry of
    // either menu or of a floating toolbar), at a screen point: insert it
    // with or without its formatting, put its folder on the desktop (or take
    // it off), copy it with or without its formatting; "Open", "Open domain"
    // and "Open folder" act on the first link the phrase holds and are
    // disabled while it holds none. Each entry first closes both menus and
    // acts on DataMenuPhrase. nullptr when the item is not in the tree.
    QMenu* ShowDataMenu(DataNode* item, QPoint at);
    // The right button on an entry of a menu or toolbar: with Shift (held
    // as the event or the keyboard hook tells), the entry's data menu,
    // after the event; true when so.
    bool EntryMenu(DataNode* item, ShiftState shift, QPoint at);
    // The item the data menu acts on (also set to the last inserted phrase
    // when the tray's own menu opens after an insertion).
    DataNode* DataMenuPhrase() const { return dataMenuPhrase_; }
    void SetDataMenuPhrase(DataNode* item) { dataMenuPhrase_ = item; }
    // What the data menu's "Open" entries open for a link (kind and text as
    // the phrase gives them): the link itself, the web address of its
    // domain, the folder that holds it. Empty when there is nothing to open.
    enum class LinkTarget { Link, Domain, Folder };
    static QString LinkToOpen(int kind, const QString& link, LinkTarget what);
    // Delete on an entry of the cursor popup: asked, naming the phrase or
    // folder, with the question in front and the keyboard its own; then it
    // goes from its file and from the menu.
    void DeletePopupItem(ExCustomMenuItem* entry);
    static QString DeleteQuestion(const DataNode* data);

    // The action of a choice with modifier bits held (2 Shift, 8 Ctrl): a
    // modifier counts only when it is neither the item keys' modifier nor
    // part of the execute key.
    static MenuChoice ChoiceAction(quint8 modState, int popupModifier, ExShortcut execKey);
    // Whether a popup built from this item is sorted (never the clipboard
    // history, the last-used list or the autocorrect file).
    static bool SortsMenuOf(const DataNode* rootData);
    // What dragging a phrase out of a menu carries: its plain text, and its
    // formatted text as HTML for a formatted phrase; nullptr for anything
    // that is not a phrase.
    static QMimeData* PhraseDragData(DataNode* data);
    // Dragging an entry out of the tray popup, the cursor popup (phrases
    // only) or a floating toolbar: a phrase goes as text (a cursor popup
    // closes once a program took it); a folder is dragged by the menu and
    // let go away from it, goes to OnPlaceFolder.
    void DragStart(ExPopupMenu* popup, ExCustomMenuItem* entry, QPoint pos, ExPopupDragType& type);
    void DragEnd(ExPopupMenu* popup, ExCustomMenuItem* entry, QPoint screenPos, ExPopupDragType type);

    // The folder a pinned menu stands for: a phrase file or folder, never
    // a special file; nullptr for anything else.
    static ContainerNode* PinnableFolder(const ExMenuItem* menu);

    // A key-down the hook reported (modifier bits 2 Shift, 4 Alt, 8 Ctrl,
    // 16 Win). Returns true when the key was not used; handled: no hotkey
    // processing follows.
    bool ProcessPopupKey(quint16 key, quint8 modState, bool& handled);
    void ProcessPopupKeyUp(quint16 key);
    // A character the hook reported (vk: its key, with the modifier bits):
    // while the passive cursor popup is open it goes to the menu's quick
    // search, unless its key already acted as one of the menu's keys. True:
    // the menu took it, and nothing else sees it.
    bool ProcessPopupChar(QChar c, quint16 vk, quint8 modState);
    void ResetCursorPopupInfo();
    void ClosePopups();
    // A question or menu of the cursor popup's own is open: the popup stays
    // open meanwhile, whatever is clicked or in front.
    void SetAsking(bool on) { asking_ = on; }

    int LastPopup() const { return lastPopup_; }
    bool InsertionMode() const { return insertionMode_; }
    // The item key (digit, letter...) of the n-th entry (from 1); 0 none.
    static quint8 ShortcutKey(int type, int n);
    // The 0-based entry position of a pressed item key; -1 none.
    static int ShortcutPosition(int type, quint8 key);

    std::function<void(const QString&)> Log;
    // Modifier bits held now (2 Shift, 4 Alt, 8 Ctrl, 16 Win).
    std::function<quint8()> HeldModifiers;
    // Modifier bits held as the keyboard hook saw them: what the user holds
    // while the passive cursor popup holds the keyboard (Qt sees none then).
    std::function<quint8()> HookModifiers;
    // Ctrl (with Shift: plain text only) while choosing: the phrase goes to
    // the clipboard instead.
    std::function<void(DataNode*, bool allFormats)> OnCopy;
    // A Yes/No question (caption, text); true for Yes.
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    // Deletes a phrase from its file; false when it may not go.
    std::function<bool(DataNode*)> OnDeleteItem;
    // The data menu's "Paste" entries: the item goes into the window the
    // menus insert into, with or without its formatting.
    std::function<void(DataNode*, bool withoutFormat)> OnDataPaste;
    // The data menu's "Place on Desktop": the folder's toolbar closes when it
    // shows, else the folder goes on the desktop.
    std::function<void(ContainerNode*)> OnToggleOnDesktop;
    // Opens an address or a file's path with the desktop's program for it.
    std::function<void(const QString&)> OnOpenLink;
    // Brings the window the cursor popup inserts into to the front.
    std::function<void()> OnTargetToFront;
    // The click of the tray's "new phrase" entry, and its right button.
    std::function<void()> OnNewPhrase;
    std::function<void()> OnNewPhraseRightClick;
    // The click of a folder's "insert new phrase here" entry; runs after the
    // menu has closed, only while the folder is still in the phrase tree.
    std::function<void(ContainerNode*)> OnInsertNewPhrase;
    // A key the menu kept for itself but never got (no menu came): it goes
    // on to the other program.
    std::function<void(quint16 vk, bool down)> OnReturnKey;
    // A folder dragged out of the tray popup and let go on the desktop.
    std::function<void(ContainerNode*, QPoint at)> OnPlaceFolder;
    // Runs a phrase's drag and tells what the drop did (QDrag::exec unless set).
    std::function<Qt::DropAction(QDrag*)> RunDrag;
    // The hint of a phrase entry from its plain text (the macro preview);
    // unset, the text as it stands.
    std::function<QString(DataNode*, const QString& text)> PreviewHint;
    // A phrase chosen in a floating toolbar (same modifiers as the menus).
    ChosenFn OnToolbarChosen;
    // A choice that waits on after the menu's event (a toolbar's phrase
    // waits for its window to come to front) is held as the menus' own
    // choices are: a node that leaves the tree, or a main file that goes, is
    // held no more. TakeHeldChoice: whether it still is (taken once).
    void HoldChoice(DataNode* data) { pendingChoices_.push_back(data); }
    bool TakeHeldChoice(DataNode* data) { return takeChoice(data); }
    // A mouse button went down somewhere on the screen (the hook reports
    // it): away from the open cursor popup, the popup closes as cancelled,
    // and the keys it held are free again.
    void MouseDownAt(QPoint screenPos);
    // The window in front now (0 unknown). While the cursor popup is open it
    // is watched: another window in front closes the popup as cancelled.
    std::function<quint64()> ForegroundWindow;
    int ForegroundWatchMs = 250;
    // Keeps every keyboard away from the other program (on) or gives it
    // back (off): on while the passive cursor popup is open, so that what
    // the user types for it reaches nothing else; off whatever way it closes.
    std::function<void(bool on)> OnBlockKeyboard;
    // How long keys wait for the menu after a hotkey shared by several phrases.
    int ChooserWaitMs = 1500;

private:
    // The store changes: a menu that shows a node that goes (an entry, a
    // submenu still to be made, a search's copy) closes and lets go of its
    // entries, and a choice still on its way to such a node is dropped.
    void nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row) override;
    void letGoOfEntries(ExPopupMenu& popup);
    // Whether a choice of data made a moment ago still stands (taken once).
    bool takeChoice(DataNode* data);
    // Carries out a choice after the menu's event, like a posted message,
    // and only while data stays in the tree: the insertion (chosen) or the
    // copy; cancelled runs after a copy, or instead of an insertion whose
    // phrase went.
    void runChoice(DataNode* data, MenuChoice action, ChosenFn chosen, std::function<void()> cancelled);
    void showCursorPopup(QRect caret, const QList<DataNode*>& items, const QString& app, const QString& title,
                         ChosenFn onChosen, std::function<void()> onCancelled, bool confirm);
    void fill(ExPopupMenu& menu, const QList<DataNode*>& items, const QString& app, const QString& title,
              bool createNew);
    void itemClick(DataNode* data);
    void toolbarClick(DataNode* data);
    void borrowKeys(bool on);
    // The selected entry is chosen once the key and its modifiers are up
    // (ProcessPopupKeyUp): nothing is held while the phrase goes in.
    void chooseOnceUp(quint16 key, quint8 modState);
    void executeFromKeys(ExMenuItem* menu);
    void subMenuPopup(ExPopupMenu* popup, ExMenuItem* menu);
    bool isBorrowed(quint16 word) const;
    void endChooserWait(bool menuShown);
    void insertMenuClick(ContainerNode* folder);
    void readOptions();
    void setUpPinning();
    void blockKeyboard(bool on);
    void checkForeground();
    bool askInFront(const QString& caption, const QString& text);
    // The cursor popup lends its keys and keyboard to a question or menu of
    // its own (on), and takes them back while it still shows (off).
    void lendKeyboard(bool on);
    void dataMenuCommand(const std::function<void(DataNode*)>& command);
    bool isOwnWindow(quint64 window) const;

    HotkeyEngine* hk_;
    OptionProperties* options_ = nullptr;
    bool keyboardBlocked_ = false;
    bool activated_ = false;
    QTimer foregroundTimer_;
    quint64 foregroundAtShow_ = 0;
    PhraseRoot* main_ = nullptr;
    int lastPopup_ = 0;
    bool insertionMode_ = false;
    // The open cursor popup asks to confirm one phrase (ShowConfirmPopup).
    bool confirming_ = false;
    ChosenFn onChosen_;
    std::function<void()> onCancelled_;
    quint8 pressedKey_ = 0;
    // Modifiers held with the pressed item key; the entry runs once they are up too.
    quint8 pressedMods_ = 0;
    quint8 pressedChoice_ = 0;
    // Modifiers of a choice made by keys (-1: read them when choosing).
    int choiceMods_ = -1;
    bool asking_ = false;
    // From a shared hotkey's key-down until its menu shows, the menu's keys
    // are kept here (vk, modifiers, down).
    bool chooserPending_ = false;
    struct HeldKey { quint16 vk; quint8 mods; bool down; };
    std::vector<HeldKey> held_;
    QTimer chooserTimer_;
    ExCustomMenuItem* newPhraseMenu_ = nullptr;
    std::vector<quint16> borrowed_;
    // Chosen phrases whose insertion or copy waits for the menu's event to end.
    std::vector<DataNode*> pendingChoices_;
    DataNode* dataMenuPhrase_ = nullptr;
    QMenu* dataMenu_ = nullptr;
    bool lentBlocked_ = false;
    bool lentBorrowed_ = false;
    // The phrase DeletePopupItem is deleting: the cursor popup takes its
    // entry out itself and stays open.
    DataNode* deleting_ = nullptr;
    // The cursor popup closes for a removal: its chooser hears of it
    // after the store's change, not in the middle of it.
    bool closingForRemoval_ = false;
};
