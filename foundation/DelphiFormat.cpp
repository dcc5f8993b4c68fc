/*
 * Formats and parses dates and times with Delphi-style format codes, turns Qt locale formats into
 * those codes, converts between dates and day numbers counted from 1899-12-30, and maps
 * Windows-1252 bytes to UTF-16 and back. FormatDateTimeDelphi hands the format to the recursive
 * format() walker. That walker reads runs of code letters and expands the d, t and c codes by
 * re-entering itself with the formats stored in FormatSettings. FromLocale builds those stored
 * formats through QtFormatToDelphi, and userSettings caches one FormatSettings per locale name in
 * function statics shared by the overloads without settings. StrToDateTimeDelphi assigns a text's
 * numbers in the order the short date format gives.
 */
#include "foundation/DelphiFormat.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// Windows-1252 bytes 0x80..0x9F; the five undefined bytes keep their value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Zero-pads to at least width digits; a wider value keeps all its digits, so pad(2024, 2) gives
// "2024", which is why the two-digit year code takes year % 100 first.
QString pad(int v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// mid clips at the end of f, so a remainder shorter than what never compares equal.
bool startsNoCase(const QString& f, qsizetype i, QLatin1StringView what)
{
    return QStringView(f).mid(i, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// True when an am/pm marker follows position i (outside quotes).
bool twelveHourAhead(const QString& f, qsizetype i)
{
    QChar quote;
    // Scans to the end of the format, not just the next token, so in "hh:nn am/pm" the hours
    // switch to twelve-hour form; quoted text is skipped so a literal "am" inside quotes does not
    // count.
    for (; i < f.size(); ++i) {
        const QChar c = f[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            continue;
        }
        if (startsNoCase(f, i, QLatin1StringView("am/pm")) || startsNoCase(f, i, QLatin1StringView("a/p")) ||
            startsNoCase(f, i, QLatin1StringView("ampm")))
            return true;
    }
    return false;
}

// Appends the expansion of f to out. depth counts nested expansions from the d, t and c codes;
// past two levels nothing is written, which stops a stored format that names itself (a
// ShortDateFormat of "ddddd", say) from recursing without end.
void format(QString& out, const QString& f, const QDateTime& dt, const FormatSettings& fs, int depth)
{
    if (depth > 2)
        return;
    const QDate date = dt.date();
    const QTime time = dt.time();
    // Remembers the last ASCII letter seen, even across separators, so in "hh:mm" the m after H
    // becomes the minute code N, while "mm/dd" still gives the month.
    QChar lastToken = QLatin1Char(' ');
    qsizetype i = 0;
    const qsizetype n = f.size();
    // Measures the run of one code letter from i, ignoring case; each case advances i by the whole
    // run, so "yyyy" is one token.
    auto count = [&](QChar c) {
        qsizetype k = i;
        while (k < n && f[k].toUpper() == c) ++k;
        return int(k - i);
    };
    while (i < n) {
        const QChar raw = f[i];
        QChar tok = raw.toUpper();
        // Only ASCII letters become codes; any other character gets t = 0 and falls to the
        // default, copied as it is.
        if (raw.unicode() < 128 && tok.isLetter()) {
            if (tok == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                tok = QLatin1Char('N');
            lastToken = tok;
        }
        const char16_t t = raw.unicode() < 128 ? tok.unicode() : 0;
        switch (t) {
        case 'Y': {
            const int c = count(QLatin1Char('Y'));
            // Two or fewer y give the two-digit year, three or more the four-digit year; e.g. 2024
            // with "yy" prints "24".
            out += c <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            i += c;
            break;
        }
        case 'M': {
            // Three m give the short month name and four or more the long one, both arrays indexed
            // from January at 0.
            const int c = count(QLatin1Char('M'));
            if (c == 1) out += QString::number(date.month());
            else if (c == 2) out += pad(date.month(), 2);
            else if (c == 3) out += fs.ShortMonthNames[date.month() - 1];
            else out += fs.LongMonthNames[date.month() - 1];
            i += c;
            break;
        }
        case 'D': {
            // Runs of five d expand the short date format and six or more the long date format, by
            // re-entering format() one level deeper.
            const int c = count(QLatin1Char('D'));
            // dayOfWeek runs from Monday 1 to Sunday 7, so % 7 turns only Sunday into 0 and leaves
            // Monday at 1, matching the Sunday-first name arrays.
            const int dow = date.dayOfWeek() % 7; // Sunday 0
            if (c == 1) out += QString::number(date.day());
            else if (c == 2) out += pad(date.day(), 2);
            else if (c == 3) out += fs.ShortDayNames[dow];
            else if (c == 4) out += fs.LongDayNames[dow];
            else if (c == 5) format(out, fs.ShortDateFormat, dt, fs, depth + 1);
            else format(out, fs.LongDateFormat, dt, fs, depth + 1);
            i += c;
            break;
        }
        case 'H': {
            const int c = count(QLatin1Char('H'));
            int h = time.hour();
            // The marker search starts after the hour run, so a marker written before the hours
            // does not count; hours 0 and 12 both print as 12, and 13 prints as 1.
            if (twelveHourAhead(f, i + c)) {
                h %= 12;
                if (h == 0) h = 12;
            }
            out += c == 1 ? QString::number(h) : pad(h, 2);
            i += c;
            break;
        }
        case 'N': {
            // "m" right after "h" arrives here as well
            qsizetype k = i;
            while (k < n && (f[k].toUpper() == QLatin1Char('N') || f[k].toUpper() == QLatin1Char('M'))) ++k;
            // The run takes any mix of n and m, so "nm" or "mn" count as two and print a padded
            // minute.
            const int c = int(k - i);
            out += c == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            i += c;
            break;
        }
        case 'S': {
            const int c = count(QLatin1Char('S'));
            out += c == 1 ? QString::number(time.second()) : pad(time.second(), 2);
            i += c;
            break;
        }
        case 'Z': {
            const int c = count(QLatin1Char('Z'));
            // Fewer than three z print the milliseconds unpadded, e.g. 7 ms as "7"; three or more
            // give "007".
            out += c < 3 ? QString::number(time.msec()) : pad(time.msec(), 3);
            i += c;
            break;
        }
        // One t expands the short time format, two or more the long time format.
        case 'T': {
            const int c = count(QLatin1Char('T'));
            format(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            i += c;
            break;
        }
        case 'C': {
            format(out, fs.ShortDateFormat, dt, fs, depth + 1);
            // The space and long time are added only when the time is not exactly midnight, so a
            // date-only value prints just the short date.
            if (time.msecsSinceStartOfDay() != 0) {
                out += QLatin1Char(' ');
                format(out, fs.LongTimeFormat, dt, fs, depth + 1);
            }
            i += count(QLatin1Char('C'));
            break;
        }
        case 'A': {
            const bool pm = time.hour() >= 12;
            if (startsNoCase(f, i, QLatin1StringView("am/pm"))) {
                // Copies the case written in the format: before noon the two characters at i, from
                // noon the two after the slash; e.g. "AM/PM" at 15:00 gives "PM".
                const QString src = f.mid(i + (pm ? 3 : 0), 2);
                out += src;
                i += 5;
            } else if (startsNoCase(f, i, QLatin1StringView("a/p"))) {
                // Copies the single letter at i or two places on, again in the case written.
                out += f[i + (pm ? 2 : 0)];
                i += 3;
            } else if (startsNoCase(f, i, QLatin1StringView("ampm"))) {
                // The ampm code prints the settings' marker strings instead of text from the
                // format.
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                out += raw;
                ++i;
            }
            break;
        }
        // These two characters stand for the settings' separators, not for themselves.
        case '/':
            out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            break;
        case '"':
        case '\'': {
            // Quoted text is copied without its quotes; a quote that never closes takes the rest
            // of the format as literal text, and i stops at n.
            qsizetype k = i + 1;
            while (k < n && f[k] != raw) ++k;
            out += f.mid(i + 1, k - i - 1);
            i = k < n ? k + 1 : n;
            break;
        }
        default:
            out += raw;
            ++i;
            break;
        }
    }
}

// Returns the first character outside quotes that is not a letter, digit, space or comma, or def
// when there is none; e.g. "dd.MM.yyyy" gives '.', and "MMMM d, yyyy" gives def.
QChar firstSeparator(const QString& f, QChar def)
{
    QChar quote;
    for (QChar c : f) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (!c.isLetterOrNumber() && c != QLatin1Char(' ') && c != QLatin1Char(','))
            return c;
    }
    return def;
}

} // namespace

// Walks the Qt format in runs of one repeated character and rewrites each run as Delphi codes;
// e.g. "dd.MM.yyyy HH:mm" becomes "dd.mm.yyyy hh:nn". Qt's minute m becomes n so it is never read
// as a month. The result is trimmed, so a dropped zone code leaves no trailing space.
QString QtFormatToDelphi(const QString& q)
{
    QString r;
    qsizetype i = 0;
    const qsizetype n = q.size();
    while (i < n) {
        const QChar c = q[i];
        qsizetype k = i;
        while (k < n && q[k] == c) ++k;
        const int cnt = int(k - i);
        switch (c.unicode()) {
        // Each run is capped at the longest Delphi code of its kind; a Qt "yyy" becomes "yyyy" and
        // "MMMMM" becomes "mmmm".
        case 'd': r += QString(std::min(cnt, 4), QLatin1Char('d')); break;
        case 'M': case 'L': r += QString(std::min(cnt, 4), QLatin1Char('m')); break;
        case 'y': r += cnt <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        case 'h': case 'H': r += QString(std::min(cnt, 2), QLatin1Char('h')); break;
        case 'm': r += QString(std::min(cnt, 2), QLatin1Char('n')); break;
        case 's': r += QString(std::min(cnt, 2), QLatin1Char('s')); break;
        case 'z': r += cnt == 1 ? QStringLiteral("z") : QStringLiteral("zzz"); break;
        case 'A': case 'a':
            r += QStringLiteral("ampm");
            // An "AP" or "ap" pair is one marker: the P after the A run is consumed with it, so it
            // is not left behind as a quoted letter.
            if (k < n && (q[k] == QLatin1Char('P') || q[k] == QLatin1Char('p'))) ++k;
            break;
        case 't': break; // time zone: not in Delphi codes
        // Qt quotes literals with single quotes and writes a quote inside as two; the text is
        // requoted with double quotes, so 'o''clock' becomes "o'clock". A pair of quotes at i
        // stands for one literal quote and gives "'".
        case '\'': {
            qsizetype e = i + 1;
            QString lit;
            while (e < n) {
                if (q[e] == QLatin1Char('\'')) {
                    if (e + 1 < n && q[e + 1] == QLatin1Char('\'')) { lit += QLatin1Char('\''); e += 2; continue; }
                    break;
                }
                lit += q[e++];
            }
            if (i + 1 < n && q[i + 1] == QLatin1Char('\'') && lit.isEmpty()) {
                r += QStringLiteral("\"'\"");
                k = i + 2;
            } else {
                r += QLatin1Char('"') + lit + QLatin1Char('"');
                k = e < n ? e + 1 : n;
            }
            break;
        }
        default:
            // Other letters are quoted so format() copies them instead of reading them as codes;
            // punctuation and spaces pass through.
            if (c.isLetter())
                r += QLatin1Char('"') + QString(cnt, c) + QLatin1Char('"');
            else
                r += QString(cnt, c);
            break;
        }
        i = k;
    }
    return r.trimmed();
}

namespace {
// The text without a quoted part at its end and the white space around it
// (the regular expression \s*"[^"]*"\s*$, without compiling one at start).
QString withoutQuotedEnd(QString t)
{
    const auto blank = [](QChar c) {
        const char16_t u = c.unicode();
        // Matches the expression's \s for ASCII only: space and tab through carriage return.
        return u == ' ' || (u >= '\t' && u <= '\r');
    };
    qsizetype end = t.size();
    while (end > 0 && blank(t[end - 1]))
        --end;
    // Fewer than two characters cannot hold a pair of quotes; the text then comes back unchanged.
    if (end < 2 || t[end - 1] != QLatin1Char('"'))
        return t;
    // Searching from end - 2 skips the closing quote and finds the opening one; e.g. hh:nn:ss "x"
    // loses the quoted part and the blank before it, leaving hh:nn:ss.
    qsizetype open = t.lastIndexOf(QLatin1Char('"'), end - 2);
    if (open < 0)
        return t;
    while (open > 0 && blank(t[open - 1]))
        --open;
    t.truncate(open);
    return t;
}
} // namespace

FormatSettings FormatSettings::FromLocale(const QLocale& L)
{
    FormatSettings s;
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt: Monday 1 .. Sunday 7
        s.ShortDayNames[d] = L.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[d] = L.dayName(qtDay, QLocale::LongFormat);
    }
    for (int m = 0; m < 12; ++m) {
        s.ShortMonthNames[m] = L.monthName(m + 1, QLocale::ShortFormat);
        s.LongMonthNames[m] = L.monthName(m + 1, QLocale::LongFormat);
    }
    const QString sd = L.dateFormat(QLocale::ShortFormat);
    const QString st = L.timeFormat(QLocale::ShortFormat);
    const QString lt = L.timeFormat(QLocale::LongFormat);
    s.ShortDateFormat = QtFormatToDelphi(sd);
    s.LongDateFormat = QtFormatToDelphi(L.dateFormat(QLocale::LongFormat));
    s.ShortTimeFormat = QtFormatToDelphi(st);
    // Qt's long time formats carry the zone; the program's "long time" is
    // hours, minutes and seconds.
    s.LongTimeFormat = withoutQuotedEnd(QtFormatToDelphi(lt)).trimmed();
    // Empty locale markers keep the AM and PM defaults, so ampm never prints an empty string.
    if (!L.amText().isEmpty()) s.TimeAMString = L.amText();
    if (!L.pmText().isEmpty()) s.TimePMString = L.pmText();
    // Separators come from the Qt short formats before conversion; a format with none keeps '/'
    // and ':'.
    s.DateSeparator = firstSeparator(sd, QLatin1Char('/'));
    s.TimeSeparator = firstSeparator(st, QLatin1Char(':'));
    const QString dp = L.decimalPoint();
    // Only the first character of the locale's decimal point is kept.
    if (!dp.isEmpty()) s.DecimalSeparator = dp[0];
    // The separators are now taken from the settings: write them as codes.
    if (s.DateSeparator != QLatin1Char('/')) {
        s.ShortDateFormat.replace(s.DateSeparator, QLatin1Char('/'));
    }
    if (s.TimeSeparator != QLatin1Char(':')) {
        s.ShortTimeFormat.replace(s.TimeSeparator, QLatin1Char(':'));
        s.LongTimeFormat.replace(s.TimeSeparator, QLatin1Char(':'));
    }
    return s;
}

// Fixed English names and formats, keeping the struct's default separators and markers; the day
// arrays start at Sunday, as FromLocale's do.
FormatSettings FormatSettings::Invariant()
{
    FormatSettings s;
    static const char* sd[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* ld[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* sm[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* lm[12] = {"January", "February", "March", "April", "May", "June", "July",
                                 "August", "September", "October", "November", "December"};
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = QLatin1StringView(sd[i]);
        s.LongDayNames[i] = QLatin1StringView(ld[i]);
    }
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = QLatin1StringView(sm[i]);
        s.LongMonthNames[i] = QLatin1StringView(lm[i]);
    }
    s.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    s.LongDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return s;
}

QString FormatDateTimeDelphi(const QString& Format, const QDateTime& Value, const FormatSettings& Settings)
{
    QString out;
    // An empty format prints as the c code: the short date, plus the long time unless the time is
    // midnight.
    format(out, Format.isEmpty() ? QStringLiteral("c") : Format, Value, Settings, 0);
    return out;
}

namespace {
// The user's locale's settings, built once per locale (main thread).
const FormatSettings& userSettings()
{
    // An empty name marks the first call. The locale's name is compared on every call, so changing
    // the default QLocale rebuilds the cache in place; references handed out earlier see the new
    // contents.
    static QString name;
    static FormatSettings settings;
    const QLocale l;
    if (name.isEmpty() || name != l.name()) {
        settings = FormatSettings::FromLocale(l);
        name = l.name();
    }
    return settings;
}
} // namespace

QString FormatDateTimeDelphi(const QString& Format, const QDateTime& Value)
{
    return FormatDateTimeDelphi(Format, Value, userSettings());
}

QDateTime StrToDateTimeDelphi(const QString& Text, const FormatSettings& Settings)
{
    const QString s = Text.trimmed();
    if (s.isEmpty())
        return QDateTime();
    // Time part: from the number that precedes the first time separator.
    qsizetype colon = s.indexOf(Settings.TimeSeparator);
    // A text written with ':' still parses when the settings use another time separator.
    if (colon < 0 && Settings.TimeSeparator != QLatin1Char(':'))
        colon = s.indexOf(QLatin1Char(':'));
    QString datePart = s, timePart;
    if (colon >= 0) {
        // The time part starts at the digits before the separator, so "5.3.2024 14:30" splits into
        // "5.3.2024" and "14:30".
        qsizetype b = colon;
        while (b > 0 && s[b - 1].isDigit()) --b;
        datePart = s.left(b).trimmed();
        timePart = s.mid(b).trimmed();
    }
    // With no date part the date stays at 1899-12-30, day zero of the day numbers, so a time alone
    // converts to a fraction of a day.
    QDate date(1899, 12, 30);
    if (!datePart.isEmpty()) {
        static const QRegularExpression num(QStringLiteral("\\d+"));
        QList<int> nums;
        for (auto it = num.globalMatch(datePart); it.hasNext();)
            nums.append(it.next().captured().toInt());
        // Anything but digits and separators is not a date.
        for (QChar c : datePart)
            if (c.isLetter())
                return QDateTime();
        // Two numbers give day and month in the current year, three add the year; any other count
        // fails.
        if (nums.size() < 2 || nums.size() > 3)
            return QDateTime();
        const QString f = Settings.ShortDateFormat.toLower();
        // The positions of d, m and y in the short date format decide which number is which; a
        // missing code falls back to position 0, 1 or 2. E.g. with "mm/dd/yyyy" the order is m, d,
        // y, so "3/5/2024" is 5 March 2024.
        qsizetype pd = f.indexOf(QLatin1Char('d')), pm = f.indexOf(QLatin1Char('m')), py = f.indexOf(QLatin1Char('y'));
        if (pd < 0) pd = 0;
        if (pm < 0) pm = 1;
        if (py < 0) py = 2;
        struct P { qsizetype pos; char what; } order[3] = {{pd, 'd'}, {pm, 'm'}, {py, 'y'}};
        std::sort(order, order + 3, [](const P& a, const P& b) { return a.pos < b.pos; });
        int d = 0, m = 0, y = QDate::currentDate().year();
        int k = 0;
        for (const P& p : order) {
            // With two numbers the year slot is skipped, so they fill day and month in format
            // order.
            if (p.what == 'y' && nums.size() == 2)
                continue;
            const int v = nums[k++];
            if (p.what == 'd') d = v;
            else if (p.what == 'm') m = v;
            else {
                y = v;
                // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950; three- and
                // four-digit years are kept.
                if (v < 100)
                    y = v < 50 ? 2000 + v : 1900 + v;
            }
        }
        date = QDate(y, m, d);
        // QDate rejects impossible dates such as 31 February, and the whole text then fails.
        if (!date.isValid())
            return QDateTime();
    }
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        // Hours and minutes are required and seconds optional; milliseconds may follow seconds
        // after '.' or ','. Any single non-digit separates the numbers, and one trailing word is
        // taken as a marker.
        static const QRegularExpression re(
            QStringLiteral("^(\\d{1,2})\\D(\\d{1,2})(?:\\D(\\d{1,2})(?:[.,](\\d{1,3}))?)?\\s*(\\S*)$"));
        const auto m = re.match(timePart);
        if (!m.hasMatch())
            return QDateTime();
        int h = m.captured(1).toInt();
        const QString marker = m.captured(5);
        if (!marker.isEmpty()) {
            const bool pm = marker.compare(Settings.TimePMString, Qt::CaseInsensitive) == 0 ||
                            marker.compare(QStringLiteral("pm"), Qt::CaseInsensitive) == 0 ||
                            marker.compare(QStringLiteral("p"), Qt::CaseInsensitive) == 0;
            const bool am = marker.compare(Settings.TimeAMString, Qt::CaseInsensitive) == 0 ||
                            marker.compare(QStringLiteral("am"), Qt::CaseInsensitive) == 0 ||
                            marker.compare(QStringLiteral("a"), Qt::CaseInsensitive) == 0;
            if (!pm && !am)
                return QDateTime();
            // With a marker, hours above 12 fail; 12 AM becomes 0 and 12 PM stays 12, e.g. "12:05
            // AM" gives 00:05.
            if (h > 12)
                return QDateTime();
            if (h == 12) h = 0;
            if (pm) h += 12;
        }
        // The fraction is padded on the right to milliseconds, so ",5" means 500 ms and ",05"
        // means 50 ms.
        QString ms = m.captured(4);
        while (!ms.isEmpty() && ms.size() < 3) ms += QLatin1Char('0');
        time = QTime(h, m.captured(2).toInt(), m.captured(3).toInt(), ms.toInt());
        // QTime rejects values such as 25:00 or 10:75.
        if (!time.isValid())
            return QDateTime();
    }
    return QDateTime(date, time);
}

QDateTime StrToDateTimeDelphi(const QString& Text)
{
    return StrToDateTimeDelphi(Text, userSettings());
}

// Whole days are the calendar distance to 1899-12-30, and the fraction is the time of day; any
// time zone is ignored. Before the epoch the fraction is subtracted, so the magnitude carries the
// time: 1899-12-29 06:00 gives -1.25.
double DateTimeToDayNumber(const QDateTime& Value)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(Value.date());
    const double frac = Value.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

double UtcToDayNumber(const QDateTime& Value)
{
    // Milliseconds since 1970 become days, offset by 25569, the day number of 1970-01-01; e.g.
    // 1970-01-02 00:00 UTC gives 25570.
    return double(Value.toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

QDateTime DayNumberToUtc(double Value)
{
    // Adds half a millisecond before truncating, so positive day numbers round to the nearest
    // millisecond; the result is marked UTC.
    return QDateTime::fromMSecsSinceEpoch(qint64((Value - 25569.0) * 86400000.0 + 0.5), Qt::UTC);
}

// Splits the number into whole days and the absolute fraction, matching the sign rule of
// DateTimeToDayNumber: -1.25 gives 1899-12-29 06:00. A fraction that rounds to a full day moves
// one more day away from the epoch with the time at midnight; e.g. 1.9999999999 gives 1900-01-01
// 00:00.
QDateTime DayNumberToDateTime(double Value)
{
    static const QDate epoch(1899, 12, 30);
    const double whole = std::trunc(Value);
    const double frac = std::fabs(Value - whole);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    qint64 days = qint64(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += whole >= 0 ? 1 : -1;
    }
    return QDateTime(epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Each byte becomes one UTF-16 unit; only 0x80..0x9F go through the table, and every other byte
// keeps its value as a Latin-1 code point.
QString Win1252ToString(const QByteArray& Bytes)
{
    QString r(Bytes.size(), Qt::Uninitialized);
    QChar* out = r.data();
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(Bytes[i]);
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return r;
}

// One byte per UTF-16 unit: code points below 0x80 and from 0xA0 to 0xFF map to themselves, others
// are looked up in the table with a linear search, and anything not found becomes Replacement, so
// a surrogate pair gives two Replacement bytes.
QByteArray StringToWin1252(const QString& Text, char Replacement)
{
    QByteArray r(Text.size(), Qt::Uninitialized);
    char* out = r.data();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t u = Text[i].unicode();
        char b = Replacement;
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = char(u);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == u) {
                    b = char(0x80 + k);
                    break;
                }
        }
        out[i] = b;
    }
    return r;
}
