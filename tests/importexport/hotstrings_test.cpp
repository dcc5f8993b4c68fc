// AutoHotkey scripts as users write them: what each hotstring types once
// imported, and what the import leaves out and says it left out.
#include "importexport/Importer.h"
#include "importexport/formats/AutoHotkeyImport.h"
#include "tests/importexport/ImportTestTree.h"
#include "tests/support/TempDir.h"

#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace importformats;

namespace {

// The lines the reader writes, with their fields.
QString ahkTexts(int n)
{
    switch (n) {
    case 8673: return QStringLiteral("code %1");
    case 8674: return QStringLiteral("%1 without %2");
    case 8675: return QStringLiteral("empty %1");
    case 8676: return QStringLiteral("line %1: %2");
    case 8677: return QStringLiteral("everywhere from line %1: %2");
    case 8790: return QStringLiteral("every hotstring from line %1: %2");
    case 8791: return QStringLiteral("%1 as written: %2");
    case 8792: return QStringLiteral("%1 code page: %2");
    default: return QStringLiteral("T%1").arg(n);
    }
}

// Autotext -> text of every phrase the script gives, whatever folder it is in.
void collectHotstrings(const std::vector<ImportNode>& nodes, QMap<QString, QString>& out)
{
    for (const ImportNode& n : nodes) {
        if (n.kind == ImportNode::Kind::Phrase) out.insert(n.autotext, n.text);
        collectHotstrings(n.children, out);
    }
}

ReadResult readScript(const char* script)
{
    return ReadAutoHotkey(QByteArray(script), ahkTexts);
}

QMap<QString, QString> hotstringsOf(const ReadResult& r)
{
    QMap<QString, QString> out;
    collectHotstrings(r.nodes, out);
    return out;
}

} // namespace

// What a hotstring that is not raw sends: escape sequences as their
// characters, keys in braces as characters or the program's key macros.
// Raw hotstrings stay as written.
TEST(Hotstrings, EscapesAndKeysTypeWhatAutoHotkeyTypes)
{
    const struct {
        const char* line;
        const char* autotext;
        const char* text;
    } cases[] = {
        {"::nl2::line1`nline2", "nl2", "line1\r\nline2"},
        {"::crlf::a`r`nb", "crlf", "a\r\nb"},
        {"::tb::a`tb", "tb", "a\tb"},
        {"::bt::a``b", "bt", "a`b"},
        {"::pc::100`% sure", "pc", "100% sure"},
        {"::ent::first{Enter}second", "ent", "first{#ENTER}second"},
        {"::tab::a{Tab}b", "tab", "a{#TAB}b"},
        {"::sp::a{Space 2}b", "sp", "a  b"},
        {"::ex::Hi{!}", "ex", "Hi!"},
        {"::br::{{}x{}}", "br", "{x}"},
        {"::lf::ab{Left}", "lf", "ab{#LEFT}"},
        {"::l2::ab{Left 2}x", "l2", "ab{#LEFT -count 2}x"},
        {"::held::{Ctrl down}x", "held", "{Ctrl down}x"}, // nothing a phrase can type: as written
        {"::rawrest::a{Raw}{Enter}`t", "rawrest", "a{Enter}\t"},
        {"::bl::{Blind}ab{Enter}", "bl", "ab{#ENTER}"}, // "{Blind}" sends nothing
        {":R:raw::a`nb{Enter}", "raw", "a`nb{Enter}"},   // raw: as written
        {":T:txt::{!}`t", "txt", "{!}`t"},
        // A "{#" would start one of the program's macros: its brace goes in
        // as a character code, so the text types as written.
        {"::lit::{{}{#}date{}}", "lit", "{#asc 123}#date}"},
        {":R:rawlit::{#date}", "rawlit", "{#asc 123}#date}"},
        // Characters by their code: Unicode, the Windows code page (a
        // leading zero), ASCII and Unicode by "ASC".
        {"::uc::caf{U+00E9} {U+1F600}", "uc", "caf\u00e9 \U0001F600"},
        {"::asc::caf{ASC 0233}{ASC 65}{ASC 8364}", "asc", "caf\u00e9A\u20ac"},
        // Keys with modifiers: the engine's key held while the next is sent.
        {"::pv::^v", "pv", "{#CTRL -chars v}"},
        {"::stab::+{Tab}", "stab", "{#SHIFT {#TAB}}"},
        {"::csa::^+a", "csa", "{#CTRL {#SHIFT -chars a}}"},
        {"::we::#e<^>!x", "we", "{#LWIN -chars e}{#CTRL {#ALT -chars x}}"},
        {"::cbr::^{!}", "cbr", "{#CTRL -chars !}"},
        {"::down::{Ctrl down}ac{Ctrl up}", "down", "{#CTRL -chars ac}"},
        {"::downk::{Shift down}{Tab}{Shift up}x", "downk", "{#SHIFT {#TAB}}x"},
        {"::lw::{LWin}{Numpad5}", "lw", "{#LWIN}{#NUMPAD5}"},
        // Before a blank or at the end a modifier is the character the user meant.
        {"::bare::C++ and 1 + 1, Hi!", "bare", "C++ and 1 + 1, Hi!"},
        // Nothing the program can send: as written, and named (below).
        {"::apps::{AppsKey}^{AppsKey}", "apps", "{AppsKey}^{AppsKey}"},
        {"::oem::{ASC 150}", "oem", "{ASC 150}"},
    };
    QByteArray script;
    for (const auto& c : cases) script += QByteArray(c.line) + "\r\n";
    const ReadResult r = readScript(script.constData());
    ASSERT_TRUE(r.Ok());
    const QMap<QString, QString> got = hotstringsOf(r);
    for (const auto& c : cases) {
        EXPECT_EQ(got.value(QString::fromUtf8(c.autotext)).toStdString(), c.text) << c.line;
    }
    // Only the key macros it made, and the character codes of literal
    // braces, start with "{#": nothing of the script runs as a macro.
    for (const QString& t : got) {
        QString rest = t;
        const QRegularExpression made(
            QStringLiteral("\\{#(ENTER|TAB|LEFT|CTRL|SHIFT|ALT|LWIN|NUMPAD5)[^{}]*\\}|\\{#asc 123\\}"));
        while (rest.contains(made)) rest.remove(made);
        EXPECT_FALSE(rest.contains(u"{#")) << t.toStdString();
    }
    EXPECT_TRUE(r.leftOut.isEmpty());
    EXPECT_EQ(r.notCarried.join(u'|').toStdString(),
              "::held:: as written: {Ctrl down}|::apps:: as written: {AppsKey}|::apps:: as written: ^{AppsKey}|"
              "::oem:: code page: {ASC 150}");
}

// Hotstrings that run code are left out and named; continuation sections
// with options are read as AutoHotkey reads them; block comments are
// skipped; options and directives a phrase has no equal for are named.
TEST(Hotstrings, CodeIsLeftOutSectionsReadWithTheirOptionsAndNothingGoesUnsaid)
{
    const char* script =
        "/* switched off\r\n"
        "::old::old text\r\n"
        "*/\r\n"
        "#Hotstring EndChars -()\r\n"
        "::yr1::\r\n"
        "{\r\n"
        "FormatTime, Now,, yyyy\r\n"
        "Send %Now%\r\n"
        "}\r\n"
        ":X:mb1::MsgBox hello\r\n"
        "::ms:: {\r\n"
        "    MsgBox \"hi\"\r\n"
        "}\r\n"
        "::dt::\r\n"
        "FormatTime, x,, yyyy\r\n"
        "SendInput %x%\r\n"
        "return\r\n"
        "::addr::\r\n"
        "{\r\n"
        "Street 1\r\n"
        "Return address: City\r\n"
        "}\r\n"
        "::lt::\r\n"
        "(LTrim\r\n"
        "    indented\r\n"
        "\tlines\r\n"
        ")\r\n"
        "::js::\r\n"
        "(Join`s\r\n"
        "one\r\n"
        "two\r\n"
        ")\r\n"
        "::tr::\r\n"
        "(\r\n"
        "  trailing   \r\n"
        "blanks\t\r\n"
        ")\r\n"
        "::rt::\r\n"
        "(RTrim0\r\n"
        "kept   \r\n"
        ")\r\n"
        "::sec::\r\n"
        "(\r\n"
        "a`tb{Enter}\r\n"
        ")\r\n"
        ":C:Cs::Case\r\n"
        ":C1:nc::no conform\r\n"
        ":*O:om::omit\r\n"
        ":B0:nb::no backspace\r\n"
        "#IfWinActive ahk_class Notepad\r\n"
        "::np::in notepad\r\n"
        "#IfWinActive\r\n"
        "::empty::\r\n";
    const ReadResult r = readScript(script);
    ASSERT_TRUE(r.Ok());
    const QMap<QString, QString> got = hotstringsOf(r);
    const QMap<QString, QString> want = {
        {"addr", "Street 1\r\nReturn address: City"}, // braces around plain lines: a continuation
        {"lt", "indented\r\nlines"},      // LTrim
        {"js", "one two"},                // Join`s
        {"tr", "  trailing\r\nblanks"},   // trailing blanks go by default
        {"rt", "kept   "},                // RTrim0 keeps them
        {"sec", "a\tb{#ENTER}"},          // a section is sent as the line is
        {"Cs", "Case"},
        {"nc", "no conform"},
        {"om", "omit"},
        {"nb", "no backspace"},
        {"np", "in notepad"},
    };
    EXPECT_EQ(got, want);
    // No phrase types code; each hotstring left out is named once.
    for (const QString& t : got) EXPECT_FALSE(t.contains(u"FormatTime") || t.contains(u"MsgBox")) << t.toStdString();
    EXPECT_EQ(r.leftOut.join(u'|').toStdString(),
              "code ::yr1::|code :X:mb1::|code ::ms::|code ::dt::|empty ::empty::");
    EXPECT_EQ(r.notCarried.join(u'|').toStdString(),
              "every hotstring from line 4: #Hotstring EndChars -()|:C:Cs:: without C|:C1:nc:: without C1|:*O:om:: without O|"
              ":B0:nb:: without B0|everywhere from line 50: #IfWinActive ahk_class Notepad");
}

// The import path carries the reader's lines to the user once the import
// is done, and also when nothing of the file could be imported.
TEST(Hotstrings, TheImportSaysWhatItLeftOut)
{
    struct UI : IImportUI {
        QStringList calls;
        bool AskPassword(const QString&, bool, QString&) override { return false; }
        void ShowImportError(const QString& t) override { calls << QStringLiteral("error: ") + t; }
        void ShowNewerVersion(const QString&) override {}
        void ShowAlreadyOpen(const QString&) override {}
        bool AskRemoveDuplicates() override { return false; }
        bool ConfirmRiskyPhrases(const QList<Phrase*>&) override { return false; }
        void NothingImported(const QString&, int) override { calls << QStringLiteral("nothing imported"); }
        void ShowImported(ContainerNode*, bool) override { calls << QStringLiteral("imported"); }
        void ShowLeftOut(const QStringList& leftOut, const QStringList& notCarried) override
        {
            calls << QStringLiteral("left out %1, not carried %2").arg(leftOut.size()).arg(notCarried.size());
        }
    };
    testsupport::TempDir dir;
    const struct {
        const char* script;
        QStringList calls;
    } cases[] = {
        {"::btw::by the way\r\n:X:mb1::MsgBox hi\r\n:O:x::y\r\n", {"imported", "left out 1, not carried 1"}},
        {":X:mb1::MsgBox hi\r\n", {"nothing imported", "left out 1, not carried 0"}},
        {"::btw::by the way\r\n", {"imported"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(dir.write(QStringLiteral("script.ahk"), QByteArray(c.script)));
        importtest::Target t;
        UI ui;
        ImportRequest request;
        request.fileName = dir.path(QStringLiteral("script.ahk"));
        request.folder = t.file.get();
        const ImportResult result = ImportByExtension(request, ui, {}, ahkTexts);
        EXPECT_EQ(ui.calls, c.calls) << c.script;
        EXPECT_EQ(result.leftOut.size(), c.calls.size() > 1 ? 1 : 0) << c.script;
    }
}
