// The phrase tree: children, counters, moves, sorting, searching, numbers
// and the XML forms of the nodes.
#include "model_fakes.h"

#include "foundation/Errors.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"

#include <QBuffer>
#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets its own PhraseFile, created with null for its three pointer arguments. services
// lives as long as the test, so tests can set values on it such as services.clock.now.
class ModelTree : public ::testing::Test {
protected:
    FakeServices services;
    std::unique_ptr<PhraseFile> file{new PhraseFile(nullptr, nullptr, nullptr, QStringLiteral("f"), QString())};

    // Appends at the end of the container. The cast relies on Add creating a Phrase for
    // NodeType::Phrase.
    Phrase* phrase(ContainerNode* in, const char* desc)
    {
        return static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
    }
    Folder* folder(ContainerNode* in, const char* desc)
    {
        return static_cast<Folder*>(in->Add(NodeType::Folder, QString::fromUtf8(desc), QString(), false));
    }
    // Walks NextData from the first child, so the list shows the sibling order that moves and
    // sorts leave behind.
    static QStringList order(ContainerNode* f)
    {
        QStringList r;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) r << c->Description();
        return r;
    }
    // Reads phrase XML into a container through its element handlers.
    static void parseInto(ContainerNode* root, const QString& xml)
    {
        // Wraps the fragment in a root element with CRLF line ends, like generated XML, and passes
        // each tag to the container's OnTag, which creates the child nodes the tags describe.
        XMLParseText(QStringLiteral("<root>\r\n") + xml + QStringLiteral("</root>\r\n"),
                     [root](PXMLTag t) { root->OnTag(t); }, {});
    }
};

} // namespace

// The counters cover the whole subtree: a, sub and inner are 3 folders, and with p1 and p2 the
// total is 5.
TEST_F(ModelTree, CountersFollowRemoveAndDelete)
{
    Folder* a = folder(file.get(), "a");
    Folder* sub = folder(a, "sub");
    phrase(sub, "p1");
    folder(sub, "inner");
    phrase(sub, "p2");
    EXPECT_EQ(file->FolderCount(), 3);
    EXPECT_EQ(file->TotalCount(), 5);

    // Remove detaches the subtree without freeing it and takes its counts off every ancestor. The
    // test then owns sub, and the unique_ptr frees it if an assertion ends the test early.
    ASSERT_EQ(a->Remove(sub), sub);
    std::unique_ptr<Folder> owned(sub);
    EXPECT_EQ(a->FolderCount(), 0);
    EXPECT_EQ(a->TotalCount(), 0);
    EXPECT_EQ(file->FolderCount(), 1);
    EXPECT_EQ(file->TotalCount(), 1);
    EXPECT_EQ(a->Count(), 0);
    EXPECT_EQ(a->FirstChild(), nullptr);

    // release hands ownership back to the tree, and all four nodes of the subtree count toward the
    // file's totals again.
    ASSERT_TRUE(a->InsertAfter(nullptr, owned.release(), false));
    EXPECT_EQ(file->TotalCount(), 5);
    // DeleteChild unlinks and frees the subtree, so the counters drop just as they did after
    // Remove.
    a->DeleteChild(sub);
    EXPECT_EQ(file->FolderCount(), 1);
    EXPECT_EQ(file->TotalCount(), 1);
}

TEST_F(ModelTree, InsertRefusesForeignNeighboursAndCycles)
{
    Folder* a = folder(file.get(), "a");
    Folder* b = folder(a, "b");
    Phrase* inB = phrase(b, "x");
    Phrase* loose = new Phrase(nullptr, file.get(), nullptr, QStringLiteral("loose"), QString());
    // The neighbour is a child of b, not of a, so both inserts are refused and loose stays outside
    // the tree, still owned and deleted by the test.
    EXPECT_FALSE(a->InsertAfter(inB, loose, false)) << "Prev belongs to another folder";
    EXPECT_FALSE(a->InsertBefore(inB, loose, false));
    EXPECT_EQ(a->Count(), 1);
    delete loose;

    // A folder never goes into itself or below itself.
    EXPECT_FALSE(b->MoveAfter(nullptr, a));
    EXPECT_FALSE(b->MoveAfter(nullptr, b));
    EXPECT_FALSE(a->InsertAfter(nullptr, a, false));
    EXPECT_EQ(b->ParentData(), a);
    EXPECT_EQ(file->TotalCount(), 3);

    // A legal move keeps the counters right.
    EXPECT_TRUE(file->MoveAfter(a, b));
    EXPECT_EQ(b->ParentData(), file.get());
    EXPECT_EQ(a->TotalCount(), 0);
    EXPECT_EQ(file->TotalCount(), 3);
    EXPECT_EQ(order(file.get()), (QStringList{"a", "b"}));
}

// The results show ascending order with folders ahead of phrases and names compared without case,
// the whole order reversed for descending, and method 1 putting equal lengths in ascending order
// (all three names have length 1).
TEST_F(ModelTree, Sort)
{
    struct Case {
        const char* name;
        SortDirection dir;
        SortMethod mode;
        QStringList expect;
    };
    const Case cases[] = {
        {"ascending", 0, 0, {"z", "A", "b"}},
        {"descending", 1, 0, {"b", "A", "z"}},
        {"by length", 0, 1, {"z", "A", "b"}},
    };
    for (const Case& c : cases) {
        Folder* f = folder(file.get(), "f");
        phrase(f, "b");
        folder(f, "z");
        phrase(f, "A");
        // After sorting, the sibling links must be closed at both ends, which the two checks below
        // confirm in every case.
        f->Sort(c.dir, false, 0, c.mode);
        EXPECT_EQ(order(f), c.expect) << c.name;
        EXPECT_EQ(f->FirstChild()->PrevData(), nullptr);
        EXPECT_EQ(f->LastChild()->NextData(), nullptr);
        // Deleting the folder lets each case start again from the same three children in a new
        // folder.
        file->DeleteChild(f);
    }
    // Distinct lengths show method 1 ordering by length: a (1), bb (2), ccc (3).
    Folder* f = folder(file.get(), "len");
    phrase(f, "ccc");
    phrase(f, "a");
    phrase(f, "bb");
    f->Sort(0, false, 0, 1);
    EXPECT_EQ(order(f), (QStringList{"a", "bb", "ccc"}));
}

TEST_F(ModelTree, Searching)
{
    Folder* a = folder(file.get(), "a");
    phrase(a, "Hello");
    Folder* b = folder(a, "b");
    Phrase* deep = phrase(b, "deep");
    EXPECT_NE(a->FindPhrase(QStringLiteral("HELLO")), nullptr);
    QList<DataNode*> res;
    // FindDescription finds nothing for HELLO, unlike FindPhrase. Its result also counts entries
    // already in res, so a missing name returns true once res holds a.
    EXPECT_FALSE(a->FindDescription(QStringLiteral("HELLO"), res));
    res << a;
    EXPECT_TRUE(a->FindDescription(QStringLiteral("nothing"), res)) << "earlier entries count";
    // a's last child is b, and b's last child is deep.
    EXPECT_EQ(a->BottomChild(), deep);
    EXPECT_EQ(file->FindFolder(QStringLiteral("b"), nullptr, false, false), b);
    EXPECT_EQ(file->FindAnyPhrase()->Description(), QStringLiteral("Hello"));
}

// A node made by Add has no number yet (RawID -1). The first ID() call gives it 2 in this fresh
// file without marking the file modified or changing its mod date, and FindByID finds it under
// that number.
TEST_F(ModelTree, NumbersAreGivenOnFirstUseWithoutAChange)
{
    Phrase* p = phrase(file.get(), "p");
    file->SetModified(false);
    // The clock is moved so that any date written during numbering would differ from mod.
    services.clock.now = 46000;
    const double mod = p->ModDate();
    EXPECT_EQ(p->RawID(), -1);
    EXPECT_EQ(p->ID(), 2);
    EXPECT_EQ(p->ID(), 2);
    EXPECT_FALSE(file->Modified());
    EXPECT_EQ(p->ModDate(), mod);
    EXPECT_EQ(file->FindByID(2), p);
    EXPECT_EQ(phrase(file.get(), "q")->ID(), 3);
}

TEST_F(ModelTree, NumbersReadFromAFileAreChecked)
{
    struct Case {
        const char* id;
        bool keeps;
    };
    Phrase* first = phrase(file.get(), "first");
    first->OnDataTag(QStringLiteral("id"), QStringLiteral("7"));
    ASSERT_EQ(first->RawID(), 7);
    // Each listed id is refused: 7 is already taken by first, while -3, x and INT_MAX are invalid.
    // Only 100 is kept. A refused node still gets a number of 2 or more from ID() that the file
    // finds.
    const Case cases[] = {{"7", false}, {"-3", false}, {"x", false}, {"2147483647", false}, {"100", true}};
    for (const Case& c : cases) {
        Phrase* p = phrase(file.get(), "p");
        p->OnDataTag(QStringLiteral("id"), QString::fromLatin1(c.id));
        EXPECT_EQ(p->RawID() == QString::fromLatin1(c.id).toInt(), c.keeps) << c.id;
        const int given = p->ID();
        EXPECT_GE(given, 2) << c.id;
        EXPECT_EQ(file->FindByID(given), p) << c.id;
    }
    EXPECT_EQ(file->FindByID(7), first);
}

TEST_F(ModelTree, NextNumberNeverOverflows)
{
    // A kept number of INT_MAX - 1 does not push new numbers above it: the next nodes get 2 and 3,
    // so numbering does not run past INT_MAX.
    Phrase* big = phrase(file.get(), "big");
    big->OnDataTag(QStringLiteral("id"), QString::number(INT_MAX - 1));
    ASSERT_EQ(big->RawID(), INT_MAX - 1);
    Phrase* next = phrase(file.get(), "next");
    EXPECT_EQ(next->ID(), 2);
    EXPECT_EQ(phrase(file.get(), "third")->ID(), 3);
}

// Whitespace is trimmed from both ends. An empty description falls back to a default text that
// differs between phrase and folder, and a file keeps its own text whatever is set.
TEST_F(ModelTree, DescriptionDefaultsAndTrimming)
{
    Phrase* p = phrase(file.get(), "p");
    p->SetDescription(QStringLiteral("  x\t"));
    EXPECT_EQ(p->Description(), QStringLiteral("x"));
    p->SetDescription(QString());
    EXPECT_EQ(p->Description(), QStringLiteral("T1002")) << "rich-text view mode";
    Folder* f = folder(file.get(), "f");
    f->SetDescription(QString());
    EXPECT_EQ(f->Description(), QStringLiteral("T1005"));
    file->SetDescription(QStringLiteral("anything"));
    EXPECT_EQ(file->Description(), QStringLiteral("T2976"));
}

// The path joins the descriptions from the file down to the parent after "Path: ". A long one is
// cut from the front and marked with "...", keeping the last 126 characters of the 200-character
// name.
TEST_F(ModelTree, DataPath)
{
    Folder* a = folder(file.get(), "a");
    Folder* b = folder(a, "b");
    Phrase* p = phrase(b, "p");
    EXPECT_EQ(p->GetDataPath(QStringLiteral("/")), QStringLiteral("Path: f/a/b"));
    b->SetDescription(QString(200, QLatin1Char('x')));
    const QString path = p->GetDataPath(QStringLiteral("/"));
    EXPECT_EQ(path, QStringLiteral("Path: ...") + QString(126, QLatin1Char('x')));
}

// Each element sits on its own CRLF-ended line, with strings encoded and dates written with a
// comma as the decimal sign. The id element shows 2 because writing gives the phrase its first
// number.
TEST_F(ModelTree, PhraseXmlForm)
{
    Phrase* p = phrase(file.get(), "abc");
    p->SetDataStream(QStringLiteral("x"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    p->SetViewMode(1);
    p->SetAutotext(QStringLiteral("abc"));
    p->SetCreateDate(45000.5);
    p->SetModDate(45000.25);
    EXPECT_EQ(p->GenXMLNode(true),
              QStringLiteral("<phrase><autotext>YWJj</autotext>\r\n"
                             "<timingtype>0</timingtype>\r\n"
                             "<id>2</id>\r\n"
                             "<createdate>45000,5</createdate>\r\n"
                             "<modified>45000,25</modified>\r\n"
                             "<description>YWJj</description>\r\n"
                             "<text>eA==</text>\r\n"
                             "</phrase>\r\n"));
}

TEST_F(ModelTree, VariableAndSeparatorXmlForms)
{
    auto* v = static_cast<Variable*>(file->Add(NodeType::Variable, QStringLiteral("v"), QString(), false));
    v->SetValue(5);
    v->SetIncrement(2);
    v->SetModDate(45000.5);
    v->SetColor(255);
    EXPECT_EQ(v->GenXMLNode(true),
              QStringLiteral("<variable><timingtype>0</timingtype>\r\n"
                             "<id>2</id>\r\n"
                             "<createdate>45000,5</createdate>\r\n"
                             "<modified>45000,5</modified>\r\n"
                             "<description>dg==</description>\r\n"
                             "<icolor>255</icolor>\r\n"
                             "<value>5</value>\r\n"
                             "<increment>2</increment>\r\n"
                             "</variable>\r\n"));
    // The separator's id 3 follows v's 2, because numbers are handed out in order of first use.
    auto* s = file->Add(NodeType::Separator, QString(), QString(), false);
    EXPECT_EQ(s->GenXMLNode(true),
              QStringLiteral("<separator><id>3</id>\r\n"
                             "<createdate>45000,5</createdate>\r\n"
                             "<modified>45000,5</modified>\r\n"
                             "<description></description>\r\n"
                             "</separator>\r\n"));
}

// Folder options are written before the common elements. SaveToStream writes the same text as
// UTF-16, which the check turns back into a QString at two bytes per character.
TEST_F(ModelTree, FolderOptionsXmlForm)
{
    Folder* f = folder(file.get(), "d");
    f->SetSilent(true);
    f->SetCanExport(false);
    f->SetHideSubitems(true);
    f->SetInfo(QStringLiteral("abc"));
    f->SetModDate(45000.5);
    QString expected = QStringLiteral("<folder><silent>True</silent>\r\n"
                                      "<ce>False</ce>\r\n"
                                      "<hidesubs>True</hidesubs>\r\n"
                                      "<info>YWJj</info>\r\n"
                                      "<timingtype>0</timingtype>\r\n"
                                      "<id>2</id>\r\n"
                                      "<createdate>45000,5</createdate>\r\n"
                                      "<modified>45000,5</modified>\r\n"
                                      "<description>ZA==</description>\r\n"
                                      "</folder>\r\n");
    EXPECT_EQ(f->GenXMLNode(true), expected);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    f->SaveToStream(&buf, true);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2),
              expected);
}

// Writing the folder again after reading it back gives the same text, so every written element is
// read back, including the '&' text, rich text, hotkey, the separator and the negative variable
// value.
TEST_F(ModelTree, RoundTripThroughTheReader)
{
    Folder* src = folder(file.get(), "src");
    Folder* sub = folder(src, "sub");
    sub->SetLeftTextAdd(QStringLiteral("<"));
    sub->SetActive(false);
    Phrase* p = phrase(sub, "p");
    p->SetDataStream(QStringLiteral("plain & more"), QStringLiteral("{\\rtf1 x}"), QString(), nullptr,
                     nullptr, QString(), QString(), QString());
    p->SetHotkey(0x241);
    p->SetLeftAutoCharsMode(10);
    p->SetLeftChars(QStringLiteral("#\t#9\r\n"));
    p->SetAllowedApps(QStringLiteral("Notepad.exe"));
    src->Add(NodeType::Separator, QStringLiteral("sep"), QString(), false);
    auto* v = static_cast<Variable*>(src->Add(NodeType::Variable, QStringLiteral("v"), QString(), false));
    v->SetValue(-4);

    PhraseFile other(nullptr, nullptr, nullptr, QStringLiteral("o"), QString());
    parseInto(&other, src->GenXMLNode(true));
    auto* dst = static_cast<Folder*>(other.FirstChild());
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->GenXMLNode(true), src->GenXMLNode(true));
    auto* dsub = static_cast<Folder*>(dst->FirstChild());
    EXPECT_FALSE(dsub->Active());
    auto* dp = static_cast<Phrase*>(dsub->FirstChild());
    EXPECT_EQ(dp->PlainText(), QStringLiteral("plain & more"));
    EXPECT_EQ(dp->LeftChars(), QStringLiteral("#\t#9\r\n")) << "'#' survives the escaping";
    EXPECT_EQ(dp->Hotkey(), 0x241);
    // Allowed application names come back in lower case.
    EXPECT_EQ(dp->AllowedApps(), QStringLiteral("notepad.exe"));
    // The read node keeps the number p was written with, so the other file finds it under the same
    // id.
    EXPECT_EQ(other.FindByID(p->ID()), dp);
    EXPECT_EQ(other.TotalCount(), file->TotalCount());
}

TEST_F(ModelTree, ReadingOldAndDamagedElements)
{
    // An old phrase without "text" takes its description; bad numbers fall
    // back; a view mode out of range is an error.
    Folder* root = folder(file.get(), "root");
    parseInto(root, QStringLiteral("<phrase><description>aGk=</description>\r\n"
                                   "<icolor>blue</icolor>\r\n"
                                   "<createdate>40000,5</createdate>\r\n"
                                   "<modified>never</modified>\r\n"
                                   "<replace>maybe</replace>\r\n<remchar>maybe</remchar>\r\n"
                                   "</phrase>\r\n"));
    auto* p = static_cast<Phrase*>(root->FirstChild());
    ASSERT_NE(p, nullptr);
    // With no text element, the plain text is taken from the description.
    EXPECT_EQ(p->PlainText(), QStringLiteral("hi"));
    EXPECT_EQ(p->Color(), clMenuColor);
    // The unreadable modified date falls back to the create date, and the unreadable colour to
    // clMenuColor.
    EXPECT_EQ(p->ModDate(), 40000.5);
    EXPECT_TRUE(p->ReplaceAutotext());
    EXPECT_FALSE(p->RemoveExecChar());
    // Out-of-range view mode and timing type throw KestrovaException instead of falling back.
    EXPECT_THROW(p->OnDataTag(QStringLiteral("viewmode"), QStringLiteral("9")), KestrovaException);
    EXPECT_THROW(p->OnDataTag(QStringLiteral("timingtype"), QStringLiteral("2")), KestrovaException);
}

TEST_F(ModelTree, SnippetKeepsPlainTextEqualToItsDescription)
{
    file->SetHasUIDTable(true);
    auto* s = static_cast<Snippet*>(file->Add(NodeType::TEData, QStringLiteral("same"), QString(), false));
    s->SetData(QStringLiteral("same"), QStringLiteral("{\\rtf1 same}"));
    const QString xml = s->GenXMLNode(true);
    // The snippet writes view mode 0 and is read back as an ordinary Phrase with both texts kept.
    EXPECT_TRUE(xml.contains(QStringLiteral("<viewmode>0</viewmode>")));
    Folder* root = folder(file.get(), "root");
    parseInto(root, xml);
    auto* p = static_cast<Phrase*>(root->FirstChild());
    ASSERT_EQ(p->DataType(), NodeType::Phrase);
    EXPECT_EQ(p->PlainText(), QStringLiteral("same"));
    EXPECT_EQ(p->StoredRichText(), QStringLiteral("{\\rtf1 same}"));

    // Its uuid is made once and found in the file's table; moving it to
    // another file drops it from the old table.
    const QString uuid = s->UUID();
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(s->UUID(), uuid);
    EXPECT_EQ(file->FindByUID(uuid), s);
    PhraseFile other(nullptr, nullptr, nullptr, QStringLiteral("o"), QString());
    // After the move the old table holds no entry for the uuid, and the node then reports a
    // different one.
    ASSERT_EQ(file->Remove(s), s);
    ASSERT_TRUE(other.InsertAfter(nullptr, s, false));
    EXPECT_EQ(file->FindByUID(uuid), nullptr);
    EXPECT_NE(s->UUID(), uuid);
}

// Groups and snippets keep one uuid each in the file's table: a new uuid
// replaces the old entry, and a deleted node leaves no entry behind.
TEST_F(ModelTree, TextExpanderUuidsFollowTheFileTable)
{
    file->SetHasUIDTable(true);
    for (const NodeTypeId type : {NodeType::TEGroup, NodeType::TEData}) {
        // Labels failures with the node type, because the loop runs the same steps for groups and
        // snippets.
        SCOPED_TRACE(static_cast<int>(type));
        DataNode* node = file->Add(type, QStringLiteral("te"), QString(), false);
        const QString made = node->UUID();
        EXPECT_EQ(file->FindByUID(made), node);
        node->SetUUID(QStringLiteral("given"));
        EXPECT_EQ(file->FindByUID(made), nullptr);
        EXPECT_EQ(file->FindByUID(QStringLiteral("given")), node);
        ASSERT_EQ(file->Remove(node), node);
        delete node;
        EXPECT_EQ(file->FindByUID(QStringLiteral("given")), nullptr);
    }
}

TEST_F(ModelTree, SkippedSeparatorsAndPastePos)
{
    Folder* root = folder(file.get(), "root");
    // The flag is read while parsing, so the separator is dropped. It is reset at once because the
    // settings are shared with later tests.
    CurrentStoreSettings().ImportSkipSeparators = true;
    parseInto(root, QStringLiteral("<separator><description>eA==</description>\r\n</separator>\r\n"));
    CurrentStoreSettings().ImportSkipSeparators = false;
    EXPECT_EQ(root->Count(), 0);
    parseInto(root, QStringLiteral("<folder><pastepos>2</pastepos>\r\n<optimize>True</optimize>\r\n"
                                   "<ce>maybe</ce>\r\n<silent>maybe</silent>\r\n"
                                   "<doshortcuts>False</doshortcuts>\r\n<doautotext>True</doautotext>\r\n"
                                   "</folder>\r\n"));
    auto* f = static_cast<Folder*>(root->FirstChild());
    ASSERT_NE(f, nullptr);
    // pastepos 2 sets the left auto-chars mode to 2 while the right mode reads 1. Unreadable ce
    // and silent values leave CanExport true and Silent false.
    EXPECT_EQ(f->LeftAutoCharsMode(), 2);
    EXPECT_EQ(f->RightAutoCharsMode(), 1);
    EXPECT_TRUE(f->Optimize());
    EXPECT_TRUE(f->CanExport());
    EXPECT_FALSE(f->Silent());
    EXPECT_TRUE(f->Active());
}

TEST_F(ModelTree, FolderSettingsPassToNewItems)
{
    Folder* f = folder(file.get(), "f");
    f->SetRightAutoCharsMode(7);
    f->SetAutoPaste(false);
    f->SetAllowedApps(QStringLiteral("a.exe"));
    f->SetLeftTextAdd(QStringLiteral("L"));
    f->SetRightTextAdd(QStringLiteral("R"));
    // With the last argument true, new items take the folder's options: the right mode, auto paste
    // and allowed apps pass from f through g to p. The added texts nest with the outer folder
    // outside, so x becomes LlxrR.
    Folder* g = static_cast<Folder*>(f->InsertNew(nullptr, NodeType::Folder, QStringLiteral("g"), QString(), true));
    g->SetLeftTextAdd(QStringLiteral("l"));
    g->SetRightTextAdd(QStringLiteral("r"));
    auto* p = static_cast<Phrase*>(g->InsertNew(nullptr, NodeType::Phrase, QStringLiteral("p"), QString(), true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->RightAutoCharsMode(), 7);
    EXPECT_FALSE(p->AutoPaste());
    EXPECT_EQ(p->AllowedApps(), QStringLiteral("a.exe"));
    p->SetDataStream(QStringLiteral("x"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    EXPECT_EQ(p->PlainText(true), QStringLiteral("LlxrR"));

    // Old files: the inheritance flags copy options down once.
    Folder* old = folder(file.get(), "old");
    Phrase* child = phrase(old, "c");
    // inheritao on an old folder makes ProcOldInheritance copy its right mode 9 down to the child.
    old->OnDataTag(QStringLiteral("inheritao"), QStringLiteral("True"));
    old->OnDataTag(QStringLiteral("amoderight"), QStringLiteral("9"));
    old->ProcOldInheritance();
    EXPECT_EQ(child->RightAutoCharsMode(), 9);

    // Own characters go down as the folder has them: its own, or none (the
    // child's own ones give way to the defaults).
    CurrentStoreSettings().DefaultLeftChars = QStringLiteral("(");
    Folder* chars = folder(file.get(), "chars");
    Phrase* a = phrase(chars, "a");
    a->SetLeftAutoCharsMode(10);
    a->SetLeftChars(QStringLiteral("#"));
    // Mode 10 goes down with the folder's own characters. While the folder has none, the child's
    // '#' gives way to the default '('.
    chars->OnDataTag(QStringLiteral("inheritao"), QStringLiteral("True"));
    chars->OnDataTag(QStringLiteral("amodeleft"), QStringLiteral("10"));
    chars->ProcOldInheritance();
    EXPECT_EQ(a->LeftChars(), QStringLiteral("(")) << "the folder has no own characters";
    chars->SetLeftChars(QStringLiteral("[<"));
    chars->ProcOldInheritance();
    EXPECT_EQ(a->LeftChars(), QStringLiteral("[<"));
    EXPECT_EQ(chars->LeftChars(), QStringLiteral("[<"));
    // The shared default is cleared so later tests do not see it.
    CurrentStoreSettings().DefaultLeftChars.clear();
}

TEST_F(ModelTree, ForcedReadOnlyFolder)
{
    Folder* f = folder(file.get(), "f");
    Phrase* p = phrase(f, "p");
    (void)p;
    // The forced flag makes InsertNew return null and CheckCanSort return false, even though the
    // folder already holds a phrase.
    f->SetForceReadOnly(true);
    EXPECT_EQ(f->InsertNew(nullptr, NodeType::Phrase, QStringLiteral("n"), QString(), true), nullptr);
    EXPECT_FALSE(f->CheckCanSort());
}
