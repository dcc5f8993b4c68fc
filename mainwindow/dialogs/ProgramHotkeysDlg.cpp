/*
 * Edits the program hotkeys, one TVisualHotkeyEdit for each TProgramHotkeyKinds kind, mapped by
 * Edit. SetWords loads a quint16 per kind and GetWords reads them back in the same kind order
 * after exec. Key presses on each editor's key combo pass through eventFilter first, so plain Esc
 * closes the dialog rather than becoming a key.
 */
#include "mainwindow/dialogs/ProgramHotkeysDlg.h"
#include "ui_ProgramHotkeysDlg.h"

#include "components/VisualHotkeyEdit.h"
#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"

#include <QKeyEvent>

TProgramHotkeysDlg::TProgramHotkeysDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TProgramHotkeysDlg>())
{
    ui->setupUi(this);
    // Hides the title bar's help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    TranslateWidgets(FTLanguage(), this);
    for (int k = 0; k < TProgramHotkeyKinds::KindCount; ++k) {
        TVisualHotkeyEdit* e = Edit(TProgramHotkeyKinds::Kind(k));
        e->SetShowNoneKey(true);
        e->SetRestrictHotkeys(true);
        // Esc alone is never a program hotkey: it closes the dialog, even
        // from a key field that takes every other key.
        e->KeyCombo()->installEventFilter(this);
    }
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TProgramHotkeysDlg::~TProgramHotkeysDlg() = default;

bool TProgramHotkeysDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Shift, Ctrl, Alt and Meta are compared, so flags like the keypad modifier do not
        // block the close.
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            reject();
            // Consuming the press keeps plain Esc from ever reaching the field as a hotkey.
            return true;
        }
    }
    // All other events, including Esc with a modifier such as Ctrl+Esc, reach the field unchanged.
    return QDialog::eventFilter(watched, event);
}

TVisualHotkeyEdit* TProgramHotkeysDlg::Edit(TProgramHotkeyKinds::Kind kind) const
{
    switch (kind) {
    case TProgramHotkeyKinds::NewPhrase: return ui->NewPhraseEdit;
    case TProgramHotkeyKinds::LastPhrase: return ui->LastPhraseEdit;
    case TProgramHotkeyKinds::EnDis: return ui->EnDisEdit;
    case TProgramHotkeyKinds::OpenSet: return ui->OpenSetEdit;
    // Any other value, even one out of range, gives the tray popup editor.
    default: return ui->TrayPopupEdit;
    }
}

void TProgramHotkeysDlg::SetWords(const Words& words)
{
    // words[k] is loaded into the editor of kind k, so the array follows the kind order.
    for (int k = 0; k < TProgramHotkeyKinds::KindCount; ++k) Edit(TProgramHotkeyKinds::Kind(k))->SetHotkey(words[k]);
}

TProgramHotkeysDlg::Words TProgramHotkeysDlg::GetWords() const
{
    Words w{};
    // Reads back in the same kind order that SetWords uses.
    for (int k = 0; k < TProgramHotkeyKinds::KindCount; ++k) w[k] = Edit(TProgramHotkeyKinds::Kind(k))->Hotkey();
    return w;
}
