// config.xml: defaults of a first start, limits of a saved window, number
// forms, and a round trip that keeps what it does not know.
#include "app/AppFolders.h"
#include "app/DesktopEntry.h"
#include "app/settings/IniFile.h"
#include "app/settings/MainConfig.h"
#include "foundation/Logger.h"
#include "importexport/formats/ImportModel.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

namespace {
// A 1920x1080 primary screen inside a desktop twice as wide, so a saved position can lie off the
// primary screen and still be on the desktop.
const QRect kPrimary(0, 0, 1920, 1080);
const QRect kDesktop(0, 0, 3840, 1080);
// Default limits; the raised sizes below show them as a minimum of 760 wide and 550 high.
const WindowLimits kLimits;

// Parses the text as an INI file and reads it over the default options with the fixed screens and
// limits, so each test can give its settings as a string.
MainConfig readText(const QByteArray& text)
{
    IniFile ini;
    ini.Parse(text);
    return ReadMainConfig(ini, MainConfig(), kPrimary, kDesktop, kLimits);
}
} // namespace

// An empty file is a first start: splitter at 30, all dialog flags on, and the window centred by
// its designed 750x570 size.
TEST(MainConfig, FirstStartDefaults)
{
    const MainConfig c = readText("");
    EXPECT_TRUE(c.FirstStart);
    EXPECT_FALSE(c.MacroUsed);
    EXPECT_FALSE(c.Maximized);
    EXPECT_DOUBLE_EQ(c.MainSplitter, 30.0);
    // Centred by the default size; the default width is below the minimum
    // width and is raised to it like any other saved width.
    EXPECT_EQ(c.Geometry, QRect((1920 - 750) / 2, (1080 - 570) / 2, 760, 570));
    for (bool f : c.DialogFlags)
        EXPECT_TRUE(f);
    // SplitterPaneWidth rounds up: 30% of 750 is exactly 225, and 30% of 751 is 225.3, which
    // becomes 226.
    EXPECT_EQ(SplitterPaneWidth(750, 30.0), 225);
    EXPECT_EQ(SplitterPaneWidth(751, 30.0), 226); // ceiling
}

// Each row gives saved window values, the resulting geometry, and whether the saved Left and Top
// were applied.
TEST(MainConfig, WindowLimitsAndPositions)
{
    // In these rows: Left=-5000 is off the desktop, so only Top=10 is used. A 100x100 window is
    // raised to 760x550. Left=3000 is on the second screen and kept. With 3500,900 and 800x600,
    // 3500+800 passes the desktop's 3840 width and 900+600 passes its 1080 height, so both
    // coordinates are dropped.
    const struct {
        const char* text;
        QRect expected;
        bool hasLeft, hasTop;
    } cases[] = {
        {"[Main Window]\nLeft=-5000\nTop=10\nWidth=800\nHeight=600\n", QRect(560, 10, 800, 600), false, true},
        {"[Main Window]\nLeft=100\nTop=100\nWidth=100\nHeight=100\n", QRect(100, 100, 760, 550), true, true},
        {"[Main Window]\nLeft=3000\nTop=0\nWidth=800\nHeight=600\n", QRect(3000, 0, 800, 600), true, true},
        {"[Main Window]\nLeft=3500\nTop=900\nWidth=800\nHeight=600\n", QRect(560, 255, 800, 600), false, false},
        {"[Main Window]\nLeft=abc\nWidth=x\n", QRect(585, 255, 760, 570), true, true},
    };
    for (const auto& k : cases) {
        const MainConfig c = readText(k.text);
        // A position that is not applied keeps the designed (centred) place.
        QRect expected = k.expected;
        // The centre comes from the designed size, not the saved one: (1920-750)/2 = 585 and
        // (1080-570)/2 = 255. An 800-wide window whose Left was dropped therefore sits at 585, not
        // 560.
        if (!k.hasLeft)
            expected.moveLeft((1920 - 750) / 2);
        if (!k.hasTop)
            expected.moveTop((1080 - 570) / 2);
        EXPECT_EQ(c.Geometry, expected) << k.text;
        EXPECT_EQ(c.HasLeft, k.hasLeft) << k.text;
        EXPECT_EQ(c.HasTop, k.hasTop) << k.text;
    }
}

// When maximized, no position or size is read, so the geometry keeps the designed 750x570. Its
// width is not even raised to the 760 minimum.
TEST(MainConfig, MaximizedReadsNoPosition)
{
    const MainConfig c = readText("[Main Window]\nMaximized=1\nLeft=10\nTop=10\nWidth=1000\nHeight=900\n");
    EXPECT_TRUE(c.Maximized);
    EXPECT_FALSE(c.HasLeft);
    EXPECT_EQ(c.Geometry.size(), QSize(750, 570)); // nothing read, nothing raised
}

// A comma or a dot both read 42.5. "1.000,5", which has both, and "nan" and 250 are rejected and
// leave the default 30.
TEST(MainConfig, NumbersReadWithEitherSeparatorAndWrittenWithDot)
{
    EXPECT_DOUBLE_EQ(readText("[Main Window]\nMainSplitter=42,5\n").MainSplitter, 42.5);
    EXPECT_DOUBLE_EQ(readText("[Main Window]\nMainSplitter=42.5\n").MainSplitter, 42.5);
    EXPECT_DOUBLE_EQ(readText("[Main Window]\nMainSplitter=1.000,5\n").MainSplitter, 30.0);
    EXPECT_DOUBLE_EQ(readText("[Main Window]\nMainSplitter=nan\n").MainSplitter, 30.0);
    EXPECT_DOUBLE_EQ(readText("[Main Window]\nMainSplitter=250\n").MainSplitter, 30.0);
    // Booleans: any non-zero integer is true, text that is no number keeps the default.
    const MainConfig c = readText("[Misc]\nMacroUsed=2\n[Dialogs]\nShowUSBDlg=0\nShowDeleteDlg=no\n");
    EXPECT_TRUE(c.MacroUsed);
    // Index 14 is the flag stored as ShowUSBDlg; the round trip below shows the same.
    EXPECT_FALSE(c.DialogFlags[14]);
    EXPECT_TRUE(c.DialogFlags[1]);

    IniFile ini;
    MainConfig w;
    w.MainSplitter = 33.25;
    // Written back as "33.25", with a dot.
    WriteMainConfig(ini, w);
    EXPECT_EQ(ini.ReadString("Main Window", "MainSplitter", ""), QString("33.25"));
}

// The file has a comment, an unknown section and a lower-case dialogs section. It is loaded,
// changed, saved and then reread from disk.
TEST(MainConfig, RoundTripKeepsUnknownKeysAndClearsFirstStart)
{
    testsupport::TempDir dir;
    const QString file = dir.path("config.xml");
    // CRLF line ends and lower-case names, to show that the reader takes both.
    ASSERT_TRUE(dir.write("config.xml", "; hand edit\r\n[Other]\r\nKeep=me\r\n[dialogs]\r\nshowusbdlg=0\r\n"));

    MainConfig c = LoadConfigFile(file, MainConfig(), kPrimary, kDesktop, kLimits);
    EXPECT_FALSE(c.DialogFlags[14]); // names compare case-insensitively
    EXPECT_TRUE(c.FirstStart);
    c.MacroUsed = true;
    c.Geometry = QRect(20, 30, 900, 700);
    c.MainSplitter = 40;
    // Index 27 is saved under ShowPhraseWiz, which the last check finds as "0".
    c.DialogFlags[27] = false;
    QString error;
    ASSERT_TRUE(SaveConfigFile(file, c, &error)) << qPrintable(error);

    IniFile ini;
    ASSERT_TRUE(ini.Load(file));
    EXPECT_EQ(ini.ReadString("Other", "Keep", ""), QString("me"));
    const MainConfig back = ReadMainConfig(ini, MainConfig(), kPrimary, kDesktop, kLimits);
    // A save clears FirstStart, so the next load is no longer a first start.
    EXPECT_FALSE(back.FirstStart);
    EXPECT_TRUE(back.MacroUsed);
    EXPECT_EQ(back.Geometry, QRect(20, 30, 900, 700));
    EXPECT_DOUBLE_EQ(back.MainSplitter, 40.0);
    EXPECT_FALSE(back.DialogFlags[27]);
    EXPECT_FALSE(back.DialogFlags[14]);
    EXPECT_EQ(ini.ReadString("Dialogs", "ShowPhraseWiz", ""), QString("0"));
}

// Where the cursor popup opens: kept as written; a mode it does not know
// reads as automatic.
TEST(MainConfig, CursorPopupPlace)
{
    // Mode 5 and a negative X come back unchanged. Mode 9 and a missing entry both read as 0, the
    // automatic mode.
    testsupport::TempDir dir;
    const QString file = dir.path("config.xml");
    MainConfig c;
    c.PopupPositionMode = 5;
    c.PopupFixed = QPoint(-40, 700);
    QString error;
    ASSERT_TRUE(SaveConfigFile(file, c, &error)) << qPrintable(error);
    const MainConfig back = LoadConfigFile(file, MainConfig(), kPrimary, kDesktop, kLimits);
    EXPECT_EQ(back.PopupPositionMode, 5);
    EXPECT_EQ(back.PopupFixed, QPoint(-40, 700));
    EXPECT_EQ(readText("[CursorPopup]\nPositionMode=9\n").PopupPositionMode, 0);
    EXPECT_EQ(readText("").PopupPositionMode, 0);
}

// Each sample stresses one kind of hand edit: text before any section, a line with no "=", a hash
// note, padded key and value, a repeated key, a section repeated in another case, and CRLF ends.
TEST(IniFile, UserWrittenLinesSurviveASave)
{
    // Each file is loaded, written with the program's settings and saved; its
    // own lines come back as written, the settings are readable.
    const char* const cases[] = {
        "; a comment\n[Misc]\nMacroUsed=1\n",
        "written before any section\nKey=before\n[Misc]\nMacroUsed=1\n",
        "[Misc]\nno equals sign here\n# hash note\nMacroUsed=1\n",
        "[Misc]\n  Spaced Key  =  spaced value \nMacroUsed=1\n",
        "[Other]\nDup=first\nDup=second\n[Misc]\nMacroUsed=1\n",
        "[Other]\nA=1\n[Misc]\nMacroUsed=1\n[other]\nB=2\n",
        "; crlf\r\n[Other]\r\nKeep=me\r\n\r\n[Misc]\r\nMacroUsed=1\r\n",
    };
    for (const char* text : cases) {
        IniFile ini;
        ini.Parse(text);
        MainConfig c;
        c.MacroUsed = true;
        WriteMainConfig(ini, c);
        const QByteArray out = ini.Serialize();
        // A CRLF file must stay CRLF and an LF file must gain no CR; this is checked on the whole
        // output.
        const bool crlf = QByteArray(text).contains('\r');
        // Splitting on '\n' leaves the '\r' on each CRLF line, so a line plus '\n' is found only
        // if its CR survived. The empty piece after the last newline is skipped.
        for (const QByteArray& line : QByteArray(text).split('\n'))
            EXPECT_TRUE(out.contains(line + '\n') || line.isEmpty()) << text << "\nlost: " << line.constData()
                                                                    << "\nsaved:\n" << out.constData();
        // The input's first line is still the output's first line, so settings are never written
        // ahead of the user's opening text.
        EXPECT_TRUE(out.startsWith(QByteArray(text).left(QByteArray(text).indexOf('\n')))) << out.constData();
        EXPECT_EQ(out.contains("\r\n"), crlf) << out.constData();
        IniFile back;
        back.Parse(out);
        // ShowPhraseWiz reading "1" shows that the program's sections were written beside the
        // user's lines.
        EXPECT_EQ(back.ReadString("Dialogs", "ShowPhraseWiz", ""), QString("1")) << out.constData();
        EXPECT_TRUE(back.ReadBool("Misc", "MacroUsed", false)) << out.constData();
        // Saving what was saved changes nothing.
        WriteMainConfig(back, c);
        // Writing the same settings into the reparsed file gives identical bytes, so repeated
        // saves do not drift.
        EXPECT_EQ(back.Serialize(), out) << text;
    }

    // The last of repeated keys is the one read and changed; a repeated
    // section is one section.
    IniFile ini;
    // "[OTHER]" joins "[Other]" and "dup" matches "Dup", so the later "second" is the value read.
    ini.Parse("[Other]\nDup=first\nA=1\n[OTHER]\ndup=second\n");
    EXPECT_EQ(ini.ReadString("other", "DUP", ""), QString("second"));
    EXPECT_EQ(ini.ReadString("Other", "A", ""), QString("1"));
    EXPECT_EQ(ini.Sections(), QStringList{"Other"});
    ini.WriteString("Other", "Dup", "third");
    ini.WriteString("Other", "New", "n");
    // The write replaces the last "dup" line in place and keeps its spelling. "New" goes after the
    // last line of the merged section, inside its second part, and the first Dup line is left as
    // it was.
    EXPECT_EQ(ini.Serialize(), QByteArray("[Other]\nDup=first\nA=1\n[OTHER]\ndup=third\nNew=n\n"));
}

// Each line is UTF-8 where it is valid and Latin-1 only where it is not: one
// line of other bytes changes neither how the others read nor what a save
// writes back for any line the program leaves alone.
TEST(IniFile, EachLineReadOnItsOwnAndKeptAsItsBytes)
{
    // The mail and sound lines are valid UTF-8; the marks and older lines are not.
    const QByteArray mail = "Account1=J\xC3\xBCrgen M\xC3\xBCller";
    const QByteArray marks = "Sign=\xFF\xFE x";
    const QByteArray older = "Old=J\xFCrgen";
    const QByteArray sound = "File0=B\xC3\xA4m \xE2\x9C\x93.wav";
    const QByteArray text = "[Mail]\n" + mail + "\n" + marks + "\n" + older + "\n[Notes]\n" + sound + "\n";
    testsupport::TempDir dir;
    const QString file = dir.path("config.xml");
    ASSERT_TRUE(dir.write("config.xml", text));
    QString error;
    // Saving default settings over this file must leave each of the four lines byte for byte.
    ASSERT_TRUE(SaveConfigFile(file, MainConfig(), &error)) << qPrintable(error);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    for (const QByteArray& line : {mail, marks, older, sound})
        EXPECT_TRUE(saved.contains("\n" + line + "\n")) << "changed: " << line.toHex(' ').constData();

    IniFile ini;
    ASSERT_TRUE(ini.Load(file, &error)) << qPrintable(error);
    EXPECT_EQ(ini.ReadString("Mail", "Account1", ""), QString::fromUtf8("J\u00fcrgen M\u00fcller"));
    EXPECT_EQ(ini.ReadString("Mail", "Old", ""), QString::fromUtf8("J\u00fcrgen"));
    EXPECT_EQ(ini.ReadString("Notes", "File0", ""), QString::fromUtf8("B\u00e4m \u2713.wav"));
    // The same value written keeps the line; another one is written as UTF-8.
    ini.WriteString("Mail", "Old", QString::fromUtf8("J\u00fcrgen"));
    // Writing the value the line already decodes to keeps its original bytes. A different value
    // for Sign replaces them with UTF-8.
    EXPECT_TRUE(ini.Serialize().contains("\n" + older + "\n"));
    ini.WriteString("Mail", "Sign", QString::fromUtf8("\u00e4"));
    EXPECT_TRUE(ini.Serialize().contains("\nSign=\xC3\xA4\n")) << ini.Serialize().toHex(' ').constData();
}

TEST(IniFile, OwnFilesAreWrittenAsBefore)
{
    // The writer's form: sections in order of first writing, an empty line
    // between them, new keys after the last one of their section.
    IniFile ini;
    // "a" matches section "A", so "three" joins it. The second write of "two" changes that key in
    // place rather than adding one.
    ini.WriteString("A", "one", "1");
    ini.WriteString("B", "two", "2");
    ini.WriteString("a", "three", "3");
    ini.WriteString("B", "two", "22");
    // No empty line before the first section, one between sections, and the file ends in a single
    // newline.
    const QByteArray expected("[A]\none=1\nthree=3\n\n[B]\ntwo=22\n");
    EXPECT_EQ(ini.Serialize(), expected);

    // Default settings saved, then other settings, then defaults again must give back the first
    // file byte for byte.
    testsupport::TempDir dir;
    const QString file = dir.path("config.xml");
    QString error;
    ASSERT_TRUE(SaveConfigFile(file, MainConfig(), &error)) << qPrintable(error);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    MainConfig c;
    c.Geometry = QRect(1, 2, 800, 600);
    ASSERT_TRUE(SaveConfigFile(file, c, &error));
    ASSERT_TRUE(SaveConfigFile(file, MainConfig(), &error));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);
    // The order of a fresh file: Dialogs first, then Misc, then Main Window, each after an empty
    // line.
    EXPECT_TRUE(first.startsWith("[Dialogs]\nShowInsertDlg=1\n"));
    EXPECT_TRUE(first.contains("\n\n[Misc]\nMacroUsed=0\nFloatingHints=0\nFirstStart=0\n\n[Main Window]\nLeft=0\n"));
}

// A folder stands at the file's path. The load reports an error and returns defaults as a first
// start; the save fails with an error and the folder is still there.
TEST(MainConfig, UnreadableFileIsReportedAndNeverWrittenOver)
{
    testsupport::TempDir dir;
    const QString file = dir.path("config.xml");
    ASSERT_TRUE(QDir().mkpath(file)); // a folder cannot be read as a file
    QString error;
    const MainConfig c = LoadConfigFile(file, MainConfig(), kPrimary, kDesktop, kLimits, &error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(c.FirstStart);
    error.clear();
    EXPECT_FALSE(SaveConfigFile(file, c, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(file).isDir());
}

// A settings file is read within what an import may take: in a child
// process, the program's read and save of config.xml may grow its peak by
// four times the file (at least 64 MB). Each large file below (short
// entries, long values, sections, one endless line) is read or refused
// within that; a refused one is named, read as defaults, and a save leaves
// it as it was. A megabyte of ordinary entries is read.
TEST(MainConfig, ReadWithinWhatAnImportMayTakeOrRefused)
{
    // When the resident size reads as zero it is not measured on this system, and the limits
    // cannot be checked.
    if (importformats::ImportMemory::Resident() == 0)
        GTEST_SKIP() << "the process's size is not measured here";
    testsupport::TempDir dir;
    const QString file = dir.path("config.xml");
    // Each entry is repeated with "@" replaced by a counter, so keys and sections differ, until
    // the file reaches `size`. `readable` says whether the load must accept it.
    struct Shape {
        const char* name;
        QByteArray head, entry;
        qint64 size;
        bool readable;
    };
    const QByteArray value = QByteArray("a value of some length ").repeated(80);
    // The four large shapes are 20 MB (20 << 20 bytes); the ordinary one is 1 MB. Short entries
    // and sections must be refused, while long values, one line and the ordinary file must be
    // read.
    const Shape shapes[] = {
        {"short entries", "[Misc]\n", "k@=1\n", qint64(20) << 20, false},
        {"long values", "[Misc]\n", "k@=" + value + "\n", qint64(20) << 20, true},
        {"sections", "", "[s@]\nk=v\n", qint64(20) << 20, false},
        {"one line", "[Misc]\nk=", "0123456789abcdef", qint64(20) << 20, true},
        {"ordinary", "[Misc]\nMacroUsed=1\n", "[Section @]\nWidth=900\nName=a name of a thing\nFile=/home/user/a/file\n",
         qint64(1) << 20, true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        QByteArray content = shape.head;
        for (int n = 0; content.size() < shape.size; ++n)
            content += QByteArray(shape.entry).replace("@", QByteArray::number(n));
        content += "\n";
        ASSERT_TRUE(dir.write("config.xml", content));
        // 1: read (with its entries); 0: refused, naming the file.
        const testsupport::ChildPeak read = testsupport::MeasureInChild([&] {
            QString error;
            const MainConfig c = LoadConfigFile(file, MainConfig(), kPrimary, kDesktop, kLimits, &error);
            // 3 marks any other outcome: a read that lost the head's MacroUsed=1, or a refusal
            // that names no file or drops the first-start defaults. Such an outcome never equals
            // the expected 1 or 0.
            if (error.isEmpty())
                return shape.head.contains("MacroUsed=1") && !c.MacroUsed ? 3 : 1;
            return error.contains(file) && c.FirstStart ? 0 : 3;
        });
        // Four times the file, but never below 64 MB: 80 MB for a 20 MB file and 64 MB for the 1
        // MB one.
        const qint64 allowed = std::max<qint64>(qint64(64) << 20, 4 * content.size());
        std::printf("%-14s file %5.1f MB, read: peak grew %6.1f MB, %s\n", shape.name, content.size() / 1048576.0,
                    read.grownBytes / 1048576.0, read.result == 1 ? "read" : "refused");
        EXPECT_GE(read.grownBytes, 0);
        EXPECT_LE(read.grownBytes, allowed) << read.grownBytes / 1048576 << " MB";
        EXPECT_EQ(read.result, shape.readable ? 1 : 0);
        // The save is measured in its own child too. It must stay within the same allowance and
        // either succeed or fail with an error naming the file.
        const testsupport::ChildPeak save = testsupport::MeasureInChild([&] {
            QString error;
            return SaveConfigFile(file, MainConfig(), &error) ? 1 : error.contains(file) ? 0 : 3;
        });
        EXPECT_LE(save.grownBytes, allowed) << save.grownBytes / 1048576 << " MB";
        EXPECT_EQ(save.result, shape.readable ? 1 : 0);
        // A refused file must still hold exactly what was written, although a save was tried over
        // it.
        if (!shape.readable) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == content);
        }
        // Removed so that the next shape starts with no file.
        QFile::remove(file);
    }
}

// The folder is made read-only for the owner, so the save cannot replace the file. The old content
// must survive and an error must be given.
TEST(MainConfig, FailedWriteKeepsTheOldFile)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(dir.write("config.xml", "[Misc]\nMacroUsed=1\n"));
    // Permissions are restored right after the save, before any check can return, so the temporary
    // folder can still be removed.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    const bool saved = SaveConfigFile(dir.path("config.xml"), MainConfig(), &error);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (saved)
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_FALSE(error.isEmpty());
    QFile f(dir.path("config.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Misc]\nMacroUsed=1\n"));
}

// SetupFolders derives every folder from the given facts. Normally they come from the config, data
// and state places; removable media or a portable switch in any case puts everything in the
// program's folder. Other facts pick other layouts.
TEST(AppFolders, LayoutByMode)
{
    FolderFacts f;
    f.exeFolder = "/media/stick/A/B/C";
    f.xdgConfig = "/home/u/.config/Kestrova";
    f.xdgData = "/home/u/.local/share/Kestrova";
    f.xdgState = "/home/u/.local/state/Kestrova";
    f.documents = "/home/u/Documents";
    f.tempBase = "/run/user/1000";

    ProgramFolders normal = SetupFolders(f);
    EXPECT_FALSE(normal.DoPortable);
    EXPECT_EQ(normal.ConfigFile(), QString("/home/u/.config/Kestrova/config.xml"));
    EXPECT_EQ(normal.DefaultPhraseFile(), QString("/home/u/.local/share/Kestrova/Kestrova.wqx"));
    EXPECT_EQ(normal.LogFolder, QString("/home/u/.local/state/Kestrova/"));
    // The temp folder lies under the temp base, with a prefix and a suffix after the dash.
    EXPECT_TRUE(normal.TempFolder.startsWith("/run/user/1000/KestrovaTemp-"));

    f.exeOnRemovable = true;
    ProgramFolders stick = SetupFolders(f);
    EXPECT_TRUE(stick.DoPortable);
    EXPECT_EQ(stick.ConfigFolder, QString("/media/stick/A/B/C/"));
    EXPECT_EQ(stick.DataFolder, stick.ConfigFolder);
    EXPECT_EQ(stick.LogFolder, stick.ConfigFolder);

    f.exeOnRemovable = false;
    f.args = {"-debug", "-PORTABLE"};
    EXPECT_EQ(SetupFolders(f).DataFolder, QString("/media/stick/A/B/C/"));

    f.args = {"-PortableApps"};
    ProgramFolders apps = SetupFolders(f);
    EXPECT_TRUE(apps.PortableApps);
    EXPECT_TRUE(apps.DoPortable);
    // The data folder is "/media/stick/A/Data/", two levels above the program folder ".../A/B/C".
    EXPECT_EQ(apps.DataFolder, QString("/media/stick/A/Data/"));

    f.args = {};
    // A device serial switches to the device's own data and documents folders; documents get a
    // subfolder named after the program.
    f.u3Serial = "123";
    f.u3AppData = "/u3/data";
    f.u3DeviceDocuments = "/u3/docs";
    ProgramFolders u3 = SetupFolders(f);
    EXPECT_TRUE(u3.U3);
    EXPECT_EQ(u3.DataFolder, QString("/u3/data/"));
    EXPECT_EQ(u3.DocumentsFolder, QString("/u3/docs/Kestrova/"));
}

// The settings, data and log folders in the user's places are the user's
// alone from the start, also where an earlier run left them open; the debug
// log is too. A portable program's folder keeps its rights.
TEST(AppFolders, TheProgramsOwnFoldersAndItsLogArePrivate)
{
    testsupport::TempDir tmp;
    // Keeps the owner, user, group and other bits as Qt reports them in its hex form.
    const auto mode = [](const QString& path) { return int(QFileInfo(path).permissions() & 0x7777); };
    // Read, write and enter for owner and user, and nothing for group or others.
    const int privateFolder = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                  | QFile::WriteUser | QFile::ExeUser);
    ASSERT_TRUE(QDir().mkpath(tmp.path("config/Kestrova")));
    // 0x7755 lets group and others read and enter, as an earlier run may have left it;
    // CreateAppFolders must tighten it.
    ASSERT_TRUE(QFile::setPermissions(tmp.path("config/Kestrova"), QFile::Permissions(0x7755)));
    ProgramFolders own;
    own.ConfigFolder = tmp.path("config/Kestrova") + "/";
    own.DataFolder = tmp.path("data/Kestrova") + "/";
    own.LogFolder = tmp.path("state/Kestrova") + "/";
    ASSERT_TRUE(CreateAppFolders(own, nullptr));
    for (const QString& f : {own.ConfigFolder, own.DataFolder, own.LogFolder})
        EXPECT_EQ(mode(f), privateFolder) << qPrintable(f);

    ASSERT_TRUE(QDir().mkpath(tmp.path("stick")));
    ASSERT_TRUE(QFile::setPermissions(tmp.path("stick"), QFile::Permissions(0x7755)));
    ProgramFolders portable;
    portable.DoPortable = true;
    portable.ConfigFolder = portable.DataFolder = portable.LogFolder = tmp.path("stick") + "/";
    ASSERT_TRUE(CreateAppFolders(portable, nullptr));
    // The portable folder is left at 0x7755.
    EXPECT_EQ(mode(portable.ConfigFolder), 0x7755);

    Logger log;
    log.SetActive(true);
    // Naming a log file in a subfolder makes both on the first Add: the file is readable and
    // writable only by its owner, and the subfolder is private.
    log.SetFileName(own.LogFolder + "Debug_Kestrova/Debug_Kestrova_1.log");
    log.Add("Loading FTP file: ftp://files.example/team.wqx");
    EXPECT_EQ(mode(own.LogFolder + "Debug_Kestrova/Debug_Kestrova_1.log"), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    EXPECT_EQ(mode(own.LogFolder + "Debug_Kestrova"), privateFolder);
}

TEST(DesktopEntry, RegistersTheSchemeWithAQuotedProgramPath)
{
    // The Exec line passes -link before the URL so the program knows a link brought it, and
    // MimeType registers the wqx scheme.
    const QString plain = DesktopEntryText("/opt/kestrova/bin/kestrova");
    EXPECT_TRUE(plain.contains("\nExec=/opt/kestrova/bin/kestrova -link %u\n"));
    EXPECT_TRUE(plain.contains("\nMimeType=x-scheme-handler/wqx;\n"));
    // A path with a space, "%" and "$" is quoted. "%" is doubled, and "$" gets a backslash that is
    // itself doubled inside the quotes; the literal "\\\\$" is two backslashes and a dollar sign.
    const QString odd = DesktopEntryText("/home/a b/50%/$x/kestrova");
    EXPECT_TRUE(odd.contains("\nExec=\"/home/a b/50%%/\\\\$x/kestrova\" -link %u\n")) << qPrintable(odd);

    testsupport::TempDir dir;
    // Installing writes exactly the generated text to the desktop file inside the given folder.
    ASSERT_TRUE(InstallDesktopEntry(dir.path("applications"), "/opt/kestrova/bin/kestrova"));
    QFile f(dir.path("applications/kestrova.desktop"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), plain);
}
