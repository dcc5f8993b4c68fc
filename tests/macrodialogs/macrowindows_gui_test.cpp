// The run-time windows of macros under the offscreen platform: each is
// answered by a script the moment it opens.
#include "macrodialogs/MacroWindows.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include "tests/components/UiEvents.h"
#include "tests/support/PasteRoads.h"
#include "tests/support/Screenshots.h"
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

using namespace macrodialogs;
using macro::MacroFormControl;

namespace {

struct Windows : MacroWindows {
    int shown = 0, hidden = 0;
    Windows()
    {
        Translate = [](int id) { return QStringLiteral("T%1").arg(id); };
        OnShow = [this] { ++shown; };
        OnHide = [this] { ++hidden; };
    }
    // Plays the user once the window runs.
    void answer(std::function<void(QDialog*)> play)
    {
        OnOpen = [play](QDialog* d) {
            QTimer::singleShot(0, d, [d, play] {
                // A picture of each window for a person to look at, when asked for.
                testsupport::screenshot(d, QString::fromLatin1(d->metaObject()->className()).section(QLatin1Char(':'), -1));
                play(d);
            });
        };
    }
};

} // namespace

TEST(MacroPlacement, BesideTheCaretInsideTheWorkArea)
{
    const QList<QRect> screens{QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 600)};
    const QRect target(100, 100, 600, 500);
    struct Case {
        QRect caret;
        QPoint cursor;
        std::optional<QPoint> saved;
        QPoint expected;
        bool usedSaved;
    } cases[] = {
        {QRect(200, 300, 2, 16), {}, std::nullopt, QPoint(202, 300 - 30 - 4), false},       // beside the caret
        {QRect(0, 0, 2, 16), QPoint(500, 500), std::nullopt, QPoint(500, 466), false},      // Left = 0: no caret
        {QRect(800, 300, 2, 16), QPoint(950, 700), std::nullopt, QPoint(700, 600), false}, // outside the window: pointer, kept on screen
        {QRect(200, 300, 2, 16), {}, QPoint(1200, 50), QPoint(1200, 50), true},            // saved position on a screen
        {QRect(200, 300, 2, 16), {}, QPoint(3000, 50), QPoint(202, 266), false},           // its screen is gone
    };
    for (const Case& c : cases) {
        MacroPlacement p;
        bool used = !c.usedSaved;
        EXPECT_EQ(p.PlaceMacroWindow(QSize(300, 200), 30, c.saved, {c.caret, target, c.cursor, screens, {}, {}, {}}, &used),
                  c.expected);
        EXPECT_EQ(used, c.usedSaved);
    }
    // A good caret serves once more when the next one is unusable.
    MacroPlacement p;
    p.PopupPlacementRect({QRect(200, 300, 2, 16), target, {}, screens, {}, {}, {}});
    EXPECT_EQ(p.PopupPlacementRect({QRect(), target, QPoint(9, 9), screens, {}, {}, {}}), QRect(200, 300, 2, 16));
    EXPECT_EQ(p.PopupPlacementRect({QRect(), target, QPoint(9, 9), screens, {}, {}, {}}), QRect(QPoint(9, 9), QSize(0, 0)));
}

TEST(MacroPlacement, ModesWhenNoCaretIsUsable)
{
    // Two screens, the primary with a panel at the bottom; the target window
    // mostly on the second screen, its top-level owner larger.
    PlacementScene scene;
    scene.screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 600)};
    scene.workAreas = {QRect(0, 0, 1000, 770), QRect(1000, 0, 800, 600)};
    scene.target = QRect(900, 100, 601, 301);
    scene.rootOwner = QRect(850, 50, 701, 401);
    scene.cursor = QPoint(40, 50);
    scene.trayArea = QRect(900, 770, 100, 30);
    const QRect stored(300, 300, 10, 20);
    struct Case {
        int mode;
        bool storedSet;
        QRect expected;
    } cases[] = {
        {PlaceOwnerCentre, false, QRect(1200, 250, 0, 0)},
        {PlaceWorkAreaCentre, false, QRect(500, 385, 0, 0)},
        {PlaceScreenCentre, false, QRect(1400, 300, 0, 0)},
        {PlaceAtPointer, false, QRect(40, 50, 0, 0)},
        {PlaceStoredPopup, true, stored},
        // Never moved: as the tray point. The tray ends at the bottom right
        // of its screen: no rule fits, its top left is the point.
        {PlaceStoredPopup, false, QRect(900, 770, 0, 0)},
        {0, true, QRect(900, 770, 0, 0)},
    };
    for (const Case& c : cases) {
        MacroPlacement p;
        p.Mode = c.mode;
        if (c.storedSet)
            p.SetStoredPopupRect(stored);
        EXPECT_EQ(p.PopupPlacementRect(scene), c.expected) << c.mode << " " << c.storedSet;
    }
    // Without an owner mode 1 takes the primary work area; a caret inside
    // the target wins over every mode.
    MacroPlacement p;
    p.Mode = PlaceOwnerCentre;
    PlacementScene noOwner = scene;
    noOwner.rootOwner = QRect();
    EXPECT_EQ(p.PopupPlacementRect(noOwner), QRect(500, 385, 0, 0));
    noOwner.caret = QRect(1000, 200, 2, 16);
    EXPECT_EQ(p.PopupPlacementRect(noOwner), noOwner.caret);
}

TEST(MacroPlacement, TrayPointBySideOfTheScreen)
{
    const QList<QRect> screens{QRect(0, 0, 1000, 800)};
    const QRect primary(0, 0, 1000, 770);
    struct Case {
        QRect tray;
        QPoint expected;
    } cases[] = {
        {QRect(0, 770, 200, 30), QPoint(200 - 12, 770)},   // panel at the bottom, from the left
        {QRect(970, 0, 30, 300), QPoint(1000 - 12, 300)},  // down the right side from the top
        {QRect(0, 0, 200, 30), QPoint(200, 12)},           // top left corner
        {QRect(700, 0, 200, 30), QPoint(700, 12)},         // along the top
        {QRect(900, 770, 100, 30), QPoint(900, 770)},      // none fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NotifyAreaPoint(c.tray, screens, primary, true), QRect(c.expected, QSize(0, 0))) << c.tray.x();
        // Without collapsing the right and bottom edges stay.
        const QRect full = NotifyAreaPoint(c.tray, screens, primary, false);
        EXPECT_EQ(full.topLeft(), c.expected);
        EXPECT_EQ(full.bottomRight(), c.tray.bottomRight());
    }
    // No screen at all: the primary work area.
    EXPECT_EQ(NotifyAreaPoint(QRect(5, 5, 10, 10), {}, primary, true), QRect(0, 0, 0, 0));
}

TEST(MacroInputWindow, SingleLineEnterAcceptsAndPasteBecomesOneLine)
{
    Windows w;
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
    w.answer([](QDialog* d) {
        auto* memo = static_cast<InputForm*>(d)->InputMemo();
        memo->selectAll();
        memo->paste();
        uievents::key(memo, Qt::Key_Return);
    });
    auto r = w.askInput({QStringLiteral("Name"), QStringLiteral("def"), true});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringLiteral("onetwo"));
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(w.hidden, 1);

    // Multi-line: Enter adds a line, Ctrl+Enter accepts, Esc cancels.
    w.answer([](QDialog* d) {
        auto* memo = static_cast<InputForm*>(d)->InputMemo();
        memo->clear();
        uievents::type(memo, QStringLiteral("a"));
        uievents::key(memo, Qt::Key_Return);
        uievents::type(memo, QStringLiteral("b"));
        uievents::key(memo, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(w.askInput({QStringLiteral("Note"), QString(), false}).value_or(QStringLiteral("<none>")),
              QStringLiteral("a\nb"));
    w.answer([](QDialog* d) { uievents::key(static_cast<InputForm*>(d)->InputMemo(), Qt::Key_Escape); });
    EXPECT_FALSE(w.askInput({QStringLiteral("Note"), QStringLiteral("x"), false}).has_value());
    EXPECT_EQ(w.hidden, 3);
}

// The input window's paste button and its field's context menu, and a
// form's multi-line field, while nothing is offered (another program's
// clipboard once its owner ended): the window lives on, each field keeps
// its text, and the answers are what was there.
TEST(MacroInputWindow, PastesOfNothingLeaveItsFieldsAlone)
{
    Windows w;
    for (const bool single : {true, false}) {
        w.answer([](QDialog* d) {
            auto* input = static_cast<InputForm*>(d);
            QGuiApplication::clipboard()->setMimeData(new QMimeData);
            input->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
            EXPECT_EQ(input->InputMemo()->toPlainText(), QStringLiteral("def"));
            testsupport::expectPastesOfNothingLeaveTheFieldsAlone(d, QStringLiteral("input"));
            d->accept();
        });
        EXPECT_EQ(w.askInput({QStringLiteral("Name"), QStringLiteral("def"), single}), QStringLiteral("def")) << single;
    }
    w.answer([](QDialog* d) {
        ASSERT_EQ(testsupport::editableTextFields(d).size(), 1);
        testsupport::expectPastesOfNothingLeaveTheFieldsAlone(d, QStringLiteral("form"));
        d->accept();
    });
    QStringList values;
    ASSERT_TRUE(w.showForm({{3, QStringLiteral("-text Note -def kept")}}, values));
    EXPECT_EQ(values, QStringList{QStringLiteral("kept")});
}

TEST(MacroCalendarWindow, ChoosesTheActivatedDay)
{
    Windows w;
    w.answer([](QDialog* d) {
        auto* cal = static_cast<CalendarDialog*>(d);
        EXPECT_TRUE(cal->DateEdit()->isHidden());
        cal->Calendar()->setSelectedDate(QDate(2024, 3, 20));
        emit cal->Calendar()->activated(QDate(2024, 3, 20));
    });
    EXPECT_EQ(w.askDate({QStringLiteral("Due"), QDate(2024, 3, 15), false}), QDate(2024, 3, 20));
    w.answer([](QDialog* d) { d->reject(); });
    EXPECT_FALSE(w.askDate({QStringLiteral("Due"), QDate(2024, 3, 15), true}).has_value());
}

TEST(MacroMessageWindow, ButtonsAndDefault)
{
    Windows w;
    w.answer([](QDialog* d) {
        auto* box = static_cast<QMessageBox*>(d);
        EXPECT_EQ(box->buttons().size(), 3);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
    });
    using B = macro::MsgButton;
    EXPECT_EQ(w.askMessage({QStringLiteral("H"), QStringLiteral("Sure?"), {B::Yes, B::No, B::Cancel}, 1}), B::No);
}

// Escape the box's own window takes is no answer of its buttons (Qt takes
// it as the single button or the No): it stops the phrase; the buttons
// answer as they say.
TEST(MacroMessageWindow, EscapeIsNoButton)
{
    using B = macro::MsgButton;
    for (const QList<B>& buttons : {QList<B>{B::Ok}, QList<B>{B::Yes, B::No}, QList<B>{B::Ok, B::Cancel}}) {
        Windows w;
        w.answer([](QDialog* d) { uievents::key(static_cast<QMessageBox*>(d)->buttons().value(0), Qt::Key_Escape); });
        EXPECT_FALSE(w.askMessage({QStringLiteral("H"), QStringLiteral("Go on?"), buttons, 0}).has_value());
        w.answer([](QDialog* d) { static_cast<QMessageBox*>(d)->buttons().value(0)->click(); });
        EXPECT_EQ(w.askMessage({QStringLiteral("H"), QStringLiteral("Go on?"), buttons, 0}), buttons.value(0));
    }
}

// A drop-down's -def is the text it shows: written as it stands when no item
// is chosen; with -readonly it names the item shown. Escape drops the rest
// of an item the list completed, leaving what was typed, and the form stays.
TEST(MacroFormWindow, DropDownDefaultAndItsInlineCompletion)
{
    Windows w;
    const QList<MacroFormControl> controls{{6, QStringLiteral("-text Size -items Small|Large -vals S|L -def Medium")},
                                           {6, QStringLiteral("-text Fit -items Small|Large -vals S|L -def Large -readonly")}};
    QStringList values;
    w.answer([](QDialog* d) { d->accept(); });
    ASSERT_TRUE(w.showForm(controls, values));
    EXPECT_EQ(values, QStringList({QStringLiteral("Medium"), QStringLiteral("L")}));
    w.answer([](QDialog* d) {
        auto* combo = static_cast<QComboBox*>(static_cast<Formular*>(d)->Control(0));
        combo->setFocus();
        combo->lineEdit()->clear();
        uievents::type(combo, QStringLiteral("La"));
        EXPECT_EQ(combo->currentText(), QStringLiteral("Large"));
        uievents::key(combo, Qt::Key_Escape);
        EXPECT_EQ(combo->currentText(), QStringLiteral("La"));
        EXPECT_EQ(d->result(), 0);
        EXPECT_TRUE(d->isVisible());
        d->accept();
    });
    ASSERT_TRUE(w.showForm(controls, values));
    EXPECT_EQ(values.value(0), QStringLiteral("La"));
}

TEST(MacroFormWindow, RequiredSharedMaskedAndValues)
{
    Windows w;
    const QList<MacroFormControl> controls{{-1, QStringLiteral("-text Order")},
                                           {3, QStringLiteral("-text Name -single")},
                                           {3, QStringLiteral("-text name -single")},
                                           {3, QStringLiteral("-text Pin -single -hidden -required")},
                                           {4, QStringLiteral("-text Name")},
                                           {6, QStringLiteral("-text Size -items S|M|L -vals 1|2|3 -readonly -def M")},
                                           {4, QStringLiteral("-text 2024")}};
    w.answer([](QDialog* d) {
        auto* f = static_cast<Formular*>(d);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Order"));
        EXPECT_FALSE(f->OkEnabled());
        EXPECT_EQ(f->Control(0), f->Control(1));
        EXPECT_NE(f->Control(0), f->Control(3));
        EXPECT_EQ(static_cast<QLineEdit*>(f->Control(2))->echoMode(), QLineEdit::Password);
        uievents::type(f->Control(0), QStringLiteral("Ann"));
        uievents::type(f->Control(2), QStringLiteral("1234"));
        EXPECT_TRUE(f->OkEnabled());
        uievents::key(f, Qt::Key_Return, Qt::ControlModifier);
    });
    QStringList values;
    ASSERT_TRUE(w.showForm(controls, values));
    EXPECT_EQ(values, QStringList({QString(), QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("1234"),
                                   QStringLiteral("no"), QStringLiteral("2"), QStringLiteral("no")}));
    w.answer([](QDialog* d) { d->reject(); });
    EXPECT_FALSE(w.showForm(controls, values));
}

TEST(MacroFormWindow, OneAndMultiLineEditsKeepToMaxChars)
{
    // The default is cut and typing stops at the limit, in both kinds of edit.
    for (const char* options : {"-text A -def abcdef -maxchars 3 -single", "-text A -def abcdef -maxchars 3",
                                "-text A -def ab -maxchars 3"}) {
        SCOPED_TRACE(options);
        Windows w;
        w.answer([](QDialog* d) {
            QWidget* edit = static_cast<Formular*>(d)->Control(0);
            edit->setFocus();
            uievents::key(edit, Qt::Key_End);
            uievents::type(edit, QStringLiteral("xyz"));
            d->accept();
        });
        QStringList values;
        ASSERT_TRUE(w.showForm({{3, QString::fromLatin1(options)}}, values));
        EXPECT_EQ(values.value(0).size(), 3) << values.value(0).toStdString();
        EXPECT_TRUE(values.value(0).startsWith(QLatin1String("ab")));
    }
}

TEST(MacroFormWindow, ManyFieldsScroll)
{
    Windows w;
    QList<MacroFormControl> controls;
    for (int i = 0; i < 60; ++i)
        controls << MacroFormControl{3, QStringLiteral("-text Field %1").arg(i)};
    int height = 0, screen = 0;
    w.answer([&](QDialog* d) {
        height = d->height();
        screen = d->screen()->availableGeometry().height();
        d->accept();
    });
    QStringList values;
    ASSERT_TRUE(w.showForm(controls, values));
    EXPECT_EQ(values.size(), 60);
    EXPECT_LE(height, screen);
}
