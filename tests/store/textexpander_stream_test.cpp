// The property list read as a stream gives the groups, snippets and faults
// the document reader gives, for ordinary and for awkward files.
#include "store/PhraseXml.h"
#include "store/TextExpanderPlist.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Wraps a body of key and value elements in an XML declaration, the property-list document type
// and a root plist holding one dict. The body therefore becomes the top dictionary, which both
// readers search for "snippetsTE2", "groupsTE2" and "groupInfo".
QByteArray plist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
           "<plist version=\"1.0\"><dict>" + body + "</dict></plist>\r\n";
}

// Builds one snippet dictionary whose keys are uuidString, abbreviation and plainText, in that
// order. The arguments are pasted in unescaped, so callers can pass markup, entities or CDATA as
// part of a value.
QByteArray snippet(const QByteArray& uuid, const QByteArray& abbr, const QByteArray& text)
{
    return "<dict><key>uuidString</key><string>" + uuid + "</string><key>abbreviation</key><string>" + abbr +
           "</string><key>plainText</key><string>" + text + "</string></dict>";
}

// Gives one line per group in the form "kind
// name|expandAfterMode|suggestAbbreviations|uuid|uuids". Each chained arg() fills the lowest
// placeholder still open, so the two-string calls fill %1 %2 and then %5 %6.
QString groupLine(const char* kind, const teplist::Group& g)
{
    return QStringLiteral("%1 %2|%3|%4|%5|%6")
        .arg(QLatin1String(kind), g.name)
        .arg(g.expandAfterMode)
        .arg(g.suggestAbbreviations)
        .arg(g.uuid, g.snippetUUIDs.join(QLatin1Char(',')));
}

// The snippets in file order; a uuid the file does not hold is one the
// reader made.
QStringList snippetLines(teplist::SnippetRecords& records, const QByteArray& file)
{
    // TakeFirst removes each record it returns, so the records are empty afterwards. Each reader's
    // result can be described only once.
    QStringList out;
    QString uuid;
    // The loop ends when TakeFirst hands back a null pointer. %5%6 sets CaseSense and AutoCase
    // side by side as two digits, e.g. "10".
    while (std::unique_ptr<SnippetRecord> r = records.TakeFirst(&uuid))
        out << QStringLiteral("S %1 %2|%3|%4|%5%6|%7|%8|%9")
                   .arg(file.contains(uuid.toUtf8()) ? uuid : QStringLiteral("(new)"), r->Desc, r->Plain, r->Autotext)
                   .arg(int(r->CaseSense))
                   .arg(int(r->AutoCase))
                   .arg(r->ViewMode)
                   .arg(r->CreateDate.toString(Qt::ISODate), r->ModDate.toString(Qt::ISODate));
    return out;
}

// What a reader gave, a line a group or snippet.
std::string described(const std::vector<teplist::Group>& groups, const teplist::Group* topGroup, bool groupsKey,
                      teplist::SnippetRecords& snippets, const QByteArray& file)
{
    // Lines are ordered as groups ("G"), then the top group ("I"), then the groupsTE2 marker, then
    // snippets. Two readers that give the same content therefore give the same string.
    QStringList out;
    for (const teplist::Group& g : groups) out << groupLine("G", g);
    if (topGroup) out << groupLine("I", *topGroup);
    if (groupsKey) out << QStringLiteral("groupsTE2");
    // Returned as std::string so that EXPECT_EQ can print both sides when they differ.
    return (out + snippetLines(snippets, file)).join(QLatin1Char('\n')).toStdString();
}

// Parses the whole file into a Content through teplist::Read. A refusal becomes "refused: " plus
// the message, so refusals are compared as text as well.
std::string byDocument(const QByteArray& file)
{
    teplist::Content c;
    QString error;
    if (!teplist::Read(file, c, &error)) return "refused: " + error.toStdString();
    const QDomElement info = teplist::Value(c.top, QStringLiteral("groupInfo"));
    // ReadGroup runs even when no groupInfo element exists. Its result is passed on only when info
    // is not null.
    const teplist::Group topGroup = teplist::ReadGroup(info);
    // The marker is set whenever the top dictionary holds a groupsTE2 value, including an empty
    // array.
    return described(c.groups, info.isNull() ? nullptr : &topGroup,
                     !teplist::Value(c.top, QStringLiteral("groupsTE2")).isNull(), c.snippets, file);
}

// Reads the same file through ReadRecords, which reports the top group through hasTopGroup and the
// groupsTE2 key through groupsKey, and describes the result in the same form.
std::string byStream(const QByteArray& file)
{
    teplist::Records r;
    QString error;
    if (!teplist::ReadRecords(file, r, &error)) return "refused: " + error.toStdString();
    return described(r.groups, r.hasTopGroup ? &r.topGroup : nullptr, r.groupsKey, r.snippets, file);
}

} // namespace

TEST(TextExpanderStream, GivesWhatTheDocumentReaderGives)
{
    // A plist start followed by kXMLMaxDepth + 5 unclosed arrays, which is deeper than the limit.
    // Alone it tests the depth check; after another fault it tests which fault both readers
    // report.
    const QByteArray deep = "<plist>" + QByteArray("<array>").repeated(kXMLMaxDepth + 5);
    struct Case {
        const char* what;
        QByteArray file;
    };
    const Case cases[] = {
        {"groups and snippets",
         "\xEF\xBB\xBF" + plist("<key>snippetsTE2</key><array>" + snippet("U1", "a", "%key:tab%ay") +
                                "<dict><key>label</key><string>No uuid</string><key>abbreviationMode</key>"
                                "<integer>0</integer><key>snippetType</key><integer>1</integer>"
                                "<key>creationDate</key><date>2020-01-02T03:04:05Z</date>"
                                "<key>extraInfo</key><dict><key>RTF</key><string>{\\rtf1 x}</string></dict></dict>" +
                                snippet("U1", "dup", "second") + snippet("", "e", "") +
                                "</array><key>groupsTE2</key><array><dict><key>name</key><string>G1</string>"
                                "<key>expandAfterMode</key><integer> 2 </integer><key>suggestAbbreviations</key>"
                                "<integer>x</integer><key>uuidString</key><string>GU</string><key>snippetUUIDs</key>"
                                "<array><string></string><string>U1</string><string>NONE</string></array>"
                                "<key>snippetUUIDs</key><array><string>U9</string></array></dict>"
                                "<string>stray</string><dict><key>groupName</key><string>G2</string></dict></array>")},
        {"one group at the top",
         plist("<key>groupInfo</key><dict><key>groupName</key><string>Top</string><key>expandAfterMode</key>"
               "<integer>0</integer></dict><key>snippetsTE2</key><array>" + snippet("A", "a", "x") + "</array>")},
        {"texts: CDATA, references, comments, spacing, elements within",
         plist("<key>snippetsTE2</key><array><dict>"
               "<key>label</key><string>  </string>"
               "<key>plainText</key><string>a &amp; b<![CDATA[ <c> ]]>&#32; <!-- note -->z <i>in</i> &#160;</string>"
               "<key>abbreviation</key><string><![CDATA[ ]]></string>"
               "<key> uuidString</key><string>x</string>"
               "<key>uuid<b/>String</key><string>&#x55;2</string></dict></array>")},
        {"keys and values out of step",
         plist("<string>stray</string><key>label</key><key>snippetsTE2</key><array>" + snippet("K", "k", "k") +
               "</array><key>snippetsTE2</key><array>" + snippet("L", "l", "l") +
               "<dict><key>label</key></dict><array>" + snippet("M", "m", "m") +
               "</array></array><key>snippetsTE2</key><array>" + snippet("N", "n", "n") + "</array>"
               "<key>groupInfo</key>")},
        {"the first snippet list is not an array",
         plist("<key>snippetsTE2</key><key>groupsTE2</key><array>" + snippet("K", "k", "k") +
               "</array><key>snippetsTE2</key><array>" + snippet("L", "l", "l") + "</array>")},
        {"a key that is a value",
         plist("<key>x</key><key>groupInfo</key><dict><key>name</key><string>Info</string></dict>"
               "<key>groupInfo</key><dict><key>name</key><string>Second</string></dict>"
               "<key>groupsTE2</key>")},
        {"the groupsTE2 key names an empty array",
         plist("<key>groupInfo</key><dict><key>name</key><string>Top</string></dict><key>groupsTE2</key><array/>"
               "<key>snippetsTE2</key><array>" + snippet("A", "a", "x") + "</array>")},
        {"the first dictionary is the top", "<plist><array/><dict><key>snippetsTE2</key><array>" +
                                                snippet("A", "a", "x") + "</array></dict><dict><key>snippetsTE2</key>"
                                                "<array>" + snippet("B", "b", "y") + "</array></dict></plist>"},
        {"prefixed names", "<plist><dict><key>snippetsTE2</key><array><dict><p:key>label</p:key><string>P</string>"
                           "<key>label</key><string>L</string></dict></array></dict></plist>"},
        {"entities of the document type, none fetched",
         "<!DOCTYPE plist [<!ENTITY me \"Ann<i>!</i>\"><!ENTITY far SYSTEM \"file:///etc/hostname\">]>"
         "<plist><dict><key>snippetsTE2</key><array>" + snippet("A", "a", "&me;/&far;") + "</array></dict></plist>"},
        {"an entity of an external type that is not read",
         plist("<key>snippetsTE2</key><array>" + snippet("A", "a", "p&undeclared;q") + "</array>")},
        {"UTF-8 whatever the declaration says, code 3 dropped",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict><key>snippetsTE2</key><array>" +
             snippet("A", "\x03\xC3\x03\xA9", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 bad \xE2\x82 \xFF end") +
             "</array></dict></plist>"},
        {"a byte-order mark after code 3", "\x03\xEF\xBB\xBF<plist><dict/></plist>"},
        {"empty", ""},
        {"byte-order mark alone", "\xEF\xBB\xBF"},
        {"unclosed", "<plist><dict>"},
        {"not a property list", "<html><dict/></html>"},
        {"tags that do not match", "<plist><dict></array></plist>"},
        {"content after the root", "<plist><dict/></plist><plist/>"},
        {"a fault after a root of another name", "<html></html>x"},
        {"a document type after the root", "<b/>\r\n<!DOCTYPE plist>\r\n<plist><dict/></plist>"},
        {"nested too deep", deep},
        {"a fault before deep nesting", "<plist><a></b>" + deep},
        {"an undeclared prefix before deep nesting", "<plist><dict><key>x</key><y:c>" + deep},
    };
    // Both readers must produce the same text for every file, including the refusal message, and
    // c.what names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(byStream(c.file), byDocument(c.file)) << c.what;
}

TEST(TextExpanderStream, TextsAcrossThePiecesOfALongFile)
{
    // Texts with characters of every length, and white space at their ends,
    // in a file long enough that pieces of it end within them.
    QByteArray body = "<key>snippetsTE2</key><array>";
    for (int i = 0; i < 40; ++i) {
        // Each unit of the text holds characters of 2, 3 and 4 bytes, an entity, two spaces and a
        // newline, 20 bytes in all. The count grows by 97 per snippet, so text lengths and the
        // offsets where pieces of the file end keep shifting.
        QByteArray text = QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 a&amp;b  \n").repeated(100 + 97 * i);
        // Code 3 and the surrounding spaces put characters that are dropped, and white space, at
        // both ends of each text.
        body += snippet(QByteArray::number(i), "ab" + QByteArray::number(i), "  " + text + "\x03  ");
    }
    const QByteArray file = plist(body + "</array>");
    // The texts repeat 4000 + 97 × 780 = 79,660 times in total, which at 20 bytes each is about
    // 1.59 MB. That exceeds the 1,048,576 bytes checked here.
    ASSERT_GT(file.size(), 1 << 20);
    const std::string stream = byStream(file);
    // Each snippet's abbreviation "abN" follows a bar in its line, and none of the texts contains
    // "|ab". The count is therefore the number of snippets.
    ASSERT_EQ(QString::fromStdString(stream).count(QStringLiteral("|ab")), 40) << "forty snippets";
    // Compared whole, not as a diff of megabytes of text.
    const std::string document = byDocument(file);
    // std::mismatch gives the position of the first differing character, which is printed in place
    // of the strings themselves.
    const auto differ = std::mismatch(stream.begin(), stream.end(), document.begin(), document.end());
    EXPECT_TRUE(stream == document) << "first difference at character " << (differ.first - stream.begin());
}

TEST(TextExpanderStream, TheStepSeesEveryTokenAndStopsTheReading)
{
    const QByteArray file = plist("<key>snippetsTE2</key><array>" + snippet("A", "a", "x").repeated(100) + "</array>");
    int elements = 0;
    teplist::Records all;
    // The step receives the reader at each token and lets reading go on while it returns true.
    // Here it counts start elements only.
    ASSERT_TRUE(teplist::ReadRecords(file, all, nullptr, [&](const QXmlStreamReader& r) {
        elements += r.isStartElement();
        return true;
    }));
    // The top level has four start elements: plist, dict, key and array. Each snippet adds seven:
    // its dict, three keys and three strings. That makes 704 in all.
    EXPECT_EQ(elements, 4 + 100 * 7);

    int seen = 0;
    teplist::Records stopped;
    QString error = QStringLiteral("untouched");
    // ++seen < 50 holds for calls 1 to 49 and fails on call 50, so ReadRecords must return false
    // at that point.
    EXPECT_FALSE(teplist::ReadRecords(file, stopped, &error, [&](const QXmlStreamReader&) { return ++seen < 50; }));
    // Exactly 50 calls means no token was handed to the step after it returned false.
    EXPECT_EQ(seen, 50) << "nothing is read after the step says stop";
    // The error starts as "untouched", so an empty one shows that ReadRecords cleared it when
    // stopped by the step.
    EXPECT_TRUE(error.isEmpty());
}

// Each key of a snippet dictionary in any case, and "Plain Text" and "UUID"
// as other names of the text and the uuid, fills its field in the document
// the store keeps and in the stream the import reads alike.
TEST(TextExpanderStream, SnippetKeysAreFoundInAnyCaseAndByTheirOtherNames)
{
    using Field = QString (*)(const SnippetRecord&, const QString& uuid);
    // Each Field picks one value from a snippet for comparison. The lambdas capture nothing, so
    // they convert to plain function pointers.
    const Field desc = [](const SnippetRecord& r, const QString&) { return r.Desc; };
    const Field plain = [](const SnippetRecord& r, const QString&) { return r.Plain; };
    const Field autotext = [](const SnippetRecord& r, const QString&) { return r.Autotext; };
    const Field uuid = [](const SnippetRecord&, const QString& u) { return u; };
    // AbbreviationMode 0 gives "10", meaning case-sensitive with no automatic case, and 2 gives
    // "01".
    const Field caseModes = [](const SnippetRecord& r, const QString&) {
        return QStringLiteral("%1%2").arg(int(r.CaseSense)).arg(int(r.AutoCase));
    };
    const Field viewMode = [](const SnippetRecord& r, const QString&) { return QString::number(r.ViewMode); };
    // A date that was not read is an invalid QDateTime and prints as empty, so a row that sets one
    // date shows an empty side for the other.
    const Field dates = [](const SnippetRecord& r, const QString&) {
        return r.CreateDate.toString(Qt::ISODate) + QLatin1Char('|') + r.ModDate.toString(Qt::ISODate);
    };
    const struct {
        const char* key;
        const char* value;
        Field field;
        const char* filled; // what the field holds; "" when the key is not the field's
    } rows[] = {
        {"label", "<string>L</string>", desc, "L"},
        {"LaBeL", "<string>L</string>", desc, "L"},
        {"ABBREVIATION", "<string>ab</string>", autotext, "ab"},
        {"plaintext", "<string>%key:tab%</string>", plain, "{#TAB}"},
        {"Plain Text", "<string>%key:tab%</string>", plain, "{#TAB}"},
        {"plain text", "<string>x</string>", plain, "x"},
        {"Plain_Text", "<string>x</string>", plain, ""},
        {"UUIDSTRING", "<string>U-1</string>", uuid, "U-1"},
        {"UUID", "<string>U-2</string>", uuid, "U-2"},
        {"uuid", "<string>U-3</string>", uuid, "U-3"},
        {"GUID", "<string>U-4</string>", uuid, ""},
        {"AbbreviationMode", "<integer>0</integer>", caseModes, "10"},
        {"abbreviationmode", "<integer>2</integer>", caseModes, "01"},
        {"SnippetType", "<integer>1</integer>", viewMode, "1"},
        {"CREATIONDATE", "<date>2020-01-02T03:04:05Z</date>", dates, "2020-01-02T03:04:05+00:00|"},
        {"modificationdate", "<date>2021-01-02T03:04:05Z</date>", dates, "|2021-01-02T03:04:05+00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // Each file holds one snippet dictionary with only the row's key, so any value a field
        // holds comes from that key or is a default.
        const QByteArray file = plist(QByteArray("<key>snippetsTE2</key><array><dict><key>") + row.key + "</key>" +
                                      row.value + "</dict></array>");
        teplist::Content document;
        teplist::Records stream;
        ASSERT_TRUE(teplist::Read(file, document, nullptr));
        ASSERT_TRUE(teplist::ReadRecords(file, stream, nullptr));
        // Runs the same check on the document reader's snippets and the stream reader's snippets.
        for (auto [reader, records] : {std::pair{"document", &document.snippets}, std::pair{"stream", &stream.snippets}}) {
            QString id;
            const std::unique_ptr<SnippetRecord> rec = records->TakeFirst(&id);
            ASSERT_TRUE(rec) << reader;
            // A uuid the file does not hold is one the reader made.
            if (!file.contains(id.toUtf8())) id.clear();
            EXPECT_EQ(row.field(*rec, id).toStdString(), row.filled) << reader;
        }
    }

    // The formatted text, which only the store keeps, under "extraInfo" in any case.
    teplist::Content document;
    // Only the document reader is checked here, because the formatted text is kept only by the
    // store.
    ASSERT_TRUE(teplist::Read(plist("<key>snippetsTE2</key><array><dict><key>EXTRAINFO</key><dict><key>RTF</key>"
                                    "<string>{\\rtf1 x}</string></dict></dict></array>"),
                              document, nullptr));
    QString id;
    EXPECT_EQ(document.snippets.TakeFirst(&id)->Rich.toStdString(), "{\\rtf1 x}");
}
