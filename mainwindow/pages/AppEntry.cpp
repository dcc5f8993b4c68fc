/*
 * Converts between a window-title match mode with its text and a stored star pattern, and builds
 * an application entry from a cleaned program name followed by the quoted pattern. It also finds a
 * program in a list of paths by file name alone and joins program display names into one readable
 * list.
 */
#include "mainwindow/pages/AppEntry.h"

#include "foundation/SystemHelpers.h"

#include <QFileInfo>

QString TitlePattern(int Mode, const QString& Text)
{
    // A quote would end the pattern early and "|" starts the list's next
    // entry: neither can stand in a stored pattern.
    QString t = Text;
    t.remove(QLatin1Char('"'));
    t.remove(QLatin1Char('|'));
    // Only one outer star is dropped at each end, as the mode adds them back; Contains with
    // "*Mail*" gives "*Mail*", not "**Mail**".
    if (t.startsWith(QLatin1Char('*'))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char('*'))) t.chop(1);
    if (t.isEmpty()) return {};
    const QString star = QStringLiteral("*");
    switch (Mode) {
    case tmIs: return t;
    case tmContains: return star + t + star;
    case tmStarts: return t + star;
    case tmEnds: return star + t;
    // tmAny and unknown modes give an empty pattern, so ComposeAppEntry then writes the program
    // name alone.
    default: return {};
    }
}

void ParseTitlePattern(const QString& Pattern, int& Mode, QString& Text)
{
    const bool lead = Pattern.startsWith(QLatin1Char('*'));
    // A lone "*" is neither ends-with nor contains: it falls through to tmIs with "*" as its text,
    // while "*abc*" gives contains "abc".
    const bool trail = Pattern.size() > 1 && Pattern.endsWith(QLatin1Char('*'));
    if (Pattern.isEmpty()) {
        Mode = tmAny;
        Text.clear();
    } else if (lead && trail) {
        Mode = tmContains;
        Text = Pattern.mid(1, Pattern.size() - 2);
    } else if (trail) {
        Mode = tmStarts;
        Text = Pattern.left(Pattern.size() - 1);
    } else if (lead && Pattern.size() > 1) {
        Mode = tmEnds;
        Text = Pattern.mid(1);
    } else {
        Mode = tmIs;
        Text = Pattern;
    }
}

QString CleanExeName(const QString& Name)
{
    QString out;
    for (QChar c : Name.trimmed())
        if (!QStringLiteral("\\/:*?\"<>|").contains(c)) out += c;
    return out;
}

QString ComposeAppEntry(const QString& Exe, int Mode, const QString& Text)
{
    QString out = CleanExeName(Exe);
    const QString pattern = TitlePattern(Mode, Text);
    if (!pattern.isEmpty()) {
        if (!out.isEmpty()) out += QLatin1Char(' ');
        out += QLatin1Char('"') + pattern + QLatin1Char('"');
    }
    return out;
}

int FindAppByFileName(const QStringList& Paths, const QString& Name)
{
    // Only the file-name part is compared, ignoring case; the first match wins, and an empty name
    // finds nothing.
    const QString want = QFileInfo(Name.trimmed()).fileName();
    if (want.isEmpty()) return -1;
    for (int i = 0; i < Paths.size(); ++i)
        if (QFileInfo(Paths[i]).fileName().compare(want, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString JoinAppDisplayNames(const QStringList& Exes, const QString& Joining)
{
    QString out;
    for (int i = 0; i < Exes.size(); ++i) {
        // The joining word goes only before the last name: three programs with " and " give "A, B
        // and C".
        if (i > 0) out += i == Exes.size() - 1 ? Joining : QStringLiteral(", ");
        out += GetAppDisplayName(Exes[i]);
    }
    return out;
}
