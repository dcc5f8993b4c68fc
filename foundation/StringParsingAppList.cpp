// Application lists, file names and locations (declared in StringParsing.h).
#include "foundation/StringParsing.h"
#include <QUrl>

#include "foundation/SystemHelpers.h"
#include "foundation/Errors.h"

namespace {

const QChar kQuote = QLatin1Char('"');

} // namespace

// The lowered, trimmed entry is searched for each ending in the order .exe, .com, .bat, .dll, and
// the first ending type found wins. Exe keeps the original case: 'App.EXE "Doc 1"' gives Exe
// "App.EXE" and Titles '"Doc 1"'.
void SplitAppEntry(const QString& Entry, QString& Titles, QString& Exe)
{
    Exe.clear();
    const QString e = Entry.trimmed();
    Titles = e;
    const QString lower = e.toLower();
    static const char* const endings[] = {".exe \"", ".com \"", ".bat \"", ".dll \""};
    for (const char* end : endings) {
        const qsizetype p = lower.indexOf(QLatin1StringView(end));
        if (p >= 0) {
            // p + 4 keeps the four-character extension; p + 5 skips the blank, so Titles starts at
            // the quote.
            Exe = e.left(p + 4);
            Titles = e.mid(p + 5);
            return;
        }
    }
    if (e.isEmpty())
        return;
    // Titles keeps the whole entry and Exe stays empty.
    if (e.startsWith(kQuote))
        return; // titles without a program
    // Programs without an extension: the name ends at a blank followed by a quote.
    const qsizetype q = e.indexOf(QStringLiteral(" \""));
    // q > 0 needs at least one name character before the blank, and Titles keeps the quote.
    if (q > 0) {
        Exe = e.left(q).trimmed();
        Titles = e.mid(q + 1);
        return;
    }
    // With no title quote at all, the whole entry is the program name.
    Exe = e;
    Titles.clear();
}

// Start and the result are 1-based, and runs of quotes are measured whole. An odd run ends with
// the closing quote, an even run is doubled quotes and is skipped, and a run reaching the end
// closes there. Example: S 'ab""c"d' from 1 skips the run of two at index 2, and the single quote
// at index 5 returns 6.
int FindClosingQuote(const QString& S, int Start, QChar Quote)
{
    if (Start < 1 || Start > S.size())
        return 0;
    qsizetype i = Start - 1;
    const qsizetype n = S.size();
    while (i < n) {
        if (S[i] != Quote) {
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < n && S[i + run] == Quote)
            ++run;
        const qsizetype lastOfRun = i + run; // 1-based position of the last quote
        if (i + run == n)
            return int(lastOfRun);
        if (run % 2 == 1)
            return int(lastOfRun);
        i += run;
    }
    return 0;
}

// Each round drops the text through the next opening quote, finds the matching close in what
// remains and keeps the text before it. Text between items is discarded, and an unclosed item
// takes the rest. Doubled quotes are collapsed only after the item is cut. Example: '"a ""b"""
// "c"' gives 'a "b"' and 'c'.
int SplitQuoted(const QString& Text, SplitResult& Items, QChar Quote)
{
    Items.clear();
    QString t = Text;
    const QString doubled = QString(2, Quote);
    for (;;) {
        const qsizetype q = t.indexOf(Quote);
        if (q < 0)
            break;
        t.remove(0, q + 1);
        const int close = FindClosingQuote(t, 1, Quote);
        QString item;
        if (close == 0) {
            item = t;
            t.clear();
        } else {
            item = t.left(close - 1);
            t.remove(0, close);
        }
        item.replace(doubled, QString(Quote));
        Items.append(item);
    }
    return int(Items.size());
}

int IndexOfApp(const AppList& List, const QString& Exe)
{
    // Returns the first entry equal to Exe ignoring case; an empty Exe finds an entry whose name
    // is empty.
    for (qsizetype i = 0; i < List.size(); ++i)
        if (CompareTextInvariant(List[i].Exe, Exe) == 0)
            return int(i);
    return -1;
}

// Entries are split at "|". A program not yet in List is appended with no titles, and titles
// without a program are kept under the empty name. Only the first non-empty title text for a
// program is parsed, so 'a "x"|a "y"' keeps only x.
void ParseAppList(const QString& Text, AppList& List)
{
    SplitResult entries;
    SplitStr(Text, entries, QStringLiteral("|"));
    for (const QString& entry : entries) {
        QString titles, exe;
        SplitAppEntry(entry, titles, exe);
        int idx = IndexOfApp(List, exe);
        if (idx < 0) {
            List.append(AppListEntry{exe, false, {}});
            idx = int(List.size()) - 1;
        }
        AppListEntry& a = List[idx];
        if (!titles.isEmpty() && !a.HasTitles) {
            SplitQuoted(titles, a.Titles, kQuote);
            a.HasTitles = true;
        }
    }
}

void FreeAppList(AppList& List)
{
    List.clear();
}

QString AppTitlesToStr(const SplitResult& Titles)
{
    QStringList parts;
    // Each title is quoted with its inner quotes doubled, and the list gets one leading blank so
    // it can follow the program name directly.
    for (QString t : Titles) {
        t.replace(kQuote, QStringLiteral("\"\""));
        parts << kQuote + t + kQuote;
    }
    return parts.isEmpty() ? QString() : QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}

QString AppListToStr(const AppList& List)
{
    QStringList parts;
    // An entry with HasTitles but no titles writes just the name, like an entry without titles.
    for (const AppListEntry& a : List)
        parts << (a.HasTitles ? a.Exe + AppTitlesToStr(a.Titles) : a.Exe);
    return parts.join(QLatin1Char('|'));
}

QString SanitizeFileName(const QString& S)
{
    // A "." or ".." result is already "_", and a cut name is 65 characters
    // long, so cutting after the clean-up gives the same as cutting before.
    return SanitizeFileNameLong(S).left(65);
}

QString ChangeFileNameExt(const QString& Path, const QString& Name, const QString& Ext, bool ReplaceName,
                          bool AllowDrive)
{
    // Returned when no separator exists, and for a drive-only path without ReplaceName: Path with
    // AllowDrive, empty otherwise.
    QString result = AllowDrive ? Path : QString();
    qsizetype p = Path.size() - 1;
    // The file part is whatever follows the last '/', '\' or ':'.
    while (p >= 0 && Path[p] != QLatin1Char('/') && Path[p] != QLatin1Char('\\') && Path[p] != QLatin1Char(':'))
        --p;
    if (p < 0)
        return result;
    if (Path[p] == QLatin1Char(':')) {
        if (!AllowDrive)
            throw KestrovaException(QStringLiteral("Wrong file name!"));
        if (ReplaceName)
            return Path.left(p + 1) + Name;
        return result;
    }
    QString f = Path.mid(p + 1);
    if (ReplaceName) {
        f = Name + QLatin1Char('.') + Ext;
    } else {
        // The text after the first dot is compared with Ext ignoring case, and a different one is
        // replaced from that dot on: "a.b.txt" with Ext "doc" gives "a.doc".
        const qsizetype dot = f.indexOf(QLatin1Char('.'));
        if (dot >= 0) {
            if (f.mid(dot + 1).compare(Ext, Qt::CaseInsensitive) != 0)
                f = f.left(dot + 1) + Ext;
        } else {
            f += QLatin1Char('.') + Ext;
        }
        // A file part that is only the extension gets Name in front: "dir/" with Name "x" and Ext
        // "txt" gives "dir/x.txt".
        if (f == QLatin1Char('.') + Ext)
            f = Name + f;
    }
    return Path.left(p + 1) + f;
}

QString AddUrlScheme(const QString& S)
{
    for (const char* scheme : {"http://", "https://", "ftp://"})
        if (S.startsWith(QLatin1StringView(scheme), Qt::CaseInsensitive))
            return S;
    return QStringLiteral("http://") + S;
}

QString ExtractUrlLastSegment(const QString& S)
{
    // A trailing '/' gives an empty segment; with no '/' at all the whole text is returned.
    const qsizetype p = S.lastIndexOf(QLatin1Char('/'));
    return p < 0 ? S : S.mid(p + 1);
}

QString ExtractUrlFileName(const QString& S)
{
    return ExtractUrlLastSegment(S);
}

QString ExtractUrlPath(const QString& S)
{
    // Everything before the last '/', without the slash itself; empty when there is no '/'.
    const qsizetype p = S.lastIndexOf(QLatin1Char('/'));
    return p < 0 ? QString() : S.left(p);
}

QString StripFtpScheme(const QString& S)
{
    if (S.startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        return S.mid(6);
    return S;
}

QString TextAfterAt(const QString& S)
{
    // This splits at the first '@', unlike FtpCredentialsEnd, which looks for the last '@' that a
    // host follows.
    const qsizetype p = S.indexOf(QLatin1Char('@'));
    return p < 0 ? S : S.mid(p + 1);
}

namespace {
// A text that is not a number (empty, letters, or containing '+') reports isNumber false and
// yields 21 without throwing. Only a number outside 0..65535 throws, so "-5" throws.
quint16 parsePort(const QString& text, bool& isNumber)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    isNumber = ok && !text.isEmpty() && !text.contains(QLatin1Char('+'));
    if (!isNumber)
        return 21;
    if (v < 0 || v > 65535)
        throw KestrovaException(QStringLiteral("Invalid port number: %1").arg(text));
    return quint16(v);
}
} // namespace

qsizetype FtpCredentialsEnd(const QString& S)
{
    // After a candidate "@": a host name (or a bracketed address), a port
    // if any, then the path or the end.
    const auto hostFollows = [&S](qsizetype from, bool* pathFollows) {
        // Accepts a bracketed address up to ']' or a run of letters, digits, '.' and '-', and
        // needs at least one character. A ':' must be followed by at least one digit, and after
        // that only '/' or the end may come. pathFollows reports whether anything comes after the
        // host and port.
        qsizetype i = from;
        if (i < S.size() && S[i] == QLatin1Char('[')) {
            const qsizetype close = S.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
            i = close + 1;
        } else {
            while (i < S.size() && (S[i].isLetterOrNumber() || S[i] == QLatin1Char('.') || S[i] == QLatin1Char('-')))
                ++i;
        }
        if (i == from)
            return false;
        if (i < S.size() && S[i] == QLatin1Char(':')) {
            const qsizetype digits = ++i;
            while (i < S.size() && S[i].isDigit())
                ++i;
            if (i == digits)
                return false;
        }
        *pathFollows = i < S.size();
        return i == S.size() || S[i] == QLatin1Char('/');
    };
    // When at is 0 the loop stops explicitly, because lastIndexOf from -1 would search from the
    // end again.
    for (qsizetype at = S.lastIndexOf(QLatin1Char('@')); at >= 0;
         at = at > 0 ? S.lastIndexOf(QLatin1Char('@'), at - 1) : -1) {
        bool pathFollows = false;
        if (!hostFollows(at + 1, &pathFollows))
            continue;
        // What comes before is "user[:password]": a "/" in it belongs to the
        // password, so it needs a ":" before it; and a host at the very end
        // ("host/dir/a@b.wqx") is a file name unless no "/" came before.
        const qsizetype slash = S.left(at).indexOf(QLatin1Char('/'));
        if (slash < 0)
            return at;
        const qsizetype colon = S.left(at).indexOf(QLatin1Char(':'));
        if (pathFollows && colon > 0 && colon < slash)
            return at;
    }
    return -1;
}

void ParseFtpSpec(const QString& Spec, QString& Host, QString& User, QString& Password, QString& Path,
                  quint16& Port, bool& Passive)
{
    // Defaults are set first so every output is defined, even for a bare host.
    User = QStringLiteral("anonymous");
    Password.clear();
    Path.clear();
    Port = 21;
    QString s = Spec.trimmed();
    Passive = s.startsWith(QStringLiteral("PASV "), Qt::CaseInsensitive);
    if (Passive)
        s.remove(0, 5);
    s = StripFtpScheme(s);

    // Credentials: they run to the last "@" before the host (an "@" in the
    // path is part of the path).
    if (const qsizetype lastAt = FtpCredentialsEnd(s); lastAt >= 0) {
        const QString cred = s.left(lastAt);
        const qsizetype colon = cred.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            User = cred.left(colon);
            Password = cred.mid(colon + 1);
        } else if (s.contains(QLatin1Char(':')) && !cred.isEmpty()) {
            User = cred; // user without password, followed by a port
        }
        s.remove(0, lastAt + 1);
    }

    // host[:port][/path][:port]
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        Host = s.left(colon);
        const QString portText = slash < 0 ? s.mid(colon + 1) : s.mid(colon + 1, slash - colon - 1);
        bool isNumber = false;
        // A port text that is not a number leaves Port at 21, while Host still ends at the ':'.
        Port = parsePort(portText, isNumber);
        if (slash >= 0)
            Path = s.mid(slash + 1);
    } else if (slash >= 0) {
        Host = s.left(slash);
        Path = s.mid(slash + 1);
        // With the path first, only a numeric text after its last ':' is a port: "host/d:2121"
        // gives Port 2121 and Path "d", while "host/a:b" keeps "a:b".
        const qsizetype pc = Path.lastIndexOf(QLatin1Char(':'));
        if (pc >= 0) {
            bool isNumber = false;
            const quint16 p = parsePort(Path.mid(pc + 1), isNumber);
            if (isNumber) {
                Port = p;
                Path = Path.left(pc);
            }
        }
    } else {
        Host = s;
    }
}

QString FtpSpecWithoutPassword(const QString& Spec, QString* Password)
{
    if (Password)
        Password->clear();
    // The credentials as ParseFtpSpec finds them.
    QString s = Spec.trimmed();
    qsizetype start = 0;
    if (s.startsWith(QStringLiteral("PASV "), Qt::CaseInsensitive))
        start = 5;
    if (s.mid(start).startsWith(QStringLiteral("ftp://"), Qt::CaseInsensitive))
        start += 6;
    else if (s.mid(start).startsWith(QStringLiteral("ftps://"), Qt::CaseInsensitive))
        start += 7;
    const qsizetype end = FtpCredentialsEnd(s.mid(start));
    if (end < 0)
        return Spec;
    const qsizetype at = start + end;
    const qsizetype colon = s.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon >= at - 1)
        return Spec;
    if (Password)
        *Password = s.mid(colon + 1, at - colon - 1);
    return s.left(colon + 1) + s.mid(at);
}

QString WebLocationWithoutPassword(const QString& Location, QString* Password)
{
    if (Password)
        Password->clear();
    // The credentials end where an FTP location's do: at the last "@" a
    // host follows, so "/", "@", "#" and "?" may stand in a password.
    const qsizetype scheme = Location.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype end = FtpCredentialsEnd(Location.mid(start));
    if (end < 0)
        return Location;
    const qsizetype at = start + end;
    const qsizetype colon = Location.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon >= at - 1)
        return Location;
    if (Password)
        *Password = QUrl::fromPercentEncoding(Location.mid(colon + 1, at - colon - 1).toUtf8());
    return Location.left(colon) + Location.mid(at);
}

QString WebLocationWithoutCredentials(const QString& Location)
{
    const qsizetype scheme = Location.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype end = FtpCredentialsEnd(Location.mid(start));
    return end < 0 ? Location : Location.left(start) + Location.mid(start + end + 1);
}

QString WebSecretName(const QString& Location)
{
    // Read without its password, which may hold what ends a host in a URL.
    QString text = WebLocationWithoutPassword(Location.trimmed(), nullptr);
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.userName().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return QStringLiteral("web/%1@%2:%3")
        .arg(url.userName(QUrl::FullyDecoded), url.host().toLower())
        .arg(url.port(scheme == QLatin1String("http") ? 80 : 443));
}

QString FtpSecretName(const QString& Spec)
{
    // "ftps://" names the same account as "ftp://".
    QString s = Spec.trimmed();
    const qsizetype at = s.startsWith(QStringLiteral("PASV "), Qt::CaseInsensitive) ? 5 : 0;
    if (s.mid(at).startsWith(QStringLiteral("ftps://"), Qt::CaseInsensitive))
        s.replace(at, 7, QStringLiteral("ftp://"));
    QString host, user, password, path;
    quint16 port = 21;
    bool passive = true;
    // An exception derived from std::exception while parsing gives an empty name.
    try {
        ParseFtpSpec(s, host, user, password, path, port, passive);
    } catch (const std::exception&) {
        return {};
    }
    // A spec like ":pw@host" leaves User empty, so "anonymous" is filled in again here.
    return QStringLiteral("ftp/%1@%2:%3").arg(user.isEmpty() ? QStringLiteral("anonymous") : user, host).arg(port);
}

QString FtpSpecToUrl(const QString& Spec)
{
    QString host, user, pwd, path;
    quint16 port = 21;
    bool passive = false;
    ParseFtpSpec(Spec, host, user, pwd, path, port, passive);
    QString r = QStringLiteral("ftp://") + host;
    if (!path.isEmpty())
        r += QLatin1Char('/') + path;
    return r;
}
