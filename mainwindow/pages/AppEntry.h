#pragma once
// One entry of an application list as the application dialog's rows edit
// it: a program's file name and a window-title pattern of one of five modes.
// The list's text form is foundation/StringParsing.h's (ParseAppList).
#include <QString>
#include <QStringList>

// 0 any title, 1 the title is the text, 2 contains it, 3 starts with it,
// 4 ends with it.
enum TitleMode { tmAny = 0, tmIs, tmContains, tmStarts, tmEnds };

// The pattern written for a mode and a title text. Double quotes delimit the
// patterns in the list's text, so they are taken out of the text, as are one
// leading and one trailing "*" (the mode adds the stars).
QString TitlePattern(int Mode, const QString& Text);
// The mode and text a pattern stands for (the reverse of TitlePattern).
void ParseTitlePattern(const QString& Pattern, int& Mode, QString& Text);
// A typed program name without the characters a file name may not contain.
QString CleanExeName(const QString& Name);
// The entry text: the program, then the pattern in double quotes (blank
// between them when both are there); empty when both are empty.
QString ComposeAppEntry(const QString& Exe, int Mode, const QString& Text);
// Index of the program path whose file name is Name (ignoring case), -1 when
// none: "pad.exe" does not pick "notepad.exe".
int FindAppByFileName(const QStringList& Paths, const QString& Name);

// Display names of the programs of an application list's text joined into
// one text: ", " between them and Joining (" and ") before the last.
QString JoinAppDisplayNames(const QStringList& Exes, const QString& Joining);
