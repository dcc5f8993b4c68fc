// TextExpander settings files opened as phrase files: loaded into groups and
// snippets, edited, saved back as a property list with the settings the tree
// does not hold unchanged; hand-written files; damaged files refused and kept.
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"
#include "store/TextExpanderPlist.h"
#include "tests/store/files_fixture.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Settings TextExpander keeps beside its groups and snippets, in the odd
// forms a file may hold them (entities, CDATA, an empty element, nesting).
const QByteArray kSettings[] = {
    "<key>appVersion</key>",
    "<string>4.3.6 &amp; more</string>",
    "<key>expansionDelay</key>",
    "<real>0.25</real>",
    "<key>playSound</key>",
    "<true/>",
    "<key>excludedApps</key>",
    "<array>\n\t\t<string>com.example.Term</string>\n\t\t<string><![CDATA[a<b]]></string>\n\t</array>",
};

QByteArray settingsText()
{
    QByteArray s;
    for (const QByteArray& piece : kSettings) s += "\t" + piece + "\n";
    return s;
}

QByteArray snippet(const char* uuid, const char* label, const char* abbreviation, const char* plain,
                   const QByteArray& more = {})
{
    QByteArray s = "\t\t<dict>\n";
    if (*label) s += QByteArray("\t\t\t<key>label</key><string>") + label + "</string>\n";
    s += QByteArray("\t\t\t<key>abbreviation</key><string>") + abbreviation + "</string>\n";
    s += QByteArray("\t\t\t<key>plainText</key><string>") + plain + "</string>\n";
    if (*uuid) s += QByteArray("\t\t\t<key>uuidString</key><string>") + uuid + "</string>\n";
    return s + more + "\t\t</dict>\n";
}

// A file as TextExpander writes it: settings first, then the two arrays.
QByteArray teFile()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           settingsText() +
           "\t<key>groupsTE2</key>\n\t<array>\n"
           "\t\t<dict><key>name</key><string>Mail</string><key>expandAfterMode</key><integer>0</integer>"
           "<key>suggestAbbreviations</key><integer>0</integer><key>uuidString</key><string>G-1</string>"
           "<key>sortOrder</key><integer>4</integer>"
           "<key>snippetUUIDs</key><array><string>S-2</string><string></string><string>S-1</string>"
           "<string>MISSING</string></array></dict>\n"
           "\t\t<dict><key>groupName</key><string>Again</string><key>uuidString</key><string>G-2</string>"
           "<key>snippetUUIDs</key><array><string>S-1</string></array></dict>\n"
           "\t</array>\n"
           "\t<key>snippetsTE2</key>\n\t<array>\n" +
           snippet("S-1", "Signature", "sig", "Best &amp; regards%clipboard",
                   "\t\t\t<key>abbreviationMode</key><integer>2</integer>\n"
                   "\t\t\t<key>useCount</key><integer>17</integer>\n"
                   "\t\t\t<key>creationDate</key><date>2012-05-06T07:08:09Z</date>\n") +
           snippet("S-2", "Address", "addr", "1 Main Street",
                   "\t\t\t<key>abbreviationMode</key><integer>0</integer>\n"
                   "\t\t\t<key>snippetType</key><integer>1</integer>\n"
                   "\t\t\t<key>extraInfo</key><dict><key>RTF</key><string>{\\rtf1 x}</string></dict>\n") +
           snippet("S-3", "", "loose", "No group lists me") + snippet("", "", "nouuid", "") +
           "\t</array>\n</dict>\n</plist>\n";
}

struct TextExpanderFixture : DiskFixture {
    PhraseFile* open(const QString& name, const QByteArray& bytes = {})
    {
        if (!bytes.isEmpty()) {
            EXPECT_TRUE(tmp.write(name, bytes));
        }
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, name, QString(), false));
        f->SetLocationText(0, tmp.path(name));
        f->Open(nullptr);
        return f;
    }
};

// One line per item: type, description, autotext, then what the type holds.
QStringList teDump(ContainerNode* folder, const QString& indent = {})
{
    QStringList out;
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        auto* d = static_cast<TriggerNode*>(c);
        QString line = indent + c->Description();
        if (c->DataType() == NodeType::TEGroup) {
            out << line + QStringLiteral(" <group %1 right=%2 paste=%3>")
                              .arg(c->GetUUID())
                              .arg(d->RightAutoCharsMode())
                              .arg(d->AutoPaste());
            out << teDump(static_cast<ContainerNode*>(c), indent + "  ");
        } else if (c->DataType() == NodeType::TEData) {
            auto* s = static_cast<Snippet*>(c);
            out << line + QStringLiteral(" [%1] = %2 <%3 case=%4 auto=%5 view=%6 rtf=%7 ok=%8>")
                              .arg(d->Autotext(), s->PlainText(), s->GetUUID())
                              .arg(d->CaseSensitive())
                              .arg(s->AutoCase())
                              .arg(s->ViewMode())
                              .arg(s->RichText())
                              .arg(s->Supported());
        } else {
            out << line + QStringLiteral(" <type %1>").arg(int(c->DataType()));
        }
    }
    return out;
}

} // namespace

// A TextExpander file loads as groups and snippets: a snippet two groups
// list is in the first only, empty and unknown uuids create nothing, and
// snippets no group lists lie below the file in file order.
TEST(TextExpanderFile, LoadsGroupsAndSnippets)
{
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("Settings.textexpander", teFile());
    ASSERT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
    EXPECT_TRUE(f->IsTE());
    EXPECT_TRUE(f->HasUIDTable());
    EXPECT_EQ(f->Description(), "TextExpander File");
    const QStringList got = teDump(f);
    ASSERT_EQ(got.size(), 6) << got.join('\n').toStdString();
    EXPECT_EQ(got[0].toStdString(), "Mail <group G-1 right=7 paste=1>");
    EXPECT_EQ(got[1].toStdString(), "  Address [addr] = 1 Main Street <S-2 case=1 auto=0 view=1 rtf={\\rtf1 x} ok=1>");
    EXPECT_EQ(got[2].toStdString(), "  Signature [sig] = Best & regards{#insertclipboard} <S-1 case=0 auto=1 view=0 rtf= ok=1>");
    EXPECT_EQ(got[3].toStdString(), "Again <group G-2 right=2 paste=1>");
    EXPECT_EQ(got[4].toStdString(), "No group lists me [loose] = No group lists me <S-3 case=0 auto=0 view=0 rtf= ok=1>");
    EXPECT_TRUE(got[5].startsWith("New Phrase [nouuid] =  <")) << got[5].toStdString();
    // Items are found by their uuids and their autotexts are live.
    EXPECT_EQ(f->FindByUID("S-1")->Description(), "Signature");
    QList<TriggerNode*> found;
    fx.main->FindAutotext("addr", &found, true);
    EXPECT_EQ(found.size(), 1);

    // A file at any other extension (or another case of it) is no TextExpander file.
    for (const char* other : {"Settings.wqx", "Settings.TEXTEXPANDER", "Settings.textexpander.bak"}) {
        f->SetLocationText(0, fx.tmp.path(other));
        EXPECT_FALSE(f->IsTE()) << other;
    }
}

// Load, edit, save, load again: the edits are there, the uuids and the
// extra keys are kept, and the settings come back byte for byte, once.
TEST(TextExpanderFile, EditedFileSavesBackWithItsSettingsUnchanged)
{
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("Settings.textexpander", teFile());
    ASSERT_EQ(f->BlockReason(), 0);
    auto* sig = static_cast<Snippet*>(f->FindByUID("S-1"));
    sig->SetData("Kind regards{#insertclipboard}", QString());
    auto* group = static_cast<ContainerNode*>(f->FindByUID("G-1"));
    auto* added = static_cast<Snippet*>(group->Add(NodeType::TEData, "Added", QString(), true));
    added->SetAutotext("new");
    added->SetData("brand new", QString());
    ASSERT_TRUE(TextExpanderFixture::save(f));

    const QByteArray saved = readAll(f->LocalLocation());
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE plist PUBLIC "
                                 "\"-//Apple//DTD PLIST 1.0//EN\""));
    for (const QByteArray& piece : kSettings)
        EXPECT_EQ(saved.count(piece), 1) << piece.constData();
    EXPECT_TRUE(saved.contains("<key>sortOrder</key>")) << "the group's other keys are kept";
    EXPECT_TRUE(saved.contains("<key>useCount</key>")) << "the snippet's other keys are kept";
    EXPECT_TRUE(saved.contains("<string>Kind regards%clipboard</string>"));

    // Loaded again (twice), the tree is the edited one.
    PhraseFile* again = fx.open("Settings.textexpander");
    again->Refresh();
    ASSERT_EQ(again->BlockReason(), 0);
    const QStringList got = teDump(again);
    ASSERT_EQ(got.size(), 7) << got.join('\n').toStdString();
    EXPECT_EQ(got[2].toStdString(), "  Signature [sig] = Kind regards{#insertclipboard} <S-1 case=0 auto=1 view=0 rtf= ok=1>");
    EXPECT_TRUE(got[3].startsWith("  Added [new] = brand new <" + added->GetUUID())) << got[3].toStdString();
    EXPECT_EQ(again->TEHeader(), f->TEHeader());
    EXPECT_EQ(static_cast<SnippetGroup*>(again->FindByUID("G-1"))->ExtraXML(),
              static_cast<SnippetGroup*>(f->FindByUID("G-1"))->ExtraXML());

    // Saved unedited, the file stays the same bytes.
    ASSERT_TRUE(TextExpanderFixture::save(again));
    EXPECT_EQ(readAll(again->LocalLocation()), saved);
}

// Files the format allows that a line-based reader would damage.
TEST(TextExpanderFile, HandWrittenFilesLoad)
{
    const QByteArray body = "<plist version=\"1.0\"><dict><key>snippetsTE2</key><array><dict>"
                            "<key>abbreviation</key><string>x</string><key>label</key><string>X</string>"
                            "<key>plainText</key><string>ex</string></dict></array></dict></plist>";
    const QByteArray doctype = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"one line, no declaration", body},
        {"one line with declaration and document type", "<?xml version=\"1.0\"?>" + doctype + body},
        {"document type on the third line", "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n" + doctype + "\n" + body},
        {"byte-order mark and CR line ends", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r" + doctype + "\r" + body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextExpanderFixture fx;
        PhraseFile* f = fx.open("hand.textexpander", c.bytes);
        ASSERT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
        const QStringList got = teDump(f);
        ASSERT_EQ(got.size(), 1);
        EXPECT_TRUE(got[0].startsWith("X [x] = ex <")) << got[0].toStdString();
        EXPECT_TRUE(f->TEHeader().isEmpty());
    }
}

// The group options both ways: "expandAfterMode" read and written, the
// suggestion flag, and a folder that is not active.
TEST(TextExpanderFile, GroupOptionsMapBothWays)
{
    const struct {
        int expandAfterMode; // read
        int rightMode;       // the folder's mode after reading
    } reads[] = {{0, 7}, {2, 1}, {1, 2}, {5, 2}, {-1, 2}};
    QByteArray groups;
    for (const auto& r : reads)
        groups += "<dict><key>name</key><string>G</string>" +
                  (r.expandAfterMode < 0
                       ? QByteArray()
                       : "<key>expandAfterMode</key><integer>" + QByteArray::number(r.expandAfterMode) + "</integer>") +
                  "</dict>";
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("modes.textexpander",
                          "<plist><dict><key>groupsTE2</key><array>" + groups + "</array></dict></plist>");
    ASSERT_EQ(f->BlockReason(), 0);
    int i = 0;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData(), ++i)
        EXPECT_EQ(static_cast<TriggerNode*>(c)->RightAutoCharsMode(), reads[i].rightMode) << "read " << reads[i].expandAfterMode;
    EXPECT_EQ(i, 5);

    const struct {
        int rightMode;
        bool active, autoPaste;
        int expandAfterMode, suggest;
    } writes[] = {{7, true, false, 0, 1}, {1, true, true, 2, 0}, {2, false, false, 1, 1}, {0, true, false, 1, 1},
                  {11, true, false, 1, 1}};
    f->Clear();
    for (const auto& w : writes) {
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "F", QString(), true));
        folder->SetRightAutoCharsMode(w.rightMode);
        folder->SetActive(w.active);
        folder->SetAutoPaste(w.autoPaste);
    }
    teplist::Content back;
    ASSERT_TRUE(teplist::Read(f->TextExpanderBytes(), back, nullptr));
    ASSERT_EQ(back.groups.size(), std::size(writes));
    for (size_t k = 0; k < std::size(writes); ++k) {
        SCOPED_TRACE(writes[k].rightMode);
        EXPECT_EQ(back.groups[k].expandAfterMode, writes[k].expandAfterMode);
        EXPECT_EQ(back.groups[k].suggestAbbreviations, writes[k].suggest);
        EXPECT_EQ(back.groups[k].extraXML.contains("expanderExceptionsMode"), !writes[k].active);
    }
}

// Ordinary folders and phrases in a TextExpander file: the group array is
// flat with each group before its sub-groups, every phrase is listed by its
// group under the uuid its snippet carries, and a phrase TextExpander cannot
// show is saved as plain text and stays so.
TEST(TextExpanderFile, NestedFoldersAndPlainPhrasesAreWritten)
{
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("nested.textexpander");
    EXPECT_EQ(f->Description(), "TextExpander File") << "a new file is made at the first save";
    auto folder = [](ContainerNode* in, const char* name) {
        return static_cast<ContainerNode*>(in->Add(NodeType::Folder, name, QString(), true));
    };
    auto phrase = [](ContainerNode* in, const char* name) {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, name, QString(), true));
        p->SetData(QStringLiteral("text of ") + name, QString(), QString(), nullptr, nullptr, QString(), QString(),
                   QString());
        return p;
    };
    ContainerNode* a = folder(f, "A");
    ContainerNode* a1 = folder(a, "A1");
    folder(a1, "A1a");
    folder(f, "B");
    phrase(a, "in A");
    Phrase* html = phrase(a1, "html one");
    html->SetViewMode(3);
    phrase(f, "top");
    ASSERT_TRUE(TextExpanderFixture::save(f));

    teplist::Content back;
    ASSERT_TRUE(teplist::Read(readAll(f->LocalLocation()), back, nullptr));
    QStringList names;
    for (const teplist::Group& g : back.groups) names << g.name;
    EXPECT_EQ(names, QStringList({"A", "A1", "A1a", "B"}));
    ASSERT_EQ(back.groups[1].snippetUUIDs.size(), 1);
    std::unique_ptr<SnippetRecord> rec = back.snippets.Take(back.groups[1].snippetUUIDs[0]);
    ASSERT_TRUE(rec) << "the group lists the uuid its snippet carries";
    EXPECT_EQ(rec->Desc, "html one");
    EXPECT_EQ(rec->ViewMode, 0);
    EXPECT_EQ(html->ViewMode(), 3) << "saving leaves the phrase as it is";
    ASSERT_EQ(back.groups[0].snippetUUIDs.size(), 1) << "a group lists its phrases, not its sub-groups";
    EXPECT_TRUE(back.snippets.Take(back.groups[0].snippetUUIDs[0]));
    QString uuid;
    rec = back.snippets.TakeFirst(&uuid);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Desc, "top");
    EXPECT_EQ(uuid.size(), 36) << "a phrase no group lists still has its own uuid";
}

// Phrases of the program's own kind in a TextExpander file keep their
// formatting: RTF as it is, HTML as RTF; saving changes none of them.
TEST(TextExpanderFile, FormattedPhrasesKeepTheirFormatting)
{
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("formatted.textexpander");
    struct Case {
        const char* name;
        const char* plain;
        const char* rtf;
        const char* html;
    };
    const Case cases[] = {
        {"rich", "bold words", "{\\rtf1\\ansi {\\b bold} words\\par}", ""},
        {"html", "", "", "<p><b>bold</b> <i>html</i></p>"},
        {"both", "both kinds", "{\\rtf1\\ansi {\\i both} kinds\\par}", "<p><i>both</i> kinds</p>"},
    };
    for (const Case& c : cases) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, c.name, QString(), true));
        p->SetData(c.plain, c.rtf, c.html, nullptr, nullptr, QString(), QString(), QString());
    }
    ASSERT_TRUE(TextExpanderFixture::save(f));
    for (DataNode* d = f->FirstChild(); d; d = d->NextData()) {
        auto* p = static_cast<Phrase*>(d);
        EXPECT_FALSE(p->StoredRichText().isEmpty() && p->StoredHTMLText().isEmpty()) << qPrintable(p->Description());
    }

    teplist::Content back;
    ASSERT_TRUE(teplist::Read(readAll(f->LocalLocation()), back, nullptr));
    QString uuid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SnippetRecord> rec = back.snippets.TakeFirst(&uuid);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->Desc, c.name);
        EXPECT_EQ(rec->ViewMode, 1) << "a formatted snippet";
        if (*c.rtf) {
            EXPECT_EQ(rec->Rich, c.rtf);
        } else {
            EXPECT_TRUE(rec->Rich.contains("\\b")) << qPrintable(rec->Rich);
        }
        EXPECT_FALSE(rec->Plain.isEmpty());
    }
}

// A damaged TextExpander file blocks the file like any damaged phrase file;
// a save attempt leaves it on disk as it was. The check made before a file
// is added refuses it as its load does, with the load's cause.
TEST(TextExpanderFile, DamagedFileIsRefusedAndKept)
{
    // Well formed, but a prefix no namespace declares (which the document
    // parser takes as a plain name) wraps nesting deeper than any reader takes.
    const QByteArray deep = QByteArray("<a>").repeated(kXMLMaxDepth + 8) + "x" + QByteArray("</a>").repeated(kXMLMaxDepth + 8);
    const struct {
        const char* name;
        QByteArray bytes;
        QString error = {}; // part of the message, when it matters
    } cases[] = {
        {"cut off", teFile().left(700)},
        {"not a property list", "<html><body>hello</body></html>"},
        {"an entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\">]><plist><dict><key>e</key><string>&e;&e;&e;&e;</string>"
         "</dict></plist>"},
        {"snippet type out of range",
         "<plist><dict><key>snippetsTE2</key><array>" + snippet("S", "L", "a", "t", "<key>snippetType</key><integer>9</integer>") +
             "</array></dict></plist>"},
        {"an undeclared prefix around nesting too deep",
         "<plist><dict><key>snippetsTE2</key><array>" +
             snippet("S", "L", "a", "t", "<key>note</key><string><y:c>" + deep + "</y:c></string>") +
             "</array></dict></plist>",
         XMLDepthErrorText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextExpanderFixture fx;
        PhraseFile* f = fx.open("broken.textexpander", c.bytes);
        QString cause;
        EXPECT_FALSE(FileNode::LoadProblem(f->LocalLocation(), &cause).isEmpty());
        EXPECT_TRUE(!cause.isEmpty() && f->LastLoadError().endsWith(cause)) << cause.toStdString();
        EXPECT_EQ(f->BlockReason(), 2);
        EXPECT_FALSE(f->LastLoadError().isEmpty());
        EXPECT_TRUE(f->LastLoadError().contains(c.error)) << f->LastLoadError().toStdString();
        EXPECT_EQ(f->Count(), 0);
        f->Add(NodeType::TEData, "typed after", QString(), true);
        TextExpanderFixture::save(f);
        EXPECT_EQ(readAll(f->LocalLocation()), c.bytes);
    }
}

// The keys the program does not model are written back as the file had
// them, from the key to the end of its value: comments, CDATA, character
// references and odd white space included, in the settings, a group and a
// snippet alike. An entity the file declares itself is written expanded,
// as the saved file declares none.
TEST(TextExpanderFile, UnknownKeysKeepTheirBytes)
{
    const QByteArray kept[] = {
        "<key>appVersion</key>  <!-- by hand -->\n\t<string>4.3 &#x263A; &amp; &lt;b&gt;</string>",
        "<key>sortOrder</key>\n\n\t\t\t<integer>\r\n 4 </integer>",
        "<key>colour</key><string><![CDATA[<red> & \xE2\x82\xAC]]></string>",
        "<key>useCount</key><!-- uses -->\t<integer>17</integer   >",
        "<key>extraInfo</key><dict> <key>notes</key> <string>&#128512; kept</string> </dict>",
        "<key>markup</key><string>a <y:c>b</y:c>&#32;<z:d/></string>",
    };
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist [ <!ENTITY co \"Acme Co\"> ]>\n"
        "<plist version=\"1.0\"><dict>\n\t" + kept[0] + "\n\t<key>company</key><string>&co;</string>\n"
        "\t<key>groupsTE2</key><array><dict><key>name</key><string>Mail \xF0\x9F\x98\x80</string>\n\t\t\t" + kept[1] +
        "<key>uuidString</key><string>G-1</string>" + kept[2] +
        "<key>snippetUUIDs</key><array><string>S-1</string></array></dict></array>\n"
        "\t<key>snippetsTE2</key><array><dict><key>label</key><string>Sig \xF0\x9F\x98\x80</string>" + kept[3] +
        "<key>plainText</key><string>regards</string>" + kept[4] + kept[5] +
        "<key>uuidString</key><string>S-1</string></dict></array>\n</dict></plist>\n";
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("odd.textexpander", file);
    ASSERT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
    EXPECT_EQ(FileNode::LoadProblem(f->LocalLocation()), QString());
    static_cast<Snippet*>(f->FindByUID("S-1"))->SetData("best regards", QString());
    ASSERT_TRUE(TextExpanderFixture::save(f));

    const QByteArray saved = readAll(f->LocalLocation());
    for (const QByteArray& piece : kept)
        EXPECT_EQ(saved.count(piece), 1) << piece.constData() << "\n---\n" << saved.constData();
    EXPECT_FALSE(saved.contains("&co;"));
    EXPECT_TRUE(saved.contains("<key>company</key>\r<string>Acme Co</string>")) << saved.constData();

    // The saved file loads with the edit and saves to the same bytes.
    PhraseFile* again = fx.open("odd.textexpander");
    ASSERT_EQ(again->BlockReason(), 0) << again->LastLoadError().toStdString();
    EXPECT_EQ(static_cast<Snippet*>(again->FindByUID("S-1"))->PlainText(), "best regards");
    ASSERT_TRUE(TextExpanderFixture::save(again));
    EXPECT_EQ(readAll(again->LocalLocation()), saved);
}

// Snippet keys written in another case, and "Plain Text" and "UUID" for the
// text and the uuid: the snippet loads whole into the group that lists it,
// and is saved under the usual keys, each once.
TEST(TextExpanderFile, SnippetKeysInOtherSpellingsLoadAndSaveOnce)
{
    const QByteArray file =
        "<plist version=\"1.0\"><dict><key>groupsTE2</key><array><dict><key>name</key><string>G</string>"
        "<key>uuidString</key><string>G-9</string><key>snippetUUIDs</key><array><string>S-9</string></array></dict>"
        "</array><key>snippetsTE2</key><array><dict><key>LABEL</key><string>Sig</string>"
        "<key>Abbreviation</key><string>sg</string><key>Plain Text</key><string>%key:tab%hi</string>"
        "<key>AbbreviationMode</key><integer>2</integer><key>SNIPPETTYPE</key><integer>1</integer>"
        "<key>ExtraInfo</key><dict><key>RTF</key><string>{\\rtf1 hi}</string></dict>"
        "<key>UUID</key><string>S-9</string></dict></array></dict></plist>";
    TextExpanderFixture fx;
    PhraseFile* f = fx.open("keys.textexpander", file);
    ASSERT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
    EXPECT_EQ(teDump(f), QStringList({"G <group G-9 right=2 paste=1>",
                                      "  Sig [sg] = {#TAB}hi <S-9 case=0 auto=1 view=1 rtf={\\rtf1 hi} ok=1>"}));

    ASSERT_TRUE(TextExpanderFixture::save(f));
    const QByteArray saved = readAll(f->LocalLocation());
    for (const char* key : {"<key>label</key>", "<key>abbreviation</key>", "<key>plainText</key>",
                            "<key>abbreviationMode</key>", "<key>snippetType</key>", "<key>extraInfo</key>"})
        EXPECT_EQ(saved.count(key), 1) << key << "\n---\n" << saved.constData();
    EXPECT_EQ(saved.count("<key>uuidString</key>"), 2) << "the group's and the snippet's";
    EXPECT_EQ(saved.count("<string>S-9</string>"), 2) << "listed by the group and the snippet's own";
    for (const char* gone : {"LABEL", "<key>Abbreviation", "Plain Text", "UUID<", "ExtraInfo", "SNIPPETTYPE"})
        EXPECT_FALSE(saved.contains(gone)) << gone;
}
