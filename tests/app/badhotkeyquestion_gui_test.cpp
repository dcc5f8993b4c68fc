// Leaving a hotkey field that holds a word its rules reject: the user's own
// leaving asks, once; a focus change the program makes asks nothing; the
// button whose press took the focus is clicked after the answer.
#include "app/BadHotkeyQuestion.h"
#include "components/VisualHotkeyEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class BadHotkeyQuestion : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        field = new VisualHotkeyEdit(&window);
        other = new QLineEdit(&window);
        button = new QPushButton(QStringLiteral("OK"), &window);
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(other), static_cast<QWidget*>(button)})
            layout->addWidget(w);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        WatchBadHotkeyFields(&context, [this](VisualHotkeyEdit*) {
            ++asked;
            return answer;
        });
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Ctrl+A, which every program uses for select-all, pressed in the field.
    void pressRejectedWord()
    {
        field->setFocus();
        ASSERT_TRUE(field->KeyCombo()->hasFocus());
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(field->KeyCombo(), &ctrlA);
        ASSERT_TRUE(field->IsBadHotkey());
        // A key without Ctrl, elsewhere: the application keeps no modifier
        // held for the tests after (OK with Ctrl saves and stays).
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        QApplication::sendEvent(other, &plain);
    }

    QObject context;
    QWidget window;
    VisualHotkeyEdit* field = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* button = nullptr;
    int asked = 0, clicks = 0;
    bool answer = false;
};

} // namespace

TEST_F(BadHotkeyQuestion, OnlyTheUsersLeavingAsksAndOnlyOnce)
{
    const struct {
        Qt::FocusReason reason;
        int asked;
    } cases[] = {{Qt::TabFocusReason, 1},   {Qt::BacktabFocusReason, 1}, {Qt::ShortcutFocusReason, 1},
                 {Qt::MouseFocusReason, 1}, {Qt::OtherFocusReason, 0},   {Qt::PopupFocusReason, 0},
                 {Qt::ActiveWindowFocusReason, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reason));
        asked = 0;
        pressRejectedWord();
        other->setFocus(c.reason);
        QApplication::processEvents();
        EXPECT_EQ(asked, c.asked);
        // No clears the word; unasked, it waits for the user's leaving.
        EXPECT_EQ(field->Hotkey(), c.asked ? ExShortcut(0) : ExShortcut(hkCtrl | 'A'));
        EXPECT_EQ(field->IsBadHotkey(), c.asked == 0);
        // Back and away again by the user: a settled word is not asked again.
        field->setFocus(Qt::TabFocusReason);
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(asked, 1);
        field->SetHotkey(0);
    }
}

// The press on the button took the focus and asked; its release went to the
// question. The click comes after the answer, once, whether the release was
// lost or came first.
TEST_F(BadHotkeyQuestion, TheButtonWhosePressAskedIsClickedAfterTheAnswer)
{
    for (bool releaseFirst : {false, true}) {
        SCOPED_TRACE(releaseFirst);
        asked = clicks = 0;
        answer = true;
        pressRejectedWord();
        button->setFocus(Qt::MouseFocusReason);
        if (releaseFirst)
            button->click();
        QApplication::processEvents();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(field->Hotkey(), ExShortcut(hkCtrl | 'A')) << "Yes keeps the word";
        field->SetHotkey(0);
    }
    // A word without a key goes unasked, and the click is the release's own.
    asked = clicks = 0;
    field->setFocus();
    field->SetHotkey(ExShortcut(hkCtrl));
    ASSERT_TRUE(field->IsBadHotkey());
    button->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(field->Hotkey(), ExShortcut(0));
}
