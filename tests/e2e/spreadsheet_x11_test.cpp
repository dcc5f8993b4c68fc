// A phrase that inserts a spreadsheet: its hotkey pressed in another program
// pastes the first worksheet's cells as tab-separated text, and the
// clipboard offers the same cells as an HTML table.
#include "foundation/HotkeyWord.h"
#include "store/ZipContainer.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

QByteArray workbook()
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook " + ns + "/>");
    z->AddMember(QStringLiteral("xl/worksheets/sheet1.xml"),
                 "<worksheet " + ns + "><sheetData>"
                 "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Price</t></is></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Tea</t></is></c><c r=\"B2\"><v>2.5</v></c></row>"
                 "</sheetData></worksheet>");
    return z->Finish();
}

class SpreadsheetOnDesktop : public ProgramOnDesktop {};

} // namespace

TEST_F(SpreadsheetOnDesktop, SpreadsheetPhrasePastesTheFirstWorksheet)
{
    ASSERT_TRUE(home.write("prices.xlsx", workbook()));
    const QString sheet = home.path("prices.xlsx");
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Prices", QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + sheet + QLatin1Char('}'), {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'K');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    const QString htmlFile = home.path("pasted.html");
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"text/html"}));
    x.key({"ctrl+alt+k"});
    // Line ends as the field keeps them.
    const auto pasted = [&] { return readFile(out).remove(QLatin1Char('\r')).trimmed(); };
    EXPECT_TRUE(testsupport::waitFor([&] { return pasted() == QStringLiteral("Item\tPrice\nTea\t2.5"); }, 20000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(6000));
    ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(htmlFile).isEmpty(); })) << "the target pasted nothing";
    const QString html = readFile(htmlFile);
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Tea</td><td>2.5</td></tr>"))) << qPrintable(html);
}
