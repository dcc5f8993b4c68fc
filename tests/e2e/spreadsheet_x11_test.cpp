// A phrase that inserts a spreadsheet: its hotkey pressed in another program
// pastes the first worksheet's cells as tab-separated text, and the
// clipboard offers the same cells as an HTML table.
#include "foundation/HotkeyWord.h"
#include "store/QuvContainer.h"
#include "store/QuvPhrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

// A Tk text field that, on paste, also asks the clipboard for its HTML and
// keeps it in a file (argv[2]); its text goes to argv[1].
const char* const kTableTarget = R"(import os, sys, tkinter as tk
out, html = sys.argv[1], sys.argv[2]
root = tk.Tk(); root.title("kestrova-table-target")
t = tk.Text(root, width=80, height=20); t.pack(); t.focus_force()
def keep(path, s):
    with open(path + ".tmp", "w", encoding="utf-8") as f: f.write(s)
    os.replace(path + ".tmp", path)
def paste(event):
    try:
        data = root.selection_get(selection="CLIPBOARD", type="text/html")
        if data.startswith("0x"):
            data = bytes(int(b, 16) for b in data.split()).decode("utf-8", "replace")
        keep(html, data)
    except tk.TclError as e:
        keep(html, "no html: " + str(e))
t.bind("<<Paste>>", paste, add="+")
last = [None]
def dump():
    s = t.get("1.0", "end-1c")
    if s != last[0]:
        last[0] = s; keep(out, s)
    root.after(30, dump)
root.after(30, dump)
root.mainloop()
)";

QByteArray workbook()
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    auto z = TQuvZipArchive::Create(QString());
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
    ASSERT_TRUE(writePhrases([&](TQuvFile* f) {
        auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, "Prices", QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + sheet + QLatin1Char('}'), {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'K');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    const QString htmlFile = home.path("pasted.html");
    ASSERT_TRUE(home.write("table.py", kTableTarget));
    x.spawn({"python3", home.path("table.py"), out, htmlFile});
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray w;
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^kestrova-table-target$"}, &w) == 0;
    }, 20000));
    x.run({"xdotool", "key", "ctrl+alt+k"});
    // Line ends as the field keeps them.
    const auto pasted = [&] { return readFile(out).remove(QLatin1Char('\r')).trimmed(); };
    EXPECT_TRUE(testsupport::waitFor([&] { return pasted() == QStringLiteral("Item\tPrice\nTea\t2.5"); }, 20000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(6000));
    ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(htmlFile).isEmpty(); })) << "the target pasted nothing";
    const QString html = readFile(htmlFile);
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>Tea</td><td>2.5</td></tr>"))) << qPrintable(html);
}
