#include "foundation/Errors.h"
#include "foundation/StringParsing.h"

#include <gtest/gtest.h>

TEST(AppList, ParseAndWriteBack)
{
    const QString text = R"(winword.exe "Doc 1" "Say ""hi"""|notepad.exe)";
    AppList l;
    ParseAppList(text, l);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].Exe, "winword.exe");
    EXPECT_EQ(l[0].Titles, (QStringList{"Doc 1", "Say \"hi\""}));
    EXPECT_EQ(l[1].Exe, "notepad.exe");
    EXPECT_FALSE(l[1].HasTitles);
    EXPECT_EQ(AppListToStr(l), text);
    FreeAppList(l);
    EXPECT_TRUE(l.isEmpty());
}

TEST(AppList, EntriesTable)
{
    struct Case { QString entry, exe; QStringList titles; };
    const Case cases[] = {
        // Linux programs have no extension: the name ends at ' "'.
        {R"(gedit "Untitled" "x")", "gedit", {"Untitled", "x"}},
        {"/usr/bin/kate", "/usr/bin/kate", {}},
        // Extensions in capitals are found too.
        {R"(A.EXE "t")", "A.EXE", {"t"}},
        {R"("x" "y")", "", {"x", "y"}},
        {R"(my app.exe "t")", "my app.exe", {"t"}},
    };
    for (const Case& c : cases) {
        AppList l;
        ParseAppList(c.entry, l);
        ASSERT_EQ(l.size(), 1) << c.entry.toStdString();
        EXPECT_EQ(l[0].Exe, c.exe) << c.entry.toStdString();
        EXPECT_EQ(l[0].Titles, c.titles) << c.entry.toStdString();
    }
}

TEST(AppList, LaterTitlesDroppedAndNamesIgnoreCase)
{
    AppList l;
    ParseAppList(R"(a.exe "x"|A.EXE "y"|b)", l);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].Titles, QStringList{"x"});
    EXPECT_EQ(IndexOfApp(l, "B"), 1);
    ParseAppList("", l);
    EXPECT_EQ(l.size(), 2);
}

TEST(AppList, QuotesAndClosing)
{
    SplitResult items;
    EXPECT_EQ(SplitQuoted(R"("a" junk "b""c" "open)", items), 3);
    EXPECT_EQ(items, (QStringList{"a", "b\"c", "open"}));
    EXPECT_EQ(FindClosingQuote(R"(ab"" c" d)", 1), 7);
    EXPECT_EQ(FindClosingQuote("abc", 1), 0);
    EXPECT_EQ(FindClosingQuote("abc", 9), 0);
    EXPECT_EQ(AppTitlesToStr({}), "");
}

TEST(FileNames, SanitizeAndChangeExt)
{
    EXPECT_EQ(SanitizeFileName(R"(a:b|c\d/e?f*g"h)"), "a-b-c_d_efgh");
    EXPECT_EQ(SanitizeFileName(QString(100, 'x')).size(), 65);
    EXPECT_EQ(SanitizeFileName(".."), "_");
    EXPECT_EQ(SanitizeFileName("a\nb"), "ab");

    EXPECT_EQ(ChangeFileNameExt(R"(C:\data\list.old)", "phrases", "db", false, true), R"(C:\data\list.db)");
    EXPECT_EQ(ChangeFileNameExt(R"(C:\data\)", "phrases", "db", false, true), R"(C:\data\phrases.db)");
    EXPECT_EQ(ChangeFileNameExt("/home/u/list.DB", "p", "db", false, true), "/home/u/list.DB");
    EXPECT_EQ(ChangeFileNameExt("/home/u/list", "p", "wqx", false, true), "/home/u/list.wqx");
    EXPECT_EQ(ChangeFileNameExt("/home/u/list.x", "p", "wqx", true, true), "/home/u/p.wqx");
    EXPECT_EQ(ChangeFileNameExt("C:", "p", "wqx", true, true), "C:p");
    EXPECT_THROW(ChangeFileNameExt("C:name", "phrases", "db", false, false), KestrovaException);
}

TEST(Urls, SchemesAndSegments)
{
    EXPECT_EQ(AddUrlScheme("example.com/a"), "http://example.com/a");
    EXPECT_EQ(AddUrlScheme("HTTPS://example.com"), "HTTPS://example.com");
    EXPECT_EQ(AddUrlScheme("ftp://h"), "ftp://h");
    EXPECT_EQ(ExtractUrlFileName("http://h/a/b.wqx"), "b.wqx");
    EXPECT_EQ(ExtractUrlLastSegment("plain"), "plain");
    EXPECT_EQ(ExtractUrlPath("http://h/a/b.wqx"), "http://h/a");
    EXPECT_EQ(ExtractUrlPath("plain"), "");
    EXPECT_EQ(StripFtpScheme("FTP://h/x"), "h/x");
    EXPECT_EQ(TextAfterAt("u@h@x"), "h@x");
    EXPECT_EQ(TextAfterAt("h"), "h");
}

TEST(Urls, FtpSpecTable)
{
    struct Case { QString spec, host, user, pwd, path; quint16 port; bool pasv; };
    const Case cases[] = {
        {"PASV ftp://me:secret@host/dir/f.wqx", "host", "me", "secret", "dir/f.wqx", 21, true},
        {"host", "host", "anonymous", "", "", 21, false},
        {"host/dir/file.wqx:2121", "host", "anonymous", "", "dir/file.wqx", 2121, false},
        {"host:2121/dir/f.wqx", "host", "anonymous", "", "dir/f.wqx", 2121, false},
        {"me:p@ss@host:21/f.wqx", "host", "me", "p@ss", "f.wqx", 21, false},
        {"host/dir/a@b.wqx", "host", "anonymous", "", "dir/a@b.wqx", 21, false},
        {"me@host:2100", "host", "me", "", "", 2100, false},
        {"pasv host:abc/x", "host", "anonymous", "", "x", 21, true},
        // A password of any characters is taken out whole, up to the last
        // "@" before the host: a "/" in it too.
        {"ftp://u:p/w@h/f.wqx", "h", "u", "p/w", "f.wqx", 21, false},
        {"ftp://u:p%2Fw@h/f.wqx", "h", "u", "p%2Fw", "f.wqx", 21, false},
        {"ftp://u:p@w@h/f.wqx", "h", "u", "p@w", "f.wqx", 21, false},
        {"ftp://u:p#?@h/f.wqx", "h", "u", "p#?", "f.wqx", 21, false},
        {"ftp://team:Sl/ash-S3cret@host:2121/team.wqx", "host", "team", "Sl/ash-S3cret", "team.wqx", 2121, false},
        {"ftp://u:a/b@c/d@h/f.wqx", "h", "u", "a/b@c/d", "f.wqx", 21, false},
        // A port before the first "/" makes it a host, and "@" in the path stays there.
        {"host:2121/dir/a@b.wqx", "host", "anonymous", "", "dir/a@b.wqx", 2121, false},
        // The password runs to the last "@" a host and the path follow,
        // whatever it holds: an "@" and a "/", digits that look like a port.
        {"u:p@ss/w@h/f.wqx", "h", "u", "p@ss/w", "f.wqx", 21, false},
        {"ftp://team:p@ss/W0rd-S3c@host/team.wqx", "host", "team", "p@ss/W0rd-S3c", "team.wqx", 21, false},
        {"u:2024/x@h/f.wqx", "h", "u", "2024/x", "f.wqx", 21, false},
        {"u:12/34@h:2121/f.wqx", "h", "u", "12/34", "f.wqx", 2121, false},
        {"host/dir/a@b/c.wqx", "host", "anonymous", "", "dir/a@b/c.wqx", 21, false},
        {u8"u:p\u00e4/\u00df@h/f.wqx", "h", "u", u8"p\u00e4/\u00df", "f.wqx", 21, false},
    };
    for (const Case& c : cases) {
        QString host, user, pwd, path;
        quint16 port = 0;
        bool pasv = false;
        ParseFtpSpec(c.spec, host, user, pwd, path, port, pasv);
        const std::string s = c.spec.toStdString();
        EXPECT_EQ(host, c.host) << s;
        EXPECT_EQ(user, c.user) << s;
        EXPECT_EQ(pwd, c.pwd) << s;
        EXPECT_EQ(path, c.path) << s;
        EXPECT_EQ(port, c.port) << s;
        EXPECT_EQ(pasv, c.pasv) << s;
        // Without its password a location still names the same account and file.
        QString removed;
        const QString kept = FtpSpecWithoutPassword(c.spec, &removed);
        EXPECT_EQ(removed, c.pwd) << s;
        EXPECT_FALSE(!c.pwd.isEmpty() && kept.contains(c.pwd)) << s;
        ParseFtpSpec(kept, host, user, pwd, path, port, pasv);
        EXPECT_EQ(QStringList({host, user, pwd, path}), QStringList({c.host, c.user, QString(), c.path})) << s;
        EXPECT_EQ(port, c.port) << s;
        EXPECT_EQ(FtpSecretName(kept), FtpSecretName(c.spec)) << s;
    }
    QString h, u, p, path;
    quint16 port;
    bool pasv;
    EXPECT_THROW(ParseFtpSpec("host:70000", h, u, p, path, port, pasv), KestrovaException);
    EXPECT_EQ(FtpSpecToUrl("PASV me:pw@host:2121/d/f.wqx"), "ftp://host/d/f.wqx");
}

// A web location's password is read by the same rule, decoded, and none of
// it is left in the location kept, the one shown or the secret's account.
TEST(Urls, WebLocationPasswords)
{
    const struct {
        QString location, password, kept, shown;
    } cases[] = {
        {"https://u:p#?x@h/f.wqx", "p#?x", "https://u@h/f.wqx", "https://h/f.wqx"},
        {"https://u:p@ss/w@h/f.wqx", "p@ss/w", "https://u@h/f.wqx", "https://h/f.wqx"},
        {"https://u:2024/x@h:8443/f.wqx", "2024/x", "https://u@h:8443/f.wqx", "https://h:8443/f.wqx"},
        {"https://u:p%C3%A4ss@h/f.wqx", u8"p\u00e4ss", "https://u@h/f.wqx", "https://h/f.wqx"},
        {u8"www.h.org/d/u:\u00fcml\u00e4ut@h/f.wqx", "", u8"www.h.org/d/u:\u00fcml\u00e4ut@h/f.wqx", "www.h.org/d/u:\u00fcml\u00e4ut@h/f.wqx"},
        {"https://h/a@b/f.wqx", "", "https://h/a@b/f.wqx", "https://h/a@b/f.wqx"},
    };
    for (const auto& c : cases) {
        const std::string s = c.location.toStdString();
        QString password;
        EXPECT_EQ(WebLocationWithoutPassword(c.location, &password), c.kept) << s;
        EXPECT_EQ(password, c.password) << s;
        EXPECT_EQ(WebLocationWithoutCredentials(c.location), c.shown) << s;
        if (c.password.isEmpty())
            continue;
        EXPECT_EQ(WebSecretName(c.location), WebSecretName(c.kept)) << s;
        EXPECT_TRUE(WebSecretName(c.location).startsWith("web/u@h:")) << s;
    }
}
