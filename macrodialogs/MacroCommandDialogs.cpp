#include "macrodialogs/MacroCommandDialogs.h"

#include "engine/KeyCommand.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/Macros.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SecretStore.h"
#include "platform/Platform.h"
#include "macrodialogs/MacroOptionScanner.h"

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

std::unique_ptr<TMacroInsertDialog> TMacroCommandDialogs::CreateDialog(int index, QWidget* parent) const
{
    const macro::MacroDialogRow row = macro::MacroDialogFor(index, MailMethod, MailProgram);
    if (row.dialogClass.isEmpty())
        return nullptr;
    std::unique_ptr<TMacroInsertDialog> d;
    if (row.dialogClass == QLatin1String("TDateTimeForm"))
        d = std::make_unique<TDateTimeForm>(parent);
    else if (row.dialogClass == QLatin1String("TCondDlg")) {
        auto c = std::make_unique<TCondDlg>(parent);
        if (TCondDlg::RememberedSize.isValid())
            c->resize(TCondDlg::RememberedSize);
        d = std::move(c);
    } else if (row.dialogClass == QLatin1String("TCalendarForm"))
        d = std::make_unique<TCalendarForm>(parent);
    else if (row.dialogClass == QLatin1String("TCalcDlg"))
        d = std::make_unique<TCalcDlg>(parent);
    else if (row.dialogClass == QLatin1String("TUrlForm"))
        d = std::make_unique<TUrlForm>(parent);
    else if (row.dialogClass == QLatin1String("TMsgBoxDlg")) {
        auto m = std::make_unique<TMsgBoxDlg>(parent);
        if (Autotexts)
            m->SetAutotexts(Autotexts());
        d = std::move(m);
    } else if (row.dialogClass == QLatin1String("TInsertForm")) {
        auto f = std::make_unique<TInsertForm>(parent);
        f->SetAutotexts(Autotexts ? Autotexts() : QStringList(), IsMultiAutotext);
        d = std::move(f);
    } else if (row.dialogClass == QLatin1String("TFolderDlg")) {
        d = std::make_unique<TFolderDlg>(parent);
    } else if (row.dialogClass == QLatin1String("TMacroDlgWaitFor")) {
        d = std::make_unique<TMacroDlgWaitFor>(parent);
    } else if (row.dialogClass == QLatin1String("TEnvForm"))
        d = std::make_unique<TEnvForm>(parent);
    else if (row.dialogClass == QLatin1String("TSleepForm"))
        d = std::make_unique<TNumberForm>(row.dialogClass, 1, 10000, 3000, 3000, parent);
    else if (row.dialogClass == QLatin1String("TRndForm"))
        d = std::make_unique<TNumberForm>(row.dialogClass, 1, std::numeric_limits<int>::max(), 1, 100, parent);
    else if (row.dialogClass == QLatin1String("TAscForm"))
        d = std::make_unique<TAscForm>(parent);
    else if (row.dialogClass == QLatin1String("TSimKeyForm") || row.dialogClass == QLatin1String("TSimMouseForm"))
        d = std::make_unique<TSimKeyForm>(row.dialogClass == QLatin1String("TSimMouseForm"), parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgTwitter"))
        d = std::make_unique<TMacroServiceDialog>(row.dialogClass, QStringLiteral("twitter"), parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgBitly"))
        d = std::make_unique<TMacroServiceDialog>(row.dialogClass, QStringLiteral("bitly"), parent);
    else if (row.dialogClass == QLatin1String("TInputMForm") || row.dialogClass.startsWith(QLatin1String("TMacroDlgForm"))
             || row.dialogClass == QLatin1String("TMacroDlgLabel") || row.dialogClass == QLatin1String("TMacroDlgEdit")
             || row.dialogClass == QLatin1String("TMacroDlgCheckbox") || row.dialogClass == QLatin1String("TMacroDlgCombo"))
        d = std::make_unique<TFormElementDlg>(row.dialogClass, parent);
    else if (const MacroDialogTable* t = MacroTableFor(row.dialogClass))
        d = std::make_unique<TMacroTableDialog>(*t, parent);
    else
        d = std::make_unique<TMacroTableDialog>(*MacroTableFor(QStringLiteral("TRawOptionsDialog")), parent);
    if (row.dialogClass == QLatin1String("TFocusForm"))
        FillWindowTitles(static_cast<QComboBox*>(static_cast<TMacroTableDialog*>(d.get())->field(0)));
    // The autotext and folder lists: a folder is named by its autotext.
    if (Autotexts)
        for (const char* word : {"-var", "-autotext", "-folder"})
            if (auto* t = dynamic_cast<TMacroTableDialog*>(d.get()))
                if (auto* combo = qobject_cast<QComboBox*>(t->fieldFor(QLatin1String(word))))
                    SetChoices(combo, Autotexts());
    if (row.dialogClass == QLatin1String("TMacroDlgBubble"))
        static_cast<QLineEdit*>(static_cast<TMacroTableDialog*>(d.get())->fieldFor(QStringLiteral("-title")))->setMaxLength(256);
    if (row.dialogClass == QLatin1String("TLayoutForm") && KeyboardLayouts)
        SetChoices(static_cast<QComboBox*>(static_cast<TMacroTableDialog*>(d.get())->field(0)), KeyboardLayouts());
    if (row.fileFilter)
        d->FileFilter = macro::DialogFilter(index, [](int id) { return MacroText(id); });
    if (row.hintId >= 0)
        if (auto* t = dynamic_cast<TMacroTableDialog*>(d.get()))
            t->TipLbl()->setText(MacroText(row.hintId));
    d->commandIndex = index;
    d->Editor = const_cast<TMacroCommandDialogs*>(this);
    d->ChooseFile = ChooseFile;
    d->setWindowTitle(MacroText(row.captionId >= 0 ? row.captionId : macro::MacroCommandTable[index].CaptionId));
    return d;
}

std::optional<QString> TMacroCommandDialogs::run(QWidget* parent, int index, const QString& keyword,
                                                 const QString& options)
{
    std::unique_ptr<TMacroInsertDialog> d = CreateDialog(index, parent);
    if (!d)
        return QStringLiteral("{#") + keyword + QLatin1Char('}');
    d->SetFormat(QString::fromLatin1(macro::MacroCommandTable[index].Syntax));
    d->SetParameters(options);
    const int result = RunModal ? RunModal(*d) : d->exec();
    if (result != QDialog::Accepted || !d->IsValid())
        return std::nullopt;
    if (auto* c = qobject_cast<TCondDlg*>(d.get()))
        TCondDlg::RememberedSize = c->size();
    QString text = QStringLiteral("{#") + keyword;
    if (!keyword.isEmpty())
        text += QLatin1Char(' ');
    return text + d->GetParameters() + QLatin1Char('}');
}

std::optional<QString> TMacroCommandDialogs::NewCommand(QWidget* parent, int index)
{
    if (index < 0 || index >= macro::kMacroCommandCount || index == macro::kUnassignedSlot)
        return std::nullopt;
    return run(parent, index, QString::fromLatin1(macro::MacroCommandTable[index].Keyword), QString());
}

namespace {
struct ParsedCommand {
    int index = -1;
    QString keyword, options;
};

ParsedCommand parseCommand(const QString& text)
{
    ParsedCommand p;
    if (!text.startsWith(QLatin1String("{#")) || !text.endsWith(QLatin1Char('}')))
        return p;
    const QString inner = text.mid(2, text.size() - 3);
    const QString keyword = inner.section(QLatin1Char(' '), 0, 0);
    p.index = macro::IsMacroMouseButtonName(keyword) ? macro::kMouseSlot : macro::MacroIndexOf(keyword);
    if (p.index == macro::kKeySlot) {
        // A mouse button held with modifiers: "{#CTRL {#LEFTMOUSEBUTTON}}".
        for (const char* b : {"{#LEFTMOUSEBUTTON", "{#MIDDLEMOUSEBUTTON", "{#RIGHTMOUSEBUTTON"})
            if (inner.contains(QLatin1String(b), Qt::CaseInsensitive))
                p.index = macro::kMouseSlot;
    }
    if (p.index == macro::kKeySlot || p.index == macro::kMouseSlot) {
        p.options = inner; // the name is the start of the option text
    } else if (p.index >= 0) {
        p.keyword = keyword;
        p.options = macro::GetMacroParams(inner);
    }
    return p;
}
} // namespace

std::optional<QString> TMacroCommandDialogs::EditCommand(QWidget* parent, const QString& commandText)
{
    if (!CanEdit(commandText))
        return std::nullopt;
    const ParsedCommand p = parseCommand(commandText);
    return run(parent, p.index, p.keyword, p.options);
}

bool TMacroCommandDialogs::CanEdit(const QString& commandText) const
{
    const ParsedCommand p = parseCommand(commandText);
    return p.index >= 0 && !macro::MacroDialogFor(p.index, MailMethod, MailProgram).dialogClass.isEmpty();
}

void FillWindowTitles(QComboBox* combo)
{
    platform::WindowSystem* ws = platform::windowSystem();
    if (!ws)
        return;
    QStringList titles;
    const QList<platform::WindowId> windows = ws->windowList();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) { // top first
        const QString t = ws->windowTitle(*it);
        if (!t.trimmed().isEmpty() && !titles.contains(t))
            titles << t;
    }
    SetChoices(combo, titles);
}

void SetChoices(QComboBox* combo, const QStringList& choices)
{
    const QString typed = combo->currentText();
    combo->clear();
    combo->addItems(choices);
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

TUrlForm::TUrlForm(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TUrlForm")), parent)
{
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
    coverField(kTimeout, MacroText(7401), row);
    TimeoutEdit->setEnabled(false);
    connect(WaitCheck, &QCheckBox::toggled, TimeoutEdit, &QWidget::setEnabled);
    // The hidden option field keeps a time-out as read; a value the user
    // sets replaces it, 0 (the default wait) removes it.
    connect(TimeoutEdit, &QSpinBox::valueChanged, this, [this](int ms) {
        if (!m_reading)
            setFieldValue(kTimeout, ms > 0 ? QString::number(ms) : QString());
    });
}

void TUrlForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    m_read = fieldValue(0);
    bool ok = false;
    const int ms = fieldValue(2).trimmed().toInt(&ok);
    m_reading = true;
    TimeoutEdit->setValue(ok ? ms : int(macro::kDefaultWaitTimeoutMs));
    m_reading = false;
}

QString TUrlForm::GetParameters()
{
    // An address read back is written as it stood; a typed one gets a scheme.
    if (fieldValue(0) != m_read)
        setFieldValue(0, UrlWithScheme(fieldValue(0).trimmed()));
    return TMacroTableDialog::GetParameters();
}

// ---- conditions ----

QSize TCondDlg::RememberedSize(-1, -1);

namespace {
// In the engine's order of tests.
const char* const kSigns[] = {"<=", ">=", "!=", "<", ">", "="};
} // namespace

TCondDlg::TCondDlg(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TCondDlg")), parent)
{
    setSizeGripEnabled(true);
    QWidget* ifField = field(0);
    auto* row = new QWidget(this);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    LeftEdit = new QLineEdit(row);
    SignCombo = new QComboBox(row);
    SignCombo->addItem(QString());
    for (const char* s : kSigns)
        SignCombo->addItem(QString::fromLatin1(s));
    RightEdit = new QLineEdit(row);
    lay->addWidget(LeftEdit, 1);
    lay->addWidget(SignCombo);
    lay->addWidget(RightEdit, 1);
    QFormLayout* form = fieldsLayout();
    form->insertRow(0, MacroText(6959), row);
    form->setRowVisible(ifField, false);
    LeftEdit->setObjectName(QStringLiteral("LeftEdit"));
    SignCombo->setObjectName(QStringLiteral("SignCombo"));
    RightEdit->setObjectName(QStringLiteral("RightEdit"));
    installMacroMenu(LeftEdit);
    installMacroMenu(RightEdit);
    connect(LeftEdit, &QLineEdit::textChanged, this, [this] { writeIf(); });
    connect(RightEdit, &QLineEdit::textChanged, this, [this] { writeIf(); });
    connect(SignCombo, &QComboBox::currentIndexChanged, this, [this] { writeIf(); });
}

void TCondDlg::writeIf()
{
    if (m_reading)
        return;
    QString t = LeftEdit->text();
    if (!SignCombo->currentText().isEmpty())
        t += QLatin1Char(' ') + SignCombo->currentText() + QLatin1Char(' ') + RightEdit->text();
    setFieldValue(0, t);
}

void TCondDlg::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    // The sign is looked for only in the test, with the blanks the dialog
    // writes around it, so a "=" inside a compared text stays in that text.
    const QString test = fieldValue(0);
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

TMacroServiceDialog::TMacroServiceDialog(const QString& className, const QString& service, QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(className), parent)
    , m_service(service)
{
}

QLineEdit* TMacroServiceDialog::SecretEdit() const { return static_cast<QLineEdit*>(field(1)); }
// The account is the user name: the command names it, the secret store
// keeps its secret under "<service>/<user>", where the engine reads it.
QLineEdit* TMacroServiceDialog::AccountEdit() const { return static_cast<QLineEdit*>(field(0)); }

QString TMacroServiceDialog::account() const
{
    const QString user = AccountEdit()->text().trimmed();
    return user.isEmpty() ? QString() : m_service + QLatin1Char('/') + user;
}

void TMacroServiceDialog::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    if (!SecretEdit()->text().isEmpty() || !SecretStore() || account().isEmpty())
        return;
    if (std::optional<QString> secret = SecretStore()->ReadSecret(account(), nullptr))
        SecretEdit()->setText(*secret);
}

QString TMacroServiceDialog::GetParameters()
{
    return TMacroTableDialog::GetParameters();
}

void TMacroServiceDialog::accept()
{
    const QString secret = SecretEdit()->text();
    if (!secret.isEmpty()) {
        QString error;
        ISecretStore* store = SecretStore();
        if (account().isEmpty())
            error = MacroText(6639);
        if (!error.isEmpty() || !store || !store->WriteSecret(account(), secret, &error)) {
            // The dialog stays open: nothing is written without its secret.
            QLabel* warn = findChild<QLabel*>(QStringLiteral("WarnLbl"));
            warn->setText(MacroText(6998).replace(QLatin1String("%s"), error));
            warn->show();
            return;
        }
    }
    TMacroTableDialog::accept();
}

// ---- calendar ----

namespace {
enum { kCalFormat, kCalHead, kCalDef, kCalShift, kCalManual, kCalD, kCalW };
const char* const kCalendarFormats[] = {"dd.mm.yyyy", "mm.dd.yyyy", "dddddd", "dd. mmmm yyyy", "dd. mmmm",
                                        "dd.mm.",     "yyyy",       "mmmm",   "dddd"};
const char kShiftUnits[] = {'D', 'M', 'Y'};
const int kShiftBounds[] = {36500, 1200, 100};

// A date as the engine reads it back: numbers in the order of the locale's
// short date form, also where that form spells the month as a name.
QString shortDateText(const QDate& date)
{
    const TFormatSettings settings = TFormatSettings::FromLocale(QLocale());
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

TCalendarForm::TCalendarForm(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TCalendarForm")), parent)
{
    const TFormatSettings settings = TFormatSettings::FromLocale(QLocale());
    FormatList = new QListWidget(this);
    FormatList->setObjectName(QStringLiteral("FormatList"));
    for (const char* f : kCalendarFormats) {
        auto* item = new QListWidgetItem(FormatDateTimeDelphi(QString::fromLatin1(f), QDateTime::currentDateTime(), settings), FormatList);
        item->setData(Qt::UserRole, QString::fromLatin1(f));
        item->setToolTip(QString::fromLatin1(f));
    }
    FormatList->setMaximumHeight(FormatList->sizeHintForRow(0) * 9 + 2 * FormatList->frameWidth());
    coverField(kCalFormat, MacroText(6957), FormatList);
    connect(FormatList, &QListWidget::currentRowChanged, this, [this](int row) {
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
    ShCombo->addItems({MacroText(6990), MacroText(6987), MacroText(6986)});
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
    coverField(kCalDef, QString(), group);
    for (int f : {kCalShift, kCalD, kCalW})
        fieldsLayout()->setRowVisible(field(f), false);

    for (QRadioButton* r : {CurRadio, ShiftRadio, FixedRadio})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                writeDefault();
        });
    connect(ShEdit, &QSpinBox::valueChanged, this, [this] {
        if (!m_reading)
            ShiftRadio->setChecked(true);
        writeDefault();
    });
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

void TCalendarForm::writeDefault()
{
    if (m_reading)
        return;
    setFieldValue(kCalDef, FixedRadio->isChecked() ? shortDateText(DefEdit->date()) : QString());
    setFieldValue(kCalShift, ShiftRadio->isChecked()
                      ? QString::number(ShEdit->value()) + QLatin1Char(kShiftUnits[std::max(0, ShCombo->currentIndex())])
                      : QString());
}

void TCalendarForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    if (options.isEmpty()) {
        // A new command: the first format and the default header.
        FormatList->setCurrentRow(0);
        setFieldValue(kCalHead, MacroText(1339));
        return;
    }
    m_reading = true;
    const QString format = fieldValue(kCalFormat).trimmed();
    FormatList->setCurrentRow(-1);
    for (int i = 0; i < FormatList->count(); ++i)
        if (FormatList->item(i)->data(Qt::UserRole).toString().compare(format, Qt::CaseInsensitive) == 0)
            FormatList->setCurrentRow(i);
    const QString shift = fieldValue(kCalShift).trimmed();
    const QString def = fieldValue(kCalDef).trimmed();
    CurRadio->setChecked(true);
    if (!def.isEmpty()) {
        FixedRadio->setChecked(true);
        const QDateTime read = StrToDateTimeDelphi(def, TFormatSettings::FromLocale(QLocale()));
        DefEdit->setDate(read.isValid() ? read.date() : QDate::currentDate());
    } else if (!shift.isEmpty()) {
        ShiftRadio->setChecked(true);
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

// What the engine's calc needs of a host: nothing of the phrase tree.
class PreviewHost : public macro::MacroHost {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
    qint64 tickCount() override { return 0; }
    QString environmentVariable(const QString&) override { return QString(); }
    QString clipboardText() override { return QString(); }
    QString userName() override { return QString(); }
    bool hasMainFile() override { return false; }
    macro::MacroNode* mainFile() override { return nullptr; }
    QList<macro::MacroNode*> findAutotext(const QString&) override { return {}; }
    macro::MacroNode* insertNew(macro::MacroNode*, int, const QString&) override { return nullptr; }
    QString translate(int id) override { return MacroText(id); }
};
} // namespace

TCalcDlg::TCalcDlg(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TCalcDlg")), parent)
{
    QFormLayout* form = fieldsLayout();
    // The option fields stay, hidden: they keep the text as read; the
    // controls below write them when the user changes one.
    for (int f : {kDigits, kRound, kDecimal, kThousands})
        form->setRowVisible(field(f), false);
    DigEdit = new QSpinBox(this);
    DigEdit->setObjectName(QStringLiteral("DigEdit"));
    DigEdit->setRange(0, 128);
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
    form->addRow(QStringLiteral("-digits"), DigEdit);
    form->addRow(QStringLiteral("-round"), RoundCombo);
    form->addRow(QStringLiteral("-decimalmark"), DSCombo);
    form->addRow(QStringLiteral("-thousands"), TSCombo);
    PreviewLbl = new QLabel(this);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setAlignment(Qt::AlignCenter);
    PreviewLbl->setWordWrap(true);
    form->addRow(MacroText(6974), PreviewLbl);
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

void TCalcDlg::comboChanged(QComboBox* c)
{
    if (m_reading)
        return;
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
    if (ds == ts && (ds == QLatin1String(".") || ds == QLatin1String(","))) {
        QComboBox* other = c == DSCombo ? TSCombo : c == TSCombo ? DSCombo : nullptr;
        if (other) {
            other->setEditable(false);
            other->setCurrentIndex(ds == QLatin1String(".") ? 3 : 2);
        }
    }
    m_reading = false;
    readControls();
}

void TCalcDlg::readControls()
{
    setFieldValue(kRound, comboValue(RoundCombo, kRoundRows));
    setFieldValue(kDecimal, comboValue(DSCombo, kDecimalRows));
    setFieldValue(kThousands, comboValue(TSCombo, kThousandRows));
}

void TCalcDlg::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    m_reading = true;
    qint64 n = 0;
    DigEdit->setValue(macro::MacroStrToInt(fieldValue(kDigits), n) ? int(qBound<qint64>(qint64(0), n, qint64(128))) : 0);
    setComboValue(RoundCombo, kRoundRows, fieldValue(kRound));
    setComboValue(DSCombo, kDecimalRows, fieldValue(kDecimal));
    setComboValue(TSCombo, kThousandRows, fieldValue(kThousands));
    m_reading = false;
    changed();
}

void TCalcDlg::changed()
{
    TMacroTableDialog::changed();
    if (!PreviewLbl)
        return;
    // With no expression, a sample number shows what the options do to it.
    QStringList values = currentValues();
    QString expression = values[kExpr].trimmed();
    if (expression.isEmpty()) {
        const QString ds = comboValue(DSCombo, kDecimalRows);
        const QString mark = ds == QLatin1String(".") ? ds
            : ds.isEmpty() && DSCombo->currentIndex() == 1 ? QLocale().decimalPoint() : QStringLiteral(",");
        values[kExpr] = QStringLiteral("1578,78439234 + 0").replace(QLatin1Char(','), mark);
    }
    PreviewHost host;
    macro::MacroUnit unit(host);
    macro::MacroCalc(unit, compose(values));
    PreviewLbl->setText(unit.GetMacroResult());
}

// ---- message box ----

namespace {
enum { kMbHead, kMbText, kMbYes, kMbNo, kMbOk, kMbCancel, kMbDefaultNo, kMbDefaultCancel };
}

TMsgBoxDlg::TMsgBoxDlg(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TMsgBoxDlg")), parent)
{
    setSizeGripEnabled(true);
    static_cast<QLineEdit*>(field(kMbHead))->setMaxLength(128);
    LimitPlainText(static_cast<QPlainTextEdit*>(field(kMbText)), 1000);
    auto* group = new QGroupBox(MacroText(7407), this);
    group->setObjectName(QStringLiteral("ButtonsGroup"));
    auto* grid = new QGridLayout(group);
    ModeCombo = new QComboBox(group);
    ModeCombo->setObjectName(QStringLiteral("ModeCombo"));
    ModeCombo->addItems({MacroText(7408), MacroText(7409), MacroText(7410)});
    grid->addWidget(ModeCombo, 0, 0, 1, 3);
    auto* radios = new QButtonGroup(group);
    for (int i = 0; i < 3; ++i) {
        BtnRadio[i] = new QRadioButton(group);
        BtnRadio[i]->setObjectName(QStringLiteral("Btn%1Radio").arg(i + 1));
        BtnLbl[i] = new QLabel(group);
        BtnCombo[i] = new QComboBox(group);
        BtnCombo[i]->setObjectName(QStringLiteral("Btn%1Combo").arg(i + 1));
        BtnCombo[i]->setEditable(true);
        BtnCombo[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        BtnLbl[i]->setBuddy(BtnCombo[i]);
        radios->addButton(BtnRadio[i]);
        grid->addWidget(BtnRadio[i], i + 1, 0);
        grid->addWidget(BtnLbl[i], i + 1, 1);
        grid->addWidget(BtnCombo[i], i + 1, 2);
        installMacroMenu(BtnCombo[i]);
        connect(BtnRadio[i], &QRadioButton::toggled, this, [this] { writeButtons(); });
        connect(BtnCombo[i], &QComboBox::editTextChanged, this, [this] { writeButtons(); });
    }
    grid->setColumnStretch(2, 1);
    // The option fields stay, hidden: they keep the buttons as read until
    // the user changes one of these controls.
    for (int f = kMbYes; f <= kMbDefaultCancel; ++f)
        fieldsLayout()->setRowVisible(field(f), false);
    fieldsLayout()->addRow(group);
    connect(ModeCombo, &QComboBox::currentIndexChanged, this, [this](int mode) {
        showMode(mode);
        BtnRadio[0]->setChecked(true);
        writeButtons();
    });
    m_reading = true;
    showMode(0);
    BtnRadio[0]->setChecked(true);
    m_reading = false;
}

void TMsgBoxDlg::SetAutotexts(const QStringList& autotexts)
{
    for (QComboBox* c : BtnCombo)
        SetChoices(c, autotexts);
}

void TMsgBoxDlg::showMode(int mode)
{
    const int labels[3][3] = {{811, 812, 814}, {813, 814, -1}, {813, -1, -1}};
    for (int i = 0; i < 3; ++i) {
        const bool shown = labels[mode][i] >= 0;
        BtnRadio[i]->setVisible(shown);
        BtnLbl[i]->setVisible(shown);
        BtnCombo[i]->setVisible(shown);
        if (shown)
            BtnLbl[i]->setText(MacroText(labels[mode][i]));
    }
}

void TMsgBoxDlg::writeButtons()
{
    if (m_reading)
        return;
    const int mode = ModeCombo->currentIndex();
    // A button option with the autotext it runs ("1" marks it present).
    auto button = [this](int i, bool always) {
        const QString t = BtnCombo[i]->currentText();
        return t.isEmpty() && !always ? QString() : QLatin1Char('1') + t;
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QString(); };
    QStringList v(8);
    if (mode == 0) {
        v[kMbYes] = button(0, false);
        v[kMbNo] = button(1, false);
        v[kMbCancel] = button(2, false);
        v[kMbDefaultNo] = flag(BtnRadio[1]->isChecked());
        v[kMbDefaultCancel] = flag(BtnRadio[2]->isChecked());
    } else {
        v[kMbOk] = button(0, false);
        if (mode == 1)
            v[kMbCancel] = button(1, true); // the Cancel button is named even without an autotext
        v[kMbDefaultCancel] = flag(BtnRadio[1]->isChecked());
    }
    for (int f = kMbYes; f <= kMbDefaultCancel; ++f)
        setFieldValue(f, v[f]);
}

void TMsgBoxDlg::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    // The buttons the options name; a "-yes" inside the message or inside a
    // nested command is no button.
    const auto has = [this](int f) { return !fieldValue(f).isEmpty(); };
    const auto text = [this](int f) { return fieldValue(f).mid(1).trimmed(); };
    const int mode = has(kMbYes) || has(kMbNo) || (!has(kMbOk) && !has(kMbCancel)) ? 0 : has(kMbCancel) ? 1 : 2;
    m_reading = true;
    ModeCombo->setCurrentIndex(mode);
    showMode(mode);
    for (QComboBox* c : BtnCombo)
        c->setEditText(QString());
    BtnRadio[0]->setChecked(true);
    if (mode == 0) {
        BtnCombo[0]->setEditText(text(kMbYes));
        BtnCombo[1]->setEditText(text(kMbNo));
        BtnCombo[2]->setEditText(text(kMbCancel));
        if (has(kMbDefaultNo))
            BtnRadio[1]->setChecked(true);
        if (has(kMbDefaultCancel))
            BtnRadio[2]->setChecked(true);
    } else {
        BtnCombo[0]->setEditText(text(kMbOk));
        if (mode == 1)
            BtnCombo[1]->setEditText(text(kMbCancel));
        if (has(kMbDefaultCancel))
            BtnRadio[1]->setChecked(true);
    }
    m_reading = false;
}

// ---- input prompt and form elements ----

namespace {
// The fields of the form elements, in the engine's word order.
enum { kFeText, kFeDef, kFeVals, kFeItems, kFeWidth };
// A form's width below this is the form's own width and is not written.
constexpr int kMinFormWidth = 250;

QPlainTextEdit* lineMemo(QWidget* parent, const char* name)
{
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(QString::fromLatin1(name));
    m->setTabChangesFocus(true);
    m->setMinimumHeight(m->fontMetrics().height() * 4);
    return m;
}
} // namespace

TFormElementDlg::TFormElementDlg(const QString& className, QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(className), parent)
{
    const bool input = className == QLatin1String("TInputMForm");
    if (input) {
        m_needed = 0; // the header
    } else if (auto* text = qobject_cast<QLineEdit*>(field(kFeText))) {
        text->setMaxLength(256);
    } else {
        LimitPlainText(static_cast<QPlainTextEdit*>(field(kFeText)), 256);
        m_needed = kFeText; // a text line without text shows nothing
    }
    if (className == QLatin1String("TMacroDlgForm")) {
        WidthEdit = new QSpinBox(this);
        WidthEdit->setObjectName(QStringLiteral("WidthEdit"));
        WidthEdit->setRange(0, 10000);
        coverField(kFeWidth, MacroText(7008), WidthEdit);
        connect(WidthEdit, &QSpinBox::valueChanged, this, [this] { writeControls(); });
    } else if (className == QLatin1String("TMacroDlgCheckbox")) {
        CheckedMemo = lineMemo(this, "CheckedMemo");
        UncheckedMemo = lineMemo(this, "UncheckedMemo");
        DefCheck = new QCheckBox(MacroText(7413), this);
        DefCheck->setObjectName(QStringLiteral("DefCheck"));
        coverField(kFeVals, MacroText(7412), UncheckedMemo);
        coverField(kFeVals, MacroText(7411), CheckedMemo);
        fieldsLayout()->setRowVisible(field(kFeDef), false);
        fieldsLayout()->addRow(QString(), DefCheck); // below the hint
        for (QPlainTextEdit* m : {CheckedMemo, UncheckedMemo}) {
            installMacroMenu(m);
            connect(m, &QPlainTextEdit::textChanged, this, [this] { writeControls(); });
        }
        connect(DefCheck, &QCheckBox::toggled, this, [this] { writeControls(); });
    } else if (className == QLatin1String("TMacroDlgCombo")) {
        ItemsMemo = lineMemo(this, "ItemsMemo");
        ValMemo = lineMemo(this, "ValMemo");
        // Items and their values side by side, line beside line.
        auto* pair = new QWidget(this);
        auto* grid = new QGridLayout(pair);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(new QLabel(MacroText(7013), pair), 0, 0);
        grid->addWidget(new QLabel(MacroText(7012), pair), 0, 1);
        ItemsMemo->setParent(pair);
        ValMemo->setParent(pair);
        grid->addWidget(ItemsMemo, 1, 0);
        grid->addWidget(ValMemo, 1, 1);
        coverField(kFeItems, QString(), pair);
        fieldsLayout()->setRowVisible(field(kFeVals), false);
        for (QPlainTextEdit* m : {ItemsMemo, ValMemo}) {
            m->setLineWrapMode(QPlainTextEdit::NoWrap);
            installMacroMenu(m);
            connect(m, &QPlainTextEdit::textChanged, this, [this] { writeControls(); });
        }
    }
    changed();
}

void TFormElementDlg::writeControls()
{
    if (m_reading)
        return;
    if (WidthEdit)
        setFieldValue(kFeWidth, WidthEdit->value() >= kMinFormWidth ? QString::number(WidthEdit->value()) : QString());
    if (CheckedMemo) {
        const QString on = CheckedMemo->toPlainText(), off = UncheckedMemo->toPlainText();
        setFieldValue(kFeVals, off.isEmpty() ? on : on + QLatin1Char('|') + off);
        // The engine reads any default but "true" as unchecked.
        if (DefCheck->isChecked() != !fieldValue(kFeDef).isEmpty())
            setFieldValue(kFeDef, DefCheck->isChecked() ? QStringLiteral("True") : QString());
    }
    if (ItemsMemo) {
        setFieldValue(kFeItems, ItemsMemo->toPlainText().split(QLatin1Char('\n')).join(QLatin1Char('|')));
        setFieldValue(kFeVals, ValMemo->toPlainText().split(QLatin1Char('\n')).join(QLatin1Char('|')));
    }
}

void TFormElementDlg::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    m_reading = true;
    if (WidthEdit)
        WidthEdit->setValue(fieldValue(kFeWidth).trimmed().toInt());
    if (CheckedMemo) {
        const QString vals = fieldValue(kFeVals);
        const int bar = int(vals.indexOf(QLatin1Char('|')));
        CheckedMemo->setPlainText(bar < 0 ? vals : vals.left(bar));
        UncheckedMemo->setPlainText(bar < 0 ? QString() : vals.mid(bar + 1));
        DefCheck->setChecked(!fieldValue(kFeDef).isEmpty());
    }
    if (ItemsMemo) {
        ItemsMemo->setPlainText(QString(fieldValue(kFeItems)).replace(QLatin1Char('|'), QLatin1Char('\n')));
        ValMemo->setPlainText(QString(fieldValue(kFeVals)).replace(QLatin1Char('|'), QLatin1Char('\n')));
    }
    m_reading = false;
    changed();
}

bool TFormElementDlg::IsValid() const
{
    if (m_needed >= 0 && fieldValue(m_needed).trimmed().isEmpty())
        return false;
    return TMacroTableDialog::IsValid();
}

QString TFormElementDlg::InvalidReason() const
{
    if (m_needed >= 0 && fieldValue(m_needed).trimmed().isEmpty())
        return MacroText(7414);
    return TMacroTableDialog::InvalidReason();
}

// ---- insert a phrase ----

namespace {
enum { kInsAutotext, kInsHtml, kInsInherit, kInsItem, kInsRandom };
}

TInsertForm::TInsertForm(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TInsertForm")), parent)
{
    AbbrevCombo = static_cast<QComboBox*>(field(kInsAutotext));
    AbbrevCombo->setObjectName(QStringLiteral("AbbrevCombo"));
    MultiPanel = new QGroupBox(MacroText(7416), this);
    MultiPanel->setObjectName(QStringLiteral("MultiPanel"));
    auto* grid = new QGridLayout(MultiPanel);
    ManualRd = new QRadioButton(MacroText(7417), MultiPanel);
    ManualRd->setObjectName(QStringLiteral("ManualRd"));
    ItemRd = new QRadioButton(MacroText(7418), MultiPanel);
    ItemRd->setObjectName(QStringLiteral("ItemRd"));
    ItemEdit = new QSpinBox(MultiPanel);
    ItemEdit->setObjectName(QStringLiteral("ItemEdit"));
    ItemEdit->setRange(1, 999);
    RandomRd = new QRadioButton(MacroText(7419), MultiPanel);
    RandomRd->setObjectName(QStringLiteral("RandomRd"));
    grid->addWidget(ManualRd, 0, 0, 1, 2);
    grid->addWidget(ItemRd, 1, 0);
    grid->addWidget(ItemEdit, 1, 1);
    grid->addWidget(RandomRd, 2, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    ManualRd->setChecked(true);
    coverField(kInsItem, QString(), MultiPanel);
    fieldsLayout()->setRowVisible(field(kInsRandom), false);
    // "Inherit" belongs to the items: it goes below them.
    QWidget* inherit = field(kInsInherit);
    fieldsLayout()->removeWidget(inherit);
    fieldsLayout()->addRow(QString(), inherit);
    for (QRadioButton* r : {ManualRd, ItemRd, RandomRd})
        connect(r, &QRadioButton::toggled, this, [this] { writeMulti(); });
    connect(ItemEdit, &QSpinBox::valueChanged, this, [this] {
        if (!m_reading)
            ItemRd->setChecked(true);
        writeMulti();
    });
    connect(AbbrevCombo, &QComboBox::editTextChanged, this, [this] { enableMulti(); });
}

void TInsertForm::SetAutotexts(const QStringList& autotexts, std::function<bool(const QString&)> isMulti)
{
    m_isMulti = std::move(isMulti);
    SetChoices(AbbrevCombo, autotexts);
    if (AbbrevCombo->count() > 0 && AbbrevCombo->currentText().isEmpty())
        AbbrevCombo->setCurrentIndex(0);
    enableMulti();
}

void TInsertForm::enableMulti()
{
    // A typed text that is no autotext of the list may name anything.
    const QString a = AbbrevCombo->currentText();
    const bool multi = !m_isMulti || AbbrevCombo->findText(a, Qt::MatchFixedString) < 0 || m_isMulti(a);
    MultiPanel->setEnabled(multi);
    field(kInsInherit)->setEnabled(multi);
    writeMulti();
}

void TInsertForm::writeMulti()
{
    if (m_reading)
        return;
    const bool multi = MultiPanel->isEnabled();
    setFieldValue(kInsItem, multi && ItemRd->isChecked() ? QString::number(ItemEdit->value()) : QString());
    setFieldValue(kInsRandom, multi && RandomRd->isChecked() ? QStringLiteral("1") : QString());
    if (!multi)
        setFieldValue(kInsInherit, QString());
}

void TInsertForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    if (options.isEmpty() && AbbrevCombo->count() > 0)
        AbbrevCombo->setCurrentIndex(0); // a new command starts on the first autotext
    m_reading = true;
    ManualRd->setChecked(true);
    if (!fieldValue(kInsItem).trimmed().isEmpty()) {
        ItemEdit->setValue(fieldValue(kInsItem).trimmed().toInt()); // the spin box raises 0 to 1
        ItemRd->setChecked(true);
    } else if (!fieldValue(kInsRandom).isEmpty()) {
        RandomRd->setChecked(true);
    }
    const QString a = AbbrevCombo->currentText();
    const bool multi = !m_isMulti || AbbrevCombo->findText(a, Qt::MatchFixedString) < 0 || m_isMulti(a);
    MultiPanel->setEnabled(multi);
    field(kInsInherit)->setEnabled(multi);
    m_reading = false;
}

// ---- open a folder ----

namespace {
const QLatin1String kSelect("/select,");
}

TFolderDlg::TFolderDlg(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TFolderDlg")), parent)
{
    SelCheck = new QCheckBox(MacroText(7429), this);
    SelCheck->setObjectName(QStringLiteral("SelCheck"));
    fieldsLayout()->addRow(QString(), SelCheck);
}

QString TFolderDlg::GetParameters()
{
    if (SelCheck->isChecked())
        return kSelect + QStringLiteral(" \"") + fieldValue(0) + QLatin1Char('"');
    return TMacroTableDialog::GetParameters();
}

void TFolderDlg::SetParameters(const QString& options)
{
    QString path = options;
    const bool select = options.left(kSelect.size()).compare(kSelect, Qt::CaseInsensitive) == 0;
    if (select) {
        path = options.mid(kSelect.size()).trimmed();
        if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
            path = path.mid(1, path.size() - 2);
    }
    TMacroTableDialog::SetParameters(path);
    SelCheck->setChecked(select);
}

// ---- wait for ----

namespace {
enum { kWfTimeout, kWfDateTime, kWfTime, kWfInput, kWfChars, kWfWindow, kWfPage };
}

TMacroDlgWaitFor::TMacroDlgWaitFor(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TMacroDlgWaitFor")), parent)
{
    setSizeGripEnabled(true);
    auto* group = new QGroupBox(MacroText(7434), this);
    group->setObjectName(QStringLiteral("TypeGroup"));
    auto* gl = new QHBoxLayout(group);
    for (int i = 0; i < 3; ++i) {
        TypeRadio[i] = new QRadioButton(MacroText(7431 + i), group);
        TypeRadio[i]->setObjectName(QStringLiteral("TypeRadio%1").arg(i));
        gl->addWidget(TypeRadio[i]);
    }
    TypeRadio[0]->setChecked(true);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("TypePages"));
    KeyEdit = new TVisualHotkeyEdit(m_pages);
    KeyEdit->setObjectName(QStringLiteral("KeyEdit"));
    KeyEdit->SetKeyViewMode(kvmOneKey);
    CharMemo = new QPlainTextEdit(m_pages);
    CharMemo->setObjectName(QStringLiteral("CharMemo"));
    CharMemo->setTabChangesFocus(true);
    CharMemo->setMinimumHeight(fontMetrics().height() * 4);
    installMacroMenu(CharMemo);
    auto* windowPage = new QWidget(m_pages);
    auto* wl = new QVBoxLayout(windowPage);
    wl->setContentsMargins(0, 0, 0, 0);
    TitleCombo = new QComboBox(windowPage);
    TitleCombo->setObjectName(QStringLiteral("TitleCombo"));
    for (int id = 7435; id <= 7438; ++id)
        TitleCombo->addItem(MacroText(id));
    TitleEdit = new QComboBox(windowPage);
    TitleEdit->setObjectName(QStringLiteral("TitleEdit"));
    TitleEdit->setEditable(true);
    FillWindowTitles(TitleEdit);
    installMacroMenu(TitleEdit);
    wl->addWidget(TitleCombo);
    wl->addWidget(TitleEdit);
    wl->addStretch(1);
    m_pages->addWidget(KeyEdit);
    m_pages->addWidget(CharMemo);
    m_pages->addWidget(windowPage);

    auto* timeoutRow = new QWidget(this);
    auto* tl = new QHBoxLayout(timeoutRow);
    tl->setContentsMargins(0, 0, 0, 0);
    TimeoutEdit = new QSpinBox(timeoutRow);
    TimeoutEdit->setObjectName(QStringLiteral("TimeoutEdit"));
    TimeoutEdit->setRange(0, std::numeric_limits<int>::max());
    TimeoutEdit->setSingleStep(1000);
    TimeoutEdit->setValue(int(macro::kDefaultWaitTimeoutMs));
    tl->addWidget(TimeoutEdit, 1);
    tl->addWidget(new QLabel(MacroText(7402), timeoutRow));

    // The option fields stay, hidden; the other waits the engine knows show
    // only when a command read back uses them.
    for (int f = kWfDateTime; f <= kWfPage; ++f)
        fieldsLayout()->setRowVisible(field(f), false);
    coverField(kWfTimeout, MacroText(7401), timeoutRow);
    fieldsLayout()->insertRow(0, group);
    fieldsLayout()->insertRow(1, m_pages);

    for (int i = 0; i < 3; ++i)
        connect(TypeRadio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on)
                return;
            m_pages->setCurrentIndex(i);
            writeControls();
        });
    connect(KeyEdit, &TVisualHotkeyEdit::changed, this, [this] { writeControls(); });
    connect(CharMemo, &QPlainTextEdit::textChanged, this, [this] { writeControls(); });
    connect(TitleCombo, &QComboBox::currentIndexChanged, this, [this] { writeControls(); });
    connect(TitleEdit, &QComboBox::editTextChanged, this, [this] { writeControls(); });
    connect(TimeoutEdit, &QSpinBox::valueChanged, this, [this](int ms) {
        if (!m_reading)
            setFieldValue(kWfTimeout, ms > 0 ? QString::number(ms) : QString());
    });
}

int TMacroDlgWaitFor::type() const
{
    for (int i = 0; i < 3; ++i)
        if (TypeRadio[i]->isChecked())
            return i;
    return 0;
}

void TMacroDlgWaitFor::writeControls()
{
    if (m_reading)
        return;
    // One wait: the chosen type's, the others the engine knows go.
    QStringList v(kWfPage + 1);
    const int t = type();
    if (t == 0) {
        v[kWfInput] = QStringLiteral("1") + QString::number(KeyEdit->Hotkey());
    } else if (t == 1) {
        v[kWfChars] = QLatin1Char('1') + CharMemo->toPlainText();
    } else {
        const QString title = TitleEdit->currentText();
        const QString patterns[] = {title, QLatin1Char('*') + title + QLatin1Char('*'), title + QLatin1Char('*'),
                                    QLatin1Char('*') + title};
        v[kWfWindow] = QLatin1Char('1') + patterns[std::max(0, TitleCombo->currentIndex())];
    }
    for (int f = kWfDateTime; f <= kWfPage; ++f)
        setFieldValue(f, v[f]);
}

void TMacroDlgWaitFor::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    m_reading = true;
    for (int f : {kWfDateTime, kWfTime, kWfPage})
        fieldsLayout()->setRowVisible(field(f), !fieldValue(f).isEmpty());
    const auto value = [this](int f) { return fieldValue(f).mid(1).trimmed(); };
    if (!fieldValue(kWfInput).isEmpty()) {
        TypeRadio[0]->setChecked(true);
        KeyEdit->SetHotkey(TExShortcut(value(kWfInput).toUInt()));
    } else if (!fieldValue(kWfChars).isEmpty()) {
        TypeRadio[1]->setChecked(true);
        CharMemo->setPlainText(value(kWfChars));
    } else if (!fieldValue(kWfWindow).isEmpty()) {
        TypeRadio[2]->setChecked(true);
        QString title = value(kWfWindow);
        int pattern = 0;
        if (title.size() > 1 && title.startsWith(QLatin1Char('*')) && title.endsWith(QLatin1Char('*'))) {
            pattern = 1;
            title = title.mid(1, title.size() - 2);
        } else if (title.size() > 1 && title.endsWith(QLatin1Char('*'))) {
            pattern = 2;
            title.chop(1);
        } else if (title.size() > 1 && title.startsWith(QLatin1Char('*'))) {
            pattern = 3;
            title.remove(0, 1);
        }
        TitleCombo->setCurrentIndex(pattern);
        TitleEdit->setEditText(title);
    }
    m_pages->setCurrentIndex(type());
    bool ok = false;
    const int ms = fieldValue(kWfTimeout).trimmed().toInt(&ok);
    TimeoutEdit->setValue(ok ? ms : int(macro::kDefaultWaitTimeoutMs));
    m_reading = false;
}

// ---- environment variables ----

namespace {
// The engine asks for names in capitals; the environment's own spelling is
// found whatever its case.
class EnvPreviewHost : public PreviewHost {
public:
    QString environmentVariable(const QString& name) override
    {
        for (char** e = environ; e && *e; ++e) {
            const QString entry = QString::fromLocal8Bit(*e);
            const int eq = int(entry.indexOf(QLatin1Char('=')));
            if (eq > 0 && entry.left(eq).compare(name, Qt::CaseInsensitive) == 0)
                return entry.mid(eq + 1);
        }
        return QString();
    }
};
} // namespace

TEnvForm::TEnvForm(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TEnvForm")), parent)
{
    EnvCombo = static_cast<QComboBox*>(field(0));
    EnvCombo->setObjectName(QStringLiteral("EnvCombo"));
    QStringList names;
    for (char** e = environ; e && *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const int eq = int(entry.indexOf(QLatin1Char('=')));
        if (eq > 0)
            names << QLatin1Char('%') + entry.left(eq) + QLatin1Char('%');
    }
    EnvCombo->addItems(names);
    PreviewLbl = new QLabel(this);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setWordWrap(true);
    PreviewLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fieldsLayout()->addRow(MacroText(7404), PreviewLbl);
    if (EnvCombo->count() > 0)
        EnvCombo->setCurrentIndex(0);
    changed();
}

QString TEnvForm::Normalized(const QString& name)
{
    QString t = name.trimmed();
    if (t.isEmpty())
        return t;
    if (!t.startsWith(QLatin1Char('%')))
        t.prepend(QLatin1Char('%'));
    if (t.size() < 2 || !t.endsWith(QLatin1Char('%')))
        t += QLatin1Char('%');
    return t;
}

QString TEnvForm::GetParameters() { return Normalized(EnvCombo->currentText()); }

void TEnvForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    if (options.trimmed().isEmpty() && EnvCombo->count() > 0)
        EnvCombo->setCurrentIndex(0); // a new command starts on the first name
}

void TEnvForm::changed()
{
    TMacroTableDialog::changed();
    if (!PreviewLbl)
        return;
    const QString name = Normalized(EnvCombo->currentText());
    EnvPreviewHost host;
    macro::MacroUnit unit(host);
    PreviewLbl->setText(!name.isEmpty() && macro::MacroEnv(unit, name) ? unit.GetMacroResult() : QString());
}

// ---- sleep and random number ----

TNumberForm::TNumberForm(const QString& className, int minimum, int maximum, int start, int fallback, QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(className), parent)
    , m_fallback(fallback)
{
    ValueEdit = new QSpinBox(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    ValueEdit->setRange(minimum, maximum);
    ValueEdit->setValue(start);
    coverField(0, MacroText(table().fields.first().labelId), ValueEdit);
    connect(ValueEdit, &QSpinBox::valueChanged, this, [this](int v) {
        m_kept.clear();
        setFieldValue(0, QString::number(v));
    });
    setFieldValue(0, QString::number(start));
}

QString TNumberForm::GetParameters() { return m_kept.isEmpty() ? QString::number(ValueEdit->value()) : m_kept; }

void TNumberForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    const QString t = options.trimmed();
    if (t.isEmpty()) {
        setFieldValue(0, QString::number(ValueEdit->value()));
        return;
    }
    if (t.contains(QLatin1String("{#"))) {
        m_kept = options;
        return;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // The spin box clamps a number outside its range.
    ValueEdit->setValue(int(std::clamp<qint64>(ok ? v : m_fallback, ValueEdit->minimum(), ValueEdit->maximum())));
    setFieldValue(0, QString::number(ValueEdit->value()));
}

// ---- character code ----

TAscForm::TAscForm(QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QStringLiteral("TAscForm")), parent)
{
    CharCombo = new QComboBox(this);
    CharCombo->setObjectName(QStringLiteral("CharCombo"));
    CharCombo->setEditable(true);
    for (int code = 33; code <= 255; ++code)
        CharCombo->addItem(QString::number(code) + QStringLiteral("  ") + Win1252ToString(QByteArray(1, char(code))),
                           Win1252ToString(QByteArray(1, char(code))));
    CharCombo->setCurrentIndex(-1);
    CharCombo->setEditText(QString());
    coverField(0, MacroText(7403), CharCombo);
    // A chosen row leaves its character alone in the box.
    connect(CharCombo, &QComboBox::activated, this, [this](int i) {
        if (i >= 0)
            CharCombo->setEditText(CharCombo->itemData(i).toString());
    });
    connect(CharCombo, &QComboBox::editTextChanged, this, [this] {
        const QString t = CharCombo->currentText();
        const QByteArray code = StringToWin1252(t.left(1), '\0');
        m_kept.clear();
        setFieldValue(0, t.isEmpty() || code.isEmpty() || code[0] == '\0' ? QString()
                                                                         : QString::number(quint8(code[0])));
        changed(); // a character without a code holds OK
    });
}

QString TAscForm::GetParameters() { return m_kept.isEmpty() ? fieldValue(0) : m_kept; }

bool TAscForm::IsValid() const
{
    return !m_kept.isEmpty() || CharCombo->currentText().isEmpty() || !fieldValue(0).isEmpty();
}

QString TAscForm::InvalidReason() const { return MacroText(7444); }

void TAscForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    const QString t = options.trimmed();
    if (t.isEmpty())
        return;
    if (t.contains(QLatin1String("{#"))) {
        CharCombo->setEditText(options);
        m_kept = options;
        changed();
        return;
    }
    bool ok = false;
    const int code = t.toInt(&ok);
    CharCombo->setCurrentIndex(-1);
    CharCombo->setEditText(Win1252ToString(QByteArray(1, char((ok ? code : 33) & 0xFF))));
}

// ---- keys and mouse buttons ----

namespace {
// Modifiers: the item's text, its template (the key goes in for "%s") and
// how many braces close it.
struct Modifier {
    const char* item;
    const char* pattern;
    int braces;
};
const Modifier kModifiers[] = {
    {"Ctrl", "CTRL %s", 0},
    {"Shift", "SHIFT %s", 0},
    {"Alt", "ALT %s", 0},
    {"Win", "LWIN %s", 0},
    {"Ctrl+Alt", "CTRL {#ALT %s}", 1},
    {"Ctrl+Shift", "CTRL {#SHIFT %s}", 1},
    {"Ctrl+Win", "CTRL {#LWIN %s}", 1},
    {"Alt+Shift", "ALT {#SHIFT %s}", 1},
    {"Alt+Win", "ALT {#LWIN %s}", 1},
    {"Win+Shift", "LWIN {#SHIFT %s}", 1},
    {"Ctrl+Alt+Shift", "CTRL {#ALT {#SHIFT %s}}", 2},
    {"Ctrl+Alt+Win", "CTRL {#ALT {#LWIN %s}}", 2},
    {"Ctrl+Shift+Win", "CTRL {#SHIFT {#LWIN %s}}", 2},
};
} // namespace

TSimKeyForm::TSimKeyForm(bool mouse, QWidget* parent)
    : TMacroTableDialog(*MacroTableFor(QLatin1String(mouse ? "TSimMouseForm" : "TSimKeyForm")), parent)
    , m_mouse(mouse)
{
    ModCombo = new QComboBox(this);
    ModCombo->setObjectName(QStringLiteral("ModCombo"));
    ModCombo->addItem(QString());
    for (const Modifier& m : kModifiers)
        ModCombo->addItem(QString::fromLatin1(m.item));
    ModCombo->setMaxVisibleItems(int(std::size(kModifiers)) + 1);
    fieldsLayout()->insertRow(0, MacroText(6995), ModCombo);
    connect(ModCombo, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    auto* names = static_cast<QComboBox*>(field(0));
    if (mouse) {
        names->addItems({QStringLiteral("LEFTMOUSEBUTTON"), QStringLiteral("MIDDLEMOUSEBUTTON"),
                         QStringLiteral("RIGHTMOUSEBUTTON")});
    } else {
        int count = 0;
        const TKeyName* keys = KeyNameTable(count);
        for (int i = 0; i < count; ++i)
            names->addItem(QString::fromLatin1(keys[i].Name));
    }
    names->setCurrentIndex(-1);
    names->setEditText(QString());
    changed();
}

void TSimKeyForm::SetParameters(const QString& options)
{
    // A modifier is the start of the text: "CTRL {#ALT {#F4}}", "CTRL -chars c".
    QString inner = options;
    ModCombo->setCurrentIndex(0);
    for (int i = int(std::size(kModifiers)) - 1; i >= 0; --i) {
        const QString pattern = QString::fromLatin1(kModifiers[i].pattern);
        const QString prefix = pattern.left(pattern.indexOf(QLatin1String(" %s")));
        const int braces = kModifiers[i].braces;
        if (!options.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        QString rest = options.mid(prefix.size());
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(' ')) && !rest.startsWith(QLatin1Char('}')))
            continue; // a longer name, not this modifier
        if (rest.size() < braces || rest.right(braces) != QString(braces, QLatin1Char('}')))
            continue;
        rest.chop(braces);
        if (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
        // After a modifier a key is a command of its own, a modifier-only text is not.
        if (rest.startsWith(QLatin1String("{#")) && rest.endsWith(QLatin1Char('}')))
            rest = rest.mid(2, rest.size() - 3);
        else if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('-')))
            continue;
        ModCombo->setCurrentIndex(i + 1);
        m_readModifier = i + 1;
        m_readPrefix = options.left(prefix.size());
        inner = rest;
        break;
    }
    TMacroTableDialog::SetParameters(inner);
}

QString TSimKeyForm::GetParameters()
{
    const QString inner = TMacroTableDialog::GetParameters();
    const int m = ModCombo->currentIndex() - 1;
    if (m < 0)
        return inner;
    QString pattern = QString::fromLatin1(kModifiers[m].pattern);
    if (m + 1 == m_readModifier)
        pattern.replace(0, m_readPrefix.size(), m_readPrefix);
    if (inner.isEmpty())
        return QString(pattern).remove(QLatin1String(" %s"));
    const bool hasName = !fieldValue(0).trimmed().isEmpty();
    return QString(pattern).replace(QLatin1String("%s"), hasName ? QStringLiteral("{#") + inner + QLatin1Char('}') : inner);
}

bool TSimKeyForm::IsValid() const
{
    if (!TMacroTableDialog::IsValid())
        return false;
    const QString name = fieldValue(0).trimmed();
    if (name.isEmpty())
        return ModCombo && ModCombo->currentIndex() > 0;
    return m_mouse ? macro::IsMacroMouseButtonName(name) : macro::IsMacroKeyName(name);
}

QString TSimKeyForm::InvalidReason() const
{
    return TMacroTableDialog::IsValid() ? MacroText(6996) : TMacroTableDialog::InvalidReason();
}

// ---- date and time ----

namespace {
struct Preset {
    const char* text;
    int descriptionId;
};
const Preset kPresets[] = {
    {"-f dd.mm.yyyy", -1}, {"-f mm'/'dd'/'yyyy", -1}, {"-f dddddd", -1}, {"-f dd. mmmm yyyy", -1},
    {"-f dd. mmmm", -1},   {"-f mm'/'yyyy", -1},      {"-f yyyy", -1},   {"-f yy", 2410},
    {"-f mmmm", -1},       {"-f mm", 2413},           {"-f m", 2414},    {"-f dddd", -1},
    {"-f dddd t", -1},     {"-f dd", 2411},           {"-f d", 2412},    {"-d", 1292},
    {"-w", 1293},          {"-f tt", -1},             {"-f hh:nn", -1},  {"-f hh:nn am/pm", -1},
};
const char kDateUnits[] = {'D', 'w', 'W', 'M', 'Y'};
const char kTimeUnits[] = {'H', 'N', 'S'};

QString engineFormat(const QString& options, const QDateTime& now)
{
    return macro::FormatDateTimeMacro(options, QStringLiteral("c"), now, TFormatSettings::FromLocale(QLocale()));
}
} // namespace

QStringList TDateTimeForm::Presets()
{
    QStringList r;
    for (const Preset& p : kPresets)
        r << QString::fromLatin1(p.text);
    return r;
}

TDateTimeForm::TDateTimeForm(QWidget* parent)
    : TMacroInsertDialog(parent)
{
    setObjectName(QStringLiteral("TDateTimeForm"));
    setWindowTitle(MacroText(1100));
    auto* top = new QVBoxLayout(this);
    auto* tip = new QLabel(MacroText(6994), this);
    tip->setWordWrap(true);
    top->addWidget(tip);
    auto* grid = new QGridLayout;
    top->addLayout(grid, 1);
    grid->addWidget(new QLabel(MacroText(6993), this), 0, 0);
    grid->addWidget(new QLabel(MacroText(6992), this), 0, 1);
    FormatList = new QListWidget(this);
    FormatList->setObjectName(QStringLiteral("FormatList"));
    grid->addWidget(FormatList, 1, 0, 4, 1);
    FormatEdit = new QLineEdit(this);
    FormatEdit->setObjectName(QStringLiteral("FormatEdit"));
    installMacroMenu(FormatEdit);
    grid->addWidget(FormatEdit, 1, 1);

    auto* shift = new QGroupBox(MacroText(6991), this);
    auto* sl = new QGridLayout(shift);
    auto spin = [this] {
        auto* s = new QSpinBox(this);
        s->setRange(-999, 999);
        return s;
    };
    DtShEdit = spin();
    DtShCombo = new QComboBox(this);
    for (int id : {6990, 6989, 6988, 6987, 6986})
        DtShCombo->addItem(MacroText(id));
    TimeShEdit = spin();
    TimeShCombo = new QComboBox(this);
    for (int id : {6985, 6984, 6983})
        TimeShCombo->addItem(MacroText(id));
    sl->addWidget(new QLabel(MacroText(6982), shift), 0, 0);
    sl->addWidget(DtShEdit, 0, 1);
    sl->addWidget(DtShCombo, 0, 2);
    sl->addWidget(new QLabel(MacroText(6981), shift), 1, 0);
    sl->addWidget(TimeShEdit, 1, 1);
    sl->addWidget(TimeShCombo, 1, 2);
    grid->addWidget(shift, 2, 1);

    auto* round = new QGroupBox(MacroText(6980), this);
    auto* rl = new QHBoxLayout(round);
    RoundCheck = new QCheckBox(MacroText(6979), round);
    RoundCombo = new QComboBox(round);
    for (auto [id, minutes] : {std::pair{6978, 15}, {6977, 30}, {6976, 60}})
        RoundCombo->addItem(MacroText(id), minutes);
    PosRoundCheck = new QCheckBox(MacroText(6975), round);
    PosRoundCheck->setEnabled(false);
    rl->addWidget(RoundCheck);
    rl->addWidget(RoundCombo);
    rl->addWidget(PosRoundCheck);
    rl->addStretch();
    grid->addWidget(round, 3, 1);

    auto* pg = new QGroupBox(MacroText(6974), this);
    auto* pl = new QVBoxLayout(pg);
    PreviewLbl = new QLabel(pg);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setAlignment(Qt::AlignCenter);
    PreviewLbl->setWordWrap(true);
    pl->addWidget(PreviewLbl);
    grid->addWidget(pg, 4, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKBtn = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    refreshSamples();
    connect(FormatList, &QListWidget::itemClicked, this, [this] { rebuild(true); });
    for (QSpinBox* s : {DtShEdit, TimeShEdit})
        connect(s, &QSpinBox::valueChanged, this, [this] { rebuild(false); });
    for (QComboBox* c : {DtShCombo, TimeShCombo, RoundCombo})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { rebuild(false); });
    connect(PosRoundCheck, &QCheckBox::toggled, this, [this] { rebuild(false); });
    connect(RoundCheck, &QCheckBox::toggled, this, [this](bool on) {
        PosRoundCheck->setEnabled(on);
        rebuild(false);
    });
    connect(FormatEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!m_skipParse)
            readBack(t);
        preview();
    });
}

void TDateTimeForm::refreshSamples()
{
    const int row = FormatList->currentRow();
    FormatList->clear();
    for (const Preset& p : kPresets) {
        QString text = engineFormat(QString::fromLatin1(p.text), Now());
        if (p.descriptionId >= 0)
            text += QStringLiteral(" (") + MacroText(p.descriptionId) + QLatin1Char(')');
        FormatList->addItem(text);
    }
    FormatList->setCurrentRow(row);
}

QList<int> TDateTimeForm::shiftState() const
{
    return {DtShEdit->value(), DtShCombo->currentIndex(), TimeShEdit->value(), TimeShCombo->currentIndex()};
}

QList<int> TDateTimeForm::roundState() const
{
    return {RoundCheck->isChecked(), RoundCombo->currentData().toInt(), PosRoundCheck->isChecked()};
}

void TDateTimeForm::rebuild(bool fromList)
{
    if (m_skipParse)
        return;
    if (fromList) {
        const int row = qMax(0, FormatList->currentRow());
        m_lastFormat = QString::fromLatin1(kPresets[row].text);
    }
    QString shift;
    if (DtShEdit->value() || TimeShEdit->value()) {
        shift = QStringLiteral("-s ");
        if (DtShEdit->value())
            shift += QString::number(DtShEdit->value()) + QLatin1Char(kDateUnits[qMax(0, DtShCombo->currentIndex())]);
        if (TimeShEdit->value())
            shift += QString::number(TimeShEdit->value()) + QLatin1Char(kTimeUnits[qMax(0, TimeShCombo->currentIndex())]);
    }
    QString round;
    if (RoundCheck->isChecked()) {
        round = QStringLiteral("-r");
        if (PosRoundCheck->isChecked())
            round += QLatin1Char('p');
        if (RoundCombo->currentIndex() >= 0)
            round += QLatin1Char(' ') + QString::number(RoundCombo->currentData().toInt());
    }
    // The options in the order they were read; one whose controls did not
    // change is written exactly as it stood.
    QString t = m_prefix;
    auto add = [&t](const QString& part, const QString& blanksAfter = QString()) {
        if (part.isEmpty())
            return;
        if (!t.isEmpty())
            t += QLatin1Char(' ');
        t += part + blanksAfter;
    };
    const QString parts[] = {m_lastFormat, shift, round}; // by DateSegment::Kind
    const bool unchanged[] = {m_lastFormat == m_readFormat, shiftState() == m_readShift, roundState() == m_readRound};
    bool present[] = {false, false, false};
    for (const DateSegment& s : m_segments) {
        if (s.kind == DateSegment::Other) {
            t += s.raw;
            continue;
        }
        present[s.kind] = true;
        if (unchanged[s.kind])
            t += s.raw;
        else
            add(parts[s.kind], TrailingBlanks(s.raw));
    }
    for (int k : {DateSegment::Format, DateSegment::Shift, DateSegment::Round})
        if (!present[k])
            add(parts[k]);
    m_skipParse = true;
    FormatEdit->setText(t);
    m_skipParse = false;
    preview();
}

void TDateTimeForm::setRoundStep(int minutes)
{
    int row = RoundCombo->findData(minutes);
    if (row < 0) {
        // A step the engine rounds to but the list does not offer: kept as a row of its own.
        RoundCombo->addItem(MacroText(7014).replace(QLatin1String("%d"), QString::number(minutes)), minutes);
        row = RoundCombo->count() - 1;
    }
    RoundCombo->setCurrentIndex(row);
}

void TDateTimeForm::readBack(const QString& text)
{
    // The engine's own option words, with their blanks: a format such as
    // "yyyy-mm-dd" is not cut at "-dd".
    MacroOptionScanner o({" -f", " -s", " -d", " -w", "-rp", " -r", "-value"},
                         MacroOptionScanner::LeadingBlank | MacroOptionScanner::Guarded);
    enum { F, S, D, W, RP, R, VALUE };
    o.scan(text);
    const QList<MacroOptionScanner::Occurrence>& occ = o.occurrences();
    m_prefix = occ.isEmpty() ? text : text.left(occ.first().start);
    // The leftmost of -f, -d and -w is what the engine reads last and uses;
    // of -r and -rp likewise.
    int format = -1;
    for (int w : {F, D, W})
        if (o.has(w) && (format < 0 || o.position(w) < o.position(format)))
            format = w;
    const int round = o.has(RP) && (!o.has(R) || o.position(RP) < o.position(R)) ? RP : o.has(R) ? R : -1;
    m_segments.clear();
    for (int k = 0; k < occ.size(); ++k) {
        const int end = k + 1 < occ.size() ? occ[k + 1].start : int(text.size());
        DateSegment s{DateSegment::Other, text.mid(occ[k].start, end - occ[k].start)};
        if (!occ[k].superseded) {
            if (occ[k].word == format)
                s.kind = DateSegment::Format;
            else if (occ[k].word == S)
                s.kind = DateSegment::Shift;
            else if (occ[k].word == round)
                s.kind = DateSegment::Round;
        }
        m_segments << s;
    }
    if (format >= 0) {
        m_lastFormat = format == F ? QStringLiteral("-f ") + o.value(F) : format == D ? QStringLiteral("-d") : QStringLiteral("-w");
        int row = -1;
        for (int i = 0; i < int(std::size(kPresets)); ++i)
            if (m_lastFormat.compare(QLatin1String(kPresets[i].text), Qt::CaseInsensitive) == 0)
                row = i;
        FormatList->setCurrentRow(row);
    }
    m_readFormat = m_lastFormat;
    m_skipParse = true;
    DtShEdit->setValue(0);
    TimeShEdit->setValue(0);
    if (o.has(S)) {
        const QString v = o.value(S);
        int i = 0;
        while (i < v.size()) {
            const int start = i;
            while (i < v.size() && (v.at(i) == QLatin1Char('+') || v.at(i) == QLatin1Char('-') || v.at(i).isDigit()))
                ++i;
            if (i >= v.size())
                break;
            const QChar unit = v.at(i++);
            qint64 n = 0;
            if (i - 1 == start || !macro::MacroStrToInt(v.mid(start, i - 1 - start), n))
                continue;
            const int dateRow = QByteArray(kDateUnits, 5).indexOf(char(unit.unicode()));
            const int timeRow = QByteArray(kTimeUnits, 3).indexOf(char(unit.unicode()));
            if (timeRow >= 0) {
                TimeShCombo->setCurrentIndex(timeRow);
                TimeShEdit->setValue(int(n));
            } else {
                DtShCombo->setCurrentIndex(qMax(0, dateRow));
                DtShEdit->setValue(int(n));
            }
        }
    }
    qint64 n = 0;
    if (round >= 0 && macro::MacroStrToInt(o.value(round), n) && n > 0 && n <= 24 * 60) {
        RoundCheck->setChecked(true);
        PosRoundCheck->setEnabled(true);
        setRoundStep(int(n));
        PosRoundCheck->setChecked(round == RP);
    } else {
        RoundCheck->setChecked(false);
        PosRoundCheck->setChecked(false);
        PosRoundCheck->setEnabled(false);
    }
    m_readShift = shiftState();
    m_readRound = roundState();
    m_skipParse = false;
}

void TDateTimeForm::preview() { PreviewLbl->setText(engineFormat(FormatEdit->text(), Now())); }

QString TDateTimeForm::GetParameters() { return FormatEdit->text(); }

void TDateTimeForm::SetParameters(const QString& options)
{
    if (options.isEmpty()) {
        FormatList->setCurrentRow(0);
        rebuild(true);
        return;
    }
    readBack(options);
    rebuild(false);
}

} // namespace macrodialogs
