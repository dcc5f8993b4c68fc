/*
 * Shared base of the macro command editor dialogs, plus a dialog built from a table of option
 * fields. MacroInsertDialog orders the tab chain with the buttons last, gives text fields a
 * context menu that inserts macro commands at the caret, and offers file and folder pickers.
 * MacroTableDialog makes one control per MacroField of a MacroDialogTable. SetParameters reads an
 * option text into those controls through MacroOptionScanner, and GetParameters writes the
 * controls back to text, copying untouched options verbatim. On every edit, changed() composes the
 * text, reads it again, and disables OK if any value would not come back unchanged.
 */
#include "macrodialogs/MacroInsertDialog.h"

#include "foundation/Translator.h"
#include "foundation/StringParsing.h"
#include "macrodialogs/MacroOptionScanner.h"
#include "ui_MacroTableDialog.h"

#include "components/MacroCommandEditor.h"
#include "components/TextPaste.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/Macros.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QComboBox>
#include <QFileDialog>
#include <QToolButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace macrodialogs {

// Counts whitespace characters backward from the end. For example, "abc  " gives "  ", an
// all-blank string is returned whole, and an empty string gives an empty one.
QString TrailingBlanks(const QString& text)
{
    int n = 0;
    while (n < text.size() && text.at(text.size() - 1 - n).isSpace())
        ++n;
    return text.right(n);
}

QString MacroText(int id)
{
    // A loaded translator that has no text for the id returns empty, so the default-language text
    // is used instead of a blank caption.
    const QString t = AppTranslator().IsLoaded() ? AppTranslator().TranslateStr(id) : QString();
    return t.isEmpty() ? DefaultLanguageText(id) : t;
}

void MacroInsertDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The work runs only on the first show; showing the dialog again keeps the tab order and focus
    // the user left.
    if (m_focusPlaced)
        return;
    m_focusPlaced = true;
    const auto inButtonBox = [](QWidget* w) {
        for (QWidget* p = w; p; p = p->parentWidget())
            if (qobject_cast<QDialogButtonBox*>(p))
                return true;
        return false;
    };
    // The chain as it stands (creation order), buttons taken out and put last.
    QList<QWidget*> fields, buttons;
    // The focus chain is circular, so the walk stops on returning to the dialog itself (or on
    // null). Widgets therefore come in chain order, which is their creation order unless changed.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // Only widgets that accept Tab focus take part; click-only or no-focus widgets are skipped
        // and stay out of the rebuilt order.
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        (inButtonBox(w) ? buttons : fields) << w;
    }
    // Re-linking each pair with setTabOrder makes Tab pass through every field before any dialog
    // button, whatever order the buttons were created in.
    QList<QWidget*> chain = fields + buttons;
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // A dialog that chose its own focus keeps it.
    if (QWidget* f = focusWidget(); f && !inButtonBox(f))
        return;
    // Hidden or disabled fields are passed over; if none qualifies, focus is left as it is.
    for (QWidget* w : fields)
        if (w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

void MacroInsertDialog::installMacroMenu(QWidget* field)
{
    // CustomContextMenu replaces the widget's built-in menu, so the usual edit menu (cut, copy,
    // paste) is not shown on these fields.
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(field, &QWidget::customContextMenuRequested, this, [this, field](const QPoint& at) {
        // A fresh menu is built for each request and deleted by the unique_ptr when exec returns,
        // so actions and their connections do not pile up.
        std::unique_ptr<QMenu> menu(macroMenu(field));
        menu->exec(field->mapToGlobal(at));
    });
}

// The menu is parented to the field, but the caller owns it; installMacroMenu deletes it after
// use. Each macro kind is one bit of the mask, and only entries of the listed kinds are built.
QMenu* MacroInsertDialog::macroMenu(QWidget* field)
{
    // Literal, value, insert, driver and form commands; not actions, keys or loops.
    const macro::MacroTypes kinds = (1u << macro::KindNone) | (1u << macro::KindValue) | (1u << macro::KindInsert)
        | (1u << macro::KindDriver) | (1u << macro::KindForm);
    auto* menu = new QMenu(field);
    // The std::function is needed because the lambda calls itself for each Group's children. Its
    // reference captures are used only while macroMenu runs.
    std::function<void(QMenu*, const QList<macro::MacroMenuEntry>&)> fill;
    fill = [&](QMenu* m, const QList<macro::MacroMenuEntry>& entries) {
        for (const macro::MacroMenuEntry& e : entries) {
            // An entry without a caption id is shown as "-".
            const QString caption = e.captionId >= 0 ? MacroText(e.captionId) : QStringLiteral("-");
            switch (e.type) {
            case macro::MacroMenuEntry::Group: fill(m->addMenu(caption), e.children); break;
            case macro::MacroMenuEntry::Separator: m->addSeparator(); break;
            case macro::MacroMenuEntry::Command: {
                QAction* a = m->addAction(caption);
                a->setData(e.id);
                // Editor may be null, in which case nothing happens. NewCommand returns no text
                // when its dialog is cancelled, and nothing is inserted then.
                connect(a, &QAction::triggered, this, [this, field, index = e.id] {
                    if (!Editor)
                        return;
                    if (const std::optional<QString> text = Editor->NewCommand(this, index))
                        InsertAtCaret(field, *text);
                });
                break;
            }
            case macro::MacroMenuEntry::Attribute: {
                QAction* a = m->addAction(caption);
                const QString attribute = e.attribute;
                // An attribute with a name inserts "{#adldap name}" directly. An entry with an
                // empty attribute opens the command dialog for index 5 through Editor instead.
                connect(a, &QAction::triggered, this, [this, field, attribute] {
                    if (!attribute.isEmpty())
                        InsertAtCaret(field, QStringLiteral("{#adldap ") + attribute + QLatin1Char('}'));
                    else if (Editor)
                        if (const std::optional<QString> text = Editor->NewCommand(this, 5))
                            InsertAtCaret(field, *text);
                });
                break;
            }
            }
        }
    };
    // BuildMacroMenu parses the layout text and keeps only entries whose kind bit is set in kinds.
    fill(menu, macro::BuildMacroMenu(QString::fromLatin1(macro::kMacroMenuLayout), kinds));
    return menu;
}

// Turns "description|masks|description|masks..." pairs into a QFileDialog filter. For example,
// "Text (*.txt)|*.txt;*.log|All|*.*" splits into four parts and gives "Text (*.txt *.log);;All
// (*.*)". A final part that has no pair is ignored.
QString NameFilters(const QString& pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const int paren = int(description.indexOf(QLatin1String(" (")));
        // The description's own parenthesised masks are dropped and rebuilt from the masks part,
        // so the shown list always matches the applied filter.
        if (paren >= 0)
            description.truncate(paren); // the masks follow from the second part
        filters << description + QStringLiteral(" (") + parts[i + 1].split(QLatin1Char(';')).join(QLatin1Char(' '))
                + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString MacroInsertDialog::choosePath(bool folder)
{
    // When the ChooseFile callback is set it answers instead of QFileDialog. An empty result means
    // nothing was chosen.
    if (ChooseFile)
        return ChooseFile(this, folder);
    return folder ? QFileDialog::getExistingDirectory(this)
                  : QFileDialog::getOpenFileName(this, QString(), QString(), NameFilters(FileFilter));
}

QStringList MacroInsertDialog::choosePaths()
{
    // The callback gives several paths as one newline-separated string; empty lines are dropped.
    if (ChooseFile)
        return ChooseFile(this, false).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return QFileDialog::getOpenFileNames(this, QString(), QString(), NameFilters(FileFilter));
}

void MacroInsertDialog::InsertAtCaret(QWidget* field, const QString& text)
{
    if (text.isEmpty())
        return;
    // An editable combo box is handled through its line edit. A non-editable one has no line edit
    // and no text cursor, so it falls through to the final return.
    QLineEdit* line = qobject_cast<QLineEdit*>(field);
    if (auto* combo = qobject_cast<QComboBox*>(field))
        line = combo->lineEdit();
    if (line) {
        const int at = line->cursorPosition();
        // Inserts at the cursor without replacing a selection. For example, "ab|cd" with "X"
        // becomes "abX|cd", with the cursor at 3.
        line->setText(line->text().insert(at, text));
        line->setCursorPosition(at + int(text.size()));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
        // In a plain text edit the insertion replaces any selected text, as typing would.
        memo->textCursor().insertText(text);
    } else {
        return;
    }
    // Focus returns to the field only if it is shown, so filling a hidden field does not move
    // focus.
    if (field->isVisible())
        field->setFocus();
}

void LimitPlainText(QPlainTextEdit* memo, int maxChars)
{
    // Checked after every change. For example, with maxChars 10 a paste that makes 14 characters
    // with the caret at 14 cuts the text to 10 and puts the caret at 10. The setPlainText call
    // fires textChanged again, but the text now fits and the handler returns.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, maxChars] {
        const QString t = memo->toPlainText();
        if (t.size() <= maxChars)
            return;
        const int at = std::min(memo->textCursor().position(), maxChars);
        memo->setPlainText(t.left(maxChars));
        QTextCursor c = memo->textCursor();
        c.setPosition(at);
        memo->setTextCursor(c);
    });
}

namespace {

using F = MacroField;
// Short aliases for the scanner flags, used in the table's flag column.
constexpr int Cut = MacroOptionScanner::BlankCut;
constexpr int Keep = MacroOptionScanner::KeepValues;
constexpr int Lead = MacroOptionScanner::LeadingBlank;
constexpr int Guard = MacroOptionScanner::Guarded;
constexpr int Pad = MacroOptionScanner::BlankPadded;
constexpr int Quote = MacroOptionScanner::Quoted;

// The words of the form elements, in the engine's order (engine/macro/MacroForm.cpp).
const char* const kFormWords[] = {" -text",     " -def",      " -vals",   " -items",  " -width",
                                  " -height",   " -required", " -single", " -hidden", " -readonly",
                                  " -maxchars", " -hint",     " -link"};

// A form element's fields, in the engine's word order, the words without a
// control kept as they stand.
QList<MacroField> formFields(std::initializer_list<MacroField> shown)
{
    QList<MacroField> r;
    // Gives exactly one field per engine word, all 13 in kFormWords order. Each one starts as
    // Kept, and a shown field whose word matches exactly (leading blank included) replaces it. For
    // TMacroDlgForm this gives " -text" and " -width" as Text fields and the other 11 as hidden
    // Kept fields.
    for (const char* w : kFormWords) {
        MacroField f{MacroField::Kept, w};
        for (const MacroField& s : shown)
            if (qstrcmp(s.word, w) == 0)
                f = s;
        r << f;
    }
    return r;
}

// Labels: 6953 text, 6954 heading, 6955 default value, 6956 single line, ...
const QList<MacroDialogTable>& tables()
{
    // Built once, on the first call. Each row holds the class name, caption id (-1 keeps the
    // designer's title), tip id, scanner flags and fields. Each field holds its kind, option word,
    // label id (-1 uses the word), choices separated by "|", a quoted flag and a browse mode. A
    // field with an empty word takes the free text before the first option. Word order matters to
    // the scanner, as the TMacroDlgWaitFor row shows.
    static const QList<MacroDialogTable> t = {
        {"TInputMForm", -1, 6950, Cut | Keep | Guard,
         {{F::Text, "-head", 6954}, {F::Memo, "-def", 6955}, {F::Flag, "-single", 6956}}},
        {"TCalendarForm", -1, 6950, Lead | Guard,
         {{F::Choice, " -f", 6957, "dd.mm.yyyy|mm.dd.yyyy|dddddd|dd. mmmm yyyy|dd. mmmm|dd.mm.|yyyy|mmmm|dddd"},
          {F::Text, " -head", 6954},
          {F::Text, " -def", 6955},
          {F::Text, " -s", 7450},
          {F::Flag, " -manual", 7439},
          {F::Flag, " -d", 7451},
          {F::Flag, " -w", 7452}}},
        {"TMsgBoxDlg", -1, 6950, Guard,
         {{F::Text, "-head", 7405},
          {F::Memo, "-text", 7406},
          {F::FlagText, "-yes", -1},
          {F::FlagText, "-no", -1},
          {F::FlagText, "-ok", -1},
          {F::FlagText, "-cancel", -1},
          {F::Flag, "-defaultno", -1},
          {F::Flag, "-defaultcancel", -1}}},
        {"TMacroDlgText", -1, 6950, 0, {{F::Memo, "", 6953}}},
        {"TMacroDlgTextCopy", -1, 6950, Cut | Guard,
         {{F::Memo, "", 6953}, {F::Text, "-from", 7453}, {F::Text, "-count", 7454}, {F::Text, "-tod", 7455},
          {F::Text, "-to", 7456}}},
        {"TMacroDlgTextPos", -1, 6950, Cut | Guard, {{F::Memo, "", 6953}, {F::Text, "-substr ", 7457}}},
        {"TMacroDlgTextReplace", -1, 6950, Keep | Guard,
         {{F::Memo, "", 6953}, {F::Text, " -oldtext", 7458}, {F::Text, " -newtext", 7459}}},
        {"TCalcDlg", -1, 6950, Guard,
         {{F::Text, "", 6958},
          {F::Text, " -digits", 7460},
          {F::Text, " -round", 7461},
          {F::Text, " -decimalmark", 7462},
          {F::Text, " -thousands", 7463},
          {F::Flag, " -auto", 7464}}},
        {"TCondDlg", -1, 6950, Guard,
         {{F::Text, "-if", 6959}, {F::Memo, "-then", 6960}, {F::Memo, "-else", 6961}}},
        {"TRunForm", -1, 6950, Guard,
         {{F::Text, "", 6962},
          {F::Text, "-file", 6962, nullptr, true, F::BrowseFile},
          {F::Text, "-params", 6963, nullptr, true},
          {F::Text, "-workdir", 6964, nullptr, true, F::BrowseFolder}}},
        {"TOpenForm", -1, 6950, 0, {{F::Text, "", 6962, nullptr, false, F::BrowseFile}}},
        {"TFolderDlg", -1, 6950, 0, {{F::Text, "", 7430, nullptr, false, F::BrowseFolder}}},
        {"TUrlForm", -1, 6950, Guard,
         {{F::Text, "", 6965}, {F::Flag, "-wait", 7400}, {F::Text, "-timeout", 7465}}},
        {"TEnvForm", -1, 6950, 0, {{F::Choice, "", 6966}}},
        {"TFocusForm", -1, 6950, Guard,
         {{F::Choice, "", 6967}, {F::Choice, "-windowstate", 7466, "maximize|minimize|restore|show|hide"}}},
        {"TSleepForm", -1, 6950, 0, {{F::Text, "", 6968}}},
        {"TMacroDlgWaitFor", -1, 6950, Guard,
         {{F::Text, "-timeout", -1}, // before "-time", its prefix
          {F::FlagText, "-datetime", 7488},
          {F::FlagText, "-time", 7489},
          {F::FlagText, "-input", 7491},
          {F::FlagText, "-chars", 7474},
          {F::FlagText, "-window", 6967},
          {F::FlagText, "-webpageloaded", 7490}}},
        {"TPasteOptsForm", -1, 6950, Guard,
         {{F::Text, "-pastespeed", 7467}, {F::Choice, "-method", 7468, "kbk|cb"}}},
        {"TMousePosForm", -1, 6950, Guard, {{F::Text, "-x", 7469}, {F::Text, "-y", 7470}, {F::Flag, "-rel", 7471}}},
        {"TSetVarForm", -1, 6950, Guard,
         {{F::Choice, "-var", 6971}, {F::Text, "-value", 7421}, {F::Text, "-inc", 7422}}},
        {"TSetPhForm", -1, 6950, Guard,
         {{F::Text, "-description", 7423}, {F::Memo, "-content", 7424}, {F::Choice, "-autotext", 6971},
          {F::Choice, "-folder", 7425}}},
        {"TInsertForm", -1, 6950, Guard,
         {{F::Choice, "", 6971}, {F::Flag, " -html", 7415}, {F::Flag, " -inherit", 7420}, {F::Text, " -item", -1},
          {F::Flag, " -random", -1}}},
        {"TAscForm", -1, 1207, 0, {{F::Text, "", 6972}}},
        {"TRndForm", -1, 1246, 0, {{F::Text, "", 6973}}},
        {"TClipboardForm", -1, 6950, 0, {{F::Choice, "", -1, "-copy|-paste"}}},
        {"TLayoutForm", -1, 6950, 0, {{F::Choice, "", -1}}},
        // The form elements: the engine's words with their blank, values in
        // single quotes where they hold one of them; words a dialog has no
        // control for are read (so a value is split as the engine splits it)
        // and kept.
        {"TMacroDlgForm", -1, 6950, Quote | Keep | Guard,
         formFields({{F::Text, " -text", 6953}, {F::Text, " -width", 7008}})},
        {"TMacroDlgLabel", -1, 6950, Quote | Keep | Guard,
         formFields({{F::Memo, " -text", 6953}, {F::Text, " -link", 7009}, {F::Text, " -hint", 7010}})},
        {"TMacroDlgEdit", -1, 6950, Quote | Keep | Guard,
         formFields({{F::Text, " -text", 6953}, {F::Text, " -hint", 7010}, {F::Memo, " -def", 6955},
                     {F::Flag, " -single", 6956}, {F::Flag, " -required", 7011}})},
        {"TMacroDlgCheckbox", -1, 6950, Quote | Keep | Guard,
         formFields({{F::Text, " -text", 6953}, {F::Text, " -hint", 7010}, {F::Text, " -vals", 7012},
                     {F::Text, " -def", 6955}})},
        {"TMacroDlgCombo", -1, 6950, Quote | Keep | Guard,
         formFields({{F::Text, " -text", 6953}, {F::Text, " -hint", 7010}, {F::Text, " -items", 7013},
                     {F::Text, " -vals", 7012}, {F::Text, " -def", 6955}, {F::Flag, " -required", 7011}})},
        {"TSimKeyForm", -1, 6950, Cut | Guard,
         {{F::Choice, "", 6969}, {F::Text, "-chars", 7474}, {F::Text, "-count", 7475}}},
        {"TSimMouseForm", -1, 6950, Cut | Guard, {{F::Choice, "", 6970}, {F::Text, "-count", 7475}}},
        // The engine reads the mail options with a blank on either side of
        // each word (" -to "), so "re-send" in a subject is no "-send".
        {"TMailForm", -1, 6950, Pad | Guard,
         {{F::Text, " -to ", 7000}, {F::Text, " -cc ", 7001}, {F::Text, " -bcc ", 7002}, {F::Text, " -subject ", 7003},
          {F::Text, " -attach ", 7004, nullptr, false, F::BrowseFiles}, {F::Memo, " -body ", 6953}, {F::Flag, " -send ", 7005}, {F::Flag, " -html ", 7006},
          {F::Text, " -from ", 7007}}},
        {"TMacroDlgTwitter", -1, 6997, Guard,
         {{F::Text, "-usr", 7476}, {F::Secret, "-pass", 7477}, {F::Memo, "-text", 6953}}},
        {"TMacroDlgBitly", -1, 6997, Guard,
         {{F::Text, "-usr", 7476}, {F::Secret, "-apikey", 7478}, {F::Memo, "-url", 6965}}},
        {"TMacroDlgTranslate", -1, 6950, Guard,
         {{F::Memo, "-text", 6953},
          {F::Choice, "-fromlang", 7479, "zh|nl|en|fr|de|it|ja|pl|ru|sr|es|uk"},
          {F::Choice, "-tolang", 7480, "zh|nl|en|fr|de|it|ja|pl|ru|sr|es|uk"}}},
        {"TDDEForm", -1, 6950, Guard,
         {{F::Text, "-app", 7481}, {F::Text, "-topic", 7482}, {F::Memo, "-item", 7483}, {F::Memo, "-macro", 7484}}},
        {"TDDESetForm", -1, 6950, Guard,
         {{F::Text, "-app", 7481}, {F::Text, "-topic", 7482}, {F::Text, "-item", 7483}, {F::Memo, "-data", 7485}}},
        {"TLDAPForm", -1, 6950, 0,
         {{F::Choice, "", 7486, "name|mail|mailNickname|telephoneNumber|streetAddress|postalCode|l"}}},
        {"TExplodeForm", -1, 6950, Guard,
         {{F::Memo, "", 6953}, {F::Text, "-delim", 7426}, {F::Choice, "-folder", 7425}}},
        {"TMacroDlgBubble", -1, 6950, Guard,
         {{F::Memo, "-text", 6953}, {F::Text, "-title", 7427}, {F::Text, "-onclick", 7428}}},
        {"TMacroDictDlg", -1, 6950, Guard,
         {{F::Text, "", 6962, nullptr, false, F::BrowseFile}, {F::Flag, "-readonly", 7487}}},
        // Commands whose own dialog is not built yet: the option text as it stands.
        {"TRawOptionsDialog", -1, 6952, 0, {{F::Memo, "", 6953}}},
    };
    return t;
}

// Fields that are neither Main nor wordless are options the scanner looks for; the others receive
// the free text.
bool isOption(const MacroField& f) { return f.kind != MacroField::Main && *f.word; }

} // namespace

const MacroDialogTable* MacroTableFor(const QString& className)
{
    // The three mail dialogs share one table, so no variant drops the
    // attachments or flags that another wrote.
    if (className == QLatin1String("TMailFormOL") || className == QLatin1String("TMailFormMAPI"))
        return MacroTableFor(QStringLiteral("TMailForm"));
    // Returned pointers point into the static list and stay valid for the program's lifetime. An
    // unknown class gives null.
    for (const MacroDialogTable& t : tables())
        if (className == QLatin1String(t.className))
            return &t;
    return nullptr;
}

MacroTableDialog::MacroTableDialog(const MacroDialogTable& table, QWidget* parent)
    : MacroInsertDialog(parent)
    , ui(std::make_unique<Ui::MacroTableDialog>())
    , m_table(table)
{
    ui->setupUi(this);
    setMinimumWidth(420);
    setObjectName(QString::fromLatin1(table.className));
    if (table.captionId >= 0)
        setWindowTitle(MacroText(table.captionId));
    ui->TipLbl->setText(MacroText(table.tipId));
    ui->WarnLbl->hide();
    // m_controls, m_flagTails and table.fields share one index, which fieldValue, setFieldValue,
    // readValues and compose all rely on.
    m_flagTails.resize(table.fields.size());
    for (const MacroField& f : table.fields) {
        QWidget* control = nullptr;
        QWidget* row = nullptr;
        // With no label id, the trimmed word is the label; for example " -x" shows as "-x".
        const QString label = f.labelId >= 0 ? MacroText(f.labelId) : QString::fromLatin1(f.word).trimmed();
        switch (f.kind) {
        case MacroField::Main:
        case MacroField::Text:
        case MacroField::Kept:
        case MacroField::Secret: {
            auto* e = new QLineEdit(this);
            if (f.kind == MacroField::Secret)
                e->setEchoMode(QLineEdit::Password);
            connect(e, &QLineEdit::textChanged, this, [this] { changed(); });
            control = e;
            break;
        }
        case MacroField::Memo: {
            auto* m = new PlainTextField(this);
            // Tab moves to the next field instead of typing a tab into the value.
            m->setTabChangesFocus(true);
            m->setMinimumHeight(fontMetrics().height() * 4);
            connect(m, &QPlainTextEdit::textChanged, this, [this] { changed(); });
            control = m;
            break;
        }
        case MacroField::Flag: {
            auto* c = new QCheckBox(label, this);
            connect(c, &QCheckBox::toggled, this, [this] { changed(); });
            control = c;
            break;
        }
        case MacroField::FlagText: {
            // A check box that writes the option and an edit for its value.
            row = new QWidget(this);
            auto* lay = new QHBoxLayout(row);
            lay->setContentsMargins(0, 0, 0, 0);
            auto* c = new QCheckBox(row);
            auto* e = new QLineEdit(row);
            // The edit stays disabled until the box is checked; the toggled signal keeps the two
            // in step.
            e->setEnabled(false);
            lay->addWidget(c);
            lay->addWidget(e, 1);
            connect(c, &QCheckBox::toggled, e, &QWidget::setEnabled);
            connect(c, &QCheckBox::toggled, this, [this] { changed(); });
            connect(e, &QLineEdit::textChanged, this, [this] { changed(); });
            control = row;
            break;
        }
        case MacroField::Choice: {
            auto* c = new QComboBox(this);
            c->setEditable(true);
            if (f.choices)
                c->addItems(QString::fromLatin1(f.choices).split(QLatin1Char('|')));
            // Clearing the index and the edit text makes the combo start blank instead of showing
            // its first item.
            c->setCurrentIndex(-1);
            c->setEditText(QString());
            connect(c, &QComboBox::editTextChanged, this, [this] { changed(); });
            control = c;
            break;
        }
        }
        // The word is trimmed, its leading dash dropped, and the rest trimmed again. For example,
        // " -def" gives "defField", " -to " gives "toField", and a wordless field gives
        // "MainField".
        control->setObjectName(*f.word ? QString::fromLatin1(f.word).trimmed().mid(1).trimmed() + QStringLiteral("Field")
                                       : QStringLiteral("MainField"));
        // The option the field writes, for those who read the macro text.
        if (*f.word)
            control->setToolTip(QString::fromLatin1(f.word).trimmed());
        // The control is moved into a row with a "..." button. m_controls still keeps the inner
        // control, so its value is read and written as usual.
        if (f.browse != MacroField::NoBrowse) {
            // The field with a browse button beside it; a chosen path replaces its text.
            row = new QWidget(this);
            auto* lay = new QHBoxLayout(row);
            lay->setContentsMargins(0, 0, 0, 0);
            control->setParent(row);
            auto* browse = new QToolButton(row);
            browse->setText(QStringLiteral("..."));
            // For example, "fileField" gives "fileBrowse".
            browse->setObjectName(control->objectName().replace(QLatin1String("Field"), QLatin1String("Browse")));
            lay->addWidget(control, 1);
            lay->addWidget(browse);
            // Taken before the control is appended below, so it equals this field's index.
            const int index = int(m_controls.size());
            const bool folder = f.browse == MacroField::BrowseFolder;
            // Multiple picks are appended with "|". For example, "a.txt" plus picks b and c gives
            // "a.txt|b|c"; cancelling leaves the value unchanged.
            if (f.browse == MacroField::BrowseFiles)
                connect(browse, &QToolButton::clicked, this, [this, index] {
                    QString value = fieldValue(index);
                    for (const QString& path : choosePaths())
                        value += (value.isEmpty() ? QString() : QStringLiteral("|")) + path;
                    setFieldValue(index, value);
                });
            else
                connect(browse, &QToolButton::clicked, this, [this, index, folder] {
                    const QString path = choosePath(folder);
                    if (!path.isEmpty())
                        setFieldValue(index, path);
                });
            ui->FieldsLayout->addRow(label, row);
        } else if (f.kind == MacroField::Flag)
            ui->FieldsLayout->addRow(QString(), control);
        else
            ui->FieldsLayout->addRow(label, control);
        // Kept fields stay in the layout but hidden, so their values are still read and written
        // back.
        if (f.kind == MacroField::Kept)
            ui->FieldsLayout->setRowVisible(control, false);
        m_controls << control;
        // Only fields that hold free text get the macro menu; for FlagText the menu goes on the
        // inner edit, not the row.
        if (f.kind == MacroField::Main || f.kind == MacroField::Text || f.kind == MacroField::Memo
            || f.kind == MacroField::Choice)
            installMacroMenu(control);
        else if (f.kind == MacroField::FlagText)
            installMacroMenu(control->findChild<QLineEdit*>());
    }
    connect(ui->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets OK and the warning for the empty starting state.
    changed();
}

MacroTableDialog::~MacroTableDialog() = default;

QFormLayout* MacroTableDialog::fieldsLayout() const { return ui->FieldsLayout; }
QLabel* MacroTableDialog::TipLbl() const { return ui->TipLbl; }
QPushButton* MacroTableDialog::OKBtn() const { return ui->Buttons->button(QDialogButtonBox::Ok); }
QPushButton* MacroTableDialog::CancelBtn() const { return ui->Buttons->button(QDialogButtonBox::Cancel); }

// The original control stays in m_controls, so its value is still read and written. Only its row
// is hidden, and the replacement row sits right below it.
void MacroTableDialog::coverField(int i, const QString& label, QWidget* control)
{
    QWidget* f = m_controls[i];
    // Walks up to the dialog's direct child so that a browse row is hidden as a whole.
    while (f->parentWidget() != this)
        f = f->parentWidget(); // the row of a field with a browse button
    int row = -1;
    ui->FieldsLayout->getWidgetPosition(f, &row, nullptr);
    ui->FieldsLayout->insertRow(row + 1, label, control);
    ui->FieldsLayout->setRowVisible(f, false);
}

// Compared with the trimmed word, so "-def" finds " -def" and an empty string finds the first
// wordless field. The first match wins; null when none.
QWidget* MacroTableDialog::fieldFor(const QString& word) const
{
    for (int i = 0; i < m_table.fields.size(); ++i)
        if (QString::fromLatin1(m_table.fields[i].word).trimmed() == word)
            return m_controls[i];
    return nullptr;
}

// A flag's value is "1" when on; a FlagText's is its text prefixed by "1"
// when on (empty when off), so presence survives an empty value.
QString MacroTableDialog::fieldValue(int i) const
{
    // Tested in this order; anything that is none of these four is a FlagText row. For example, a
    // checked row holding "10" gives "110", and checked but empty gives "1".
    QWidget* w = m_controls[i];
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    if (auto* c = qobject_cast<QCheckBox*>(w))
        return c->isChecked() ? QStringLiteral("1") : QString();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    auto* c = w->findChild<QCheckBox*>();
    auto* e = w->findChild<QLineEdit*>();
    return c->isChecked() ? QLatin1Char('1') + e->text() : QString();
}

void MacroTableDialog::setFieldValue(int i, const QString& v)
{
    QWidget* w = m_controls[i];
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(v);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(v);
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(!v.isEmpty());
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // MatchFixedString is case-insensitive, so "Maximize" selects the item "maximize" (-1 when
        // no item matches). setEditText then restores v exactly as given.
        c->setCurrentIndex(c->findText(v, Qt::MatchFixedString));
        c->setEditText(v);
    } else {
        w->findChild<QCheckBox*>()->setChecked(!v.isEmpty());
        // The first character is the "1" presence marker and is not shown.
        w->findChild<QLineEdit*>()->setText(v.mid(1));
    }
}

QStringList MacroTableDialog::readValues(const QString& text, QString* leftover, QList<Segment>* segments) const
{
    QStringList words;
    QList<int> fieldOf;
    // Only option fields become scanner words; fieldOf maps a word's index back to its field
    // index.
    for (int i = 0; i < m_table.fields.size(); ++i)
        if (isOption(m_table.fields[i])) {
            words << QString::fromLatin1(m_table.fields[i].word);
            fieldOf << i;
        }
    MacroOptionScanner s(words, m_table.scannerFlags);
    s.scan(text);
    QStringList values;
    // Each field has one slot; fields whose word does not occur stay empty.
    values.resize(m_table.fields.size());
    for (int w = 0; w < words.size(); ++w) {
        if (!s.has(w))
            continue;
        const MacroField& f = m_table.fields[fieldOf[w]];
        QString v = s.value(w);
        if (f.quoted)
            v = TrimQuotes(v);
        if (f.kind == MacroField::Flag || f.kind == MacroField::FlagText)
            v = QLatin1Char('1') + v; // text after a flag is kept with it
        values[fieldOf[w]] = v;
    }
    // Each occurrence's segment runs from its separator to the next one's;
    // the free text ends before the first (so the one blank the writer puts
    // before an option does not grow on every re-edit).
    const QList<MacroOptionScanner::Occurrence>& occ = s.occurrences();
    // Without occurrences the whole text is free text.
    const QString free = occ.isEmpty() ? text : text.left(occ.first().start);
    if (segments)
        for (int k = 0; k < occ.size(); ++k) {
            // For example, occurrences starting at 3 and 11 in a 20-character text give the
            // segments [3,11) and [11,20).
            const int end = k + 1 < occ.size() ? occ[k + 1].start : int(text.size());
            // A superseded occurrence gets field -1, so compose copies it verbatim and never
            // rewrites it.
            segments->append({occ[k].superseded ? -1 : fieldOf[occ[k].word], text.mid(occ[k].start, end - occ[k].start)});
        }
    bool hasMain = false;
    // Only the first non-option field receives the free text.
    for (int i = 0; i < m_table.fields.size(); ++i)
        if (!isOption(m_table.fields[i])) {
            values[i] = free;
            hasMain = true;
            break;
        }
    if (leftover)
        *leftover = hasMain ? QString() : free;
    return values;
}

QString MacroTableDialog::piece(int i, const QString& value, bool atStart) const
{
    const MacroField& f = m_table.fields[i];
    QString v = value;
    // An empty value writes nothing, and a Secret field's value never goes into the text.
    if (v.isEmpty() || f.kind == MacroField::Secret)
        return QString();
    // The "1" presence marker is dropped, and only the text after the flag is written.
    if (f.kind == MacroField::Flag || f.kind == MacroField::FlagText)
        v = v.mid(1);
    else if (f.quoted)
        v = QLatin1Char('"') + v + QLatin1Char('"');
    const QString word = QString::fromLatin1(f.word).trimmed();
    // The trial reading uses the same table. If the scanner would end the value early, for example
    // at a word of this command inside it, the reading differs and single quotes are added. Flags
    // are never wrapped.
    if (m_table.scannerFlags & MacroOptionScanner::Quoted) {
        // A value that would not read back as it is goes in single quotes.
        const QString plain = QLatin1Char(' ') + word + QLatin1Char(' ') + v;
        QStringList back = readValues(plain);
        if (back[i] != value && f.kind != MacroField::Flag)
            v = QLatin1Char('\'') + v + QLatin1Char('\'');
    }
    // atStart leaves out the leading blank, so the text does not begin with a separator.
    QString r = atStart ? QString() : QStringLiteral(" ");
    r += word;
    // A flag with no tail is just " word"; every other kind is written with a blank and its value.
    if (!v.isEmpty() || (f.kind != MacroField::Flag && f.kind != MacroField::FlagText))
        r += QLatin1Char(' ') + v;
    return r;
}

QString MacroTableDialog::compose(const QStringList& values) const
{
    // Free text that no main field took comes first, then the main field's value.
    QString r = m_leftover;
    for (int i = 0; i < m_table.fields.size(); ++i)
        if (!isOption(m_table.fields[i]))
            r += values[i];
    // Options in the order they were read; one the user did not change is
    // written exactly as it stood (its word's case, its blanks, its quotes).
    QList<int> written;
    // After an option the user emptied, the next one written as it stood
    // must not start the text with its separator.
    bool dropped = false;
    const auto keep = [&](const QString& raw) {
        int lead = 0;
        if (dropped && r.isEmpty())
            while (lead < raw.size() && raw.at(lead) == QLatin1Char(' '))
                ++lead;
        r += raw.mid(lead);
    };
    // Segments are copied in the order they were read, so options the user left alone keep their
    // place.
    for (const Segment& s : m_segments) {
        if (s.field < 0) {
            keep(s.raw); // an occurrence whose value a later one replaced
            continue;
        }
        written << s.field;
        // A Secret option that was read is left out of the text, and is not added again at the
        // end.
        if (m_table.fields[s.field].kind == MacroField::Secret)
            continue;
        // Compared with what the controls showed right after SetParameters, so an untouched option
        // is copied character for character.
        if (values[s.field] == m_readValues.value(s.field)) {
            keep(s.raw);
        } else {
            const QString p = piece(s.field, values[s.field], r.isEmpty());
            // Once an option has been emptied, a later verbatim segment written while r is still
            // empty loses its leading blanks. For example, " -then b" becomes "-then b".
            dropped = dropped || p.isEmpty();
            r += p;
            // The blanks after a trimmed value are the separator's: they stay.
            if (!p.isEmpty() && !(m_table.scannerFlags & MacroOptionScanner::KeepValues))
                r += TrailingBlanks(s.raw);
        }
    }
    // Options that were never read are added in table order; empty ones add nothing.
    for (int i = 0; i < m_table.fields.size(); ++i)
        if (isOption(m_table.fields[i]) && !written.contains(i))
            r += piece(i, values[i], r.isEmpty());
    return r;
}

QStringList MacroTableDialog::currentValues() const
{
    QStringList values;
    for (int i = 0; i < m_controls.size(); ++i) {
        QString v = fieldValue(i);
        // A checked flag carries the text read after its word, which the check box cannot show, so
        // that text survives. An unchecked flag is empty.
        if (m_table.fields[i].kind == MacroField::Flag && !v.isEmpty())
            v = QLatin1Char('1') + m_flagTails[i];
        values << v;
    }
    return values;
}

QString MacroTableDialog::GetParameters() { return compose(currentValues()); }

void MacroTableDialog::SetParameters(const QString& options)
{
    // Clears the previous read, so a second call starts over instead of merging.
    m_segments.clear();
    m_readValues.clear();
    m_leftover.clear();
    const QStringList values = readValues(options, &m_leftover, &m_segments);
    for (int i = 0; i < values.size(); ++i) {
        // The tail is the text after the "1" marker; currentValues adds it back while the box
        // stays checked.
        if (m_table.fields[i].kind == MacroField::Flag)
            m_flagTails[i] = values[i].mid(1);
        setFieldValue(i, values[i]);
    }
    // What the controls show of it, to tell an untouched option.
    m_readValues = currentValues();
    // Setting the controls already fired changed() with m_readValues still empty; this call brings
    // the state up to date.
    changed();
}

int MacroTableDialog::unreadableField() const
{
    // What is written must read back as the same values: a value holding an
    // option word of this command would otherwise be split when re-read, and
    // one holding a brace would end or open a command.
    const QStringList values = currentValues();
    const QStringList back = readValues(compose(values));
    // Values are compared trimmed, so differences in surrounding blanks do not count. Secret
    // fields are skipped because they are never written.
    for (int i = 0; i < values.size(); ++i)
        if (m_table.fields[i].kind != MacroField::Secret && back[i].trimmed() != values[i].trimmed())
            return i;
    // -1 means every value comes back unchanged.
    return -1;
}

bool MacroTableDialog::IsValid() const { return unreadableField() < 0; }

namespace {

// A brace that is no part of a macro command ("{#...}") of the value: a
// "{" that no "#" follows, a "}" with no command open, a command never closed.
bool HoldsStrayBrace(const QString& value)
{
    // Each "{" must be followed directly by "#" and opens one level; "}" closes one level. For
    // example, "{#a {#b}}" is fine, "a{b" fails at the "{", "}" fails with depth -1, and "{#x"
    // fails with depth 1 at the end.
    int depth = 0;
    for (qsizetype k = 0; k < value.size(); ++k) {
        const QChar c = value[k];
        if (c == QLatin1Char('{')) {
            if (k + 1 >= value.size() || value[k + 1] != QLatin1Char('#'))
                return true;
            ++depth;
        } else if (c == QLatin1Char('}') && --depth < 0) {
            return true;
        }
    }
    return depth != 0;
}

} // namespace

QString MacroTableDialog::InvalidReason() const
{
    const int i = unreadableField();
    // The first failing field picks the message: one text when its value holds a stray brace, the
    // other for any other failure, including when no field fails.
    return MacroText(i >= 0 && HoldsStrayBrace(fieldValue(i)) ? 8811 : 6951);
}

void MacroTableDialog::changed()
{
    // Does nothing when the button box has no OK button.
    if (!OKBtn())
        return;
    // Each call composes and re-reads the whole text, so validity always matches the current
    // controls.
    const bool valid = IsValid();
    OKBtn()->setEnabled(valid);
    ui->WarnLbl->setText(valid ? QString() : InvalidReason());
    ui->WarnLbl->setVisible(!valid);
}

} // namespace macrodialogs
