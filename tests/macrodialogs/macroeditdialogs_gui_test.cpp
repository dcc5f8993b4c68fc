// The macro commands' editor dialogs through their dispatcher, with a
// scripted modal run: command text -> controls -> command text, byte for
// byte, for every dialog; the changes a user makes; OK held back while the
// command would be wrong; the date preview against the engine's formatting.
#include "engine/macro/MacroForm.h"
#include "engine/macro/MacroMenu.h"
#include "engine/macro/MacroServices.h"
#include "engine/macro/Macros.h"
#include "components/VisualHotkeyEdit.h"
#include "macrodialogs/MacroCommandDialogs.h"
#include "macrodialogs/MacroOptionScanner.h"
#include "platform/Platform.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/MacroFakes.h"
#include "tests/support/PasteRoads.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QAbstractButton>
#include <gtest/gtest.h>

using namespace macrodialogs;

// PrintTo sits between Qt's namespace macros so that argument-dependent lookup also finds it when
// Qt is built inside a namespace; a failing check on a QString then prints its quoted UTF-8 text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Looks through every button box below the dialog and returns the first Ok button found; nullptr
// when there is none, in which case Scripted clicks nothing.
QPushButton* okButton(QDialog& d)
{
    for (auto* box : d.findChildren<QDialogButtonBox*>())
        if (QPushButton* b = box->button(QDialogButtonBox::Ok))
            return b;
    return nullptr;
}

// Plays the user, then presses OK the way a user would: a disabled OK does nothing.
struct Scripted : MacroCommandDialogs {
    // The test's user actions, run on the open dialog before OK is pressed; left empty, the dialog
    // is accepted as it opened.
    std::function<void(MacroInsertDialog&)> play;
    // Edits the command with the given options, or makes a new one when
    // there are none.
    std::optional<QString> Run(int index, const char* existing)
    {
        // An empty option string stands for a new command, so the dialog for that table index
        // opens with nothing read in.
        if (!*existing)
            return NewCommand(nullptr, index);
        const QString kw = QString::fromLatin1(macro::MacroCommandTable[index].Keyword);
        // Rebuilds the full command from the table keyword with one blank after it: Run(0, "-head
        // h") edits "{#input -head h}", since index 0 is the input command in these tests.
        return EditCommand(nullptr, QStringLiteral("{#") + kw + QLatin1Char(' ') + QString::fromUtf8(existing) + QLatin1Char('}'));
    }
    // When set, the run rejects the dialog instead of pressing OK, and the tests then expect an
    // empty optional back.
    bool cancel = false;
    // Whether OK was enabled after play ran; it lets a test tell an OK that was held back from a
    // run that was simply cancelled.
    bool okWasEnabled = false;
    Scripted()
    {
        // Installed as the dispatcher's RunModal hook; the value returned at the end is the
        // dialog's result code.
        RunModal = [this](MacroInsertDialog& d) {
            // Starts as Rejected, so that clicking a disabled OK, which does nothing, leaves the
            // run counted as not accepted.
            d.setResult(QDialog::Rejected);
            // Every dialog names its fields in words; the option a field
            // writes is its tool tip.
            for (auto* l : d.findChildren<QLabel*>())
                EXPECT_FALSE(l->isVisibleTo(&d) && l->text().startsWith(QLatin1Char('-'))) << d.objectName().toStdString() << ": " << l->text().toStdString();
            // Same rule for check boxes: a visible caption that starts with '-' would show a raw
            // option word where a description belongs.
            for (auto* c : d.findChildren<QCheckBox*>())
                EXPECT_FALSE(c->isVisibleTo(&d) && c->text().startsWith(QLatin1Char('-'))) << d.objectName().toStdString() << ": " << c->text().toStdString();
            if (play)
                play(d);
            // OK is read before the click because an enabled OK closes the dialog; a disabled one
            // leaves the result at Rejected.
            QPushButton* ok = okButton(d);
            okWasEnabled = ok && ok->isEnabled();
            if (cancel)
                d.reject();
            else if (ok)
                ok->click();
            // Pictures are taken only when a screenshot directory is set, and this happens after
            // OK or reject, so the result is already fixed.
            if (!testsupport::screenshotDir().isEmpty()) {
                // Shown, so that the picture is what a person sees.
                const QSize size = d.size();
                // Sized to its contents, then hidden again and given back its earlier size, so
                // later checks such as the condition dialog's remembered size see what play left.
                d.adjustSize();
                d.show();
                QApplication::processEvents();
                testsupport::screenshot(&d, d.objectName());
                d.hide();
                d.resize(size);
            }
            // Accepted only if the OK click went through; otherwise the Rejected set at the start.
            return d.result();
        };
    }
};

// Returns the named child of type W. A missing child is a nonfatal failure that names the control;
// the test goes on and the caller gets nullptr.
template <class W>
W* child(QDialog& d, const char* name)
{
    W* w = d.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Sets a field's text, whatever kind of text control it is.
void setText(QDialog& d, const char* name, const QString& text)
{
    // Covers both single-line and multi-line fields; any other widget type is left unchanged, and
    // a missing name has already been reported by child.
    QWidget* w = child<QWidget>(d, name);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(text);
}

// The option text of a composed command.
QString optionsOf(const QString& command, const char* keyword)
{
    const QString head = QStringLiteral("{#") + QLatin1String(keyword) + QLatin1Char(' ');
    EXPECT_TRUE(command.startsWith(head)) << command.toStdString();
    // Strips "{#keyword " and the closing brace: for "{#mail -to a}" with keyword "mail" the head
    // is 7 characters long, and mid(7, 13 - 7 - 1) gives "-to a".
    return command.mid(head.size(), command.size() - head.size() - 1);
}

// Each mail field and then each form field is given every value in turn, and the written command
// is parsed back with the engine's own readers, which must return the value exactly as typed.
TEST(MacroEditDialogs, WrittenValuesAreReadByTheEngineAsTyped)
{
    // Values holding another option's word, inside a word or standing free.
    // A dialog either writes a value so that the engine reads it back as
    // typed, or holds OK; "must" values never need holding back.
    struct Value {
        const char* text;
        // True when the option word is glued inside the text or the value carries no option word
        // at all; such values must always produce a command, while the others may instead hold OK
        // back.
        bool must;
    };
    const Value values[] = {{"re-send", true},    {"auto-tool", true},     {"Pick-items", true}, {"it's", true},
                            {"x|y", true},        {"a -send", false},       {"a -def b", false},  {"x -to y", false},
                            {"a -text b -hint c", false}, {"-subject s", false}};
    // One Scripted object serves every run; only play changes between runs.
    Scripted s;
    struct MailField {
        const char* control;
        // Pointer to the MailRequest member that the control fills, so a single loop covers to,
        // cc, subject and body.
        QString macro::MailRequest::*member;
    };
    for (const MailField& f : {MailField{"toField", &macro::MailRequest::to}, {"ccField", &macro::MailRequest::cc},
                               {"subjectField", &macro::MailRequest::subject}, {"bodyField", &macro::MailRequest::body}}) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::string(f.control) + " = " + v.text);
            s.play = [&](MacroInsertDialog& d) { setText(d, f.control, QString::fromUtf8(v.text)); };
            // Index 6 is the mail command, as optionsOf(*r, "mail") confirms for each accepted
            // result.
            const std::optional<QString> r = s.NewCommand(nullptr, 6);
            // No command is acceptable only for a value allowed to be refused, and only if OK
            // really was disabled rather than just not accepted.
            if (!r) {
                EXPECT_FALSE(v.must);
                EXPECT_FALSE(s.okWasEnabled);
                continue;
            }
            // The engine's mail reader gets just the option text, so anything it mistook for
            // another option would change the member compared below.
            const macro::MailRequest m = macro::ReadMailOptions(optionsOf(*r, "mail"));
            EXPECT_EQ(m.*f.member, QString::fromUtf8(v.text)) << r->toStdString();
            EXPECT_FALSE(m.send) << r->toStdString(); // a composed mail stays a draft
        }
    }
    // Form elements quote what would not read back: every value can be written.
    struct FormFieldCase {
        int index;
        const char* keyword;
        const char* control;
        // Pulls the value out of the parsed field; combo items are joined with '|', so "x|y"
        // compares as it was typed.
        std::function<QString(const macro::FormField&)> read;
        bool trimmed;
    };
    // Indexes 44, 47 and 42 open the edit box, combo box and text line of a form, each tried with
    // every value.
    const FormFieldCase formFields[] = {
        {44, "formeditbox", "textField", [](const macro::FormField& f) { return f.caption; }, true},
        {44, "formeditbox", "defField", [](const macro::FormField& f) { return f.defaultText; }, false},
        {44, "formeditbox", "hintField", [](const macro::FormField& f) { return f.hint; }, true},
        {47, "formcombobox", "ItemsMemo", [](const macro::FormField& f) { return f.items.join(QLatin1Char('|')); }, false},
        {42, "formtext", "linkField", [](const macro::FormField& f) { return f.link; }, true},
    };
    for (const FormFieldCase& f : formFields) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::string(f.keyword) + " " + f.control + " = " + v.text);
            s.play = [&](MacroInsertDialog& d) {
                if (f.index == 42) // a text line needs its text
                    setText(d, "textField", QStringLiteral("T"));
                setText(d, f.control, QString::fromUtf8(v.text));
            };
            const std::optional<QString> r = s.NewCommand(nullptr, f.index);
            // Ends the test on failure, because the next lines dereference r.
            ASSERT_TRUE(r);
            const macro::FormField field = macro::ParseFormField(macro::FieldMemo, optionsOf(*r, f.keyword));
            EXPECT_EQ(f.read(field), QString::fromUtf8(v.text)) << r->toStdString();
        }
    }
}

TEST(MacroEditDialogs, TextDialogsWriteWhatTheEngineRuns)
{
    // The text and its option values as typed, run through the engine's own
    // handlers: the result is what those values give, or OK was held back.
    macrotest::FakeHost host;
    // One dialog run: the fields typed, the engine handler that runs the result, and the text that
    // handler must produce.
    struct Case {
        int index;
        const char* keyword;
        QStringList fields; // object name, value, ...
        // The engine's handler for this keyword, called directly on a fresh MacroUnit with the
        // options the dialog wrote.
        macro::MacroHandler handler;
        const char* result; // nullptr: OK is held back
    };
    // The positions are 1-based: "abcdef" from 2 for 3 gives "bcd", and "a b c" finds "b" at 3.
    // Blanks in the text are kept ("  sp"), and a text holding "-count" or "-substr" after a dash
    // or blank holds OK back.
    const QList<Case> cases = {
        {30, "substr", {"MainField", "abcdef", "fromField", "2", "countField", "3"}, macro::MacroSubstr, "bcd"},
        {30, "substr", {"MainField", "  spaced  ", "fromField", "1", "countField", "4"}, macro::MacroSubstr, "  sp"},
        {30, "substr", {"MainField", "re-count it", "fromField", "1", "countField", "2"}, macro::MacroSubstr, nullptr},
        {34, "replace", {"MainField", "a-b", "oldtextField", "-", "newtextField", " + "}, macro::MacroReplace, "a + b"},
        {34, "replace", {"MainField", "x -newtext y", "oldtextField", "x", "newtextField", "z"}, macro::MacroReplace, nullptr},
        {35, "pos", {"MainField", "a b c", "substrField", "b"}, macro::MacroPos, "3"},
        {35, "pos", {"MainField", "hay-substr stack", "substrField", "stack"}, macro::MacroPos, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.join(QLatin1Char(',')).toStdString());
        Scripted s;
        s.play = [&c](MacroInsertDialog& d) {
            // Fields come as name/value pairs; i + 1 < size stops before a trailing name that has
            // no value.
            for (int i = 0; i + 1 < c.fields.size(); i += 2)
                setText(d, c.fields[i].toLatin1().constData(), c.fields[i + 1]);
        };
        const std::optional<QString> r = s.NewCommand(nullptr, c.index);
        // A null expected result means OK must be held back, so any command returned at all is a
        // failure.
        if (!c.result) {
            EXPECT_FALSE(r) << r.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(r);
        // A fresh unit for each case, so no result from an earlier case can be mistaken for this
        // one.
        macro::MacroUnit unit(host);
        c.handler(unit, optionsOf(*r, c.keyword));
        EXPECT_EQ(unit.GetMacroResult(), QString::fromUtf8(c.result)) << r->toStdString();
    }
}

TEST(MacroEditDialogs, DateDialogKeepsWhatTheUserDidNotChange)
{
    struct Case {
        const char* name;
        const char* existing;
        std::function<void(DateTimeForm&)> play;
        const char* expected;
    };
    // Edits of existing date commands where only one control changes: the rest of the option text,
    // including doubled blanks and option order, must come back untouched.
    const QList<Case> cases = {
        {"a changed shift stays where it stood", "-s 1D  -f dd", [](DateTimeForm& f) { f.DtShEdit->setValue(2); },
         "-s 2D  -f dd"},
        {"a new preset replaces the format in its place", "-s 1D -f dd -value 01.02.2020", [](DateTimeForm& f) {
             // The preset is applied through itemClicked, emitted here by hand as a mouse click
             // would, after the row is made current; only the -f value is replaced, and -s and
             // -value stay where they were.
             f.FormatList->setCurrentRow(6);
             emit f.FormatList->itemClicked(f.FormatList->currentItem());
         }, "-s 1D -f yyyy -value 01.02.2020"},
        {"a step the list does not offer stays until another is chosen", "-f hh:nn -r 10", [](DateTimeForm& f) {
             // 10 is not one of the listed steps, yet it is read into the check and the combo;
             // ticking the positive-rounding check then turns "-r 10" into "-rp 10".
             EXPECT_TRUE(f.RoundCheck->isChecked());
             EXPECT_EQ(f.RoundCombo->currentData().toInt(), 10);
             f.PosRoundCheck->setChecked(true);
         }, "-f hh:nn -rp 10"},
        {"choosing a listed step", "-f hh:nn -r 45", [](DateTimeForm& f) { f.RoundCombo->setCurrentIndex(2); },
         "-f hh:nn -r 60"},
        {"rounding switched off", "-f hh:nn -rp 30 -s 1D", [](DateTimeForm& f) { f.RoundCheck->setChecked(false); },
         "-f hh:nn -s 1D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.play = [&c](MacroInsertDialog& d) { c.play(static_cast<DateTimeForm&>(d)); };
        EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#datetime %1}").arg(QString::fromLatin1(c.existing)))
                      .value_or(QStringLiteral("<none>")),
                  QStringLiteral("{#datetime %1}").arg(QString::fromLatin1(c.expected)));
    }
}

// The option text stays the command's; beneath it the format reads in words.
TEST(MacroEditDialogs, DateDialogSaysTheFormatInWords)
{
    // Each options string is read into a fresh form and the label under the format is compared
    // word for word.
    const struct {
        const char* options;
        const char* words;
    } cases[] = {
        {"-f dd.mm.yyyy", "In words: dd = day with leading zero; mm = month with leading zero; yyyy = four-digit year"},
        {"-f hh:mm am/pm -s 1D", "In words: hh = hour with leading zero; mm = minutes with leading zero; "
                                 "am/pm = 12-hour clock with am or pm"},
        {"-f dddd', 'd. mmmm", "In words: dddd = name of the weekday; d = day; mmmm = name of the month"},
        {"-d", "In words: day of the year"},
        {"", ""}, // a new command shows the first preset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        DateTimeForm form;
        form.SetParameters(QString::fromLatin1(c.options));
        // An empty options string skips the exact comparison, and only the start of the first
        // preset's description is checked.
        if (*c.options)
            EXPECT_EQ(form.FormatWordsLbl->text(), QString::fromUtf8(c.words));
        else
            EXPECT_TRUE(form.FormatWordsLbl->text().startsWith(QStringLiteral("In words: dd = day with leading zero")))
                << qPrintable(form.FormatWordsLbl->text());
    }
    // Typed by the user: the words follow.
    DateTimeForm form;
    form.SetParameters(QStringLiteral("-f dd"));
    // Typing into the format field updates the words at once: "-f yy" replaces the description for
    // dd with the one for the two-digit year.
    form.FormatEdit->setText(QStringLiteral("-f yy"));
    EXPECT_EQ(form.FormatWordsLbl->text(), QStringLiteral("In words: yy = two-digit year"));
    // A longer format with a shift is set only for the screenshot, which shows the label with
    // several descriptions.
    form.FormatEdit->setText(QStringLiteral("-f dd. mmmm yyyy, hh:nn -s 1D"));
    form.show();
    testsupport::screenshot(&form, QStringLiteral("date-dialog-format-in-words"));
}

TEST(MacroEditDialogs, CalculationDialogFormatsAndPreviewsThroughTheEngine)
{
    // Index 4 must open the calculation dialog and 14 the calendar dialog; for any other class the
    // cast gives nullptr.
    EXPECT_NE(qobject_cast<CalculatorDialog*>(MacroCommandDialogs().CreateDialog(4, nullptr).get()), nullptr);
    EXPECT_NE(qobject_cast<CalendarForm*>(MacroCommandDialogs().CreateDialog(14, nullptr).get()), nullptr);
    macrotest::FakeHost host;
    // Runs MacroCalc on a fresh unit and returns its text, so the dialog's preview can be compared
    // with what the engine prints for the same options.
    auto engine = [&host](const QString& options) {
        macro::MacroUnit unit(host);
        macro::MacroCalc(unit, options);
        return unit.GetMacroResult();
    };
    {
        CalculatorDialog d;
        d.SetParameters(QStringLiteral("2*3,5 -round 2 -decimalmark ; -thousands none"));
        EXPECT_EQ(d.RoundCombo->currentIndex(), 2); // a typed step: the custom row
        EXPECT_EQ(d.RoundCombo->currentText(), QStringLiteral("2"));
        // ';' shows as the decimal combo's text, and "none" selects row 4 of the thousands combo.
        EXPECT_EQ(d.DSCombo->currentText(), QStringLiteral(";"));
        EXPECT_EQ(d.TSCombo->currentIndex(), 4);
        EXPECT_EQ(d.PreviewLbl->text(), engine(d.GetParameters()));
        // The two separators never stay the same character.
        d.DSCombo->setCurrentIndex(2);
        d.TSCombo->setCurrentIndex(2);
        EXPECT_EQ(d.DSCombo->currentIndex(), 3);
        EXPECT_EQ(d.GetParameters(), QStringLiteral("2*3,5 -round 2 -decimalmark , -thousands ."));
        // A digit count adds -digits after the separators, and round row 0 writes "auto".
        d.DigEdit->setValue(4);
        d.RoundCombo->setCurrentIndex(0);
        EXPECT_EQ(d.GetParameters(), QStringLiteral("2*3,5 -round auto -decimalmark , -thousands . -digits 4"));
        EXPECT_EQ(d.PreviewLbl->text(), engine(d.GetParameters()));
    }
    {
        // Without an expression the preview formats a sample number.
        CalculatorDialog d;
        // With no expression, the preview runs the engine on the fixed "1578.78439234 + 0" with
        // the chosen separators, while GetParameters writes only the two separator options.
        d.SetParameters(QString());
        d.DSCombo->setCurrentIndex(2);
        d.TSCombo->setCurrentIndex(3);
        EXPECT_EQ(d.PreviewLbl->text(), engine(QStringLiteral("1578.78439234 + 0 -decimalmark . -thousands ,")));
        EXPECT_FALSE(d.PreviewLbl->text().isEmpty());
        EXPECT_EQ(d.GetParameters(), QStringLiteral("-decimalmark . -thousands ,"));
    }
}

TEST(MacroEditDialogs, ReadingBackAndWritingGivesTheSameCommand)
{
    // These cover option order, doubled blanks, capitalised option words, a repeated option,
    // quoted values and nested commands, each of which must come back unchanged.
    const char* const commands[] = {
        "{#datetime -f dd.mm.yyyy}",
        "{#datetime -f yyyy-mm-dd}", // not cut at "-dd"
        "{#datetime -f hh:nn -s 2D-30N -rp 30}",
        "{#datetime -f dddd -s 3w -r 15}",
        "{#datetime -d}",
        "{#datetime -f yyyy -value 01.02.2020}",
        "{#datetime -s 1D -f dd}", // in the order it was written
        "{#datetime -f hh:nn -r 10}", // any step the engine rounds to
        "{#datetime -f hh:nn  -rp 45}",
        "{#datetime  -f dd  -s 1D  -value 01.02.2020}",
        "{#input -head Name -def {#clipboard} -single}",
        "{#input -head Pick {#input -head inner -single} -def x}",
        "{#calendar -f dd.mm.yyyy -head When -manual}",
        "{#msgbox -head Title -text Go on? -yes Y -no N -cancel}",
        "{#substr some text -from 2 -count 3}",
        "{#pos haystack -substr needle}",
        "{#replace abc -oldtext  b  -newtext c}",
        "{#calc 2*3 -round 2 -thousands auto}",
        "{#calc 1,5 -decimalmark ; -digits 3  -auto}",
        "{#calc 10 -ROUND auto -thousands none}",
        "{#form -text Order -width 300}",
        "{#formtext -text Hello -link http://x.org -hint h}",
        "{#formeditbox -text Name -hint Your name -required -maxchars 10}",
        "{#formeditbox -text 'a -def b' -def c}", // quoted: the engine's -def is outside
        "{#formcheckbox -text Ok? -vals yes|no -def True}",
        "{#formcombobox -text Pick-items -items x|y}", // "Pick-items" has no blank before the word
        "{#formcombobox -text Size -items S|M|L -vals 1|2|3 -def M -required}",
        "{#open /tmp/a b.txt}",
        "{#textfile ~/notes.txt}",
        "{#openfolder /tmp}",
        "{#openfolder /select, \"/tmp/a b.txt\"}",
        "{#env %HOME%}",
        "{#asc 128}", // the euro sign in the engine's code page
        "{#rnd 7}",
        "{#sleep {#input -head ms}}", // a nested command's number is kept
        "{#asc {#clipboard}}",
        "{#url x.org -wait -timeout 5000}",
        "{#asc 65}",
        "{#rnd 100}",
        "{#clipboard -copy}",
        "{#setlayout us}",
        "{#dde -app prog -topic t -item i}",
        "{#ddemacro -app prog -topic t -macro [run]}",
        "{#input -head a  -head b}", // a repeated option is kept
        "{#cond -if {#input -head A} = 5 -then yes -else no}",
        "{#cond -if a=b -then 1}",
        "{#run -file \"/usr/bin/editor\" -params \"--new \\\"a b\\\"\" -workdir \"/tmp\"}",
        "{#url https://example.com -timeout 5}",
        "{#url www.example.com}",
        "{#focus Editor -windowstate maximize}",
        "{#sleep 500}",
        "{#waitfor -webpageloaded}",
        "{#waitfor -time 10:30 -timeout 60}",
        "{#waitfor -datetime 01.01.2027 10:00}",
        "{#ENTER -count 3}",
        "{#ctrl -chars v}",
        "{#LEFTMOUSEBUTTON -count 2}",
        "{#CTRL {#ALT {#DEL}}}",
        "{#CTRL {#SHIFT {#LWIN {#F16 -count 2}}}}",
        "{#CTRL -chars c}",
        "{#ALT {#SHIFT}}",
        "{#CTRL {#RIGHTMOUSEBUTTON}}",
        "{#setvar -var x -value 1}",
        "{#setphrase -folder f -content {#clipboard} -autotext ab}",
        "{#insert hello -random}",
        "{#trim  spaced  }",
        "{#loop ab -count 3}",
        "{#mouseposition -x 10 -y 20 -rel}",
        "{#pasteoptions -method cb}",
        "{#mail -to a@b.c -subject Hi -attach /tmp/f.pdf -flags x}", // an unknown word stays in the value before it
        "{#mail -to a@x.org -subject re-send -body x}", // "re-send" is no -send
        "{#mail -to a@x.org -subject auto-tool}",
        "{#mail -TO a@b.c  -Subject  Hi -send -from me@x.org}",
        "{#mail -to a@b.c -to c@d.e}", // the second one the engine never reads
        "{#email -to a@b.c}",
        "{#mail -to a@b.c -subject Hi -attach /tmp/f.pdf -body Text {#input -to x} -send -html}",
        "{#translate -text Hallo -fromlang DE -tolang en}",
        "{#bitly -usr joe -url http://x.org}",
        "{#ddeset -app prog -topic t -item i -data d}",
        "{#adldap mail}",
        "{#msgbox -text {#input -head Why -cancel} -ok Fine}", // the nested -cancel is not the box's
        "{#explode a,b,c -delim , -folder list}",
        "{#balloon -text Saved -title Note}",
        "{#dictionary /tmp/words.txt -readonly}",
    };
    // Each command must be editable, come back byte for byte after OK with no user change, and
    // stay the same when that result is edited once more.
    for (const char* c : commands) {
        SCOPED_TRACE(c);
        Scripted s;
        const QString text = QString::fromUtf8(c);
        // Ends this test on failure, since editing a command the dispatcher refuses would tell
        // nothing.
        ASSERT_TRUE(s.CanEdit(text));
        EXPECT_EQ(s.EditCommand(nullptr, text).value_or(QStringLiteral("<none>")), text);
        // And once more: nothing grows on a second re-edit.
        EXPECT_EQ(s.EditCommand(nullptr, *s.EditCommand(nullptr, text)).value_or(QString()), text);
    }
}

TEST(MacroEditDialogs, EnvironmentDialogOffersTheNamesAndPreviewsTheValue)
{
    // A variable set for this test only and removed on the last line; the dialog's list must offer
    // it between percent signs.
    qputenv("KESTROVA_DLG_TEST", "preview value");
    Scripted s;
    s.play = [](MacroInsertDialog& d) {
        auto* combo = child<QComboBox>(d, "EnvCombo");
        EXPECT_GE(combo->findText(QStringLiteral("%KESTROVA_DLG_TEST%")), 0);
        // Typed in lower case, the name still shows the variable's value, so the preview lookup
        // ignores letter case; a name with no variable previews as the name between percent signs.
        combo->setEditText(QStringLiteral("kestrova_dlg_test"));
        EXPECT_EQ(child<QLabel>(d, "PreviewLbl")->text(), QStringLiteral("preview value"));
        combo->setEditText(QStringLiteral("KESTROVA_NO_SUCH_NAME"));
        EXPECT_EQ(child<QLabel>(d, "PreviewLbl")->text(), QStringLiteral("%KESTROVA_NO_SUCH_NAME%"));
    };
    // The last text typed is what gets written, wrapped in percent signs.
    EXPECT_EQ(s.NewCommand(nullptr, 22).value_or(QString()), QStringLiteral("{#env %KESTROVA_NO_SUCH_NAME%}"));
    // EXPECT failures above do not stop the test, so the variable is always removed here.
    qunsetenv("KESTROVA_DLG_TEST");
}

TEST(MacroEditDialogs, MessageBoxButtonsOfferTheAutotextsAndTextsKeepToTheirLimits)
{
    Scripted s;
    // The autotext hook feeds the lists of all three button combos.
    s.Autotexts = [] { return QStringList{QStringLiteral("sig"), QStringLiteral("addr")}; };
    s.play = [](MacroInsertDialog& d) {
        // Each button combo lists both autotexts but starts empty, so no button option is written
        // unless one is chosen.
        for (const char* name : {"Btn1Combo", "Btn2Combo", "Btn3Combo"}) {
            auto* c = child<QComboBox>(d, name);
            ASSERT_EQ(c->count(), 2);
            EXPECT_EQ(c->itemText(1), QStringLiteral("addr"));
            EXPECT_TRUE(c->currentText().isEmpty());
        }
        child<QPlainTextEdit>(d, "textField")->setPlainText(QStringLiteral("Q"));
        // Only the second button is set, so the command gets just -no, written after -text.
        auto* no = child<QComboBox>(d, "Btn2Combo");
        no->setCurrentIndex(1);
    };
    EXPECT_EQ(s.NewCommand(nullptr, 15).value_or(QString()), QStringLiteral("{#msgbox -text Q -no addr}"));
    // A longer title or message is cut to 128 and 1,000 characters.
    s.play = [](MacroInsertDialog& d) {
        // The dialog shortens values that are too long rather than holding OK, and -head is still
        // written before -text.
        child<QLineEdit>(d, "headField")->setText(QString(200, QLatin1Char('t')));
        child<QPlainTextEdit>(d, "textField")->setPlainText(QString(1200, QLatin1Char('m')));
    };
    EXPECT_EQ(s.NewCommand(nullptr, 15).value_or(QString()),
              QStringLiteral("{#msgbox -head %1 -text %2}").arg(QString(128, QLatin1Char('t')), QString(1000, QLatin1Char('m'))));
}

TEST(MacroEditDialogs, PhraseDialogsOfferTheLoadedAutotexts)
{
    Scripted s;
    // Only "many" counts as an autotext with several phrases, which decides whether the
    // multi-phrase panel is enabled.
    s.Autotexts = [] { return QStringList{QStringLiteral("one"), QStringLiteral("many")}; };
    s.IsMultiAutotext = [](const QString& a) { return a == QLatin1String("many"); };
    struct Case {
        const char* name;
        int index;
        const char* existing;
        std::function<void(MacroInsertDialog&)> play;
        const char* expected;
    };
    const QList<Case> cases = {
        {"insert starts on the first autotext", 10, "", [](MacroInsertDialog& d) {
             // With "one" selected first, the panel for several phrases is disabled and the
             // command names only the autotext.
             EXPECT_FALSE(child<QWidget>(d, "MultiPanel")->isEnabled());
         }, "{#insert one}"},
        {"insert a random item of several phrases", 10, "", [](MacroInsertDialog& d) {
             // Row 1 is "many", which enables random choice; -inherit is written before -random.
             child<QComboBox>(d, "AbbrevCombo")->setCurrentIndex(1);
             child<QRadioButton>(d, "RandomRd")->setChecked(true);
             child<QCheckBox>(d, "inheritField")->setChecked(true);
         }, "{#insert many -inherit -random}"},
        {"a single phrase chosen after random writes the autotext alone", 10, "", [](MacroInsertDialog& d) {
             // Going back to "one" after choosing random must drop -random from the command.
             child<QComboBox>(d, "AbbrevCombo")->setCurrentIndex(1);
             child<QRadioButton>(d, "RandomRd")->setChecked(true);
             child<QComboBox>(d, "AbbrevCombo")->setCurrentIndex(0);
         }, "{#insert one}"},
        {"insert read with its item and HTML", 10, "many -item 3 -html", [](MacroInsertDialog& d) {
             // "-item 3 -html" is read into the item radio, the spin box and the HTML check, and
             // changing the number rewrites only the item value.
             EXPECT_TRUE(child<QCheckBox>(d, "htmlField")->isChecked());
             EXPECT_TRUE(child<QRadioButton>(d, "ItemRd")->isChecked());
             EXPECT_EQ(child<QSpinBox>(d, "ItemEdit")->value(), 3);
             EXPECT_EQ(child<QComboBox>(d, "AbbrevCombo")->currentText(), QStringLiteral("many"));
             child<QSpinBox>(d, "ItemEdit")->setValue(4);
         }, "{#insert many -item 4 -html}"},
        {"a typed autotext may name several phrases", 10, "", [](MacroInsertDialog& d) {
             // A name typed into the combo is not in the list, yet its item number is still
             // written.
             child<QComboBox>(d, "AbbrevCombo")->setEditText(QStringLiteral("other"));
             child<QSpinBox>(d, "ItemEdit")->setValue(2);
         }, "{#insert other -item 2}"},
        {"set variable names it from the list", 16, "", [](MacroInsertDialog& d) {
             // The variable list is filled from the same autotext hook, hence two entries and
             // "many" at row 1.
             auto* c = child<QComboBox>(d, "varField");
             EXPECT_EQ(c->count(), 2);
             c->setCurrentIndex(1);
             child<QLineEdit>(d, "valueField")->setText(QStringLiteral("5"));
         }, "{#setvar -var many -value 5}"},
        {"set phrase with its folder from the list", 17, "", [](MacroInsertDialog& d) {
             // The folder list also comes from the autotexts; -description is written before
             // -folder.
             child<QLineEdit>(d, "descriptionField")->setText(QStringLiteral("D"));
             child<QComboBox>(d, "folderField")->setCurrentIndex(1);
         }, "{#setphrase -description D -folder many}"},
        {"balloon title cut at 256 characters", 63, "", [](MacroInsertDialog& d) {
             // Here a null expected does not mean OK is held: the loop checks the balloon title
             // cut from 300 to 256 characters.
             child<QLineEdit>(d, "titleField")->setText(QString(300, QLatin1Char('t')));
             child<QPlainTextEdit>(d, "textField")->setPlainText(QStringLiteral("x"));
         }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.play = c.play;
        // Run picks NewCommand or EditCommand depending on whether existing is empty.
        const std::optional<QString> r = s.Run(c.index, c.existing);
        if (c.expected) {
            EXPECT_EQ(r.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.expected));
        } else {
            EXPECT_EQ(r.value_or(QString()), QStringLiteral("{#balloon -text x -title %1}").arg(QString(256, QLatin1Char('t'))));
        }
    }
}

TEST(MacroEditDialogs, FileChoosersGetTheCommandsFiltersAndTips)
{
    MacroCommandDialogs dialogs;
    struct Case {
        int index;
        const char* filters;
        bool ownTip;
    };
    // Index 27 has its own filters and tip; 77 and 19 use the shared tip with id 6950; 20 has no
    // filter at all.
    for (const Case& c : {Case{27, "Text files (*.txt);;All files (*)", true},
                          Case{77, "Phrase files (*.wqx);;All files (*)", false},
                          Case{19, "All files (*);;Text files (*.txt);;Pictures (*.bmp *.gif *.jpg *.jpeg *.png);;"
                                   "Word documents (*.doc *.docx *.odt);;PDF documents (*.pdf);;RTF documents (*.rtf);;"
                                   "HTML files (*.htm *.html)", false},
                          Case{20, "", false}}) {
        SCOPED_TRACE(c.index);
        std::unique_ptr<MacroInsertDialog> d = dialogs.CreateDialog(c.index, nullptr);
        ASSERT_NE(d, nullptr);
        // The filters are compared in their ';;'-separated form.
        EXPECT_EQ(NameFilters(d->FileFilter), QString::fromLatin1(c.filters));
        // The cast assumes each of these indexes opens a MacroTableDialog.
        const QString tip = static_cast<MacroTableDialog*>(d.get())->TipLbl()->text();
        if (c.ownTip) {
            EXPECT_EQ(tip, MacroText(macro::MacroCommandTable[c.index].HintId));
        } else {
            EXPECT_EQ(tip, MacroText(6950));
        }
    }
}

TEST(MacroEditDialogs, NewCommandsCancelAndCommandsWithoutOptions)
{
    Scripted s;
    // A new date command is written with the first preset, dd.mm.yyyy, without any user action.
    EXPECT_EQ(s.NewCommand(nullptr, 11), QStringLiteral("{#datetime -f dd.mm.yyyy}"));
    // A command without options gives back its bare form at once, and CanEdit refuses such
    // commands below.
    EXPECT_EQ(s.NewCommand(nullptr, 12), QStringLiteral("{#date}")); // no dialog
    EXPECT_FALSE(s.NewCommand(nullptr, 0)); // OK waits for a header
    EXPECT_FALSE(s.CanEdit(QStringLiteral("{#date}")));
    // An unknown keyword is refused by CanEdit, and index 99 gives no command.
    EXPECT_FALSE(s.CanEdit(QStringLiteral("{#nosuchcommand -x}")));
    EXPECT_FALSE(s.NewCommand(nullptr, 99));
    // With cancel set, new and edited commands alike give no result, even where OK would have been
    // enabled.
    s.cancel = true;
    EXPECT_FALSE(s.NewCommand(nullptr, 0));
    EXPECT_FALSE(s.EditCommand(nullptr, QStringLiteral("{#input -head x}")));
}

TEST(MacroEditDialogs, EveryCommandWithOptionsHasItsOwnDialog)
{
    MacroCommandDialogs dialogs;
    // Each of the three mail settings is tried, because the dialog chosen can depend on MailMethod
    // and MailProgram; MacroDialogFor gets the same pair to name the expected class.
    for (int mail : {0, 1, 2}) {
        dialogs.MailMethod = mail;
        dialogs.MailProgram = mail == 2;
        for (int i = 0; i < macro::kMacroCommandCount; ++i) {
            const QString cls = macro::MacroDialogFor(i, mail, mail == 2).dialogClass;
            std::unique_ptr<MacroInsertDialog> d = dialogs.CreateDialog(i, nullptr);
            // An empty class name means the command has no dialog, and CreateDialog must return
            // nullptr for it.
            if (cls.isEmpty()) {
                EXPECT_EQ(d, nullptr) << i;
                continue;
            }
            ASSERT_NE(d, nullptr) << i;
            // Each dialog must be a specific one rather than the generic raw-options dialog, and
            // must have a title.
            EXPECT_NE(d->objectName(), QStringLiteral("TRawOptionsDialog")) << i << " " << cls.toStdString();
            EXPECT_FALSE(d->windowTitle().isEmpty()) << i;
        }
    }
}

// Every multi-line field of every command's dialog (the key dialog's
// characters, the form elements' item lists ...) while nothing is offered:
// its context menu's Paste and paste() leave it alive and as it was.
TEST(MacroEditDialogs, PastesOfNothingLeaveEveryMultiLineFieldAlone)
{
    // Every plain multi-line field gets some text first, so the paste check can see whether an
    // empty paste changed it.
    MacroCommandDialogs dialogs;
    int fields = 0;
    for (int i = 0; i < macro::kMacroCommandCount; ++i) {
        std::unique_ptr<MacroInsertDialog> d = dialogs.CreateDialog(i, nullptr);
        if (!d) continue;
        for (QAbstractScrollArea* field : testsupport::editableTextFields(d.get()))
            if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->setPlainText(QStringLiteral("kept"));
        fields += int(testsupport::editableTextFields(d.get()).size());
        testsupport::expectPastesOfNothingLeaveTheFieldsAlone(d.get(), d->objectName());
    }
    // The counter guards against a search that found no fields, which would let the loop pass
    // without checking anything.
    EXPECT_GE(fields, 5) << "the dialogs' multi-line fields were not found";
}

TEST(MacroEditDialogs, KeyDialogHoldsOkUntilAKeyIsChosen)
{
    Scripted s;
    // With no key chosen the new command gives nothing, and okWasEnabled shows this came from a
    // held OK, not a cancel.
    EXPECT_FALSE(s.NewCommand(nullptr, macro::kKeySlot));
    EXPECT_FALSE(s.okWasEnabled);
    s.play = [](MacroInsertDialog& d) {
        child<QComboBox>(d, "MainField")->setCurrentText(QStringLiteral("ENTER"));
        child<QLineEdit>(d, "countField")->setText(QStringLiteral("2"));
    };
    EXPECT_EQ(s.NewCommand(nullptr, macro::kKeySlot), QStringLiteral("{#ENTER -count 2}"));
    // A key name that is not in the list also holds OK back.
    s.play = [](MacroInsertDialog& d) { child<QComboBox>(d, "MainField")->setCurrentText(QStringLiteral("ENTERR")); };
    EXPECT_FALSE(s.NewCommand(nullptr, macro::kKeySlot));
    // A modifier with a key, with typed characters, or alone.
    struct Case {
        int modifier;
        const char* key;
        const char* chars;
        const char* expected;
    };
    // Modifier rows nest commands: row 6 gives CTRL around SHIFT around the key, row 1 CTRL with
    // -chars, and row 11 CTRL, ALT and SHIFT with nothing inside.
    for (const Case& c : {Case{6, "F4", "", "{#CTRL {#SHIFT {#F4}}}"}, Case{1, "", "v", "{#CTRL -chars v}"},
                          Case{11, "", "", "{#CTRL {#ALT {#SHIFT}}}"}}) {
        s.play = [c](MacroInsertDialog& d) {
            child<QComboBox>(d, "ModCombo")->setCurrentIndex(c.modifier);
            child<QComboBox>(d, "MainField")->setCurrentText(QString::fromLatin1(c.key));
            child<QLineEdit>(d, "charsField")->setText(QString::fromLatin1(c.chars));
        };
        EXPECT_EQ(s.NewCommand(nullptr, macro::kKeySlot).value_or(QString()), QString::fromLatin1(c.expected));
    }
}

TEST(MacroEditDialogs, UserEditsAreWrittenInTheCommandsForm)
{
    struct Case {
        const char* name;
        int index;
        const char* existing; // empty: a new command
        std::function<void(MacroInsertDialog&)> play;
        const char* expected; // nullptr: OK is held back
    };
    // Each case is either a new command or an edit of the given options; a null expected means OK
    // must be held back.
    const QList<Case> cases = {
        {"condition from its three parts", 51, "", [](MacroInsertDialog& d) {
             // The left side holds a nested command, and the three parts are joined with single
             // blanks into the -if value.
             child<QLineEdit>(d, "LeftEdit")->setText(QStringLiteral("{#input -head A}"));
             child<QComboBox>(d, "SignCombo")->setCurrentText(QStringLiteral("<="));
             child<QLineEdit>(d, "RightEdit")->setText(QStringLiteral("3"));
             child<QPlainTextEdit>(d, "thenField")->setPlainText(QStringLiteral("small"));
         }, "{#cond -if {#input -head A} <= 3 -then small}"},
        {"condition sign changed keeps the texts", 51, "-if a = b -then x", [](MacroInsertDialog& d) {
             // Only the sign changes; both sides and the -then text stay as read.
             child<QComboBox>(d, "SignCombo")->setCurrentText(QStringLiteral("!="));
         }, "{#cond -if a != b -then x}"},
        {"typed address gets a scheme", 21, "", [](MacroInsertDialog& d) {
             child<QLineEdit>(d, "MainField")->setText(QStringLiteral("www.example.com"));
         }, "{#url http://www.example.com}"},
        {"run values quoted; quotes inside read back the same", 18, "", [](MacroInsertDialog& d) {
             // Run values are wrapped in double quotes, and quotes the user typed inside are
             // written as they are, inside one more pair.
             child<QLineEdit>(d, "fileField")->setText(QStringLiteral("/bin/prog"));
             child<QLineEdit>(d, "paramsField")->setText(QStringLiteral("\"a b\" c"));
         }, "{#run -file \"/bin/prog\" -params \"\"a b\" c\"}"},
        {"run value that would read back as another option holds OK", 18, "", [](MacroInsertDialog& d) {
             // "-workdir" inside the params would be read as the run's own option, so OK is held
             // back.
             child<QLineEdit>(d, "fileField")->setText(QStringLiteral("/bin/prog"));
             child<QLineEdit>(d, "paramsField")->setText(QStringLiteral("x -workdir /etc"));
         }, nullptr},
        {"an added option goes after those read", 0, "-def d -head h", [](MacroInsertDialog& d) {
             // Options that were read keep their order, and the newly ticked -single is appended
             // after them.
             child<QCheckBox>(d, "singleField")->setChecked(true);
         }, "{#input -def d -head h -single}"},
        {"message box OK / Cancel names Cancel without an autotext", 15, "", [](MacroInsertDialog& d) {
             // ModeCombo row 1 is OK / Cancel, which writes a bare -cancel when no autotext is
             // chosen for it.
             child<QPlainTextEdit>(d, "textField")->setPlainText(QStringLiteral("Sure?"));
             child<QComboBox>(d, "ModeCombo")->setCurrentIndex(1);
         }, "{#msgbox -text Sure? -cancel}"},
        {"message box Yes / No / Cancel with autotexts and No as default", 15, "", [](MacroInsertDialog& d) {
             // Typed texts go to the yes and cancel buttons, and the second radio as default
             // writes -defaultno in this mode.
             child<QPlainTextEdit>(d, "textField")->setPlainText(QStringLiteral("Q"));
             child<QComboBox>(d, "Btn1Combo")->setEditText(QStringLiteral("ya"));
             child<QComboBox>(d, "Btn3Combo")->setEditText(QStringLiteral("stop"));
             child<QRadioButton>(d, "Btn2Radio")->setChecked(true);
         }, "{#msgbox -text Q -yes ya -cancel stop -defaultno}"},
        {"message box read in OK / Cancel mode, Cancel made the default", 15, "-text Q -ok a -cancel",
         [](MacroInsertDialog& d) {
             // "-ok" puts the dialog in OK / Cancel mode; the second radio then writes
             // -defaultcancel instead of -defaultno.
             EXPECT_EQ(child<QComboBox>(d, "ModeCombo")->currentIndex(), 1);
             EXPECT_EQ(child<QComboBox>(d, "Btn1Combo")->currentText(), QStringLiteral("a"));
             child<QRadioButton>(d, "Btn2Radio")->setChecked(true);
         }, "{#msgbox -text Q -ok a -cancel -defaultcancel}"},
        {"message box OK only", 15, "-text Q -yes y -no n", [](MacroInsertDialog& d) {
             // In OK-only mode the read -yes and -no are dropped and only -ok is written.
             child<QComboBox>(d, "ModeCombo")->setCurrentIndex(2);
             child<QComboBox>(d, "Btn1Combo")->setEditText(QStringLiteral("go"));
         }, "{#msgbox -text Q -ok go}"},
        {"message box read with its default button", 15, "-text Q -yes y -no n -defaultno", [](MacroInsertDialog& d) {
             // -defaultno is read into the second radio, with row 0 as the mode.
             EXPECT_EQ(child<QComboBox>(d, "ModeCombo")->currentIndex(), 0);
             EXPECT_TRUE(child<QRadioButton>(d, "Btn2Radio")->isChecked());
             EXPECT_EQ(child<QComboBox>(d, "Btn2Combo")->currentText(), QStringLiteral("n"));
         }, "{#msgbox -text Q -yes y -no n -defaultno}"},
        {"mail words carry their blanks", 6, "", [](MacroInsertDialog& d) {
             // "re-send" has no blank before its dash, so it stays the subject and does not set
             // -send; -html is appended.
             child<QLineEdit>(d, "toField")->setText(QStringLiteral("a@x.org"));
             child<QLineEdit>(d, "subjectField")->setText(QStringLiteral("re-send"));
             child<QCheckBox>(d, "htmlField")->setChecked(true);
         }, "{#mail -to a@x.org -subject re-send -html}"},
        {"form value holding an option word goes in quotes", 44, "-text Name  -hint h", [](MacroInsertDialog& d) {
             // A value holding an option word after a blank is written between single quotes.
             child<QLineEdit>(d, "textField")->setText(QStringLiteral("a -def b"));
         }, "{#formeditbox -text 'a -def b' -hint h}"}, // the blank after "Name" was part of its value
        {"environment name is written between percent signs", 22, "", [](MacroInsertDialog& d) {
             // Blanks around the name are removed before the percent signs are added.
             child<QComboBox>(d, "EnvCombo")->setEditText(QStringLiteral(" HOME "));
         }, "{#env %HOME%}"},
        {"environment name read without percent signs gets them", 22, "HOME", [](MacroInsertDialog&) {},
         "{#env %HOME%}"},
        {"environment name with only the opening percent", 22, "", [](MacroInsertDialog& d) {
             // A missing closing percent sign is added, not doubled at the front.
             child<QComboBox>(d, "EnvCombo")->setEditText(QStringLiteral("%HOME"));
         }, "{#env %HOME%}"},
        {"environment name emptied", 22, "%HOME%", [](MacroInsertDialog& d) {
             // An emptied name writes the keyword with one blank and nothing after it.
             child<QComboBox>(d, "EnvCombo")->setEditText(QString());
         }, "{#env }"},
        {"url wait without a time-out set writes none", 21, "", [](MacroInsertDialog& d) {
             // Waiting with the time-out left at 0 writes -wait without -timeout.
             child<QLineEdit>(d, "MainField")->setText(QStringLiteral("x.org"));
             child<QCheckBox>(d, "WaitCheck")->setChecked(true);
         }, "{#url http://x.org -wait}"},
        {"url time-out set by the user", 21, "", [](MacroInsertDialog& d) {
             child<QLineEdit>(d, "MainField")->setText(QStringLiteral("x.org"));
             child<QCheckBox>(d, "WaitCheck")->setChecked(true);
             child<QSpinBox>(d, "TimeoutEdit")->setValue(5000);
         }, "{#url http://x.org -wait -timeout 5000}"},
        {"url time-out set to 0 is the default wait", 21, "x.org -wait -timeout 5000", [](MacroInsertDialog& d) {
             // Setting the time-out back to 0 drops -timeout. Below this, values that are no
             // number read back as defaults: 3000 for sleep, 100 for rnd and 33 for asc, and a
             // sleep of 50000 becomes 10000.
             child<QSpinBox>(d, "TimeoutEdit")->setValue(0);
         }, "{#url x.org -wait}"},
        {"sleep that is no number reads back as 3000", 24, "abc", [](MacroInsertDialog&) {}, "{#sleep 3000}"},
        {"sleep above the limit is clamped", 24, "50000", [](MacroInsertDialog&) {}, "{#sleep 10000}"},
        {"new sleep", 24, "", [](MacroInsertDialog&) {}, "{#sleep 3000}"},
        {"random number that is no number reads back as 100", 3, "x", [](MacroInsertDialog&) {}, "{#rnd 100}"},
        {"character code read shows its character", 2, "65", [](MacroInsertDialog& d) {
             // A code read from the command shows as its character.
             EXPECT_EQ(child<QComboBox>(d, "CharCombo")->currentText(), QStringLiteral("A"));
         }, "{#asc 65}"},
        {"character typed is written as its code", 2, "", [](MacroInsertDialog& d) {
             // A typed character is written as its number, not as the character itself.
             child<QComboBox>(d, "CharCombo")->setEditText(QStringLiteral("\u20ac"));
         }, "{#asc 128}"},
        {"character chosen from the list", 2, "", [](MacroInsertDialog& d) {
             // The list entries start with the code; activating the one starting "90" puts the
             // character itself into the edit field.
             auto* c = child<QComboBox>(d, "CharCombo");
             c->setCurrentIndex(c->findText(QStringLiteral("90"), Qt::MatchStartsWith));
             emit c->activated(c->currentIndex());
             EXPECT_EQ(c->currentText(), QStringLiteral("Z"));
         }, "{#asc 90}"},
        {"character without a code holds OK", 2, "", [](MacroInsertDialog& d) {
             // A character the dialog has no code for holds OK back.
             child<QComboBox>(d, "CharCombo")->setEditText(QStringLiteral("\u0416"));
         }, nullptr},
        {"character code that is no number reads back as 33", 2, "abc", [](MacroInsertDialog&) {}, "{#asc 33}"},
        {"input with a header and a default of two lines", 0, "", [](MacroInsertDialog& d) {
             // The two-line default is written with its line break as typed.
             child<QLineEdit>(d, "headField")->setText(QStringLiteral("Name"));
             child<QPlainTextEdit>(d, "defField")->setPlainText(QStringLiteral("a\nb"));
             child<QCheckBox>(d, "singleField")->setChecked(true);
         }, "{#input -head Name -def a\nb -single}"},
        {"input without a header holds OK", 0, "-head x", [](MacroInsertDialog& d) {
             // Clearing the header of an existing input command holds OK back.
             child<QLineEdit>(d, "headField")->clear();
         }, nullptr},
        {"form width below 250 is not written", 41, "", [](MacroInsertDialog& d) {
             // 249 is below the threshold, so no -width is written; 250 below is the first value
             // that is.
             child<QLineEdit>(d, "textField")->setText(QStringLiteral("Order"));
             child<QSpinBox>(d, "WidthEdit")->setValue(249);
         }, "{#form -text Order}"},
        {"form width of 250 is written", 41, "-text Order", [](MacroInsertDialog& d) {
             child<QSpinBox>(d, "WidthEdit")->setValue(250);
         }, "{#form -text Order -width 250}"},
        {"check box with only an unchecked value", 45, "", [](MacroInsertDialog& d) {
             // With only the unchecked value filled in, -vals starts with '|', and a ticked
             // default writes -def True.
             child<QLineEdit>(d, "textField")->setText(QStringLiteral("Ok?"));
             child<QPlainTextEdit>(d, "UncheckedMemo")->setPlainText(QStringLiteral("no"));
             child<QCheckBox>(d, "DefCheck")->setChecked(true);
         }, "{#formcheckbox -text Ok? -def True -vals |no}"},
        {"check box values read into their memos", 45, "-text Ok? -vals |no -def yes", [](MacroInsertDialog& d) {
             // An empty value before the '|' leaves the checked memo empty; filling it in writes
             // "yes|no" in the place -vals was read, ahead of -def.
             EXPECT_TRUE(child<QPlainTextEdit>(d, "CheckedMemo")->toPlainText().isEmpty());
             EXPECT_EQ(child<QPlainTextEdit>(d, "UncheckedMemo")->toPlainText(), QStringLiteral("no"));
             EXPECT_TRUE(child<QCheckBox>(d, "DefCheck")->isChecked());
             child<QPlainTextEdit>(d, "CheckedMemo")->setPlainText(QStringLiteral("yes"));
         }, "{#formcheckbox -text Ok? -vals yes|no -def yes}"},
        {"combo box items and values one a line", 47, "-text Size -items S|M|L", [](MacroInsertDialog& d) {
             // Items separated by '|' show one per line in the memo, and values typed one per line
             // are written joined with '|'.
             EXPECT_EQ(child<QPlainTextEdit>(d, "ItemsMemo")->toPlainText(), QStringLiteral("S\nM\nL"));
             child<QPlainTextEdit>(d, "ValMemo")->setPlainText(QStringLiteral("1\n2\n3"));
         }, "{#formcombobox -text Size -items S|M|L -vals 1|2|3}"},
        {"form text line without text holds OK", 42, "-text Hello", [](MacroInsertDialog& d) {
             // A form text line with its text cleared holds OK back.
             child<QPlainTextEdit>(d, "textField")->clear();
         }, nullptr},
        {"open folder with the file selected", 20, "", [](MacroInsertDialog& d) {
             // Ticking select writes "/select," and the path in double quotes.
             child<QLineEdit>(d, "MainField")->setText(QStringLiteral("/tmp/x.txt"));
             child<QCheckBox>(d, "SelCheck")->setChecked(true);
         }, "{#openfolder /select, \"/tmp/x.txt\"}"},
        {"open folder read in the select form", 20, "/SELECT,\"/tmp/a b.txt\"", [](MacroInsertDialog& d) {
             // "/SELECT," in capitals with no blank still ticks the check, and the quotes are
             // removed from the path field; unticking writes the path bare.
             EXPECT_TRUE(child<QCheckBox>(d, "SelCheck")->isChecked());
             EXPECT_EQ(child<QLineEdit>(d, "MainField")->text(), QStringLiteral("/tmp/a b.txt"));
             child<QCheckBox>(d, "SelCheck")->setChecked(false);
         }, "{#openfolder /tmp/a b.txt}"},
        {"wait for a window whose title contains a text", 81, "", [](MacroInsertDialog& d) {
             // TitleCombo row 1 wraps the text in '*' on both sides, so the title only has to
             // contain it.
             child<QRadioButton>(d, "TypeRadio2")->setChecked(true);
             child<QComboBox>(d, "TitleCombo")->setCurrentIndex(1);
             child<QComboBox>(d, "TitleEdit")->setEditText(QStringLiteral("Editor"));
         }, "{#waitfor -window *Editor*}"},
        {"wait for characters with a time-out", 81, "", [](MacroInsertDialog& d) {
             // The time-out is written before -chars.
             child<QRadioButton>(d, "TypeRadio1")->setChecked(true);
             child<QPlainTextEdit>(d, "CharMemo")->setPlainText(QStringLiteral("abc"));
             child<QSpinBox>(d, "TimeoutEdit")->setValue(5000);
         }, "{#waitfor -timeout 5000 -chars abc}"},
        {"wait for a key from the hotkey edit", 81, "", [](MacroInsertDialog& d) {
             // A hotkey set by code is announced through changed(), as a keystroke would be, and
             // comes out as one number after -input.
             child<VisualHotkeyEdit>(d, "KeyEdit")->SetHotkey(hkCtrl | 0x41);
             emit child<VisualHotkeyEdit>(d, "KeyEdit")->changed();
         }, "{#waitfor -input 1089}"},
        {"wait for a window read with its pattern", 81, "-window Editor* -timeout 100", [](MacroInsertDialog& d) {
             // "Editor*" is read as combo row 2 with the star removed from the text; row 0 then
             // writes the title without stars, and the time-out keeps its value.
             EXPECT_EQ(child<QComboBox>(d, "TitleCombo")->currentIndex(), 2);
             EXPECT_EQ(child<QComboBox>(d, "TitleEdit")->currentText(), QStringLiteral("Editor"));
             EXPECT_EQ(child<QSpinBox>(d, "TimeoutEdit")->value(), 100);
             child<QComboBox>(d, "TitleCombo")->setCurrentIndex(0);
         }, "{#waitfor -window Editor -timeout 100}"},
        {"wait for a key read into the hotkey edit", 81, "-input 1089", [](MacroInsertDialog& d) {
             // The -input number reads back into the same hotkey; switching to characters drops
             // -input.
             EXPECT_EQ(child<VisualHotkeyEdit>(d, "KeyEdit")->Hotkey(), hkCtrl | 0x41);
             child<QRadioButton>(d, "TypeRadio1")->setChecked(true);
             child<QPlainTextEdit>(d, "CharMemo")->setPlainText(QStringLiteral("x"));
         }, "{#waitfor -chars x}"},
        {"new calendar: first format and the default header", 14, "", [](MacroInsertDialog& d) {
             // A new calendar starts on row 0, and row 6 reads as this year's number.
             auto* list = child<QListWidget>(d, "FormatList");
             EXPECT_EQ(list->currentRow(), 0);
             EXPECT_EQ(list->item(6)->text(), QString::number(QDate::currentDate().year()));
         }, "{#calendar -f dd.mm.yyyy -head Calendar}"},
        {"calendar shifted by 0 months", 14, "", [](MacroInsertDialog& d) {
             // A shift of 0 months is still written, as -s 0M.
             child<QListWidget>(d, "FormatList")->setCurrentRow(8);
             child<QComboBox>(d, "ShCombo")->setCurrentIndex(1);
             child<QSpinBox>(d, "ShEdit")->setValue(0);
         }, "{#calendar -f dddd -head Calendar -s 0M}"},
        {"calendar read with its shift, then the current date", 14, "-f DDDD -s 3y -manual", [](MacroInsertDialog& d) {
             // The format in capitals selects row 8, "3y" selects combo row 2 with 3 in the spin
             // box, whose maximum is 100; choosing the current date drops -s.
             EXPECT_EQ(child<QListWidget>(d, "FormatList")->currentRow(), 8);
             EXPECT_TRUE(child<QRadioButton>(d, "ShiftRadio")->isChecked());
             EXPECT_EQ(child<QSpinBox>(d, "ShEdit")->value(), 3);
             EXPECT_EQ(child<QComboBox>(d, "ShCombo")->currentIndex(), 2);
             EXPECT_EQ(child<QSpinBox>(d, "ShEdit")->maximum(), 100);
             child<QRadioButton>(d, "CurRadio")->setChecked(true);
         }, "{#calendar -f DDDD -manual}"},
        {"clipboard: a new command copies", 7, "", [](MacroInsertDialog& d) {
             // A new clipboard command starts on copy.
             EXPECT_TRUE(child<QRadioButton>(d, "CopyRadio")->isChecked());
         }, "{#clipboard -copy}"},
        {"clipboard: paste chosen", 7, "-copy", [](MacroInsertDialog& d) {
             // Choosing paste replaces -copy with -paste.
             child<QRadioButton>(d, "PasteRadio")->setChecked(true);
         }, "{#clipboard -paste}"},
        {"clipboard: any other text reads as paste", 7, "-what", [](MacroInsertDialog& d) {
             // Any option other than -copy is read as paste.
             EXPECT_TRUE(child<QRadioButton>(d, "PasteRadio")->isChecked());
         }, "{#clipboard -paste}"},
        {"paste method by clipboard with a key delay", 26, "", [](MacroInsertDialog& d) {
             // A new command starts on automatic; choosing the clipboard writes -pastespeed before
             // -method cb.
             EXPECT_TRUE(child<QRadioButton>(d, "AutoRadio")->isChecked());
             child<QRadioButton>(d, "ClipRadio")->setChecked(true);
             child<QSpinBox>(d, "DelayEdit")->setValue(20);
         }, "{#pasteoptions -pastespeed 20 -method cb}"},
        {"paste method read in capitals, set back to automatic", 26, "-method KBK -pastespeed 5", [](MacroInsertDialog& d) {
             // "KBK" in capitals still selects the key radio; going back to automatic drops
             // -method but keeps -pastespeed.
             EXPECT_TRUE(child<QRadioButton>(d, "KeyRadio")->isChecked());
             EXPECT_EQ(child<QSpinBox>(d, "DelayEdit")->value(), 5);
             EXPECT_EQ(child<QSpinBox>(d, "DelayEdit")->maximum(), 500);
             child<QRadioButton>(d, "AutoRadio")->setChecked(true);
         }, "{#pasteoptions -pastespeed 5}"},
        {"translate: detect and English write only the target", 79, "", [](MacroInsertDialog& d) {
             // The source list has 13 entries with detection at row 0, and English is the target,
             // so only -tolang is written.
             auto* from = child<QComboBox>(d, "FromEdit");
             EXPECT_EQ(from->count(), 13);
             EXPECT_EQ(from->currentIndex(), 0);
             EXPECT_EQ(child<QComboBox>(d, "ToEdit")->currentText(), QStringLiteral("English"));
         }, "{#translate -tolang en}"},
        {"translate: a source read in capitals selects its language", 79, "-text Hallo -fromlang DE", [](MacroInsertDialog& d) {
             // "DE" in capitals selects German; the target is written in lower case after the
             // options that were read.
             EXPECT_EQ(child<QComboBox>(d, "FromEdit")->currentText(), QStringLiteral("German"));
             child<QComboBox>(d, "ToEdit")->setCurrentText(QStringLiteral("French"));
         }, "{#translate -text Hallo -fromlang DE -tolang fr}"},
        {"directory: the second caption writes its attribute", 5, "", [](MacroInsertDialog& d) {
             // The list shows captions, but activating one replaces the edit text with its
             // attribute name, which is what the command gets.
             auto* combo = child<QComboBox>(d, "ParamCombo");
             EXPECT_EQ(combo->itemText(1), QStringLiteral("E-mail address"));
             combo->setCurrentIndex(1);
             emit combo->activated(1);
             EXPECT_EQ(combo->currentText(), QStringLiteral("mail"));
         }, "{#adldap mail}"},
        {"dde shows the item memo only", 82, "", [](MacroInsertDialog& d) {
             // Only the memo for the command's own option is visible: -item for dde, -macro for
             // ddemacro.
             auto& t = static_cast<MacroTableDialog&>(d);
             EXPECT_TRUE(t.fieldFor(QStringLiteral("-item"))->isVisibleTo(&d));
             EXPECT_FALSE(t.fieldFor(QStringLiteral("-macro"))->isVisibleTo(&d));
             child<QLineEdit>(d, "appField")->setText(QStringLiteral("prog"));
             child<QLineEdit>(d, "topicField")->setText(QStringLiteral("t"));
             child<QPlainTextEdit>(d, "itemField")->setPlainText(QStringLiteral("i"));
         }, "{#dde -app prog -topic t -item i}"},
        {"dde macro shows the command memo only", 83, "-app prog -topic t -macro [run]", [](MacroInsertDialog& d) {
             auto& t = static_cast<MacroTableDialog&>(d);
             EXPECT_FALSE(t.fieldFor(QStringLiteral("-item"))->isVisibleTo(&d));
             EXPECT_TRUE(t.fieldFor(QStringLiteral("-macro"))->isVisibleTo(&d));
             child<QPlainTextEdit>(d, "macroField")->setPlainText(QStringLiteral("[go]"));
         }, "{#ddemacro -app prog -topic t -macro [go]}"},
        {"input: single line makes the default one line high", 0, "-head H -def x", [](MacroInsertDialog& d) {
             // Ticking single line lowers the default field's maximum height below its earlier
             // minimum and turns off its vertical scroll bar.
             auto* def = child<QPlainTextEdit>(d, "defField");
             const int tall = def->minimumHeight();
             child<QCheckBox>(d, "singleField")->setChecked(true);
             EXPECT_LT(def->maximumHeight(), tall);
             EXPECT_EQ(def->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
         }, "{#input -head H -def x -single}"},
        {"form width stops at 1280", 41, "-text Order", [](MacroInsertDialog& d) {
             // 5000 is clamped to the spin box's maximum of 1280.
             child<QSpinBox>(d, "WidthEdit")->setValue(5000);
         }, "{#form -text Order -width 1280}"},
        {"date shift and rounding", 11, "", [](MacroInsertDialog& d) {
             // Row 18 is the hh:nn preset; day and hour shifts are joined as "1D-2H", and ticking
             // rounding writes the default step 15 as -rp.
             auto& f = static_cast<DateTimeForm&>(d);
             f.FormatList->setCurrentRow(18);
             emit f.FormatList->itemClicked(f.FormatList->currentItem());
             f.DtShEdit->setValue(1);
             f.TimeShEdit->setValue(-2);
             f.RoundCheck->setChecked(true);
             f.PosRoundCheck->setChecked(true);
         }, "{#datetime -f hh:nn -s 1D-2H -rp 15}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.play = c.play;
        // Run chooses NewCommand or EditCommand depending on whether existing is empty.
        const std::optional<QString> r = s.Run(c.index, c.existing);
        if (c.expected) {
            EXPECT_EQ(r.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.expected));
        } else {
            EXPECT_FALSE(r);
        }
    }
}

TEST(MacroEditDialogs, DirectoryDialogPreviewsTheCurrentUsersValue)
{
    Scripted s;
    QStringList asked;
    // The lookup fake finishes at once: "mail" gives one value, and any other attribute fails with
    // code 1 and a message; every attribute asked for is recorded.
    s.DirectoryLookup = [&asked](const QString& attribute) {
        asked << attribute;
        auto job = std::make_shared<macro::ServiceJob>();
        if (attribute == QLatin1String("mail"))
            job->finish(0, {}, {QStringLiteral("joe@example.org")});
        else
            job->finish(1, QStringLiteral("no such attribute"));
        return job;
    };
    QString shown, afterFailure;
    s.play = [&](MacroInsertDialog& d) {
        auto* label = child<QLabel>(d, "PreviewLbl");
        // The preview is filled from the job through the event loop, so events are processed for
        // up to 10 seconds until the label has text.
        QDeadlineTimer deadline(10000);
        while (label->text().isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        shown = label->text();
        // After a lookup that fails, the preview is cleared rather than still showing the earlier
        // value.
        child<QComboBox>(d, "ParamCombo")->setEditText(QStringLiteral("nothing"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        afterFailure = label->text();
    };
    EXPECT_EQ(s.Run(5, "mail").value_or(QString()), QStringLiteral("{#adldap nothing}"));
    EXPECT_EQ(shown, QStringLiteral("joe@example.org"));
    EXPECT_TRUE(afterFailure.isEmpty());
    // Proves the edited name was looked up, not only the one read from the command.
    EXPECT_TRUE(asked.contains(QStringLiteral("nothing")));
}

TEST(MacroEditDialogs, ServiceSecretsGoToTheStoreAndOnlyTheAccountIntoTheCommand)
{
    {
        Scripted s; // no store: OK cannot close the dialog, nothing is written
        s.play = [](MacroInsertDialog& d) { static_cast<MacroServiceDialog&>(d).SecretEdit()->setText("k"); };
        EXPECT_FALSE(s.NewCommand(nullptr, 70));
    }
    // From here a secret store exists, and secrets are filed under keys made of the keyword and
    // the account, such as "bitly/joe".
    FakeSecretStore store;
    Scripted s;
    s.play = [](MacroInsertDialog& d) {
        auto& f = static_cast<MacroServiceDialog&>(d);
        // The secret field is masked.
        EXPECT_EQ(f.SecretEdit()->echoMode(), QLineEdit::Password);
        child<QLineEdit>(d, "usrField")->setText(QStringLiteral("joe"));
        f.SecretEdit()->setText(QStringLiteral("k123"));
        child<QPlainTextEdit>(d, "urlField")->setPlainText(QStringLiteral("http://x.org"));
    };
    // The command carries -usr and -url but never the secret.
    EXPECT_EQ(s.NewCommand(nullptr, 70), QStringLiteral("{#bitly -usr joe -url http://x.org}"));
    EXPECT_EQ(store.secrets().value(QStringLiteral("bitly/joe")), QStringLiteral("k123"));
    // A password written into an older command moves to the store.
    s.play = nullptr;
    // The whole -pass value, blank included, moves to the store and is removed from the command.
    EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#twitter -usr a -pass p w -text hi}")),
              QStringLiteral("{#twitter -usr a -text hi}"));
    EXPECT_EQ(store.secrets().value(QStringLiteral("twitter/a")), QStringLiteral("p w"));
    // Re-editing shows the stored secret, masked, and writes the same command.
    s.play = [](MacroInsertDialog& d) {
        // Reopening the command shows the stored secret again, and the command comes out
        // unchanged.
        EXPECT_EQ(static_cast<MacroServiceDialog&>(d).SecretEdit()->text(), QStringLiteral("k123"));
    };
    EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#bitly -usr joe -url http://x.org}")),
              QStringLiteral("{#bitly -usr joe -url http://x.org}"));
}

TEST(MacroEditDialogs, FieldMacroMenuInsertsTheComposedCommandAtTheCaret)
{
    Scripted s;
    QString inner;
    s.play = [&s, &inner](MacroInsertDialog& d) {
        // play runs for every dialog opened, including the nested one started from the menu;
        // commandIndex tells the outer input dialog from it.
        if (d.commandIndex != 0)
            return; // the nested date dialog: OK as it opened
        auto* head = child<QLineEdit>(d, "headField");
        head->setText(QStringLiteral("Due: !"));
        // The caret sits after "Due: ", so the command is inserted before the '!'.
        head->setCursorPosition(5);
        std::unique_ptr<QMenu> menu(d.macroMenu(head));
        QAction* date = nullptr;
        // Menu actions carry their table index in data(); 11 is the date command, whose nested
        // dialog is accepted as it opened.
        for (QAction* a : menu->findChildren<QAction*>())
            if (a->data().toInt() == 11)
                date = a;
        ASSERT_NE(date, nullptr);
        for (QAction* a : menu->findChildren<QAction*>()) // no actions, keys or loops
            EXPECT_NE(a->data().toInt(), 9) << "setclipboard is an action";
        // The caret moves to the end of the inserted command, 5 plus its length.
        date->trigger();
        EXPECT_EQ(head->cursorPosition(), 5 + int(QStringLiteral("{#datetime -f dd.mm.yyyy}").size()));
        // The nested dialog is cancelled on the second trigger and the field stays as it was;
        // cancel is reset so that the outer dialog's OK is still pressed.
        s.cancel = true; // a cancelled nested dialog changes nothing
        date->trigger();
        s.cancel = false;
        inner = head->text();
    };
    EXPECT_EQ(s.NewCommand(nullptr, 0), QStringLiteral("{#input -head Due: {#datetime -f dd.mm.yyyy}!}"));
    EXPECT_EQ(inner, QStringLiteral("Due: {#datetime -f dd.mm.yyyy}!"));
}

TEST(MacroEditDialogs, FocusDialogOffersTheDesktopsWindowTitles)
{
    // A simulated window system with one empty title; it is set as the platform's for this test
    // and cleared at the end.
    platform::SimWindowSystem windows;
    windows.addWindow(QStringLiteral("Editor - notes.txt"));
    windows.addWindow(QStringLiteral(""));
    windows.addWindow(QStringLiteral("Mail"));
    platform::setWindowSystem(&windows);
    Scripted s;
    s.play = [](MacroInsertDialog& d) {
        auto* titles = child<QComboBox>(d, "MainField");
        // The empty title is not offered, and "Mail", added last, is listed first.
        ASSERT_EQ(titles->count(), 2);
        EXPECT_EQ(titles->itemText(0), QStringLiteral("Mail"));
        titles->setCurrentIndex(1);
    };
    EXPECT_EQ(s.NewCommand(nullptr, 23), QStringLiteral("{#focus Editor - notes.txt}"));
    platform::setWindowSystem(nullptr);
}

TEST(MacroEditDialogs, LayoutDialogOffersTheDesktopsLayoutsAndKeepsATypedOne)
{
    Scripted s;
    // The hook's two layouts are all the list offers.
    s.KeyboardLayouts = [] { return QStringList{QStringLiteral("us"), QStringLiteral("de")}; };
    s.play = [](MacroInsertDialog& d) {
        auto* layouts = child<QComboBox>(d, "MainField");
        ASSERT_EQ(layouts->count(), 2);
        layouts->setCurrentIndex(1);
    };
    EXPECT_EQ(s.NewCommand(nullptr, 48), QStringLiteral("{#setlayout de}"));
    s.play = [](MacroInsertDialog& d) { EXPECT_EQ(child<QComboBox>(d, "MainField")->count(), 2); };
    // A layout not in the list, "1", is kept as typed, and the list still holds only the two
    // offered ones.
    EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#setlayout 1}")), QStringLiteral("{#setlayout 1}"));
}

TEST(MacroEditDialogs, BrowseButtonsFillThePathFields)
{
    struct Case {
        const char* command;
        const char* button;
        bool folder;
        const char* expected;
    };
    for (const Case& c : {Case{"{#run -file \"/bin/old\" -params \"-x\"}", "fileBrowse", false,
                               "{#run -file \"/usr/bin/my tool\" -params \"-x\"}"},
                          Case{"{#run -file \"/bin/prog\"}", "workdirBrowse", true,
                               "{#run -file \"/bin/prog\" -workdir \"/home/me/work\"}"},
                          Case{"{#textfile /tmp/a.txt}", "MainBrowse", false, "{#textfile /usr/bin/my tool}"},
                          Case{"{#openfolder /tmp}", "MainBrowse", true, "{#openfolder /home/me/work}"},
                          Case{"{#dictionary /tmp/w.txt -readonly}", "MainBrowse", false,
                               "{#dictionary /usr/bin/my tool -readonly}"}}) {
        SCOPED_TRACE(c.command);
        Scripted s;
        // Starts at the opposite of the expected answer, so the check after the run fails if
        // ChooseFile is never called.
        bool askedFolder = !c.folder;
        // The fake answers a folder or a file path containing a blank, depending on what is asked
        // for.
        s.ChooseFile = [&askedFolder](QWidget*, bool folder) {
            askedFolder = folder;
            return folder ? QStringLiteral("/home/me/work") : QStringLiteral("/usr/bin/my tool");
        };
        // Each button fills only its own field; the run's -params value and the -readonly flag
        // stay as they were.
        s.play = [&c](MacroInsertDialog& d) { child<QToolButton>(d, c.button)->click(); };
        EXPECT_EQ(s.EditCommand(nullptr, QString::fromUtf8(c.command)).value_or(QStringLiteral("<none>")),
                  QString::fromUtf8(c.expected));
        EXPECT_EQ(askedFolder, c.folder);
    }
    // A cancelled choice leaves the field as it was.
    Scripted s;
    // An empty answer from ChooseFile counts as a cancelled choice.
    s.ChooseFile = [](QWidget*, bool) { return QString(); };
    s.play = [](MacroInsertDialog& d) { child<QToolButton>(d, "MainBrowse")->click(); };
    EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#open /tmp/x.pdf}")), QStringLiteral("{#open /tmp/x.pdf}"));
    // Mail attachments: every chosen file is added after a "|".
    s.ChooseFile = [](QWidget*, bool) { return QStringLiteral("/a.pdf\n/b c.txt"); };
    s.play = [](MacroInsertDialog& d) { child<QToolButton>(d, "attachBrowse")->click(); };
    EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#mail -to x@y.z}")),
              QStringLiteral("{#mail -to x@y.z -attach /a.pdf|/b c.txt}"));
    EXPECT_EQ(s.EditCommand(nullptr, QStringLiteral("{#mail -to x@y.z -attach /z}")),
              QStringLiteral("{#mail -to x@y.z -attach /z|/a.pdf|/b c.txt}"));
}

TEST(MacroEditDialogs, CalendarDatePickerWritesADateTheEngineReads)
{
    // The engine's date reader uses the same locale settings as the dialog.
    const auto settings = FormatSettings::FromLocale(QLocale());
    Scripted s;
    QDate shown;
    s.play = [](MacroInsertDialog& d) { child<QDateEdit>(d, "DefEdit")->setDate(QDate(2027, 2, 28)); };
    std::optional<QString> r = s.NewCommand(nullptr, 14);
    ASSERT_TRUE(r);
    // What the picker wrote reads back into it.
    s.play = [&shown](MacroInsertDialog& d) { shown = child<QDateEdit>(d, "DefEdit")->date(); };
    // chopped(1) removes the closing brace, so -manual can be added inside the command before
    // editing it.
    r = s.EditCommand(nullptr, r->chopped(1) + QStringLiteral(" -manual}"));
    EXPECT_EQ(shown, QDate(2027, 2, 28));
    ASSERT_TRUE(r);
    // Option words are matched with a blank before them: index 0 is -def and index 1 is -manual.
    MacroOptionScanner o({" -def", " -manual"}, MacroOptionScanner::LeadingBlank);
    o.scan(optionsOf(*r, "calendar"));
    // The -def value written by the picker must parse back through the engine's date reader to the
    // chosen date.
    EXPECT_EQ(StrToDateTimeDelphi(o.value(0), settings).date(), QDate(2027, 2, 28)) << r->toStdString();
    EXPECT_TRUE(o.has(1));
}

TEST(MacroEditDialogs, UrlSchemeIsAddedOnlyWhereNoneIsWritten)
{
    const std::pair<const char*, const char*> rows[] = {
        {"www.x.org", "http://www.x.org"},   {"HTTPS://x.org", "HTTPS://x.org"}, {"ftp://host/f", "ftp://host/f"},
        {"mailto:a@b.c", "mailto:a@b.c"},     {"{#clipboard}", "{#clipboard}"},  {"x.org/a:b", "http://x.org/a:b"},
        {"", ""},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(UrlWithScheme(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(MacroEditDialogs, DateDialogReadsItsControlsBack)
{
    DateTimeForm f;
    // "2D-30N" splits into 2 days and -30 minutes; combo row 1 is the minute unit, and 30 selects
    // round row 1.
    f.SetParameters(QStringLiteral("-f hh:nn -s 2D-30N -rp 30"));
    EXPECT_EQ(f.FormatList->currentRow(), 18);
    EXPECT_EQ(f.DtShEdit->value(), 2);
    EXPECT_EQ(f.DtShCombo->currentIndex(), 0);
    EXPECT_EQ(f.TimeShEdit->value(), -30);
    EXPECT_EQ(f.TimeShCombo->currentIndex(), 1);
    EXPECT_TRUE(f.RoundCheck->isChecked());
    EXPECT_EQ(f.RoundCombo->currentIndex(), 1);
    EXPECT_TRUE(f.PosRoundCheck->isChecked());
    // A typed format without a preset clears the list; a shift change keeps the typed format.
    f.FormatEdit->setText(QStringLiteral("-f yyyy-mm-dd"));
    EXPECT_EQ(f.FormatList->currentRow(), -1);
    f.DtShEdit->setValue(-1);
    EXPECT_EQ(f.GetParameters(), QStringLiteral("-f yyyy-mm-dd -s -1D"));
    // Each tuple holds the -r value, whether rounding is on, and the combo row: 10 and 90 land on
    // custom row 3, 30 on row 1, and a row of -2 skips the combo check for 0.
    for (auto [value, on, row] : {std::tuple{10, true, 3}, {0, false, -2}, {30, true, 1}, {90, true, 3}}) {
        DateTimeForm g;
        g.SetParameters(QStringLiteral("-f tt -r %1").arg(value));
        EXPECT_EQ(g.RoundCheck->isChecked(), on) << value;
        if (row >= 0) {
            EXPECT_EQ(g.RoundCombo->currentIndex(), row) << value;
        }
    }
}

TEST(MacroEditDialogs, DatePreviewIsTheEnginesFormatting)
{
    // A fixed time is set as the form's Now, so preview and engine format the same instant.
    const QDateTime now(QDate(2026, 3, 7), QTime(14, 5, 9));
    const auto settings = FormatSettings::FromLocale(QLocale());
    for (const char* format : {"-f dd.mm.yyyy", "-f yyyy-mm-dd", "-f hh:nn am/pm -s 1D-2H", "-f dddd t -rp 30", "-d",
                               "-w", "-f mm'/'yyyy -s 2M", "-f dd -s 3w"}) {
        DateTimeForm f;
        f.Now = [now] { return now; };
        f.FormatEdit->setText(QString::fromLatin1(format));
        // The preview must equal the engine's own formatting of the same options at that instant.
        EXPECT_EQ(f.PreviewLbl->text(), macro::FormatDateTimeMacro(QString::fromLatin1(format), QStringLiteral("c"), now, settings))
            << format;
        EXPECT_FALSE(f.PreviewLbl->text().isEmpty()) << format;
    }
}

// A format typed without its option word is the format the preview shows
// and the command carries; a shift changed afterwards keeps it.
TEST(MacroEditDialogs, DateDialogKeepsATypedFormat)
{
    const QDateTime now(QDate(2026, 12, 17), QTime(8, 12, 20));
    const auto settings = FormatSettings::FromLocale(QLocale());
    const struct {
        const char* name;
        std::function<void(DateTimeForm&)> play;
        const char* command;
    } cases[] = {
        {"a preset", [](DateTimeForm& f) {
             // Row 6 is the yyyy preset, applied through itemClicked as a click would.
             f.FormatList->setCurrentRow(6);
             emit f.FormatList->itemClicked(f.FormatList->currentItem());
         }, "{#datetime -f yyyy}"},
        {"a typed format", [](DateTimeForm& f) { f.FormatEdit->setText(QStringLiteral("dd.mm \"q\" | yyyy")); },
         "{#datetime -f dd.mm \"q\" | yyyy}"},
        {"a typed format, then the shift", [](DateTimeForm& f) {
             // A format typed without -f is written with -f in front, and a shift changed
             // afterwards is added after it.
             f.FormatEdit->setText(QStringLiteral("dd.mm \"q\" | yyyy"));
             f.DtShEdit->setValue(2);
         }, "{#datetime -f dd.mm \"q\" | yyyy -s 2D}"},
        {"a typed format with a shift typed after it", [](DateTimeForm& f) {
             // A shift typed inside the format field stays there, and ticking rounding appends the
             // default step as -r 15.
             f.FormatEdit->setText(QStringLiteral("yyyy -s 1D"));
             f.RoundCheck->setChecked(true);
         }, "{#datetime -f yyyy -s 1D -r 15}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        QString preview;
        // Now is fixed before any change, so the preview is made for the same instant the engine
        // is given below.
        s.play = [&](MacroInsertDialog& d) {
            auto& f = static_cast<DateTimeForm&>(d);
            f.Now = [now] { return now; };
            c.play(f);
            preview = f.PreviewLbl->text();
        };
        // Index 11 is the date command.
        const QString command = s.NewCommand(nullptr, 11).value_or(QStringLiteral("<none>"));
        EXPECT_EQ(command, QString::fromUtf8(c.command));
        EXPECT_EQ(preview,
                  macro::FormatDateTimeMacro(optionsOf(command, "datetime"), QStringLiteral("c"), now, settings));
    }
    // The typed text stays in the field as typed.
    DateTimeForm f;
    // Typed text is neither rewritten with -f nor matched to a preset: the field keeps it and no
    // row is selected.
    f.SetParameters(QString());
    f.FormatEdit->setText(QStringLiteral("dd.mm"));
    EXPECT_EQ(f.FormatEdit->text(), QStringLiteral("dd.mm"));
    EXPECT_EQ(f.FormatList->currentRow(), -1);
}

// The condition dialog opens in the first field of its test, and Tab goes
// through the test before the texts.
TEST(MacroEditDialogs, ConditionDialogStartsInItsTest)
{
    ConditionDialog d;
    d.SetParameters(QString());
    d.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return d.isVisible(); }));
    // LeftEdit gets the focus once the dialog shows.
    EXPECT_EQ(d.focusWidget(), d.LeftEdit);
    QList<QWidget*> order;
    // Walks the focus chain from LeftEdit and keeps the first four visible widgets that take Tab
    // focus.
    for (QWidget* w = d.LeftEdit; order.size() < 4; w = w->nextInFocusChain())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) order << w;
    EXPECT_EQ(order.mid(0, 3), (QList<QWidget*>{d.LeftEdit, d.SignCombo, d.RightEdit}));
    EXPECT_EQ(order.at(3)->objectName(), QStringLiteral("thenField"));
}

// A value with a brace of its own would end or open a command: OK is held
// back, and the warning says why.
TEST(MacroEditDialogs, ABraceInAValueIsRefusedInWords)
{
    const struct {
        const char* value;
        int text;
    } cases[] = {{"a}b", 8811}, {"Name {b}", 8811}, {"a -def b", 6951}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Scripted s;
        QString warning;
        s.play = [&](MacroInsertDialog& d) {
            setText(d, "headField", QString::fromLatin1(c.value));
            warning = d.findChild<QLabel*>(QStringLiteral("WarnLbl"))->text();
        };
        // The result does not matter here; only the OK state and the warning are checked.
        s.NewCommand(nullptr, 0);
        EXPECT_FALSE(s.okWasEnabled);
        EXPECT_EQ(warning, MacroText(c.text));
    }
    // A command inside a value is no stray brace.
    Scripted s;
    s.play = [](MacroInsertDialog& d) { setText(d, "headField", QStringLiteral("Due {#date}")); };
    // A brace that opens and closes a nested command is accepted.
    EXPECT_EQ(s.NewCommand(nullptr, 0).value_or(QString()), QStringLiteral("{#input -head Due {#date}}"));
}

TEST(MacroEditDialogs, ConditionDialogRemembersItsSizeAfterOkOnly)
{
    Scripted s;
    s.play = [](MacroInsertDialog& d) { d.resize(640, 333); };
    s.cancel = true;
    // RememberedSize is static, so it is read before the run and compared after it.
    const QSize before = ConditionDialog::RememberedSize;
    s.NewCommand(nullptr, 51);
    EXPECT_EQ(ConditionDialog::RememberedSize, before);
    s.cancel = false;
    s.play = [](MacroInsertDialog& d) {
        d.resize(640, 333);
        // With a left side filled in, the run ends through OK, and only then is the size stored.
        static_cast<ConditionDialog&>(d).LeftEdit->setText(QStringLiteral("a"));
    };
    s.NewCommand(nullptr, 51);
    EXPECT_EQ(ConditionDialog::RememberedSize, QSize(640, 333));
    // The next dialog opens at the stored size; Scripted gives back the size play left even after
    // a screenshot.
    s.play = [](MacroInsertDialog& d) { EXPECT_EQ(d.size(), QSize(640, 333)); };
    s.NewCommand(nullptr, 51);
}

} // namespace

// A dialog opens with the focus in its first field, not on OK: typing starts
// there, and the buttons come after the fields when tabbing.
TEST(MacroEditDialogs, TypingStartsInTheFirstField)
{
    struct Case {
        int index;
        const char* command;
        const char* focused;
    } cases[] = {{30, "substr", "MainField"}, {44, "formeditbox", "textField"}};
    for (const Case& c : cases) {
        // Checks that the index really names the expected keyword before testing its focus.
        ASSERT_STREQ(macro::MacroCommandTable[c.index].Keyword, c.command);
        Scripted s;
        QString focused, afterLast;
        // Cancelled, since only focus and tab order are checked here.
        s.cancel = true;
        s.play = [&](MacroInsertDialog& d) {
            // Shown and processed once, so the dialog has assigned its focus before it is read.
            d.show();
            QApplication::processEvents();
            focused = d.focusWidget() ? d.focusWidget()->objectName() : QString();
            // Tabbing from the first field meets every field before a button
            // of the dialog's button box.
            bool fieldAfterButton = false, seenButton = false;
            // Goes once round the whole focus chain, stopping when it reaches the first field
            // again.
            for (QWidget* w = d.focusWidget()->nextInFocusChain(); w && w != d.focusWidget(); w = w->nextInFocusChain()) {
                if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&d))
                    continue;
                // A widget counts as a button when its parent is a button box.
                const bool button = qobject_cast<QDialogButtonBox*>(w->parentWidget()) != nullptr;
                if (button)
                    seenButton = true;
                else if (seenButton && w != &d)
                    fieldAfterButton = true;
            }
            afterLast = fieldAfterButton ? QStringLiteral("field after a button") : QString();
            d.hide();
        };
        s.Run(c.index, "");
        EXPECT_EQ(focused, QLatin1String(c.focused)) << c.command;
        EXPECT_TRUE(afterLast.isEmpty()) << c.command;
    }
}
