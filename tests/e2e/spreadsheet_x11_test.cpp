// Phrases that insert spreadsheets: a hotkey pressed in another program
// pastes the first worksheet's cells as tab-separated text, each number in
// its cell's number format, and the clipboard offers the same cells as an
// HTML table; a workbook of the old binary form (.xls) pastes the same way.
#include "foundation/HotkeyWord.h"
#include "store/ZipContainer.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

QByteArray workbook()
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook " + ns + "/>");
    z->AddMember(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 "<Relationships><Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/></Relationships>");
    // Style 1: a price in euros; style 2: the built-in percent with two
    // places; style 3: sections of nothing but a colour and a condition.
    z->AddMember(QStringLiteral("xl/styles.xml"),
                 "<styleSheet " + ns + "><numFmts><numFmt numFmtId=\"164\" formatCode=\"#,##0.00 [$\xE2\x82\xAC-407]\"/>"
                 "<numFmt numFmtId=\"165\" formatCode=\"[Red][&lt;=100];[Blue][&gt;100]\"/></numFmts>"
                 "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/><xf numFmtId=\"165\"/></cellXfs></styleSheet>");
    z->AddMember(QStringLiteral("xl/worksheets/sheet1.xml"),
                 "<worksheet " + ns + "><sheetData>"
                 "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Price</t></is></c>"
                 "<c r=\"C1\" t=\"inlineStr\"><is><t>Tax</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>Stock</t></is></c>"
                 "<c r=\"E1\" t=\"inlineStr\"><is><t>Atoms</t></is></c></row>"
                 "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Tea</t></is></c><c r=\"B2\" s=\"1\"><v>1234.5</v></c>"
                 "<c r=\"C2\" s=\"2\"><v>0.125</v></c><c r=\"D2\" s=\"3\"><v>250</v></c><c r=\"E2\"><v>1E+20</v></c></row>"
                 "</sheetData></worksheet>");
    return z->Finish();
}

class SpreadsheetOnDesktop : public ProgramOnDesktop {};

} // namespace

TEST_F(SpreadsheetOnDesktop, SpreadsheetPhrasesPasteTheFirstWorksheet)
{
    ASSERT_TRUE(home.write("prices.xlsx", workbook()));
    QFile old(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/sheets/old-workbook.xls"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly)) << qPrintable(old.fileName());
    ASSERT_TRUE(home.write("old.xls", old.readAll()));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Prices", QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + home.path("prices.xlsx") + QLatin1Char('}'), {}, {}, nullptr, nullptr, {},
                   {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'K');
        auto* q = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Old prices", QString(), true));
        q->SetData(QStringLiteral("{#insertfile ") + home.path("old.xls") + QLatin1Char('}'), {}, {}, nullptr, nullptr, {}, {},
                   {});
        q->SetHotkey(hkCtrl | hkAlt | 'L');
    }));
    // The separators of the C locale, whatever the machine's.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    const QString htmlFile = home.path("pasted.html");
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"text/html"}));
    x.key({"ctrl+alt+k"});
    // The bytes as they arrived: each row ends with a line feed alone.
    const auto pasted = [&] { return readFile(out).trimmed(); };
    const QString prices = QStringLiteral("Item\tPrice\tTax\tStock\tAtoms\nTea\t1,234.50 \u20AC\t12.50%\t250\t1E+20");
    EXPECT_TRUE(testsupport::waitFor([&] { return pasted() == prices; }, 20000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(6000));
    ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(htmlFile).isEmpty(); })) << "the target pasted nothing";
    const QString html = readFile(htmlFile);
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Tea</td><td>1,234.50 \u20AC</td><td>12.50%</td><td>250</td><td>1E+20</td></tr>")))
        << qPrintable(html);

    // The old form's cells after them, once the first insertion is over: its
    // first row, an empty one, its last.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    x.key({"ctrl+alt+l"});
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QString all = pasted();
        return all.startsWith(prices + QStringLiteral("\nTea & cake\t12\t2.5\t")) &&
               all.endsWith(QStringLiteral("\n\t\t\t\t\t\t\nlast"));
    }, 20000)) << qPrintable(readFile(out)) << qPrintable(debugLog().right(6000));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(htmlFile).contains(QStringLiteral("<td>Tea &amp; cake</td><td>12</td>")); }))
        << qPrintable(readFile(htmlFile));
}

