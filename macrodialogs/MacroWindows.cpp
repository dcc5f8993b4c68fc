/*
 * Implements the macro run-time dialogs and MacroWindows, which builds each one, places it and
 * turns its result into the optional answers of the macro user interface. Every window goes
 * through runModal. It places the window with MacroPlacement when Scene is set and calls OnShow
 * and OnOpen. It then runs the window, calls OnHide and stores or clears the saved position.
 * Formular builds one widget per FormSpec field and keeps them in m_controls by field index, where
 * stateOf reads them for values and for the OK button. EscapeWatch watches application-wide input
 * so an Escape the user pressed can be told apart from a button answer.
 */
#include "macrodialogs/MacroWindows.h"

#include "components/ScreenFit.h"
#include "components/TextPaste.h"
#include "components/WebLinks.h"
#include "macrodialogs/MacroInsertDialog.h"
#include "ui_CalendarDialog.h"
#include "ui_Formular.h"
#include "ui_InputForm.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QButtonGroup>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace macrodialogs {

namespace {

// Changing window flags hides a shown widget, so it is shown again only if it was visible before.
void setOnTop(QWidget* w, bool on)
{
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        w->show();
}

bool isCtrlEnter(QKeyEvent* e)
{
    // Return or keypad Enter with Ctrl held; other modifiers may be held as well.
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier);
}

// Whether the last key or button the user pressed at a dialog was an Escape
// its own window took: a menu's or a drop-down list's Escape goes to a
// window of their own and does not count. QMessageBox answers Escape with
// its single button or its No, and QFileDialog with its Cancel; a macro
// tells the user's Escape apart from them by this.
class EscapeWatch : public QObject {
public:
    // Filters events of every object in the application for as long as it lives, so it must exist
    // before the dialog runs.
    explicit EscapeWatch(QDialog* dialog) : m_dialog(dialog) { qApp->installEventFilter(this); }
    bool closedByEscape() const { return m_escape; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        // Each key or mouse press overwrites the flag, so only the last press counts; a click
        // after an Escape clears it.
        if ((t == QEvent::KeyPress || t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
            && watched->isWidgetType()) {
            m_escape = t == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                       && static_cast<QWidget*>(watched)->window() == m_dialog;
        }
        // Never consumes: events still reach their targets.
        return false;
    }

private:
    // Not owned; compared against the window of each pressed widget.
    QDialog* m_dialog;
    bool m_escape = false;
};

// An editable drop-down's inline completion: the rest of an item, selected
// after what the user typed.
bool showsInlineCompletion(const QComboBox* combo)
{
    // A drop-down that is not editable, has no completer, uses another completion mode or has no
    // selection shows no inline completion.
    const QLineEdit* edit = combo->lineEdit();
    const QCompleter* completer = combo->completer();
    if (!edit || !completer || completer->completionMode() != QCompleter::InlineCompletion || !edit->hasSelectedText())
        return false;
    const QString text = edit->text();
    // The selection must run to the end and start after at least one typed character, and the
    // typed part must equal the completion prefix ignoring case. Example: typed "Ber" shown as
    // "Berlin", selected 3 to 6, prefix "Ber".
    return edit->selectionEnd() == text.size() && edit->selectionStart() > 0
           && completer->completionPrefix().compare(text.left(edit->selectionStart()), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- input window ----

InputForm::InputForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::InputForm>())
{
    ui->setupUi(this);
    // The memo's keys pass through eventFilter first, so Enter and Escape can end the dialog
    // before the editor takes them.
    ui->InputMemo->installEventFilter(this);
    // Checked before toggled is connected, so no signal fires here; the stay-on-top state is
    // applied below.
    ui->OnTopCheck->setChecked(true);
    connect(ui->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->SpeedButton1, &QToolButton::clicked, ui->InputMemo, &QPlainTextEdit::paste);
    connect(ui->OnTopCheck, &QCheckBox::toggled, this, &InputForm::SetStayOnTop);
    // A single line takes no line breaks, also not from a paste.
    connect(ui->InputMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_single)
            return;
        const QString t = ui->InputMemo->toPlainText();
        if (t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'))) {
            QString one = t;
            one.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            // setPlainText fires textChanged again, but the text then has no breaks, so the
            // handler stops. Example: "ab\ncd" becomes "abcd". The cursor is moved to the end
            // because setPlainText resets it.
            ui->InputMemo->setPlainText(one);
            ui->InputMemo->moveCursor(QTextCursor::End);
        }
    });
    SetStayOnTop(true);
    // Starts in multi-line mode.
    SetMode(false);
}

InputForm::~InputForm() = default;

void InputForm::SetMode(bool single)
{
    m_single = single;
    const int line = ui->InputMemo->fontMetrics().lineSpacing();
    ui->InputMemo->setLineWrapMode(single ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    ui->InputMemo->setVerticalScrollBarPolicy(single ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    ui->InputMemo->setHorizontalScrollBarPolicy(single ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (single) {
        // One line of the memo's font plus 12 px; multi-line mode allows at least five lines.
        ui->InputMemo->setFixedHeight(line + 12);
    } else {
        ui->InputMemo->setMinimumHeight(line * 5 + 12);
        // Lifts the fixed height a previous single-line mode left behind.
        ui->InputMemo->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    adjustSize();
    // After adjustSize, single-line mode pins the dialog to its current height so it cannot be
    // stretched taller.
    setMaximumHeight(single ? height() : QWIDGETSIZE_MAX);
}

QPlainTextEdit* InputForm::InputMemo() const { return ui->InputMemo; }
QCheckBox* InputForm::SavePosCheck() const { return ui->SavePosCheck; }
QCheckBox* InputForm::OnTopCheck() const { return ui->OnTopCheck; }
void InputForm::SetStayOnTop(bool on) { setOnTop(this, on); }

bool InputForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->InputMemo && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // Ctrl+Enter accepts in both modes; plain Enter accepts only a single line, and in
        // multi-line mode it reaches the editor as a line break.
        if (isCtrlEnter(e) || (enter && m_single)) {
            accept();
            return true;
        }
        // Escape in the memo is consumed here and cancels.
        if (e->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- calendar ----

CalendarDialog::CalendarDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::CalendarDialog>())
{
    ui->setupUi(this);
    connect(ui->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click (or Enter) on a day chooses it; paging to another
    // month chooses nothing.
    connect(ui->Calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    // A single click copies the day into the manual field in the locale's short format.
    connect(ui->Calendar, &QCalendarWidget::clicked, this,
            [this](const QDate& d) { ui->DateEdit->setText(QLocale().toString(d, QLocale::ShortFormat)); });
    // A typed date that does not read is ignored.
    connect(ui->DateEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
        // textEdited fires only for the user's typing, not for setText, so the two handlers do not
        // feed each other.
        const QDate d = QLocale().toDate(t, QLocale::ShortFormat);
        if (d.isValid())
            ui->Calendar->setSelectedDate(d);
    });
    // The manual date field is hidden until a request asks for it.
    SetShowManual(false);
    // The year field, opened by a click on the year, stays open while its
    // own context menu is up: its Escape then closes the menu, the next one
    // the field, and only a third the calendar.
    if (auto* year = ui->Calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit")))
        year->installEventFilter(this);
}

// Only focus losses caused by a popup, and only on the object named like the calendar's year
// field, are swallowed; all other events pass.
bool CalendarDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The calendar ends the year's editing when the field loses the focus,
    // to its own menu too.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason
        && watched->objectName() == QLatin1String("qt_calendar_yearedit"))
        return true;
    return QDialog::eventFilter(watched, event);
}

CalendarDialog::~CalendarDialog() = default;
QDate CalendarDialog::SelectedDate() const { return ui->Calendar->selectedDate(); }
void CalendarDialog::SetSelectedDate(const QDate& d)
{
    // Sets both the calendar and the manual field, so they show the same date.
    ui->Calendar->setSelectedDate(d);
    ui->DateEdit->setText(QLocale().toString(d, QLocale::ShortFormat));
}
void CalendarDialog::SetShowManual(bool show) { ui->DateEdit->setVisible(show); }
QCalendarWidget* CalendarDialog::Calendar() const { return ui->Calendar; }
QLineEdit* CalendarDialog::DateEdit() const { return ui->DateEdit; }
QCheckBox* CalendarDialog::SavePosCheck() const { return ui->SavePosCheck; }

// ---- fill-in form ----

Formular::Formular(const macro::FormSpec& spec, QWidget* parent)
    : QDialog(parent), m_spec(spec), ui(std::make_unique<Ui::Formular>())
{
    ui->setupUi(this);
    setWindowTitle(spec.caption);
    connect(ui->Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->OnTopCheck, &QCheckBox::toggled, this, [this](bool on) { setOnTop(this, on); });
    // Runs after build because it reads m_controls; a required field that starts empty leaves OK
    // disabled from the start.
    build();
    UpdateOkButton();
}

Formular::~Formular() = default;

void Formular::build()
{
    using namespace macro;
    constexpr int margin = 12;
    auto* box = new QVBoxLayout(ui->Fields);
    box->setContentsMargins(margin, margin, margin, margin);
    box->setSpacing(margin / 2);
    // A spec without a positive width gets 428 px; fields then get 428 - 24 = 404 px.
    const int clientWidth = m_spec.clientWidth > 0 ? m_spec.clientWidth : 428;
    const int fieldWidth = clientWidth - 2 * margin;
    QWidget* first = nullptr;
    for (int i = 0; i < m_spec.fields.size(); ++i) {
        const FormField& f = m_spec.fields[i];
        // A shared field reuses an earlier field's control, so m_controls keeps exactly one entry
        // per field and position equals field index. sharedWith must name an earlier field.
        if (f.sharedWith >= 0) {
            m_controls << m_controls[f.sharedWith];
            continue;
        }
        // Lines, memos and drop-downs get their caption as a label above them; a check box or
        // radio group shows its caption itself.
        if ((f.type == FieldLine || f.type == FieldMemo || f.type == FieldCombo) && !f.caption.isEmpty()) {
            auto* label = new QLabel(f.caption, ui->Fields);
            label->setWordWrap(true);
            label->setToolTip(f.hint);
            box->addWidget(label);
        }
        QWidget* w = nullptr;
        switch (f.type) {
        case FieldText: {
            auto* label = new QLabel(ui->Fields);
            label->setWordWrap(true);
            if (f.link.isEmpty()) {
                label->setText(f.caption);
            } else {
                // Link and caption are both HTML-escaped; an empty caption shows the link itself.
                // Activation goes through OpenWebLink.
                label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                   .arg(f.link.toHtmlEscaped(), (f.caption.isEmpty() ? f.link : f.caption).toHtmlEscaped()));
                connect(label, &QLabel::linkActivated, label, [](const QString& l) { OpenWebLink(l); });
            }
            w = label;
            break;
        }
        case FieldSeparator: {
            auto* line = new QFrame(ui->Fields);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            w = line;
            break;
        }
        case FieldLine: {
            auto* edit = new QLineEdit(ui->Fields);
            // A negative maxChars keeps the whole default. Zero empties the default but sets no
            // length limit, since setMaxLength runs only for positive values.
            edit->setText(f.maxChars >= 0 ? f.defaultText.left(f.maxChars) : f.defaultText);
            if (f.maxChars > 0)
                edit->setMaxLength(f.maxChars);
            if (f.hidden)
                edit->setEchoMode(QLineEdit::Password);
            connect(edit, &QLineEdit::textChanged, this, &Formular::UpdateOkButton);
            w = edit;
            break;
        }
        case FieldMemo: {
            auto* memo = new PlainTextField(ui->Fields);
            memo->setPlainText(f.maxChars >= 0 ? f.defaultText.left(f.maxChars) : f.defaultText);
            if (f.maxChars > 0)
                LimitPlainText(memo, f.maxChars);
            memo->setFixedHeight(120);
            // Tab moves to the next field instead of inserting a tab character.
            memo->setTabChangesFocus(true);
            connect(memo, &QPlainTextEdit::textChanged, this, &Formular::UpdateOkButton);
            w = memo;
            break;
        }
        case FieldCheck: {
            auto* check = new QCheckBox(f.caption, ui->Fields);
            // Checked only when the trimmed default reads "true" in any letter case.
            check->setChecked(f.defaultText.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            connect(check, &QCheckBox::toggled, this, &Formular::UpdateOkButton);
            w = check;
            break;
        }
        case FieldRadio: {
            auto* group = new QGroupBox(f.caption, ui->Fields);
            auto* gl = new QVBoxLayout(group);
            auto* buttons = new QButtonGroup(group);
            bool ok = false;
            // The default text is the index of the radio to check; a value that is not a number,
            // or is out of range, checks none. Each button's group id is its position.
            const int def = f.defaultText.trimmed().toInt(&ok);
            for (int k = 0; k < f.items.size(); ++k) {
                auto* rb = new QRadioButton(f.items[k], group);
                buttons->addButton(rb, k);
                gl->addWidget(rb);
                if (ok && k == def)
                    rb->setChecked(true);
            }
            w = group;
            break;
        }
        case FieldCombo: {
            auto* combo = new QComboBox(ui->Fields);
            combo->addItems(f.items);
            combo->setEditable(!f.readOnly);
            if (f.readOnly) {
                // A read-only drop-down selects the item whose text equals the default exactly, or
                // nothing when none does.
                combo->setCurrentIndex(f.items.indexOf(f.defaultText));
            } else {
                // An editable drop-down starts with no item chosen and the default as its edit
                // text.
                combo->setCurrentIndex(-1);
                combo->setEditText(f.maxChars >= 0 ? f.defaultText.left(f.maxChars) : f.defaultText);
                if (f.maxChars > 0)
                    combo->lineEdit()->setMaxLength(f.maxChars);
                connect(combo, &QComboBox::editTextChanged, this, &Formular::UpdateOkButton);
                combo->installEventFilter(this); // the drop-down has the focus, its line edit the keys after it
            }
            w = combo;
            break;
        }
        }
        w->setToolTip(f.hint);
        // A negative width takes the common field width; a height applies only when positive.
        w->setFixedWidth(f.width >= 0 ? f.width : fieldWidth);
        if (f.height > 0)
            w->setFixedHeight(f.height);
        box->addWidget(w);
        m_controls << w;
        // Focus goes to the first field whose type is FieldLine or later in the enum's order.
        if (!first && (f.type >= FieldLine))
            first = w;
    }
    // The stretch keeps the fields packed at the top.
    box->addStretch();
    if (first)
        first->setFocus();
    // The form grows with its fields up to the screen; beyond, it scrolls.
    const int wanted = ui->Fields->sizeHint().height() + ui->Panel1->sizeHint().height();
    const QScreen* screen = this->screen();
    // The cap is the screen's available height less 65 px. Example: 1040 px available gives 975,
    // so a wanted 1200 is cut to 975. With no screen the wanted height is used.
    const int cap = screen ? screen->availableGeometry().height() - 25 - 40 : wanted;
    resize(clientWidth, qMin(wanted, cap));
}

macro::FormFieldState Formular::stateOf(int pos) const
{
    macro::FormFieldState s;
    // An out-of-range position yields null, matches no cast and leaves the default state.
    QWidget* w = m_controls.value(pos);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        s.text = e->text();
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        s.text = m->toPlainText();
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        s.checked = c->isChecked();
    else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        // The index is the checked button's position in findChildren order; when none is checked,
        // the state's default index stays.
        const QList<QRadioButton*> rbs = g->findChildren<QRadioButton*>();
        for (int k = 0; k < rbs.size(); ++k)
            if (rbs[k]->isChecked())
                s.index = k;
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        s.text = cb->currentText();
        s.index = cb->currentIndex();
        // Typed text that differs from the chosen item's text clears the index, for example "Berl"
        // over "Berlin".
        if (cb->isEditable() && cb->currentIndex() >= 0 && cb->currentText() != cb->itemText(cb->currentIndex()))
            s.index = -1; // typed over a chosen item
    }
    return s;
}

QString Formular::GetValueByPos(int pos) const
{
    // Positions outside the fields give an empty string.
    if (pos < 0 || pos >= m_controls.size())
        return QString();
    return macro::FormFieldValue(m_spec.fields[pos], stateOf(pos));
}

QWidget* Formular::Control(int pos) const { return m_controls.value(pos); }
bool Formular::OkEnabled() const { return ui->Buttons->button(QDialogButtonBox::Ok)->isEnabled(); }
QCheckBox* Formular::SavePosCheck() const { return ui->SavePosCheck; }
QCheckBox* Formular::OnTopCheck() const { return ui->OnTopCheck; }

void Formular::UpdateOkButton()
{
    bool ok = true;
    // Stops at the first missing field. Shared fields read their shared control.
    for (int i = 0; i < m_spec.fields.size() && ok; ++i)
        ok = !macro::FormFieldMissing(m_spec.fields[i], stateOf(i));
    ui->Buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

bool Formular::eventFilter(QObject* watched, QEvent* event)
{
    // Escape drops a drop-down's inline completion, leaving what was typed,
    // and the form stays.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo && showsInlineCompletion(combo)) {
            QLineEdit* edit = combo->lineEdit();
            // Keeps the text before the selection. Example: "Berlin" selected from 3 becomes
            // "Ber".
            edit->setText(edit->text().left(edit->selectionStart()));
            return true;
        }
    return QDialog::eventFilter(watched, event);
}

void Formular::keyPressEvent(QKeyEvent* e)
{
    // Ctrl+Enter is consumed either way and accepts only while OK is enabled, so the base class
    // never presses the default button for it.
    if (isCtrlEnter(e)) {
        if (OkEnabled())
            accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool IsMacroInputWindow(const QWidget* w)
{
    return qobject_cast<const InputForm*>(w) || qobject_cast<const CalendarDialog*>(w)
           || qobject_cast<const Formular*>(w);
}

QWidget* WaitingMacroWindow()
{
    // The first visible top-level input, calendar or form window; others are skipped.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && IsMacroInputWindow(w))
            return w;
    return nullptr;
}

// ---- the user half of the macro host ----

QString MacroWindows::tr(int id) const { return Translate ? Translate(id) : QString(); }

int MacroWindows::runModal(QDialog* dialog, std::optional<QPoint>* saved, QCheckBox* saveCheck)
{
    // Without Scene there is no placement, and the saved-position check keeps its state.
    if (Scene) {
        dialog->adjustSize();
        // Added to the frame height and also passed on, so the window sits that far above the
        // anchor.
        const int titleHeight = 24;
        bool used = false;
        const QPoint at = m_placement.PlaceMacroWindow(dialog->frameGeometry().size() + QSize(0, titleHeight),
                                                       titleHeight, saved ? *saved : std::nullopt, Scene(), &used);
        dialog->move(at);
        KeepOnScreen(dialog);
        // The check shows whether the saved position was used.
        if (saveCheck)
            saveCheck->setChecked(used);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    // OnShow runs before the window appears, and OnOpen gets the dialog just before exec blocks.
    if (OnShow)
        OnShow();
    if (OnOpen)
        OnOpen(dialog);
    dialog->activateWindow();
    const int result = dialog->exec();
    // Runs whatever the answer was.
    if (OnHide)
        OnHide();
    // After closing: a checked box stores the dialog's position; an unchecked one clears it for
    // the input window and the form.
    if (saved && saveCheck) {
        if (saveCheck->isChecked())
            *saved = dialog->pos();
        else if (qobject_cast<InputForm*>(dialog) || qobject_cast<Formular*>(dialog))
            saved->reset(); // the calendar leaves a saved position as it was
    }
    return result;
}

std::optional<QString> MacroWindows::askInput(const macro::InputRequest& r)
{
    InputForm form;
    form.setWindowTitle(r.caption);
    form.OnTopCheck()->setText(tr(1224));
    form.SavePosCheck()->setText(tr(1217));
    form.SetMode(r.single);
    // The stay-on-top choice carries over between calls, and setChecked applies it through the
    // toggled connection.
    form.OnTopCheck()->setChecked(m_inputOnTop);
    form.InputMemo()->setPlainText(r.defaultText);
    // The default is selected so typing replaces it.
    form.InputMemo()->selectAll();
    form.InputMemo()->setFocus();
    const int result = runModal(&form, &m_inputPos, form.SavePosCheck());
    // Kept even when the window was cancelled.
    m_inputOnTop = form.OnTopCheck()->isChecked();
    if (result != QDialog::Accepted)
        return std::nullopt;
    // An accepted window returns its text, even when empty; a cancelled one returns no value.
    return form.InputMemo()->toPlainText();
}

std::optional<QDate> MacroWindows::askDate(const macro::CalendarRequest& r)
{
    CalendarDialog dlg;
    dlg.setWindowTitle(r.caption);
    dlg.SavePosCheck()->setText(tr(1217));
    dlg.SetSelectedDate(r.date);
    dlg.SetShowManual(r.manual);
    if (r.manual)
        dlg.DateEdit()->setFocus();
    // Uses the same saved position as the input window.
    if (runModal(&dlg, &m_inputPos, dlg.SavePosCheck()) != QDialog::Accepted)
        return std::nullopt;
    return dlg.SelectedDate();
}

std::optional<macro::MsgButton> MacroWindows::askMessage(const macro::MessageRequest& r)
{
    using macro::MsgButton;
    QMessageBox box(QMessageBox::Question, r.caption, r.text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QList<QPair<QAbstractButton*, MsgButton>> map;
    for (int i = 0; i < r.buttons.size(); ++i) {
        // Every kind other than Ok, Cancel and Yes becomes a No button.
        QMessageBox::StandardButton sb = r.buttons[i] == MsgButton::Ok       ? QMessageBox::Ok
                                         : r.buttons[i] == MsgButton::Cancel ? QMessageBox::Cancel
                                         : r.buttons[i] == MsgButton::Yes    ? QMessageBox::Yes
                                                                             : QMessageBox::No;
        QAbstractButton* b = box.addButton(sb);
        map << qMakePair(b, r.buttons[i]);
        // A default index outside the buttons sets no default.
        if (i == r.defaultIndex)
            box.setDefaultButton(static_cast<QPushButton*>(b));
    }
    if (r.buttons.contains(MsgButton::Cancel))
        box.setEscapeButton(box.button(QMessageBox::Cancel));
    // Made before the box runs so it sees every press during exec.
    const EscapeWatch escape(&box);
    runModal(&box, nullptr, nullptr);
    // The user's own Escape gives no answer, whichever button the box then reported.
    if (escape.closedByEscape())
        return std::nullopt;
    for (const auto& [b, kind] : map)
        if (box.clickedButton() == b)
            return kind;
    // Closed without a button: Cancel where there is one.
    return r.buttons.contains(MsgButton::Cancel) ? MsgButton::Cancel : r.buttons.value(0, MsgButton::Ok);
}

// Pairs are taken two at a time, and a trailing unpaired part is dropped. Example:
// "Text|*.txt;*.log" gives "Text (*.txt *.log)", and an empty string gives an empty filter.
QString FileDialogFilter(const QString& pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

std::optional<QString> MacroWindows::askOpenFile(const QString& title, const QString& defaultExt, const QString& filter)
{
    QFileDialog dlg(nullptr, title, QString(), FileDialogFilter(filter));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(defaultExt);
    // The Qt-built dialog's key presses are Qt events, which EscapeWatch can see.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    const EscapeWatch escape(&dlg);
    if (runModal(&dlg, nullptr, nullptr) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return escape.closedByEscape() ? std::nullopt : std::optional<QString>(QString());
    return dlg.selectedFiles().front();
}

bool MacroWindows::showForm(const QList<macro::MacroFormControl>& controls, QStringList& values)
{
    const macro::FormSpec spec = macro::BuildFormSpec(controls, [this](int id) { return tr(id); });
    // With no fields nothing is shown; values are emptied and the form counts as answered.
    if (spec.fields.isEmpty()) {
        values.clear();
        return true;
    }
    Formular form(spec);
    form.OnTopCheck()->setText(tr(1224));
    form.SavePosCheck()->setText(tr(1217));
    form.OnTopCheck()->setChecked(m_formOnTop);
    const int result = runModal(&form, &m_formPos, form.SavePosCheck());
    m_formOnTop = form.OnTopCheck()->isChecked();
    if (result != QDialog::Accepted)
        return false;
    // One value per command, the form's own command included (empty).
    values.clear();
    int field = 0;
    // The field counter advances only for commands with a non-negative type, so the n-th such
    // command reads field n; the others get an empty string.
    for (const macro::MacroFormControl& c : controls)
        values << (c.type < 0 ? QString() : form.GetValueByPos(field++));
    return true;
}

} // namespace macrodialogs
