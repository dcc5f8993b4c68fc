/*
 * Runs the program's small modal dialogs and the switches that silence optional ones. An optional
 * dialog's index selects a persisted switch in OptionalDialogSwitches and a row of kRows holding
 * translator ids and buttons. RunOptional shows that row while its switch is on and turns the
 * switch off when the box is ticked and Yes or OK closes it. Several launchers hold a
 * DialogBracket across exec, which DialogShowing reports.
 */
#include "components/WidgetTranslator.h"
#include "components/StandardDialogs.h"

#include "components/CharacterSelectDialog.h"
#include "components/CheckBoxMessageDialog.h"
#include "components/FailedSaveDialog.h"
#include "components/InputDialog.h"
#include "components/PasswordDialog.h"
#include "foundation/Translator.h"
#include "foundation/StringParsing.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>

namespace {

// One settings key per switch index 0..28, in index order, so odUSB (14) reads and writes
// "ShowUSBDlg".
const char* const kKeys[OptionalDialogCount] = {
    "ShowInsertDlg", "ShowDeleteDlg", "ShowDatalossDlg", "ShowMacroErrorDlg", "ShowExpertDlg",
    "ShowHotkeyCheckDlg", "ShowCharsNullDlg", "ShowExtendedConfirmation", "ShowFunDlg", "ShowAppPhrase",
    "ShowDetailsDlg", "ShowBadAutotextDlg", "ShowUpdateDialog", "ShowOptsChangeDlg", "ShowUSBDlg",
    "ShowNoneDelimDlg", "ShowSearchInserts", "ShowAsianCheck", "ServerFoundCheck", "ShowMultiEditDlg",
    "FirstStart", "ShowAllAppDlg", "ShowToolCloseDlg", "ShowExportPassDlg", "ShowDropBoxFilesDlg",
    "ShowDelimBalloon", "ShowDDDlg", "ShowPhraseWiz", "ShowLastUsedBubble"};

struct Row {
    int title, message, check;
    DialogButtons buttons;
};
// Ok is a set holding only the OK button, so the == test in RunOptional gives a default button
// only to rows with no other button.
constexpr DialogButtons YesNo = dbYes | dbNo, Ok = DlgSet(dbOK), OkCancel = dbOK | dbCancel;
// Rows of the indexes 1..24 (0 and 25..28 are switches only).
const Row kRows[25] = {
    {0, 0, 0, 0},
    {824, 821, 830, YesNo},
    {823, 820, 830, YesNo},
    {825, 822, 830, Ok},
    {823, 828, 830, DialogButtons(OkCancel | dbHelp)},
    {823, 829, 830, Ok},
    {823, 832, 830, YesNo},
    {823, 6200, 830, YesNo}, // rows whose message was only ever given by their caller
    {823, 6200, 830, YesNo},
    {823, 897, 830, YesNo},
    {823, 898, 830, YesNo},
    {840, 819, 830, YesNo},
    {837, 924, 830, Ok},
    {823, 927, 830, OkCancel},
    {837, 937, 830, Ok},
    {837, 939, 830, Ok},
    {837, 967, 830, Ok},
    {840, 987, 830, YesNo},
    {840, 991, 830, YesNo},
    {840, 995, 830, YesNo},
    {840, 2709, 830, YesNo},
    {837, 2246, 830, YesNo},
    {840, 2858, 830, YesNo},
    {840, 2956, 830, Ok},
    {840, 6200, 830, OkCancel},
};

bool gDialogShowing = false;

// Only these indexes have a row; kRows[0] is filler and 25..28 lie past the table.
bool HasRow(int index)
{
    return index >= 1 && index <= 24;
}

int RunOptional(QWidget* owner, int index, const QString* message)
{
    // Only the low seven bits choose the dialog, so 129 runs row 1, and the switch read and
    // written is the masked one.
    index &= 0x7F;
    if (!CanShowDialog(index) || !HasRow(index))
        return 0;
    const Row& row = kRows[index];
    DialogBracket bracket;
    CheckBoxMessageDialog dlg(owner);
    TranslateWidgets(AppTranslator(), &dlg);
    dlg.setWindowTitle(CompText(row.title));
    dlg.SetLabel(message ? *message : CompCaption(row.message));
    dlg.CheckBox()->setText(CompCaption(row.check));
    // A ticked box means "do not show again", the inverse of the switch; the switch was just found
    // on, so the box starts unticked.
    dlg.CheckBox()->setChecked(!OptionalDialogFlags().Get(index));
    dlg.SetButtons(row.buttons);
    // A box that only tells (a macro's failure, a file's note) closes with
    // Return; a question keeps no default, so a key meant for elsewhere
    // answers nothing.
    if (row.buttons == Ok)
        dlg.SetDefBtn(dbOK);
    // Over an owner that stays on top (a phrase toolbar) the box stays on
    // top too, or it would open beneath it, its text hidden.
    if (owner && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dlg.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const int result = dlg.exec();
    // Only an answer that goes on is remembered: a ticked box with No or
    // Cancel would otherwise turn every later question into Yes.
    if (result == mrYes || result == mrOk)
        OptionalDialogFlags().Set(index, !dlg.CheckBox()->isChecked());
    return result;
}

} // namespace

const char* OptionalDialogKey(int index)
{
    return index >= 0 && index < OptionalDialogCount ? kKeys[index] : "";
}

bool OptionalDialogSwitches::Get(int index) const
{
    // An index out of range reads as on, so CanShowDialog lets such a dialog show.
    return index >= 0 && index < OptionalDialogCount ? fFlags[size_t(index)] : true;
}

// Out-of-range indexes are dropped; in range, the value is written through at once when settings
// are attached.
void OptionalDialogSwitches::Set(int index, bool value)
{
    if (index < 0 || index >= OptionalDialogCount)
        return;
    fFlags[size_t(index)] = value;
    if (fSettings)
        fSettings->WriteBool(OptionalDialogSection, QLatin1String(kKeys[index]), value);
}

// Each switch is read with its current value as the default, so a key missing from the settings
// keeps what is in memory.
void OptionalDialogSwitches::Attach(IDialogSettings* settings)
{
    fSettings = settings;
    if (!settings)
        return;
    for (int i = 0; i < OptionalDialogCount; ++i)
        fFlags[size_t(i)] = settings->ReadBool(OptionalDialogSection, QLatin1String(kKeys[i]), fFlags[size_t(i)]);
}

// Resets memory only; nothing reaches attached settings until a later Set.
void OptionalDialogSwitches::ResetAll()
{
    fFlags.fill(true);
}

OptionalDialogSwitches& OptionalDialogFlags()
{
    static OptionalDialogSwitches flags;
    return flags;
}

bool DialogShowing()
{
    return gDialogShowing;
}

// The previous state is kept and restored, so nested brackets leave DialogShowing true until the
// outermost one ends.
DialogBracket::DialogBracket() : fWas(gDialogShowing)
{
    gDialogShowing = true;
}

DialogBracket::~DialogBracket()
{
    gDialogShowing = fWas;
}

QString CompText(int id)
{
    return AppTranslator().TranslateStr(id);
}

QString CompCaption(int id)
{
    return AppTranslator().GetCaption(id, QString());
}

// "%%" gives "%"; "%s" and "%d" take the next value in order; "%1".."%9" take that value without
// moving the order; a missing value gives nothing. Example: "%s of %d%%" with {"3","5"} gives "3
// of 5%". "%0" and a lone final "%" stay as they are.
QString FillPlaceholders(const QString& text, const QStringList& values)
{
    // One pass over the text, so a value that itself holds "%s" or "%1" stays as it is.
    QString r;
    int next = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar n = text[i + 1];
            if (n == QLatin1Char('%')) {
                r += QLatin1Char('%');
                ++i;
                continue;
            }
            if (n == QLatin1Char('s') || n == QLatin1Char('d')) {
                r += next < values.size() ? values[next] : QString();
                ++next;
                ++i;
                continue;
            }
            if (n.isDigit() && n != QLatin1Char('0')) {
                const int k = n.digitValue() - 1;
                r += k < values.size() ? values[k] : QString();
                ++i;
                continue;
            }
        }
        r += c;
    }
    return r;
}

bool CanShowDialog(int index)
{
    return OptionalDialogFlags().Get(index);
}

int ShowOptionalDialog(int index, QWidget* owner)
{
    return RunOptional(owner, index, nullptr);
}

int ShowOptionalDialogText(QWidget* owner, int index, const QString& message)
{
    return RunOptional(owner, index, &message);
}

// Unlike the optional dialogs this touches no switch; the caller gets the tick state whatever
// button closed it.
CheckBoxDialogResult CheckBoxDialog(QWidget* owner, const QString& caption, const QString& message, bool checked,
                                     DialogButton defaultButton, DialogButtons buttons, const QString& checkCaption)
{
    DialogBracket bracket;
    CheckBoxMessageDialog dlg(owner);
    TranslateWidgets(AppTranslator(), &dlg);
    dlg.setWindowTitle(caption);
    dlg.SetLabel(message);
    dlg.CheckBox()->setText(checkCaption);
    dlg.CheckBox()->setChecked(checked);
    dlg.SetButtons(buttons);
    dlg.SetDefBtn(defaultButton);
    CheckBoxDialogResult r;
    r.ModalResult = dlg.exec();
    r.Checked = dlg.CheckBox()->isChecked();
    return r;
}

int SystemModalMessageBox(QWidget* window, const QString& text, const QString& caption, int icon, int buttons)
{
    DialogBracket bracket;
    // A hidden window is not used as the owner, and plain-text format shows the text literally,
    // without rich-text markup.
    QWidget* owner = window && window->isVisible() ? window : nullptr;
    QMessageBox box(QMessageBox::Icon(icon), caption, text, QMessageBox::StandardButtons(buttons), owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

// The form is laid out by hand from top to bottom: the label's height comes from heightForWidth
// for its wrapped prompt, the edit sits below it, the buttons sit below the edit, and the fixed
// height ends below the buttons.
PasswordInput InputPassword(const QString& caption, const QString& prompt)
{
    DialogBracket bracket;
    ScaledForm dlg;
    dlg.setObjectName(QStringLiteral("InputPasswordDlg"));
    dlg.setWindowTitle(caption);
    dlg.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dlg.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const int clientW = dlg.S(300), left = dlg.S(6);
    auto* lbl = new QLabel(prompt, &dlg);
    lbl->setTextFormat(Qt::PlainText);
    lbl->setWordWrap(true);
    lbl->setGeometry(left, dlg.S(8), clientW - 2 * left, lbl->heightForWidth(clientW - 2 * left));
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName(QStringLiteral("PasswordEdit"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setGeometry(left, lbl->geometry().bottom() + 1 + dlg.S(5), clientW - 2 * left,
                      std::max(dlg.S(21), edit->sizeHint().height()));
    const int top = edit->geometry().bottom() + 1 + dlg.S(15), bw = dlg.S(70), bh = dlg.S(25);
    auto* ok = new QPushButton(CompCaption(813), &dlg);
    ok->setDefault(true);
    // 146 is 70 + 6 + 70, the two buttons and the gap between them, so the pair is centred in the
    // client width.
    ok->setGeometry((clientW - dlg.S(146)) / 2, top, bw, bh);
    auto* cancel = new QPushButton(CompCaption(814), &dlg);
    cancel->setAutoDefault(false);
    cancel->setGeometry(ok->x() + dlg.S(76), top, bw, bh);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    dlg.setFixedSize(clientW, cancel->geometry().bottom() + 1 + dlg.S(13));
    if (QScreen* s = QGuiApplication::primaryScreen())
        dlg.move(s->availableGeometry().center() - dlg.rect().center());
    edit->setFocus();
    PasswordInput r;
    r.Accepted = dlg.exec() == QDialog::Accepted;
    // Text stays empty on cancel, so Accepted is what tells a cancel from an empty password.
    if (r.Accepted)
        r.Text = edit->text();
    return r;
}

PasswordDialogResult ShowPasswordDialog(const QString& format, const QString& fileName, bool retry, bool showCheck)
{
    PasswordDialog dlg;
    TranslateWidgets(AppTranslator(), &dlg);
    const QString shortName = ShortenText(fileName, 32, 8, 6, QStringLiteral("/\\"));
    // An empty format uses the label's own text as the template; the shortened name fills its
    // first placeholder.
    const QString fmt = format.isEmpty() ? dlg.PassLbl()->text() : format;
    dlg.PassLbl()->setText(FillPlaceholders(fmt, {shortName}));
    if (retry) {
        QPalette p = dlg.PassLbl()->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        dlg.PassLbl()->setPalette(p);
    }
    dlg.ResetPwdCheck()->setHidden(!showCheck);
    PasswordDialogResult r;
    r.ModalResult = dlg.exec() == QDialog::Accepted ? mrOk : mrCancel;
    if (r.ModalResult == mrOk) {
        r.Password = dlg.PassEdit()->text();
        // ResetCheck is true only when the box was shown and ticked, and only for OK.
        r.ResetCheck = showCheck && dlg.ResetPwdCheck()->isChecked();
    }
    return r;
}

int ShowFailedSaveDialog(const QString& fileName)
{
    DialogBracket bracket;
    FailedSaveDialog dlg;
    TranslateWidgets(AppTranslator(), &dlg);
    const QString shortName = ShortenText(fileName, 60, 8, 6, QStringLiteral("/\\"));
    dlg.MsgLbl()->setText(FillPlaceholders(dlg.MsgLbl()->text(), {shortName}));
    dlg.FileName = fileName;
    return dlg.exec() == QDialog::Accepted ? dlg.ActionIndex() : -1;
}

QString ShowCharsSelectDialog(const QString& caption, const QString& prompt, const QString& chars)
{
    CharacterSelectDialog dlg(QApplication::activeWindow());
    TranslateWidgets(AppTranslator(), &dlg);
    dlg.setWindowTitle(caption);
    dlg.PromtLbl()->setText(prompt);
    dlg.SetChars(chars);
    // Cancel returns the characters passed in, unchanged.
    return dlg.exec() == QDialog::Accepted ? dlg.Chars() : chars;
}

QString ShowInputExDialog(const QString& caption, const QString& prompt, const QString& defaultText)
{
    InputDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(caption);
    dlg.PromtLbl()->setText(prompt);
    dlg.Edit()->setText(defaultText);
    // Cancel returns an empty string, the same as an accepted empty edit.
    return dlg.exec() == QDialog::Accepted ? dlg.Edit()->text() : QString();
}

namespace {

bool IsSep(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Keeps a head and a tail around "...", the head taking the odd character. Example: "abcdefghij"
// to 7 keeps 4 characters, head 2, giving "ab...ij"; a limit of 3 or less just cuts from the left.
QString ElideMiddle(const QString& s, int maxLength)
{
    if (s.size() <= maxLength)
        return s;
    if (maxLength <= 3)
        return s.left(maxLength);
    const int keep = maxLength - 3, head = (keep + 1) / 2;
    return s.left(head) + QStringLiteral("...") + s.right(keep - head);
}

} // namespace

QString ShortenPath(const QString& path, int maxLength)
{
    maxLength = std::max(maxLength, 1);
    QString r = path;
    QChar dotsSep;
    // Leading "../" groups are stripped and replaced by one ".../" using the last separator seen,
    // so "../../x/y" becomes ".../x/y".
    while (r.size() >= 3 && r.startsWith(QLatin1String("..")) && IsSep(r[2])) {
        dotsSep = r[2];
        r.remove(0, 3);
    }
    if (!dotsSep.isNull())
        r.prepend(QStringLiteral("...") + dotsSep);
    const QString start = r;
    // The limit leaves three characters for the "..." inserted later; below 5 it is 2.
    const int limit = maxLength < 5 ? 2 : maxLength - 3;
    // Positions below are 1-based, as in "the b-th character".
    auto at = [&r](int i) { return r[i - 1]; };
    int b = 0;
    bool deleted = false;
    // Each pass finds the name around the middle position m, with bb the separator before it (or
    // 1) and e the one after it (or 0 for none). Example: in "C:/aa/bb/cc/file.txt" (20 long), m
    // is 10, inside "cc", with bb 9 and e 12, so "cc/" goes.
    while (r.size() > limit) {
        const int len = int(r.size());
        int m = len / 2;
        if (m >= 1 && IsSep(at(m)))
            --m;
        if (m < 2)
            break;
        int bb = m;
        while (bb >= 1 && !IsSep(at(bb)))
            --bb;
        if (bb < 1)
            bb = 1;
        int e = m;
        while (e <= len && !IsSep(at(e)))
            ++e;
        if (e > len)
            e = 0;
        if (bb == e)
            break;
        // A name followed by a separator that is not the last character is a folder and is
        // removed; otherwise the middle lies in the last name, so the text before bb is cut and
        // the loop stops.
        if (e != 0 && e < len) {
            r.remove(bb, e - bb); // one folder name and its separator
            b = bb;
            deleted = true;
            continue;
        }
        if (bb >= 2)
            r.remove(0, bb - 1);
        break;
    }
    if (deleted)
        r.insert(b, QStringLiteral("..."));
    // A result that is still too long or empty is elided in the middle instead, from the prepared
    // path when folders were removed, which keeps it within maxLength.
    if (r.isEmpty() || r.size() > maxLength)
        return ElideMiddle(deleted || r.isEmpty() ? start : r, maxLength);
    return r;
}
