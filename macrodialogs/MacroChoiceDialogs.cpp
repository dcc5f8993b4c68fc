// The editor dialogs whose options are a choice among fixed values: copy or
// paste, the paste method, the translation's languages and the directory
// attribute. Each shows the choice in words and writes the engine's value
// into the table field it covers, so what the user did not touch is written
// back exactly as it was read.
#include "macrodialogs/MacroCommandDialogs.h"

#include "engine/macro/MacroMenu.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace macrodialogs {

namespace {

// A group box holding radio buttons, one per caption, the first checked.
QGroupBox* radioGroup(QWidget* parent, const char* name, const QString& title, const QList<int>& captions,
                      QList<QRadioButton*>& radios)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* lay = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int id : captions) {
        auto* r = new QRadioButton(MacroText(id), box);
        group->addButton(r);
        lay->addWidget(r);
        radios << r;
    }
    radios.first()->setChecked(true);
    return box;
}

} // namespace

// ---- copy or paste ----

ClipboardForm::ClipboardForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TClipboardForm")), parent)
{
    QList<QRadioButton*> radios;
    QGroupBox* box = radioGroup(this, "ActGroup", MacroText(7492), {7493, 7494}, radios);
    CopyRadio = radios[0];
    PasteRadio = radios[1];
    CopyRadio->setObjectName(QStringLiteral("CopyRadio"));
    PasteRadio->setObjectName(QStringLiteral("PasteRadio"));
    coverField(0, QString(), box);
    for (QRadioButton* r : radios)
        connect(r, &QRadioButton::toggled, this, [this] { writeControls(); });
    writeControls();
}

void ClipboardForm::writeControls()
{
    if (m_reading)
        return;
    const QString value = CopyRadio->isChecked() ? QStringLiteral("-copy") : QStringLiteral("-paste");
    // The case it was written in stays while the choice is the same.
    if (fieldValue(0).trimmed().compare(value, Qt::CaseInsensitive) != 0)
        setFieldValue(0, value);
}

void ClipboardForm::SetParameters(const QString& options)
{
    m_reading = true;
    if (options.trimmed().isEmpty()) {
        // A new command: Copy, as the dialog opens.
        MacroTableDialog::SetParameters(QString());
        m_reading = false;
        writeControls();
        return;
    }
    MacroTableDialog::SetParameters(options);
    const bool copy = options.trimmed().compare(QLatin1String("-copy"), Qt::CaseInsensitive) == 0;
    (copy ? CopyRadio : PasteRadio)->setChecked(true);
    m_reading = false;
    if (!copy && options.trimmed().compare(QLatin1String("-paste"), Qt::CaseInsensitive) != 0)
        writeControls(); // anything else is written as the Paste it reads as
}

// ---- paste method and key delay ----

namespace {
constexpr int kPasteSpeed = 0;
constexpr int kPasteMethod = 1;
} // namespace

PasteOptionsForm::PasteOptionsForm(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TPasteOptsForm")), parent)
{
    QList<QRadioButton*> radios;
    QGroupBox* box = radioGroup(this, "ActGroup", MacroText(7495), {7498, 7496, 7497}, radios);
    AutoRadio = radios[0];
    KeyRadio = radios[1];
    ClipRadio = radios[2];
    AutoRadio->setObjectName(QStringLiteral("AutoRadio"));
    KeyRadio->setObjectName(QStringLiteral("KeyRadio"));
    ClipRadio->setObjectName(QStringLiteral("ClipRadio"));
    DelayEdit = new QSpinBox(this);
    DelayEdit->setObjectName(QStringLiteral("DelayEdit"));
    DelayEdit->setRange(0, 500);
    coverField(kPasteMethod, QString(), box);
    coverField(kPasteSpeed, MacroText(7467), DelayEdit);
    for (QRadioButton* r : radios)
        connect(r, &QRadioButton::toggled, this, [this] { writeControls(); });
    connect(DelayEdit, &QSpinBox::valueChanged, this, [this] { writeControls(); });
}

void PasteOptionsForm::writeControls()
{
    if (m_reading)
        return;
    const QString method = KeyRadio->isChecked() ? QStringLiteral("kbk")
        : ClipRadio->isChecked()                 ? QStringLiteral("cb")
                                                 : QString();
    if (fieldValue(kPasteMethod).trimmed().compare(method, Qt::CaseInsensitive) != 0)
        setFieldValue(kPasteMethod, method);
    const QString delay = DelayEdit->value() > 0 ? QString::number(DelayEdit->value()) : QString();
    if (fieldValue(kPasteSpeed).trimmed() != delay)
        setFieldValue(kPasteSpeed, delay);
}

void PasteOptionsForm::SetParameters(const QString& options)
{
    m_reading = true;
    MacroTableDialog::SetParameters(options);
    const QString method = fieldValue(kPasteMethod).trimmed();
    if (method.compare(QLatin1String("kbk"), Qt::CaseInsensitive) == 0)
        KeyRadio->setChecked(true);
    else if (method.compare(QLatin1String("cb"), Qt::CaseInsensitive) == 0)
        ClipRadio->setChecked(true);
    else
        AutoRadio->setChecked(true);
    // A value that is no number (a nested command) stays written until the
    // user sets a delay.
    DelayEdit->setValue(fieldValue(kPasteSpeed).trimmed().toInt());
    m_reading = false;
}

// ---- DDE ----

DDEForm::DDEForm(bool macroCommand, const QString& itemLabel, QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TDDEForm")), parent)
{
    QWidget* shown = fieldFor(macroCommand ? QStringLiteral("-macro") : QStringLiteral("-item"));
    fieldsLayout()->setRowVisible(fieldFor(macroCommand ? QStringLiteral("-item") : QStringLiteral("-macro")), false);
    if (!itemLabel.isEmpty())
        if (auto* label = qobject_cast<QLabel*>(fieldsLayout()->labelForField(shown)))
            label->setText(itemLabel);
}

// ---- translation ----

namespace {
constexpr int kTranslateFrom = 1;
constexpr int kTranslateTo = 2;

struct Language {
    const char* name;
    const char* code;
};
// In list order; the names are those the languages are known by.
const Language kLanguages[] = {{"Chinese", "zh"}, {"Dutch", "nl"},    {"English", "en"}, {"French", "fr"},
                               {"German", "de"},  {"Italian", "it"},  {"Japanese", "ja"}, {"Polish", "pl"},
                               {"Russian", "ru"}, {"Serbien", "sr"},  {"Spanish", "es"}, {"Ukrainian", "uk"}};
} // namespace

const QStringList& MacroDialogTranslate::LanguageCodes()
{
    static const QStringList codes = [] {
        QStringList c;
        for (const Language& l : kLanguages)
            c << QString::fromLatin1(l.code);
        return c;
    }();
    return codes;
}

MacroDialogTranslate::MacroDialogTranslate(QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TMacroDlgTranslate")), parent)
{
    FromEdit = new QComboBox(this);
    FromEdit->setObjectName(QStringLiteral("FromEdit"));
    ToEdit = new QComboBox(this);
    ToEdit->setObjectName(QStringLiteral("ToEdit"));
    FromEdit->addItem(MacroText(1855));
    for (const Language& l : kLanguages) {
        FromEdit->addItem(QString::fromLatin1(l.name));
        ToEdit->addItem(QString::fromLatin1(l.name));
    }
    FromEdit->setCurrentIndex(0);
    ToEdit->setCurrentIndex(int(LanguageCodes().indexOf(QStringLiteral("en"))));
    coverField(kTranslateFrom, MacroText(7479), FromEdit);
    coverField(kTranslateTo, MacroText(7480), ToEdit);
    connect(FromEdit, &QComboBox::currentIndexChanged, this, [this] { writeControls(); });
    connect(ToEdit, &QComboBox::currentIndexChanged, this, [this] { writeControls(); });
    writeControls();
}

void MacroDialogTranslate::writeControls()
{
    if (m_reading)
        return;
    const QString from = FromEdit->currentIndex() > 0 ? LanguageCodes().value(FromEdit->currentIndex() - 1) : QString();
    const QString to = LanguageCodes().value(ToEdit->currentIndex());
    // A code read in capitals ("DE") stays as written while it is chosen.
    if (fieldValue(kTranslateFrom).trimmed().compare(from, Qt::CaseInsensitive) != 0)
        setFieldValue(kTranslateFrom, from);
    if (fieldValue(kTranslateTo).trimmed().compare(to, Qt::CaseInsensitive) != 0)
        setFieldValue(kTranslateTo, to);
}

void MacroDialogTranslate::SetParameters(const QString& options)
{
    m_reading = true;
    MacroTableDialog::SetParameters(options);
    const auto select = [](QComboBox* combo, const QString& value, int offset) {
        const int i = int(LanguageCodes().indexOf(value.trimmed().toLower()));
        if (i >= 0)
            combo->setCurrentIndex(i + offset);
        return i >= 0;
    };
    const bool fromKnown = select(FromEdit, fieldValue(kTranslateFrom), 1);
    const bool toKnown = select(ToEdit, fieldValue(kTranslateTo), 0);
    m_reading = false;
    // A code the list does not hold is kept as written; a missing one is the
    // shown choice.
    if ((fromKnown || fieldValue(kTranslateFrom).trimmed().isEmpty())
        && (toKnown || fieldValue(kTranslateTo).trimmed().isEmpty()))
        writeControls();
}

// ---- directory attribute ----

LDAPForm::LDAPForm(std::function<std::shared_ptr<macro::ServiceJob>(const QString&)> lookup, QWidget* parent)
    : MacroTableDialog(*MacroTableFor(QStringLiteral("TLDAPForm")), parent)
    , m_lookup(std::move(lookup))
{
    ParamCombo = static_cast<QComboBox*>(field(0));
    ParamCombo->setObjectName(QStringLiteral("ParamCombo"));
    ParamCombo->clear();
    // The captions in the list; the last attribute (none) is not offered.
    for (int i = 0; i + 1 < macro::GetLdapAttributeCount(); ++i)
        ParamCombo->addItem(MacroText(macro::GetLdapAttributeCaptionId(i)));
    ParamCombo->setCurrentIndex(-1);
    ParamCombo->setEditText(QString());
    if (QLabel* label = qobject_cast<QLabel*>(fieldsLayout()->labelForField(ParamCombo)))
        label->setText(MacroText(7486));
    // A chosen caption becomes its attribute name in the field.
    connect(ParamCombo, &QComboBox::activated, this, [this](int index) {
        ParamCombo->setEditText(macro::GetLdapAttributeName(index));
    });
    PreviewLbl = new QLabel(this);
    PreviewLbl->setObjectName(QStringLiteral("PreviewLbl"));
    PreviewLbl->setWordWrap(true);
    PreviewLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fieldsLayout()->addRow(MacroText(7404), PreviewLbl);
    m_poll = new QTimer(this);
    m_poll->setInterval(50);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (!m_job || !m_job->finished())
            return;
        m_poll->stop();
        PreviewLbl->setText(m_job->errorId() == 0 ? m_job->value() : QString());
        m_job.reset();
    });
    connect(ParamCombo, &QComboBox::editTextChanged, this, [this] { preview(); });
}

LDAPForm::~LDAPForm()
{
    if (m_job)
        m_job->cancel();
}

void LDAPForm::SetParameters(const QString& options)
{
    MacroTableDialog::SetParameters(options.trimmed().isEmpty() ? QString() : options);
    preview();
}

void LDAPForm::preview()
{
    // The look-up runs beside the dialog; a new text drops the one under way.
    if (m_job) {
        m_job->cancel();
        m_job.reset();
    }
    m_poll->stop();
    PreviewLbl->clear();
    const QString attribute = ParamCombo->currentText().trimmed();
    if (attribute.isEmpty() || !m_lookup)
        return;
    m_job = m_lookup(attribute);
    if (m_job)
        m_poll->start();
}

} // namespace macrodialogs
