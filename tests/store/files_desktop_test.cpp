// Desktop layout file: path and section stores, atomic saving.
#include "store/XMLConfigFile.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(FilesDesktop, NewFileHasHeaderAndToolbarPathsRoundTrip)
{
    testsupport::TempDir tmp;
    const QString path = tmp.path("quvdesktop.xml");
    // The desktop header must keep exactly this length.
    EXPECT_EQ(kDesktopHeader.size(), 33);
    {
        XMLConfigFile c(path, kDesktopHeader);
        EXPECT_FALSE(c.FailedToLoad());
        // UpdateFile writes the in-memory document to the path; without it the new file would not
        // appear on disk.
        c.UpdateFile(false);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("<xml>") && text.contains("<desktop"));
    f.close();

    // The key combines the desktop section, an element named from the hash of the file location,
    // and a folder element.
    const QString key = "desktop/file_" + LocationMD5Hex("/home/u/phrases.wqx") + "/folder_7";
    {
        XMLConfigFile c(path, kDesktopHeader);
        c.WriteValue(key, "x", "1"); // path not made yet: nothing written
        EXPECT_FALSE(c.PathExists(key + "/x"));
        // ForceNodes creates every missing element along the path, after which WriteValue
        // succeeds.
        c.ForceNodes("/" + key);
        EXPECT_TRUE(c.PathExists(key));
        c.WriteValue(key, "x", "12");
        // Spaces are removed from the value name, so the value is read back under visible.
        c.WriteValue(key, "vis ible", "-1");
        c.WriteValue(key, "x", ""); // empty value keeps the text
        c.UpdateFile(false);
    }
    XMLConfigFile c(path, kDesktopHeader);
    EXPECT_EQ(c.SelectXPath(key + "/x"), "12");
    EXPECT_EQ(c.SelectXPath(key + "/visible"), "-1");
    // Deleting the file element removes everything beneath it, including the folder key.
    c.DeleteNode("desktop", "file_" + LocationMD5Hex("/home/u/phrases.wqx"));
    EXPECT_FALSE(c.PathExists(key));
    // The hash comes as 32 uppercase hexadecimal characters.
    EXPECT_EQ(LocationMD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Locations differing only in non-ASCII characters must hash differently.
    EXPECT_NE(LocationMD5Hex(QString::fromUtf8("/ä")), LocationMD5Hex(QString::fromUtf8("/ö")));
}

TEST(FilesDesktop, SectionValues)
{
    XMLConfigFile c = XMLConfigFile::FromText("<xml><settings></settings></xml>");
    c.WriteBool("My Section", "flag", true);
    // Spaces are dropped from section names too, so My Section and MySection name the same
    // section.
    EXPECT_TRUE(c.ValueExists("MySection", "flag"));
    EXPECT_TRUE(c.ReadBool("MySection", "flag", false));
    c.WriteString("s", "b", "-1");
    // -1 reads as true, and 0 reads as false.
    EXPECT_TRUE(c.ReadBool("s", "b", false));
    c.WriteString("s", "b", "0");
    EXPECT_FALSE(c.ReadBool("s", "b", true));
    c.WriteInteger("s", "i", -42);
    EXPECT_EQ(c.ReadInteger("s", "i", 0), -42);
    EXPECT_EQ(c.ReadInteger("s", "none", 5), 5);
    c.WriteFloat("s", "f", 1.25);
    // Floats are stored with a comma as the decimal separator and parse back from it.
    EXPECT_EQ(c.ReadString("s", "f", ""), "1,25");
    EXPECT_DOUBLE_EQ(c.ReadFloat("s", "f", 0), 1.25);
    const QByteArray bin("\x00\x01\xfe\xff", 4);
    c.WriteBinaryStream("s", "bin", bin);
    EXPECT_EQ(c.ReadBinaryStream("s", "bin"), bin);
    c.WriteXML("s", "x", "<a><b>1</b></a>");
    EXPECT_TRUE(c.ReadXML("s", "x", "").contains("<a><b>1</b></a>"));
    int seen = 0;
    // The callback receives the value given as the second argument; returning true ends the walk,
    // so seen stops at 2 although the section holds five values.
    c.IterateSection("s", "d", [&](const QDomNode&, const QString& d) { ++seen; return d == "d" && seen == 2; });
    EXPECT_EQ(seen, 2);
    c.DeleteValue("s", "i");
    EXPECT_FALSE(c.ValueExists("s", "i"));
    c.DeleteSection("s");
    EXPECT_FALSE(c.ValueExists("s", "b"));
}

TEST(FilesDesktop, DamagedFileFallsBackToHeaderAndIsNotTouched)
{
    testsupport::TempDir tmp;
    ASSERT_TRUE(tmp.write("d.xml", "<xml><desktop>"));
    XMLConfigFile c(tmp.path("d.xml"), kDesktopHeader);
    // Unparsable text marks the load as failed and leaves the header document in memory, so the
    // desktop path still exists.
    EXPECT_TRUE(c.FailedToLoad());
    EXPECT_TRUE(c.PathExists("desktop"));
    QFile f(tmp.path("d.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Loading alone never rewrites the damaged file on disk.
    EXPECT_EQ(f.readAll(), QByteArray("<xml><desktop>"));
}
