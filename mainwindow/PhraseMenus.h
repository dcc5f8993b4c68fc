#pragma once
// The main window's two phrase menus: the cursor popup, beside the text
// caret of the program the user types in when a hotkey or autotext matches
// several phrases, and the tray popup with the first level of all phrase
// files. The cursor popup never takes the focus: the keys the keyboard hook
// reports are steered into it (ProcessPopupKey), and the keys it uses are
// borrowed from the hotkey registry while it is open so that they never
// reach the other program.
#include "components/ExPopupMenu.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>
#include <vector>

class TCustomQuvData;
class TQuvMainFile;
class THKEngine;

class TPhraseMenus : public QObject {
    Q_OBJECT
public:
    explicit TPhraseMenus(THKEngine* hotkeys, QObject* parent = nullptr);
    ~TPhraseMenus() override;

    TExPopupMenu CursorPopup;
    TExPopupMenu TrayPopup;

    // Options (config.xml): item shortcut keys 0 none, 1 digits, 2 keypad
    // digits, 3 letters, 4 function keys; sorting; search threshold.
    int PopupShortcutType = 1;
    int SortPopupMode = 0;
    int SortPopupCol = 0;
    int SortPopupDir = 0;
    int PopupSearchCount = 0;
    int MaxPopupWidth = 800;

    // The phrase store whose entries raise the click (nullptr while none).
    void AttachMainFile(TQuvMainFile* main);

    // Several phrases for one hotkey or autotext: the cursor popup below
    // the caret (else one pixel at the mouse), which it never covers.
    // onChosen gets the chosen phrase; onCancelled runs when the menu
    // closes (or is replaced) without a choice.
    void ShowPhrasePopup(QRect caret, const QList<TCustomQuvData*>& items, const QString& app,
                         const QString& title, std::function<void(TCustomQuvData*)> onChosen,
                         std::function<void()> onCancelled = {});
    // The tray popup at a screen point; chosen phrases go to onChosen.
    void ShowTrayPopup(QPoint at, const QList<TCustomQuvData*>& items, std::function<void(TCustomQuvData*)> onChosen);

    // A key-down the hook reported (modifier bits 2 Shift, 4 Alt, 8 Ctrl,
    // 16 Win). Returns true when the key was not used; handled: no hotkey
    // processing follows.
    bool ProcessPopupKey(quint16 key, quint8 modState, bool& handled);
    void ProcessPopupKeyUp(quint16 key);
    void ResetCursorPopupInfo();
    void ClosePopups();

    int LastPopup() const { return lastPopup_; }
    bool InsertionMode() const { return insertionMode_; }
    // The item key (digit, letter...) of the n-th entry (from 1); 0 none.
    static quint8 ShortcutKey(int type, int n);
    // The 0-based entry position of a pressed item key; -1 none.
    static int ShortcutPosition(int type, quint8 key);

    std::function<void(const QString&)> Log;

private:
    void fill(TExPopupMenu& menu, const QList<TCustomQuvData*>& items, const QString& app, const QString& title,
              bool createNew);
    void itemClick(TCustomQuvData* data);
    void borrowKeys(bool on);

    THKEngine* hk_;
    TQuvMainFile* main_ = nullptr;
    int lastPopup_ = 0;
    bool insertionMode_ = false;
    std::function<void(TCustomQuvData*)> onChosen_;
    std::function<void()> onCancelled_;
    quint8 pressedKey_ = 0;
    std::vector<quint16> borrowed_;
};
