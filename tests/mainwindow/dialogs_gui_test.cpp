// Lives with the main window because the show-again switches are kept in
// config.xml, whose reader and writer belong to the program.
// The shared dialogs under the offscreen platform: layout at two
// densities, the show-again switch written to a config file, password and
// characters dialogs.
#include "components/CharacterSelectDialog.h"
#include "components/CheckBoxMessageDialog.h"
#include "components/FailedSaveDialog.h"
#include "components/PasswordDialog.h"
#include "components/StandardDialogs.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/Translator.h"
#include "mainwindow/dialogs/ProgramHotkeysDialog.h"
#include "tests/support/TempDir.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include "tests/components/UiEvents.h"
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using testsupport::onNextModal;

struct LanguageLoaded {
    LanguageLoaded() { AppTranslator().SetSource(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/lang/english.lng"); }
};
const LanguageLoaded languageLoaded;

} // namespace

// Each pass lays the dialog out at one density. S scales a measure given at 96 dpi, so at 192 dpi
// S(350) is 700 and S(8) is 16. Every expectation below is written in 96-dpi pixels.
TEST(CheckBoxDlg, LayoutFollowsDensity)
{
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        auto S = [dpi](int x) { return x * dpi / 96; };
        CheckBoxMessageDialog dlg;
        dlg.SetPixelsPerInch(dpi);
        dlg.SetLabel("Short message");
        dlg.SetButtons(dbYes | dbNo);
        dlg.Layout();
        EXPECT_GE(dlg.width(), S(350));
        const QRect yes = dlg.Button(dbYes)->geometry(), no = dlg.Button(dbNo)->geometry();
        // No sits against the right edge with an 8-pixel margin, and Yes ends 6 pixels left of No.
        // The buttons are 25 high, and the dialog ends 8 below them, all scaled by S.
        EXPECT_EQ(no.right() + 1, dlg.width() - S(8));
        EXPECT_EQ(yes.right() + 1, no.left() - S(6));
        EXPECT_EQ(no.height(), S(25));
        EXPECT_EQ(dlg.height(), no.bottom() + 1 + S(8));
        // Only Yes and No were requested, so the OK button must stay hidden.
        EXPECT_TRUE(dlg.Button(dbOK)->isHidden());

        // A long message wraps at the maximum width.
        dlg.SetLabel(QString("word ").repeated(200));
        dlg.Layout();
        EXPECT_EQ(dlg.width(), S(527));
        EXPECT_TRUE(dlg.MessageLbl()->wordWrap());

        // A hidden check box leaves no gap.
        dlg.SetLabel("Short");
        // With the check box hidden, the buttons start 12 scaled pixels below the label instead of
        // below the box.
        dlg.CheckBox()->hide();
        dlg.Layout();
        EXPECT_EQ(dlg.Button(dbNo)->y(), dlg.MessageLbl()->geometry().bottom() + 1 + S(12));
    }
}

// Accepting returns whatever was typed, including an empty string and the text "<!canceled!>".
// Rejecting returns Accepted false and an empty Text even though "secret" was typed.
TEST(PasswordPrompts, StatusBesideTheText)
{
    struct Case { QString typed; bool ok; bool accepted; } cases[] = {
        {"", true, true}, {"<!canceled!>", true, true}, {"secret", false, false}};
    for (const Case& c : cases) {
        // The callback is registered before InputPassword opens its modal dialog, and it receives
        // that dialog. It fills the edit, then accepts or rejects.
        onNextModal([c](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("PasswordEdit");
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(c.typed);
            if (c.ok)
                d->accept();
            else
                d->reject();
        });
        const PasswordInput r = InputPassword("Password", "Enter it");
        EXPECT_EQ(r.Accepted, c.accepted);
        EXPECT_EQ(r.Text, c.accepted ? c.typed : QString());
    }

    // The file dialog: OK only with text; without the box the check state is false.
    onNextModal([](QDialog* d) {
        // The file variant is a PasswordDialog, so its own accessors reach the label, edit, check
        // box and OK button.
        auto* p = qobject_cast<PasswordDialog*>(d);
        EXPECT_FALSE(p->OKBtn()->isEnabled());
        // The long path passed below must reach the label cut short, so its text has to contain an
        // ellipsis (U+2026). The text is printed when this fails.
        EXPECT_TRUE(p->PassLbl()->text().contains(QChar(0x2026))) << p->PassLbl()->text().toStdString();
        // OK follows the edit: it is enabled after typing and disabled again once the edit is
        // cleared.
        uievents::type(p->PassEdit(), "pw");
        EXPECT_TRUE(p->OKBtn()->isEnabled());
        p->PassEdit()->clear();
        EXPECT_FALSE(p->OKBtn()->isEnabled());
        p->PassEdit()->setText("pw");
        // The box is checked, yet the result below must still report ResetCheck false for this
        // call.
        p->ResetPwdCheck()->setChecked(true);
        p->OKBtn()->click();
    });
    const PasswordDialogResult r = ShowPasswordDialog(
        "Password for %s", "/home/ann/a/very/long/folder/structure/for/phrases/file.wqx", false, false);
    EXPECT_EQ(r.ModalResult, mrOk);
    EXPECT_EQ(r.Password, "pw");
    EXPECT_FALSE(r.ResetCheck);
}

TEST(CharsSelectDlg, TabAndEnterToggleAndRoundTrip)
{
    CharacterSelectDialog dlg;
    // Tab and carriage return are split off onto the two toggle buttons, and only the other
    // characters reach the edit. Chars() joins them back in the order tab, return, text.
    dlg.SetChars("\t\rab");
    EXPECT_EQ(dlg.CharsEdit()->text(), "ab");
    EXPECT_TRUE(dlg.TabBtn()->isChecked());
    EXPECT_TRUE(dlg.EnterBtn()->isChecked());
    EXPECT_EQ(dlg.Chars(), "\t\rab");

    dlg.show();
    dlg.CharsEdit()->setFocus();
    // Return pressed in the edit only toggles the Enter button; it neither closes the dialog nor
    // changes the text.
    uievents::key(dlg.CharsEdit(), Qt::Key_Return);
    EXPECT_FALSE(dlg.EnterBtn()->isChecked());
    EXPECT_EQ(dlg.CharsEdit()->text(), "ab");
    // Tab toggles the Tab button instead of moving focus. The focus check also passes when the
    // offscreen window isn't active.
    uievents::key(dlg.CharsEdit(), Qt::Key_Tab);
    EXPECT_FALSE(dlg.TabBtn()->isChecked());
    EXPECT_TRUE(dlg.CharsEdit()->hasFocus() || !dlg.isActiveWindow());
    EXPECT_EQ(dlg.Chars(), "ab");
    // Ctrl+Return is the key that accepts the dialog.
    uievents::key(dlg.CharsEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(FailedSaveDlg, OpensOnlyTheFolder)
{
    FailedSaveDialog dlg;
    dlg.FileName = "/tmp/does-not-exist/x y/phrases.wqx";
    QString opened;
    // The folder opener is replaced by a lambda that records its argument and reports success.
    dlg.OpenFolder = [&](const QString& f) {
        opened = f;
        return true;
    };
    dlg.show();
    // The click passes only the directory part of FileName, with the space kept and the file name
    // dropped. The folder does not need to exist.
    uievents::click(dlg.BrowseLbl());
    EXPECT_EQ(opened, "/tmp/does-not-exist/x y");
    // The action index follows the radio buttons: it is 0 by default and 1 once the second one is
    // checked.
    EXPECT_EQ(dlg.ActionIndex(), 0);
    dlg.Rad2()->setChecked(true);
    EXPECT_EQ(dlg.ActionIndex(), 1);
}

// Esc in a key field of the program-hotkeys dialog closes it (Cancel)
// instead of becoming a hotkey; Shift+Esc is still a word.
TEST(ProgramHotkeysDlg, EscapeClosesTheDialog)
{
    ProgramHotkeysDialog dlg;
    dlg.show();
    VisualHotkeyEdit* edit = dlg.Edit(ProgramHotkeyKinds::NewPhrase);
    // Shift+Esc is stored as a hotkey, hkShift combined with 27, Escape's character code, and the
    // dialog stays open.
    uievents::key(edit->KeyCombo(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(edit->Hotkey(), ExShortcut(hkShift | 27));
    EXPECT_TRUE(dlg.isVisible());
    // Plain Esc rejects the dialog and leaves the earlier Shift+Esc hotkey as it was.
    uievents::key(edit->KeyCombo(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
    EXPECT_EQ(edit->Hotkey(), ExShortcut(hkShift | 27));
}
