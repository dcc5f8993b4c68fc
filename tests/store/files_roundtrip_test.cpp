// Phrase files on disk: round trips, damaged files, failed saves, passwords,
// backups and special files.
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Passwords.h"
#include "store/Phrase.h"
#include "store/StoreContext.h"
#include "foundation/Errors.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>
#include <QFile>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Reads a whole file into a fresh byte array, so the tests can compare disk contents byte for
// byte. The success result of ReadWholeFile is not checked here.
QByteArray readFileBytes(const QString& path)
{
    QByteArray b;
    ReadWholeFile(path, b);
    return b;
}

// Encodes a 4×4 red image as JPEG in memory. The round-trip test compares a loaded picture against
// a second call to this function, so it relies on the same image encoding to the same bytes each
// time.
QByteArray tinyJpeg()
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return b;
}

// A temporary folder plus one root node. The files the tests create hang under that root, and
// their locations point into the temporary folder.
struct RoundtripFixture {
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("tester", "", "");

    // Adds a file node under the root and points location slot 0 at "<name>.wqx" in the temporary
    // folder. Tests that need to read another file call SetLocationText again on the result.
    PhraseFile* newFile(const QString& name)
    {
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, name, QString(), false));
        f->SetLocationText(0, tmp.path(name + ".wqx"));
        return f;
    }

    // A little of every node kind and the options that change what is written.
    static void fill(FileNode* f)
    {
        // The text mixes XML-special characters, quotes, a CRLF line break and non-ASCII letters,
        // so the writer's escaping and UTF-16 output are exercised by the round trip.
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("Hello <world> & \"you\"\r\nline two äöü €", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        p->SetAutotext("hlo");
        p->SetHotkey(0x200 | 'H');
        p->SetCaseSensitive(true);
        // The folder gets non-default info and is inactive. Its children cover a long phrase
        // limited to one application, a separator and a variable, so nested nodes of each kind
        // pass through save and load.
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Sub folder", QString(), true));
        folder->SetInfo("folder info");
        folder->SetActive(false);
        auto* inner = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Inner", QString(), true));
        inner->SetData(QString(500, QChar('x')), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        inner->SetAllowedApps("notepad.exe");
        folder->Add(NodeType::Separator, QString(), QString(), true);
        // A value and an increment that differ from each other, so a swapped or dropped field
        // shows up as a tree difference.
        auto* v = static_cast<Variable*>(folder->Add(NodeType::Variable, "Var", QString(), true));
        v->SetValue(41);
        v->SetIncrement(3);
        // A container with no children must survive the round trip as well.
        f->Add(NodeType::Folder, "Empty folder", QString(), true);
        // The picture and the document bytes go in as streams. The test below expects them to be
        // saved as container members of their own, beside "pwd.xml" and "phrases.wqx".
        auto* pic = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Picture", QString(), true));
        const QByteArray jpg = tinyJpeg();
        const QByteArray doc("document bytes");
        pic->SetDataStream("caption", QString(), QString(), &jpg, nullptr, ".jpg", QString(), QString());
        auto* docPhrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Document", QString(), true));
        docPhrase->SetDataStream(QString(), QString(), QString(), nullptr, &doc, QString(), QString(), QString());
    }

    // Marking the file modified first makes AcceptChanges write even when nothing changed since
    // the last save. The result of AcceptChanges is returned unchanged, so tests can expect
    // success or failure.
    bool save(FileNode* f)
    {
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }
};

} // namespace

TEST(FilesRoundTrip, ContainerLayoutAndEqualTree)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("a");
    RoundtripFixture::fill(f);
    // With caching turned off, the written XML must say "<docache>False</docache>", and the loaded
    // copy must report CanCache() false.
    f->SetCanCache(false);
    ASSERT_FALSE(f->FindPhrase("Picture")->GraphicStream().isEmpty());
    ASSERT_TRUE(fx.save(f));
    EXPECT_FALSE(f->Modified());

    const QByteArray bytes = readFileBytes(f->LocalLocation());
    // Opens the saved bytes with the container password from the current store context. The member
    // order is pinned: the password record first, the phrase XML last.
    auto zip = ZipContainer::Open(bytes, FormatKeys().ContainerPassword);
    EXPECT_EQ(zip->MemberNames().first(), "pwd.xml");
    EXPECT_EQ(zip->MemberNames().last(), "phrases.wqx");
    const QList<QByteArray> comment = zip->Comment().split('\n');
    ASSERT_EQ(comment.size(), 11);
    EXPECT_EQ(comment[0], "2.6.0\r");
    EXPECT_EQ(comment[9], QByteArray::number(f->TotalCount()) + "\r");
    EXPECT_EQ(comment[10], QByteArray::number(f->FolderCount()));

    const QByteArray xml = zip->Extract("phrases.wqx");
    // The member holds exactly the phrase XML the file builds, apart from the
    // save time and the next free id (the save gave the nodes their ids).
    const auto withoutSaveState = [](const QByteArray& b) {
        // The member is UTF-16, so its byte size halved gives the number of code units. For each
        // tag, the first line holding it is removed up to and including its CRLF. For example,
        // "<nextid>7</nextid>\r\n" starting at position at is removed with length indexOf("\r\n",
        // at) + 2 - at. A tag that is absent leaves the text as it is.
        QString t = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
        for (const char* tag : {"<modified>", "<nextid>"}) {
            const qsizetype at = t.indexOf(tag);
            if (at >= 0) t.remove(at, t.indexOf("\r\n", at) + 2 - at);
        }
        return t.toStdString();
    };
    EXPECT_EQ(withoutSaveState(xml), withoutSaveState(f->BuildPhraseXML()));
    // The exact opening bytes: a byte order mark, the declaration, the root element and the
    // minimum version, all encoded as UTF-16.
    QByteArray head;
    XMLAppendUtf16(head, QString(QChar(0xFEFF)) +
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<phrases>\r\n<min_ver>2.6.0</min_ver>\r\n");
    EXPECT_TRUE(xml.startsWith(head));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(xml.constData()), xml.size() / 2);
    EXPECT_TRUE(text.contains("<docache>False</docache>"));
    EXPECT_FALSE(text.contains("<autofind>"));
    // These four elements must be written even though the file set no value for them, while
    // autofind must not appear in the file's own XML at all.
    for (const char* always : {"<nextid>", "<lastedit>", "<username>", "<pwddate>"}) EXPECT_TRUE(text.contains(always)) << always;
    EXPECT_TRUE(text.endsWith("</phrases>\r\n"));
    EXPECT_EQ(FileNode::GetMaxHeaderLength(), 2386);

    // A second file object reads it into an equal tree.
    PhraseFile* g = fx.newFile("b");
    // Points a second file object at the first file's path, so the same bytes are read into a
    // separate tree.
    g->SetLocationText(0, f->LocalLocation());
    g->LoadByLocation();
    EXPECT_EQ(g->BlockReason(), 0);
    EXPECT_EQ(g->Count(), f->Count());
    EXPECT_EQ(g->TotalCount(), f->TotalCount());
    // Equal child XML is the test's measure of an equal tree.
    EXPECT_EQ(g->ChildrenToXML(), f->ChildrenToXML());
    EXPECT_FALSE(g->CanCache());
    // The last-edit user read back is store::systemUserName(), whatever name the root was created
    // with.
    EXPECT_EQ(g->LastEditUser(), store::systemUserName());
    EXPECT_FALSE(g->Modified());
    // Picture and document travel as members between "pwd.xml" and "phrases.wqx".
    EXPECT_EQ(zip->MemberNames().size(), 4) << zip->MemberNames().join(",").toStdString();
    // The picture stream must come back byte for byte, which is why tinyJpeg has to give the same
    // bytes on every call.
    Phrase* pic = g->FindPhrase("Picture");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->GraphicStream(), tinyJpeg());
    ASSERT_NE(g->FindPhrase("Document"), nullptr);
    EXPECT_EQ(g->FindPhrase("Document")->OLEStream(), QByteArray("document bytes"));

    // Plain phrase XML (not a container) reads the same.
    ASSERT_TRUE(WriteFileAtomically(fx.tmp.path("plain.xml"), xml));
    PhraseFile* h = fx.newFile("c");
    h->SetLocationText(0, fx.tmp.path("plain.xml"));
    h->LoadByLocation();
    EXPECT_EQ(h->ChildrenToXML().toStdString(), f->ChildrenToXML().toStdString());
}

TEST(FilesRoundTrip, EmptyFileLoadsEmptyAndIsWrittenAtNextSave)
{
    RoundtripFixture fx;
    // A zero-byte file is not treated as damaged: it loads with block reason 0 and no nodes.
    ASSERT_TRUE(fx.tmp.write("empty.wqx", QByteArray()));
    PhraseFile* f = fx.newFile("empty");
    f->LoadByLocation();
    EXPECT_EQ(f->BlockReason(), 0);
    EXPECT_EQ(f->Count(), 0);
    f->Add(NodeType::Phrase, "new", QString(), true);
    ASSERT_TRUE(fx.save(f));
    // After the first save, the file holds container bytes rather than staying empty.
    EXPECT_TRUE(IsZipData(readFileBytes(f->LocalLocation())));
    // A missing file whose folder is gone is not available.
    PhraseFile* gone = fx.newFile("gone");
    // The folder of this path does not exist. The test pins block reason 12 for this case, which
    // differs from the zero-byte file above.
    gone->SetLocationText(0, fx.tmp.path("no/such/folder/gone.wqx"));
    gone->LoadByLocation();
    EXPECT_EQ(gone->BlockReason(), 12);
}

// A phrase whose text was emptied loads empty, save after save; a phrase of
// an old file without a text element still takes its description as text.
TEST(FilesRoundTrip, EmptiedPhraseLoadsEmptyAndOldFilesKeepTheirDescriptionText)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("a");
    auto* emptied = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Emptied", QString(), true));
    emptied->SetData("was here", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    // The second SetData clears the text. The reload must keep it empty and must not fall back to
    // the description.
    emptied->SetData(QString(), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    auto* kept = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Kept", QString(), true));
    kept->SetData("kept text", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    ASSERT_TRUE(fx.save(f));

    PhraseFile* g = fx.newFile("b");
    g->SetLocationText(0, f->LocalLocation());
    g->LoadByLocation();
    ASSERT_NE(g->FindPhrase("Emptied"), nullptr);
    EXPECT_EQ(g->FindPhrase("Emptied")->PlainText(), QString());
    EXPECT_EQ(g->FindPhrase("Kept")->PlainText(), "kept text");
    // Saved again by the copy that read it, it stays empty.
    ASSERT_TRUE(fx.save(g));
    PhraseFile* h = fx.newFile("c");
    h->SetLocationText(0, f->LocalLocation());
    h->LoadByLocation();
    EXPECT_EQ(h->FindPhrase("Emptied")->PlainText(), QString());

    // The same file as an old writer left it, without the empty element.
    const QByteArray member =
        ZipContainer::Open(readFileBytes(f->LocalLocation()), FormatKeys().ContainerPassword)->Extract("phrases.wqx");
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(member.constData()), member.size() / 2);
    // Exactly one empty text element is expected, the one of "Emptied". Removing it gives the
    // layout an older writer produced for this phrase.
    ASSERT_EQ(text.count("<text></text>\r\n"), 1);
    text.remove("<text></text>\r\n");
    QByteArray old;
    XMLAppendUtf16(old, text);
    ASSERT_TRUE(WriteFileAtomically(fx.tmp.path("old.xml"), old));
    PhraseFile* o = fx.newFile("old");
    o->SetLocationText(0, fx.tmp.path("old.xml"));
    o->LoadByLocation();
    ASSERT_NE(o->FindPhrase("Emptied"), nullptr);
    // Without a text element, the phrase takes its description as text, here the name "Emptied"
    // given to Add.
    EXPECT_EQ(o->FindPhrase("Emptied")->PlainText(), "Emptied");
    EXPECT_EQ(o->FindPhrase("Kept")->PlainText(), "kept text");
}

TEST(FilesRoundTrip, FileEntryInMainFile)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("entry");
    // The test expects this setting to show up in the entry as "<autofind>False</autofind>".
    f->SetDoUDP(false);
    const QString entry = f->GenXMLNode(false);
    EXPECT_TRUE(entry.startsWith("<file><description>"));
    EXPECT_TRUE(entry.contains("<autofind>False</autofind>\r\n"));
    EXPECT_TRUE(entry.contains("<location>"));
    EXPECT_TRUE(entry.endsWith("<cacheloaded>False</cacheloaded>\r\n</file>\r\n"));
    EXPECT_FALSE(entry.contains("<type>"));
    // The export form escapes instead of Base64, without touching other writers.
    const QString escaped = f->GenXMLNode(false, XMLTextMode::Escape);
    EXPECT_TRUE(escaped.contains("<description>entry</description>"));
    EXPECT_FALSE(f->GenXMLNode(false).contains("<description>entry</description>"));
}

// Every access list a user set comes back exactly, on folders and on the file
// itself; lists left empty stay empty (an owner-only folder has no write
// users and must not fall back to "everyone").
TEST(FilesRoundTrip, PermissionsSurviveLoadAndSave)
{
    // The six list fields are passed to SetPermissions in this order after the owner arguments,
    // the same order in which the lists lambda reads them back.
    struct Case {
        const char* name;
        const char *rg, *wg, *rd, *wd, *ru, *wu;
    };
    const Case cases[] = {
        {"owner only", "", "", "", "", "", ""},
        {"readers, no writers", "staff", "", "", "", "ann,bob", ""},
        {"write group only", "", "dev", "", "", "", ""},
        {"write domain only", "", "", "corp", "corp", "", ""},
        {"write users", "", "", "", "", "", "ann"},
    };
    // The owner comes first and is followed by the six lists. Comparing these seven strings checks
    // the owner and every list in one step.
    const auto lists = [](const ContainerNode* f) {
        const AccessLists* p = f->Permissions();
        return QStringList{p->Owner(),       p->ReadGroups(),  p->WriteGroups(), p->ReadDomains(),
                           p->WriteDomains(), p->ReadUsers(),   p->WriteUsers()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoundtripFixture fx;
        PhraseFile* f = fx.newFile("perm");
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Team", QString(), true));
        static_cast<Phrase*>(folder->Add(NodeType::Phrase, "inside", QString(), true))
            ->SetData("text", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        // The same lists go on the file itself and on the folder, so both levels are checked after
        // loading.
        for (ContainerNode* target : {static_cast<ContainerNode*>(f), folder})
            ASSERT_EQ(target->SetPermissions("tester", "", "", c.rg, c.wg, c.rd, c.wd, c.ru, c.wu), ruOK);
        const QStringList set = lists(folder);
        // The owner is the first argument of SetPermissions and must read back as "tester".
        ASSERT_EQ(set.first(), "tester");
        // Readers that start from the open default learn of the empty list.
        if (!*c.wu) {
            // When no write users are set, the folder XML must carry an explicit empty element.
            // Without it, a reader that starts from the open default would grant write access to
            // everyone.
            EXPECT_TRUE(folder->GenXMLNode(true).contains("<writeusers></writeusers>\r\n"));
        }
        ASSERT_TRUE(fx.save(f));

        // Loaded twice, saved in between: the second load sees what the
        // first one wrote back.
        PhraseFile* g = fx.newFile("second");
        g->SetLocationText(0, f->LocalLocation());
        g->LoadByLocation();
        ASSERT_EQ(g->BlockReason(), 0);
        ASSERT_TRUE(fx.save(g));
        PhraseFile* h = fx.newFile("third");
        h->SetLocationText(0, f->LocalLocation());
        h->LoadByLocation();
        ASSERT_EQ(h->BlockReason(), 0);
        for (PhraseFile* loaded : {g, h}) {
            auto* back = loaded->FindFolder("Team", nullptr, false, false);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(lists(back), set);
            EXPECT_EQ(lists(loaded), lists(f));
            EXPECT_EQ(back->Permissions()->IsOwnerOnly(), folder->Permissions()->IsOwnerOnly());
            // Even the owner-only case is not empty, because an owner is always set here.
            EXPECT_FALSE(back->Permissions()->Empty());
        }
        EXPECT_EQ(h->ChildrenToXML().toStdString(), f->ChildrenToXML().toStdString());
    }
}

// The file's own dates: its modification date is read back like every
// node's, and the file-level dates are written in the node date form.
TEST(FilesRoundTrip, FileDatesReadBackInTheNodeDateForm)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("dates");
    f->Add(NodeType::Phrase, "p", QString(), true);
    // The forms cover a tiny exponent, a negative value, a comma as decimal separator, zero and a
    // large exponent. Each is fed in as the text of a read pwddate tag and must be written back
    // character for character.
    const char* const forms[] = {"1E-5", "-2,5E-7", "45123,5", "0", "1E20"};
    for (const char* form : forms) {
        f->OnDataTag("pwddate", form);
        const QByteArray xml = f->BuildPhraseXML();
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(xml.constData()), xml.size() / 2);
        EXPECT_TRUE(text.contains(QStringLiteral("<pwddate>%1</pwddate>").arg(form))) << form;
    }
    ASSERT_TRUE(fx.save(f));
    // The modification date is set after a save and must still be 12345.25 after the next save.
    // The value is exact in binary, so comparing with EXPECT_EQ on a double is reliable.
    f->SetModDate(12345.25);
    f->OnDataTag("pwddate", "1E-5");
    ASSERT_TRUE(fx.save(f));
    ASSERT_EQ(f->ModDate(), 12345.25);

    PhraseFile* g = fx.newFile("second");
    g->SetLocationText(0, f->LocalLocation());
    g->LoadByLocation();
    EXPECT_EQ(g->ModDate(), 12345.25);
    // "1E-5" parses to the same double as the literal 1e-5, so this equality is exact.
    EXPECT_EQ(g->PasswordDate(), 1e-5);
    // Saved again without a change of its own, it keeps the date it read.
    ASSERT_TRUE(fx.save(g));
    PhraseFile* h = fx.newFile("third");
    h->SetLocationText(0, f->LocalLocation());
    h->LoadByLocation();
    EXPECT_EQ(h->ModDate(), 12345.25);
}

TEST(FilesDamaged, ErrorsKeepDiskAndLoadedContent)
{
    RoundtripFixture fx;
    PhraseFile* good = fx.newFile("good");
    RoundtripFixture::fill(good);
    ASSERT_TRUE(fx.save(good));
    const QByteArray goodBytes = readFileBytes(good->LocalLocation());

    // A container sealed with a password other than the program's container password, so the
    // reader cannot open it at all.
    QByteArray otherPassword;
    {
        auto z = ZipContainer::Create("another password");
        z->AddMember("pwd.xml", BuildPwdXml({}));
        z->AddMember("phrases.wqx", "x");
        otherPassword = z->Finish();
    }
    // The right container password, but the XML closes "<a>" with "</b>".
    QByteArray brokenXml;
    {
        QByteArray x;
        XMLAppendUtf16(x, QString(QChar(0xFEFF)) + "<?xml version=\"1.0\"?>\r\n<phrases>\r\n<folder><a>1</b>");
        auto z = ZipContainer::Create(FormatKeys().ContainerPassword);
        z->AddMember("pwd.xml", BuildPwdXml({}));
        z->AddMember("phrases.wqx", x);
        brokenXml = z->Finish();
    }
    QByteArray plainBroken;
    // Bare UTF-16 XML, not in a container, that ends inside an unclosed folder.
    XMLAppendUtf16(plainBroken, QString(QChar(0xFEFF)) + "<?xml version=\"1.0\"?>\r\n<phrases>\r\n<folder>");

    struct Case { const char* name; QByteArray data; int block; };
    // The cases where the container cannot be opened expect block reason 4, and the XML parse
    // failures expect 2.
    const Case cases[] = {
        {"other container password", otherPassword, 4},
        {"truncated zip", goodBytes.left(goodBytes.size() / 2), 4},
        {"broken XML in container", brokenXml, 2},
        {"plain text that is not XML", plainBroken, 2},
    };
    int errors = 0;
    // Counts the error messages shown during the cases. The hook is cleared again after the loop
    // so later tests do not call into this lambda.
    FileStorageUI().ShowError = [&](const QString&, const QString&) { ++errors; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseFile* f = fx.newFile(QString::fromLatin1(c.name).replace(' ', '_'));
        RoundtripFixture::fill(f);
        ASSERT_TRUE(fx.save(f));
        const QString before = f->ChildrenToXML();
        // The damaged bytes replace a file that has just been saved correctly. Refresh then
        // rereads it while the good tree is still in memory.
        ASSERT_TRUE(WriteFileAtomically(f->LocalLocation(), c.data));
        f->Refresh();
        EXPECT_EQ(f->BlockReason(), c.block);
        EXPECT_TRUE(f->IsReadOnly());
        EXPECT_EQ(f->ChildrenToXML(), before); // nothing loaded is lost
        // A blocked file never writes over what is on disk.
        f->SetModified(true);
        f->AcceptChanges(false, false);
        EXPECT_EQ(readFileBytes(f->LocalLocation()), c.data);
    }
    FileStorageUI().ShowError = nullptr;
    EXPECT_GE(errors, 2);
    // The last XML parse message is kept in the store context, and the parse failures among the
    // cases set it.
    EXPECT_TRUE(store::context().lastXmlError.startsWith("XML Parsing Error"));

    // A newer program's container loads, but blocked with reason 1.
    QByteArray newer;
    {
        auto z = ZipContainer::Create(FormatKeys().ContainerPassword);
        // Version lines above this program's 2.6.0. The member holds only a header and footer, so
        // the file has no nodes, yet it still loads blocked.
        z->SetComment("9.0.0\r\n9.0.0");
        z->AddMember("pwd.xml", BuildPwdXml({}));
        QByteArray x;
        XMLAppendUtf16(x, good->GenHeaderXML() + good->GenFooterXML());
        z->AddMember("phrases.wqx", x);
        newer = z->Finish();
    }
    PhraseFile* n = fx.newFile("newer");
    ASSERT_TRUE(WriteFileAtomically(n->LocalLocation(), newer));
    n->LoadByLocation();
    EXPECT_EQ(n->BlockReason(), 1);
}

TEST(FilesSave, FailedSaveKeepsOldFileAndModifiedState)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("s");
    RoundtripFixture::fill(f);
    ASSERT_TRUE(fx.save(f));
    const QByteArray old = readFileBytes(f->LocalLocation());
    // Text that does not compress, so the new file is larger than the old.
    QRandomGenerator rng(7);
    for (int i = 0; i < 200; ++i) {
        QString text;
        for (int k = 0; k < 300; ++k) text += QChar(char16_t(0x21 + rng.bounded(90)));
        static_cast<Phrase*>(f->Add(NodeType::Phrase, QString("more %1").arg(i), QString(), true))
            ->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }

    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim {};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    rlimit small = lim;
    // With the limit at the old size plus 100 bytes, the larger new file cannot be written in
    // full. The limit is restored right after the save, so later tests are not affected.
    small.rlim_cur = static_cast<rlim_t>(old.size() + 100); // the disk fills up half way
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = fx.save(f);
    ::setrlimit(RLIMIT_FSIZE, &lim);

    EXPECT_FALSE(ok);
    EXPECT_TRUE(f->Modified());
    // The failed save must leave the old bytes untouched and the file still marked modified.
    EXPECT_EQ(readFileBytes(f->LocalLocation()), old);
    EXPECT_TRUE(fx.save(f)); // room again: the save goes through
    EXPECT_FALSE(f->Modified());
}

// Open and Save answer with a result and a text naming the file and the
// cause; nothing is thrown out of them.
TEST(FilesBoundary, OpenAndSaveAnswerWithTheCause)
{
    RoundtripFixture fx;
    PhraseFile* good = fx.newFile("good");
    RoundtripFixture::fill(good);
    ASSERT_TRUE(fx.save(good));
    QString error;
    PhraseFile* again = fx.newFile("again");
    again->SetLocationText(0, good->LocalLocation());
    // On success, Open returns true and leaves the error text empty.
    EXPECT_TRUE(again->Open(&error));
    EXPECT_EQ(again->ChildrenToXML(), good->ChildrenToXML());
    EXPECT_TRUE(error.isEmpty());

    QByteArray x;
    XMLAppendUtf16(x, QString(QChar(0xFEFF)) + "<?xml version=\"1.0\"?>\r\n<phrases>\r\n<folder><a>1</b>");
    auto z = ZipContainer::Create(FormatKeys().ContainerPassword);
    z->AddMember("phrases.wqx", x);
    PhraseFile* broken = fx.newFile("broken");
    ASSERT_TRUE(WriteFileAtomically(broken->LocalLocation(), z->Finish()));
    EXPECT_FALSE(broken->Open(&error));
    EXPECT_TRUE(error.startsWith(broken->LocalLocation() + ": phrase XML, line 3")) << qPrintable(error);

    // The folder of the location is a file: nothing can be written there.
    PhraseFile* unwritable = fx.newFile("unwritable");
    // A path below a regular file cannot be created, so Save must fail and say which location was
    // not saved.
    unwritable->SetLocationText(0, good->LocalLocation() + "/inside.wqx");
    unwritable->SetModified(true);
    EXPECT_FALSE(unwritable->Save(false, false, &error));
    EXPECT_EQ(error, "Not saved: " + unwritable->LocalLocation());
}

// A test replaces the store's whole environment in one place, and the
// previous one comes back after it.
TEST(FilesBoundary, ScopedContextReplacesAndRestores)
{
    const QString password = FormatKeys().ContainerPassword;
    // The setting is changed in the current context first, so the scope below can be seen to hide
    // it and then bring it back.
    FileStorageSettings().MaxBackupCount = 5;
    {
        store::ScopedStoreContext ctx;
        // A fresh scoped context starts from the default backup count and not from the 5 set
        // outside it.
        EXPECT_EQ(FileStorageSettings().MaxBackupCount, FileStorageConfig::kDefaultBackupCount);
        ctx.get().formatKeys.ContainerPassword = "other";
        ctx.get().lastXmlError = "from this test";
        EXPECT_EQ(FormatKeys().ContainerPassword, "other");
    }
    EXPECT_EQ(FormatKeys().ContainerPassword, password);
    EXPECT_EQ(FileStorageSettings().MaxBackupCount, 5);
    EXPECT_NE(store::context().lastXmlError, "from this test");
    // Settings live on across tests in the same process, so the default is put back.
    FileStorageSettings().MaxBackupCount = FileStorageConfig::kDefaultBackupCount;
}

TEST(FilesPasswords, SetAskAndRefuse)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("p");
    RoundtripFixture::fill(f);
    ASSERT_TRUE(fx.save(f));
    // With the last argument false, the call is refused and no password is stored.
    EXPECT_FALSE(f->ProcWPDWrite("secret", false, false)); // never asked: refused
    EXPECT_TRUE(f->EncryptedPassword().isEmpty());
    ASSERT_TRUE(f->ProcWPDWrite("secret", false, true));
    // After an accepted set, only a verifier is stored, not the password text.
    EXPECT_TRUE(IsPasswordVerifier(f->EncryptedPassword()));
    EXPECT_TRUE(f->PassEnabled());

    QStringList answers;
    int asked = 0;
    // Hands out the queued answers in order and counts each ask. When the queue is empty it
    // returns false, which acts as Cancel.
    FileStorageUI().AskPassword = [&](const QString&, bool retry, bool, QString& pw, bool& reset) {
        ++asked;
        reset = false;
        if (answers.isEmpty()) return false;
        pw = answers.takeFirst();
        (void)retry;
        return true;
    };
    PhraseFile* g = fx.newFile("p2");
    g->SetLocationText(0, f->LocalLocation());
    g->SetAskForPassword(true);
    // The first answer differs only in letter case. Two asks followed by a clean load show that
    // the wrong case was rejected and the second answer accepted.
    answers = {"SECRET", "secret"};
    g->LoadByLocation();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(g->BlockReason(), 0);
    EXPECT_EQ(g->TotalCount(), f->TotalCount());

    PhraseFile* h = fx.newFile("p3");
    h->SetLocationText(0, f->LocalLocation());
    h->SetAskForPassword(true);
    // With no answers, the first ask cancels: the file is blocked with reason 3 and no nodes are
    // loaded.
    answers.clear(); // Cancel
    h->LoadByLocation();
    EXPECT_EQ(h->BlockReason(), 3);
    EXPECT_EQ(h->Count(), 0);
    FileStorageUI().AskPassword = nullptr;

    // The older recoverable form is still accepted.
    PhraseFile* old = fx.newFile("old");
    {
        auto z = ZipContainer::Create(FormatKeys().ContainerPassword);
        // A password record in the older recoverable encoding, with both flags set. The flags must
        // survive the resave below as OnStart and OnOpen.
        z->AddMember("pwd.xml", BuildPwdXml({EncodeLegacyPassword("legacy"), true, true}));
        QByteArray x;
        XMLAppendUtf16(x, old->GenHeaderXML() + old->GenFooterXML());
        z->AddMember("phrases.wqx", x);
        ASSERT_TRUE(WriteFileAtomically(old->LocalLocation(), z->Finish()));
    }
    FileStorageUI().AskPassword = [&](const QString&, bool, bool, QString& pw, bool&) { pw = "legacy"; return true; };
    old->SetAskForPassword(true);
    old->LoadByLocation();
    EXPECT_EQ(old->BlockReason(), 0);
    // Loaded from the older form, the password is known in plain text.
    EXPECT_EQ(old->Password(), "legacy");
    FileStorageUI().AskPassword = nullptr;
    // The next save replaces the recoverable form by a verifier.
    old->Add(NodeType::Phrase, "x", QString(), true);
    ASSERT_TRUE(fx.save(old));
    PasswordRecord rec;
    ASSERT_TRUE(LoadPassword(*ZipContainer::Open(readFileBytes(old->LocalLocation()), FormatKeys().ContainerPassword), rec));
    EXPECT_TRUE(IsPasswordVerifier(rec.Pwd));
    EXPECT_TRUE(CheckStoredPassword(rec.Pwd, "legacy"));
    EXPECT_TRUE(rec.OnStart && rec.OnOpen);
}

TEST(FilesBackups, NamedTrimmedAndRestored)
{
    RoundtripFixture fx;
    FileStorageSettings().MaxBackupCount = 3;
    FileStorageSettings().BackupRoot = fx.tmp.path("backups");
    PhraseFile* f = fx.newFile("Work");
    QString folder, name, path;
    // The backup folder lies under the backup root in "KestrovaBackup" and ends in "_Local". The
    // file name starts with the file's name and has no path separator or colon.
    f->GetBackupNames(folder, name, path, false);
    EXPECT_TRUE(folder.startsWith(fx.tmp.path("backups/KestrovaBackup/Work_")));
    EXPECT_TRUE(folder.endsWith("_Local"));
    EXPECT_TRUE(name.startsWith("Work_") && name.endsWith(".wqx"));
    EXPECT_FALSE(name.contains('/') || name.contains(':'));

    // Five saves, each adding a phrase. With at most three backups kept, the oldest two must be
    // dropped.
    for (int i = 0; i < 5; ++i) {
        static_cast<Phrase*>(f->Add(NodeType::Phrase, QString("v%1").arg(i), QString(), true))
            ->SetData("t", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        ASSERT_TRUE(fx.save(f));
        QThread::msleep(5); // distinct time stamps in the backup names
    }
    const QStringList backups = f->ListBackups();
    EXPECT_EQ(backups.size(), 3);
    // The newest backup holds the state before the last save: four phrases.
    ASSERT_FALSE(backups.isEmpty());
    // The last listed entry is the newest backup, taken just before the fifth save, so it holds
    // four phrases.
    ASSERT_TRUE(f->RestoreBackupFile(backups.last()));
    EXPECT_EQ(f->Count(), 4);
    EXPECT_EQ(f->ListBackups().size(), 3); // the state before the restore was backed up, the oldest dropped

    // With no backups allowed and no root, BackupCurrentState reports false.
    FileStorageSettings().MaxBackupCount = 0;
    FileStorageSettings().BackupRoot.clear();
    EXPECT_FALSE(f->BackupCurrentState());
}

TEST(FilesBackups, RestoreKeepsTheReplacedFileFirst)
{
    RoundtripFixture fx;
    FileStorageSettings().MaxBackupCount = 5;
    FileStorageSettings().BackupRoot = fx.tmp.path("backups");
    PhraseFile* f = fx.newFile("Work");
    for (int i = 0; i < 2; ++i) {
        f->Add(NodeType::Phrase, QString("v%1").arg(i), QString(), true);
        ASSERT_TRUE(fx.save(f));
        QThread::msleep(5);
    }
    const QStringList before = f->ListBackups();
    ASSERT_FALSE(before.isEmpty());
    // The bytes of the newest backup, which the restore below must put on disk.
    const QByteArray chosen = readFileBytes(f->GetBackupPath() + "/" + before.last());

    // A missing backup changes nothing.
    const QByteArray good = readFileBytes(f->LocalLocation());
    // A name that is not among the backups must fail without touching the file or the backup list.
    EXPECT_FALSE(f->RestoreBackupFile("no such backup.wqx"));
    EXPECT_EQ(readFileBytes(f->LocalLocation()), good);
    EXPECT_EQ(f->ListBackups(), before);

    // The damaged file on disk is kept among the backups before the copy replaces it.
    {
        // The file is damaged directly on disk, behind the file object's back.
        QFile damaged(f->LocalLocation());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("damaged");
    }
    ASSERT_TRUE(f->RestoreBackupFile(before.last()));
    EXPECT_EQ(readFileBytes(f->LocalLocation()), chosen);
    const QStringList after = f->ListBackups();
    // The limit of 5 is not reached, so the list grows by exactly one entry: the replaced file,
    // kept under a "_replaced.wqx" name.
    ASSERT_EQ(after.size(), before.size() + 1);
    const QString kept = after.filter("_replaced.wqx").value(0);
    ASSERT_FALSE(kept.isEmpty()) << after.join(", ").toStdString();
    EXPECT_EQ(readFileBytes(f->GetBackupPath() + "/" + kept), QByteArray("damaged"));
    FileStorageSettings().BackupRoot.clear();
}

TEST(FilesSpecial, SettingsAndItemsAcrossRestart)
{
    testsupport::TempDir tmp;
    const QString clip = tmp.path("clipboard.wqx");
    const QString auto_ = tmp.path("autocorrect.wqx");
    {
        PhraseRoot main("tester", "", "");
        // Special file kind 0. Adding 25 items leaves 20, because each add beyond the cap drops
        // the oldest item.
        SpecialPhraseFile* c = main.CreateSpecialFile(0);
        ASSERT_NE(c, nullptr);
        c->SetLocationText(0, clip);
        EXPECT_EQ(c->ExType(), 0);
        for (int i = 0; i < 25; ++i) c->Add(NodeType::Phrase, QString("clip %1").arg(i), QString(), true);
        EXPECT_EQ(c->Count(), 20); // the oldest went as new ones arrived
        // Lowering the cap trims the items at once. A negative cap is ignored and leaves 5 in
        // place.
        c->SetMaxItemsCount(5);
        EXPECT_EQ(c->Count(), 5);
        c->SetMaxItemsCount(-1);
        EXPECT_EQ(c->MaxItemsCount(), 5);
        c->SetModified(true);
        ASSERT_TRUE(c->SaveFile());

        SpecialPhraseFile* a = main.CreateSpecialFile(2);
        a->SetLocationText(0, auto_);
        // The non-default settings of kind 2 must appear in its XML.
        a->SetClearOnExit(false);
        a->SetMaxItemsCount(9999);
        a->Add(NodeType::Phrase, "teh", QString(), true);
        a->SetModified(true);
        ASSERT_TRUE(a->SaveFile());
        const QByteArray built = a->BuildPhraseXML(); // once: it carries the save time
        const QString xml = QString::fromUtf16(reinterpret_cast<const char16_t*>(built.constData()), built.size() / 2);
        EXPECT_TRUE(xml.contains("<clearonexit>False</clearonexit>"));
        EXPECT_TRUE(xml.contains("<maxcount>9999</maxcount>"));
    }
    // A new root stands for a restart of the program. Kind 0 comes back without its items but
    // keeps its cap, clears on exit and takes its translated default description.
    PhraseRoot main("tester", "", "");
    SpecialPhraseFile* c = main.CreateSpecialFile(0);
    c->SetLocationText(0, clip);
    c->LoadByLocation();
    EXPECT_EQ(c->Count(), 0); // items are not kept
    EXPECT_EQ(c->MaxItemsCount(), 5);
    EXPECT_TRUE(c->ClearOnExit());
    EXPECT_EQ(c->Description(), store::translate(330));
    SpecialPhraseFile* a = main.CreateSpecialFile(2);
    a->SetLocationText(0, auto_);
    a->LoadByLocation();
    // Kind 2 was told not to clear on exit, so its one item and its settings come back.
    EXPECT_EQ(a->Count(), 1);
    EXPECT_FALSE(a->ClearOnExit());
    EXPECT_EQ(a->MaxItemsCount(), 9999);
    // A damaged special file loads empty and stays writable.
    ASSERT_TRUE(WriteFileAtomically(tmp.path("lastused.wqx"), "PKgarbage"));
    // A damaged special file of kind 1 loads with block reason 0 and no items, unlike the phrase
    // files above, which are blocked when damaged.
    SpecialPhraseFile* l = main.CreateSpecialFile(1);
    l->SetLocationText(0, tmp.path("lastused.wqx"));
    l->LoadByLocation();
    EXPECT_EQ(l->BlockReason(), 0);
    EXPECT_EQ(l->Count(), 0);
}

// A special file that keeps its items and cannot be read starts empty; the
// file as it was is kept among its backups under a name that says so, and
// kept there while later saves trim the backups; the user hears of it once.
// Where no copy can be made, nothing is written over the file.
TEST(FilesSpecial, UnreadableFileIsKeptAsideBeforeItIsWrittenOver)
{
    testsupport::TempDir tmp;
    const QString path = tmp.path("autocorrect.wqx");
    QStringList shown;
    FileStorageUI().ShowError = [&](const QString&, const QString& text) { shown << text; };
    // Only two backups are allowed. The kept-aside copy must still be there after four saves, each
    // of which trims the backups.
    FileStorageSettings().MaxBackupCount = 2;
    FileStorageSettings().BackupRoot = tmp.path("backups");
    {
        PhraseRoot main("tester", "", "");
        SpecialPhraseFile* a = main.CreateSpecialFile(2);
        a->SetLocationText(0, path);
        // 300 entries give a file large enough that half of it is a damaged container.
        for (int i = 0; i < 300; ++i) a->Add(NodeType::Phrase, QString("entry %1").arg(i), QString(), true);
        a->SetModified(true);
        ASSERT_TRUE(a->SaveFile());
    }
    const QByteArray whole = readFileBytes(path);
    const QByteArray damaged = whole.left(whole.size() / 2);

    struct Row {
        const char* name;
        bool backupsUsable;
    };
    // The rows run in this order. The second row points the backup root at a regular file, so no
    // backup folder can be made. The root is cleared after the loop.
    for (const Row row : {Row{"kept aside", true}, Row{"no copy can be made", false}}) {
        SCOPED_TRACE(row.name);
        shown.clear();
        ASSERT_TRUE(WriteFileAtomically(path, damaged));
        if (!row.backupsUsable) {
            FileStorageSettings().BackupRoot = tmp.path("a file");
            ASSERT_TRUE(WriteFileAtomically(tmp.path("a file"), "not a folder"));
        }
        PhraseRoot main("tester", "", "");
        SpecialPhraseFile* a = main.CreateSpecialFile(2);
        a->SetLocationText(0, path);
        a->LoadByLocation();
        EXPECT_EQ(a->Count(), 0);
        // Exactly one message is shown, and it names the path. The four saves below must not add
        // another.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(path)) << qPrintable(shown[0]);
        for (int save = 0; save < 4; ++save) {
            a->Add(NodeType::Phrase, QString("new %1").arg(save), QString(), true);
            a->SetModified(true);
            a->SaveFile();
            QThread::msleep(5); // distinct time stamps in the backup names
        }
        EXPECT_EQ(shown.size(), 1) << qPrintable(shown.join('\n'));
        if (!row.backupsUsable) {
            // With no copy possible, the saves must not write over the damaged file.
            EXPECT_EQ(readFileBytes(path), damaged) << "written over without a copy";
            continue;
        }
        // Exactly one kept-aside copy is found, holding the damaged bytes, and the message names
        // where it is.
        const QStringList kept = QDir(a->GetBackupPath()).entryList({"*_unreadable.wqx"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << qPrintable(QDir(a->GetBackupPath()).entryList().join(", "));
        const QString copy = a->GetBackupPath() + "/" + kept[0];
        EXPECT_EQ(readFileBytes(copy), damaged);
        EXPECT_TRUE(shown[0].contains(copy)) << qPrintable(shown[0]);
        // The backup before each save covers it like any phrase file.
        EXPECT_EQ(a->ListBackups().size(), 3) << qPrintable(a->ListBackups().join(", "));
        EXPECT_NE(readFileBytes(path), damaged);
    }
    FileStorageSettings().BackupRoot.clear();
    FileStorageSettings().MaxBackupCount = FileStorageConfig::kDefaultBackupCount;
    FileStorageUI().ShowError = nullptr;
}

TEST(FilesDamaged, MutatedFilesNeverCrashTheReader)
{
    RoundtripFixture fx;
    PhraseFile* f = fx.newFile("m");
    RoundtripFixture::fill(f);
    ASSERT_TRUE(fx.save(f));
    const QByteArray container = readFileBytes(f->LocalLocation());
    const QByteArray xml = ZipContainer::Open(container, FormatKeys().ContainerPassword)->Extract("phrases.wqx");
    // A fixed seed makes the mutations repeatable. 150 variants each of the container and of the
    // bare XML get 1 to 8 random edits.
    QRandomGenerator rng(12345);
    int loaded = 0;
    for (const QByteArray* base : {&container, &xml}) {
        for (int i = 0; i < 150; ++i) {
            QByteArray d = *base;
            const int edits = 1 + rng.bounded(8);
            for (int k = 0; k < edits && !d.isEmpty(); ++k) {
                const int at = rng.bounded(int(d.size()));
                // Each edit overwrites one byte, deletes up to 16 bytes, or inserts a copy of up
                // to 32 bytes taken from elsewhere in the data. Edits stop early if the data
                // becomes empty.
                switch (rng.bounded(3)) {
                case 0: d[at] = char(rng.bounded(256)); break;
                case 1: d.remove(at, 1 + rng.bounded(16)); break;
                default: d.insert(at, d.mid(rng.bounded(int(d.size())), 1 + rng.bounded(32))); break;
                }
            }
            PhraseFile* g = fx.newFile(QString("mut%1").arg(i));
            try {
                // A KestrovaException counts as a clean rejection. Any other exception or a crash
                // fails the test. Each file node is deleted so the root does not keep growing.
                g->ReadFromBytes(d);
                ++loaded;
            } catch (const KestrovaException&) {
            }
            g->Delete(true);
        }
    }
    // The number of variants that still loaded is only reported. No minimum is required.
    SUCCEED() << loaded << " of 300 mutated files still loaded";
}
