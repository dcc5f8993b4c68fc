// Composing and reading application-list entries: title modes and patterns,
// typed program names, the choice of a running program by its file name.
#include "foundation/StringParsing.h"
#include "mainwindow/pages/AppEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(AppEntry, ComposeAndReadBack)
{
    struct {
        const char* exe;
        int mode;
        const char* title;
        const char* entry;
    } rows[] = {
        {"notepad.exe", tmAny, "", "notepad.exe"},
        {"notepad.exe", tmAny, "ignored", "notepad.exe"},
        {"notepad.exe", tmIs, "Doc 1", "notepad.exe \"Doc 1\""},
        {"notepad.exe", tmContains, "Doc", "notepad.exe \"*Doc*\""},
        {"notepad.exe", tmStarts, "Doc", "notepad.exe \"Doc*\""},
        {"notepad.exe", tmEnds, "Doc", "notepad.exe \"*Doc\""},
        {"", tmContains, "Inbox", "\"*Inbox*\""},
        // Stars the user typed at the ends are the mode's.
        {"a.exe", tmContains, "*x*", "a.exe \"*x*\""},
        // A quote in the title would end the pattern early: it is dropped.
        {"a.exe", tmIs, "Say \"hi\"", "a.exe \"Say hi\""},
        // "|" separates the list's entries: dropped too.
        {"x.exe", tmContains, "a|b", "x.exe \"*ab*\""},
        // Characters a file name cannot hold go.
        {"c:\\x\\we|ird?.exe", tmAny, "", "cxweird.exe"},
        {"", tmAny, "", ""},
    };
    for (const auto& r : rows) {
        const QString entry = ComposeAppEntry(QString::fromUtf8(r.exe), r.mode, QString::fromUtf8(r.title));
        EXPECT_EQ(entry, QString::fromUtf8(r.entry)) << r.exe << " " << r.title;
        // What the list parser reads back is what the row was given.
        AppList list;
        ParseAppList(entry, list);
        if (entry.isEmpty()) continue;
        ASSERT_EQ(list.size(), 1);
        if (r.mode == tmAny || !*r.title) continue;
        ASSERT_EQ(list[0].Titles.size(), 1) << entry.toStdString();
        int mode = -1;
        QString text;
        ParseTitlePattern(list[0].Titles[0], mode, text);
        EXPECT_EQ(mode, r.mode);
        EXPECT_EQ(TitlePattern(mode, text), TitlePattern(r.mode, QString::fromUtf8(r.title)));
    }
}

TEST(AppEntry, ParsePatterns)
{
    struct {
        const char* pattern;
        int mode;
        const char* text;
    } rows[] = {{"", tmAny, ""}, {"Doc", tmIs, "Doc"}, {"*Doc*", tmContains, "Doc"},
                {"Doc*", tmStarts, "Doc"}, {"*Doc", tmEnds, "Doc"}, {"*", tmIs, "*"}};
    for (const auto& r : rows) {
        int mode = -1;
        QString text;
        ParseTitlePattern(QString::fromUtf8(r.pattern), mode, text);
        EXPECT_EQ(mode, r.mode) << r.pattern;
        EXPECT_EQ(text, QString::fromUtf8(r.text)) << r.pattern;
    }
}

TEST(AppEntry, ProgramIsFoundByItsWholeFileName)
{
    const QStringList running = {QStringLiteral("/usr/bin/notepad.exe"), QStringLiteral("/opt/Pad.EXE"),
                                 QStringLiteral("/usr/bin/gedit")};
    EXPECT_EQ(FindAppByFileName(running, QStringLiteral("pad.exe")), 1);
    EXPECT_EQ(FindAppByFileName(running, QStringLiteral("NOTEPAD.EXE")), 0);
    EXPECT_EQ(FindAppByFileName(running, QStringLiteral("edit")), -1);
    EXPECT_EQ(FindAppByFileName(running, QString()), -1);
    EXPECT_EQ(FindAppByFileName({QStringLiteral("/usr/bin/notepad.exe")}, QStringLiteral("pad.exe")), -1);
}

TEST(AppEntry, JoinDisplayNames)
{
    const QString j = QStringLiteral(" and ");
    EXPECT_EQ(JoinAppDisplayNames({QStringLiteral("A")}, j), QStringLiteral("A"));
    EXPECT_EQ(JoinAppDisplayNames({QStringLiteral("A"), QStringLiteral("B")}, j), QStringLiteral("A and B"));
    EXPECT_EQ(JoinAppDisplayNames({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, j),
              QStringLiteral("A, B and C"));
}

} // namespace
