// The paste keys in the application's multi-line text fields with the paste
// guard on: an offer with no formats (as another program's clipboard is
// once its owner has gone) or with none a text field reads pastes nothing,
// where Qt's own paste crashes on the first; text (and HTML where the field
// takes it) is pasted. A PlainTextField reads every paste so, whatever its road.
#include "components/TextPaste.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PasteRoads.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>

namespace {

enum class Offered { Nothing, ForeignOnly, Text, Html };

std::unique_ptr<QMimeData> offerOf(Offered offered)
{
    auto data = std::make_unique<QMimeData>();
    switch (offered) {
    case Offered::Nothing: break;
    case Offered::ForeignOnly: data->setData(QStringLiteral("application/x-foreign"), "bytes"); break;
    case Offered::Text: data->setText(QStringLiteral("PASTED")); break;
    case Offered::Html: data->setHtml(QStringLiteral("<b>PASTED</b>")); break;
    }
    return data;
}

// The field's text after each paste key with `offered` on the clipboard.
template <class Field>
void pasteKeysLeaveTheFieldAlive(Offered offered)
{
    Field field;
    field.setPlainText(QStringLiteral("kept"));
    field.moveCursor(QTextCursor::End);
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_V, Qt::ControlModifier},
                                         std::pair{Qt::Key_Insert, Qt::ShiftModifier}}) {
        QGuiApplication::clipboard()->setMimeData(offerOf(offered).release());
        QTest::keyClick(&field, key, modifiers);
    }
    // A plain text field takes no HTML, as without the guard.
    const bool pasted = offered == Offered::Text || (offered == Offered::Html && std::is_same_v<Field, QTextEdit>);
    EXPECT_EQ(field.toPlainText(), pasted ? QStringLiteral("keptPASTEDPASTED") : QStringLiteral("kept"))
        << "offer " << int(offered);
}

} // namespace

TEST(TextPasteGuard, PasteKeysPasteWhatIsOfferedOrNothing)
{
    GuardTextPastes(qApp);
    for (const Offered offered : {Offered::Nothing, Offered::ForeignOnly, Offered::Text, Offered::Html}) {
        pasteKeysLeaveTheFieldAlive<QPlainTextEdit>(offered);
        pasteKeysLeaveTheFieldAlive<QTextEdit>(offered);
    }
    QGuiApplication::clipboard()->clear();
}

TEST(TextPasteGuard, ReadOnlyFieldsAndOtherKeysAreLeftAlone)
{
    GuardTextPastes(qApp);
    QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
    QPlainTextEdit readOnly;
    readOnly.setPlainText(QStringLiteral("kept"));
    readOnly.setReadOnly(true);
    QTest::keyClick(&readOnly, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(readOnly.toPlainText(), QStringLiteral("kept"));
    QTextEdit typed;
    QTest::keyClicks(&typed, QStringLiteral("v"));
    EXPECT_EQ(typed.toPlainText(), QStringLiteral("v"));
    QGuiApplication::clipboard()->clear();
}

// A plain text field reads what it pastes once, whatever the road: the
// context menu's Paste chosen after the offer went and paste() (a paste
// button's) paste nothing; with text offered both paste it.
TEST(PlainTextField, EveryRoadPastesWhatIsOfferedOrNothing)
{
    QWidget window;
    auto* field = new PlainTextField(&window);
    field->setObjectName(QStringLiteral("Field"));
    field->setPlainText(QStringLiteral("kept"));
    window.resize(300, 200);
    field->resize(300, 200);
    window.show();
    testsupport::expectPastesOfNothingLeaveTheFieldsAlone(&window, QStringLiteral("window"));

    field->moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
    QMetaObject::invokeMethod(field, "paste");
    EXPECT_EQ(field->toPlainText(), QStringLiteral("keptPASTED"));
    auto* drop = new QMimeData;
    drop->setText(QStringLiteral("DROPPED"));
    field->moveCursor(QTextCursor::End);
    const QPoint at = field->viewport()->rect().bottomRight() - QPoint(2, 2);
    QDragEnterEvent entered(at, Qt::CopyAction, drop, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field->viewport(), &entered);
    QDropEvent dropped(at, Qt::CopyAction, drop, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field->viewport(), &dropped);
    EXPECT_TRUE(field->toPlainText().contains(QStringLiteral("DROPPED"))) << field->toPlainText().toStdString();
    delete drop;
    QGuiApplication::clipboard()->clear();
}

// What a field lays out promptly: up to the limit of characters, with runs
// where no line may break short enough; text that breaks between every
// character (Japanese without spaces) runs on freely.
TEST(TextPaste, WhatAFieldTakesInOnePaste)
{
    const auto fits = [](const QString& text) {
        QMimeData offer;
        offer.setText(text);
        return PasteFitsTextField(offer);
    };
    const QString word = QStringLiteral("word ");
    const struct {
        const char* name;
        QString text;
        bool fits;
    } cases[] = {
        {"words up to the limit", word.repeated(kPasteCharsLimit / word.size()), true},
        {"one more", word.repeated(kPasteCharsLimit / word.size()) + QLatin1Char('x'), false},
        {"a run of 32768", QString(32768, QLatin1Char('x')), true},
        {"a run of 32769", QString(32769, QLatin1Char('x')), false},
        {"two runs of 24000", QString(24000, QLatin1Char('x')) + QLatin1Char(' ') + QString(24000, QLatin1Char('x')), false},
        {"Japanese without spaces", QString(200000, QChar(0x65E5)), true},
    };
    for (const auto& c : cases) EXPECT_EQ(fits(c.text), c.fits) << c.name;
    QMimeData html;
    html.setHtml(QString(kPasteCharsLimit + 1, QLatin1Char('x')));
    EXPECT_FALSE(PasteFitsTextField(html)) << "HTML alone";
}

// A paste too large for a plain field is refused, and the user told so.
TEST(PlainTextField, APasteTooLargeIsRefusedSayingSo)
{
    PlainTextField field;
    field.setPlainText(QStringLiteral("kept"));
    QGuiApplication::clipboard()->setText(QString(kPasteCharsLimit + 1, QLatin1Char('x')));
    field.paste();
    QString told;
    testsupport::onNextModal([&told](QDialog* box) {
        told = static_cast<QMessageBox*>(box)->text();
        box->accept();
    });
    ASSERT_TRUE(testsupport::waitFor([&told] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.contains(QLocale().toString(kPasteCharsLimit))) << told.toStdString();
    EXPECT_EQ(field.toPlainText(), QStringLiteral("kept"));
    QGuiApplication::clipboard()->clear();
}
