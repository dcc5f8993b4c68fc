// Zip container, "pwd.xml" and stored passwords.
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/Passwords.h"
#include "foundation/Errors.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Builds an archive in the layout a save uses: the comment, an optional pwd.xml holding a default
// record, a 1000-byte picture member, then the phrases deflated through a DeflateDevice. Passing
// false for withPwd leaves pwd.xml out, which the LoadPassword test relies on.
QByteArray makeContainer(const QString& password, const QByteArray& phrases, bool withPwd = true)
{
    auto z = ZipContainer::Create(password);
    // Two version strings separated by CRLF; the round-trip test compares these exact bytes.
    z->SetComment("2.6.0\r\n0.1.0");
    if (withPwd) {
        EXPECT_TRUE(SavePassword(*z, PasswordRecord{}));
    }
    z->AddMember("pic_1.jpg", QByteArray(1000, 'p'));
    // Phrases go in as a save writes them: deflated while written.
    DeflateDevice d;
    d.open(QIODevice::WriteOnly);
    d.write(phrases);
    // Finish must succeed before the device is handed to AddDeflatedMember; once it has run,
    // further writes fail, as the many-writes test shows with its -1.
    EXPECT_TRUE(d.Finish());
    z->AddDeflatedMember("phrases.wqx", d);
    return z->Finish();
}

} // namespace

TEST(FilesContainer, WritesMembersInOrderAndReadsBack)
{
    // The same container password is used for writing and opening, so members decrypt.
    const QString pw = FormatKeys().ContainerPassword;
    QByteArray phrases;
    // 5000 repetitions of a 12-byte string give 60000 highly compressible bytes.
    for (int i = 0; i < 5000; ++i) phrases += "phrase text ";
    const QByteArray bytes = makeContainer(pw, phrases);
    ASSERT_TRUE(IsZipData(bytes));

    auto z = ZipContainer::Open(bytes, pw);
    // Member order follows the order of adding, and SavePassword added pwd.xml before the picture.
    EXPECT_EQ(z->MemberNames(), (QStringList{"pwd.xml", "pic_1.jpg", "phrases.wqx"}));
    EXPECT_EQ(z->Comment(), QByteArray("2.6.0\r\n0.1.0"));
    EXPECT_TRUE(z->MemberOpens("phrases.wqx"));
    EXPECT_EQ(z->Extract("phrases.wqx"), phrases);
    EXPECT_EQ(z->Extract("pic_1.jpg"), QByteArray(1000, 'p'));
    // An unknown member name throws rather than returning empty bytes.
    EXPECT_THROW(z->Extract("missing"), FileException);

    // Another password does not open the members.
    auto wrong = ZipContainer::Open(bytes, "other");
    EXPECT_FALSE(wrong->MemberOpens("phrases.wqx"));
    EXPECT_THROW(wrong->Extract("phrases.wqx"), FileException);
    // With the wrong password LoadPassword throws, while a container that has no pwd.xml makes it
    // return false instead.
    EXPECT_THROW(LoadPassword(*wrong, *std::make_unique<PasswordRecord>()), FileException);
}

TEST(FilesContainer, MemberKeepsBytesWhenCallerReusesBuffer)
{
    // The archive reads members only when it is finished: a buffer the caller
    // changes or drops after adding it must not change what is stored.
    const QString pw = FormatKeys().ContainerPassword;
    auto w = ZipContainer::Create(pw);
    QByteArray buf(4000, 'a');
    w->AddMember("first", buf);
    buf.fill('b');
    w->AddMember("second", buf);
    {
        QByteArray temp(3000, 'c');
        w->AddMember("third", temp);
    }
    buf.clear();
    // Every member must hold the bytes it had at the moment it was added, even after the caller's
    // buffer was refilled, destroyed or cleared.
    auto z = ZipContainer::Open(w->Finish(), pw);
    EXPECT_EQ(z->Extract("first"), QByteArray(4000, 'a'));
    EXPECT_EQ(z->Extract("second"), QByteArray(4000, 'b'));
    EXPECT_EQ(z->Extract("third"), QByteArray(3000, 'c'));
}

TEST(FilesContainer, DeflatedMemberFromManyWrites)
{
    // Uneven writes of data that does not compress (the output outgrows its
    // first buffer) and of data that does; empty data makes an empty member.
    QByteArray plain;
    // A fixed seed of 7 gives the same data on every run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    for (int i = 0; i < 300; ++i) {
        // Parts of 1 to 1999 random bytes do not compress; each is followed by a run of i*7 'z'
        // bytes, from 0 up to 2093, which compresses well.
        QByteArray part(static_cast<int>(rng.bounded(1, 2000)), Qt::Uninitialized);
        for (char& c : part) c = static_cast<char>(rng.bounded(256));
        plain += part;
        plain += QByteArray(i * 7, 'z');
    }
    const QString pw = FormatKeys().ContainerPassword;
    auto w = ZipContainer::Create(pw);
    DeflateDevice d;
    d.open(QIODevice::WriteOnly);
    // Writes of 777 bytes cut across the part boundaries, so the device sees uneven pieces.
    for (qsizetype at = 0; at < plain.size(); at += 777) d.write(plain.mid(at, 777));
    ASSERT_TRUE(d.Finish());
    // PlainSize counts the bytes before compression, not the deflated output.
    EXPECT_EQ(d.PlainSize(), plain.size());
    EXPECT_EQ(d.write("late"), -1);
    w->AddDeflatedMember("big", d);
    DeflateDevice empty;
    empty.open(QIODevice::WriteOnly);
    // A device that is finished without any write still yields a valid, empty member.
    ASSERT_TRUE(empty.Finish());
    w->AddDeflatedMember("empty", empty);
    auto z = ZipContainer::Open(w->Finish(), pw);
    EXPECT_EQ(z->Extract("big"), plain);
    EXPECT_EQ(z->Extract("empty"), QByteArray());
}

TEST(FilesContainer, RejectsDamagedData)
{
    const QByteArray good = makeContainer("pw", "x");
    // The cases are empty data, plain text, a zip local-header signature followed by garbage, and
    // the first half of a valid container, which lacks the directory at the end.
    const QByteArray cases[] = {QByteArray(), QByteArray("hello"), QByteArray("PK\x03\x04garbage"), good.left(good.size() / 2)};
    // Here Open itself throws; a wrong password, by contrast, only fails on Extract.
    for (const QByteArray& c : cases) EXPECT_THROW(ZipContainer::Open(c, "pw"), FileException);
}

TEST(FilesContainer, StandardToolsOpenIt)
{
    const QString sevenZip = QStandardPaths::findExecutable("7z");
    // The interoperability check needs the 7z tool and is skipped without it.
    if (sevenZip.isEmpty()) GTEST_SKIP() << "7z not installed";
    testsupport::TempDir tmp;
    const QString pw = FormatKeys().ContainerPassword;
    ASSERT_TRUE(WriteFileAtomically(tmp.path("a.wqx"), makeContainer(pw, "hello phrases")));

    QProcess p;
    // The x command extracts; -y answers every prompt with yes, -p passes the password and -o sets
    // the output folder.
    p.start(sevenZip, {"x", "-y", "-p" + pw, "-o" + tmp.path("out"), tmp.path("a.wqx")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    QFile f(tmp.path("out/phrases.wqx"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("hello phrases"));
    QProcess l;
    l.start(sevenZip, {"l", "-slt", "-p" + pw, tmp.path("a.wqx")});
    ASSERT_TRUE(l.waitForFinished(30000));
    // The technical listing names the encryption method of each member, which must be AES-128.
    EXPECT_TRUE(l.readAllStandardOutput().contains("AES-128"));

    // And a container made by 7z (AES-128 zip) reads here.
    QDir().mkpath(tmp.path("in"));
    ASSERT_TRUE(tmp.write("in/phrases.wqx", "from seven zip"));
    QProcess a;
    a.setWorkingDirectory(tmp.path("in"));
    // The tool runs inside the in folder, so the member is stored as phrases.wqx without a folder
    // prefix.
    a.start(sevenZip, {"a", "-tzip", "-mem=AES128", "-p" + pw, tmp.path("b.wqx"), "phrases.wqx"});
    ASSERT_TRUE(a.waitForFinished(30000));
    ASSERT_EQ(a.exitCode(), 0);
    QByteArray b;
    ASSERT_TRUE(ReadWholeFile(tmp.path("b.wqx"), b));
    EXPECT_EQ(ZipContainer::Open(b, pw)->Extract("phrases.wqx"), QByteArray("from seven zip"));
}

TEST(FilesPasswords, PwdXmlExactBytes)
{
    // A default record writes an empty pwd element and both flags as 0, with CRLF after every
    // line.
    EXPECT_EQ(BuildPwdXml(PasswordRecord{}),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xml>\r\n<pwd></pwd>\r\n"
                         "<pwdonstart>0</pwdonstart>\r\n<pwdonopen>0</pwdonopen>\r\n</xml>\r\n"));
    // A true flag is written as -1, and the password text is stored Base64-encoded.
    PasswordRecord r{"abc", true, false};
    EXPECT_EQ(BuildPwdXml(r),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xml>\r\n<pwd>YWJj</pwd>\r\n"
                         "<pwdonstart>-1</pwdonstart>\r\n<pwdonopen>0</pwdonopen>\r\n</xml>\r\n"));
    PasswordRecord back;
    EXPECT_TRUE(ParsePwdXml(BuildPwdXml(r), back));
    EXPECT_EQ(back.Pwd, "abc");
    EXPECT_TRUE(back.OnStart);
    EXPECT_FALSE(back.OnOpen);
}

TEST(FilesPasswords, LoadPasswordFromContainer)
{
    const QString pw = FormatKeys().ContainerPassword;
    // A verifier is stored instead of the password itself, and it must come back unchanged.
    PasswordRecord rec{MakePasswordVerifier("secret", 1000), false, true};
    auto w = ZipContainer::Create(pw);
    ASSERT_TRUE(SavePassword(*w, rec));
    w->AddMember("phrases.wqx", "x");
    auto z = ZipContainer::Open(w->Finish(), pw);
    PasswordRecord got;
    EXPECT_TRUE(LoadPassword(*z, got));
    EXPECT_EQ(got.Pwd, rec.Pwd);
    EXPECT_TRUE(got.OnOpen);
    EXPECT_TRUE(CheckStoredPassword(got.Pwd, "secret"));

    // No record at all: no password, nothing changed.
    auto noPwd = ZipContainer::Open(makeContainer(pw, "x", false), pw);
    // Every field is set, so that any write by a failed load would show.
    PasswordRecord untouched{"keep", true, true};
    EXPECT_FALSE(LoadPassword(*noPwd, untouched));
    EXPECT_EQ(untouched.Pwd, "keep");
}

TEST(FilesPasswords, VerifierAndOldForm)
{
    const QString v = MakePasswordVerifier("Secret", 1000);
    EXPECT_TRUE(IsPasswordVerifier(v));
    EXPECT_FALSE(v.contains("Secret"));
    // Two verifiers made from the same input differ, so a check has to go through
    // CheckStoredPassword, not string comparison.
    EXPECT_NE(v, MakePasswordVerifier("Secret", 1000)); // salted
    EXPECT_TRUE(CheckStoredPassword(v, "Secret"));
    EXPECT_FALSE(CheckStoredPassword(v, "secret")); // case matters
    EXPECT_FALSE(CheckStoredPassword(v, ""));

    // The legacy form can be decoded back to the password and is not taken for a verifier.
    const QString old = EncodeLegacyPassword("Secret");
    EXPECT_FALSE(IsPasswordVerifier(old));
    EXPECT_EQ(DecodeLegacyPassword(old), "Secret");
    EXPECT_TRUE(CheckStoredPassword(old, "Secret"));
    EXPECT_FALSE(CheckStoredPassword(old, "SECRET"));
    // An empty stored value never accepts anything, not even an empty password.
    EXPECT_FALSE(CheckStoredPassword("", ""));
    // Damaged verifiers never match.
    for (const char* bad : {"$pbkdf2-sha256$", "$pbkdf2-sha256$x$y$z", "$pbkdf2-sha256$1000$$"})
        EXPECT_FALSE(CheckStoredPassword(bad, "Secret")) << bad;
}

TEST(FilesContainer, AtomicWriteKeepsOldFileOnFailure)
{
    testsupport::TempDir tmp;
    const QString path = tmp.path("f.wqx");
    ASSERT_TRUE(WriteFileAtomically(path, "old"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // A newly created file is not writable by others.
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
    // A disk that fills up half way: the file-size limit makes the write
    // fail after some bytes (works for every user, root included).
    QString err;
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // The old limit is saved so that it can be restored right after the write.
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Writing 100000 bytes exceeds the 4096-byte limit; because SIGXFSZ is ignored, the write
        // fails with an error instead of the process being killed.
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = WriteFileAtomically(path, QByteArray(100000, 'n'), &err);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(ok);
    }
    // The failing write must report its cause through err.
    EXPECT_FALSE(err.isEmpty());
    // A folder that does not exist.
    EXPECT_FALSE(WriteFileAtomically(tmp.path("no/such/f.wqx"), "x"));
    // After both failed writes, the file still holds its earlier content.
    QByteArray data;
    ASSERT_TRUE(ReadWholeFile(path, data));
    EXPECT_EQ(data, QByteArray("old"));
}
