/*
 * Edits a left and a right added text in two line edits whose context menu is the macro menu.
 * MacroMenu is a replaceable function set here to show a real menu. Each edit's menu request calls
 * it with a screen position, and a chosen command goes in through InsertAtCaret.
 */
#include "mainwindow/dialogs/TextAdditionDialog.h"
#include "ui_TextAdditionDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "mainwindow/Texts.h"

TextAdditionDialog::TextAdditionDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TextAdditionDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    MacroMenu = [this](QLineEdit* edit, const QPoint& at) {
        // The menu lives on the stack: exec blocks until the menu closes, and the connection ends
        // when the menu is destroyed.
        macrodialogs::MacroInsertMenu menu(MwText, this);
        connect(&menu, &macrodialogs::MacroInsertMenu::commandChosen, edit,
                [edit](const QString& text) { InsertAtCaret(edit, text); });
        menu.exec(at);
    };
    for (QLineEdit* edit : {ui->LeftAddEdit, ui->RightAddEdit}) {
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        // pos is in the edit's own coordinates, and MacroMenu gets them in screen coordinates.
        connect(edit, &QWidget::customContextMenuRequested, this,
                [this, edit](const QPoint& pos) { MacroMenu(edit, edit->mapToGlobal(pos)); });
    }
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TextAdditionDialog::~TextAdditionDialog() = default;

void TextAdditionDialog::SetTexts(const QString& left, const QString& right)
{
    ui->LeftAddEdit->setText(left);
    ui->RightAddEdit->setText(right);
}

QString TextAdditionDialog::LeftText() const { return ui->LeftAddEdit->text(); }
QString TextAdditionDialog::RightText() const { return ui->RightAddEdit->text(); }

void TextAdditionDialog::InsertAtCaret(QLineEdit* edit, const QString& text)
{
    // An empty command leaves the text and the focus untouched.
    if (text.isEmpty()) return;
    edit->insert(text); // replaces a selection, leaves the caret after the text
    edit->setFocus();
}
