/*
 * Helpers shared by the node classes. They cover small tests against the store-wide settings,
 * reading a phrase file's container comment, trimming and case changes, building autotext from a
 * source text, set operations on application lists, and converting delimiter-character strings
 * between their stored, escaped and displayed forms. The functions are independent of one another.
 * Those that consult settings read CurrentStoreSettings() on each call, so they follow any change
 * made to it.
 */
#include "store/NodeUtils.h"

#include "foundation/DelphiFormat.h"
#include "foundation/HotkeyWord.h"
#include "foundation/Errors.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/DataNode.h"

bool CanTypeText(const QString& Text)
{
    // Text is typed only when its length stays within the paste threshold, and a threshold of 1
    // rules out typing whatever the length. Example: with threshold 750, a text of 800 characters
    // gives false. Phrase::UpdatePasteType treats the threshold the same way.
    const int t = CurrentStoreSettings().PasteThreshold;
    return Text.size() <= t && t != 1;
}

bool PopupShowsAutotext()
{
    // Only columns 0 to 4 count as shown, so any other setting, such as -1, hides the autotext
    // column.
    const int c = CurrentStoreSettings().PopupAutotextColumn;
    return c >= 0 && c <= 4;
}

bool PopupShowsHotkey()
{
    const int c = CurrentStoreSettings().PopupHotkeyColumn;
    return c >= 0 && c <= 4;
}

bool IsNotRefineItem(const TriggerNode* Item)
{
    // A null item gives false, as does an item whose right autotext-character mode is 11.
    return Item && Item->RightAutoCharsMode() != 11;
}

QString PortableDrivePath(const QString& Path)
{
    const StoreSettings& s = CurrentStoreSettings();
    // The path is rewritten only in portable mode, only when it is longer than seven characters,
    // only when its second character is a colon, and only when a drive is known. Then just the
    // drive letter is swapped. Example: "D:\Phrases\a.xml" with executable drive "E" becomes
    // "E:\Phrases\a.xml".
    if (!s.Portable || Path.size() <= 7 || Path.at(1) != QLatin1Char(':') || s.ExecutableDrive.isEmpty())
        return Path;
    QString r = Path;
    r[0] = s.ExecutableDrive.at(0);
    return r;
}

QStringList ReadPhraseFileHeader(const QString& FileName)
{
    try {
        QByteArray data;
        // The first four bytes must look like a zip header before the container is opened. Any
        // exception from reading or opening is caught below, so callers never see an error, only
        // an empty list.
        if (!ReadWholeFile(FileName, data) || !IsZipData(data.left(4))) return {};
        const auto zip = ZipContainer::Open(data, FormatKeys().ContainerPassword);
        // The comment is used only when the phrases member opens with the container password.
        if (!zip->MemberOpens(QString::fromLatin1(fileformat::kPhrasesMember))) return {};
        const QString comment = Win1252ToString(zip->Comment());
        if (comment.isEmpty()) return {};
        // The comment is Windows-1252 text with CR LF line ends, and each line becomes one entry.
        return comment.split(QStringLiteral("\r\n"));
    } catch (...) {
        return {};
    }
}

static bool IsTrimmable(QChar c)
{
    // Every code unit up to 32 counts as trimmable: the space and all C0 controls. Unicode spaces
    // such as the non-breaking space do not.
    return c.unicode() <= 32;
}

QString TrimControl(const QString& Text)
{
    int b = 0, e = Text.size();
    while (b < e && IsTrimmable(Text.at(b))) ++b;
    while (e > b && IsTrimmable(Text.at(e - 1))) --e;
    // When nothing was trimmed, the input itself is returned and no substring is made.
    return (b == 0 && e == Text.size()) ? Text : Text.mid(b, e - b);
}

QString TrimByMode(const QString& Text, int Mode)
{
    int b = 0, e = Text.size();
    // Mode 0 trims both ends, mode 1 only the start, and mode 2 only the end. Any other mode
    // returns the text as it is.
    switch (Mode) {
    case 0:
        return TrimControl(Text);
    case 1:
        while (b < e && IsTrimmable(Text.at(b))) ++b;
        return Text.mid(b);
    case 2:
        while (e > 0 && IsTrimmable(Text.at(e - 1))) --e;
        return Text.left(e);
    default:
        return Text;
    }
}

QString ChangeTextCase(const QString& Text, bool Upper, bool FirstOnly)
{
    // With FirstOnly, only the first code unit changes. Example: "hello World" with Upper gives
    // "Hello World".
    if (Text.isEmpty()) return Text;
    if (!FirstOnly) return Upper ? Text.toUpper() : Text.toLower();
    const QString first = Text.left(1);
    return (Upper ? first.toUpper() : first.toLower()) + Text.mid(1);
}

void GenerateAutotext(const QString& Source, const QString& Prefix, int N, int M, int Mode,
                      bool AddPrefix, bool PrefixList, QString& Result)
{
    // Mode 0 takes the first N characters of each space-separated word, and mode 1 the first N of
    // the whole source. Example: "best regards", N 1, M 0, mode 0 gives "br"; with the plain
    // prefix "," it becomes ",br".
    Result.clear();
    if (N > 0) {
        if (Mode == 0) {
            const QStringList words = Source.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& w : words) Result += w.left(N);
        } else if (Mode == 1) {
            Result += Source.left(N);
        }
    }
    // The last M characters are added only when N is 0 or at least M characters remain after the
    // first N of the whole source. Example: "regards", N 2, M 3 gives "re" + "rds"; with M 6 only
    // "re" is kept, since 7 - 2 < 6.
    if (M > 0 && (N == 0 || Source.size() - N >= M)) Result += Source.right(M);
    if (!AddPrefix) return;
    if (PrefixList) {
        // An empty prefix list leaves the result without a prefix. Otherwise each entry gets the
        // result appended, so prefixes "a|b" and result "br" give "abr|bbr".
        if (Prefix.isEmpty()) return;
        QStringList entries = SetPipeList(Prefix);
        for (QString& e : entries) e += Result;
        Result = entries.join(QLatin1Char('|'));
    } else {
        Result = Prefix + Result;
    }
}

QString FirstListEntry(const QString& Text)
{
    const int p = Text.indexOf(QLatin1Char('|'));
    // The result is the text up to the first "|", or the whole text when it holds none.
    return p < 0 ? Text : Text.left(p);
}

// --- application lists

static AppList ParseList(const QString& Text)
{
    AppList l;
    ParseAppList(Text, l);
    return l;
}

static int IndexOfTitle(const QStringList& L, const QString& t)
{
    // Window titles compare case-insensitively. The index of the first match is returned, or -1
    // when there is none.
    for (int i = 0; i < L.size(); ++i)
        if (L.at(i).compare(t, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString SubtractNameValueLists(const QString& A, const QString& B)
{
    // An entry of B without titles removes that program from A. An entry with titles removes only
    // those titles from A's entry, and the program goes once its last title goes. A program in A
    // without titles stays when B names only titles for it.
    if (B.isEmpty()) return A;
    AppList a = ParseList(A);
    AppList b = ParseList(B);
    // A is walked backwards so that removeAt(i) never shifts entries not yet visited.
    for (int i = a.size() - 1; i >= 0; --i) {
        const int j = IndexOfApp(b, a.at(i).Exe);
        if (j < 0) continue;
        const AppListEntry be = b.at(j);
        if (be.Titles.isEmpty()) {
            a.removeAt(i);
        } else if (!a.at(i).Titles.isEmpty()) {
            for (const QString& t : be.Titles) {
                const int k = IndexOfTitle(a[i].Titles, t);
                if (k >= 0) a[i].Titles.removeAt(k);
            }
            if (a.at(i).Titles.isEmpty()) a.removeAt(i);
        }
        // Each matched entry of B is used up. A second entry of A for the same program is left
        // alone unless B also lists that program twice.
        b.removeAt(j);
    }
    return AppListToStr(a);
}

QString MergeNameValueLists(const QString& A, const QString& B)
{
    // The result is a union. Programs missing from A are appended from B. An A entry without
    // titles takes B's titles, and otherwise only B's titles not already present (ignoring case)
    // are added.
    if (A.isEmpty()) return B;
    if (B.isEmpty()) return A;
    AppList a = ParseList(A);
    const AppList b = ParseList(B);
    for (const AppListEntry& be : b) {
        const int i = IndexOfApp(a, be.Exe);
        if (i < 0) {
            a << be;
        } else if (a.at(i).Titles.isEmpty()) {
            if (!be.Titles.isEmpty()) {
                a[i].Titles = be.Titles;
                // HasTitles is set along with the copied titles, so the flag agrees with the list
                // it now holds.
                a[i].HasTitles = true;
            }
        } else {
            for (const QString& t : be.Titles)
                if (IndexOfTitle(a.at(i).Titles, t) < 0) a[i].Titles << t;
        }
    }
    return AppListToStr(a);
}

void DiffNameValueLists(const QString& A, const QString& B, QString& First, QString& Second)
{
    // First receives what B holds that A lacks, and Second what A holds that B lacks.
    First = SubtractNameValueLists(B, A);
    Second = SubtractNameValueLists(A, B);
}

// --- delimiter characters

int AutotextModePreset(int LeftMode, int RightMode, bool NoAutoPaste, bool RemoveChar,
                       bool CaseSensitive)
{
    // Removing the character or matching case always gives preset 3, as does any mode combination
    // not listed. Example: left 1, right 0, auto paste on gives 2.
    if (RemoveChar || CaseSensitive) return 3;
    if (LeftMode == 2 && RightMode == 2 && NoAutoPaste) return 1;
    if (LeftMode == 1 && RightMode == 0 && !NoAutoPaste) return 2;
    if (LeftMode == 1 && RightMode == 0 && NoAutoPaste) return 0;
    return 3;
}

int CharsPresetIndex(QString& Text, bool IsLeft)
{
    // The key names are replaced in the caller's Text, in any case and also inside longer words,
    // before it is classified.
    Text.replace(QStringLiteral("Enter"), QStringLiteral("\r"), Qt::CaseInsensitive);
    Text.replace(QStringLiteral("Tab"), QStringLiteral("\t"), Qt::CaseInsensitive);
    Text.replace(QStringLiteral("Space"), QStringLiteral(" "), Qt::CaseInsensitive);
    Text.replace(QStringLiteral("Leezeichen"), QStringLiteral(" "), Qt::CaseInsensitive);
    // Results: 0 empty, 2 the default characters for that side, 3 the letters, 4 the digits in one
    // of three orders, 5 text holding CR LF, 6 tab, 7 space, 8 period, 9 comma, and 10 anything
    // else. Index 1 is never returned here.
    if (Text.isEmpty()) return 0;
    const StoreSettings& s = CurrentStoreSettings();
    if (Text == (IsLeft ? s.DefaultLeftChars : s.DefaultRightChars)) return 2;
    if (Text == QLatin1String("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) return 3;
    if (Text == QLatin1String("0123456789") || Text == QLatin1String("1234567890") ||
        Text == QLatin1String("9876543210"))
        return 4;
    if (Text.contains(QLatin1String("\r\n"))) return 5;
    if (Text == QLatin1String("\t")) return 6;
    if (Text == QLatin1String(" ")) return 7;
    if (Text == QLatin1String(".")) return 8;
    if (Text == QLatin1String(",")) return 9;
    return 10;
}

QString UnescapeCharCodes(const QString& Text)
{
    // Text without "#" is returned unchanged.
    if (!Text.contains(QLatin1Char('#'))) return Text;
    QString out;
    out.reserve(Text.size());
    for (int i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        // "#10", "#13" and "#35" are tried before the one-digit forms "#0" and "#9". A "#"
        // followed by anything else is kept as it stands. Example: "a#13#10b" gives "a", CR, LF,
        // "b".
        if (c == QLatin1Char('#')) {
            const QStringView rest = QStringView(Text).mid(i + 1);
            if (rest.startsWith(QLatin1String("10"))) { out += QChar(10); i += 2; continue; }
            if (rest.startsWith(QLatin1String("13"))) { out += QChar(13); i += 2; continue; }
            if (rest.startsWith(QLatin1String("35"))) { out += QLatin1Char('#'); i += 2; continue; }
            if (rest.startsWith(QLatin1Char('0'))) { out += QChar(0); i += 1; continue; }
            if (rest.startsWith(QLatin1Char('9'))) { out += QChar(9); i += 1; continue; }
        }
        out += c;
    }
    return out;
}

QString EscapeCharCodes(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        const ushort u = c.unicode();
        // Codes are written in decimal, so "#" itself becomes "#35", which UnescapeCharCodes turns
        // back into "#".
        if (u == 0 || u == 9 || u == 10 || u == 13 || u == '#')
            out += QLatin1Char('#') + QString::number(u);
        else
            out += c;
    }
    return out;
}

QString CharsToDisplayText(const QString& Text)
{
    // CR and tab become the key names padded with spaces, while NUL and LF stay visible as "#0"
    // and "#10". The result is only for display and is not read back.
    QString s = Text;
    s.replace(QChar(13), QLatin1Char(' ') + ExShortcutKeyName(knEnter) + QLatin1Char(' '));
    s.replace(QChar(9), QLatin1Char(' ') + ExShortcutKeyName(knTab) + QLatin1Char(' '));
    s.replace(QChar(0), QStringLiteral("#0"));
    s.replace(QChar(10), QStringLiteral("#10"));
    return s;
}

QString CharsToListText(const QString& Text)
{
    // Each character becomes one entry, and the entries are joined with ", ". Example: a tab
    // followed by "." gives the Tab key name, then ", .".
    QStringList parts;
    for (QChar c : Text) {
        switch (c.unicode()) {
        case 13: parts << ExShortcutKeyName(knEnter); break;
        case 9: parts << ExShortcutKeyName(knTab); break;
        case 0: parts << QStringLiteral("#0"); break;
        case 10: parts << QStringLiteral("#10"); break;
        default: parts << QString(c);
        }
    }
    return parts.join(QStringLiteral(", "));
}

QStringList SetPipeList(const QString& Text)
{
    // Empty text gives an empty list, not the single empty entry that QString::split would return.
    if (Text.isEmpty()) return {};
    return Text.split(QLatin1Char('|'));
}
