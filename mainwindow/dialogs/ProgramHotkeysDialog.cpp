/*
 * Edits the program's hotkeys, one VisualHotkeyEdit for each ProgramHotkeyKinds kind, found
 * through Edit. SetWords puts one quint16 per kind into the editors, and GetWords reads them back
 * in the same kind order after exec. The dialog filters key presses on every editor's key combo,
 * so plain Esc closes the dialog instead of being taken as a key.
 */
#include "mainwindow/dialogs/ProgramHotkeysDialog.h"
#include "ui_ProgramHotkeysDialog.h"

#include "components/VisualHotkeyEdit.h"
#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"

#include <QKeyEvent>

ProgramHotkeysDialog::ProgramHotkeysDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::ProgramHotkeysDialog>())
{
    ui->setupUi(this);
    // Removes the help button from the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    TranslateWidgets(AppTranslator(), this);
    for (int k = 0; k < ProgramHotkeyKinds::KindCount; ++k) {
        VisualHotkeyEdit* e = Edit(ProgramHotkeyKinds::Kind(k));
        e->SetShowNoneKey(true);
        e->SetRestrictHotkeys(true);
        // Esc alone is never a program hotkey: it closes the dialog, even
        // from a key field that takes every other key.
        e->KeyCombo()->installEventFilter(this);
    }
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

ProgramHotkeysDialog::~ProgramHotkeysDialog() = default;

bool ProgramHotkeysDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Shift, Ctrl, Alt and Meta count here, so other flags such as the keypad modifier do
        // not keep Esc from closing.
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            reject();
            // Returning true keeps the press away from the key field, so plain Esc is never stored
            // as a hotkey.
            return true;
        }
    }
    // Every other event, including Esc with a modifier such as Shift+Esc, goes on to the field as
    // usual.
    return QDialog::eventFilter(watched, event);
}

VisualHotkeyEdit* ProgramHotkeysDialog::Edit(ProgramHotkeyKinds::Kind kind) const
{
    switch (kind) {
    case ProgramHotkeyKinds::NewPhrase: return ui->NewPhraseEdit;
    case ProgramHotkeyKinds::LastPhrase: return ui->LastPhraseEdit;
    case ProgramHotkeyKinds::EnDis: return ui->EnDisEdit;
    case ProgramHotkeyKinds::OpenSet: return ui->OpenSetEdit;
    // Every other value, including one out of range, gives the tray popup editor.
    default: return ui->TrayPopupEdit;
    }
}

void ProgramHotkeysDialog::SetWords(const Words& words)
{
    // words[k] goes to the editor for kind k, so the array must be in kind order.
    for (int k = 0; k < ProgramHotkeyKinds::KindCount; ++k) Edit(ProgramHotkeyKinds::Kind(k))->SetHotkey(words[k]);
}

ProgramHotkeysDialog::Words ProgramHotkeysDialog::GetWords() const
{
    Words w{};
    // The result has one entry for each kind, in the same order SetWords reads.
    for (int k = 0; k < ProgramHotkeyKinds::KindCount; ++k) w[k] = Edit(ProgramHotkeyKinds::Kind(k))->Hotkey();
    return w;
}
