// Phrase XML: element writer, text encodings and the streaming reader.
#include "store/PhraseXml.h"
#include "store/Encryption.h"
#include "foundation/Errors.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One record per handler call: kind tells a tag event from a data event, and for tag events text
// holds the tag's attribute text. The defaulted equality lets whole event lists be compared.
struct Event {
    QString kind; // "tag" or "data"
    QString name;
    QString text;
    bool operator==(const Event&) const = default;
};

// Collects events in call order. tag() and data() return lambdas that capture this, so a Recorder
// must outlive every parse that uses its handlers.
struct Recorder {
    std::vector<Event> events;
    XMLTagEvent tag() { return [this](PXMLTag t) { events.push_back({"tag", t->Name, t->Attr}); }; }
    XMLDataEvent data()
    {
        return [this](const QString& n, const QString& t) { events.push_back({"data", n, t}); };
    }
    std::vector<QString> dataNames() const
    {
        std::vector<QString> v;
        for (auto& e : events)
            if (e.kind == "data") v.push_back(e.name);
        return v;
    }
    // Returns the text of the first matching data event. The "<missing>" result keeps an absent
    // element apart from one whose text is empty.
    QString dataText(const QString& name) const
    {
        for (auto& e : events)
            if (e.kind == "data" && e.name == name) return e.text;
        return QStringLiteral("<missing>");
    }
};

// Builds the UTF-16 byte stream the stream reader takes, by default preceded by U+FEFF as a
// byte-order mark, so tests can read with and without the mark.
QByteArray xmlUtf16(const QString& s, bool bom = true)
{
    QByteArray b;
    XMLAppendUtf16(b, bom ? QString(QChar(0xFEFF)) + s : s);
    return b;
}

} // namespace

TEST(FilesXmlWriter, ElementForms)
{
    // open and close choose which tags are written, encode chooses whether the value is encoded,
    // len adds an l attribute, and mode picks base64 or escaping for encoded values.
    struct Case { QString name, value; bool open, close, encode, len; XMLTextMode mode; QString want; };
    // The l attribute counts written characters, not source characters: "abc" becomes "YWJj", so
    // l="4", and "a<b" becomes "a&lt;b", so l="6". The open-only case with a value writes the
    // value unencoded and adds no CRLF.
    const Case cases[] = {
        {"min_ver", "2.6.0", true, true, false, false, XMLTextMode::Base64, "<min_ver>2.6.0</min_ver>\r\n"},
        {"min_ver", "abc", true, true, true, false, XMLTextMode::Base64, "<min_ver>YWJj</min_ver>\r\n"},
        {"xml", "", true, true, false, false, XMLTextMode::Base64, "<xml></xml>\r\n"},
        {"xml", "", true, false, false, false, XMLTextMode::Base64, "<xml>\r\n"},
        {"xml", "", false, true, false, false, XMLTextMode::Base64, "</xml>\r\n"},
        {"t", "abc", true, true, true, true, XMLTextMode::Base64, "<t l=\"4\">YWJj</t>\r\n"},
        {"t", "a<b", true, true, true, true, XMLTextMode::Escape, "<t l=\"6\">a&lt;b</t>\r\n"},
        {"folder", "<x>1</x>", true, false, false, false, XMLTextMode::Base64, "<folder><x>1</x>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XMLWriteElement(c.name, c.value, c.open, c.close, c.encode, c.len, c.mode), c.want) << c.name.toStdString();
}

TEST(FilesXmlWriter, Base64LinesAndRoundTrip)
{
    QString value;
    // Cycles A to Z, giving 200 ASCII letters before the non-ASCII tail, which ends in a character
    // outside the Basic Multilingual Plane.
    for (int i = 0; i < 200; ++i) value += QChar(0x41 + i % 26);
    value += QString::fromUtf8("ÄÖü€😀");
    const QString enc = XMLEncodeBase64String(value);
    const QStringList lines = enc.split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 2);
    // Every line except the last is exactly 76 characters, and the last may be shorter.
    for (int i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76);
    EXPECT_LE(lines.back().size(), 76);
    // No trailing line break, so the encoded text can go straight between tags.
    EXPECT_FALSE(enc.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(XMLDecodeBase64Text(enc), value);
    // Characters outside the alphabet are ignored.
    EXPECT_EQ(XMLDecodeBase64Text(QStringLiteral(" Y W\r\nJ*j ")), QStringLiteral("abc"));
}

TEST(FilesXmlWriter, EscapeAndUnescape)
{
    const QString seven = QStringLiteral("a&<b>\"'");
    // Each of the five characters & < > " ' becomes its predefined XML entity.
    EXPECT_EQ(XMLEscapeText(seven), QStringLiteral("a&amp;&lt;b&gt;&quot;&apos;"));
    EXPECT_EQ(XMLUnescapeText(XMLEscapeText(seven)), seven);
    EXPECT_EQ(XMLUnescapeText(QStringLiteral("plain")), QStringLiteral("plain"));
    // Text not made by the escaper is kept as written.
    EXPECT_EQ(XMLUnescapeText(QStringLiteral("a&b &x; c&")), QStringLiteral("a&b &x; c&"));
}

TEST(FilesXmlWriter, KeyedTextRoundTrip)
{
    const QString key = QStringLiteral("=84Rqwez]kolpsvh&3");
    // A one-character text, non-ASCII text, and a 300-character text.
    for (const QString& text : {QStringLiteral("s"), QStringLiteral("Geheim äöü 123"), QString(300, QChar('x'))}) {
        const QString enc = EncodeKeyedText(text, key);
        EXPECT_NE(enc, text);
        EXPECT_EQ(DecodeKeyedText(enc, key), text);
    }
    // Empty input gives empty output instead of an encoded empty string.
    EXPECT_TRUE(EncodeKeyedText(QString(), key).isEmpty());
    // Either outcome passes for undecodable input: an empty result or something other than the
    // input itself.
    EXPECT_TRUE(DecodeKeyedText(QStringLiteral("garbage"), key).isEmpty() ||
                DecodeKeyedText(QStringLiteral("garbage"), key) != QStringLiteral("garbage"));
}

TEST(FilesXmlReader, ElementsTextsAndDeclaration)
{
    const QString doc = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<phrases>\r\n<min_ver>2.6.0</min_ver>\r\n"
        "<phrase>junk<desc l=\"4\">YWJj</desc>\r\n<empty/><!-- note --></phrase>\r\n</phrases>\r\n");
    Recorder r;
    XMLParseStream(xmlUtf16(doc), r.tag(), r.data());
    // "!--" is the comment reported as an element. Both phrase and phrases come after their
    // children because data events fire on close.
    EXPECT_EQ(r.dataNames(), (std::vector<QString>{"min_ver", "desc", "empty", "!--", "phrase", "phrases"}));
    EXPECT_EQ(r.dataText("min_ver"), "2.6.0");
    // The reader hands over the raw element text; the l attribute does not make it decode the
    // base64.
    EXPECT_EQ(r.dataText("desc"), "YWJj");
    EXPECT_EQ(r.dataText("empty"), "");
    // Text before a child is dropped; a container reports what follows its last child.
    EXPECT_EQ(r.dataText("phrase"), "");
    // The text between the closing </phrase> and </phrases> is the CRLF.
    EXPECT_EQ(r.dataText("phrases"), "\r\n");
    EXPECT_EQ(r.events.front().name, "xml");
}

TEST(FilesXmlReader, ErrorsAndAbort)
{
    Recorder r;
    try {
        // </a> arrives while <b> is still open, so the message names </b> as expected and </a> as
        // found. Its fields are separated by bare CR characters.
        XMLParseStream(xmlUtf16("<a><b></a>"), r.tag(), r.data());
        FAIL() << "no error";
    } catch (const XmlException& e) {
        EXPECT_TRUE(e.Message().startsWith("XML Parsing Error: mismatched tag.\rExpected: </b>\rFound: </a>\rPos: "));
    }
    try {
        // Input ends with phrases still open, so the error asks for </phrases>.
        XMLParseStream(xmlUtf16("<?xml version=\"1.0\"?>\r\n<phrases>\r\n<x>1</x>\r\n"), r.tag(), r.data());
        FAIL() << "no error";
    } catch (const XmlException& e) {
        EXPECT_TRUE(e.Message().startsWith("XML Parsing Error: no element found.\rExpected: </phrases>\rPos: "));
    }
    // The declaration pseudo-element may stay open.
    EXPECT_NO_THROW(XMLParseStream(xmlUtf16("<?xml version=\"1.0\"?>\r\n<phrases></phrases>\r\n"), r.tag(), r.data()));
    // Line reader names the line.
    try {
        XMLParseText("<?xml version=\"1.0\"?>\r\n<a>\r\n</b>", r.tag(), r.data());
        FAIL() << "no error";
    } catch (const XmlException& e) {
        EXPECT_TRUE(e.Message().contains("\rLine: 3\r")) << e.Message().toStdString();
    }
    // Abort from a data handler stops every level without error.
    int seen = 0;
    // Setting the global XMLParseAbort in the first data event, for b, ends the parse quietly. The
    // unclosed <a> then raises no error, and c is never reported.
    EXPECT_NO_THROW(XMLParseStream(xmlUtf16("<a><b>1</b><c>2</c>"), nullptr,
                                   [&](const QString&, const QString&) { ++seen; XMLParseAbort = true; }));
    EXPECT_EQ(seen, 1);
    // A data handler's exception does not stop reading; a tag handler's does.
    seen = 0;
    // Each throwing data handler call is absorbed, so all three elements b, c and a are still
    // reported.
    EXPECT_NO_THROW(XMLParseStream(xmlUtf16("<a><b>1</b><c>2</c></a>"), nullptr,
                                   [&](const QString&, const QString&) { ++seen; throw DataException("x"); }));
    EXPECT_EQ(seen, 3);
    // An exception from the tag handler reaches the caller.
    EXPECT_THROW(XMLParseStream(xmlUtf16("<a></a>"), [](PXMLTag) { throw DataException("stop"); }, nullptr), DataException);
}

TEST(FilesXmlReader, HandlersCanBeRedirectedPerChild)
{
    std::vector<QString> outer, inner;
    XMLDataEvent innerData = [&](const QString& n, const QString&) { inner.push_back(n); };
    XMLParseStream(xmlUtf16("<f><item><x>1</x></item><y>2</y></f>"),
                   [&](PXMLTag t) { if (t->Name == "item") t->DataEvent = innerData; },
                   [&](const QString& n, const QString&) { outer.push_back(n); });
    EXPECT_EQ(inner, (std::vector<QString>{"x", "item"}));
    EXPECT_EQ(outer, (std::vector<QString>{"y", "f"}));
}

TEST(FilesXmlReader, OldRootLineAndTextForms)
{
    Recorder r;
    // A lone LF and a lone CR both end a line, and the root may carry attributes.
    XMLParseText("<?xml version=\"1.0\"?>\n<phrases shortcut=\"123\">\r<a>1</a>\n</phrases>", r.tag(), r.data());
    EXPECT_EQ(r.dataNames(), (std::vector<QString>{"a", "phrases"}));
    // Stream without byte-order mark reads the same.
    Recorder r2;
    XMLParseStream(xmlUtf16("<phrases><a>1</a></phrases>", false), r2.tag(), r2.data());
    EXPECT_EQ(r2.dataText("a"), "1");
}

TEST(FilesXmlReader, ValidatorAgreesWithReader)
{
    // Covers a valid document, a mismatched close, an unclosed root, a stray close after the root,
    // text with no tags, and a tag cut off at the end.
    const QString docs[] = {
        "<?xml version=\"1.0\"?>\r\n<phrases><a>1</a><b/><!-- c --></phrases>\r\n",
        "<?xml version=\"1.0\"?>\r\n<phrases><a>1</b></phrases>",
        "<?xml version=\"1.0\"?>\r\n<phrases><a>1</a>",
        "<a><b><c></c></b></a></x>",
        "no tags at all",
        "<a l=\"3\">abc</a><unclosed",
    };
    for (const QString& d : docs) {
        QString parseError, validateError;
        // Null handlers are accepted, so the reader only checks structure here.
        try { XMLParseStream(xmlUtf16(d), nullptr, nullptr); } catch (const XmlException& e) { parseError = e.Message(); }
        try { XMLValidateStream(xmlUtf16(d)); } catch (const XmlException& e) { validateError = e.Message(); }
        // The validator must raise the same message as the reader, or none when the reader raises
        // none.
        EXPECT_EQ(validateError, parseError) << d.toStdString();
    }
}
