#pragma once
// What the phrase menus do beyond inserting: a phrase chosen with Ctrl goes
// to the clipboard, Delete on an entry removes the phrase from its file, a
// toolbar's phrase waits for its window; and where the cursor popup opens.
#include "engine/EngineInterfaces.h"
#include "platform/WindowSystem.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class DataNode;
class ContainerNode;
class PhraseMenus;

// A phrase, a variable (its value) or a TextExpander snippet to the
// clipboard: all formats (text, HTML, RTF, picture) or the plain text only.
// The number of the text that tells the user so (its %s the item's
// description); 0 when nothing was copied (any other item).
enum : int { kCopiedWithFormats = 2856, kCopiedAsPlainText = 2857 };
int CopyPhraseToClipboard(const IPhraseItems& items, ItemHandle phrase, bool allFormats);
// Whether node is in the tree below root. Only compared, never read, so a
// pointer kept after its node went may be asked about.
bool TreeHoldsNode(const ContainerNode* root, const DataNode* node);
// Deletes a phrase or folder from a writable file and saves that file;
// false (with the cause in *error when it failed to save) when it stays.
bool DeletePhraseFromPopup(DataNode* item, QString* error);

// The window a floating toolbar's phrase is for.
struct ToolbarTarget {
    std::function<bool()> InFront; // it is in front now
    std::function<void()> ToFront; // asks for it to come to front
};
// The window the user was in before the program's (the engine's target,
// 0 for none: then it counts as in front, and nothing is asked).
ToolbarTarget WindowBefore(platform::WindowId target);
// How a phrase waits for its window: looks this far apart, done once it was
// in front for kTargetSettledLooks looks in a row, or after kTargetMaxLooks.
constexpr int kTargetLookMs = 20;
constexpr int kTargetSettledLooks = 2;
constexpr int kTargetMaxLooks = 50;
// One look of that wait: asks the window to the front again while it is not
// there; true once the wait is over.
bool TargetWaitDone(const ToolbarTarget& target, int& looks, int& inFront);
// A phrase chosen on a floating toolbar goes to its window. The toolbar stays
// and may have been activated by the click (the window manager's focus can
// come after the choice): the window comes first, and insert runs once it has
// stayed in front for two looks 20 ms apart (at most a second). The menus
// hold the phrase meanwhile: one that leaves the phrase tree (or whose main
// file closes) is never inserted, only logged.
void InsertFromToolbar(PhraseMenus& menus, DataNode* phrase, ToolbarTarget target,
                       std::function<void(DataNode*)> insert);

// How an item key of the cursor popup reads in its menu: a keypad digit
// as the keypad's own ("Keypad 1"), so that it is not taken for the digit
// above the letters; other keys by their hotkey text.
QString PopupItemKeyText(quint16 key);

// ---- where the cursor popup opens

class QMenu;
class ExPopupMenu;
class ExCustomMenuItem;

// The position menu of the cursor popup (a right click on it, or the Apps
// key): where the next popup opens (automatic, below or above the caret, at
// the mouse, at a fixed place) and "Revert to default size"; and the
// question after the user moved the popup, whether it stays there.
class CursorPopupPosition : public QObject {
    Q_OBJECT
public:
    // Position modes, as the popup component reads them.
    enum Mode { Automatic = 0, Below = 1, Above = 2, AtMouse = 3, Fixed = 5 };
    // The size "Revert to default size" gives back.
    static constexpr int kDefaultWidth = 400;
    static constexpr int kDefaultItems = 20;

    // Takes the popup's right clicks and its move.
    explicit CursorPopupPosition(ExPopupMenu& popup, QObject* parent = nullptr);
    ~CursorPopupPosition() override;

    // The kept place (mode and fixed point), given to the popup.
    void Apply(int mode, QPoint fixed);
    int PositionMode() const;
    QPoint FixedPoint() const;

    // What the menu shows: its entries (mode per entry, -1 the size entry)
    // with the one of the current mode checked; the size entry only while
    // the popup's size differs from the default.
    struct MenuState {
        QStringList texts;
        std::vector<int> modes;
        int checked = -1;
    };
    static MenuState StateFor(int mode, int maxWidth, int maxItems);
    // The menu at a screen point; nullptr when the owner allows no configuration.
    QMenu* ShowMenu(QPoint at);
    // An entry of the menu chosen (its mode, or -1 for the size).
    void Choose(int mode);
    // The user moved the popup to where it stands now: asked whether it stays there.
    void Moved();
    // Where the popup stood when the user answered No (zero size; none: empty).
    QRect RememberedRect() const { return remembered_; }

    // Whether the phrase files allow changing settings (unset: yes).
    std::function<bool()> CanConfigure;
    // A Yes/No question; true for Yes.
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    // The popup's own question or menu is open (on) or closed (off): the
    // popup stays meanwhile.
    std::function<void(bool on)> OnAsking;
    // The place or the default size changed (keep them).
    std::function<void()> OnChanged;
    std::function<void(const QString&)> Log;

private:
    ExPopupMenu& popup_;
    QMenu* menu_ = nullptr;
    QRect remembered_;
};
