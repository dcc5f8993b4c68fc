/*
 * Builds the text of a macro command, "{#keyword options}", by opening a dialog that edits the
 * command's options. CreateDialog chooses a dialog class from the command's dialog row and fills
 * in its lists, hint, file filter and caption. run loads the options into that dialog, shows it
 * modally and puts the keyword and options back together. NewCommand starts from an empty command;
 * EditCommand first splits existing command text. Several dialogs hide the raw option fields of a
 * table dialog, show easier controls in their place and write those fields back only when the user
 * changes a control; an m_reading flag stops these write-backs while SetParameters loads values.
 */
#include "macrodialogs/MacroCommandDialogs.h"

#include "engine/KeyCommand.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/Macros.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SecretStore.h"
#include "platform/Platform.h"
#include "macrodialogs/MacroHelpTopics.h"
#include "macrodialogs/MacroOptionScanner.h"
#include "macrodialogs/MacroPreviewHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QButtonGroup>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <unistd.h>

namespace macrodialogs {

// ---- the dispatcher ----

std::unique_ptr<MacroInsertDialog> MacroCommandDialogs::CreateDialog(int index, QWidget* parent) const
{
    // The dialog row depends on the mail method and mail program as well as the index; an empty
    // dialogClass means the command has no dialog, and the caller gets null.
    const macro::MacroDialogRow row = macro::MacroDialogFor(index, MailMethod, MailProgram);
    if (row.dialogClass.isEmpty())
        return nullptr;
    std::unique_ptr<MacroInsertDialog> d;
    if (row.dialogClass == QLatin1String("TDateTimeForm"))
        d = std::make_unique<DateTimeForm>(parent);
    else if (row.dialogClass == QLatin1String("TCondDlg")) {
        // The condition dialog reopens at the size it had when last accepted; RememberedSize
        // starts as (-1, -1), which is invalid, so the first dialog keeps its default size.
        auto c = std::make_unique<ConditionDialog>(parent);
        if (ConditionDialog::RememberedSize.isValid())
            c->resize(ConditionDialog::RememberedSize);
        d = std::move(c);
    } else if (row.dialogClass == QLatin1String("TCalendarForm"))
        d = std::make_unique<CalendarForm>(parent);
    else if (row.dialogClass == QLatin1String("TCalcDlg"))
        d = std::make_unique<CalculatorDialog>(parent);
    else if (row.dialogClass == QLatin1String("TUrlForm"))
        d = std::make_unique<UrlForm>(parent);
    else if (row.dialogClass == QLatin1String("TMsgBoxDlg")) {
        auto m = std::make_unique<MessageBoxDialog>(parent);
        // Autotexts is an optional callback; without it the message box dialog gets no list, while
        // the insert form below is given an empty one.
        if (Autotexts)
            m->SetAutotexts(Autotexts());
        d = std::move(m);
    } else if (row.dialogClass == QLatin1String("TInsertForm")) {
        auto f = std::make_unique<InsertForm>(parent);
        f->SetAutotexts(Autotexts ? Autotexts() : QStringList(), IsMultiAutotext);
        d = std::move(f);
    } else if (row.dialogClass == QLatin1String("TFolderDlg")) {
        d = std::make_unique<FolderDialog>(parent);
    } else if (row.dialogClass == QLatin1String("TMacroDlgWaitFor")) {
        d = std::make_unique<MacroDialogWaitFor>(parent);
    } else if (row.dialogClass == QLatin1String("TEnvForm"))
        d = std::make_unique<EnvironmentForm>(parent);
    else if (row.dialogClass == QLatin1String("TSleepForm"))
        d = std::make_unique<NumberForm>(row.dialogClass, 1, 10000, 3000, 3000, parent);
    else if (row.dialogClass == QLatin1String("TRndForm"))
        d = std::make_unique<NumberForm>(row.dialogClass, 1, std::numeric_limits<int>::max(), 1, 100, parent);
    else if (row.dialogClass == QLatin1String("TAscForm"))
        d = std::make_unique<AsciiForm>(parent);
    else if (row.dialogClass == QLatin1String("TSimKeyForm") || row.dialogClass == QLatin1String("TSimMouseForm"))
        d = std::make_unique<SimKeyForm>(row.dialogClass == QLatin1String("TSimMouseForm"), parent);
    else if (row.dialogClass == QLatin1String("TClipboardForm"))
        d = std::make_unique<ClipboardForm>(parent);
    else if (row.dialogClass == QLatin1String("TPasteOptsForm"))
        d = std::make_unique<PasteOptionsForm>(parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgTranslate"))
        d = std::make_unique<MacroDialogTranslate>(parent);
    else if (row.dialogClass == QLatin1String("TDDEForm"))
        d = std::make_unique<DDEForm>(row.dataOption == QLatin1String("-macro"),
                                       row.labelId >= 0 ? MacroText(row.labelId) : QString(), parent);
    else if (row.dialogClass == QLatin1String("TLDAPForm"))
        d = std::make_unique<LDAPForm>(DirectoryLookup, parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgTwitter"))
        d = std::make_unique<MacroServiceDialog>(row.dialogClass, QStringLiteral("twitter"), parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgBitly"))
        d = std::make_unique<MacroServiceDialog>(row.dialogClass, QStringLiteral("bitly"), parent);
    else if (row.dialogClass == QLatin1String("TInputMForm") || row.dialogClass.startsWith(QLatin1String("TMacroDlgForm"))
             || row.dialogClass == QLatin1String("TMacroDlgLabel") || row.dialogClass == QLatin1String("TMacroDlgEdit")
             || row.dialogClass == QLatin1String("TMacroDlgCheckbox") || row.dialogClass == QLatin1String("TMacroDlgCombo"))
        d = std::make_unique<FormElementDialog>(row.dialogClass, parent);
    else if (const MacroDialogTable* t = MacroTableFor(row.dialogClass))
        d = std::make_unique<MacroTableDialog>(*t, parent);
    else
        d = std::make_unique<MacroTableDialog>(*MacroTableFor(QStringLiteral("TRawOptionsDialog")), parent);
    // The cast is unchecked, so the TFocusForm table must put a combo box in field 0; it is
    // offered the titles of the open windows.
    if (row.dialogClass == QLatin1String("TFocusForm"))
        FillWindowTitles(static_cast<QComboBox*>(static_cast<MacroTableDialog*>(d.get())->field(0)));
    // The autotext and folder lists: a folder is named by its autotext.
    if (Autotexts)
        for (const char* word : {"-var", "-autotext", "-folder"})
            if (auto* t = dynamic_cast<MacroTableDialog*>(d.get()))
                if (auto* combo = qobject_cast<QComboBox*>(t->fieldFor(QLatin1String(word))))
                    SetChoices(combo, Autotexts());
    // The bubble table's "-title" field must be a QLineEdit for this cast; its text is capped at
    // 256 characters.
    if (row.dialogClass == QLatin1String("TMacroDlgBubble"))
        static_cast<QLineEdit*>(static_cast<MacroTableDialog*>(d.get())->fieldFor(QStringLiteral("-title")))->setMaxLength(256);
    // The layout list is filled only when the KeyboardLayouts callback is set; otherwise field 0
    // keeps whatever the table gave it.
    if (row.dialogClass == QLatin1String("TLayoutForm") && KeyboardLayouts)
        SetChoices(static_cast<QComboBox*>(static_cast<MacroTableDialog*>(d.get())->field(0)), KeyboardLayouts());
    // The filter text is looked up through MacroText for this command's index, for dialogs that
    // pick a file.
    if (row.fileFilter)
        d->FileFilter = macro::DialogFilter(index, [](int id) { return MacroText(id); });
    // The hint goes into the tip label only for table dialogs; other dialog types ignore hintId.
    if (row.hintId >= 0)
        if (auto* t = dynamic_cast<MacroTableDialog*>(d.get()))
            t->TipLbl()->setText(MacroText(row.hintId));
    // The index, the editor and the file chooser are handed to the dialog before it is shown, so
    // they are in place once run calls SetParameters.
    d->commandIndex = index;
    d->Editor = const_cast<MacroCommandDialogs*>(this);
    d->ChooseFile = ChooseFile;
    // A caption id of -1 in the row falls back to the caption of the command-table entry.
    d->setWindowTitle(MacroText(row.captionId >= 0 ? row.captionId : macro::MacroCommandTable[index].CaptionId));
    AddHelpButton(d.get(), MacroHelpKeyword(index, MailMethod, MailProgram));
    return d;
}

// Returns nullopt when the dialog is cancelled or invalid. A command without a dialog returns the
// bare "{#keyword}". Otherwise, for keyword "X" and a dialog that returns "-a 1", the result is
// "{#X -a 1}". With an empty keyword no blank is added, giving "{#" + options + "}".
std::optional<QString> MacroCommandDialogs::run(QWidget* parent, int index, const QString& keyword,
                                                 const QString& options)
{
    std::unique_ptr<MacroInsertDialog> d = CreateDialog(index, parent);
    if (!d)
        return QStringLiteral("{#") + keyword + QLatin1Char('}');
    // The command's syntax string from the command table is set before the options are loaded.
    d->SetFormat(QString::fromLatin1(macro::MacroCommandTable[index].Syntax));
    d->SetParameters(options);
    // A RunModal hook, when set, replaces exec.
    const int result = RunModal ? RunModal(*d) : d->exec();
    if (result != QDialog::Accepted || !d->IsValid())
        return std::nullopt;
    // The size is kept only after an accepted, valid run, so a cancelled resize is forgotten.
    if (auto* c = qobject_cast<ConditionDialog*>(d.get()))
        ConditionDialog::RememberedSize = c->size();
    QString text = QStringLiteral("{#") + keyword;
    if (!keyword.isEmpty())
        text += QLatin1Char(' ');
    return text + d->GetParameters() + QLatin1Char('}');
}

std::optional<QString> MacroCommandDialogs::NewCommand(QWidget* parent, int index)
{
    // Out-of-range indexes and the unassigned slot have no command to insert.
    if (index < 0 || index >= macro::kMacroCommandCount || index == macro::kUnassignedSlot)
        return std::nullopt;
    return run(parent, index, QString::fromLatin1(macro::MacroCommandTable[index].Keyword), QString());
}

namespace {
// An index of -1 marks text that is not a recognised macro command; keyword and options then stay
// empty.
struct ParsedCommand {
    int index = -1;
    QString keyword, options;
};

ParsedCommand parseCommand(const QString& text)
{
    ParsedCommand p;
    if (!text.startsWith(QLatin1String("{#")) || !text.endsWith(QLatin1Char('}')))
        return p;
    // Strips the leading "{#" and the trailing "}": "{#CALC 1+2}" gives inner "CALC 1+2" and
    // keyword "CALC".
    const QString inner = text.mid(2, text.size() - 3);
    const QString keyword = inner.section(QLatin1Char(' '), 0, 0);
    p.index = macro::IsMacroMouseButtonName(keyword) ? macro::kMouseSlot : macro::MacroIndexOf(keyword);
    // A key command that holds a mouse-button command, as in the example below, is edited in the
    // mouse dialog instead.
    if (p.index == macro::kKeySlot) {
        // A mouse button held with modifiers: "{#CTRL {#LEFTMOUSEBUTTON}}".
        for (const char* b : {"{#LEFTMOUSEBUTTON", "{#MIDDLEMOUSEBUTTON", "{#RIGHTMOUSEBUTTON"})
            if (inner.contains(QLatin1String(b), Qt::CaseInsensitive))
                p.index = macro::kMouseSlot;
    }
    // Key and mouse commands keep an empty keyword and pass the whole inner text as options, so
    // run writes "{#" + inner + "}" without repeating the name.
    if (p.index == macro::kKeySlot || p.index == macro::kMouseSlot) {
        p.options = inner; // the name is the start of the option text
    } else if (p.index >= 0) {
        p.keyword = keyword;
        p.options = macro::GetMacroParams(inner);
    }
    return p;
}
} // namespace

std::optional<QString> MacroCommandDialogs::EditCommand(QWidget* parent, const QString& commandText)
{
    // CanEdit and the call below each parse the text; both must agree for run to get a valid
    // index.
    if (!CanEdit(commandText))
        return std::nullopt;
    const ParsedCommand p = parseCommand(commandText);
    return run(parent, p.index, p.keyword, p.options);
}

bool MacroCommandDialogs::CanEdit(const QString& commandText) const
{
    const ParsedCommand p = parseCommand(commandText);
    // A command is editable only when it is known and its dialog row names a dialog for the
    // current mail settings.
    return p.index >= 0 && !macro::MacroDialogFor(p.index, MailMethod, MailProgram).dialogClass.isEmpty();
}

void FillWindowTitles(QComboBox* combo)
{
    // Without a window system the combo box is left as it was.
    platform::WindowSystem* ws = platform::windowSystem();
    if (!ws)
        return;
    QStringList titles;
    const QList<platform::WindowId> windows = ws->windowList();
    // Blank titles and repeated titles are skipped, so a title appears once, at the place of its
    // first window in reverse list order.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) { // top first
        const QString t = ws->windowTitle(*it);
        if (!t.trimmed().isEmpty() && !titles.contains(t))
            titles << t;
    }
    SetChoices(combo, titles);
}

void SetChoices(QComboBox* combo, const QStringList& choices)
{
    // The typed text is saved first, because clear would erase it.
    const QString typed = combo->currentText();
    combo->clear();
    combo->addItems(choices);
    // Index -1 keeps any list item from replacing the text restored below.
    combo->setCurrentIndex(-1);
    combo->setEditText(typed);
}

// ---- web addresses ----

QString UrlWithScheme(const QString& address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (address.isEmpty() || address.startsWith(QLatin1String("{#")) || scheme.match(address).hasMatch())
        return address;
    return QStringLiteral("http://") + address;
}

UrlForm::UrlForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TUrlForm")), parent)
{
    // Field positions in the TUrlForm table: 1 is the wait check box, 2 the time-out option.
    enum { kWait = 1, kTimeout = 2 };
    WaitCheck = static_cast<QCheckBox*>(field(kWait));
    WaitCheck->setObjectName(QStringLiteral("WaitCheck"));
    auto* row = new QWidget(this);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    TimeoutEdit = new QSpinBox(row);
    TimeoutEdit->setObjectName(QStringLiteral("TimeoutEdit"));
    TimeoutEdit->setRange(0, std::numeric_limits<int>::max());
    TimeoutEdit->setSingleStep(1000);
    TimeoutEdit->setValue(int(macro::kDefaultWaitTimeoutMs));
    lay->addWidget(TimeoutEdit, 1);
    lay->addWidget(new QLabel(MacroText(7402), row));
    // The spin box row covers the time-out field; that field stays hidden and holds the option
    // text.
    coverField(kTimeout, MacroText(7401), row);
    // The time-out starts disabled, and the connection below keeps it enabled only while the wait
    // box is checked.
    TimeoutEdit->setEnabled(false);
    connect(WaitCheck, &QCheckBox::toggled, TimeoutEdit, &QWidget::setEnabled);
    // The hidden option field keeps a time-out as read; a value the user
    // sets replaces it, 0 (the default wait) removes it.
    connect(TimeoutEdit, &QSpinBox::valueChanged, this, [this](int ms) {
        // Values set while options are being loaded are not written back, so a time-out that was
        // read stays exactly as written.
        if (!m_reading)
            setFieldValue(kTimeout, ms > 0 ? QString::number(ms) : QString());
    });
}

void UrlForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    // The address as read is kept so GetParameters can tell whether the user changed it.
    m_read = fieldValue(0);
    bool ok = false;
    // A time-out that is missing or not a number shows the default wait; m_reading keeps that
    // default from being written into the hidden field.
    const int ms = fieldValue(2).trimmed().toInt(&ok);
    m_reading = true;
    TimeoutEdit->setValue(ok ? ms : int(macro::kDefaultWaitTimeoutMs));
    m_reading = false;
}

QString UrlForm::GetParameters()
{
    // An address read back is written as it stood; a typed one gets a scheme.
    if (fieldValue(0) != m_read)
        setFieldValue(0, UrlWithScheme(fieldValue(0).trimmed()));
    // Unchanged addresses, including those with macros or without a scheme, are written back
    // exactly as they were read.
    return MacroTableDialog::GetParameters();
}

// ---- conditions ----

QSize ConditionDialog::RememberedSize(-1, -1);

namespace {
// In the engine's order of tests.
const char* const kSigns[] = {"<=", ">=", "!=", "<", ">", "="};
} // namespace

// Field 0 of the TCondDlg table holds the whole test as one text; the left text, sign and right
// text shown here are split out of it and joined back into it.
ConditionDialog::ConditionDialog(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TCondDlg")), parent)
{
    setSizeGripEnabled(true);
    QWidget* ifField = field(0);
    auto* row = new QWidget(this);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    LeftEdit = new QLineEdit(row);
    SignCombo = new QComboBox(row);
    // The empty first item means no comparison, so combo row i + 1 stands for kSigns[i].
    SignCombo->addItem(QString());
    for (const char* s : kSigns)
        SignCombo->addItem(QString::fromLatin1(s));
    RightEdit = new QLineEdit(row);
    lay->addWidget(LeftEdit, 1);
    lay->addWidget(SignCombo);
    lay->addWidget(RightEdit, 1);
    QFormLayout* form = fieldsLayout();
    form->insertRow(0, MacroText(6959), row);
    // The raw test field is hidden, but writeIf still writes to it, and it is what GetParameters
    // returns.
    form->setRowVisible(ifField, false);
    LeftEdit->setObjectName(QStringLiteral("LeftEdit"));
    SignCombo->setObjectName(QStringLiteral("SignCombo"));
    RightEdit->setObjectName(QStringLiteral("RightEdit"));
    // Both texts get the macro menu so commands can be inserted into either side.
    installMacroMenu(LeftEdit);
    installMacroMenu(RightEdit);
    // The test stands in the tabs where its hidden field does, before the
    // texts, so the dialog opens in it.
    QWidget::setTabOrder(ifField, LeftEdit);
    QWidget::setTabOrder(LeftEdit, SignCombo);
    QWidget::setTabOrder(SignCombo, RightEdit);
    connect(LeftEdit, &QLineEdit::textChanged, this, [this] { writeIf(); });
    connect(RightEdit, &QLineEdit::textChanged, this, [this] { writeIf(); });
    connect(SignCombo, &QComboBox::currentIndexChanged, this, [this] { writeIf(); });
}

void ConditionDialog::writeIf()
{
    if (m_reading)
        return;
    // Left "a", sign "<=", right "b" gives "a <= b". With no sign, only the left text is written
    // and the right text is dropped.
    QString t = LeftEdit->text();
    if (!SignCombo->currentText().isEmpty())
        t += QLatin1Char(' ') + SignCombo->currentText() + QLatin1Char(' ') + RightEdit->text();
    setFieldValue(0, t);
}

void ConditionDialog::SetParameters(const QString& options)
{
    // Signs are tried in kSigns order, not in the order they appear in the text: in "a = b < c"
    // the "<" is found first, so the left text is "a = b" and the right text is "c". A test with
    // no blank-padded sign goes whole into the left text with no sign.
    MacroTableDialog::SetParameters(options);
    // The sign is looked for only in the test, with the blanks the dialog
    // writes around it, so a "=" inside a compared text stays in that text.
    const QString test = fieldValue(0);
    // All three controls are set while m_reading is on, so writeIf does not rewrite the test
    // halfway through loading.
    m_reading = true;
    LeftEdit->setText(test);
    SignCombo->setCurrentIndex(0);
    RightEdit->clear();
    for (int i = 0; i < int(std::size(kSigns)); ++i) {
        const QString sign = QLatin1Char(' ') + QLatin1String(kSigns[i]) + QLatin1Char(' ');
        const int p = test.indexOf(sign);
        if (p < 0)
            continue;
        LeftEdit->setText(test.left(p));
        SignCombo->setCurrentIndex(i + 1);
        RightEdit->setText(test.mid(p + sign.size()));
        break;
    }
    m_reading = false;
}

// ---- web services ----

MacroServiceDialog::MacroServiceDialog(const QString& className, const QString& service, QWidget* parent)
    : MacroTableDialog(*MacroTableFor(className), parent)
    , m_service(service)
{
}

// Field 1 of the service table holds the secret; field 0 holds the user name.
QLineEdit* MacroServiceDialog::SecretEdit() const { return static_cast<QLineEdit*>(field(1)); }
// The account is the user name: the command names it, the secret store
// keeps its secret under "<service>/<user>", where the engine reads it.
QLineEdit* MacroServiceDialog::AccountEdit() const { return static_cast<QLineEdit*>(field(0)); }

QString MacroServiceDialog::account() const
{
    const QString user = AccountEdit()->text().trimmed();
    // Service "twitter" and user " bob " give "twitter/bob"; an empty user gives an empty account,
    // which turns off both reading and writing of the secret.
    return user.isEmpty() ? QString() : m_service + QLatin1Char('/') + user;
}

void MacroServiceDialog::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    // A secret already in the options is not replaced; the store is read only when the field is
    // empty, a store exists and a user is named.
    if (!SecretEdit()->text().isEmpty() || !SecretStore() || account().isEmpty())
        return;
    if (std::optional<QString> secret = SecretStore()->ReadSecret(account(), nullptr))
        SecretEdit()->setText(*secret);
}

// The secret field is written out with the other fields.
QString MacroServiceDialog::GetParameters()
{
    return MacroTableDialog::GetParameters();
}

void MacroServiceDialog::accept()
{
    // An empty secret skips the store entirely, and the dialog closes normally.
    const QString secret = SecretEdit()->text();
    if (!secret.isEmpty()) {
        QString error;
        ISecretStore* store = SecretStore();
        // A secret with no user name cannot be stored; the error text from id 6639 is shown.
        if (account().isEmpty())
            error = MacroText(6639);
        // A missing store or a failed write also keeps the dialog open. With no store the error
        // text stays empty, so the warning shows 6998 with an empty "%s". The dialog must contain
        // a label named "WarnLbl".
        if (!error.isEmpty() || !store || !store->WriteSecret(account(), secret, &error)) {
            // The dialog stays open: nothing is written without its secret.
            QLabel* warn = findChild<QLabel*>(QStringLiteral("WarnLbl"));
            warn->setText(MacroText(6998).replace(QLatin1String("%s"), error));
            warn->show();
            return;
        }
    }
    MacroTableDialog::accept();
}

// ---- calendar ----

namespace {
// Field positions in the TCalendarForm table, in order.
enum { kCalFormat, kCalHead, kCalDef, kCalShift, kCalManual, kCalD, kCalW };
// Each list item shows the current date in one of these formats and stores the format code itself
// under Qt::UserRole; that code is what goes into the option.
const char* const kCalendarFormats[] = {"dd.mm.yyyy", "mm.dd.yyyy", "dddddd", "dd. mmmm yyyy", "dd. mmmm",
                                        "dd.mm.",     "yyyy",       "mmmm",   "dddd"};
// The shift unit letters follow the rows of ShCombo: days, months, years.
const char kShiftUnits[] = {'D', 'M', 'Y'};
// The shift limits for each unit in ShCombo order; each spans about one hundred years.
const int kShiftBounds[] = {36500, 1200, 100};

// A date as the engine reads it back: numbers in the order of the locale's
// short date form, also where that form spells the month as a name.
QString shortDateText(const QDate& date)
{
    // Takes the first d, m and y of the locale's short date format in their order: "MM/dd/yyyy"
    // gives "mdy" and so "mm/dd/yyyy". A format that lacks one of the three letters falls back to
    // day, month, year.
    const FormatSettings settings = FormatSettings::FromLocale(QLocale());
    QString order;
    for (QChar c : settings.ShortDateFormat.toLower())
        if ((c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y')) && !order.contains(c))
            order += c;
    if (order.size() != 3)
        order = QStringLiteral("dmy");
    QStringList parts;
    for (QChar c : order)
        parts << (c == QLatin1Char('d') ? QStringLiteral("dd") : c == QLatin1Char('m') ? QStringLiteral("mm") : QStringLiteral("yyyy"));
    return FormatDateTimeDelphi(parts.join(QLatin1Char('/')), QDateTime(date, QTime(0, 0)), settings);
}
} // namespace

CalendarForm::CalendarForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TCalendarForm")), parent)
{
    const FormatSettings settings = FormatSettings::FromLocale(QLocale());
    FormatList = new QListWidget(this);
    FormatList->setObjectName(QStringLiteral("FormatList"));
    for (const char* f : kCalendarFormats) {
        auto* item = new QListWidgetItem(FormatDateTimeDelphi(QString::fromLatin1(f), QDateTime::currentDateTime(), settings), FormatList);
        item->setData(Qt::UserRole, QString::fromLatin1(f));
        item->setToolTip(QString::fromLatin1(f));
    }
    // Nine rows fit, one for each entry of kCalendarFormats.
    FormatList->setMaximumHeight(FormatList->sizeHintForRow(0) * 9 + 2 * FormatList->frameWidth());
    coverField(kCalFormat, MacroText(6957), FormatList);
    connect(FormatList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clicking a row writes its format code. Row -1, with no selection, writes nothing.
        if (!m_reading && row >= 0)
            setFieldValue(kCalFormat, FormatList->item(row)->data(Qt::UserRole).toString());
    });

    auto* group = new QGroupBox(MacroText(7440), this);
    group->setObjectName(QStringLiteral("DefGroup"));
    auto* grid = new QGridLayout(group);
    CurRadio = new QRadioButton(MacroText(7441), group);
    CurRadio->setObjectName(QStringLiteral("CurRadio"));
    ShiftRadio = new QRadioButton(MacroText(7442), group);
    ShiftRadio->setObjectName(QStringLiteral("ShiftRadio"));
    ShEdit = new QSpinBox(group);
    ShEdit->setObjectName(QStringLiteral("ShEdit"));
    ShCombo = new QComboBox(group);
    ShCombo->setObjectName(QStringLiteral("ShCombo"));
    // The items are in the D, M, Y order of kShiftUnits, so the current index picks both the unit
    // letter and the limit.
    ShCombo->addItems({MacroText(6990), MacroText(6987), MacroText(6986)});
    // The range starts with the day limit, matching the first combo row.
    ShEdit->setRange(-kShiftBounds[0], kShiftBounds[0]);
    ShEdit->setValue(1);
    FixedRadio = new QRadioButton(MacroText(7443), group);
    FixedRadio->setObjectName(QStringLiteral("FixedRadio"));
    DefEdit = new QDateEdit(QDate::currentDate(), group);
    DefEdit->setObjectName(QStringLiteral("DefEdit"));
    DefEdit->setCalendarPopup(true);
    grid->addWidget(CurRadio, 0, 0, 1, 3);
    grid->addWidget(ShiftRadio, 1, 0);
    grid->addWidget(ShEdit, 1, 1);
    grid->addWidget(ShCombo, 1, 2);
    grid->addWidget(FixedRadio, 2, 0);
    grid->addWidget(DefEdit, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    CurRadio->setChecked(true);
    // The group covers the default-date field; the shift, D and W fields stay hidden but still
    // carry their option text.
    coverField(kCalDef, QString(), group);
    for (int f : {kCalShift, kCalD, kCalW})
        fieldsLayout()->setRowVisible(field(f), false);

    for (QRadioButton* r : {CurRadio, ShiftRadio, FixedRadio})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                writeDefault();
        });
    // Editing the shift amount selects "shift" unless options are being loaded.
    connect(ShEdit, &QSpinBox::valueChanged, this, [this] {
        if (!m_reading)
            ShiftRadio->setChecked(true);
        writeDefault();
    });
    // The range follows the unit, and QSpinBox clamps the value into it: 2000 days switched to
    // years becomes 100.
    connect(ShCombo, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (row >= 0)
            ShEdit->setRange(-kShiftBounds[row], kShiftBounds[row]);
        if (!m_reading)
            ShiftRadio->setChecked(true);
        writeDefault();
    });
    connect(DefEdit, &QDateEdit::dateChanged, this, [this] {
        if (!m_reading)
            FixedRadio->setChecked(true);
        writeDefault();
    });
}

void CalendarForm::writeDefault()
{
    if (m_reading)
        return;
    // Only the option of the checked button is filled and the other is cleared; "current date"
    // clears both. ShEdit -3 with months gives "-3M".
    setFieldValue(kCalDef, FixedRadio->isChecked() ? shortDateText(DefEdit->date()) : QString());
    setFieldValue(kCalShift, ShiftRadio->isChecked()
                      ? QString::number(ShEdit->value()) + QLatin1Char(kShiftUnits[std::max(0, ShCombo->currentIndex())])
                      : QString());
}

void CalendarForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    // Empty options mean a new command: the first format is selected and the header gets the
    // default text from 1339.
    if (options.isEmpty()) {
        // A new command: the first format and the default header.
        FormatList->setCurrentRow(0);
        setFieldValue(kCalHead, MacroText(1339));
        return;
    }
    m_reading = true;
    const QString format = fieldValue(kCalFormat).trimmed();
    // A format code not in the list leaves no row selected; codes are matched case-insensitively,
    // and the code text stays in the hidden field.
    FormatList->setCurrentRow(-1);
    for (int i = 0; i < FormatList->count(); ++i)
        if (FormatList->item(i)->data(Qt::UserRole).toString().compare(format, Qt::CaseInsensitive) == 0)
            FormatList->setCurrentRow(i);
    const QString shift = fieldValue(kCalShift).trimmed();
    const QString def = fieldValue(kCalDef).trimmed();
    // When both a date and a shift are present, the fixed date wins. The buttons are set while
    // m_reading is on, so writeDefault leaves the read fields untouched.
    CurRadio->setChecked(true);
    if (!def.isEmpty()) {
        FixedRadio->setChecked(true);
        const QDateTime read = StrToDateTimeDelphi(def, FormatSettings::FromLocale(QLocale()));
        // A date the locale cannot parse shows today instead.
        DefEdit->setDate(read.isValid() ? read.date() : QDate::currentDate());
    } else if (!shift.isEmpty()) {
        ShiftRadio->setChecked(true);
        // The last letter picks the unit: "-3m" gives 'M', row 1. The unit is set before the value
        // so that the range already fits it. A number that cannot be read shows 1.
        const int unit = int(QByteArray("DMY").indexOf(shift.right(1).toUpper().toLatin1()));
        if (unit >= 0)
            ShCombo->setCurrentIndex(unit);
        bool ok = false;
        const int n = shift.chopped(1).toInt(&ok);
        ShEdit->setValue(ok ? n : 1);
    }
    m_reading = false;
}

// ---- calculation ----

namespace {
// The values of a format combo box's rows; the last row is "Custom" (typed).
const QStringList kRoundRows = {QStringLiteral("auto"), QString(), QString()};
// Row 1 of each list is "System" and writes nothing; the last row is the custom row.
const QStringList kDecimalRows = {QStringLiteral("auto"), QString(), QStringLiteral("."), QStringLiteral(","), QString()};
const QStringList kThousandRows = {QStringLiteral("auto"), QString(), QStringLiteral("."), QStringLiteral(","),
                                   QStringLiteral("none"), QString()};
enum { kExpr, kDigits, kRound, kDecimal, kThousands };

// The option value a combo box stands for ("" writes nothing).
QString comboValue(const QComboBox* c, const QStringList& rows)
{
    const int row = c->currentIndex();
    const bool custom = row < 0 || row == c->count() - 1;
    if (!custom)
        return rows[row];
    const QString typed = c->currentText();
    return typed == c->itemText(c->count() - 1) ? QString() : typed;
}

void setComboValue(QComboBox* c, const QStringList& rows, const QString& value)
{
    // Empty text selects row 1; a value that matches a preset row, ignoring case, selects that
    // row, so "," in the decimal list selects row 3. Any other value is shown as typed text in the
    // custom row.
    int row = 1; // "System": nothing written
    if (!value.trimmed().isEmpty()) {
        row = -1;
        for (int i = 0; i + 1 < rows.size(); ++i)
            if (!rows[i].isEmpty() && rows[i].compare(value.trimmed(), Qt::CaseInsensitive) == 0)
                row = i;
    }
    if (row >= 0) {
        c->setEditable(false);
        c->setCurrentIndex(row);
        return;
    }
    c->setCurrentIndex(c->count() - 1);
    c->setEditable(true);
    c->setEditText(value);
}

} // namespace

CalculatorDialog::CalculatorDialog(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TCalcDlg")), parent)
{
    QFormLayout* form = fieldsLayout();
    // The option fields stay, hidden: they keep the text as read; the
    // controls below write them when the user changes one.
    for (int f : {kDigits, kRound, kDecimal, kThousands})
        form->setRowVisible(field(f), false);
    DigEdit = new QSpinBox(this);
    DigEdit->setObjectName(QStringLiteral("DigEdit"));
    DigEdit->setRange(0, 128);
    // Each combo box starts on row 1, the system setting, so a new command writes no format
    // options.
    auto combo = [this](const char* name, std::initializer_list<int> ids) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        for (int id : ids)
            c->addItem(MacroText(id));
        c->setCurrentIndex(1);
        return c;
    };
    RoundCombo = combo("RoundCombo", {6999, 7015, 7019});
    DSCombo = combo("DSCombo", {6999, 7015, 7016, 7017, 7019});
    TSCombo = combo("TSCombo", {6999, 7015, 7016, 7017, 7018, 7019});
    form->addRow(MacroText(7460), DigEdit);
    form->addRow(MacroText(7461), RoundCombo);
    form->addRow(MacroText(7462), DSCombo);
    form->addRow(MacroText(7463), TSCombo);
    // The tooltips show the option each control writes.
    DigEdit->setToolTip(QStringLiteral("-digits"));
    RoundCombo->setToolTip(QStringLiteral("-round"));
    DSCombo->setToolTip(QStringLiteral("-decimalmark"));
    TSCombo->setToolTip(QStringLiteral("-thousands"));
    PreviewLbl = new QLabel(this);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setAlignment(Qt::AlignCenter);
    PreviewLbl->setWordWrap(true);
    form->addRow(MacroText(6974), PreviewLbl);
    // Zero digits writes no "-digits" option.
    connect(DigEdit, &QSpinBox::valueChanged, this, [this] {
        if (!m_reading)
            setFieldValue(kDigits, DigEdit->value() > 0 ? QString::number(DigEdit->value()) : QString());
    });
    for (QComboBox* c : {RoundCombo, DSCombo, TSCombo}) {
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] { comboChanged(c); });
        connect(c, &QComboBox::editTextChanged, this, [this, c] { comboChanged(c); });
    }
    changed();
}

void CalculatorDialog::comboChanged(QComboBox* c)
{
    if (m_reading)
        return;
    // m_reading is set while this combo box and the other one are adjusted, because those changes
    // emit signals that would call this method again.
    m_reading = true;
    const int row = c->currentIndex();
    const bool custom = row < 0 || row == c->count() - 1;
    if (custom != c->isEditable()) {
        c->setEditable(custom);
        if (custom)
            c->setEditText(QString());
    }
    // The decimal and the thousand separator never stay the same character.
    const QString ds = comboValue(DSCombo, kDecimalRows), ts = comboValue(TSCombo, kThousandRows);
    // When both separators are "." or both are ",", the other combo box switches to the other
    // mark: decimal "." with thousands set to "." moves decimal to row 3, ",". Rows 2 and 3 are
    // "." and "," in both lists.
    if (ds == ts && (ds == QLatin1String(".") || ds == QLatin1String(","))) {
        QComboBox* other = c == DSCombo ? TSCombo : c == TSCombo ? DSCombo : nullptr;
        if (other) {
            other->setEditable(false);
            other->setCurrentIndex(ds == QLatin1String(".") ? 3 : 2);
        }
    }
    m_reading = false;
    // All three options are rewritten at once, because the clash rule may have changed the other
    // combo box.
    readControls();
}

void CalculatorDialog::readControls()
{
    setFieldValue(kRound, comboValue(RoundCombo, kRoundRows));
    setFieldValue(kDecimal, comboValue(DSCombo, kDecimalRows));
    setFieldValue(kThousands, comboValue(TSCombo, kThousandRows));
}

void CalculatorDialog::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options);
    m_reading = true;
    qint64 n = 0;
    // The digits read back are clamped to the spin box range 0 to 128; text that cannot be read
    // shows 0.
    DigEdit->setValue(macro::MacroStrToInt(fieldValue(kDigits), n) ? int(qBound<qint64>(qint64(0), n, qint64(128))) : 0);
    setComboValue(RoundCombo, kRoundRows, fieldValue(kRound));
    setComboValue(DSCombo, kDecimalRows, fieldValue(kDecimal));
    setComboValue(TSCombo, kThousandRows, fieldValue(kThousands));
    m_reading = false;
    // The preview is refreshed once, after all controls hold the values that were read.
    changed();
}

void CalculatorDialog::changed()
{
    // changed can run before PreviewLbl has been created, so the preview waits until the label
    // exists.
    MacroTableDialog::changed();
    if (!PreviewLbl)
        return;
    // With no expression, a sample number shows what the options do to it.
    QStringList values = currentValues();
    QString expression = values[kExpr].trimmed();
    if (expression.isEmpty()) {
        const QString ds = comboValue(DSCombo, kDecimalRows);
        // The sample's decimal mark is "." when that was chosen, the locale's decimal point for
        // the System row, and "," otherwise; a "." choice gives "1578.78439234 + 0".
        const QString mark = ds == QLatin1String(".") ? ds
            : ds.isEmpty() && DSCombo->currentIndex() == 1 ? QLocale().decimalPoint() : QStringLiteral(",");
        values[kExpr] = QStringLiteral("1578,78439234 + 0").replace(QLatin1Char(','), mark);
    }
    // The current values, with the sample in place of an empty expression, are composed into
    // options and evaluated by a macro unit on a preview host; its result text is what the label
    // shows.
    PreviewHost host;
    macro::MacroUnit unit(host);
    macro::MacroCalc(unit, compose(values));
    PreviewLbl->setText(unit.GetMacroResult());
}

} // namespace macrodialogs
