#pragma once
// Text helpers shared by the whole program.
//
// Positions: the named search functions below (PosText, PosTextEsc,
// PosTextFrom, LastPosText, FindTextEsc, FindClosingBracket,
// FindInsertMacro) use 1-based character positions, 0 meaning "not found",
// like every caller expects. Everything else in the program uses Qt's
// 0-based API.
//
// None of these functions touches process-wide state.
#include <QChar>
#include <QString>
#include <QStringList>

using SplitResult = QStringList;
using WordList = QStringList;

// The escape string of macro text: three backslashes.
inline const QString kMacroEscape = QStringLiteral("\\\\\\");

// ---- comparison and search (case-insensitive unless said otherwise) ----

// -1, 0 or 1; compares ignoring case (Unicode lower-case mapping, then
// ordinal by UTF-16 code units).
int CompareTextInvariant(const QString& A, const QString& B);
// S lower-cased the same way, so that ordinal comparison of two folded texts
// gives CompareTextInvariant's order.
QString FoldTextInvariant(const QString& S);

// First position p, Offset <= p <= min(len(S), Limit), where SubStr matches
// ignoring case and the text right before p is not Esc. 0 when Offset <= 0,
// Limit < Offset or nothing is found.
int PosTextEsc(const QString& S, const QString& SubStr, int Offset, int Limit,
               const QString& Esc);
int PosTextFrom(const QString& SubStr, const QString& S, int Offset);
int PosText(const QString& SubStr, const QString& S);
// Last occurrence of SubStr in S ignoring case; 0 when either is empty or
// SubStr is longer.
int LastPosText(const QString& S, const QString& SubStr);
// Like PosTextEsc without limit; folds only the letters A..Z. From < 1
// counts as 1.
int FindTextEsc(const QString& S, const QString& SubStr, const QString& Esc, int From);
// Position of the Close text matching the Open text at StartPos (nested
// pairs counted, escaped ones ignored); 0 when there is none.
int FindClosingBracket(const QString& S, int StartPos, const QString& Open,
                       const QString& Esc, const QString& Close);
// Position of "{#insert <Name>" followed by "}" or a blank; 0 when none.
int FindInsertMacro(const QString& Text, const QString& Name);
// "*" only at the pattern's ends: "*" all, "*x*" contains, "*x" ends with
// (at least one character before), "x*" starts with, else equal.
bool MatchWildcardText(const QString& Pattern, const QString& Text);

// ---- splitting, joining, counting ----

// Splits at every Delim (ignoring case). Empty pieces between delimiters and
// a leading empty piece stay; no piece after a trailing delimiter; "" gives
// none. Returns the number of pieces.
int SplitStr(const QString& S, SplitResult& Pieces, const QString& Delim);
// Convenience form of SplitStr.
SplitResult SplitStr(const QString& S, const QString& Delim);
// Pieces between any of the characters of Delims, empty pieces dropped,
// last piece first. Returns the count.
int SplitWords(const QString& S, WordList& Words, const QString& Delims);
WordList SplitWords(const QString& S, const QString& Delims);
// Pieces from index Start (0-based); Sep only between non-empty results.
QString JoinStrings(const SplitResult& Pieces, const QString& Sep, int Start = 0);
int CountNonBlanks(const QString& S);
int CountCharsExcept(const QString& S, QChar Ch);
int CountWords(const QString& S, const QString& Delims);
QString StripTrailingCrLf(const QString& S);
QString CleanControlChars(const QString& S);
QString RemoveChars(const QString& S, const QString& Chars);
QString TrimQuotes(const QString& S);
QString StripWildcardStars(const QString& S);
bool IsSingleCase(const QString& S);
// UTF-8 bytes of S, one character per byte (bytes read as Windows-1252).
QString StrToUtf8Chars(const QString& S);

// ---- display shortening ----

// Replaces a middle part by U+2026 so that the result fits MaxLen, cutting
// at BreakChars where possible. Throws KestrovaException("Wrong minimum
// values!") when MinHead + MinTail > MaxLen - 1 (and S is too long).
QString ShortenText(const QString& S, int MaxLen, int MinHead, int MinTail,
                    const QString& BreakChars);

// ---- floats independent of the decimal separator ----
// None of these changes any process-wide setting.

// The decimal separator of the user's locale ("current separator").
QChar CurrentDecimalSeparator();
// General format, up to 15 significant digits, Sep as decimal separator.
QString FloatToStrSep(QChar Sep, double Value);
// Rewrites the exponent of a C "%g" text with "E", no plus sign and no
// leading zeros ("1.5e+07" -> "1.5E7", "2e-05" -> "2E-5"); a text without
// exponent is returned as it is.
QString ShortExponentForm(const QString& S);
// Reads S with the current separator, then with the other of "." and ",";
// 0 when both fail.
double StrToFloatTolerant(const QString& S);
// As above; throws EConvertError when both fail.
double StrToFloatTolerantRaise(const QString& S);
// As above; Default when both fail.
double StrToFloatTolerantDef(const QString& S, double Default);
// Same, with an explicit "current" separator (used by the three above and
// by tests).
bool TryStrToFloatSep(const QString& S, QChar Sep, double& Value);

// ---- application lists ----
// Text form: entries separated by "|"; each entry a program name optionally
// followed by window titles in double quotes separated by blanks (a double
// quote inside a title is written twice): 'app.exe "Doc 1" "Say ""hi"""|notepad'.
// A program name ends at ".exe", ".com", ".bat" or ".dll" followed by a blank
// and a double quote, or else at the first blank followed by a double quote.
// Program names compare ignoring case.

struct AppListEntry {
    QString Exe;
    bool HasTitles = false; // a title array is attached (possibly empty)
    SplitResult Titles;
};
using AppList = QList<AppListEntry>;

// Adds the entries of Text to List (List is not cleared). Titles of a later
// entry for a program that already has titles are dropped.
void ParseAppList(const QString& Text, AppList& List);
void FreeAppList(AppList& List); // clears the list
// Index of a program in List ignoring case, -1 when absent.
int IndexOfApp(const AppList& List, const QString& Exe);
void SplitAppEntry(const QString& Entry, QString& Titles, QString& Exe);
// Items in Quote characters; doubled quotes inside become one. Returns the count.
int SplitQuoted(const QString& Text, SplitResult& Items, QChar Quote = QLatin1Char('"'));
// 1-based position of the quote that closes an item starting at Start; 0 when none.
int FindClosingQuote(const QString& S, int Start, QChar Quote = QLatin1Char('"'));
QString AppTitlesToStr(const SplitResult& Titles);
QString AppListToStr(const AppList& List);

// ---- file names and locations ----

// ":" and "|" become "-", "\" and "/" become "_", "?", "*", '"' and control
// characters are removed, cut to 65 characters; "." and ".." become "_".
QString SanitizeFileName(const QString& S);
// Gives the file part of Path the extension Ext (or, with ReplaceName, the
// name Name.Ext). Throws KestrovaException("Wrong file name!") for a drive-only
// path without AllowDrive.
QString ChangeFileNameExt(const QString& Path, const QString& Name, const QString& Ext,
                          bool ReplaceName, bool AllowDrive);
// "http://" in front unless S starts with http://, https:// or ftp://
// (ignoring case).
QString AddUrlScheme(const QString& S);
QString ExtractUrlLastSegment(const QString& S);
QString ExtractUrlFileName(const QString& S);
QString ExtractUrlPath(const QString& S);
QString StripFtpScheme(const QString& S);
QString TextAfterAt(const QString& S);
// Where the credentials of an FTP or web location end, in its text after
// the scheme ("user:pw@host/path"): the index of the "@" before the host, -1
// when there are none. That is the last "@" a host (and a port) and then the
// path follow; what stands before it holds a "/" only after a ":" (in the
// password, "user:2024/x@host/path"), and an "@" with nothing after its host
// is the host's only where no "/" came before ("user@host:21").
qsizetype FtpCredentialsEnd(const QString& S);
// "[PASV ][ftp://][user[:password]@]host[:port][/path][:port]". User defaults
// to "anonymous", port to 21. The credentials run to the last "@" before the
// host (FtpCredentialsEnd). Throws KestrovaException for a port outside 0..65535.
void ParseFtpSpec(const QString& Spec, QString& Host, QString& User, QString& Password,
                  QString& Path, quint16& Port, bool& Passive);
QString FtpSpecToUrl(const QString& Spec);
// The location with its password taken out ("user:pw@host" becomes
// "user:@host", which still names the account) and the password in
// *Password; the location unchanged when it holds none.
QString FtpSpecWithoutPassword(const QString& Spec, QString* Password);
// A web location ("https://user:pw@host/f.wqx", also "www." without the
// scheme) with its password taken out ("https://user@host/f.wqx") and the
// password, decoded, in *Password; the location unchanged when it holds none.
QString WebLocationWithoutPassword(const QString& Location, QString* Password);
// A web location without user and password, for the log and the user.
QString WebLocationWithoutCredentials(const QString& Location);
// The secret-store account of a web location's password:
// "web/<user>@<host>:<port>"; empty for one without a user.
QString WebSecretName(const QString& Location);
// The secret-store account of an FTP location's password:
// "ftp/<user>@<host>:<port>"; empty for a location that does not parse.
QString FtpSecretName(const QString& Spec);
