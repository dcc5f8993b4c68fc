// Phrases that insert spreadsheets: a hotkey pressed in another program
// pastes the first worksheet's cells as tab-separated text, each number in
// its cell's number format, and the clipboard offers the same cells as an
// HTML table; a workbook of the old binary form (.xls) pastes the same way,
// read by a process of its own that a hanging library cannot make a danger.
#include "foundation/HotkeyWord.h"
#include "importexport/export/PhraseExports.h"
#include "store/ZipContainer.h"
#include "engine/macro/MacroUser.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/LargePackages.h"

#include <QTextDocument>
#include <QLocale>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

// A phrase whose file cannot be inserted (missing, a workbook cut short, or
// larger than a phrase takes) says why in the box of a failed macro, as a
// failed action does, and inserts nothing of itself.
TEST_F(SpreadsheetOnDesktop, AFileThatCannotBeInsertedSaysWhy)
{
    auto cut = ZipContainer::Create(QString());
    cut->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook><sheets>");
    ASSERT_TRUE(home.write("cut.xlsx", cut->Finish()));
    QFile old(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/sheets/old-workbook.xls"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly)) << qPrintable(old.fileName());
    ASSERT_TRUE(home.write("cut.xls", old.readAll().left(1500)));
    // A named pipe would hold a read until something writes to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.path("pipe.xls")).constData(), 0600), 0);
    // Larger than a phrase takes: a document and a workbook with a part that
    // unpacks past the limit (though the files are small), a text a few MB
    // longer than the limit. Each is refused before the work, at once.
    const qint64 pastPart = macro::kMaxPackagePartBytes + (qint64(1) << 20);
    ASSERT_TRUE(home.write("long.docx", testsupport::WordDocumentOf(pastPart)));
    ASSERT_TRUE(home.write("long.xlsx", testsupport::WorkbookOf("sheet", pastPart)));
    QByteArray text;
    while (text.size() < macro::kMaxTextFileBytes + (qint64(3) << 20))
        text += "All work and no play makes a dull phrase.\n";
    ASSERT_TRUE(home.write("long.txt", text));
    // Small on the disk, long in their text: a paragraph of 520,000 line
    // breaks, 690,000 empty paragraphs, a string of a million characters in
    // 60 cells. Refused as soon as their text passes what a phrase takes.
    ASSERT_TRUE(home.write("breaks.docx", testsupport::WordDocumentRepeating("<w:br/>", 520000, true)));
    ASSERT_TRUE(home.write("paragraphs.docx", testsupport::WordDocumentRepeating("<w:p/>", 690000, false)));
    ASSERT_TRUE(home.write("cells.xlsx", testsupport::WorkbookOfOneString(1000000, 60)));
    // A picture whose header states more pixels than a picture may take,
    // and a document cut short.
    ASSERT_TRUE(home.write("huge.png", testsupport::PngHeaderOf(30000, 30000, 2500000)));
    ASSERT_TRUE(home.write("torn.docx", testsupport::WordDocumentRepeating("<w:p>", 3, false)));
    const QString partMB = QString::number(macro::kMaxPackagePartBytes >> 20);
    const QString tooLong = QStringLiteral("The file \"%1\" cannot be inserted: its text is longer than ");
    struct Case {
        const char* file;
        char key;
        QString says; // %1 the file
    } cases[] = {
        {"missing.txt", 'K', "The file \"%1\" was not found."},
        {"missing.xlsx", 'L', "The file \"%1\" was not found."},
        {"missing.xls", 'M', "The file \"%1\" was not found."},
        {"cut.xlsx", 'N', "The file \"%1\" could not be read: it is damaged or not an .xlsx workbook ("},
        {"cut.xls", 'O', "The file \"%1\" could not be read: it is damaged, protected by a password or not an .xls workbook."},
        {"pipe.xls", 'P', "The file \"%1\" cannot be inserted: it is a folder, a named pipe, a device or a socket, not a "
                          "file that can be read."},
        {"long.docx", 'Q', "The file \"%1\" cannot be inserted: a part of it unpacks to more than " + partMB +
                               " MB, more markup than the program converts at once."},
        {"long.xlsx", 'R', "The file \"%1\" cannot be inserted: a part of it unpacks to more than " + partMB +
                               " MB, more markup than the program converts at once."},
        {"long.txt", 'S', tooLong},
        {"breaks.docx", 'T', tooLong},
        {"paragraphs.docx", 'U', tooLong},
        {"cells.xlsx", 'V', tooLong},
        {"huge.png", 'W', "The picture \"%1\" cannot be inserted: it is 30000 \u00D7 30000 pixels, more than "},
        {"torn.docx", 'X', "The file \"%1\" could not be read: it is damaged or not a .docx document ("},
    };
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        for (const Case& c : cases) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QString::fromLatin1(c.file), QString(), true));
            p->SetData(QStringLiteral("Dear {#insertfile ") + home.path(c.file) + QStringLiteral("} Ann"), {}, {}, nullptr,
                       nullptr, {}, {}, {});
            p->SetHotkey(hkCtrl | hkAlt | c.key);
        }
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const qsizetype from = debugLog().size();
        const QString target = visibleWindow("^kestrova-target$");
        ASSERT_TRUE(focus(target));
        x.key({QStringLiteral("ctrl+alt+%1").arg(QChar::fromLatin1(c.key).toLower())});
        // Said at once, with the program answering: not after minutes of
        // unpacking on its only thread.
        const QString box = waitForWindow("^Error$", 10000);
        ASSERT_FALSE(box.isEmpty()) << qPrintable(debugLog().mid(from));
        if (std::strcmp(c.file, "huge.png") == 0 || std::strcmp(c.file, "torn.docx") == 0)
            x.screenshot(QStringLiteral("refused-") + QString::fromLatin1(c.file).replace(QLatin1Char('.'), QLatin1Char('-')));
        const QString says = QString(c.says).replace(QLatin1String("%1"), home.path(c.file));
        EXPECT_TRUE(debugLog().mid(from).contains(QStringLiteral("Macro stopped: ") + says))
            << qPrintable(debugLog().mid(from));
        press(box, {"Escape"});
        ASSERT_TRUE(waitGone("^Error$"));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }))
            << qPrintable(debugLog().mid(from));
        EXPECT_EQ(readFile(out), QString());
    }
}

// A document of 100,000 characters in over 5 MB of formatted XML, as a
// word processor writes it, is measured by its text and pasted whole.
TEST_F(SpreadsheetOnDesktop, AFormattedDocumentIsMeasuredByItsText)
{
    const QByteArray docx = testsupport::FormattedWordDocumentOf(qint64(5200) << 10);
    ASSERT_TRUE(home.write("formatted.docx", docx));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Formatted", QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + home.path("formatted.docx") + QLatin1Char('}'), {}, {}, nullptr,
                   nullptr, {}, {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'K');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"text/html"}));
    const qsizetype from = debugLog().size();
    x.key({"ctrl+alt+k"});
    const auto words = [&] { return readFile(out).count(QStringLiteral("word ")); };
    EXPECT_TRUE(testsupport::waitFor([&] { return words() >= 100000 / 5; }, 20000))
        << words() << qPrintable(debugLog().mid(from).right(6000));
    EXPECT_FALSE(debugLog().mid(from).contains(QStringLiteral("Macro stopped"))) << qPrintable(debugLog().mid(from));
}

// A document within the limits is unpacked and parsed beside the program:
// an end asked for while it is read ends the program at once. A word
// processor's document of 7 MB (some 150,000 characters, each run of its
// own format) is within every bound and takes seconds to read.
TEST_F(SpreadsheetOnDesktop, AnEndAskedForWhileADocumentIsReadIsCarriedOut)
{
    ASSERT_TRUE(home.write("letter.docx",
                           testsupport::FormattedWordDocumentOf(macro::kMaxPackagePartBytes - (qint64(1) << 20))));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* letter = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Letter", QString(), true));
        letter->SetData(QStringLiteral("{#insertfile ") + home.path("letter.docx") + QLatin1Char('}'), {}, {}, nullptr, nullptr,
                        {}, {}, {});
        letter->SetHotkey(hkCtrl | hkAlt | 'N');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const qsizetype from = debugLog().size();
    x.key({"ctrl+alt+n"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Pasting to window", from) >= 0; }, 10000))
        << qPrintable(debugLog().mid(from));
    EXPECT_EQ(runSecond({"-shutdown"}), 0) << qPrintable(debugLog().mid(from));
    EXPECT_TRUE(program.waitForFinished(10000)) << qPrintable(debugLog().mid(from));
    // Ended while it read: not refused (a document beyond the bounds is
    // refused before it is read, and this one would have been).
    EXPECT_EQ(debugLog().indexOf("Macro stopped: ", from), -1) << qPrintable(debugLog().mid(from));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// A document phrase is read beside the program as {#insertfile}'s document
// is: an end asked for while its document of 7 MB is read for an insertion
// ends the program at once.
TEST_F(SpreadsheetOnDesktop, AnEndAskedForWhileADocumentPhraseIsReadIsCarriedOut)
{
    const QByteArray docx = testsupport::FormattedWordDocumentOf(macro::kMaxPackagePartBytes - (qint64(1) << 20));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* letter = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Letter", QString(), true));
        letter->SetDataStream(QString(), QString(), QString(), nullptr, &docx, QString(), QString(), QString());
        letter->SetHotkey(hkCtrl | hkAlt | 'N');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const qsizetype from = debugLog().size();
    x.key({"ctrl+alt+n"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("ExecPhraseInsert", from) >= 0; }, 10000))
        << qPrintable(debugLog().mid(from));
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(runSecond({"-shutdown"}), 0) << qPrintable(debugLog().mid(from));
    EXPECT_TRUE(program.waitForFinished(10000)) << qPrintable(debugLog().mid(from));
    fprintf(stderr, "document phrase: ended %lld ms after -shutdown\n", static_cast<long long>(ending.elapsed()));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// An end asked for while the box of a file refused as larger than a phrase
// takes is up ends the program: the refusal holds nothing.
class RefusedLargeFile : public ProgramOnDesktop, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedLargeFile, AnEndAskedForOverItsBoxIsCarriedOut)
{
    const QString file = QString::fromLatin1(GetParam());
    const qint64 pastPart = macro::kMaxPackagePartBytes + (qint64(1) << 20);
    if (file.endsWith(u".docx"))
        ASSERT_TRUE(home.write(GetParam(), testsupport::WordDocumentOf(pastPart)));
    else if (file.endsWith(u".xlsx"))
        ASSERT_TRUE(home.write(GetParam(), testsupport::WorkbookOf("sheet", pastPart)));
    else
        ASSERT_TRUE(home.write(GetParam(), QByteArray(macro::kMaxTextFileBytes + (qint64(3) << 20), 'a')));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, file, QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + home.path(GetParam()) + QLatin1Char('}'), {}, {}, nullptr, nullptr, {}, {},
                   {});
        p->SetHotkey(hkCtrl | hkAlt | 'K');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const qsizetype from = debugLog().size();
    x.key({"ctrl+alt+k"});
    ASSERT_FALSE(waitForWindow("^Error$", 10000).isEmpty()) << qPrintable(debugLog().mid(from));
    EXPECT_EQ(runSecond({"-shutdown"}), 0) << qPrintable(debugLog().mid(from));
    EXPECT_TRUE(program.waitForFinished(10000)) << qPrintable(debugLog().mid(from));
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedLargeFile, ::testing::Values("long.docx", "long.xlsx", "long.txt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).replace(4, 1, "_");
                         });

namespace {

// The state letter of process `pid` ("S", "R", "Z"), empty when it is gone.
QByteArray processState(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1);
}

bool processGone(qint64 pid)
{
    const QByteArray state = processState(pid);
    return state.isEmpty() || state == "Z" || state == "X";
}

// The live processes whose parent is `parent`.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile f(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!ok || !f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent && fields[0] != "Z")
            out << pid;
    }
    return out;
}

// What the descriptors of process `pid` lead to; empty when they cannot be
// read (a process that may not be dumped shows them to root alone).
QStringList descriptorsOf(qint64 pid)
{
    QStringList out;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(folder + QLatin1Char('/') + fd).constData(), target, sizeof target);
        out << (n > 0 ? QString::fromLocal8Bit(target, n) : QStringLiteral("?"));
    }
    return out;
}

// The processor time process `pid` has used, in clock ticks (all threads).
qint64 cpuTicksOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// An RTF table of about `bytes` (at most `rows` rows) of rows of three
// cells, the row's number in the first ("r<n>").
// `bordered`: each cell with its four borders, which makes a row's markup
// some three times longer for the same text.
QByteArray rtfTableOf(qsizetype bytes, bool bordered = false, int rows = INT_MAX)
{
    const QByteArray borders = bordered ? "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
                                          "\\clbrdrr\\brdrs\\brdrw10"
                                        : "";
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int r = 0; rtf.size() < bytes - 64 && r < rows; ++r)
        rtf += "\\trowd" + borders + "\\cellx1000" + borders + "\\cellx2000" + borders + "\\cellx3000\\intbl r"
               + QByteArray::number(r) + "\\cell b\\cell c\\cell\\row ";
    return rtf + "}";
}

// An RTF table of about `bytes` of rows of eight one-letter cells.
QByteArray rtfTableOfLetters(qsizetype bytes)
{
    QByteArray row = "\\trowd";
    for (int c = 1; c <= 8; ++c)
        row += "\\cellx" + QByteArray::number(c * 500);
    row += "\\intbl ";
    for (char c = 'a'; c < 'a' + 8; ++c)
        row += QByteArray(1, c) + "\\cell ";
    row += "\\row ";
    QByteArray rtf = "{\\rtf1\\ansi ";
    while (rtf.size() < bytes - row.size() - 1)
        rtf += row;
    return rtf + "}";
}

// The soft limit of core dumps of process `pid`, as /proc gives it.
QString coreLimitOf(qint64 pid)
{
    for (const QString& line : readFile(QStringLiteral("/proc/%1/limits").arg(pid)).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Max core file size")))
            return line.mid(26).simplified().section(QLatin1Char(' '), 0, 0);
    return QStringLiteral("?");
}

} // namespace

// The .xls reader hangs in the library (a stand-in libfreexl whose open never
// returns): the reading process holds nothing of the program's but its pipe
// and the file, dumps no core, and ends with the program; while it reads the
// user's keyboard is free and Esc stops the read at once.
TEST_F(SpreadsheetOnDesktop, AHangingOldFormReaderHoldsNothingAndEscStopsIt)
{
    ASSERT_TRUE(home.write("old.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0')));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Old prices", QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + home.path("old.xls") + QLatin1Char('}'), {}, {}, nullptr, nullptr, {}, {},
                   {});
        p->SetHotkey(hkCtrl | hkAlt | 'L');
        auto* q = static_cast<Phrase*>(f->Add(NodeType::Phrase, "After", QString(), true));
        q->SetData(QStringLiteral("after"), {}, {}, nullptr, nullptr, {}, {}, {});
        q->SetHotkey(hkCtrl | hkAlt | 'K');
    }));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), qEnvironmentVariable("KESTROVA_BUILD_DIR") + QStringLiteral("/tests/hanging-freexl"));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    // The reading process of the next hotkey: the program's child that was
    // not there before it.
    const auto readerAfter = [&](const QList<qint64>& before) {
        qint64 reader = 0;
        testsupport::waitFor([&] {
            for (qint64 pid : childrenOf(program.processId()))
                if (!before.contains(pid))
                    reader = pid;
            return reader != 0;
        }, 20000);
        return reader;
    };

    qsizetype from = debugLog().size();
    QList<qint64> before = childrenOf(program.processId());
    x.key({"ctrl+alt+l"});
    const qint64 reader = readerAfter(before);
    ASSERT_NE(reader, 0) << qPrintable(debugLog().mid(from));
    // Nothing of the program's: no socket (its X connection, the listening
    // socket of the single instance), no lock file.
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QStringList fds = descriptorsOf(reader);
        return std::all_of(fds.begin(), fds.end(), [](const QString& t) {
            return t == u"/dev/null" || t.startsWith(u"pipe:") || t.startsWith(u"/memfd:kestrova-sheet");
        });
    }, 5000)) << qPrintable(descriptorsOf(reader).join(u' '));
    EXPECT_EQ(coreLimitOf(reader), QStringLiteral("0"));
    // The insertion lets the keyboard go while the file is read.
    EXPECT_TRUE(testsupport::waitFor([&] { return keyboardsHeldAfter(debugLog(), from) == 0; }, 10000))
        << qPrintable(debugLog().mid(from));
    EXPECT_FALSE(processGone(reader));

    // Esc ends the read and the insertion, with nothing pasted.
    x.key({"Escape"});
    EXPECT_TRUE(testsupport::waitFor([&] { return processGone(reader); }, 5000));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }, 5000))
        << qPrintable(debugLog().mid(from));
    x.key({"ctrl+alt+k"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == u"after"; }, 10000)) << qPrintable(readFile(out));

    // The program ends while its reader hangs: the reader goes with it, and
    // the next start finds neither a lock nor a socket held.
    before = childrenOf(program.processId());
    from = debugLog().size();
    x.key({"ctrl+alt+l"});
    const qint64 orphan = readerAfter(before);
    ASSERT_NE(orphan, 0) << qPrintable(debugLog().mid(from));
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(testsupport::waitFor([&] { return processGone(orphan); }, 5000));
    const qsizetype starts = debugLog().count("Start-up complete");
    program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Start-up complete") > starts; }, 30000))
        << qPrintable(debugLog().right(4000));
}

// The lines of an inserted text file arrive as the file has them: a file
// whose lines end with a line feed alone gets no carriage returns on the
// way, pasted or typed; one whose lines end with CR LF keeps them. A
// document's paragraphs end with a line feed, as a spreadsheet's rows do.
TEST_F(SpreadsheetOnDesktop, AnInsertedTextFileKeepsItsLineEnds)
{
    ASSERT_TRUE(home.write("lf.txt", "one\ntwo\n"));
    ASSERT_TRUE(home.write("crlf.txt", "one\r\ntwo\r\n"));
    QTextDocument letter;
    letter.setPlainText(QStringLiteral("one\ntwo"));
    ASSERT_TRUE(home.write("letter.docx", DocumentToDocx(letter)));
    struct Case {
        const char* name;
        QString text;
        const char* method; // cb: the clipboard, kbk: typed
        char key;
        const char* arrives;
    } cases[] = {
        {"LF file, pasted", QStringLiteral("{#insertfile ") + home.path("lf.txt") + QLatin1Char('}'), "cb", 'L', "one\ntwo\n"},
        {"LF file, typed", QStringLiteral("{#insertfile ") + home.path("lf.txt") + QLatin1Char('}'), "kbk", 'M', "one\ntwo\n"},
        {"CR LF file, pasted", QStringLiteral("{#insertfile ") + home.path("crlf.txt") + QLatin1Char('}'), "cb", 'N',
         "one\r\ntwo\r\n"},
        {"document", QStringLiteral("{#insertfile ") + home.path("letter.docx") + QLatin1Char('}'), "cb", 'O', "one\ntwo"},
    };
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        for (const Case& c : cases) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QString::fromLatin1(c.name), QString(), true));
            p->SetData(QStringLiteral("{#pasteoptions -method ") + QString::fromLatin1(c.method) + QLatin1Char('}') + c.text, {},
                       {}, nullptr, nullptr, {}, {}, {});
            p->SetHotkey(hkCtrl | hkAlt | c.key);
        }
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // A field that reads each paste once, by its own paste: what this row
    // looks at is what the field gets. (A second read of each paste by the
    // target, for a format this row never looks at, made the field's own read
    // depend on how soon it came after the first on a busy machine.)
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {}));
    QString before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype from = debugLog().size();
        x.key({QStringLiteral("ctrl+alt+%1").arg(QChar::fromLatin1(c.key).toLower())});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }, 60000))
            << qPrintable(debugLog().mid(from));
        const QString expected = before + QString::fromLatin1(c.arrives);
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == expected; }))
            << qPrintable(readFile(out).mid(before.size()).replace(QLatin1Char('\r'), QLatin1String("<CR>")))
            << qPrintable(debugLog().mid(from));
        before = readFile(out);
    }
}

// An RTF table by {#insertfile}: one of 512 KB (some 20,000 cells) is read and its paste
// delivered promptly (its reading once held the program's reading thread
// for seconds, the next request waiting); one of nearly 8 MB, which reads
// for a second (as many cells as are read at once, each with its
// borders), is stopped by Esc, its reading with it, and the next phrase
// goes in.
TEST_F(SpreadsheetOnDesktop, AnRtfTableIsReadPromptlyAndEscStopsALongOne)
{
    const QByteArray table = rtfTableOf(qsizetype(512) << 10);
    const qsizetype lastRow = table.lastIndexOf("intbl r") + 6;
    const QString last = QString::fromLatin1(table.mid(lastRow, table.indexOf('\\', lastRow) - lastRow)) + "\tb\tc";
    ASSERT_TRUE(home.write("table.rtf", table));
    // Its text and cells within what a phrase takes, so that it reads long.
    ASSERT_TRUE(home.write("long-table.rtf", rtfTableOf(macro::kMaxFormattedFileBytes - 1024, true,
                                                        int(macro::kMaxFormattedFileCells / 3) - 10)));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        const auto add = [f](const char* name, const QString& text, int key) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetHotkey(hkCtrl | hkAlt | key);
        };
        add("Table", QStringLiteral("{#insertfile ") + home.path("table.rtf") + QLatin1Char('}'), 'K');
        add("Long table", QStringLiteral("{#insertfile ") + home.path("long-table.rtf") + QLatin1Char('}'), 'L');
        add("After", QStringLiteral(" after"), 'N');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // The target keeps the text its paste fetched first (a later fetch of
    // the same paste is the clipboard delivery's matter, not the reading's).
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"UTF8_STRING"}));

    qsizetype from = debugLog().size();
    QElapsedTimer clock;
    clock.start();
    x.key({"ctrl+alt+k"});
    // Carried out: read, converted and pasted, its last row included.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }, 20000))
        << qPrintable(debugLog().mid(from).right(4000));
    fprintf(stderr, "512 KB RTF table: carried out after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(debugLog().indexOf("Macro stopped", from), -1) << qPrintable(debugLog().mid(from).right(4000));
    const QString fetched = home.path("pasted.UTF8_STRING");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(fetched).contains(last); }, 20000))
        << readFile(fetched).size() << " characters fetched: " << qPrintable(readFile(fetched).left(100));

    // Esc while the long one is read: the insertion ends with nothing
    // pasted, and the reading stops (the program uses no more time).
    const QString firstFetch = readFile(fetched);
    from = debugLog().size();
    x.key({"ctrl+alt+l"});
    // The insertion under way lets the keyboard go while the file is read.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QString log = debugLog();
        const qsizetype at = log.indexOf("Pasting to window", from);
        return at >= 0 && log.indexOf("Block disabled", at) >= 0 && keyboardsHeldAfter(log, at) == 0;
    }, 10000)) << qPrintable(debugLog().mid(from));
    x.key({"Escape"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }, 5000))
        << qPrintable(debugLog().mid(from));
    EXPECT_EQ(debugLog().indexOf("Macro stopped", from), -1) << qPrintable(debugLog().mid(from).right(4000));
    const auto busyFor = [&](int ms) {
        const qint64 start = cpuTicksOf(program.processId());
        QElapsedTimer t;
        t.start();
        testsupport::waitFor([] { return false; }, ms);
        return double(cpuTicksOf(program.processId()) - start) / double(sysconf(_SC_CLK_TCK)) / (t.elapsed() / 1000.0);
    };
    // Its thread ends soon after the stop: within two seconds it uses less
    // than half a processor over one more.
    EXPECT_TRUE(testsupport::waitFor([&] { return busyFor(1000) < 0.5; }, 3000)) << "the reading went on";
    x.key({"ctrl+alt+n"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith(" after"); }, 10000))
        << qPrintable(readFile(out).right(100)) << qPrintable(debugLog().mid(from));
    EXPECT_EQ(readFile(fetched), firstFetch) << "the long table was pasted";
}

// An RTF table of nearly 8 MB of one-letter cells, many more than are read
// at once long before its text passes what a phrase takes: its reading
// stops at the cells' bound and the phrase is refused naming the file
// within two seconds, not after the table was read as far as its text
// allows (which took seconds). A text sent by a
// second start a second in waits for the insertion: it goes nowhere while
// the file is read (once it went into the middle of the phrase), and is
// carried out after it, or refused for the refusal's box that waits.
TEST_F(SpreadsheetOnDesktop, AnRtfTableBeyondWhatAPhraseTakesIsRefusedAsItsTextPassesIt)
{
    ASSERT_TRUE(home.write("long-table.rtf", rtfTableOfLetters(macro::kMaxFormattedFileBytes - 1024)));
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Long table", QString(), true));
        p->SetData(QStringLiteral("{#insertfile ") + home.path("long-table.rtf") + QLatin1Char('}'), {}, {}, nullptr,
                   nullptr, {}, {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'L');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const qsizetype from = debugLog().size();
    QElapsedTimer clock;
    clock.start();
    x.key({"ctrl+alt+l"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Pasting to window", from) >= 0; }, 10000))
        << qPrintable(debugLog().mid(from));
    testsupport::waitFor([] { return false; }, 1000);
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-execphrase= sent"});
    const QString says = QStringLiteral("Macro stopped: The file \"%1\" cannot be inserted: it has more than %2 table cells")
                             .arg(home.path("long-table.rtf"), QLocale().toString(macro::kMaxFormattedFileCells));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf(says, from) >= 0; }, 20000))
        << qPrintable(debugLog().mid(from).right(4000));
    const qint64 refusedAfter = clock.elapsed();
    fprintf(stderr, "8 MB RTF table: refused after %lld ms\n", static_cast<long long>(refusedAfter));
    EXPECT_LT(refusedAfter, 2000) << "the table was read too far before it was refused";
    const QString box = waitForWindow("^Error$", 10000);
    ASSERT_FALSE(box.isEmpty()) << qPrintable(debugLog().mid(from));
    EXPECT_EQ(readFile(out), QString()) << "typed while the file was read";
    press(box, {"Escape"});
    ASSERT_TRUE(waitGone("^Error$"));
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(40000));
    const QString said = QString::fromUtf8(second.readAll());
    if (second.exitCode() == 0) {
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QLatin1String(" sent"); }, 10000))
            << qPrintable(readFile(out).right(100));
    } else {
        EXPECT_EQ(second.exitCode(), 2) << qPrintable(said);
        EXPECT_TRUE(said.contains(QLatin1String("one of its boxes waits for your answer"))) << qPrintable(said);
        EXPECT_EQ(readFile(out), QString());
    }
    fprintf(stderr, "the text sent meanwhile: exit code %d %s\n", second.exitCode(), qPrintable(said.trimmed()));
}
