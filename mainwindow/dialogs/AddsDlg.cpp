/*
 * A dialog that edits the left and right text additions in two line edits, each of whose context
 * menus is replaced by the macro insert menu. A command chosen from that menu goes in at the
 * edit's caret. The caller fills the edits with SetTexts before showing the dialog and reads
 * LeftText and RightText after it is accepted.
 */
#include "mainwindow/dialogs/AddsDlg.h"
#include "ui_AddsDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "mainwindow/Texts.h"

TAddsDlg::TAddsDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAddsDlg>())
{
    ui->setupUi(this);
    TranslateWidgets(FTLanguage(), this);
    // Both edits' handlers call through MacroMenu, so one assignment changes the menu for both.
    // The menu lives on the stack, and exec blocks until it closes.
    MacroMenu = [this](QLineEdit* edit, const QPoint& at) {
        macrodialogs::TMacroInsertMenu menu(MwText, this);
        connect(&menu, &macrodialogs::TMacroInsertMenu::commandChosen, edit,
                [edit](const QString& text) { InsertAtCaret(edit, text); });
        menu.exec(at);
    };
    for (QLineEdit* edit : {ui->LeftAddEdit, ui->RightAddEdit}) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
                [this, edit](const QPoint& pos) { MacroMenu(edit, edit->mapToGlobal(pos)); });
    }
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TAddsDlg::~TAddsDlg() = default;

void TAddsDlg::SetTexts(const QString& left, const QString& right)
{
    ui->LeftAddEdit->setText(left);
    ui->RightAddEdit->setText(right);
}

QString TAddsDlg::LeftText() const { return ui->LeftAddEdit->text(); }
QString TAddsDlg::RightText() const { return ui->RightAddEdit->text(); }

void TAddsDlg::InsertAtCaret(QLineEdit* edit, const QString& text)
{
    if (text.isEmpty()) return;
    edit->insert(text); // replaces a selection, leaves the caret after the text
    // Focus goes back to the edit after the menu closes, so typing continues where the text was
    // inserted.
    edit->setFocus();
}
