/*
 * A hotkey editor made of four checkable modifier buttons and a read-only, editable combo box. Key
 * presses in the combo (KeyComboBox) become virtual-key codes and go to KeyDown. KeyDown builds an
 * ExShortcut word from the key and modifiers, shows it, flags it as bad when IsHotkeyAllowed
 * refuses it or it repeats the current word, and emits changed; picking from the list or clicking
 * a button goes through UpdateFromControls instead. BuildKeyList fills the list from the include,
 * exclude, view-mode and mouse settings, and ShowWord maps a word back onto buttons and list.
 * fKeyedWord and fHandedWord pair a key press with a word the program hands over for that same
 * press.
 */
#include "components/VisualHotkeyEdit.h"

#include "foundation/Translator.h"
#include "platform/Platform.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace {

// 117 keys: punctuation, letters, digits, keypad, F1..F24, editing and
// navigation keys, the modifiers, the mouse buttons.
QList<int> DefaultKeys()
{
    // The order here is the order of the list; BuildKeyList keeps only the first key of any
    // repeated name.
    QList<int> k;
    for (int i = 186; i <= 192; ++i) k << i;
    for (int i = 219; i <= 222; ++i) k << i;
    for (int i = 65; i <= 90; ++i) k << i;
    for (int i = 48; i <= 57; ++i) k << i;
    for (int i = 96; i <= 111; ++i) k << i;
    for (int i = 112; i <= 135; ++i) k << i;
    k << 8 << 9 << 13 << 27 << 32 << 33 << 34 << 35 << 36 << 37 << 39 << 38 << 40 << 45 << 46 << 93;
    k << 17 << 18 << 16 << 91 << 92 << 162 << 163 << 164 << 165 << 160 << 161;
    k << 1 << 4 << 2;
    return k;
}

// BuildKeyList hides 1, 2 and 4 unless mouse keys are shown; 16, 17 and 18 are the codes
// VirtualKeyOf gives Qt's Shift, Control and Alt.
bool IsMouseKey(int k) { return k == 1 || k == 2 || k == 4; }
bool IsPlainModifier(int k) { return k == 16 || k == 17 || k == 18; }
bool IsModKey(int k) { return IsModifierKey(quint8(k)); }

ShiftState ShiftOf(Qt::KeyboardModifiers m)
{
    // Meta is left out; callers pass the Win key as a separate flag.
    ShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (m & Qt::AltModifier) s |= ssAlt;
    return s;
}

} // namespace

quint8 VirtualKeyOf(int key, Qt::KeyboardModifiers m, quint32 nativeKey)
{
    switch (nativeKey) { // X11 keysyms tell left from right
    case 0xffe1: return 160;
    case 0xffe2: return 161;
    case 0xffe3: return 162;
    case 0xffe4: return 163;
    case 0xffe9: return 164;
    case 0xffea: return 165;
    case 0xffeb: return 91;
    case 0xffec: return 92;
    default: break;
    }
    if (m & Qt::KeypadModifier) {
        // Keypad keys are told apart only by the keypad modifier: Qt::Key_5 gives 101 (96 + 5)
        // with it and 53 without it.
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return quint8(96 + key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    // Qt's letter and digit key values equal their ASCII codes and are returned as they are:
    // Qt::Key_A gives 65.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return quint8(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return quint8(key);
    // F1..F24 map to 112..135, so F5 gives 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return quint8(112 + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Menu: return 93;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Meta: case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    // Any other key gives 0, which callers treat as no key.
    default: return 0;
    }
}

quint8 VirtualKeyOfEvent(const QKeyEvent* e)
{
    // A platform input helper, when one exists, maps the native scan code first; a 0 from it falls
    // back to the Qt key mapping.
    if (platform::SimulatedInput* in = platform::simulatedInput())
        if (const quint8 vk = in->virtualKeyOfKeycode(e->nativeScanCode(), e->nativeModifiers()))
            return vk;
    return VirtualKeyOf(e->key(), e->modifiers(), e->nativeVirtualKey());
}

// ---- key list ----

KeyComboBox::KeyComboBox(VisualHotkeyEdit* owner) : QComboBox(owner), fOwner(owner)
{
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
}

bool KeyComboBox::event(QEvent* e)
{
    // A combination pressed here is the hotkey being chosen, not a command of
    // the window (Ctrl+N, Ctrl+S, Delete ...). Alt with a letter or digit
    // alone can never be a hotkey: it stays the dialog's mnemonic.
    if (e->type() == QEvent::ShortcutOverride && fOwner) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Accepting the override makes Qt deliver the combination to this box as an ordinary key
        // press instead of firing a window shortcut.
        if (VisualHotkeyEdit::CapturesKey(k->key(), k->modifiers(), fWantTab, VirtualKeyOfEvent(k))) {
            e->accept();
            return true;
        }
    }
    // Tab is a key like any other when the control wants it.
    if (e->type() == QEvent::KeyPress && fWantTab) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Without this, Tab would move focus in QWidget's event handling before keyPressEvent saw
        // it.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QComboBox::event(e);
}

void KeyComboBox::keyPressEvent(QKeyEvent* e)
{
    // A held key repeats: the word is the one its first press gave.
    if (e->key() == Qt::Key_unknown || e->isAutoRepeat()) {
        e->accept();
        return;
    }
    // F4 and Alt+Down still open the list; everything else is captured as a hotkey.
    const quint8 vk = VirtualKeyOfEvent(e);
    // Keys with no code, and presses after the owner is gone, are eaten without any change.
    if (vk == 0 || !fOwner) {
        e->accept();
        return;
    }
    // The Win key travels as its own flag; the Meta and keypad bits are taken out of the modifiers
    // that KeyDown turns into a ShiftState.
    const bool win = e->modifiers() & Qt::MetaModifier;
    fOwner->KeyDown(vk, e->modifiers() & ~(Qt::MetaModifier | Qt::KeypadModifier), win);
    e->accept(); // every character is swallowed
}

void KeyComboBox::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    // Modifiers pressed and let go without a key: the word stays as it was.
    if (fOwner && !e->isAutoRepeat()) {
        const quint8 vk = VirtualKeyOfEvent(e);
        if (IsModifierKey(vk) || vk == 91 || vk == 92) {
            // The event may still carry the released key's own bit.
            Qt::KeyboardModifiers held =
                e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            // Releasing Shift while Ctrl is still down may report Shift and Ctrl; clearing Shift
            // leaves only Ctrl to be shown.
            if (vk == 16 || vk == 160 || vk == 161) held &= ~Qt::ShiftModifier;
            if (vk == 17 || vk == 162 || vk == 163) held &= ~Qt::ControlModifier;
            if (vk == 18 || vk == 164 || vk == 165) held &= ~Qt::AltModifier;
            if (vk == 91 || vk == 92) held &= ~Qt::MetaModifier;
            fOwner->ModifierReleased(held);
        }
    }
}

void KeyComboBox::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept(); // no edit menu
}

void KeyComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    if (!fOwner)
        return;
    // Modifiers still shown from a press the focus change interrupted.
    fOwner->ShowWord(fOwner->Hotkey());
    // When the word is empty and focus has also left the owner, the control goes back to its none
    // state.
    if (fOwner->Hotkey() == 0 && !fOwner->hasFocus())
        fOwner->Reset();
}

// ---- the control ----

VisualHotkeyEdit::VisualHotkeyEdit(QWidget* parent) : QWidget(parent)
{
    // Index order is fixed across the class: 0 Shift, 1 Ctrl, 2 Alt, 3 Win, matching Translate's
    // names and ShowWord's bits.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setObjectName(QStringLiteral("ModButton%1").arg(i + 1));
        connect(b, &QToolButton::clicked, this, [this] {
            // Buttons set by hand give their modifiers to the next key pressed.
            fButtonsSet = true;
            // Focus returns to the key list so the next key pressed there is captured with the
            // buttons' modifiers.
            fKeyCombo->setFocus();
            UpdateFromControls();
            BuildKeyList();
        });
        ModButtons[i] = b;
    }
    fKeyCombo = new KeyComboBox(this);
    fKeyCombo->setObjectName(QStringLiteral("KeyCombo"));
    fKeyCombo->setEditable(true);
    fKeyCombo->setCompleter(nullptr);
    // The field shows the word; keys make it, and no paste (a middle click,
    // a drop) puts text into it.
    fKeyCombo->lineEdit()->setReadOnly(true);
    // The list holds long key names; the field itself needs room for a few
    // characters only, so pages stay narrow.
    fKeyCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fKeyCombo->setMinimumContentsLength(8);
    connect(fKeyCombo, qOverload<int>(&QComboBox::activated), this, [this] { UpdateFromControls(); });
    setFocusProxy(fKeyCombo);
    setFocusPolicy(Qt::StrongFocus);
    // Starting size is 264 wide, and at least 25 tall or the combo's height plus a 2-pixel margin
    // above and below.
    resize(264, std::max(25, fKeyCombo->sizeHint().height() + 4));
    Translate();
}

VisualHotkeyEdit::~VisualHotkeyEdit()
{
    // The combo is a child and is destroyed after this body runs; clearing fOwner stops its
    // focus-out and key handlers from calling back into this control.
    fKeyCombo->fOwner = nullptr;
}

int VisualHotkeyEdit::HotkeyTag() const
{
    return property("HotkeyTag").toInt();
}

void VisualHotkeyEdit::SetHotkeyTag(int tag)
{
    setProperty("HotkeyTag", tag);
}

void VisualHotkeyEdit::Translate()
{
    const int names[4] = {knShift, knCtrl, knAlt, knWin};
    for (int i = 0; i < 4; ++i)
        ModButtons[i]->setText(ExShortcutKeyName(names[i]));
    // Names in the list are translated text, so the list is rebuilt and ShowWord then picks the
    // word again by name.
    BuildKeyList();
    ShowWord(fHotkey);
    // Other names may need wider buttons.
    updateGeometry();
    LayoutParts();
}

QList<int> VisualHotkeyEdit::ParseKeys(const QString& text)
{
    QList<int> r;
    // Empty pieces are skipped, and a piece that is not a number becomes 0, which BuildKeyList
    // ignores: "65, x,,66" gives 65, 0, 66.
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = piece.trimmed().toInt(&ok);
        r << (ok ? v : 0);
    }
    return r;
}

void VisualHotkeyEdit::BuildKeyList()
{
    // The current text is kept so the same key is selected again after the rebuild; blocking
    // signals keeps clearing and refilling from emitting index changes.
    const QString current = fKeyCombo->currentText();
    const QSignalBlocker block(fKeyCombo);
    fKeyCombo->clear();
    fKeyList.clear();
    if (fShowNoneKey) {
        fKeyList.append({ExShortcutKeyName(knNone), 0});
        fKeyCombo->addItem(fKeyList.back().Name);
    }
    const QList<int> source = IncludeAr.isEmpty() ? DefaultKeys() : IncludeAr;
    for (int k : source) {
        if (ExcludeAr.contains(k) || k <= 0 || k > 255)
            continue;
        // Full mode lists no modifier keys, since the buttons hold them. One-key mode hides only
        // the plain Shift, Ctrl and Alt codes 16..18. Modifiers mode lists only those three.
        if (fViewMode == kvmFull && (IsModKey(k) || (IsMouseKey(k) && !fShowMouse)))
            continue;
        if (fViewMode == kvmOneKey && (IsPlainModifier(k) || (IsMouseKey(k) && !fShowMouse)))
            continue;
        if (fViewMode == kvmModifiers && !IsPlainModifier(k))
            continue;
        const QString name = ExShortcutToText(ExShortcut(k));
        // Keys with no name, or with a name already listed, are skipped, so two codes that print
        // alike appear once, under the first.
        if (name.isEmpty() || std::any_of(fKeyList.begin(), fKeyList.end(), [&](const KeyItem& i) { return i.Name == name; }))
            continue;
        fKeyList.append({name, quint16(k)});
        fKeyCombo->addItem(name);
    }
    const int idx = fKeyCombo->findText(current);
    // When the old key is no longer listed, the first entry is selected.
    fKeyCombo->setCurrentIndex(idx >= 0 ? idx : 0);
}

bool VisualHotkeyEdit::IsHotkeyAllowed(ExShortcut word) const
{
    if (word == 0)
        return true;
    const int key = word & 0xff;
    const bool shift = word & hkShift, ctrl = word & hkCtrl, alt = word & hkAlt, win = word & hkWin;
    const int mods = int(shift) + int(ctrl) + int(alt);
    // In one-key mode, or with restriction off, any word that carries a key in its low byte is
    // allowed.
    if (fViewMode == kvmOneKey || !fRestrict)
        return key != 0;
    if (key == 0)
        return fViewMode == kvmModifiers && mods > 0;
    if (fViewMode == kvmModifiers)
        return false;
    if (mods == 0)
        return false;
    // For example, Ctrl+A is refused (one modifier on a letter), Ctrl+Shift+A and Win+Ctrl+A pass,
    // and F5 or Win+A alone is refused for having no Shift, Ctrl or Alt.
    const bool letterOrDigit = (key >= 65 && key <= 90) || (key >= 48 && key <= 57);
    if (letterOrDigit && mods == 1 && !win)
        return false;
    return true;
}

void VisualHotkeyEdit::ShowWord(ExShortcut word)
{
    if (fViewMode == kvmFull) {
        const ExShortcut bits[4] = {hkShift, hkCtrl, hkAlt, hkWin};
        for (int i = 0; i < 4; ++i)
            ModButtons[i]->setChecked(word & bits[i]);
        // A word without a key shows the none entry when the control offers one.
        const QString text = (word & 0xff) || !fShowNoneKey ? ExShortcutToText(ExShortcut(word & 0xff))
                                                            : ExShortcutKeyName(knNone);
        const int idx = fKeyCombo->findText(text);
        // Text that is not in the list is written into the edit field instead, but only when the
        // combo is editable.
        if (idx >= 0)
            fKeyCombo->setCurrentIndex(idx);
        else if (fKeyCombo->isEditable() && fKeyCombo->currentText() != text)
            fKeyCombo->setEditText(text);
    } else {
        // A modifier alone is listed under its key's name ("Ctrl"), not as
        // the word's text ("Ctrl-").
        ExShortcut shown = word;
        if (fViewMode == kvmModifiers && (word & 0xff) == 0) {
            if (word & hkShift) shown = 16;
            else if (word & hkCtrl) shown = 17;
            else if (word & hkAlt) shown = 18;
        }
        const int idx = fKeyCombo->findText(ExShortcutToText(shown));
        if (idx >= 0)
            fKeyCombo->setCurrentIndex(idx);
    }
}

bool VisualHotkeyEdit::CapturesKey(int qtKey, Qt::KeyboardModifiers modifiers, bool wantTab, quint8 keyVk)
{
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Plain Tab and Shift+Tab still move focus unless the control wants Tab.
    if ((qtKey == Qt::Key_Tab || qtKey == Qt::Key_Backtab) && !wantTab && (mods & ~Qt::ShiftModifier) == 0)
        return false;
    const quint8 vk = keyVk ? keyVk : VirtualKeyOf(qtKey, modifiers);
    const bool letterOrDigit = (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
                               || (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
    // Alt with a letter or digit alone is left to the dialog, so Alt+O still reaches its mnemonic,
    // while Ctrl+Alt+O is captured.
    if (mods == Qt::AltModifier && letterOrDigit)
        return false;
    return vk != 0;
}

void VisualHotkeyEdit::ModifierReleased(Qt::KeyboardModifiers stillHeld)
{
    if (fViewMode != kvmFull)
        return;
    // Still held: they are shown; none left: the word as it is.
    if (stillHeld == Qt::NoModifier) {
        ShowWord(fHotkey);
        return;
    }
    ExShortcut shown = 0;
    if (stillHeld & Qt::ShiftModifier) shown |= hkShift;
    if (stillHeld & Qt::ControlModifier) shown |= hkCtrl;
    if (stillHeld & Qt::AltModifier) shown |= hkAlt;
    if (stillHeld & Qt::MetaModifier) shown |= hkWin;
    ShowWord(shown);
}

void VisualHotkeyEdit::KeyDown(quint8 key, Qt::KeyboardModifiers modifiers, bool winHeld)
{
    ShiftState shift = ShiftOf(modifiers);
    // Backspace or Delete with no modifier and no Win key clears the word.
    if (shift == 0 && !winHeld && (key == 8 || key == 46)) {
        fButtonsSet = false;
        Reset();
        return;
    }
    const bool isMod = IsModifierKey(key) || key == 91 || key == 92;
    if (isMod && fViewMode == kvmFull) {
        // A modifier on its own is no hotkey yet: the buttons show what is
        // held until a key follows; let go, the word shows again. So Alt on
        // the way to a mnemonic (Alt+O) leaves the word alone.
        ExShortcut shown = KeyToExShortcut(0, shift, winHeld);
        if (key == 16 || key == 160 || key == 161) shown |= hkShift;
        if (key == 17 || key == 162 || key == 163) shown |= hkCtrl;
        if (key == 18 || key == 164 || key == 165) shown |= hkAlt;
        if (key == 91 || key == 92) shown |= hkWin;
        ShowWord(shown);
        return;
    }
    // For example, with the Ctrl button checked by hand, pressing F5 alone gives Ctrl+F5.
    if (shift == 0 && !winHeld && fViewMode == kvmFull && fButtonsSet) {
        // No modifiers in the event, but buttons the user set by hand: they count.
        if (ModButtons[0]->isChecked()) shift |= ssShift;
        if (ModButtons[1]->isChecked()) shift |= ssCtrl;
        if (ModButtons[2]->isChecked()) shift |= ssAlt;
        winHeld = ModButtons[3]->isChecked();
    }
    ExShortcut word;
    if (fViewMode == kvmFull) {
        word = KeyToExShortcut(isMod ? 0 : key, shift, winHeld);
    } else if (fViewMode == kvmOneKey) {
        word = ExShortcut(key);
    } else {
        word = isMod ? KeyToExShortcut(0, shift, winHeld) : ExShortcut(key);
        if (isMod) {
            // The modifier key itself, as the event may not carry its own bit yet.
            if (key == 16 || key == 160 || key == 161) word |= hkShift;
            if (key == 17 || key == 162 || key == 163) word |= hkCtrl;
            if (key == 18 || key == 164 || key == 165) word |= hkAlt;
        }
    }
    fButtonsSet = false;
    ShowWord(word);
    // The key of a word the program just handed over is the same press.
    const bool handedOver = word == fHandedWord && word == fHotkey;
    fHandedWord = 0;
    fKeyedWord = handedOver ? 0 : word;
    // Pressing the current word again marks it bad, unless this press matches a word just handed
    // over by TakeHotkeyWord.
    fIsBadHotkey = !IsHotkeyAllowed(word) || (word == fHotkey && !handedOver);
    fHotkey = word;
    Q_EMIT changed();
}

void VisualHotkeyEdit::UpdateFromControls()
{
    ExShortcut word = 0;
    // When the index is lost (-1), the edit text is looked up in the list.
    int idx = fKeyCombo->currentIndex();
    if (idx < 0)
        idx = fKeyCombo->findText(fKeyCombo->currentText());
    const int key = idx >= 0 && idx < fKeyList.size() ? fKeyList[idx].Key : 0;
    if (fViewMode == kvmFull) {
        if (ModButtons[0]->isChecked()) word |= hkShift;
        if (ModButtons[1]->isChecked()) word |= hkCtrl;
        if (ModButtons[2]->isChecked()) word |= hkAlt;
        if (ModButtons[3]->isChecked()) word |= hkWin;
        // In full mode a modifier code picked from the list never goes into the key byte; the
        // buttons carry modifiers.
        if (!IsModKey(key))
            word |= ExShortcut(key);
    } else if (fViewMode == kvmModifiers) {
        if (key == 16 || key == 160 || key == 161) word |= hkShift;
        if (key == 17 || key == 162 || key == 163) word |= hkCtrl;
        if (key == 18 || key == 164 || key == 165) word |= hkAlt;
        if (key == 91 || key == 92) word |= hkWin;
    } else {
        word = ExShortcut(key);
    }
    fIsBadHotkey = !IsHotkeyAllowed(word);
    // changed fires here only when the word differs, while KeyDown, Reset and SetHotkey emit it
    // every time.
    if (word != fHotkey) {
        fHotkey = word;
        Q_EMIT changed();
    }
}

void VisualHotkeyEdit::Reset()
{
    fIsBadHotkey = false;
    fHotkey = 0;
    lastHK = -1;
    if (fShowNoneKey && fKeyCombo->isEditable())
        fKeyCombo->setEditText(ExShortcutKeyName(knNone));
    fKeyCombo->setCurrentIndex(0);
    for (QToolButton* b : ModButtons)
        b->setChecked(false);
    Q_EMIT changed();
}

void VisualHotkeyEdit::SetHotkey(ExShortcut value)
{
    // Bad state is only worked out again when the value differs; setting the same word keeps its
    // current flag.
    if (value != fHotkey) {
        lastHK = -1;
        fHotkey = value;
        fIsBadHotkey = !IsHotkeyAllowed(value);
    }
    ShowWord(value);
    Q_EMIT changed();
}

void VisualHotkeyEdit::SettleWord(const std::function<bool(VisualHotkeyEdit*)>& keepWord)
{
    if (!fIsBadHotkey)
        return;
    // Asked once: whatever happens while the question is up asks no more.
    fIsBadHotkey = false;
    QPointer<VisualHotkeyEdit> self(this);
    // keepWord is only asked when the word has a key, so a bad word made of modifiers alone is
    // cleared without asking. The QPointer covers the case where the callback destroys this
    // control.
    const bool keep = (fHotkey & 0xFF) != 0 && keepWord && keepWord(this);
    if (self && !keep)
        SetHotkey(0);
}

void VisualHotkeyEdit::TakeHotkeyWord(ExShortcut value)
{
    // Its key may have come first; then this is that press.
    const bool keyed = value == fKeyedWord && value == fHotkey;
    fKeyedWord = 0;
    SetHotkey(value);
    // When the key press came first, the two are matched here and both markers are cleared;
    // otherwise the handed word is remembered for KeyDown to match.
    fHandedWord = keyed ? 0 : value;
}

void VisualHotkeyEdit::SetRestrictHotkeys(bool v)
{
    fRestrict = v;
    BuildKeyList();
}

void VisualHotkeyEdit::SetKeyViewMode(HotkeyViewMode v)
{
    if (v == fViewMode)
        return;
    fViewMode = v;
    for (QToolButton* b : ModButtons) {
        b->setVisible(v == kvmFull);
        if (v != kvmFull)
            b->setChecked(false);
    }
    LayoutParts();
    BuildKeyList();
}

void VisualHotkeyEdit::SetShowMouse(bool v)
{
    fShowMouse = v;
    BuildKeyList();
}

void VisualHotkeyEdit::SetWantTab(bool v)
{
    fWantTab = v;
    // The combo keeps its own copy because its ShortcutOverride and Tab handling read it.
    fKeyCombo->fWantTab = v;
}

void VisualHotkeyEdit::SetShowNoneKey(bool v)
{
    fShowNoneKey = v;
    // ShowWord and Reset write text into the field only when the combo is editable, which goes
    // together with showing the none entry.
    fKeyCombo->setEditable(v);
    if (v)
        fKeyCombo->setCompleter(nullptr);
    BuildKeyList();
}

void VisualHotkeyEdit::SetExcludeKeys(const QString& v)
{
    fExcludeKeys = v;
    ExcludeAr = ParseKeys(v);
    BuildKeyList();
}

void VisualHotkeyEdit::SetIncludeKeys(const QString& v)
{
    fIncludeKeys = v;
    IncludeAr = ParseKeys(v);
    BuildKeyList();
}

int VisualHotkeyEdit::ModButtonWidth() const
{
    // Each button is at least 48 pixels wide, or as wide as its widest translated name plus 12.
    int w = 48;
    for (const QToolButton* b : ModButtons)
        w = std::max(w, b->fontMetrics().horizontalAdvance(b->text()) + 12);
    return w;
}

QSize VisualHotkeyEdit::sizeHint() const
{
    int h = fKeyCombo->sizeHint().height();
    if (fViewMode == kvmFull)
        for (const QToolButton* b : ModButtons)
            h = std::max(h, b->sizeHint().height());
    // Each of the four buttons takes its width plus a 4-pixel gap: 48-pixel buttons take 208
    // pixels before the combo.
    const int buttons = fViewMode == kvmFull ? 4 * (ModButtonWidth() + 4) : 0;
    return {std::max(264, buttons + 2 + fKeyCombo->sizeHint().width()), std::max(25, h + 4)};
}

QSize VisualHotkeyEdit::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    const int buttons = fViewMode == kvmFull ? 4 * (ModButtonWidth() + 4) : 0;
    return {buttons + 2 + fKeyCombo->minimumSizeHint().width(), hint.height()};
}

void VisualHotkeyEdit::LayoutParts()
{
    const int h = height() - 4;
    if (fViewMode == kvmFull) {
        const int bw = ModButtonWidth();
        for (int i = 0; i < 4; ++i)
            ModButtons[i]->setGeometry(2 + (bw + 4) * i, 2, bw, h);
        const int left = 2 + (bw + 4) * 4;
        fKeyCombo->setGeometry(left, 2, std::max(20, width() - left - 2), h);
    } else {
        fKeyCombo->setGeometry(2, 2, std::max(20, width() - 4), h);
    }
    // The field's text is deselected after every relayout.
    if (fKeyCombo->lineEdit())
        fKeyCombo->lineEdit()->deselect();
}

void VisualHotkeyEdit::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutParts();
}

void VisualHotkeyEdit::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        for (QToolButton* b : ModButtons)
            b->setEnabled(isEnabled());
        fKeyCombo->setEnabled(isEnabled());
    }
}

void VisualHotkeyEdit::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Focus always lands in the key list, where keys are captured.
    fKeyCombo->setFocus();
}
