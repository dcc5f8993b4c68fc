// What reaches the disk and what is taken from it: files that are not phrase
// files, links and special files at the location, oversized files and
// members, containers written by a standard AES zip writer, and temporaries
// of an interrupted save.
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Passwords.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"
#include "foundation/Errors.h"
#include "tests/store/files_fixture.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <atomic>
#include <memory>
#include <thread>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray utf16(const QString& text)
{
    QByteArray b;
    XMLAppendUtf16(b, text);
    return b;
}

QByteArray containerWith(const QByteArray& phrasesMember, const QString& password = FormatKeys().ContainerPassword)
{
    auto z = ZipContainer::Create(password);
    z->AddMember("pwd.xml", BuildPwdXml({}));
    z->AddMember("phrases.wqx", phrasesMember);
    return z->Finish();
}

mode_t fileType(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

struct Fixture : DiskFixture {
    PhraseFile* newFile(const QString& name, const QString& location = {})
    {
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, name, QString(), false));
        f->SetLocationText(0, location.isEmpty() ? tmp.path(name + ".wqx") : location);
        return f;
    }

    static void addPhrases(FileNode* f, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
            p->SetData(QStringLiteral("Text of phrase %1, with some words in it").arg(i), QString(), QString(), nullptr,
                       nullptr, QString(), QString(), QString());
        }
    }

    // A saved phrase file of `count` phrases; its bytes.
    QByteArray savedFile(const QString& name, int count)
    {
        PhraseFile* f = newFile(name);
        addPhrases(f, count);
        EXPECT_TRUE(save(f));
        return readAll(f->LocalLocation());
    }
};

} // namespace

// Whatever is not a phrase file is refused: the file is blocked and empty,
// the log names the file and the cause, and no save writes over it.
TEST(FilesDiskSafety, DamagedInputIsRefusedAndNeverOverwritten)
{
    Fixture fx;
    QByteArray manyPhrases = fx.savedFile("source", 3000);
    ASSERT_GT(manyPhrases.size(), 10000);
    QByteArray firstBytesDamaged = manyPhrases;
    firstBytesDamaged[0] = 'X';
    firstBytesDamaged[1] = 'Y';
    QByteArray randomBytes(5000, Qt::Uninitialized);
    QRandomGenerator rng(11);
    for (char& c : randomBytes) c = static_cast<char>(rng.bounded(256));
    randomBytes[0] = '\x01';

    const QString decl = QString(QChar(kXMLByteOrderMark)) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    struct Case {
        const char* name;
        QByteArray data;
        int block;
        const char* cause; // part of the logged cause
    };
    const Case cases[] = {
        {"text file", "Dear friend,\nthis is a letter, not a phrase file.\n", 4, "neither a zip container"},
        {"random bytes", randomBytes, 4, "neither a zip container"},
        {"container with first two bytes damaged", firstBytesDamaged, 4, "neither a zip container"},
        {"plain XML without the root element", utf16(decl + "<min_ver>2.6.0</min_ver>\r\n<nextid>5</nextid>\r\n"), 4,
         "root element"},
        {"UTF-8 phrase XML", (decl.mid(1) + "<phrases>\r\n</phrases>\r\n").toUtf8(), 4, "root element"},
        {"container whose member has no root element", containerWith(utf16(decl + "<folder></folder>\r\n")), 4,
         "phrases.wqx"},
        // Entities that would expand to gigabytes: the declaration is refused.
        {"phrase XML with entities",
         utf16(decl + "<!DOCTYPE phrases [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>\r\n"
                      "<phrases>&b;</phrases>\r\n"),
         4, "document type declaration"},
        {"container with entities",
         containerWith(utf16(decl + "<!DOCTYPE phrases [<!ENTITY a \"aaaaaaaaaa\">]>\r\n<phrases>&a;</phrases>\r\n")),
         4, "document type declaration"},
        {"container of another password", containerWith(utf16(decl + "<phrases>\r\n</phrases>\r\n"), "other"), 4,
         "container password"},
        {"container with a tag broken on line 4",
         containerWith(utf16(decl + "<phrases>\r\n<min_ver>2.6.0</min_ver>\r\n<folder><a>1</b>\r\n</phrases>\r\n")),
         2, "line 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx.errors.clear();
        const QString path = fx.tmp.path(QString::fromLatin1(c.name).replace(' ', '_') + ".wqx");
        ASSERT_TRUE(fx.tmp.write(QFileInfo(path).fileName(), c.data));
        PhraseFile* f = fx.newFile("f", path);
        f->LoadByLocation();
        EXPECT_EQ(f->BlockReason(), c.block);
        EXPECT_TRUE(f->IsReadOnly());
        EXPECT_EQ(f->Count(), 0);
        EXPECT_TRUE(f->LastLoadError().startsWith(path)) << f->LastLoadError().toStdString();
        EXPECT_TRUE(f->LastLoadError().contains(c.cause)) << f->LastLoadError().toStdString();
        if (c.block == 4) {
            // The box names the file and the cause the log has.
            ASSERT_EQ(fx.errors.size(), 1);
            EXPECT_TRUE(fx.errors[0].contains(path)) << fx.errors[0].toStdString();
            EXPECT_TRUE(fx.errors[0].contains(c.cause)) << fx.errors[0].toStdString();
        }
        // A change and a save leave the disk file as it was.
        f->Add(NodeType::Phrase, "new", QString(), true);
        Fixture::save(f);
        EXPECT_EQ(readAll(path), c.data);
    }
    // The undamaged file still loads whole.
    PhraseFile* good = fx.newFile("good", fx.tmp.path("source.wqx"));
    good->LoadByLocation();
    EXPECT_EQ(good->BlockReason(), 0);
    EXPECT_EQ(good->Count(), 3000);
    EXPECT_TRUE(good->LastLoadError().isEmpty());
}

// A link to a regular file is saved into its target; anything at the
// location that is not a regular file is refused, by the loader and by the
// writer, and nothing is renamed over it.
TEST(FilesDiskSafety, SavesOnlyToRegularFiles)
{
    Fixture fx;
    const QString target = fx.tmp.path("real.wqx");
    ASSERT_TRUE(fx.tmp.write("real.wqx", "old"));
    ASSERT_TRUE(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    ASSERT_TRUE(QFile::link("real.wqx", fx.tmp.path("link.wqx")));
    QString err;
    ASSERT_TRUE(WriteFileAtomically(fx.tmp.path("link.wqx"), "new", &err)) << err.toStdString();
    EXPECT_EQ(fileType(fx.tmp.path("link.wqx")), S_IFLNK);
    EXPECT_EQ(readAll(target), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(fx.tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"link.wqx", "real.wqx"})); // no temporary left

    // A phrase file behind the link loads and saves the same way.
    PhraseFile* viaLink = fx.newFile("vialink", fx.tmp.path("link.wqx"));
    Fixture::addPhrases(viaLink, 3);
    ASSERT_TRUE(Fixture::save(viaLink));
    EXPECT_EQ(fileType(fx.tmp.path("link.wqx")), S_IFLNK);
    EXPECT_TRUE(IsZipData(readAll(target)));

    ASSERT_EQ(::mkfifo(QFile::encodeName(fx.tmp.path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(fx.tmp.path("folder")));
    struct Case {
        const char* name;
        QString linkTo;
        mode_t type;
    };
    const Case cases[] = {
        {"device", "/dev/null", S_IFCHR},
        {"fifo", fx.tmp.path("fifo"), S_IFIFO},
        {"folder", fx.tmp.path("folder"), S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = fx.tmp.path(QStringLiteral("to_%1.wqx").arg(c.name));
        ASSERT_TRUE(QFile::link(c.linkTo, link));
        err.clear();
        EXPECT_FALSE(WriteFileAtomically(link, "phrases", &err));
        EXPECT_TRUE(err.contains("not a regular file")) << err.toStdString();
        EXPECT_FALSE(WriteFileAtomically(c.linkTo, "phrases"));
        EXPECT_EQ(fileType(c.linkTo), c.type);
        EXPECT_EQ(fileType(link), S_IFLNK);

        // The loader refuses it with a clear message (a FIFO without a
        // writer does not hold it) and the file is blocked.
        fx.errors.clear();
        PhraseFile* f = fx.newFile(c.name, link);
        f->LoadByLocation();
        EXPECT_EQ(f->BlockReason(), 4);
        ASSERT_EQ(fx.errors.size(), 1);
        EXPECT_TRUE(fx.errors[0].contains(link) && fx.errors[0].contains("not a regular file")) << fx.errors[0].toStdString();
        f->Add(NodeType::Phrase, "new", QString(), true);
        Fixture::save(f);
        EXPECT_EQ(fileType(c.linkTo), c.type);
    }
    EXPECT_EQ(readAll("/dev/null"), QByteArray());
}

// Small inputs never take large memory: a member that inflates beyond the
// member limit stops inflating there and is refused, and a file over the size
// limit is refused before it is read whole; members under the limits read
// whatever their compression ratio, and the writer never makes a member or a
// file the reader would refuse.
TEST(FilesDiskSafety, SizeLimits)
{
    Fixture fx;
    // The bomb comes from another zip writer: the program's own refuses to
    // write such a member.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) GTEST_SKIP() << "python3 not installed";
    const auto deflatedZeros = [&](qint64 size) {
        const QString out = fx.tmp.path(QStringLiteral("zeros%1.zip").arg(size));
        QProcess p;
        p.start(python, {"-c", "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    with z.open('bomb', 'w', force_zip64=True) as m:\n"
                               "        left = int(sys.argv[2])\n"
                               "        while left > 0:\n"
                               "            n = min(left, 1 << 20); m.write(bytes(n)); left -= n\n",
                         out, QString::number(size)});
        EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return readAll(out);
    };
    const QByteArray bomb = deflatedZeros(fileformat::kMaxMemberSize + 1);
    ASSERT_LT(bomb.size(), 1 << 20);
    EXPECT_THROW(ZipContainer::Open(bomb, QString())->Extract("bomb"), FileException);
    // Far beyond any ratio a fixed guard could allow, and still read.
    const QByteArray zeros = deflatedZeros(16 << 20);
    ASSERT_LT(zeros.size(), 100000);
    EXPECT_EQ(ZipContainer::Open(zeros, QString())->Extract("bomb").size(), 16 << 20);
    // A format with small members passes a lower limit.
    EXPECT_THROW(ZipContainer::Open(zeros, QString())->Extract("bomb", 1 << 20), FileException);

    auto z = ZipContainer::Create(FormatKeys().ContainerPassword);
    EXPECT_THROW(z->AddMember("big", QByteArray(fileformat::kMaxMemberSize + 1, '\0')), FileException);

    // A sparse file over the limit, reached through a link, as the location.
    const QString big = fx.tmp.path("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(fileformat::kMaxFileSize + 1));
    }
    ASSERT_TRUE(QFile::link(big, fx.tmp.path("big.wqx")));
    QByteArray data;
    QString err;
    EXPECT_FALSE(ReadWholeFile(big, data, &err));
    EXPECT_TRUE(data.isEmpty());
    PhraseFile* f = fx.newFile("big");
    f->LoadByLocation();
    EXPECT_EQ(f->BlockReason(), 4);
    ASSERT_EQ(fx.errors.size(), 1);
    EXPECT_TRUE(fx.errors[0].contains(fx.tmp.path("big.wqx")) && fx.errors[0].contains("256 MB")) << fx.errors[0].toStdString();
    f->Add(NodeType::Phrase, "new", QString(), true);
    Fixture::save(f);
    EXPECT_EQ(QFileInfo(big).size(), fileformat::kMaxFileSize + 1);
    EXPECT_EQ(fileType(fx.tmp.path("big.wqx")), S_IFLNK);
}

// A member's stated size is only a claim: a member that inflates to more or
// fewer bytes than its headers state is refused, never cut short or read
// past its buffer, whichever side of a read chunk the difference falls on.
TEST(FilesDiskSafety, MemberSizeOtherThanStatedIsRefused)
{
    QByteArray data;
    for (int i = 0; data.size() < 200000; ++i) data += QByteArray::number(i * 7919) + ' ';
    auto z = ZipContainer::Create(QString());
    z->AddMember("m", data);
    const QByteArray archive = z->Finish();
    ASSERT_EQ(ZipContainer::Open(archive, QString())->Extract("m"), data);
    // The stated size sits in the local header (offset 22) and in the
    // central directory entry (offset 24); both say the same.
    const qsizetype central = archive.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_TRUE(archive.startsWith(QByteArray("PK\x03\x04", 4)) && central > 0);
    const auto stated = [&](qint64 size) {
        QByteArray b = archive;
        for (qsizetype at : {qsizetype(22), central + 24})
            for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
        return b;
    };
    for (qint64 claim : {qint64(data.size()) - 1, qint64(data.size()) + 1, qint64(65536), qint64(1), qint64(0),
                         qint64(data.size()) * 4}) {
        const auto opened = ZipContainer::Open(stated(claim), QString());
        try {
            opened->Extract("m");
            ADD_FAILURE() << "read with a stated size of " << claim;
        } catch (const FileException& e) {
            EXPECT_TRUE(e.Message().contains("stated size")) << claim << ": " << e.Message().toStdString();
        }
    }
}

// Containers written by 7-Zip with AES members (CRC field 0, the
// authentication code guards the data) load like the program's own; a
// tampered one is refused.
TEST(FilesDiskSafety, ContainersOfStandardAesWritersLoad)
{
    const QString sevenZip = QStandardPaths::findExecutable("7z");
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7z not installed";
    Fixture fx;
    PhraseFile* own = fx.newFile("own");
    Fixture::addPhrases(own, 200);
    ASSERT_TRUE(Fixture::save(own));
    const QString pw = FormatKeys().ContainerPassword;
    auto zip = ZipContainer::Open(readAll(own->LocalLocation()), pw);
    ASSERT_TRUE(QDir().mkdir(fx.tmp.path("members")));
    for (const char* m : {"pwd.xml", "phrases.wqx"}) ASSERT_TRUE(fx.tmp.write(QStringLiteral("members/") + m, zip->Extract(m)));

    for (const char* method : {"AES128", "AES256"}) {
        SCOPED_TRACE(method);
        const QString out = fx.tmp.path(QStringLiteral("7z_%1.wqx").arg(method));
        QProcess p;
        p.setWorkingDirectory(fx.tmp.path("members"));
        p.start(sevenZip, {"a", "-tzip", QStringLiteral("-mem=%1").arg(method), "-p" + pw, out, "pwd.xml", "phrases.wqx"});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();

        PhraseFile* f = fx.newFile(method, out);
        f->LoadByLocation();
        EXPECT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
        EXPECT_EQ(f->ChildrenToXML(), own->ChildrenToXML());

        // One flipped byte inside the phrase member's data fails its
        // authentication code: refused, the file on disk kept.
        QByteArray tampered = readAll(out);
        const qsizetype at = tampered.indexOf("phrases.wqx") + 200;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x5A);
        ASSERT_TRUE(WriteFileAtomically(out, tampered));
        PhraseFile* g = fx.newFile(QStringLiteral("t%1").arg(method), out);
        g->LoadByLocation();
        EXPECT_EQ(g->BlockReason(), 4);
        EXPECT_EQ(readAll(out), tampered);
    }
}

// A save killed before its rename leaves its temporary beside the file; the
// next load removes it, never one a running save still holds, nor files of
// other names.
TEST(FilesDiskSafety, NextLoadRemovesStaleTemporaries)
{
    Fixture fx;
    fx.savedFile("p", 2);
    const QString prefix = SaveTemporaryPrefix(fx.tmp.path("p.wqx"));
    EXPECT_EQ(prefix, fx.tmp.path(".p.wqx.ksave-"));
    const auto make = [&](const QString& path, qint64 ageSeconds) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("complete new content");
        f.close();
        const QDateTime t = QDateTime::currentDateTime().addSecs(-ageSeconds);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
    };
    const QString stale = prefix + "aB3xY9";
    const QString held = prefix + "Held01";
    const QString fresh = prefix + "Fresh1";
    const QString other = prefix + "toolongname";
    const QString otherFile = fx.tmp.path(".q.wqx.ksave-abcdef");
    make(stale, 3600);
    make(held, 3600);
    make(fresh, 0);
    make(other, 3600);
    make(otherFile, 3600);
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    PhraseFile* f = fx.newFile("again", fx.tmp.path("p.wqx"));
    f->LoadByLocation();
    EXPECT_EQ(f->Count(), 2);
    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const QString& kept : {held, fresh, other, otherFile}) EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    ::close(holder);
}

// The program reads back every file it writes: a phrase of 1 MB of ordinary
// repeated text deflates far beyond 100:1 and still loads at the next start.
TEST(FilesDiskSafety, LargeRepetitivePhraseSavesAndLoadsAgain)
{
    Fixture fx;
    PhraseFile* f = fx.newFile("large");
    auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "large", QString(), true));
    QString text;
    while (text.size() < (1 << 20)) text += QStringLiteral("Zeile \u00e4\u00f6\u00fc \u20ac \U0001F600 <&> # ");
    p->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    ASSERT_TRUE(Fixture::save(f));

    PhraseFile* again = fx.newFile("again", f->LocalLocation());
    again->LoadByLocation();
    EXPECT_EQ(again->BlockReason(), 0) << again->LastLoadError().toStdString();
    ASSERT_EQ(again->Count(), 1);
    EXPECT_EQ(static_cast<Phrase*>(again->FirstChild())->PlainText(), text);
    EXPECT_TRUE(fx.errors.isEmpty());
}

// A save never shows the phrases to others, not even for a moment: the
// temporary of a 0600 file is 0600 from its creation (umask 022).
TEST(FilesDiskSafety, SaveTemporaryStartsWithTheFilesMode)
{
    testsupport::TempDir tmp;
    const QString target = tmp.path("private.wqx");
    ASSERT_TRUE(WriteFileAtomically(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    const mode_t oldMask = ::umask(022);

    // Watches the folder and looks at the temporary as soon as it appears,
    // while the save still writes its bytes.
    const int in = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(::inotify_add_watch(in, QFile::encodeName(tmp.path()).constData(), IN_CREATE), 0);
    std::atomic<int> seenMode{-1};
    std::thread watcher([&] {
        alignas(inotify_event) char buf[4096];
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0) return;
        const auto* e = reinterpret_cast<const inotify_event*>(buf);
        struct stat st {};
        const QByteArray path = QFile::encodeName(tmp.path()) + '/' + e->name;
        if (::lstat(path.constData(), &st) == 0) seenMode = int(st.st_mode & 07777);
    });
    EXPECT_TRUE(WriteFileAtomically(target, QByteArray(64 << 20, 'x')));
    watcher.join();
    ::close(in);
    ::umask(oldMask);
    ASSERT_NE(seenMode.load(), -1) << "the temporary was gone before it was seen";
    EXPECT_EQ(seenMode.load(), 0600);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Folder nesting: a file nested up to the limit loads, saves and loads again
// with every level; one nested deeper is refused with a clear error, blocked
// and never overwritten, whatever its depth; the tree takes no folder beyond
// the limit, so the program never writes a file it would refuse.
TEST(FilesDiskSafety, NestingDepthsThroughReaderAndSave)
{
    Fixture fx;
    const auto nestedFile = [&](const QString& name, int depth) {
        PhraseFile* empty = fx.newFile(name + "-empty");
        // Built once: the text carries the save time, so two builds can
        // differ in length.
        const QByteArray built = empty->BuildPhraseXML();
        QString xml = QString::fromUtf16(reinterpret_cast<const char16_t*>(built.constData()) + 1, built.size() / 2 - 1);
        QString nested;
        for (int i = 0; i < depth; ++i) nested += QStringLiteral("<folder><description>RA==</description>\r\n");
        nested += QStringLiteral("<phrase><description>TGVhZg==</description></phrase>\r\n");
        for (int i = 0; i < depth; ++i) nested += QStringLiteral("</folder>\r\n");
        xml.insert(xml.lastIndexOf(QStringLiteral("</phrases>")), nested);
        const QString path = fx.tmp.path(name + ".wqx");
        EXPECT_TRUE(WriteFileAtomically(path, utf16(QString(QChar(kXMLByteOrderMark)) + xml)));
        return path;
    };
    // Folder levels below the file and the leaf phrase at the bottom.
    const auto depthOf = [](ContainerNode* f) {
        int depth = 0;
        for (DataNode* c = f->FirstChild(); c && c->IsContainer(); c = static_cast<ContainerNode*>(c)->FirstChild())
            f = static_cast<ContainerNode*>(c), ++depth;
        return f->FirstChild() && f->FirstChild()->Description() == "Leaf" ? depth : -1;
    };
    const int deepest = kMaxFolderLevel - 1; // the file itself is level 1
    struct Case { int depth; bool loads; };
    for (const Case c : {Case{1, true}, Case{60, true}, Case{deepest, true}, Case{deepest + 1, false},
                         Case{kXMLMaxDepth + 10, false}, Case{30000, false}}) {
        SCOPED_TRACE(c.depth);
        const QString path = nestedFile(QStringLiteral("n%1").arg(c.depth), c.depth);
        const QByteArray before = readAll(path);
        PhraseFile* f = fx.newFile(QStringLiteral("open%1").arg(c.depth), path);
        f->LoadByLocation();
        if (!c.loads) {
            EXPECT_EQ(f->BlockReason(), 2);
            EXPECT_TRUE(f->LastLoadError().contains(XMLDepthErrorText())) << f->LastLoadError().toStdString();
            f->Add(NodeType::Phrase, "new", QString(), true);
            Fixture::save(f);
            EXPECT_EQ(readAll(path), before);
            continue;
        }
        EXPECT_EQ(f->BlockReason(), 0) << f->LastLoadError().toStdString();
        EXPECT_EQ(depthOf(f), c.depth);
        EXPECT_EQ(f->TotalCount(), c.depth + 1);
        EXPECT_EQ(f->FolderCount(), c.depth);
        f->Add(NodeType::Phrase, "new", QString(), true);
        ASSERT_TRUE(Fixture::save(f));
        PhraseFile* again = fx.newFile(QStringLiteral("again%1").arg(c.depth), path);
        again->LoadByLocation();
        EXPECT_EQ(again->BlockReason(), 0) << again->LastLoadError().toStdString();
        EXPECT_EQ(depthOf(again), c.depth);
        EXPECT_EQ(again->TotalCount(), c.depth + 2);
    }

    // The tree itself stops at the limit: no new folder there, and no folder
    // moved in from elsewhere that would reach beyond it.
    PhraseFile* built = fx.newFile("built");
    ContainerNode* f = built;
    while (f->Level() < kMaxFolderLevel) f = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "F", QString(), true));
    EXPECT_EQ(f->Add(NodeType::Folder, "too deep", QString(), true), nullptr);
    EXPECT_NE(f->Add(NodeType::Phrase, "leaf", QString(), true), nullptr);
    auto* two = static_cast<ContainerNode*>(built->Add(NodeType::Folder, "two", QString(), true));
    two->Add(NodeType::Folder, "inner", QString(), true);
    auto* parent = static_cast<ContainerNode*>(f->ParentData());
    EXPECT_FALSE(parent->MoveAfter(parent->LastChild(), two));
    EXPECT_EQ(two->ParentData(), built);
    ASSERT_TRUE(Fixture::save(built));
    PhraseFile* builtAgain = fx.newFile("builtAgain", built->LocalLocation());
    builtAgain->LoadByLocation();
    EXPECT_EQ(builtAgain->BlockReason(), 0) << builtAgain->LastLoadError().toStdString();
    EXPECT_EQ(builtAgain->TotalCount(), built->TotalCount());
}
