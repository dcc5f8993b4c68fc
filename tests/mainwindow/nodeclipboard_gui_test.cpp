// Copy, cut and paste of nodes: the package round trip (also read by 7z
// with the package password), cut/free/paste sequences with a clipboard
// that refuses a write or holds another package by the time of the paste,
// pasting a cut folder below itself, and damaged or hostile packages.
#include "foundation/Errors.h"
#include "mainwindow/Texts.h"
#include "mainwindow/tree/NodeClipboard.h"
#include "mainwindow/tree/NodePackage.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Keeps the last package and text in memory. While busy is set, Put refuses the write and leaves
// both fields as they were. Package ignores its QString* argument and returns whatever package
// holds, so a test can assign package directly to make the clipboard hold some other content by
// the time of a paste.
struct FakeClipboard : INodeClipboardIO {
    QByteArray package;
    QString text;
    bool busy = false;
    bool Put(const QByteArray& p, const QString& t) override
    {
        // The refusal returns before either field is touched, so a package from an earlier Copy
        // survives; the busy-clipboard case relies on this when it pastes b1.
        if (busy) return false;
        package = p;
        text = t;
        return true;
    }
    QByteArray Package(QString*) override { return package; }
};

// root > f1 (A: a1 a2, B: b1, p1), f2 (C)
class NodeClip : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    std::unique_ptr<PhraseTreePanel> panel;
    // Non-owning pointer to the FakeClipboard the panel owns after SetIO; reset() sets it again
    // because the old panel and its clipboard are destroyed.
    FakeClipboard* clip = nullptr;
    PhraseFile *f1 = nullptr, *f2 = nullptr;
    Folder *A = nullptr, *B = nullptr, *C = nullptr;
    DataNode *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *p1 = nullptr;
    QStringList messages;

    void SetUp() override
    {
        // The phrase folder points at the temporary directory before any file is added to the
        // tree.
        main->PhraseFolder = tmp.path();
        f1 = file("f1");
        f2 = file("f2");
        A = folder(f1, "A");
        B = folder(f1, "B");
        p1 = phrase(f1, "p1", "text of p1");
        C = folder(f2, "C");
        a1 = phrase(A, "a1", "text of a1");
        a2 = phrase(A, "a2", "text of a2");
        b1 = phrase(B, "b1", "text of b1");
        panel = std::make_unique<PhraseTreePanel>();
        // Messages are collected rather than shown, and askYesNo and confirmDelete always answer
        // yes, so nothing waits for a user; the tests then check whether messages is empty.
        panel->showMessage = [this](const QString& t) { messages << t; };
        panel->askYesNo = [](const QString&, const QString&) { return true; };
        panel->confirmDelete = [] { return true; };
        auto io = std::make_unique<FakeClipboard>();
        // The raw pointer is taken before the move, because io is empty once its ownership has
        // passed to the clipboard.
        clip = io.get();
        panel->Clipboard()->SetIO(std::move(io));
        panel->SetMainFile(main.get());
        panel->show();
    }
    void TearDown() override
    {
        // The panel was given main.get(), so it is destroyed before the tree it shows is released.
        panel.reset();
        treefixture::release(main);
    }
    PhraseFile* file(const char* name) { return treefixture::addFile(main.get(), name); }
    static Folder* folder(ContainerNode* in, const char* desc) { return treefixture::addFolder(in, desc); }
    static DataNode* phrase(ContainerNode* in, const char* desc, const char* text)
    {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
        p->SetDataStream(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        return p;
    }
    static QStringList names(ContainerNode* f) { return treefixture::names(f); }
    NodeClipboard* nc() { return panel->Clipboard(); }
    // A fresh tree for the next case of a table.
    void reset()
    {
        // TearDown releases main, so main is rebuilt with the same arguments and SetUp restores
        // the tree described above the fixture; messages is cleared here because SetUp does not
        // clear it.
        TearDown();
        messages.clear();
        main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
        SetUp();
    }
    void select(const QList<DataNode*>& items) { panel->SelectItems(items); }
};

TEST_F(NodeClip, PackageRoundTripKeepsTextsOptionsAndPictures)
{
    auto* a1p = static_cast<Phrase*>(a1);
    a1p->SetAutotext(QStringLiteral("sig"));
    a1p->SetCaseSensitive(true);
    a1p->SetAutoPaste(false);
    a1p->SetDataStream(QStringLiteral("Zeile 1\nÄ ünd 😀"), QStringLiteral("{\\rtf1 r}"), QStringLiteral("<b>h</b>"),
                       nullptr, nullptr, QString(), QString(), QString());
    auto* a2p = static_cast<Phrase*>(a2);
    // Four leading bytes and 300 filler bytes, 304 in all; after SetDataStream the picture must
    // come back byte for byte.
    const QByteArray jpg = QByteArray::fromHex("ffd8ffe0") + QByteArray(300, 'x');
    a2p->SetDataStream(QStringLiteral("caption"), QString(), QString(), &jpg, nullptr, QStringLiteral(".jpg"), QString(), QString());
    ASSERT_EQ(a2p->GraphicStream(), jpg);
    folder(A, "inner");

    select({A, p1});
    ASSERT_TRUE(nc()->Copy());
    // The text written next to the package holds a1's text and then p1's, joined by a line break;
    // a2's caption does not appear in it.
    EXPECT_EQ(clip->text.toStdString(), QStringLiteral("Zeile 1\nÄ ünd 😀\ntext of p1").toStdString());

    panel->SelectOnly(C);
    // With folder C selected, the copies go into C in selection order, and Paste returns the
    // top-level nodes it inserted.
    const QList<DataNode*> added = nc()->Paste();
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(names(C), (QStringList{"A", "p1"}));
    auto* copyA = static_cast<ContainerNode*>(added[0]);
    EXPECT_EQ(names(copyA), (QStringList{"a1", "a2", "inner"}));
    auto* c1 = static_cast<Phrase*>(copyA->FirstChild());
    // The first child of the copied folder is a new object with the same content as a1.
    EXPECT_NE(c1, a1p);
    EXPECT_EQ(c1->GetPlainText(false), a1p->GetPlainText(false));
    EXPECT_EQ(c1->StoredRichText(), a1p->StoredRichText());
    EXPECT_EQ(c1->StoredHTMLText(), a1p->StoredHTMLText());
    EXPECT_EQ(c1->Autotext(), QStringLiteral("sig"));
    EXPECT_TRUE(c1->CaseSensitive());
    EXPECT_FALSE(c1->AutoPaste());
    // The next sibling of the a1 copy is the a2 copy; its picture bytes survived the package.
    EXPECT_EQ(static_cast<Phrase*>(c1->NextData())->GraphicStream(), jpg);
    EXPECT_EQ(c1->ParentFile(), f2);
    // The copies are selected, the originals untouched.
    EXPECT_EQ(panel->SelectedItems(), added);
    EXPECT_EQ(names(f1), (QStringList{"A", "B", "p1"}));

    // Pasting on a phrase puts the copies right after it.
    panel->SelectOnly(a1);
    // The clipboard still holds the package built from A and p1, so the copy of A can go inside A
    // itself. The copies land right after a1, which gives a1, A, p1, a2, inner.
    const QList<DataNode*> again = nc()->Paste();
    EXPECT_EQ(names(A), (QStringList{"a1", "A", "p1", "a2", "inner"}));
    EXPECT_EQ(panel->SelectedItems(), again);
}

TEST_F(NodeClip, SevenZipListsAndTestsThePackage)
{
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    // The test is skipped when no 7z executable can be found on the path.
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7z not installed";
    // The package is built directly, without the clipboard, and written out as a zip file.
    const QByteArray bytes = nodepackage::Build({A}, nodepackage::NewToken());
    ASSERT_TRUE(tmp.write(QStringLiteral("p.zip"), bytes));
    // 7z takes the password attached to the -p switch, with no space between them.
    const QString pwd = QStringLiteral("-p") + FormatKeys().PackagePassword;
    QProcess z;
    // The t command tests the archive, which needs each member decrypted and checked; exit code 0
    // means it passed.
    z.start(sevenZip, {QStringLiteral("t"), pwd, tmp.path(QStringLiteral("p.zip"))});
    ASSERT_TRUE(z.waitForFinished(30000));
    EXPECT_EQ(z.exitCode(), 0) << z.readAll().toStdString();
    // The l -slt listing prints one Path line per member and names the method used, which shows
    // the member name and the AES-128 encryption.
    z.start(sevenZip, {QStringLiteral("l"), QStringLiteral("-slt"), pwd, tmp.path(QStringLiteral("p.zip"))});
    ASSERT_TRUE(z.waitForFinished(30000));
    const QString listing = QString::fromUtf8(z.readAll());
    EXPECT_TRUE(listing.contains(QStringLiteral("Path = phrases.wqx"))) << listing.toStdString();
    EXPECT_TRUE(listing.contains(QStringLiteral("AES-128"))) << listing.toStdString();
    // The e -so command extracts the member to standard output.
    z.start(sevenZip, {QStringLiteral("e"), QStringLiteral("-so"), pwd, tmp.path(QStringLiteral("p.zip"))});
    ASSERT_TRUE(z.waitForFinished(30000));
    const QByteArray xml = z.readAllStandardOutput();
    ASSERT_TRUE(xml.startsWith("\xff\xfe"));
    // The two BOM bytes are skipped, and the rest is halved to get a count of UTF-16 units; for
    // example, 10 output bytes give 4 characters.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(xml.constData() + 2), (xml.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("<phrases>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<folder>")));
}

TEST_F(NodeClip, CutPasteSequences)
{
    // Each case gives the child names of f1, A and C expected after run, and whether any message
    // should have been shown.
    struct Case {
        const char* what;
        std::function<void()> run;
        QStringList f1, A, C;
        bool message;
    };
    const std::vector<Case> cases = {
        {"cut and paste moves",
         [&] {
             select({a1});
             nc()->Cut();
             panel->SelectOnly(C);
             // C is in f2, another file, so a1 leaves A and a copy of it appears in C.
             nc()->Paste();
         },
         {"A", "B", "p1"}, {"a2"}, {"a1"}, false},
        {"cut then copy ends the cut",
         [&] {
             select({a1});
             nc()->Cut();
             select({b1});
             // Copy replaces the cut's package with b1's, so the paste inserts b1 and a1 stays in
             // A.
             nc()->Copy();
             panel->SelectOnly(C);
             nc()->Paste();
         },
         {"A", "B", "p1"}, {"a1", "a2"}, {"b1"}, false},
        {"a busy clipboard keeps the older package and deletes nothing",
         [&] {
             select({b1});
             nc()->Copy();
             clip->busy = true;
             select({a1, a2});
             // Cut fails on the busy clipboard and no cut is started, so the later paste inserts
             // b1 from the earlier Copy and deletes nothing.
             EXPECT_FALSE(nc()->Cut());
             EXPECT_FALSE(nc()->IsCutting());
             panel->SelectOnly(C);
             nc()->Paste();
         },
         {"A", "B", "p1"}, {"a1", "a2"}, {"b1"}, true},
        {"another program replaced the package",
         [&] {
             select({a1});
             nc()->Cut();
             // A package with a new token no longer matches the cut, so the paste inserts b1 with
             // a message and a1 stays in A.
             clip->package = nodepackage::Build({b1}, nodepackage::NewToken());
             panel->SelectOnly(C);
             nc()->Paste();
         },
         {"A", "B", "p1"}, {"a1", "a2"}, {"b1"}, true},
        {"a freed cut item leaves the cut list",
         [&] {
             select({a1, a2});
             nc()->Cut();
             A->DeleteChild(a1);
             // Freeing a1 removes it from the cut list. The package written at cut time still
             // holds a1 and a2, so C receives both while A ends up empty.
             EXPECT_EQ(nc()->CutList(), QList<DataNode*>{a2});
             panel->SelectOnly(C);
             nc()->Paste();
         },
         {"A", "B", "p1"}, {}, {"a1", "a2"}, false},
        {"a cut folder is not pasted into itself or below",
         [&] {
             select({A});
             nc()->Cut();
             panel->SelectOnly(A);
             EXPECT_TRUE(nc()->Paste().isEmpty());
             panel->SelectOnly(a2);
             EXPECT_TRUE(nc()->Paste().isEmpty());
             // Pasting onto A or onto a2 inside it inserts nothing, and the cut stays active.
             EXPECT_TRUE(nc()->IsCutting());
         },
         {"A", "B", "p1"}, {"a1", "a2"}, {}, true},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh tree and an empty message list.
        reset();
        c.run();
        EXPECT_EQ(names(f1), c.f1) << c.what;
        EXPECT_EQ(names(A), c.A) << c.what;
        EXPECT_EQ(names(C), c.C) << c.what;
        EXPECT_EQ(!messages.isEmpty(), c.message) << c.what << ": " << messages.join(QLatin1Char('|')).toStdString();
        // Once the cut has ended, no node may be left on the cut list.
        if (!nc()->IsCutting()) {
            EXPECT_TRUE(nc()->CutList().isEmpty()) << c.what;
        }
    }
}

// Within one phrase file a cut and paste moves the items, as a drag does:
// the same nodes with their IDs and dates, so that a merge with another
// copy's version sees a move. A paste onto one of the cut items keeps
// their order; a paste into another file still copies.
TEST_F(NodeClip, CutAndPasteWithinOneFileMovesTheItems)
{
    // The ID and creation date are recorded so the test can show that a move keeps the same node.
    const int id = a1->ID();
    const double created = a1->CreateDate();
    select({a1, a2});
    ASSERT_TRUE(nc()->Cut());
    panel->SelectOnly(B);
    const QList<DataNode*> moved = nc()->Paste();
    // Paste returns the original pointers, not copies, so within f1 the items were moved.
    EXPECT_EQ(moved, (QList<DataNode*>{a1, a2}));
    EXPECT_EQ(names(B), (QStringList{"b1", "a1", "a2"}));
    EXPECT_TRUE(names(A).isEmpty());
    EXPECT_EQ(a1->RawID(), id);
    EXPECT_EQ(a1->CreateDate(), created);
    EXPECT_EQ(static_cast<Phrase*>(a1)->GetPlainText(false), QStringLiteral("text of a1"));
    EXPECT_FALSE(nc()->IsCutting());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // Pasted onto one of them: they stay together, in their order.
    select({b1, a1});
    ASSERT_TRUE(nc()->Cut());
    panel->SelectOnly(a1);
    // Pasting onto a1, one of the cut items, keeps b1 and a1 together in their order, and B is
    // unchanged.
    EXPECT_EQ(nc()->Paste(), (QList<DataNode*>{b1, a1}));
    EXPECT_EQ(names(B), (QStringList{"b1", "a1", "a2"}));

    // Into another file: copies, the originals gone.
    select({a2});
    ASSERT_TRUE(nc()->Cut());
    panel->SelectOnly(C);
    const QList<DataNode*> copies = nc()->Paste();
    ASSERT_EQ(copies.size(), 1);
    // In f2 the pasted node is a new object, and the cut a2 is then removed from B.
    EXPECT_NE(copies[0], a2);
    EXPECT_EQ(names(C), QStringList{"a2"});
    EXPECT_EQ(names(B), (QStringList{"b1", "a1"}));
}

TEST_F(NodeClip, DamagedOrHostilePackagesInsertNothing)
{
    // Builds a zip encrypted with the given password that holds a single phrases.wqx member.
    auto container = [](const QString& password, const QByteArray& member) {
        auto z = ZipContainer::Create(password);
        z->AddMember(QStringLiteral("phrases.wqx"), member);
        return z->Finish();
    };
    // Writes the FF FE byte order mark followed by the raw UTF-16 units, two bytes per unit; "ab"
    // gives 6 bytes.
    auto utf16 = [](const QString& s) {
        QByteArray b("\xff\xfe", 2);
        b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        return b;
    };
    const QByteArray goodXml = utf16(QStringLiteral("<phrases><phrase><description>eA==</description></phrase></phrases>"));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"no zip", QByteArray("hello")},
        {"another password", container(QStringLiteral("other"), goodXml)},
        {"damaged XML", container(FormatKeys().PackagePassword, utf16(QStringLiteral("<phrases><phrase><description>")))},
        {"a member of zeros", container(FormatKeys().PackagePassword, QByteArray(20 << 20, '\0'))},
        {"too large", QByteArray("PK") + QByteArray(nodepackage::kMaxPackageSize, 'x')},
    };
    for (const auto& c : cases) {
        // Cleared for each case so exactly one message per rejected package can be counted.
        messages.clear();
        clip->package = c.bytes;
        panel->SelectOnly(C);
        EXPECT_TRUE(nc()->Paste().isEmpty()) << c.what;
        EXPECT_EQ(names(C), QStringList()) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        // Each rejection message begins with the same text, MwText(2854).
        EXPECT_TRUE(messages[0].startsWith(MwText(2854))) << c.what << ": " << messages[0].toStdString();
    }
    // The good package goes in (the fixture's XML is the reader's form).
    clip->package = container(FormatKeys().PackagePassword, goodXml);
    // C is still selected from the loop; the well-formed package inserts one node.
    EXPECT_EQ(nc()->Paste().size(), 1);
}

} // namespace

// A copy cancelled half way takes back what it had inserted: the target
// folder is as before, whenever the cancel comes.
TEST_F(NodeClip, CancelledInsertLeavesTheTargetAsItWas)
{
    // A package read from bytes built from A and B.
    const nodepackage::Package pkg = nodepackage::Read(nodepackage::Build({A, B}, nodepackage::NewToken()));
    int total = 0;
    // The callback never cancels, because ++total < 0 stays false, so both folders go in; total
    // counts the calls.
    EXPECT_TRUE(nodepackage::Insert(pkg, C, nullptr, [&] { return ++total < 0; }).size() == 2);
    // There are 5 calls for 5 nodes: A, a1, a2, B and b1.
    ASSERT_EQ(total, 5) << "asked at every node";
    // The two inserted copies are removed so that C is empty again.
    for (DataNode* d : QList<DataNode*>{C->FirstChild(), C->LastChild()}) d->Delete(false);
    ASSERT_EQ(names(C), QStringList());
    // The cancel comes at call 1, 2, 3 or 5; total / 2 is 2.
    for (int after : {0, 1, total / 2, total - 1}) {
        SCOPED_TRACE(after);
        int asked = 0;
        // With after set to 2, the callback answers false, false, then true on the third call;
        // Insert returns nothing and C keeps no partial copy.
        EXPECT_TRUE(nodepackage::Insert(pkg, C, nullptr, [&] { return asked++ >= after; }).isEmpty());
        EXPECT_EQ(names(C), QStringList());
        EXPECT_EQ(names(A), (QStringList{"a1", "a2"})) << "the source stays";
    }
}
