// A question that comes up while the user types (DropKeysTypedAhead): the
// keys typed on before it could be seen answer nothing, a key after a pause
// does, under the offscreen platform with the window system's key times.
#include "components/TypedAheadKeys.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// The hotkey question's shape: Yes and No, No the default (focused) button.
struct Question {
    Question()
    {
        box->setDefaultButton(QMessageBox::No);
        QObject::connect(box.get(), &QMessageBox::finished, [this](int r) { answer = r; });
        DropKeysTypedAhead(box.get(), [this](int count) { dropped += count; });
    }
    bool show()
    {
        box->show();
        return testsupport::waitFor([&] { return box->windowHandle() && box->windowHandle()->isExposed(); });
    }
    // A key pressed and let go at `time` (the window system's milliseconds),
    // sent where the user's key goes.
    void key(Qt::Key k, const QString& text, ulong time, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* to = box->focusWidget() ? box->focusWidget() : box.get();
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        press.setTimestamp(time);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, text);
        release.setTimestamp(time + 30);
        QApplication::sendEvent(to, &release);
    }
    // Typed as a person types on: a key every 80 ms from `time`; the time
    // after the last.
    ulong type(const QString& text, ulong time)
    {
        for (QChar c : text) {
            key(c == u' ' ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()), QString(c), time);
            time += 80;
        }
        return time;
    }

    std::unique_ptr<QMessageBox> box = std::make_unique<QMessageBox>(
        QMessageBox::Question, "Question", "The hotkey may already be used.", QMessageBox::Yes | QMessageBox::No);
    std::optional<int> answer;
    int dropped = 0;
};

} // namespace

// The user types on as the box comes up ("Hotel yankee8", its blank on the
// focused No, its y the Yes letter): none of it answers, and the run is
// counted once it has ended. A key after a pause answers: y Yes, a blank the
// focused No; Esc at once.
TEST(TypedAheadKeys, AQuestionTakesNoAnswerFromTheTypingThatWentOnAsItCameUp)
{
    struct Case {
        const char* name;
        QString typedOn;                 // keys of the run, typed from the box's first moment
        std::optional<Qt::Key> afterPause; // then one key, a second later
        std::optional<int> answer;
    };
    const Case cases[] = {
        {"typed on, then nothing", "Hotel yankee8", std::nullopt, std::nullopt},
        {"typed on, then y", "Hotel yankee8", Qt::Key_Y, QMessageBox::Yes},
        {"typed on, then a blank", "Hotel yankee8", Qt::Key_Space, QMessageBox::No},
        {"y alone", "", Qt::Key_Y, QMessageBox::Yes},
        {"Esc alone", "", Qt::Key_Escape, QMessageBox::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Question q;
        // Before the box is on the screen: dropped, and the run begins.
        q.key(Qt::Key_H, "h", 1000);
        ASSERT_TRUE(q.show());
        ulong time = q.type(c.typedOn, 1080);
        if (!c.typedOn.isEmpty()) {
            ASSERT_TRUE(testsupport::waitFor([&] { return q.dropped == c.typedOn.size() + 1; }, 5000)) << q.dropped;
        }
        EXPECT_FALSE(q.answer.has_value()) << "answered by the keys typed on";
        if (c.afterPause) {
            time += 1000;
            const QString text = *c.afterPause == Qt::Key_Y ? "y" : *c.afterPause == Qt::Key_Space ? " " : "\x1b";
            q.key(*c.afterPause, text, time);
            EXPECT_TRUE(testsupport::waitFor([&] { return q.answer.has_value(); }, 5000));
        }
        EXPECT_EQ(q.answer, c.answer);
    }
}
