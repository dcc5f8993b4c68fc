#pragma once
// The control with which the user picks a hotkey word: four toggle buttons
// for Shift, Ctrl, Alt and Win, then a drop-down list of keys that also
// captures a combination pressed while it has the focus. Words that make a
// poor hotkey (Ctrl+A, Win+F5 ...) are flagged through IsBadHotkey.
#include "foundation/HotkeyWord.h"

#include <QComboBox>
#include <QList>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QToolButton;
class VisualHotkeyEdit;

enum HotkeyViewMode { kvmFull, kvmOneKey, kvmModifiers };

// The virtual-key code (Windows numbering, as in the hotkey word) of a Qt key event; 0 when none.
quint8 VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeVirtualKey = 0);
// The virtual key of a key event by the key pressed, as the keyboard hook
// reports it: Shift+1 is the key 1 although Qt calls it "!", AltGr+Q the key
// Q whatever it types, on any layout. VirtualKeyOf where the platform cannot
// tell the key.
quint8 VirtualKeyOfEvent(const QKeyEvent* e);

class KeyComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit KeyComboBox(VisualHotkeyEdit* owner);
    bool fWantTab = false;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class VisualHotkeyEdit;
    // Cleared when the control goes: the list outlives it by a moment (its
    // focus may leave while the control's base class deletes its children).
    VisualHotkeyEdit* fOwner;
};

class VisualHotkeyEdit : public QWidget {
    Q_OBJECT
public:
    explicit VisualHotkeyEdit(QWidget* parent = nullptr);
    ~VisualHotkeyEdit() override;

    struct KeyItem {
        QString Name;
        quint16 Key;
    };

    ExShortcut Hotkey() const { return fHotkey; }
    void SetHotkey(ExShortcut value);
    // The word of a hotkey the program holds, handed to the field when its
    // key is pressed here. The same press also reaches the field as its own
    // key (in the program's own windows the key the program's grab took goes
    // on to the focused window), and that is no second pressing of the word.
    void TakeHotkeyWord(ExShortcut value);
    bool RestrictHotkeys() const { return fRestrict; }
    void SetRestrictHotkeys(bool v);
    HotkeyViewMode KeyViewMode() const { return fViewMode; }
    void SetKeyViewMode(HotkeyViewMode v);
    bool ShowMouse() const { return fShowMouse; }
    void SetShowMouse(bool v);
    bool WantTab() const { return fWantTab; }
    void SetWantTab(bool v);
    bool ShowNoneKey() const { return fShowNoneKey; }
    void SetShowNoneKey(bool v);
    QString ExcludeKeys() const { return fExcludeKeys; }
    void SetExcludeKeys(const QString& v);
    QString IncludeKeys() const { return fIncludeKeys; }
    void SetIncludeKeys(const QString& v);
    bool IsBadHotkey() const { return fIsBadHotkey; }
    // The word stands as it is (the user was asked, or it was loaded): it
    // is no longer reported as rejected.
    void KeepWord() { fIsBadHotkey = false; }
    // A rejected word is settled once, whoever comes to it first: a word
    // without a key is cleared at once; one with a key is kept when
    // keepWord(this) says so, else cleared. The field may be gone when
    // keepWord returns (it may run a box's event loop).
    void SettleWord(const std::function<bool(VisualHotkeyEdit*)>& keepWord);
    int HotkeyTag() const;
    void SetHotkeyTag(int tag);

    // Whether a word makes a usable hotkey in the current mode.
    bool IsHotkeyAllowed(ExShortcut word) const;
    // Re-captions the buttons from the current key names and rebuilds the list.
    void Translate();

    QToolButton* ModButton(int i) const { return ModButtons[i]; }
    KeyComboBox* KeyCombo() const { return fKeyCombo; }
    const QList<KeyItem>& KeyList() const { return fKeyList; }

    // A key pressed in the key list (also used by tests to play the user).
    // A modifier key alone only shows on the buttons while it is held.
    void KeyDown(quint8 key, Qt::KeyboardModifiers modifiers, bool winHeld);
    // A modifier key let go; stillHeld: the modifiers left down.
    void ModifierReleased(Qt::KeyboardModifiers stillHeld);
    // Whether the key list takes this key press as (part of) a hotkey rather
    // than leaving it to the window's shortcuts: all but Tab (unless
    // wantTab) and Alt with a letter or digit, which are mnemonics.
    // keyVk: the event's key as VirtualKeyOfEvent tells it, 0 to go by qtKey.
    static bool CapturesKey(int qtKey, Qt::KeyboardModifiers modifiers, bool wantTab, quint8 keyVk = 0);
    void Reset();

    // Tall enough for the modifier buttons and the key list at any scale;
    // a layout that asks gets the full width of the four buttons and a key.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void changed();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    friend class KeyComboBox;
    void BuildKeyList();
    void ShowWord(ExShortcut word);
    void UpdateFromControls();
    void LayoutParts();
    int ModButtonWidth() const;
    static QList<int> ParseKeys(const QString& text);

    QToolButton* ModButtons[4];
    KeyComboBox* fKeyCombo;
    QList<KeyItem> fKeyList;
    QList<int> ExcludeAr, IncludeAr;
    int lastHK = -1;
    ExShortcut fHotkey = 0;
    ExShortcut fHandedWord = 0;  // the word TakeHotkeyWord gave, until the next key
    ExShortcut fKeyedWord = 0;   // the word of the last key, until a handed word
    bool fRestrict = true;
    bool fWantTab = false;
    bool fIsBadHotkey = false;
    HotkeyViewMode fViewMode = kvmFull;
    bool fShowMouse = true;
    QString fExcludeKeys, fIncludeKeys;
    bool fShowNoneKey = true;
    // The user clicked a modifier button since the last key was captured.
    bool fButtonsSet = false;
};
