// {#datetime}, {#date} and {#time}: the current (or a given) moment, shifted,
// rounded to a minute step and formatted with Delphi-style codes.
#include "engine/macro/Macros.h"

#include "foundation/DelphiFormat.h"

#include <QTimeZone>

namespace macro {

namespace {

// Dates are computed on the wall clock (a day is the same time on the next
// day, also across a daylight-saving change).
QDateTime wallClock(const QDateTime& dt) { return QDateTime(dt.date(), dt.time(), Qt::UTC); }

} // namespace

// Steps one day at a time in count's direction and moves past Sundays, and past Saturdays unless
// they count: Friday plus 1 without Saturdays gives Monday. A count of 0 returns the moment
// unchanged.
QDateTime AddWorkingDays(int count, bool saturdayCounts, const QDateTime& moment)
{
    QDateTime m = moment;
    int step = count > 0 ? 1 : -1;
    for (int i = 0; i < qAbs(count); ++i) {
        m = m.addDays(step);
        for (;;) {
            int dow = m.date().dayOfWeek(); // 1 Monday .. 7 Sunday
            if (dow == 7 || (dow == 6 && !saturdayCounts))
                m = m.addDays(step);
            else
                break;
        }
    }
    return m;
}

QString FormatDateTimeMacro(const QString& optionsIn, const QString& defaultFormat, const QDateTime& base,
                            const FormatSettings& settings)
{
    QString options = optionsIn;
    // The option names begin with a blank, so one is put in front for an option written first.
    if (!options.startsWith(QLatin1Char(' ')))
        options.prepend(QLatin1Char(' '));
    MacroOptions o{" -f", " -s", " -d", " -w", "-rp", " -r", "-value"};
    o.scan(options);
    enum { F, S, D, W, RP, R, VALUE };

    QDateTime m = wallClock(base);
    // A -value that does not parse keeps the base moment.
    if (o.has(VALUE)) {
        QDateTime v = StrToDateTimeDelphi(o.value(VALUE), settings);
        if (v.isValid())
            m = wallClock(v);
    }

    // Shift list: one number per unit, the later one replacing the earlier.
    qint64 days = 0, wd5 = 0, wd6 = 0, months = 0, years = 0, hours = 0, minutes = 0, seconds = 0;
    const QString shifts = o.value(S);
    int i = 0;
    while (i < shifts.size()) {
        QChar c = shifts.at(i);
        // Characters other than signs and digits are skipped, so "+2D 3H" gives 2 days and 3
        // hours.
        if (!(c == QLatin1Char('+') || c == QLatin1Char('-') || c.isDigit())) {
            ++i;
            continue;
        }
        int start = i;
        while (i < shifts.size()
               && (shifts.at(i) == QLatin1Char('+') || shifts.at(i) == QLatin1Char('-') || shifts.at(i).isDigit()))
            ++i;
        // A trailing number without a unit letter is ignored.
        if (i >= shifts.size())
            break; // a number without a unit letter
        QString number = shifts.mid(start, i - start);
        QChar unit = shifts.at(i++);
        qint64 n;
        if (!MacroStrToInt(number, n) || qAbs(n) > 1000000)
            continue; // not a usable number ("+-1"): the shift is left out
        switch (unit.unicode()) {
        case 'D': days = n; break;
        case 'w': wd5 = n; break;
        case 'W': wd6 = n; break;
        case 'M': months = n; break;
        case 'Y': years = n; break;
        case 'H': hours = n; break;
        case 'N': minutes = n; break;
        case 'S': seconds = n; break;
        // An unknown unit letter counts as days: "5x" shifts by 5 days.
        default: days = n; break;
        }
    }
    // Applied in a fixed order: days, working days, months, years, hours, minutes, seconds,
    // whatever order they were written in.
    if (days)
        m = m.addDays(days);
    if (wd5)
        m = AddWorkingDays(int(wd5), false, m);
    if (wd6)
        m = AddWorkingDays(int(wd6), true, m);
    if (months)
        m = m.addMonths(int(months));
    // Years go through addMonths, so they follow the same end-of-month handling as months.
    if (years)
        m = m.addMonths(int(years * 12));
    if (hours)
        m = m.addSecs(hours * 3600);
    if (minutes)
        m = m.addSecs(minutes * 60);
    if (seconds)
        m = m.addSecs(seconds);

    // Rounding to a minute step.
    auto roundTo = [&m](qint64 step, bool up) {
        if (step <= 0)
            return;
        qint64 minute = m.time().minute();
        qint64 newMinute;
        if (up) {
            newMinute = (minute + step - 1) / step * step;
        } else {
            qint64 d = (minute + step - 1) / step; // rounded up
            qint64 lower = (d - 1) * step, upper = d * step;
            newMinute = (minute - lower < upper - minute) ? lower : upper;
        }
        QTime t = m.time();
        // 60 or more starts the next hour through addSecs, which can also move the date.
        if (newMinute >= 60) {
            m = QDateTime(m.date(), QTime(t.hour(), 0, 0, t.msec()), Qt::UTC).addSecs(3600);
        } else {
            m = QDateTime(m.date(), QTime(t.hour(), int(newMinute), 0, t.msec()), Qt::UTC);
        }
    };
    qint64 step;
    // -rp is taken over -r; a step of 0 or less rounds nothing.
    if (o.has(RP) && MacroStrToInt(o.value(RP), step))
        roundTo(step, true);
    else if (o.has(R) && MacroStrToInt(o.value(R), step))
        roundTo(step, false);

    // -d gives the day of the year, -w the week number, and both skip the format.
    bool dayOfYear = o.has(D), week = o.has(W);
    if (dayOfYear && week) {
        // The one written first wins.
        if (o.position(D) < o.position(W))
            week = false;
        else
            dayOfYear = false;
    }
    if (dayOfYear)
        return QString::number(m.date().dayOfYear());
    if (week)
        return QString::number(m.date().weekNumber());
    // Without -f the caller's default is used: "c" for datetime, the short date or the long time
    // format for date and time.
    QString format = o.has(F) ? o.value(F) : defaultFormat;
    return FormatDateTimeDelphi(format, m, settings);
}

bool MacroDateTime(MacroUnit& u, const QString& options)
{
    u.setResult(FormatDateTimeMacro(options, QStringLiteral("c"), u.host().now(), u.m_formatSettings));
    return true;
}

bool MacroDate(MacroUnit& u, const QString& options)
{
    u.setResult(FormatDateTimeMacro(options, u.m_formatSettings.ShortDateFormat, u.host().now(), u.m_formatSettings));
    return true;
}

bool MacroTime(MacroUnit& u, const QString& options)
{
    u.setResult(FormatDateTimeMacro(options, u.m_formatSettings.LongTimeFormat, u.host().now(), u.m_formatSettings));
    return true;
}

} // namespace macro
