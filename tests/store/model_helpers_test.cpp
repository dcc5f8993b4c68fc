// Store helper routines and the TextExpander helpers.
#include "foundation/RtfDocument.h"
#include "store/NodeUtils.h"
#include "store/TextExpanderUtils.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QTextDocument>
#include <gtest/gtest.h>

// With the settings as they stand, 750 characters are expected to be typeable and 751 not. Setting
// the paste threshold to 1 refuses even an empty string. The setting is shared, so the saved value
// is put back at the end.
TEST(ModelHelpers, CanTypeText)
{
    EXPECT_TRUE(CanTypeText(QString(750, QLatin1Char('a'))));
    EXPECT_FALSE(CanTypeText(QString(751, QLatin1Char('a'))));
    const int saved = CurrentStoreSettings().PasteThreshold;
    CurrentStoreSettings().PasteThreshold = 1;
    EXPECT_FALSE(CanTypeText(QString()));
    CurrentStoreSettings().PasteThreshold = saved;
}

TEST(ModelHelpers, GenerateAutotext)
{
    struct Case {
        const char* source;
        const char* prefix;
        int n, m, mode;
        bool addPrefix, prefixList;
        const char* expect;
    };
    // Each row is one call and its expected output. For example, "hello" with n 2 expects "he",
    // and with n 0 and m 3 expects "llo". The prefix list "a|b" turns "x" into "ax|bx", while an
    // empty prefix list leaves the bare "x".
    const Case cases[] = {
        {"best regards", ".", 1, 0, 0, true, false, ".br"},
        {"best regards", ".", 1, 2, 0, true, false, ".brds"},
        {"x", "a|b", 1, 0, 1, true, true, "ax|bx"},
        {"x", "", 1, 0, 1, true, true, "x"},
        {"hello", "", 2, 0, 1, false, false, "he"},
        {"hello", "", 0, 3, 0, false, false, "llo"},
        {"hi", "", 1, 5, 0, false, false, "h"},
    };
    for (const Case& c : cases) {
        QString r;
        GenerateAutotext(QString::fromLatin1(c.source), QString::fromLatin1(c.prefix), c.n, c.m, c.mode,
                         c.addPrefix, c.prefixList, r);
        // The source and prefix are streamed so a failing row can be identified.
        EXPECT_EQ(r, QString::fromLatin1(c.expect)) << c.source << " " << c.prefix;
    }
}

TEST(ModelHelpers, NameValueLists)
{
    // Subtraction removes an entry only when name and value both match, and that comparison
    // ignores case. "a.exe \"y\"" leaves "a.exe \"x\"", but "A.EXE \"X\"" removes it.
    EXPECT_EQ(SubtractNameValueLists(QStringLiteral("a.exe|b.exe"), QStringLiteral("a.exe")),
              QStringLiteral("b.exe"));
    EXPECT_EQ(SubtractNameValueLists(QStringLiteral("a.exe \"x\""), QStringLiteral("a.exe \"y\"")),
              QStringLiteral("a.exe \"x\""));
    EXPECT_EQ(SubtractNameValueLists(QStringLiteral("a.exe \"x\""), QStringLiteral("A.EXE \"X\"")), QString());
    EXPECT_EQ(MergeNameValueLists(QStringLiteral("a.exe"), QStringLiteral("a.exe \"t\"")),
              QStringLiteral("a.exe \"t\""));
    EXPECT_EQ(MergeNameValueLists(QString(), QStringLiteral("b.exe")), QStringLiteral("b.exe"));
    QString first, second;
    // first receives what only the second list has (c.exe), and second receives what only the
    // first list has (a.exe).
    DiffNameValueLists(QStringLiteral("a.exe|b.exe"), QStringLiteral("b.exe|c.exe"), first, second);
    EXPECT_EQ(first, QStringLiteral("c.exe"));
    EXPECT_EQ(second, QStringLiteral("a.exe"));
}

TEST(ModelHelpers, DelimiterCharacters)
{
    struct Case {
        QString text;
        int mode;
        QString after;
    };
    // Each case gives input text, the preset index expected, and the text left in place
    // afterwards. The named keys Space, Enter and tab are replaced by their characters, and other
    // text stays as it was.
    const Case cases[] = {
        {QStringLiteral("Space"), 7, QStringLiteral(" ")},
        {QStringLiteral("Enter"), 10, QStringLiteral("\r")},
        {QStringLiteral("tab"), 6, QStringLiteral("\t")},
        {QString(), 0, QString()},
        {QStringLiteral("9876543210"), 4, QStringLiteral("9876543210")},
        {QStringLiteral("a\r\nb"), 5, QStringLiteral("a\r\nb")},
        {QStringLiteral(","), 9, QStringLiteral(",")},
        {QStringLiteral("xyz"), 10, QStringLiteral("xyz")},
    };
    for (const Case& c : cases) {
        QString t = c.text;
        EXPECT_EQ(CharsPresetIndex(t, true), c.mode) << c.text.toStdString();
        EXPECT_EQ(t, c.after);
    }
    // Mixes a literal '#', control characters including NUL, and the plain text "#13", so the
    // round trip must keep real escapes apart from text that looks like one.
    const QString all = QStringLiteral("a#0#b") + QChar(0) + QChar(9) + QChar(10) + QChar(13) + QStringLiteral("#13");
    EXPECT_EQ(UnescapeCharCodes(EscapeCharCodes(all)), all);
    // Both the tab and the '#' itself are written as codes, which is what keeps a literal "#13"
    // from reading back as CR.
    EXPECT_EQ(EscapeCharCodes(QStringLiteral("\t#")), QStringLiteral("#9#35"));
    EXPECT_EQ(UnescapeCharCodes(QStringLiteral("#9x#13")), QStringLiteral("\tx\r"));
    EXPECT_EQ(AutotextModePreset(2, 2, true, false, false), 1);
    EXPECT_EQ(AutotextModePreset(1, 0, false, false, false), 2);
    EXPECT_EQ(AutotextModePreset(1, 0, true, false, false), 0);
    EXPECT_EQ(AutotextModePreset(1, 0, true, true, false), 3);
}

TEST(ModelHelpers, TextRoutines)
{
    // Mode 1 is expected to strip only the leading space and tab, mode 2 only the trailing space,
    // and mode 7 to leave the text unchanged.
    EXPECT_EQ(TrimByMode(QStringLiteral(" \tx \r"), 1), QStringLiteral("x \r"));
    EXPECT_EQ(TrimByMode(QStringLiteral(" x "), 2), QStringLiteral(" x"));
    EXPECT_EQ(TrimByMode(QStringLiteral(" x "), 7), QStringLiteral(" x "));
    // The capitalisation must also handle a non-ASCII first letter.
    EXPECT_EQ(ChangeTextCase(QStringLiteral("äbc"), true, true), QStringLiteral("Äbc"));
    EXPECT_EQ(FirstListEntry(QStringLiteral("a|b")), QStringLiteral("a"));
}

TEST(ModelHelpers, TextExpanderHelpers)
{
    // Expects uppercase hex in 8-4-4-4-12 groups, and a second call must give a different value.
    const QString uuid = NewSnippetUUID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(uuid).hasMatch()) << uuid.toStdString();
    EXPECT_NE(NewSnippetUUID(), uuid);
    // The formatted time is expected with a trailing Z and no fractional seconds.
    EXPECT_EQ(DateTimeToISO8601(QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6))),
              QStringLiteral("2024-02-03T04:05:06Z"));

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<dict><key>abbreviation</key><string>sig</string>"
        "<key>abbreviationMode</key><integer>2</integer>"
        "<key>label</key><string>Signature</string>"
        "<key>plainText</key><string>Regards</string>"
        "<key>snippetType</key><integer>1</integer>"
        "<key>creationDate</key><date>2024-02-03T04:05:06Z</date>"
        "<key>uuidString</key><string>ABC</string>"
        "<key>unknownKey</key><true/></dict>")));
    QList<SnippetEntry> list;
    ReadTextExpanderSnippet(doc.documentElement(), list);
    // A null element must add nothing, so the list keeps its single entry.
    ReadTextExpanderSnippet(QDomElement(), list);
    ASSERT_EQ(list.size(), 1);
    const SnippetRecord* r = list.at(0).Rec;
    EXPECT_EQ(list.at(0).UUID, QStringLiteral("ABC"));
    EXPECT_EQ(r->Autotext, QStringLiteral("sig"));
    // The abbreviation mode given in the XML is expected to turn automatic case on and case
    // sensitivity off.
    EXPECT_TRUE(r->AutoCase);
    EXPECT_FALSE(r->CaseSense);
    EXPECT_EQ(r->Desc, QStringLiteral("Signature"));
    EXPECT_EQ(r->Plain, QStringLiteral("Regards"));
    EXPECT_EQ(r->ViewMode, 1);
    // Rich, without any formatted text: it takes its plain text.
    EXPECT_FALSE(r->RichNoRTF);
    // With no rich text key, Rich is expected to hold RTF built from the plain text, which reads
    // back as "Regards".
    EXPECT_TRUE(IsRtfText(r->Rich));
    QTextDocument richDoc;
    ASSERT_TRUE(RtfToDocument(r->Rich, richDoc));
    EXPECT_EQ(richDoc.toPlainText(), QStringLiteral("Regards"));
    EXPECT_EQ(DateTimeToISO8601(r->CreateDate), QStringLiteral("2024-02-03T04:05:06Z"));
    // Keys the reader does not know are kept in the record's XML.
    EXPECT_TRUE(r->XML.contains(QStringLiteral("unknownKey")));
    // The test frees each record it inspected itself.
    delete r;

    // A formatted text in a form not read here is kept, and marks the
    // snippet; a date that does not read is now.
    QDomDocument other;
    ASSERT_TRUE(other.setContent(QStringLiteral(
        "<dict><key>plainText</key><string>x</string>"
        "<key>snippetType</key><integer>1</integer>"
        "<key>richText</key><data>AAAA</data>"
        "<key>modificationDate</key><date>yesterday-ish</date></dict>")));
    QList<SnippetEntry> more;
    // The unreadable date must become the current time, so it is checked inside a window from one
    // second before the call to one second after it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ReadTextExpanderSnippet(other.documentElement(), more);
    ASSERT_EQ(more.size(), 1);
    const SnippetRecord* o = more.at(0).Rec;
    EXPECT_TRUE(o->RichNoRTF);
    EXPECT_TRUE(o->Rich.isEmpty());
    EXPECT_TRUE(o->XML.contains(QStringLiteral("richText")));
    ASSERT_TRUE(o->ModDate.isValid());
    EXPECT_GE(o->ModDate, before);
    EXPECT_LE(o->ModDate, QDateTime::currentDateTimeUtc().addSecs(1));
    delete o;
}
