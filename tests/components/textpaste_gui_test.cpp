// The paste keys in the application's multi-line text fields with the paste
// guard on: an offer with no formats (as another program's clipboard is
// once its owner has gone) or with none a text field reads pastes nothing,
// where Qt's own paste crashes on the first; text (and HTML where the field
// takes it) is pasted.
#include "components/TextPaste.h"

#include <QApplication>
#include <QClipboard>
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
