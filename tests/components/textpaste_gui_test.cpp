// The paste keys in the application's multi-line text fields with the paste
// guard on: an offer with no formats (as another program's clipboard is
// once its owner has gone) or with none a text field reads pastes nothing,
// where Qt's own paste crashes on the first; text is pasted, and HTML (as
// HTML where the field takes it, else its text). A PlainTextField reads every paste so, whatever its road.
#include "components/TextPaste.h"
#include "foundation/Translator.h"
#include "tests/support/FormattedOffers.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PasteRoads.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QMenu>
#include <QClipboard>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <functional>
#include <tuple>
#include <utility>

namespace {

// A spreadsheet's range as it offers it in HTML: a table of numbers.
QString spreadsheetHtml(int rows, int columns)
{
    QString html = QStringLiteral("<html><body><table>");
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columns; ++c) html += QStringLiteral("<td>%1.%2</td>").arg(r).arg(c);
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table></body></html>");
}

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
    // A plain text field takes the text of HTML offered alone.
    const bool pasted = offered == Offered::Text || offered == Offered::Html;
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
    // A paste button's paste() of formatted text offered alone: its text.
    auto* rich = new QMimeData;
    rich->setData(QStringLiteral("text/rtf"), "{\\rtf1\\ansi {\\b RICH}}");
    QGuiApplication::clipboard()->setMimeData(rich);
    QMetaObject::invokeMethod(field, "paste");
    EXPECT_EQ(field->toPlainText(), QStringLiteral("keptPASTEDRICH"));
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
        // Each line is laid out on its own, however the finder joins numbers.
        {"100,000 lines of a number", QStringLiteral("12.5\n").repeated(100000), true},
        {"a run of 32769 after lines of numbers", QStringLiteral("1\n").repeated(1000) + QString(32769, QLatin1Char('x')), false},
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

namespace {

// An offer that notes each format read of it, as another program's is
// transferred at each read.
class NotingOffer : public QMimeData {
public:
    mutable QStringList read;

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        const QString bare = format.section(QLatin1Char(';'), 0, 0);
        if (!read.contains(bare)) read << bare;
        return QMimeData::retrieveData(format, type);
    }
};

const QString kRtf = QStringLiteral("text/rtf");

// An RTF document of about `bytes` bytes of text in words.
QByteArray rtfOfSize(qsizetype bytes)
{
    return "{\\rtf1\\ansi " + QByteArray("word ").repeated(bytes / 5) + "}";
}

// The text the next box shows once `road` has run.
QString toldAfter(const std::function<void()>& road)
{
    QString told;
    road();
    testsupport::onNextModal([&told](QDialog* box) {
        told = static_cast<QMessageBox*>(box)->text();
        box->accept();
    });
    testsupport::waitFor([&told] { return !told.isEmpty(); });
    return told;
}

} // namespace

// A field reads of an offer only the format it inserts: the phrase editor
// RTF before all, a formatted field HTML, a plain one the text; Markdown
// offered first is what Qt inserts. Nothing else is transferred.
TEST(TextPaste, OnlyTheFormatTheFieldInsertsIsRead)
{
    QTextEdit formatted;
    QTextEdit rtfEditor;
    rtfEditor.setProperty(kPastesRtf, true);
    QTextEdit rtfEditorUnformatted;
    rtfEditorUnformatted.setProperty(kPastesRtf, true);
    rtfEditorUnformatted.setAcceptRichText(false);
    PlainTextField plain;
    const struct {
        const char* name;
        QWidget* field;
        bool markdownFirst;
        QString read;
    } cases[] = {
        {"the phrase editor", &rtfEditor, false, kRtf},
        {"the phrase editor, Markdown first", &rtfEditor, true, kRtf},
        {"the phrase editor unformatted", &rtfEditorUnformatted, false, QStringLiteral("text/plain")},
        {"a formatted field", &formatted, false, QStringLiteral("text/html")},
        {"a formatted field, Markdown first", &formatted, true, QStringLiteral("text/markdown")},
        {"a plain field", &plain, false, QStringLiteral("text/plain")},
    };
    for (const auto& c : cases) {
        NotingOffer offer;
        if (c.markdownFirst) offer.setData(QStringLiteral("text/markdown"), "**MD**");
        offer.setText(QStringLiteral("TEXT"));
        offer.setHtml(QStringLiteral("<b>HTML</b>"));
        offer.setData(kRtf, rtfOfSize(20));
        const std::unique_ptr<QMimeData> copy = ReadPasteOffer(&offer, PasteFormatsOf(c.field));
        ASSERT_TRUE(copy) << c.name;
        EXPECT_EQ(offer.read, QStringList{c.read}) << c.name;
        EXPECT_EQ(copy->formats().first().section(QLatin1Char(';'), 0, 0), c.read) << c.name;
    }
}

// The limit measures the text a field would insert: formatted text once
// converted, its markup read only up to kPasteMarkupLimit; HTML a plain
// field never reads does not count for it.
TEST(TextPaste, TheLimitMeasuresTheTextInserted)
{
    QTextEdit rtfEditor;
    rtfEditor.setProperty(kPastesRtf, true);
    PlainTextField plain;
    const QByteArray largeRtf = rtfOfSize(1024 * 1024);
    const QString largeHtml = QStringLiteral("<p>word ").repeated(1024 * 1024 / 8);
    const struct {
        const char* name;
        QWidget* field;
        QString text, html;
        QByteArray rtf;
        bool fits;
    } cases[] = {
        {"RTF only, 1 MB of words", &rtfEditor, {}, {}, largeRtf, false},
        {"an RTF of 10 KB", &rtfEditor, {}, {}, rtfOfSize(10000), true},
        {"a line and a photo, 1.09 MB of RTF", &rtfEditor, {}, {}, testsupport::photoRtf(), true},
        {"a word processor's 742 KB RTF of 35,000 characters", &rtfEditor, {}, {}, testsupport::wordProcessorRtf(), true},
        {"an RTF beyond the markup read", &rtfEditor, {}, {}, testsupport::photoRtf(420), false},
        {"HTML only, 1 MB of words", &rtfEditor, {}, largeHtml, {}, false},
        {"1 MB of HTML around 10,000 characters", &rtfEditor, {}, testsupport::styledHtml(), {}, true},
        {"a short text beside 1 MB of HTML, plain field", &plain, QStringLiteral("short"), largeHtml, {}, true},
    };
    for (const auto& c : cases) {
        QMimeData offer;
        if (!c.text.isEmpty()) offer.setText(c.text);
        if (!c.html.isEmpty()) offer.setHtml(c.html);
        if (!c.rtf.isEmpty()) offer.setData(kRtf, c.rtf);
        const std::unique_ptr<QMimeData> copy = ReadPasteOffer(&offer, PasteFormatsOf(c.field));
        ASSERT_TRUE(copy) << c.name;
        EXPECT_EQ(PasteFitsTextField(*copy), c.fits) << c.name;
    }
}

// What a field takes of an offer and what it says: formatted text by the
// text it holds; where that is refused, the plain text beside it, saying
// the formatting was left out; a field of plain text the text of formatted
// text offered alone. Read only in the format taken, then in plain text.
TEST(TextPaste, AFieldTakesTheTextOfFormattedOffers)
{
    QTextEdit rtfEditor;
    rtfEditor.setProperty(kPastesRtf, true);
    PlainTextField plain;
    const QString words = QStringLiteral("word ").repeated(kPasteCharsLimit / 5 + 1);
    const QByteArray beyondRead = "{\\rtf1\\ansi " + QByteArray("word ").repeated(kPasteMarkupLimit / 5 + 1) + "}";
    const struct {
        const char* name;
        QWidget* field;
        QString text, html;
        QByteArray rtf;
        QString taken; // the text taken, empty: refused
        QString format; // the format of what is taken
        int told;       // the box that says so, 0: none
        QStringList read;
    } cases[] = {
        {"a short text beside a 1 MB RTF", &rtfEditor, QStringLiteral("short"), {}, rtfOfSize(1024 * 1024),
         QStringLiteral("short"), QStringLiteral("text/plain"), 8496, {kRtf, QStringLiteral("text/plain")}},
        {"a short text beside an RTF beyond the read", &rtfEditor, QStringLiteral("short"), {}, beyondRead,
         QStringLiteral("short"), QStringLiteral("text/plain"), 8496, {kRtf, QStringLiteral("text/plain")}},
        {"an RTF beyond the read alone", &rtfEditor, {}, {}, beyondRead, {}, {}, 8497, {kRtf}},
        {"too many words as RTF and as text", &rtfEditor, words, {}, rtfOfSize(words.size()), {}, {}, 8490,
         {kRtf, QStringLiteral("text/plain")}},
        {"a word processor's RTF beside text and HTML", &rtfEditor, QStringLiteral("plain"), QStringLiteral("<b>html</b>"),
         testsupport::wordProcessorRtf(), QStringLiteral("word word"), kRtf, 0, {kRtf}},
        {"RTF alone, plain field", &plain, {}, {}, "{\\rtf1\\ansi {\\b RICH} text}", QStringLiteral("RICH text"),
         QStringLiteral("text/plain"), 0, {kRtf}},
        {"HTML alone, plain field", &plain, {}, QStringLiteral("<p><b>RICH</b> text</p>"), {}, QStringLiteral("RICH text"),
         QStringLiteral("text/plain"), 0, {QStringLiteral("text/html")}},
        {"an RTF beyond the read alone, plain field", &plain, {}, {}, beyondRead, {}, {}, 8497, {kRtf}},
        // Within the markup bound, beyond the pieces: refused as soon as the reading passes them.
        {"an RTF table of 12,000 rows alone", &rtfEditor, {}, {}, testsupport::rtfTable(12000), {}, {}, 8521, {kRtf}},
        {"an RTF table of 12,000 rows alone, plain field", &plain, {}, {}, testsupport::rtfTable(12000), {}, {}, 8521, {kRtf}},
        {"a short text beside an RTF table of 12,000 rows", &rtfEditor, QStringLiteral("short"), {}, testsupport::rtfTable(12000),
         QStringLiteral("short"), QStringLiteral("text/plain"), 8496, {kRtf, QStringLiteral("text/plain")}},
        {"an RTF table of 1,000 rows", &rtfEditor, {}, {}, testsupport::rtfTable(1000), QStringLiteral("a0"), kRtf, 0, {kRtf}},
        // A range of 10,000 cells, some 50,000 characters of text: refused for its cells.
        {"HTML of a spreadsheet's 2,000 rows of 5 alone", &rtfEditor, {}, spreadsheetHtml(2000, 5), {}, {}, {}, 8852,
         {QStringLiteral("text/html")}},
        {"HTML of a spreadsheet's 2,000 rows of 5 beside its text", &rtfEditor, QStringLiteral("0.0\t0.1"),
         spreadsheetHtml(2000, 5), {}, QStringLiteral("0.0\t0.1"), QStringLiteral("text/plain"), 8496,
         {QStringLiteral("text/html"), QStringLiteral("text/plain")}},
        {"HTML of a spreadsheet's 2,000 rows of 5 alone, plain field", &plain, {}, spreadsheetHtml(2000, 5), {},
         QStringLiteral("0.0"), QStringLiteral("text/plain"), 0, {QStringLiteral("text/html")}},
        {"HTML of a tag every word alone", &rtfEditor, {}, QStringLiteral("<b>x</b> ").repeated(kPasteTagsLimit / 2 + 1),
         {}, {}, {}, 8522, {QStringLiteral("text/html")}},
    };
    for (const auto& c : cases) {
        NotingOffer offer;
        if (!c.text.isEmpty()) offer.setText(c.text);
        if (!c.html.isEmpty()) offer.setHtml(c.html);
        if (!c.rtf.isEmpty()) offer.setData(kRtf, c.rtf);
        std::unique_ptr<QMimeData> taken;
        const auto take = [&] { taken = TakePasteOffer(c.field, &offer); };
        QString told;
        if (c.told) told = toldAfter(take);
        else take();
        EXPECT_EQ(offer.read, c.read) << c.name;
        if (c.told) {
            // The whole text, its numbers whatever they are.
            const QString pattern = QRegularExpression::escape(DefaultLanguageText(c.told))
                                        .replace(QStringLiteral("\\%1"), QStringLiteral(".*"))
                                        .replace(QStringLiteral("\\%2"), QStringLiteral(".*"));
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(told).hasMatch())
                << c.name << ": " << told.toStdString();
        }
        if (c.taken.isEmpty()) {
            EXPECT_FALSE(taken) << c.name;
            continue;
        }
        ASSERT_TRUE(taken) << c.name;
        EXPECT_EQ(taken->formats().value(0), c.format) << c.name;
        const std::optional<QString> text = PastedTextOf(*taken, c.format);
        ASSERT_TRUE(text) << c.name;
        EXPECT_TRUE(text->trimmed().startsWith(c.taken)) << c.name << ": " << text->left(40).toStdString();
    }
}

// A drop the field refuses is not taken as a move: the program it came
// from keeps its text. One it takes is taken as proposed.
TEST(PlainTextField, ARefusedDropIsNotAMove)
{
    PlainTextField field;
    field.setPlainText(QStringLiteral("kept"));
    field.resize(300, 200);
    field.show();
    const QPoint at = field.viewport()->rect().center();
    const auto drop = [&field, at](const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent entered(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        entered.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(field.viewport(), &entered);
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(field.viewport(), &dropped);
        return dropped.isAccepted() && dropped.dropAction() == Qt::MoveAction;
    };
    bool moved = true;
    const QString told = toldAfter([&] { moved = drop(QString(kPasteCharsLimit + 1, QLatin1Char('x'))); });
    EXPECT_FALSE(moved) << "a refused drop told the source it was moved";
    EXPECT_TRUE(told.contains(QLocale().toString(kPasteCharsLimit))) << told.toStdString();
    EXPECT_EQ(field.toPlainText(), QStringLiteral("kept"));
    EXPECT_TRUE(drop(QStringLiteral("MOVED")));
    EXPECT_TRUE(field.toPlainText().contains(QStringLiteral("MOVED")));
}

// A line edit takes a paste only when it fits in its room, by every road
// (the paste keys, the context menu's Paste, a drop from elsewhere); else
// it says so and keeps its text, where Qt's own would cut the paste.
TEST(TextPasteGuard, ALineEditRefusesWhatItCannotHoldSayingSo)
{
    GuardTextPastes(qApp);
    QLineEdit line;
    line.setMaxLength(20);
    line.setText(QStringLiteral("kept"));
    line.resize(200, 30);
    line.show();
    const auto pasteKeys = [&line](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(&line, Qt::Key_V, Qt::ControlModifier);
    };
    const auto contextMenu = [&line](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QContextMenuEvent opened(QContextMenuEvent::Mouse, line.rect().center(), line.mapToGlobal(line.rect().center()));
        QApplication::sendEvent(&line, &opened);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction* paste = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QLineEdit::tr("&Paste"))) paste = a;
        ASSERT_TRUE(paste);
        paste->trigger();
        menu->close();
    };
    bool taken = false;
    const auto drop = [&line, &taken](const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent entered(line.rect().center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&line, &entered);
        QDropEvent dropped(line.rect().center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&line, &dropped);
        taken = dropped.isAccepted() && dropped.dropAction() != Qt::IgnoreAction;
    };
    const std::pair<const char*, std::function<void(const QString&)>> roads[] = {
        {"paste keys", pasteKeys}, {"context menu", contextMenu}, {"drop", drop}};
    for (const auto& entry : roads) {
        const char* name = entry.first;
        const std::function<void(const QString&)>& road = entry.second;
        line.setText(QStringLiteral("kept"));
        line.end(false);
        taken = false;
        const QString told = toldAfter([&] { road(QString(17, QLatin1Char('x'))); });
        EXPECT_EQ(line.text(), QStringLiteral("kept")) << name;
        EXPECT_TRUE(told.contains(QLocale().toString(20))) << name << ": " << told.toStdString();
        EXPECT_FALSE(taken) << name << ": taken";
        road(QStringLiteral("PASTED"));
        EXPECT_EQ(line.text(), QStringLiteral("keptPASTED")) << name;
    }
    // Formatted text offered alone gives its text, by the paste keys.
    for (const auto& [format, markup] : {std::pair{QStringLiteral("text/html"), QByteArray("<p><b>RICH</b></p>")},
                                         std::pair{kRtf, QByteArray("{\\rtf1\\ansi {\\b RICH}}")}}) {
        line.setText(QStringLiteral("kept"));
        line.end(false);
        auto* rich = new QMimeData;
        rich->setData(format, markup);
        QGuiApplication::clipboard()->setMimeData(rich);
        QTest::keyClick(&line, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(line.text(), QStringLiteral("keptRICH")) << format.toStdString();
    }
    QGuiApplication::clipboard()->clear();
}

namespace {

// The context menu `target` opens for a right click at its centre, and its
// Paste: the one the guard makes or the field's own.
std::pair<QMenu*, QAction*> contextMenuOf(QWidget* target)
{
    const QPoint at = target->rect().center();
    QContextMenuEvent opened(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &opened);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return {};
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste")) return {menu, a};
    return {menu, nullptr};
}

} // namespace

// The context menu of every editable field: a line edit, a spin box, an
// editable combo box (whose menus Qt would make by reading the whole
// clipboard) and a multi-line field. Paste is enabled by what the field's
// paste takes: text, and the text of HTML or RTF offered alone (Ctrl+V
// pastes it), never a format no field reads; the spin box keeps its steps.
TEST(TextPasteGuard, ContextMenusOfferPasteForWhatThePasteTakes)
{
    GuardTextPastes(qApp);
    QLineEdit line;
    QSpinBox spin;
    spin.setRange(0, 100);
    spin.setValue(5);
    QComboBox combo;
    combo.setEditable(true);
    PlainTextField memo;
    // An item view's editor (as the tree's rename), a line edit of Qt's making.
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("item")));
    QTreeView view;
    view.setModel(&model);
    for (QWidget* w : {static_cast<QWidget*>(&line), static_cast<QWidget*>(&spin), static_cast<QWidget*>(&combo),
                       static_cast<QWidget*>(&memo), static_cast<QWidget*>(&view)}) {
        w->resize(200, 60);
        w->show();
    }
    view.edit(model.index(0, 0));
    QLineEdit* editor = view.viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    const std::pair<const char*, QWidget*> fields[] = {{"line edit", &line},
                                                       {"spin box", &spin},
                                                       {"combo box", &combo},
                                                       {"multi-line", memo.viewport()},
                                                       {"item editor", editor}};
    const struct {
        const char* name;
        QString format;
        QByteArray bytes;
        bool pastes;
    } offers[] = {
        {"nothing", {}, {}, false},
        {"foreign only", QStringLiteral("application/x-foreign"), "bytes", false},
        {"text", QStringLiteral("text/plain"), "12", true},
        {"HTML only", QStringLiteral("text/html"), "<b>12</b>", true},
        {"RTF only", kRtf, "{\\rtf1\\ansi {\\b 12}}", true},
    };
    for (const auto& [field, target] : fields)
        for (const auto& offer : offers) {
            auto* data = new QMimeData;
            if (!offer.format.isEmpty()) data->setData(offer.format, offer.bytes);
            QGuiApplication::clipboard()->setMimeData(data);
            const auto [menu, paste] = contextMenuOf(target);
            ASSERT_TRUE(menu) << field;
            ASSERT_TRUE(paste) << field << ": no Paste";
            EXPECT_EQ(paste->isEnabled(), offer.pastes) << field << ", " << offer.name;
            menu->close();
        }
    // The spin box's menu steps and pastes the number of HTML offered alone.
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<b>42</b>"));
    QGuiApplication::clipboard()->setMimeData(html);
    auto [menu, paste] = contextMenuOf(&spin);
    ASSERT_TRUE(menu && paste);
    QStringList texts;
    QAction* up = nullptr;
    for (QAction* a : menu->actions()) {
        texts << a->text();
        if (a->text() == QAbstractSpinBox::tr("&Step up")) up = a;
    }
    EXPECT_TRUE(texts.contains(QAbstractSpinBox::tr("Step &down"))) << texts.join('|').toStdString();
    ASSERT_TRUE(up);
    up->trigger();
    EXPECT_EQ(spin.value(), 6);
    menu->close();
    std::tie(menu, paste) = contextMenuOf(&spin);
    ASSERT_TRUE(menu && paste);
    spin.selectAll();
    paste->trigger();
    menu->close();
    EXPECT_EQ(spin.value(), 42);
    // The paste keys of the spin box and the combo box paste as the line's.
    QGuiApplication::clipboard()->setMimeData(offerOf(Offered::Html).release());
    combo.setEditText(QStringLiteral("kept"));
    combo.lineEdit()->end(false);
    QTest::keyClick(&combo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(combo.currentText(), QStringLiteral("keptPASTED"));
    auto* number = new QMimeData;
    number->setHtml(QStringLiteral("<b>77</b>"));
    QGuiApplication::clipboard()->setMimeData(number);
    spin.selectAll();
    QTest::keyClick(&spin, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(spin.value(), 77);
    QGuiApplication::clipboard()->clear();
}
