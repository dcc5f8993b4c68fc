// Commands that ask the user and act on the desktop, with scripted windows
// and a desktop on a virtual clock.
#include "tests/support/MacroFakes.h"
#include "tests/support/LargePackages.h"
#include "engine/macro/MacroForm.h"
#include "engine/macro/MacroRunner.h"

#include "engine/macro/WordDocument.h"
#include "engine/macro/Workbook.h"
#include "foundation/RtfDocument.h"
#include "store/ZipContainer.h"

#include <QBuffer>
#include <QDir>
#include <QLocale>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace macrotest;

namespace {


struct UserRig : Rig {
    ScriptedUser user;
    ScriptedDesktop desktop{host};
    UserRig()
    {
        host.userPtr = &user;
        host.desktopPtr = &desktop;
    }
};

// A small workbook in the old binary form (.xls), written by
// tests/fixtures/sheets/make_old_workbook.py.
QByteArray oldWorkbook()
{
    QFile f(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/sheets/old-workbook.xls"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
    return f.readAll();
}

} // namespace

TEST(MacroAsk, InputOptionsAndCachePerInsertion)
{
    struct Case {
        const char* options;
        const char* asked;
    } cases[] = {
        {"-head Name -def Ann -single", "input:Name|Ann|1"},
        {"Your name", "input:Your name|| 0"},
        {"", "input:T1218||0"},
        {"-def  two blanks ", "input:T1218| two blanks |0"},
    };
    for (const Case& c : cases) {
        UserRig r;
        r.user.inputs = {QStringLiteral("x")};
        EXPECT_EQ(r.cmd(QStringLiteral("input ") + QString::fromUtf8(c.options)), QStringLiteral("x")) << c.options;
        EXPECT_EQ(r.user.asked.value(0).remove(QLatin1Char(' ')),
                  QString::fromUtf8(c.asked).remove(QLatin1Char(' '))) << c.options;
    }
    // Two questions with the same heading (any case) ask once per insertion;
    // the answer is data and is not expanded.
    UserRig r;
    r.user.inputs = {QStringLiteral("{#uppercase a}"), QStringLiteral("second")};
    EXPECT_EQ(r.run(QStringLiteral("{#input -head City}/{#input -head CITY}"), 0),
              L({"delivered:1000", "sleep:70", "paste:{#uppercase a}/", "delivered:1000", "sleep:70", "paste:{#uppercase a}",
                 "delivered:1000"}));
    EXPECT_EQ(r.user.asked.size(), 1);
    r.run(QStringLiteral("{#input -head City}"), 0);
    EXPECT_EQ(r.user.asked.size(), 2); // a new insertion asks again
}

TEST(MacroAsk, CancelStopsTheInsertion)
{
    // Cancel with no text of its own, or Escape on the box or the file choice.
    for (const auto& [text, button] : {std::pair<const char*, std::optional<MsgButton>>{"a{#input x}b", MsgButton::Cancel},
                                       {"a{#calendar -head d}b", MsgButton::Cancel},
                                       {"a{#msgbox -text q -cancel}b", MsgButton::Cancel},
                                       {"a{#msgbox -head Proceed -text Go on? -ok ok1}b", std::nullopt},
                                       {"a{#msgbox -text q -yes y -no n -cancel c}b", std::nullopt},
                                       {"a{#opendlg -title Pick}b", std::nullopt}}) {
        UserRig r;
        r.user.button = button;
        QStringList ev = r.run(QString::fromUtf8(text), 0);
        EXPECT_TRUE(r.exp.pasteCanceled()) << text;
        EXPECT_FALSE(ev.join(QLatin1Char(',')).contains(QLatin1String("paste:b"))) << text;
    }
    // Without the user's windows the commands are not available.
    Rig bare;
    EXPECT_EQ(bare.cmd(QStringLiteral("input x")), QStringLiteral("<fail 1164>"));
}

TEST(MacroAsk, CalendarPresetOutputAndCache)
{
    UserRig r; // the clock stands at 2024-03-15
    r.user.dates = {QDate(2024, 5, 6), QDate(2024, 5, 7), QDate(2024, 5, 8)};
    EXPECT_EQ(r.cmd(QStringLiteral("calendar -f yyyy/mm/dd -s +3d")), QStringLiteral("2024/05/06"));
    EXPECT_EQ(r.user.asked.value(0), QStringLiteral("date:T1339|2024-03-18|0"));
    // The default is read and the date written in the short date format.
    EXPECT_EQ(r.cmd(QStringLiteral("calendar -def 01/02/2024 -manual")), QStringLiteral("05/07/2024"));
    EXPECT_EQ(r.user.asked.value(1), QStringLiteral("date:T1339|2024-01-02|1"));
    // Without a heading it asks every time; with one, once.
    r.cmd(QStringLiteral("calendar"));
    EXPECT_EQ(r.user.asked.size(), 3);
    r.user.dates = {QDate(2025, 1, 1)};
    EXPECT_EQ(r.cmd(QStringLiteral("calendar -head Due -f yyyy")), QStringLiteral("2025"));
    EXPECT_EQ(r.cmd(QStringLiteral("calendar -head due")), QStringLiteral("01/01/2025"));
    EXPECT_EQ(r.user.asked.size(), 4);
}

TEST(MacroAsk, MessageBoxButtonsAndAnswers)
{
    using B = MsgButton;
    struct Case {
        const char* options;
        QList<B> buttons;
        int def;
    } cases[] = {
        {"-text q", {B::Ok}, 0},
        {"-text q -cancel", {B::Ok, B::Cancel}, 0},
        {"-text q -cancel c -defaultcancel", {B::Ok, B::Cancel}, 1},
        {"-yes y -no n -defaultno", {B::Yes, B::No}, 1},
        {"-yes y -no n -cancel c -defaultcancel", {B::Yes, B::No, B::Cancel}, 2},
        {"-yes y -no n -defaultcancel", {B::Yes, B::No}, 0},
    };
    for (const Case& c : cases) {
        MessageRequest m = MessageBoxRequest(QString::fromUtf8(c.options), nullptr);
        EXPECT_EQ(m.buttons, c.buttons) << c.options;
        EXPECT_EQ(m.defaultIndex, c.def) << c.options;
    }
    // "-msg" is no option: it stays in the value before it.
    EXPECT_EQ(MessageBoxRequest(QStringLiteral("-head H -msg hello"), nullptr).caption, QStringLiteral("H -msg hello"));

    UserRig r;
    FakeNode* no = r.host.add(NodePhrase, QStringLiteral("pno"), QStringLiteral("said no"));
    r.user.button = MsgButton::No;
    EXPECT_EQ(r.run(QStringLiteral("{#msgbox -head H -text Sure? -yes pyes -no pno}"), 0),
              L({"delivered:1000", "insert:said no@1", "delivered:1000"}));
    EXPECT_EQ(r.user.message.text, QStringLiteral("Sure?"));
    (void)no;
}

TEST(MacroAsk, OpenDialogCancelGivesEmptyTextEscapeStops)
{
    UserRig r;
    r.user.files = {QStringLiteral("/tmp/a.txt"), QString(), std::nullopt};
    EXPECT_EQ(r.cmd(QStringLiteral("opendlg -title Pick -defext txt -filter Text|*.txt")), QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(r.user.asked.value(0), QStringLiteral("open:Pick|txt|Text|*.txt"));
    EXPECT_EQ(r.cmd(QStringLiteral("opendlg -title Pick")), QString());
    // Escape on it stops the insertion.
    EXPECT_EQ(r.cmd(QStringLiteral("opendlg -title Pick")), QStringLiteral("<fail 1163>"));
}

TEST(MacroDesktopCommands, ProgramsDocumentsAndFolders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    UserRig r;
    struct Case {
        QString command, result, call;
    } cases[] = {
        {QStringLiteral("run \"/usr/bin/my tool\""), QString(), QStringLiteral("run:/usr/bin/my tool||")},
        {QStringLiteral("run -file gedit -params \"a b\" \"\"\"q\"\"\" e;rm -workdir /tmp"), QString(),
         QStringLiteral("run:gedit|a b|\"q\"|e;rm|/tmp")},
        // As a GhostTyper import writes a program with its parameters.
        {QStringLiteral("run -file \"notepad.exe\" -params \"c:\\a.txt\""), QString(),
         QStringLiteral("run:notepad.exe|c:\\a.txt|")},
        {QStringLiteral("run "), QStringLiteral("<fail 1157>"), QString()},
        {QStringLiteral("open ") + file, QString(), QStringLiteral("open:") + file},
        {QStringLiteral("open ") + dir.filePath(QStringLiteral("none")), QStringLiteral("<fail 1150>"), QString()},
        {QStringLiteral("openfolder /select,\"") + file + QLatin1Char('"'), QString(),
         QStringLiteral("folder:") + dir.path() + QLatin1Char('|') + file},
        {QStringLiteral("openfolder ") + dir.path(), QString(), QStringLiteral("folder:") + dir.path() + QLatin1Char('|')},
        {QStringLiteral("url  https://example.org/ "), QString(), QStringLiteral("open:https://example.org/")},
        {QStringLiteral("url https://example.org/ -wait -timeout 10"), QStringLiteral("<fail 1164>"), QString()},
    };
    for (const Case& c : cases) {
        r.desktop.calls.clear();
        EXPECT_EQ(r.cmd(c.command), c.result) << qPrintable(c.command);
        EXPECT_EQ(r.desktop.calls.value(0), c.call) << qPrintable(c.command);
    }
    r.desktop.startError = ErrFileNotFound;
    EXPECT_EQ(r.cmd(QStringLiteral("run nosuchprogram")), QStringLiteral("<fail 1150>"));
}

TEST(MacroDesktopCommands, FocusByTitlePattern)
{
    UserRig r;
    r.desktop.windowList = {{1, QString()}, {2, QStringLiteral("Report - Editor")}, {3, QStringLiteral("Editor")}};
    struct Case {
        const char* command;
        const char* result;
        const char* call;
    } cases[] = {
        {"focus *editor", "", "activate:2/0"},
        {"focus EDITOR -windowstate maximize", "", "activate:3/1"},
        {"focus report* -windowstate Hide", "", "activate:2/4"},
        {"focus mail", "<fail 1158>", ""},
    };
    for (const Case& c : cases) {
        r.desktop.calls.clear();
        EXPECT_EQ(r.cmd(QString::fromUtf8(c.command)), QString::fromUtf8(c.result)) << c.command;
        EXPECT_EQ(r.desktop.calls.value(0), QString::fromUtf8(c.call)) << c.command;
    }
}

TEST(MacroWaits, TimesOnTheVirtualClock)
{
    UserRig r;
    struct Case {
        const char* command;
        const char* result;
        qint64 waited;
    } cases[] = {
        {"sleep 20000", "", 10000},
        {"sleep -5", "", 0},
        {"sleep 1x", "<fail 1159>", 0},
        {"waitfor -time 250", "", 250},
        {"waitfor -datetime 10:07:40", "", 10000},  // the clock stands at 10:07:30
        {"waitfor -datetime 09:00", "", 0},
        {"waitfor -input 65 -timeout 500", "<fail 1873>", 500},
        {"waitfor -chars abc", "<fail 1873>", kDefaultWaitTimeoutMs},
        {"waitfor -window Save", "<fail 1873>", kDefaultWaitTimeoutMs},
        // Waits nothing can signal are refused at once.
        {"waitfor -chars", "<fail 1873>", 0},
        {"waitfor -input 70000", "<fail 1873>", 0},
        {"waitfor -webpageloaded http://x", "<fail 1873>", 0},
        {"waitfor", "<fail 1873>", 0},
    };
    for (const Case& c : cases) {
        r.host.ticks = 0;
        EXPECT_EQ(r.cmd(QString::fromUtf8(c.command)), QString::fromUtf8(c.result)) << c.command;
        EXPECT_EQ(r.host.ticks, c.waited) << c.command;
    }
}

TEST(MacroWaits, SignalEndsTheWaitAndEscCancelsTheInsertion)
{
    UserRig r;
    r.desktop.onStep = [&](qint64 t) { r.desktop.signalled = t >= 1000; };
    EXPECT_EQ(r.cmd(QStringLiteral("waitfor -window *Save* -timeout 5000")), QString());
    EXPECT_EQ(r.host.ticks, 1000);
    EXPECT_EQ(r.desktop.calls, L({"wait:2:*Save*", "endwait:7"}));

    // Esc during any wait: the insertion stops without an error message,
    // and the wait item is removed.
    for (const char* wait : {"{#waitfor -chars ok}", "{#sleep 5000}", "{#waitfor -time 9000}"}) {
        UserRig c;
        c.desktop.onStep = [&](qint64 t) { c.desktop.cancel = t >= 300; };
        QStringList ev = c.run(QStringLiteral("a") + QString::fromUtf8(wait) + QStringLiteral("b"), 0);
        EXPECT_TRUE(c.exp.pasteCanceled()) << wait;
        EXPECT_LT(c.host.ticks, 400) << wait;
        EXPECT_TRUE(c.host.dialogs.isEmpty()) << wait;
        EXPECT_FALSE(ev.contains(QStringLiteral("paste:b"))) << wait;
        EXPECT_EQ(ev.count(QStringLiteral("release")), ev.count(QStringLiteral("block"))) << wait;
    }
}

TEST(MacroDesktopCommands, LayoutMouseAndFacts)
{
    UserRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("getlayout")), QStringLiteral("us"));
    EXPECT_EQ(r.cmd(QStringLiteral("setlayout  de ")), QString());
    EXPECT_EQ(r.desktop.layout, QStringLiteral("de"));
    EXPECT_EQ(r.cmd(QStringLiteral("mouseposition -x 10 -y 20")), QString());
    EXPECT_EQ(r.cmd(QStringLiteral("mouseposition -x 5 -y -2 -rel")), QString());
    EXPECT_EQ(r.cmd(QStringLiteral("mouseposition -x a")), QString());
    EXPECT_EQ(r.desktop.calls, L({"mouse:10,20", "mouse:15,18", "mouse:0,0"}));
    EXPECT_EQ(r.cmd(QStringLiteral("mousex")) + r.cmd(QStringLiteral("mousey")), QStringLiteral("00"));
    EXPECT_EQ(r.cmd(QStringLiteral("quvversion")) + r.cmd(QStringLiteral("os")), QStringLiteral("Kestrova 0.1Linux"));
}

TEST(MacroFiles, WordDocumentsAreReadDirectly)
{
    QTemporaryDir dir;
    auto zip = [](std::initializer_list<std::pair<const char*, QByteArray>> members) {
        auto z = ZipContainer::Create(QString());
        for (const auto& [name, bytes] : members)
            z->AddMember(QString::fromLatin1(name), bytes);
        return z->Finish();
    };
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray body =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>Ann</w:t></w:r>"
        "<w:r><w:rPr><w:b w:val=\"0\"/></w:rPr><w:t>,</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>{#uppercase c}</w:t></w:r></w:p>"
        "</w:body></w:document>";
    const QString letter = write("letter.DOCX", zip({{"word/document.xml", body}}));
    write("sheet.docx", zip({{"xl/workbook.xml", "<workbook/>"}}));
    write("old.doc", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0'));
    write("torn.docx", zip({{"word/document.xml", "<w:document><w:body><w:p>"}}));
    write("junk.docx", "not a zip");

    UserRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("insertfile ") + letter + QStringLiteral(" ")), QString::fromLatin1(kMacroPasteText));
    // The text as it stands (never walked as macros), paragraphs ending
    // with a line feed.
    EXPECT_EQ(r.desktop.clip.text, QStringLiteral("Dear Ann,\na\tb\n{#uppercase c}"));
    const QByteArray& rtf = r.desktop.clip.rtf;
    EXPECT_TRUE(rtf.startsWith("{\\rtf"));
    EXPECT_TRUE(rtf.contains("\\b") && rtf.contains("\\qc")) << rtf.constData();
    EXPECT_TRUE(r.desktop.clip.html.contains(QStringLiteral("font-weight")));

    struct Case {
        const char* file;
        QString result;
    } cases[] = {
        {"sheet.docx", QString()}, // a package of another office program: nothing
        {"old.doc", QStringLiteral("<fail 6450>")},
        {"torn.docx", QStringLiteral("<fail 6467>")},
        {"junk.docx", QStringLiteral("<fail 6467>")},
        {"missing.docx", QStringLiteral("<fail 6458>")},
    };
    for (const Case& c : cases) {
        UserRig w;
        EXPECT_EQ(w.cmd(QStringLiteral("wordfile ") + dir.filePath(QString::fromLatin1(c.file))), c.result) << c.file;
        EXPECT_TRUE(w.desktop.calls.isEmpty()) << c.file;
    }
}

TEST(MacroFiles, SpreadsheetsGiveTheUsedRangeOfTheirFirstWorksheet)
{
    QTemporaryDir dir;
    auto zip = [](std::initializer_list<std::pair<const char*, QByteArray>> members) {
        auto z = ZipContainer::Create(QString());
        for (const auto& [name, bytes] : members)
            z->AddMember(QString::fromLatin1(name), bytes);
        return z->Finish();
    };
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The workbook lists a chart sheet, then "Prices" (sheet2.xml), then "Old" (sheet1.xml).
    const QByteArray book = zip({
        {"_rels/.rels", "<Relationships><Relationship Id=\"a\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId3\"/>"
                            "<sheet name=\"Prices\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Old\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst " + ns + "><si><t>Item</t></si><si><r><t>Tea </t></r><r><rPr><b/></rPr><t>&amp; cake</t></r>"
                                 "<rPh><t>phonetic</t></rPh></si><si><t>a\tb \"q\"</t></si></sst>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>9</v></c></row></sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         "<worksheet " + ns + "><sheetData>"
         "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"inlineStr\"><is><t>Price &lt;EUR&gt;</t></is></c></row>"
         "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c><c r=\"C3\"><f>0.1</f><v>0.10000000000000001</v></c><c r=\"D3\" t=\"b\"><v>1</v></c></row>"
         "<row r=\"5\"><c r=\"C5\" t=\"s\"><v>2</v></c><c r=\"D5\" t=\"e\"><v>#DIV/0!</v></c></row>"
         "</sheetData></worksheet>"},
    });
    const QString sheet = write("prices.XLSX", book);
    UserRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("insertfile ") + sheet), QString::fromLatin1(kMacroPasteText));
    // From B2 to D5; the empty row 4 stays, the cell with a tab and quotes is quoted.
    EXPECT_EQ(r.desktop.clip.text, QStringLiteral("Item\tPrice <EUR>\t\nTea & cake\t0.1\tTRUE\n\t\t\n\t\"a\tb \"\"q\"\"\"\t#DIV/0!\n"));
    EXPECT_EQ(r.desktop.clip.html, QStringLiteral("<table>\r\n<tr><td>Item</td><td>Price &lt;EUR&gt;</td><td></td></tr>\r\n"
                                                  "<tr><td>Tea &amp; cake</td><td>0.1</td><td>TRUE</td></tr>\r\n"
                                                  "<tr><td></td><td></td><td></td></tr>\r\n"
                                                  "<tr><td></td><td>a\tb &quot;q&quot;</td><td>#DIV/0!</td></tr>\r\n</table>\r\n"));

    write("letter.xlsx", zip({{"word/document.xml", "<w:document/>"}}));
    write("old.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0'));
    write("torn.xls", oldWorkbook().left(1500));
    // The workbook marked as protected by a password (its code page record
    // made the one that says so).
    QByteArray locked = oldWorkbook();
    const qsizetype codePage = locked.indexOf(QByteArray("\x42\x00\x02\x00\xB0\x04", 6));
    ASSERT_GT(codePage, 0);
    locked[codePage] = '\x2F';
    write("locked.xls", locked);
    // One record's length made too long: the library reads on past its end
    // and crashes.
    QByteArray crashing = oldWorkbook();
    const qsizetype record = crashing.indexOf(QByteArray("\x2B\x00\x02\x00\x00\x00\x82\x00", 8));
    ASSERT_GT(record, 0);
    crashing[record + 2] = '\x27';
    write("crashing.xls", crashing);
    write("torn.xlsx", zip({{"xl/workbook.xml", "<workbook><sheets>"}}));
    write("nosheet.xlsx", zip({{"xl/workbook.xml", "<workbook/>"}}));
    write("huge.xlsx", zip({{"xl/workbook.xml", "<workbook/>"},
                            {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c r=\"A1\"><v>1</v></c>"
                                                         "<c r=\"XFD1048576\"><v>2</v></c></row></sheetData></worksheet>"}}));
    write("junk.xlsx", "not a zip");
    struct Case {
        const char* file;
        QString result;
    } cases[] = {
        {"letter.xlsx", QString()}, // a package of another office program: nothing
        {"old.xls", QStringLiteral("<fail 6456>")}, // a compound file without a workbook
        {"torn.xls", QStringLiteral("<fail 6456>")},
        {"locked.xls", QStringLiteral("<fail 6456>")},
        {"crashing.xls", QStringLiteral("<fail 6456>")},
        {"torn.xlsx", QStringLiteral("<fail 6468>")},
        {"nosheet.xlsx", QStringLiteral("<fail 6468>")},
        {"huge.xlsx", QStringLiteral("<fail 6464>")}, // a tab or a line end for each of its cells
        {"junk.xlsx", QStringLiteral("<fail 6468>")},
        {"missing.xlsx", QStringLiteral("<fail 6458>")},
    };
    for (const Case& c : cases) {
        UserRig w;
        EXPECT_EQ(w.cmd(QStringLiteral("insertfile ") + dir.filePath(QString::fromLatin1(c.file))), c.result) << c.file;
        EXPECT_TRUE(w.desktop.calls.isEmpty()) << c.file;
    }
}

TEST(MacroFiles, SpreadsheetDatesComeOutInTheFormOfTheirCellStyle)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Styles 0-8 are the built-in date and time formats 14-22, 9 and 10
    // custom formats with and without a date, 11 a custom date with a
    // locale in brackets and a text section, 12-14 the built-in durations
    // 45-47 (mm:ss, [h]:mm:ss, mm:ss.0), 15 and 16 custom elapsed hours and
    // minutes, 17 elapsed hours beside AM/PM.
    const int builtIn[] = {14, 15, 16, 17, 18, 19, 20, 21, 22};
    QByteArray xfs;
    for (int id : builtIn)
        xfs += "<xf numFmtId=\"" + QByteArray::number(id) + "\" fontId=\"0\"/>";
    xfs += "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
           "<xf numFmtId=\"45\"/><xf numFmtId=\"46\"/><xf numFmtId=\"47\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/>"
           "<xf numFmtId=\"169\"/>";
    const QByteArray styles = "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy hh:mm\"/>"
                              "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/>"
                              "<numFmt numFmtId=\"166\" formatCode=\"[$-409]mmmm d, yyyy;@\"/>"
                              "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm\"/>"
                              "<numFmt numFmtId=\"168\" formatCode=\"[mm]:ss\"/>"
                              "<numFmt numFmtId=\"169\" formatCode=\"[h]:mm AM/PM\"/></numFmts>"
                              "<cellStyleXfs><xf numFmtId=\"14\"/><xf numFmtId=\"14\"/></cellStyleXfs>"
                              "<cellXfs>" + xfs + "</cellXfs></styleSheet>";
    struct Case {
        const char* value;
        int style; // -1: no style
        const char* shown;
    } cases[] = {
        {"45366.5625", 0, "3/15/24"},      // the user's short date
        {"45366.5625", 1, "15-Mar-24"},
        {"45366.5625", 2, "15-Mar"},
        {"45366.5625", 3, "Mar-24"},
        {"45366.5625", 4, "1:30 PM"},
        {"45366.5625", 5, "1:30:00 PM"},
        {"45366.5625", 6, "13:30"},
        {"45366.5625", 7, "13:30:00"},
        {"45366.5625", 8, "3/15/24 13:30"},
        {"45366.5625", 9, "15/03/2024 13:30"},
        {"45366.99999999", 9, "16/03/2024 00:00"}, // shown to the second
        {"1", 9, "01/01/1900 00:00"},              // the first day of the count
        {"61", 1, "1-Mar-00"},
        {"45366.5625", 10, "45366.56"}, // a number format: the number in it
        {"45366.5625", -1, "45366.5625"},
        {"45366", 11, "March 15, 2024"},
        {"-1", 0, "-1"}, // before the first day: no date
        // 1:02:03.4 and 27:30 as durations: elapsed units count on past
        // their hour or day, the others show their part of the time.
        {"0.04309490740740741", 12, "02:03"},
        {"0.04309490740740741", 13, "1:02:03"},
        {"0.04309490740740741", 14, "02:03.4"},
        {"0.04309490740740741", 16, "62:03"},
        {"1.1458333333333333", 15, "27:30"},
        {"1.1458333333333333", 7, "3:30:00"},
        {"2.5", 13, "60:00:00"},
        {"0.000693981481481", 14, "01:00.0"}, // 59.96 s: shown to the tenth
        {"0.000693981481481", 12, "01:00"},
        {"-0.5", 13, "-0.5"},
        {"1.1458333333333333", 17, "27:30 AM"}, // the elapsed hours, and AM/PM of the time of day
    };
    QByteArray rows;
    int row = 1;
    for (const Case& c : cases) {
        const QByteArray style = c.style < 0 ? QByteArray() : " s=\"" + QByteArray::number(c.style) + "\"";
        rows += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"A" + QByteArray::number(row) + "\"" + style + "><v>" +
                c.value + "</v></c></row>";
        ++row;
    }
    // A workbook of one sheet with these styles, written as `name`.
    QTemporaryDir dir;
    auto book = [&](const char* name, const QByteArray& workbook, const QByteArray& sheetRows) {
        const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        auto z = ZipContainer::Create(QString());
        z->AddMember(QStringLiteral("xl/workbook.xml"), workbook);
        z->AddMember(QStringLiteral("xl/_rels/workbook.xml.rels"),
                     "<Relationships><Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/></Relationships>");
        z->AddMember(QStringLiteral("xl/styles.xml"), styles);
        z->AddMember(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData>" + sheetRows + "</sheetData></worksheet>");
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(z->Finish());
        return f.fileName();
    };

    UserRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("insertfile ") + book("dates.xlsx", "<workbook/>", rows)),
              QString::fromLatin1(kMacroPasteText));
    const QStringList text = r.desktop.clip.text.split(QLatin1Char('\n'));
    const QString html = r.desktop.clip.html;
    QLocale::setDefault(QLocale::system());
    ASSERT_EQ(text.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text[i], QString::fromUtf8(cases[i].shown)) << cases[i].value << " style " << cases[i].style;
        EXPECT_TRUE(html.contains(QStringLiteral("<td>") + QString::fromUtf8(cases[i].shown) + QStringLiteral("</td>")))
            << cases[i].shown;
    }

    // A workbook counting from 1904 shows the same serial four years later.
    const QString mac = book("mac.xlsx", "<workbook><workbookPr date1904=\"1\"/></workbook>",
                             "<row r=\"1\"><c r=\"A1\" s=\"9\"><v>0</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\" s=\"15\"><v>1.1458333333333333</v></c></row>");
    UserRig m;
    EXPECT_EQ(m.cmd(QStringLiteral("insertfile ") + mac), QString::fromLatin1(kMacroPasteText));
    // Durations count from zero there too.
    EXPECT_EQ(m.desktop.clip.text, QStringLiteral("01/01/1904 00:00\n27:30\n"));
}

TEST(MacroFiles, SpreadsheetNumbersComeOutInTheirCellsNumberFormat)
{
    // A format "#n" is the built-in format n; any other a custom code.
    struct Case {
        const char* format;
        const char* value;
        const char* shown;
        bool text = false; // the value is a text cell
    } cases[] = {
        {"#1", "1234.5", "1235"}, // rounded half away from zero
        {"#1", "-2.5", "-3"},
        {"#2", "2.675", "2.68"}, // 2.67499999… in binary, 2.675 to fifteen digits
        {"#2", "-0.001", "-0.00"},
        {"#3", "1234567.891", "1,234,568"},
        {"#4", "0", "0.00"},
        {"#9", "0.125", "13%"},
        {"#10", "0.125", "12.50%"},
        {"#11", "314000", "3.14E+05"},
        {"#11", "0.000123", "1.23E-04"},
        {"#11", "9.999", "1.00E+01"},
        {"#48", "314000", "314.0E+3"},
        {"#48", "0.5", "500.0E-3"},
        {"#12", "1.5", "1 1/2"},
        {"#12", "0.3333", "1/3"},
        {"#12", "2.99", "3"},
        {"#13", "3.14159265", "3 14/99"},
        {"#13", "1.25", "1  1/4 "}, // "?" holds the place with a space
        {"#37", "1234", "1,234 "},
        {"#37", "-1234", "(1,234)"},
        {"#40", "-1234.5", "(1,234.50)"}, // the colour shows nothing
        {"#49", "12.5", "12.5"},
        {"#49", "a & b", "a & b", true},
        {"#,##0.00 [$\u20AC-407]", "1234.5", "1,234.50 \u20AC"},
        {"[$-409]#,##0.00", "2", "2.00"},
        {"[<100]0.0;#,##0", "50", "50.0"},
        {"[<100]0.0;#,##0", "1234", "1,234"},
        {"[>=1000]#,##0,\"K\";0", "1234567", "1,235K"},
        {"[>=1000]#,##0,\"K\";0", "5", "5"},
        {"0.0,,\" M\"", "1234567", "1.2 M"},
        {"0;-0;\"zero\";\"text: \"@", "0", "zero"},
        {"0;-0;\"zero\";\"text: \"@", "-3", "-3"},
        {"0;-0;\"zero\";\"text: \"@", "x", "text: x", true},
        {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", "5", "$5.00 "},
        {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", "-1234.5", "($1,234.50)"},
        {"0.00*-", "1.5", "1.50"},
        {"#.##", "0.5", ".5"},
        {"0.0#", "1.555", "1.56"},
        {"0.0#", "2", "2.0"},
        {"??.??", "1.5", " 1.5 "},
        {"000-00-0000", "123456789", "123-45-6789"},
        {"0.00E-00", "314000", "3.14E05"},
        {"0.00E-00", "0.001", "1.00E-03"},
        {"# ?\?/100", "1.5", "1 50/100"},
        {"# ?\?/100", "0.254", "25/100"},
        {"?/?", "1.25", "5/4"},
        {"0.0000000000000000", "0.30000000000000004", "0.3000000000000000"}, // fifteen digits
        {"General\" kg\"", "2.5", "2.5 kg"},
        {"\\#0", "5", "#5"},
        {"0.00;;", "1", "1.00"},
        {"0.00;;", "0", ""}, // an empty section shows nothing
        {"General", "0.10000000000000001", "0.1"},
        {"General", "1E+20", "1E+20"}, // the exponent with a capital E
        {"General", "0.00000123", "1.23E-06"},
        {"0.0;General", "-1E+20", "1E+20"},
        // A section of nothing but a colour or a condition: the general form.
        {"[Red][<=100];[Blue][>100]", "50", "50"},
        {"[Red][<=100];[Blue][>100]", "1234.5", "1234.5"},
        {"[Red][<=100];[Blue][>100]", "-0.25", "-0.25"},
        {"[Blue]", "2.5E-9", "2.5E-09"},
    };
    QMap<QString, int> custom;
    QByteArray numFmts, xfs, rows;
    int row = 1;
    for (const Case& c : cases) {
        const QString format = QString::fromUtf8(c.format);
        int id = format.mid(1).toInt();
        if (!format.startsWith(QLatin1Char('#')) || id == 0) {
            if (!custom.contains(format)) {
                custom.insert(format, 164 + int(custom.size()));
                numFmts += "<numFmt numFmtId=\"" + QByteArray::number(custom.value(format)) + "\" formatCode=\"" +
                           format.toHtmlEscaped().toUtf8() + "\"/>";
            }
            id = custom.value(format);
        }
        xfs += "<xf numFmtId=\"" + QByteArray::number(id) + "\"/>";
        const QByteArray cell = "<c r=\"A" + QByteArray::number(row) + "\" s=\"" + QByteArray::number(row - 1) + "\"";
        const QByteArray value = QString::fromUtf8(c.value).toHtmlEscaped().toUtf8();
        rows += "<row r=\"" + QByteArray::number(row) + "\">" +
                (c.text ? cell + " t=\"inlineStr\"><is><t>" + value + "</t></is></c>" : cell + "><v>" + value + "</v></c>") +
                "</row>";
        ++row;
    }
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook/>");
    z->AddMember(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 "<Relationships><Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/></Relationships>");
    z->AddMember(QStringLiteral("xl/styles.xml"), "<styleSheet><numFmts>" + numFmts + "</numFmts><cellXfs>" + xfs +
                                                      "</cellXfs></styleSheet>");
    z->AddMember(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("formats.xlsx")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(z->Finish());
    f.close();

    // Shown with the separators of the user's locale.
    const auto shown = [&](const QLocale& locale) {
        QLocale::setDefault(locale);
        UserRig r;
        EXPECT_EQ(r.cmd(QStringLiteral("insertfile ") + f.fileName()), QString::fromLatin1(kMacroPasteText));
        QLocale::setDefault(QLocale::system());
        return r.desktop.clip.text.split(QLatin1Char('\n'));
    };
    const QStringList text = shown(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_EQ(text.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(text[i], QString::fromUtf8(cases[i].shown)) << cases[i].format << " of " << cases[i].value;

    // German: "," for the decimal point and "." between thousands, in the
    // general form too.
    const QStringList german = shown(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(german.size(), std::size(cases) + 1);
    for (const auto& [format, value, expected] : {std::tuple{"#4", "0", "0,00"},
                                                  std::tuple{"#3", "1234567.891", "1.234.568"},
                                                  std::tuple{"#10", "0.125", "12,50%"},
                                                  std::tuple{"#11", "314000", "3,14E+05"},
                                                  std::tuple{"#,##0.00 [$\u20AC-407]", "1234.5", "1.234,50 \u20AC"},
                                                  std::tuple{"General", "0.10000000000000001", "0,1"}}) {
        size_t i = 0;
        while (i < std::size(cases) && !(qstrcmp(cases[i].format, format) == 0 && qstrcmp(cases[i].value, value) == 0))
            ++i;
        ASSERT_LT(i, std::size(cases)) << format;
        EXPECT_EQ(german[i], QString::fromUtf8(expected)) << format << " of " << value;
    }
}

TEST(MacroFiles, OldBinarySpreadsheetsGiveTheirCellsAsTheNewFormDoes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("old.XLS")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(oldWorkbook());
    f.close();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    UserRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("insertfile ") + f.fileName()), QString::fromLatin1(kMacroPasteText));
    QLocale::setDefault(QLocale::system());
    // B2 to H5 of the first worksheet; row 4 is empty.
    const QStringList rows = r.desktop.clip.text.split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 5) << qPrintable(r.desktop.clip.text);
    struct Case {
        int row, column; // from B2
        const char* shown;
    } cases[] = {
        {0, 0, "Tea & cake"},
        {0, 1, "12"},
        {0, 2, "2.5"},
        {0, 3, "3/15/24"},       // a date: the user's short date
        {0, 4, "13:30:15"},      // a time: h:mm:ss
        {0, 5, "3/15/24 13:30"}, // a date-time: the short date and h:mm
        {0, 6, ""},              // the library reads no formula's result
        {1, 0, "\"Cr\u00E8me br\u00FBl\u00E9e, \"\"fine\"\"\t\u00E0 la carte\""},
        {1, 1, "-7"},
        {1, 2, "1234567.125"},
        {1, 3, "1/1/00"},
        {1, 4, "0:00:01"},
        {1, 5, "12/31/99 23:59"},
        {1, 6, "0.3"}, // the general form: fifteen digits
        {2, 0, ""},
        {3, 0, "last"},
        {3, 6, ""},
    };
    // Split at tabs outside quotes.
    const auto cellsOf = [](const QString& line) {
        QStringList cells{QString()};
        bool quoted = false;
        for (QChar c : line) {
            if (c == u'"')
                quoted = !quoted;
            if (c == u'\t' && !quoted)
                cells << QString();
            else
                cells.last() += c;
        }
        return cells;
    };
    for (const Case& c : cases) {
        const QStringList cells = cellsOf(rows[c.row]);
        ASSERT_EQ(cells.size(), 7) << qPrintable(rows[c.row]);
        EXPECT_EQ(cells[c.column], QString::fromUtf8(c.shown)) << c.row << "," << c.column;
    }
    EXPECT_TRUE(r.desktop.clip.html.contains(QStringLiteral("<tr><td>Tea &amp; cake</td><td>12</td><td>2.5</td><td>3/15/24</td>"
                                                            "<td>13:30:15</td><td>3/15/24 13:30</td><td></td></tr>")))
        << qPrintable(r.desktop.clip.html);

    // A number the library gives in the general form with an exponent: H3
    // (0.1 + 0.2) made 1E+20.
    QByteArray large = oldWorkbook();
    const double sum = 0.1 + 0.2, huge = 1e20;
    const qsizetype at = large.indexOf(QByteArray(reinterpret_cast<const char*>(&sum), sizeof sum));
    ASSERT_GT(at, 0);
    large.replace(at, sizeof huge, QByteArray(reinterpret_cast<const char*>(&huge), sizeof huge));
    SheetRange largeRange;
    ASSERT_EQ(ReadFirstSheet(large, largeRange), SheetRead::Ok);
    ASSERT_EQ(largeRange.rows.size(), 4);
    EXPECT_EQ(largeRange.rows[1].value(6), QStringLiteral("1E+20"));

    // What the library cannot read says why.
    QByteArray locked = oldWorkbook();
    locked[locked.indexOf(QByteArray("\x42\x00\x02\x00\xB0\x04", 6))] = '\x2F';
    SheetRange range;
    QString why;
    EXPECT_EQ(ReadFirstSheet(locked, range, &why), SheetRead::OldBinaryDamaged);
    EXPECT_EQ(why, QStringLiteral("it is protected by a password"));
}

TEST(MacroDesktopCommands, ConvertLayoutTypesItsKeysInOrder)
{
    UserRig r;
    const QStringList ev = r.run(QStringLiteral("a{#convertlayout -text  ghbdtn  -layout ru }b"), 0);
    EXPECT_EQ(r.desktop.calls, L({"convert:ru|ghbdtn"}));
    // Typed after the text before it and before the text after it, without
    // delay, with the keyboard blocked again.
    const qsizetype typed = ev.indexOf(QStringLiteral("type:GHBDTN"));
    ASSERT_GE(typed, 0) << ev.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(ev.indexOf(QStringLiteral("paste:a")), typed);
    EXPECT_GT(ev.indexOf(QStringLiteral("paste:b")), typed);
    EXPECT_EQ(ev[typed - 1], QStringLiteral("block"));

    // An unknown layout is an error and stops the insertion.
    UserRig bad;
    const QStringList ev2 = bad.run(QStringLiteral("a{#convertlayout -text x -layout xx}b"), 0);
    EXPECT_TRUE(bad.exp.pasteCanceled());
    EXPECT_EQ(bad.host.dialogs.size(), 1);
    EXPECT_FALSE(ev2.contains(QStringLiteral("paste:b")));
    EXPECT_FALSE(ev2.join(QLatin1Char(' ')).contains(QStringLiteral("type:")));
}

TEST(MacroCursor, CaretGoesBackToTheCommand)
{
    // CR LF is one caret step; typed and pasted text both count.
    for (int mode : {0, 1}) {
        FakeHost host;
        RecordingSink sink;
        MacroRunner runner(host);
        runner.BeginMacroExpansion();
        runner.Run(QStringLiteral("Dear {#cursor},\nyours"), 0, mode, false, false, {}, {}, sink);
        runner.EndMacroExpansion();
        EXPECT_EQ(sink.ev.last(), QStringLiteral("key:75x7")) << mode;
    }
}

TEST(MacroForm, FieldOptions)
{
    FormField f = ParseFormField(FieldMemo, QStringLiteral("-text  Name  -def  a b  -single -maxchars 5 -hint h"));
    EXPECT_EQ(f.type, FieldLine);
    EXPECT_EQ(f.caption, QStringLiteral("Name"));
    EXPECT_EQ(f.defaultText, QStringLiteral(" a b "));
    EXPECT_EQ(f.maxChars, 5);
    EXPECT_EQ(f.hint, QStringLiteral("h"));
    // Quoted values hold option words; two quotes are one.
    f = ParseFormField(FieldLine, QStringLiteral("-text 'Name -def x' -def it''s"));
    EXPECT_EQ(f.caption, QStringLiteral("Name -def x"));
    EXPECT_EQ(f.defaultText, QStringLiteral("it's"));
    f = ParseFormField(FieldRadio, QStringLiteral("-items a||b -width x -height 40"));
    EXPECT_EQ(f.items, L({"a", "b"}));
    EXPECT_EQ(f.width, -1);
    EXPECT_EQ(f.height, 40);
}

TEST(MacroForm, NamesJoinOnlyFieldsOfOneType)
{
    auto tr = [](int id) { return QStringLiteral("T%1").arg(id); };
    FormSpec spec = BuildFormSpec({{-1, QStringLiteral("-text Order -width 200")},
                                   {3, QStringLiteral("-text City")},
                                   {3, QStringLiteral("-text city!")},
                                   {4, QStringLiteral("-text City")},
                                   {3, QStringLiteral("-text 2024")},
                                   {3, QStringLiteral("-text 2024")},
                                   {3, QStringLiteral("-text Pin -required -hidden -single")}},
                                  tr);
    EXPECT_EQ(spec.caption, QStringLiteral("Order"));
    EXPECT_EQ(spec.clientWidth, -1); // widths up to 249 are ignored
    ASSERT_EQ(spec.fields.size(), 6);
    EXPECT_EQ(spec.fields[1].sharedWith, 0);
    EXPECT_EQ(spec.fields[2].sharedWith, -1); // a check box of the same caption is its own field
    EXPECT_EQ(spec.fields[4].sharedWith, 3);  // a caption of digits only is a valid field
    EXPECT_EQ(spec.fields[5].caption, QStringLiteral("Pin T1691"));
    EXPECT_TRUE(spec.hasHidden());
    EXPECT_EQ(MakeControlName(QStringLiteral("12 Name 3")), QStringLiteral("Name312"));
}

TEST(MacroForm, Values)
{
    auto field = [](int type, const char* vals) {
        FormField f;
        f.type = type;
        f.vals = QString::fromUtf8(vals);
        return f;
    };
    struct Case {
        FormField f;
        FormFieldState s;
        const char* value;
    } cases[] = {
        {field(FieldCheck, ""), {{}, true, -1}, "yes"},
        {field(FieldCheck, ""), {{}, false, -1}, "no"},
        {field(FieldCheck, "on"), {{}, false, -1}, ""},
        {field(FieldCheck, "a|b|on|off"), {{}, true, -1}, "on"},
        {field(FieldRadio, ""), {{}, false, 1}, ""},
        {field(FieldRadio, "x|y"), {{}, false, 1}, "y"},
        {field(FieldCombo, "1|2"), {QStringLiteral("c"), false, -1}, "c"},
        {field(FieldCombo, "1|2"), {QStringLiteral("b"), false, 1}, "2"},
        {field(FieldLine, "ignored"), {QStringLiteral("typed"), false, -1}, "typed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormFieldValue(c.f, c.s), QString::fromUtf8(c.value)) << c.f.type << " " << qPrintable(c.f.vals);
}

TEST(MacroForm, MaskedValuesAreTypedAndValuesAreData)
{
    UserRig r;
    r.host.formValues = L({"secret", "{#uppercase x}"});
    EXPECT_EQ(r.run(QStringLiteral("pin {#formeditbox -text Pin -hidden}, note {#formeditbox -text Note}."), 0),
              L({"paste:pin ", "type:secret", "paste:, note {#uppercase x}.", "delivered:1000"}));
    // Nested in another command the masked value is part of that command's
    // result, which is then typed as well, never put on the clipboard.
    r.host.formValues = L({"secret"});
    const QStringList nested = r.run(QStringLiteral("pin {#uppercase {#formeditbox -text Pin -hidden}}."), 0);
    for (const QString& step : nested)
        EXPECT_FALSE(step.startsWith(QLatin1String("paste:")) && step.contains(QLatin1String("SECRET"))) << qPrintable(step);
    EXPECT_TRUE(nested.join(QString()).contains(QLatin1String("type:pin SECRET."))) << qPrintable(nested.join(QLatin1Char('|')));
}

TEST(MacroFiles, ClipboardAndFileInsertCommands)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    write("plain.txt", "one\ntwo {#uppercase x}");
    write("crlf.txt", "one\r\ntwo\r\n");
    write("cr.txt", "one\rtwo");
    write("bom.txt", QByteArray("\xFF\xFE", 2) + QByteArray("h\0i\0", 4));
    write("doc.RTF", "{\\rtf1 hello}");
    write("page.html", "<b>hi</b>");
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::red);
    img.save(dir.filePath(QStringLiteral("pic.png")));
    img.save(dir.filePath(QStringLiteral("pic.bmp")));
    const QString paste = QString::fromLatin1(kMacroPasteText);
    struct Case {
        QString command, result, clip;
    } cases[] = {
        {QStringLiteral("clipboard -copy"), QString::fromLatin1(kMacroCopyText), QString()},
        {QStringLiteral("clipboard -COPY"), paste, QString()},
        {QStringLiteral("setclipboard a\nb\rc\r\nd"), QString(), QStringLiteral("clip:a\r\nb\r\nc\r\nd")},
        // Lines end as the file's lines do: a line feed, or CR LF where the
        // file has them.
        {QStringLiteral("textfile ") + dir.filePath(QStringLiteral("plain.txt")),
         QStringLiteral("one\ntwo {#uppercase x}\n"), QString()},
        {QStringLiteral("textfile ") + dir.filePath(QStringLiteral("crlf.txt")), QStringLiteral("one\r\ntwo\r\n"), QString()},
        {QStringLiteral("insertfile ") + dir.filePath(QStringLiteral("crlf.txt")), QStringLiteral("one\r\ntwo\r\n"), QString()},
        {QStringLiteral("textfile ") + dir.filePath(QStringLiteral("cr.txt")), QStringLiteral("one\ntwo\n"), QString()},
        {QStringLiteral("textfile ") + dir.filePath(QStringLiteral("bom.txt")), QStringLiteral("hi\n"), QString()},
        {QStringLiteral("textfile ") + dir.filePath(QStringLiteral("plain.txt ")), QStringLiteral("<fail 6458>"), QString()},
        // A formatted file: its text, then its rich form as the file has it.
        {QStringLiteral("insertfile ") + dir.filePath(QStringLiteral("doc.RTF")), paste,
         QStringLiteral("clip:hello{\\rtf1 hello}")},
        {QStringLiteral("htmlfile ") + dir.filePath(QStringLiteral("page.html")), paste, QStringLiteral("clip:hi<b>hi</b>")},
        {QStringLiteral("imgfile ") + dir.filePath(QStringLiteral("pic.bmp")), paste, QStringLiteral("clip:image ")},
        {QStringLiteral("imgfile ") + dir.filePath(QStringLiteral("pic.png")), QStringLiteral("<fail 1164>"), QString()},
        {QStringLiteral("insertfile ") + dir.filePath(QStringLiteral("pic.png")), paste, QStringLiteral("clip:image ")},
        {QStringLiteral("insertfile ") + dir.filePath(QStringLiteral("a.xlsx")), QStringLiteral("<fail 6458>"), QString()},
    };
    for (const Case& c : cases) {
        UserRig r;
        EXPECT_EQ(r.cmd(c.command), c.result) << qPrintable(c.command);
        EXPECT_EQ(r.desktop.calls.value(0), c.clip) << qPrintable(c.command);
    }
    // A text file's content is data; the paste text of a file is walked.
    UserRig r;
    EXPECT_EQ(r.run(QStringLiteral("{#textfile ") + dir.filePath(QStringLiteral("plain.txt")) + QStringLiteral("}"), 0),
              L({"paste:one\ntwo {#uppercase x}\n", "delivered:1000"}));
    UserRig h;
    QStringList ev = h.run(QStringLiteral("{#htmlfile ") + dir.filePath(QStringLiteral("page.html")) + QStringLiteral("}"), 0);
    EXPECT_TRUE(ev.contains(QStringLiteral("key:29 v"))) << qPrintable(ev.join(QLatin1Char(',')));
}

// What a phrase cannot take promptly is refused with the file's message
// before the work it would take: a text file by its size before it is read,
// or by the length of its text once decoded; a document or workbook by the
// size its package's directory states for a part, before that part is
// inflated. Nothing goes on the clipboard. What is within the limits reads
// whole, whatever its encoding.
TEST(MacroFiles, WhatAPhraseCannotTakeIsRefusedBeforeTheWork)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const qint64 pastPart = kMaxPackagePartBytes + (qint64(1) << 20);
    write("long.docx", testsupport::WordDocumentOf(pastPart));
    write("long.xlsx", testsupport::WorkbookOf("sheet", pastPart));
    write("wide.xlsx", testsupport::WorkbookOf("strings", pastPart));
    write("line.txt", QByteArray(kPromptTextChars, 'a'));        // and the line end it gets
    write("fits.txt", QByteArray(kPromptTextChars - 1, 'a'));
    // Within the size, beyond the tags Qt's reader converts (it cannot be stopped).
    write("tags.html", QByteArray("<b>x</b> ").repeated(kMaxFormattedFileTags / 2 + 1));
    // Within the size and a tenth of the text a phrase takes, one cell more
    // than the reader makes at once.
    write("cells.rtf", "{\\rtf1\\ansi " + QByteArray("\\trowd\\cellx500\\cellx1000\\intbl a\\cell b\\cell\\row ")
                                                 .repeated(kMaxFormattedFileCells / 2 + 1) + "}");
    QByteArray utf16("\xFF\xFE", 2);
    for (int i = 1; i < kPromptTextChars; ++i)
        utf16.append("\xE9\0", 2);
    write("utf16.txt", utf16); // twice as many bytes as characters
    {
        // A few MB over what a text may be; sparse: nothing of it is read.
        QFile big(dir.filePath(QStringLiteral("long.txt")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(kMaxTextFileBytes + (qint64(3) << 20)));
    }
    {
        QFile big(dir.filePath(QStringLiteral("long.rtf")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(kMaxFormattedFileBytes + 1));
    }
    const QString chars = QLocale().toString(kPromptTextChars);
    const QString partMB = QStringLiteral(" %1").arg(kMaxPackagePartBytes >> 20);
    struct Case {
        const char* file;
        QString result; // "%1" the file
    } cases[] = {
        {"long.docx", QStringLiteral("T6465 %1") + partMB},
        {"long.xlsx", QStringLiteral("T6465 %1") + partMB},
        {"wide.xlsx", QStringLiteral("T6465 %1") + partMB},
        {"long.rtf", QStringLiteral("T8523 %1 ") + QString::number(kMaxFormattedFileBytes >> 20)},
        {"tags.html", QStringLiteral("T8528 %1 ") + QLocale().toString(kMaxFormattedFileTags)},
        {"cells.rtf", QStringLiteral("T8529 %1 ") + QLocale().toString(kMaxFormattedFileCells)},
        {"long.txt", QStringLiteral("T6464 %1 ") + chars},
        {"line.txt", QStringLiteral("T6464 %1 ") + chars},
        {"fits.txt", QString(kPromptTextChars - 1, QLatin1Char('a')) + QLatin1Char('\n')},
        {"utf16.txt", QString(kPromptTextChars - 1, QChar(0xE9)) + QLatin1Char('\n')},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        UserRig r;
        r.host.texts = {{6461, QStringLiteral("T6461 %1 %2")}, {8523, QStringLiteral("T8523 %1 %2")},
                        {8528, QStringLiteral("T8528 %1 %2")},
                        {8529, QStringLiteral("T8529 %1 %2")},
                        {6464, QStringLiteral("T6464 %1 %2")},
                        {6465, QStringLiteral("T6465 %1 %2")}};
        const QStringList typed = r.run(QStringLiteral("{#insertfile ") + file + QLatin1Char('}'), 0);
        const QString expected = QString(c.result).replace(QLatin1String("%1"), file);
        if (expected.startsWith(QLatin1String("T64")) || expected.startsWith(QLatin1String("T85"))) {
            EXPECT_EQ(r.host.dialogs, QStringList{expected}) << c.file;
            EXPECT_TRUE(typed.isEmpty()) << c.file;
        } else {
            EXPECT_TRUE(r.host.dialogs.isEmpty()) << c.file << qPrintable(r.host.dialogs.value(0));
            EXPECT_EQ(typed.value(0), QStringLiteral("paste:") + expected) << c.file;
        }
        EXPECT_TRUE(r.desktop.calls.isEmpty()) << c.file;
    }
}

// What a file holds is measured by its text, not by its markup: a document
// of 100,000 characters in 5 MB of formatted XML is taken, and so are 1 MB
// of HTML around 10,000 characters and RTF around a picture. What is small
// on the disk but long in its text is refused as soon as its text passes
// the phrase limit, naming the file: a paragraph of 520,000 line breaks,
// 690,000 empty paragraphs, a string of a million characters in 60 cells,
// RTF and HTML whose text is longer. A picture larger than a picture may
// take is refused by the size its header states; a damaged document and
// workbook say what is wrong; every refusal names the file.
TEST(MacroFiles, WhatAFileHoldsIsMeasuredByItsText)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QByteArray formatted = testsupport::FormattedWordDocumentOf(qint64(5200) << 10);
    write("formatted.docx", formatted);
    write("breaks.docx", testsupport::WordDocumentRepeating("<w:br/>", 520000, true));
    write("paragraphs.docx", testsupport::WordDocumentRepeating("<w:p/>", 690000, false));
    write("cells.xlsx", testsupport::WorkbookOfOneString(1000000, 60));
    write("torn.docx", testsupport::WordDocumentRepeating("<w:p>", 3, false));
    write("torn.xlsx", "not a zip");
    QByteArray page = "<html><body>";
    while (page.size() < (1 << 20))
        page += "<div style=\"margin:0;padding:0;font-family:Arial,sans-serif;color:#333333\">"
                "<span style=\"font-weight:bold\"></span></div>";
    page += "<p>" + QByteArray("visible text ").repeated(800) + "</p></body></html>";
    write("page.html", page);
    write("long.html", "<p>" + QByteArray("a ").repeated(kPromptTextChars / 2 + 1) + "</p>");
    write("long.rtf", "{\\rtf1 " + QByteArray("a\\line ").repeated(kPromptTextChars / 2 + 1) + "}");
    QImage photo(300, 300, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(photo.save(&buffer, "PNG"));
    write("photo.rtf", "{\\rtf1 One line.{\\pict\\pngblip\\picw300\\pich300 " + png.toHex() + "}}");
    write("huge.png", testsupport::PngHeaderOf(30000, 30000, 2500000));
    write("junk.png", "not a picture");

    const QString chars = QLocale().toString(kPromptTextChars);
    struct Case {
        const char* file;
        QString message; // %1 the file; empty: taken
        qsizetype textFrom = 0, textTo = 0;
    } cases[] = {
        {"formatted.docx", {}, 90000, 130000},
        {"page.html", {}, 10000, 11000},
        {"photo.rtf", {}, 9, 12},
        {"breaks.docx", QStringLiteral("T6464 %1 ") + chars},
        {"paragraphs.docx", QStringLiteral("T6464 %1 ") + chars},
        {"cells.xlsx", QStringLiteral("T6464 %1 ") + chars},
        {"long.html", QStringLiteral("T6464 %1 ") + chars},
        {"long.rtf", QStringLiteral("T6464 %1 ") + chars},
        {"torn.docx", QStringLiteral("T6467 %1 (")},
        {"torn.xlsx", QStringLiteral("T6468 %1 (")},
        {"huge.png", QStringLiteral("T6469 %1: it is 30000 \u00D7 30000 pixels, more than the ") +
                         QString::number(QImageReader::allocationLimit()) + QStringLiteral(" MB a picture may take")},
        {"junk.png", QStringLiteral("T6469 %1: ")},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        UserRig r;
        r.host.texts = {{6464, QStringLiteral("T6464 %1 %2")},  {6467, QStringLiteral("T6467 %1 (%2)")},
                        {6468, QStringLiteral("T6468 %1 (%2)")}, {6469, QStringLiteral("T6469 %1: %2")}};
        const QStringList typed = r.run(QStringLiteral("{#insertfile ") + file + QLatin1Char('}'), 0);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(r.host.dialogs.isEmpty()) << c.file << qPrintable(r.host.dialogs.value(0));
            EXPECT_GE(r.desktop.clip.text.size(), c.textFrom) << c.file;
            EXPECT_LE(r.desktop.clip.text.size(), c.textTo) << c.file;
            EXPECT_FALSE(r.desktop.clip.rtf.isEmpty() && r.desktop.clip.html.isEmpty()) << c.file;
            continue;
        }
        const QString expected = QString(c.message).replace(QLatin1String("%1"), file);
        ASSERT_EQ(r.host.dialogs.size(), 1) << c.file;
        EXPECT_TRUE(r.host.dialogs[0].startsWith(expected)) << c.file << " " << qPrintable(r.host.dialogs[0]);
        EXPECT_TRUE(typed.isEmpty()) << c.file;
        EXPECT_TRUE(r.desktop.calls.isEmpty()) << c.file;
    }
    // The formatted document's text is the text of its runs, whole.
    QTextDocument doc;
    ASSERT_EQ(ReadWordDocument(formatted, doc), WordRead::Ok);
    EXPECT_TRUE(DocumentPlainText(doc).startsWith(QStringLiteral("word word word ")));
}

// A read that the command gave up on stops: the readers look at the stop
// as they go and end, whatever is left of the part.
TEST(MacroFiles, AReadTheCommandGaveUpOnStops)
{
    const std::atomic<bool> stop{true};
    PackageBounds bounds;
    bounds.maxPartBytes = kMaxPackagePartBytes;
    bounds.stop = &stop;
    QTextDocument doc;
    EXPECT_EQ(ReadWordDocument(testsupport::FormattedWordDocumentOf(1 << 20), doc, nullptr, bounds), WordRead::Stopped);
    EXPECT_LT(doc.characterCount(), 20000);
    SheetRange range;
    EXPECT_EQ(ReadFirstSheet(testsupport::WorkbookOf("sheet", 1 << 20), range, nullptr, {}, bounds), SheetRead::Stopped);
    EXPECT_EQ(ReadFirstSheet(testsupport::WorkbookOf("strings", 1 << 20), range, nullptr, {}, bounds), SheetRead::Stopped);
}

// A document is unpacked, parsed and converted off the insertion's thread:
// the insertion waits for it in the desktop's steps (events handled), Esc
// there ends it at the next step, and without Esc the document arrives
// whole.
TEST(MacroFiles, ADocumentIsReadBesideTheInsertionWhichEscEnds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("letter.docx"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testsupport::WordDocumentOf(qint64(3) << 19)); // 350,000 characters
    }
    UserRig esc;
    esc.desktop.onStep = [&](qint64) { esc.desktop.cancel = esc.desktop.steps >= 3; };
    EXPECT_EQ(esc.cmd(QStringLiteral("insertfile ") + file), QStringLiteral("<fail 1163>"));
    EXPECT_EQ(esc.desktop.steps, 3);
    EXPECT_TRUE(esc.desktop.calls.isEmpty());

    UserRig whole;
    EXPECT_EQ(whole.cmd(QStringLiteral("wordfile ") + file), QString::fromLatin1(kMacroPasteText));
    EXPECT_GT(whole.desktop.steps, 0);
    EXPECT_TRUE(whole.desktop.clip.text.startsWith(QStringLiteral("Dear Ann, the parcel came today.\nDear Ann,")));
    EXPECT_TRUE(whole.desktop.clip.html.contains(QStringLiteral("font-weight")));
    EXPECT_TRUE(whole.desktop.clip.rtf.startsWith("{\\rtf"));
}

// A picture reads as the format its name says, which a format without a
// mark of its own at the start needs (an SVG whose markup begins past the
// bytes a reader looks at), and by its content when the name says another.
TEST(MacroFiles, APictureReadsAsItsNameSaysElseByItsContent)
{
    const QByteArray svg = QByteArray(300, '\n') +
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\">"
                           "<rect width=\"4\" height=\"3\" fill=\"red\"/></svg>";
    EXPECT_EQ(ReadPictureBytes(svg, QStringLiteral("svg")).size(), QSize(4, 3));
    EXPECT_TRUE(ReadPictureBytes(svg, QString()).isNull()) << "the content alone does not say SVG";
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(img.save(&buffer, "PNG"));
    EXPECT_EQ(ReadPictureBytes(png, QStringLiteral("jpg")).size(), QSize(4, 3));

    // The road of the file command: a PNG named as a JPEG is inserted.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.jpg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    UserRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("insertfile ") + file), QString::fromLatin1(kMacroPasteText));
    EXPECT_EQ(r.desktop.clip.image.size(), QSize(4, 3));
}

// Opens the named pipes for writing once its time is up, so that a read
// held in open() or read() of one ends (with nothing) and the test fails
// instead of hanging.
class PipeWatchdog {
public:
    PipeWatchdog(const QStringList& pipes, int ms)
        : m_thread([this, pipes, ms] {
              std::unique_lock<std::mutex> hold(m_lock);
              while (!m_ended.wait_for(hold, std::chrono::milliseconds(m_fired ? 20 : ms), [this] { return m_stop; })) {
                  m_fired = true;
                  for (const QString& p : pipes) {
                      const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                  }
              }
          })
    {
    }
    ~PipeWatchdog() { stop(); }
    // True when the time was up before the stop.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_ended.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_stop = false, m_fired = false;
    std::thread m_thread;
};

// A file command used for its value that fails says why, naming the file,
// as an action's failure does: the message box (its message switched on),
// and the insertion stops there; with the message switched off it goes on
// without the file. A file that cannot be read at once (a named pipe, a
// folder, a device) or that is larger than a phrase holds is refused
// before it is opened, whatever the reader its name picks. A failure
// without a message still gives the empty text.
TEST(MacroFiles, AFileThatCannotBeInsertedStopsTheInsertionWithItsMessage)
{
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook><sheets>");
    write("cut.xlsx", z->Finish());
    write("cut.xls", oldWorkbook().left(1500));
    write("old.doc", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0'));
    QStringList pipes;
    for (const char* name : {"pipe.txt", "pipe.xls", "pipe.xlsx", "pipe.docx", "pipe.png", "pipe.rtf"}) {
        pipes << dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipes.last()).constData(), 0600), 0) << name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    {
        // Sparse: nothing of it is read.
        QFile big(dir.filePath(QStringLiteral("big.png")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(fileformat::kMaxMemberSize + 1));
    }
    const QHash<int, QString> texts{{6458, QStringLiteral("T6458 %1")}, {6460, QStringLiteral("T6460 %1")},
                                    {6461, QStringLiteral("T6461 %1, %2")}, {6456, QStringLiteral("T6456 %1")},
                                    {6450, QStringLiteral("T6450 %1")}};
    struct Case {
        const char* file;
        const char* message; // %1 the file
    } cases[] = {
        {"missing.txt", "T6458 %1"},  {"missing.xlsx", "T6458 %1"}, {"missing.xls", "T6458 %1"},
        {"cut.xlsx", "T6468"},        {"cut.xls", "T6456 %1"},         {"pipe.txt", "T6460 %1"},
        {"pipe.xls", "T6460 %1"},     {"pipe.xlsx", "T6460 %1"},    {"pipe.docx", "T6460 %1"},
        {"pipe.png", "T6460 %1"},     {"pipe.rtf", "T6460 %1"},     {"folder.txt", "T6460 %1"},
        {"big.png", "T6461 %1, 128"}, {"old.doc", "T6450 %1"},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        const QString command = QStringLiteral("{#insertfile ") + file + QLatin1Char('}');
        const QStringList message{QString::fromLatin1(c.message).replace(QLatin1String("%1"), file)};
        PipeWatchdog watchdog(pipes, 2000);
        UserRig r;
        r.host.texts = texts;
        EXPECT_EQ(r.run(QStringLiteral("Dear ") + command + QStringLiteral(" Ann"), 0), QStringList()) << c.file;
        EXPECT_EQ(r.host.dialogs, message) << c.file;
        EXPECT_TRUE(r.exp.pasteCanceled()) << c.file;
        // Inside another command's options as well.
        UserRig nested;
        nested.host.texts = texts;
        EXPECT_EQ(nested.run(QStringLiteral("{#uppercase ") + command + QStringLiteral("}x"), 1), QStringList()) << c.file;
        EXPECT_EQ(nested.host.dialogs, message) << c.file;
        UserRig quiet;
        quiet.host.dialogOn = false;
        EXPECT_EQ(quiet.run(QStringLiteral("Dear ") + command + QStringLiteral(" Ann"), 0),
                  L({"paste:Dear  Ann", "delivered:1000"})) << c.file;
        EXPECT_TRUE(quiet.host.dialogs.isEmpty()) << c.file;
        EXPECT_FALSE(watchdog.stop()) << c.file << ": held until its pipe was opened";
    }
    // The message an action gives for the same failure.
    UserRig action;
    action.run(QStringLiteral("{#open ") + dir.filePath(QStringLiteral("missing.txt")) + QLatin1Char('}'), 0);
    EXPECT_EQ(action.host.dialogs, QStringList{QStringLiteral("T1150")});
    // A condition that cannot be read has no message: the empty text, no box.
    UserRig cond;
    EXPECT_EQ(cond.run(QStringLiteral("a{#cond x}b"), 0), L({"paste:ab", "delivered:1000"}));
    EXPECT_TRUE(cond.host.dialogs.isEmpty());
}

// A formatted phrase goes through the format expanders: a file command in
// it that fails stops the phrase with its message once, whichever format
// meets it first, and the other formats give nothing; with the message
// switched off the phrase goes on without the file.
TEST(MacroFiles, AFileThatCannotBeInsertedStopsAFormattedPhraseWithItsMessage)
{
    QTemporaryDir dir;
    const QString command = QStringLiteral("{#insertfile ") + dir.filePath(QStringLiteral("missing.txt")) + QLatin1Char('}');
    const QString rtfCommand = QString(command).replace(QLatin1String("{"), QLatin1String("\\{")).replace(QLatin1String("}"), QLatin1String("\\}"));
    struct Case {
        const char* name;
        QString text;
        CopyFormat format;
        const char* quiet;
    } cases[] = {
        {"text", QStringLiteral("Dear ") + command + QStringLiteral(" Ann"), CopyFormat::Text, "Dear  Ann"},
        {"rtf", QStringLiteral("{\\rtf1 Dear ") + rtfCommand + QStringLiteral(" Ann}"), CopyFormat::Rtf, "{\\rtf1 Dear  Ann}"},
        {"html", QStringLiteral("<p>Dear ") + command + QStringLiteral(" Ann</p>"), CopyFormat::Html, "<p>Dear  Ann</p>"},
        {"nested", QStringLiteral("<p>{#uppercase ") + command + QStringLiteral("x}</p>"), CopyFormat::Html, "<p>X</p>"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        MacroRunner runner(host);
        runner.BeginMacroExpansion();
        EXPECT_EQ(runner.ExpandForCopy(c.text, c.format, 0), QString()) << c.name;
        EXPECT_EQ(host.dialogs, QStringList{QStringLiteral("T6458")}) << c.name;
        EXPECT_TRUE(runner.pasteCanceled()) << c.name;
        // The phrase's other formats: no second box, nothing to paste.
        EXPECT_EQ(runner.ExpandForCopy(QStringLiteral("<p>") + command + QStringLiteral("</p>"), CopyFormat::Html, 0),
                  QString()) << c.name;
        EXPECT_EQ(host.dialogs.size(), 1) << c.name;
        runner.EndMacroExpansion();
        // The next insertion starts afresh.
        runner.BeginMacroExpansion();
        EXPECT_FALSE(runner.pasteCanceled()) << c.name;
        runner.EndMacroExpansion();

        FakeHost quietHost;
        quietHost.dialogOn = false;
        MacroRunner quiet(quietHost);
        quiet.BeginMacroExpansion();
        EXPECT_EQ(quiet.ExpandForCopy(c.text, c.format, 0), QString::fromLatin1(c.quiet)) << c.name;
        EXPECT_FALSE(quiet.pasteCanceled()) << c.name;
        EXPECT_TRUE(quietHost.dialogs.isEmpty()) << c.name;
    }
}
