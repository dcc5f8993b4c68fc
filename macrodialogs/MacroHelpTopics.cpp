/*
 * Maps a macro command to the help keyword of its editor dialog, and gives a dialog a Help button
 * and an F1 shortcut for that keyword. MacroHelpKeyword asks MacroDialogFor for the command's
 * dialog row. It prefers a keyword carried by that row, and otherwise looks the dialog class up in
 * kTopics. AddHelpButton then attaches the keyword to the dialog, and both the button and F1 lead
 * to ShowHelp.
 */
#include "macrodialogs/MacroHelpTopics.h"

#include "components/HelpButton.h"
#include "engine/macro/MacroMenu.h"
#include "macrodialogs/MacroInsertDialog.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyle>

namespace macrodialogs {

namespace {

// One row of the lookup: a dialog class name and its keyword. Several classes share a keyword; all
// three mail forms give "email".
struct Topic {
    const char* dialogClass;
    const char* keyword;
};

// By dialog class. The form and the condition have topics of their own.
const Topic kTopics[] = {
    {"TDateTimeForm", "date"},       {"TCalendarForm", "calendar"},     {"TMailForm", "email"},
    {"TMailFormOL", "email"},        {"TMailFormMAPI", "email"},        {"TInputMForm", "input"},
    {"TMacroDlgForm", "form"},       {"TMacroDlgLabel", "form"},        {"TMacroDlgEdit", "form"},
    {"TMacroDlgCheckbox", "form"},   {"TMacroDlgCombo", "form"},        {"TMsgBoxDlg", "msgbox"},
    {"TMacroDlgText", "stringoperations"}, {"TMacroDlgTextCopy", "stringoperations"},
    {"TMacroDlgTextPos", "stringoperations"}, {"TMacroDlgTextReplace", "stringoperations"},
    {"TCalcDlg", "calc"},            {"TCondDlg", "cond"},              {"TRunForm", "run"},
    {"TOpenForm", "open"},           {"TFolderDlg", "openfolder"},      {"TUrlForm", "url"},
    {"TEnvForm", "env"},             {"TFocusForm", "focus"},           {"TMacroDictDlg", "open"},
    {"TSimKeyForm", "key"},          {"TSimMouseForm", "mouse"},        {"TMousePosForm", "mousepos"},
    {"TSleepForm", "sleep"},         {"TMacroDlgWaitFor", "waitfor"},   {"TPasteOptsForm", "pasteoptions"},
    {"TClipboardForm", "clipboard"}, {"TAscForm", "asc"},               {"TRndForm", "rnd"},
    {"TLayoutForm", "setlayout"},    {"TDDEForm", "dde"},               {"TDDESetForm", "ddeset"},
    {"TMacroDlgTwitter", "twitter"}, {"TMacroDlgBitly", "bitly"},       {"TMacroDlgTranslate", "gtranslate"},
    {"TLDAPForm", "adldap"},         {"TInsertForm", "phrase"},         {"TSetPhForm", "setphrase"},
    {"TSetVarForm", "setvar"},       {"TExplodeForm", "setphrase"},     {"TMacroDlgBubble", "balloon"},
};

} // namespace

QString MacroHelpKeyword(int index, int mailMethod, bool mailProgram)
{
    // The row depends on the mail method and program as well as the index, so one command can map
    // to different dialog classes.
    const macro::MacroDialogRow row = macro::MacroDialogFor(index, mailMethod, mailProgram);
    if (row.dialogClass.isEmpty())
        return QString();
    // Some commands of a shared dialog have a topic of their own.
    if (!row.helpKeyword.isEmpty())
        return row.helpKeyword;
    // Linear search, first matching class wins; a class absent from kTopics yields an empty
    // keyword.
    for (const Topic& t : kTopics)
        if (row.dialogClass == QLatin1String(t.dialogClass))
            return QLatin1String(t.keyword);
    return QString();
}

void AddHelpButton(QDialog* dialog, const QString& keyword)
{
    // Calling again on the same dialog finds the button named "HelpBtn" and returns, so no second
    // button or F1 action is added.
    if (dialog->findChild<HelpButton*>(QStringLiteral("HelpBtn")))
        return;
    auto* help = new HelpButton(dialog);
    help->setObjectName(QStringLiteral("HelpBtn"));
    help->setText(MacroText(816));
    help->setIcon(dialog->style()->standardIcon(QStyle::SP_DialogHelpButton));
    help->SetHelpKeyword(keyword);
    // With no QDialogButtonBox the button stays hidden, but it is still created because the F1
    // action below uses it as its connection context.
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
        box->addButton(help, QDialogButtonBox::HelpRole);
    else
        help->hide();
    // F1 anywhere in the dialog asks for the same topic.
    auto* f1 = new QAction(dialog);
    f1->setShortcut(QKeySequence::HelpContents);
    // WidgetWithChildrenShortcut limits F1 to times when focus is inside this dialog, so another
    // open dialog's F1 action does not also fire.
    f1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The keyword is captured by value. The connection ends when the help button is destroyed.
    QObject::connect(f1, &QAction::triggered, help, [dialog, keyword] { ShowHelp(keyword, dialog); });
    dialog->addAction(f1);
}

} // namespace macrodialogs
