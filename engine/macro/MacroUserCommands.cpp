// Commands that stop an insertion to ask the user: input, calendar, message
// box, file choice. Their answers are data: never expanded again.
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"
#include "foundation/StringParsing.h"

namespace macro {

namespace {

// Returns the host's user side. When there is none, ErrNotAvailable is already set, so a caller
// only has to return false.
MacroUser* userOf(MacroUnit& u)
{
    MacroUser* user = u.host().user();
    if (!user)
        u.setError(ErrNotAvailable);
    return user;
}

// Answers are remembered per insertion by heading, compared ignoring case.
QString cacheKey(const QString& heading) { return heading.toCaseFolded(); }

} // namespace

bool MacroInput(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-head", "-def", "-single"};
    o.scan(options, false, true);
    QString heading = o.value(0);
    // With none of the three options the whole trimmed text is the heading: "{#input Name}" asks
    // under "Name".
    if (!o.has(0) && !o.has(1) && !o.has(2))
        heading = options.trimmed();
    // A heading already answered in this insertion (compared case-folded) gives its answer again
    // without asking. Commands without a heading all share the empty heading's key, so only the
    // first of them asks.
    const auto cached = u.m_inputAnswers.constFind(cacheKey(heading));
    if (cached != u.m_inputAnswers.constEnd()) {
        u.setResult(*cached);
        return true;
    }
    MacroUser* user = userOf(u);
    if (!user)
        return false;
    InputRequest request{heading.isEmpty() ? u.host().translate(1218) : heading, o.value(1), o.has(2)};
    std::optional<QString> answer = user->askInput(request);
    // A cancel stores nothing, so a later command with the same heading asks again.
    if (!answer) {
        u.setError(ErrUserCancelled);
        return false;
    }
    u.m_inputAnswers.insert(cacheKey(heading), *answer);
    u.setResult(*answer);
    return true;
}

bool MacroCalendar(MacroUnit& u, const QString& options)
{
    // Every option word begins with a space, so one is put in front for an option at the very
    // start to match. Such words also keep their leading space when the scan cuts.
    QString text = options;
    if (!text.startsWith(QLatin1Char(' ')))
        text.prepend(QLatin1Char(' '));
    // " -def" before " -d": the longer word wins where both match.
    MacroOptions o{" -head", " -def", " -s", " -manual", " -f", " -d", " -w"};
    o.scan(text);
    QString output;
    // Indexes 4, 5 and 6 pick 'f', 'd' and 'w', rebuilding the format options that
    // FormatDateTimeMacro reads later.
    for (int i : {4, 5, 6})
        if (o.has(i))
            output += QStringLiteral(" -") + QLatin1Char("fdw"[i - 4]) + QLatin1Char(' ') + o.value(i);
    const QString heading = o.value(0);
    const QString caption = heading.isEmpty() ? u.host().translate(1339) : heading;

    QDate date;
    // Only a headed calendar is looked up or stored; every calendar without a heading asks.
    const auto cached = heading.isEmpty() ? u.m_calendarDates.constEnd() : u.m_calendarDates.constFind(cacheKey(heading));
    if (cached != u.m_calendarDates.constEnd()) {
        date = QDate::fromString(*cached, Qt::ISODate);
    } else {
        MacroUser* user = userOf(u);
        if (!user)
            return false;
        const QDateTime now = u.host().now();
        QDate preset = now.date();
        // The -s shift, applied to now and read back as an ISO date, wins over -def. A value that
        // does not parse leaves today as the preset.
        if (o.has(2)) {
            QString shifted = FormatDateTimeMacro(QStringLiteral(" -s ") + o.value(2), QStringLiteral("yyyy-mm-dd"),
                                                  now, u.m_formatSettings);
            QDate d = QDate::fromString(shifted, Qt::ISODate);
            if (d.isValid())
                preset = d;
        } else if (o.has(1)) {
            QDateTime d = StrToDateTimeDelphi(o.value(1), u.m_formatSettings);
            if (d.isValid())
                preset = d.date();
        }
        std::optional<QDate> answer = user->askDate({caption, preset, o.has(3)});
        if (!answer) {
            u.setError(ErrUserCancelled);
            return false;
        }
        date = *answer;
        // Stored only when the caption differs from the default one, so a heading equal to the
        // default text is not remembered either.
        if (caption != u.host().translate(1339))
            u.m_calendarDates.insert(cacheKey(heading), date.toString(Qt::ISODate));
    }
    // The chosen day at midnight is formatted from the rebuilt options and "ddddd". An invalid
    // date gives an empty result.
    u.setResult(date.isValid() ? FormatDateTimeMacro(output, QStringLiteral("ddddd"), QDateTime(date, QTime(0, 0)),
                                                     u.m_formatSettings)
                               : QString());
    return true;
}

MessageRequest MessageBoxRequest(const QString& options, QStringList* texts)
{
    MacroOptions o{"-head", "-text", "-yes", "-no", "-ok", "-cancel", "-defaultno", "-defaultcancel"};
    o.scan(options);
    MessageRequest r;
    r.caption = o.value(0).left(10000);
    r.text = o.value(1).left(10000);
    const bool cancel = o.has(5);
    const bool defaultNo = o.has(6), defaultCancel = o.has(7);
    // A non-empty -yes or -no shows Yes and No, and -cancel adds Cancel. -defaultno beats
    // -defaultcancel, which counts only when Cancel is shown: "-yes A -no B -cancel
    // -defaultcancel" gives Yes, No, Cancel with default 2.
    if (!o.value(2).isEmpty() || !o.value(3).isEmpty()) {
        r.buttons = {MsgButton::Yes, MsgButton::No};
        if (cancel)
            r.buttons << MsgButton::Cancel;
        if (defaultNo)
            r.defaultIndex = 1;
        else if (cancel && defaultCancel)
            r.defaultIndex = 2;
    } else {
        r.buttons = {MsgButton::Ok};
        if (cancel) {
            r.buttons << MsgButton::Cancel;
            if (defaultCancel)
                r.defaultIndex = 1;
        }
    }
    // This order follows MsgButton's values, so MacroMsgBox takes a button's text as
    // texts[int(button)].
    if (texts)
        *texts = {o.value(4), o.value(5), o.value(2), o.value(3)}; // ok, cancel, yes, no
    return r;
}

bool MacroMsgBox(MacroUnit& u, const QString& options)
{
    // An empty command shows no box and succeeds with the empty result ExecuteMacroCommand left.
    if (options.isEmpty())
        return true;
    MacroUser* user = userOf(u);
    if (!user)
        return false;
    QStringList texts;
    const MessageRequest request = MessageBoxRequest(options, &texts);
    const std::optional<MsgButton> pressed = user->askMessage(request);
    const QString result = pressed ? texts[int(*pressed)] : QString();
    // Escape, or Cancel without a text of its own, stops the insertion. Any other button gives its
    // text, which may be empty.
    if (!pressed || (*pressed == MsgButton::Cancel && result.isEmpty())) {
        u.setError(ErrUserCancelled);
        return false;
    }
    u.setResult(result);
    return true;
}

bool MacroOpenDlg(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-title", "-defext", "-filter"};
    o.scan(options);
    MacroUser* user = userOf(u);
    if (!user)
        return false;
    // An empty path from the Cancel button is a result like any other; only nullopt stops the
    // insertion.
    const std::optional<QString> path = user->askOpenFile(o.value(0), o.value(1), o.value(2));
    if (!path) {
        u.setError(ErrUserCancelled);
        return false;
    }
    u.setResult(*path);
    return true;
}

bool MacroHost::showForm(const QList<MacroFormControl>& controls, QStringList& values)
{
    MacroUser* u = user();
    // Without a user the form counts as not confirmed, and no error is set here.
    return u && u->showForm(controls, values);
}

} // namespace macro
