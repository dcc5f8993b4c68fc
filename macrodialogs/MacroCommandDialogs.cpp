#include "macrodialogs/MacroCommandDialogs.h"

#include "engine/KeyCommand.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/Macros.h"
#include "foundation/SecretStore.h"
#include "platform/Platform.h"
#include "macrodialogs/MacroOptionScanner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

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
    } else if (row.dialogClass == QLatin1String("TUrlForm"))
        d = std::make_unique<TUrlForm>(parent);
    else if (row.dialogClass == QLatin1String("TSimKeyForm") || row.dialogClass == QLatin1String("TSimMouseForm"))
        d = std::make_unique<TSimKeyForm>(row.dialogClass == QLatin1String("TSimMouseForm"), parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgTwitter"))
        d = std::make_unique<TMacroServiceDialog>(row.dialogClass, QStringLiteral("twitter"), parent);
    else if (row.dialogClass == QLatin1String("TMacroDlgBitly"))
        d = std::make_unique<TMacroServiceDialog>(row.dialogClass, QStringLiteral("bitly"), parent);
    else if (const MacroDialogTable* t = MacroTableFor(row.dialogClass))
        d = std::make_unique<TMacroTableDialog>(*t, parent);
    else
        d = std::make_unique<TMacroTableDialog>(*MacroTableFor(QStringLiteral("TRawOptionsDialog")), parent);
    if (row.dialogClass == QLatin1String("TFocusForm"))
        FillWindowTitles(static_cast<QComboBox*>(static_cast<TMacroTableDialog*>(d.get())->field(0)));
    d->commandIndex = index;
    d->Editor = const_cast<TMacroCommandDialogs*>(this);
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
    const QString typed = combo->currentText();
    combo->clear();
    combo->addItems(titles);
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
}

void TUrlForm::SetParameters(const QString& options)
{
    TMacroTableDialog::SetParameters(options);
    m_read = fieldValue(0);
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
    for (int id : {6978, 6977, 6976})
        RoundCombo->addItem(MacroText(id));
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

void TDateTimeForm::rebuild(bool fromList)
{
    if (m_skipParse)
        return;
    if (fromList) {
        const int row = qMax(0, FormatList->currentRow());
        m_lastFormat = QString::fromLatin1(kPresets[row].text);
    }
    QString t = m_prefix + m_lastFormat;
    auto add = [&t](const QString& part) {
        if (!t.isEmpty())
            t += QLatin1Char(' ');
        t += part;
    };
    if (DtShEdit->value() || TimeShEdit->value()) {
        QString s = QStringLiteral("-s ");
        if (DtShEdit->value())
            s += QString::number(DtShEdit->value()) + QLatin1Char(kDateUnits[qMax(0, DtShCombo->currentIndex())]);
        if (TimeShEdit->value())
            s += QString::number(TimeShEdit->value()) + QLatin1Char(kTimeUnits[qMax(0, TimeShCombo->currentIndex())]);
        add(s);
    }
    if (RoundCheck->isChecked()) {
        QString r = QStringLiteral("-r");
        if (PosRoundCheck->isChecked())
            r += QLatin1Char('p');
        static const char* const minutes[] = {" 15", " 30", " 60"};
        if (RoundCombo->currentIndex() >= 0)
            r += QLatin1String(minutes[RoundCombo->currentIndex()]);
        add(r);
    }
    if (!m_extra.isEmpty())
        add(m_extra);
    m_skipParse = true;
    FormatEdit->setText(t);
    m_skipParse = false;
    preview();
}

void TDateTimeForm::readBack(const QString& text)
{
    // The engine's own option words, with their blanks: a format such as
    // "yyyy-mm-dd" is not cut at "-dd".
    MacroOptionScanner o({" -f", " -s", " -d", " -w", "-rp", " -r", "-value"},
                         MacroOptionScanner::LeadingBlank | MacroOptionScanner::Guarded);
    enum { F, S, D, W, RP, R, VALUE };
    QString free = o.scan(text);
    m_prefix = free.trimmed().isEmpty() ? QString() : free.trimmed() + QLatin1Char(' ');
    m_extra = o.has(VALUE) ? QStringLiteral("-value ") + o.value(VALUE) : QString();
    if (o.has(F) || o.has(D) || o.has(W)) {
        // The leftmost of them is what the engine reads last and uses.
        int best = -1;
        for (int w : {F, D, W})
            if (o.has(w) && (best < 0 || o.position(w) < o.position(best)))
                best = w;
        m_lastFormat = best == F ? QStringLiteral("-f ") + o.value(F) : best == D ? QStringLiteral("-d") : QStringLiteral("-w");
        int row = -1;
        for (int i = 0; i < int(std::size(kPresets)); ++i)
            if (m_lastFormat.compare(QLatin1String(kPresets[i].text), Qt::CaseInsensitive) == 0)
                row = i;
        FormatList->setCurrentRow(row);
    }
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
    const bool rp = o.has(RP) && (!o.has(R) || o.position(RP) < o.position(R));
    if (o.has(RP) || o.has(R)) {
        qint64 n = 0;
        macro::MacroStrToInt(rp ? o.value(RP) : o.value(R), n);
        RoundCheck->setChecked(n > 14);
        PosRoundCheck->setEnabled(n > 14);
        if (n > 14)
            RoundCombo->setCurrentIndex(n < 30 ? 0 : n < 60 ? 1 : 2);
        PosRoundCheck->setChecked(rp);
    } else {
        RoundCheck->setChecked(false);
        PosRoundCheck->setChecked(false);
        PosRoundCheck->setEnabled(false);
    }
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
