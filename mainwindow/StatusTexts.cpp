/*
 * Builds the status bar line and the tray hint from plain snapshot structs and takes every wording
 * from the TextLookup callback by its id. ComputeStatusLine uses the first text that applies: the
 * override text, then the selected file's state from fileStateText, then states of the node. When
 * none of these applies, it falls back to the statistics line or the node's folder path.
 * TrayHintText checks busy and blocked states in its own fixed order. withArg fills in one kind of
 * placeholder, and TimeSavedText and ShortenedFileName supply parts of the longer texts.
 */
#include "mainwindow/StatusTexts.h"

#include <cmath>

namespace {

QString withArg(const TextLookup& text, int id, const QString& arg)
{
    QString t = text(id);
    // replace changes every occurrence; when the text holds %s, any %d in it is left as it is.
    if (t.contains(QLatin1String("%s")))
        return t.replace(QLatin1String("%s"), arg);
    return t.replace(QLatin1String("%d"), arg);
}

// Texts of the block reasons the status bar and the tray hint name.
int blockReasonText(int reason)
{
    // 0 means the reason has no text of its own, and callers test for that in their
    // if-initialisers.
    switch (reason) {
    case 5: return 853;
    case 6: return 854;
    case 7: return 866;
    case 8: return 878;
    case 9: return 2706;
    case 10: return 955;
    default: return 0;
    }
}

// " (over FTPS)" after a location reached with a known protocol.
QString overProtocol(const StatusFile& f, const TextLookup& text)
{
    return f.protocol.isEmpty() ? QString() : withArg(text, 6904, f.protocol);
}

QString fileStateText(const StatusFile& f, const TextLookup& text)
{
    const QString shortName = ShortenedFileName(f.fileName);
    // The order sets the priority: a cache copy comes before block reasons, which come before the
    // network, busy user, upload and read-only states. The first match returns.
    if (f.fromCache)
        return withArg(text, 2734, shortName);
    if (const int id = blockReasonText(f.blockReason))
        return text(id);
    // These reasons get texts only here: blockReasonText returns 0 for them, so the tray hint
    // never names them.
    switch (f.blockReason) {
    case 3:
    case 12: return text(335);
    case 14: return text(2959);
    case 11: return withArg(text, 2962, shortName);
    default: break;
    }
    if (f.networkNoWrite)
        return text(2735);
    if (!f.busyUser.isEmpty())
        return withArg(text, 2731, f.busyUser);
    if (f.uploadFailed)
        return withArg(text, 6901, shortName);
    if (f.readOnly && f.fileType == 2 && !f.protocol.isEmpty()) {
        // Its two places, in their order.
        QString t = text(6905);
        // The two places are filled by position, not by replacing all. The second search starts
        // after the inserted name, so a %s inside the file name is not taken as the second place;
        // e.g. "%s via %s" with name "a" becomes "a via %s", and the search resumes at index 1.
        const qsizetype first = t.indexOf(QLatin1String("%s"));
        if (first >= 0) t.replace(first, 2, shortName);
        const qsizetype second = t.indexOf(QLatin1String("%s"), first < 0 ? 0 : first + shortName.size());
        if (second >= 0) t.replace(second, 2, f.protocol);
        return t;
    }
    if (f.readOnly)
        return withArg(text, f.fileType == 2 ? 2739 : 2730, shortName);
    return {};
}

} // namespace

QString ShortenedFileName(const QString& fileName, int max)
{
    if (fileName.size() <= max)
        return fileName;
    // E.g. with max 60, a 75-character name gives "..." and its last 57 characters, 60 in all.
    return QStringLiteral("...") + fileName.right(max - 3);
}

QString TimeSavedText(qint64 seconds, const TextLookup& text)
{
    // E.g. 90061 s gives days 1, hours 3661/3600 = 1 and minutes 61/60 = 1; minutes are dropped
    // because there are days. Seconds never show, so less than a minute gives an empty text.
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds % 86400) / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    QStringList parts;
    if (days > 0)
        parts << QString::number(days) + QLatin1Char(' ') + text(days == 1 ? 518 : 515);
    if (hours > 0)
        parts << QString::number(hours) + QLatin1Char(' ') + text(hours == 1 ? 517 : 514);
    if (days == 0 && minutes > 0)
        parts << QString::number(minutes) + QLatin1Char(' ') + text(516);
    return parts.join(QStringLiteral(", "));
}

StatusLine ComputeStatusLine(const StatusInput& in, const TextLookup& text)
{
    if (!in.overrideText.isEmpty())
        return {in.overrideText, true};
    QString state;
    if (in.hasNode) {
        if (in.hasFile)
            state = fileStateText(in.file, text);
        if (state.isEmpty() && !in.canChange)
            state = text(2733);
        if (state.isEmpty() && in.inactive)
            state = text(2738);
        if (state.isEmpty() && in.isPhraseFile)
            state = text(2970 + in.file.fileType) + QStringLiteral(": ") + in.file.fileName + overProtocol(in.file, text);
        // The count is named only when more than one node is selected.
        if (state.isEmpty() && (in.listView ? in.selectedCount > 1 : in.selectedCount >= 2))
            state = withArg(text, 2997, QString::number(in.selectedCount));
    }
    if (!state.isEmpty())
        return {state, true};
    // No state: the statistics line, or the node's path while little time was saved.
    const auto statistics = [&](const QString& saved) {
        QString t = text(9);
        // %d is filled before %s, so a %d inside the saved text is not replaced.
        t.replace(QLatin1String("%d"), QString::number(in.phrasesUsed));
        return t.replace(QLatin1String("%s"), saved);
    };
    // Up to a minute saved, the path joined with » shows in place of the statistics, with neither
    // flag set.
    if (in.secondsSaved <= 60)
        return {in.path.join(QStringLiteral(" \u00bb ")), false};
    const QString saved = TimeSavedText(in.secondsSaved, text);
    // The money is rounded up to a whole number, e.g. 12.1 becomes 13, and follows the time with
    // text 82 between them.
    if (in.moneySaved > 0)
        return {statistics(saved + QLatin1Char(' ') + text(82) + QLatin1Char(' ') +
                           QString::number(qint64(std::ceil(in.moneySaved)))),
                false, true};
    return {statistics(saved), false, true};
}

QString TrayHintText(const QString& titleWithVersion, const TrayState& s, const TextLookup& text)
{
    QString state;
    if (s.loading)
        state = text(2940);
    else if (s.saving)
        state = text(2941);
    else if (s.learnedLoading)
        state = text(2736);
    else if (s.learnedSaving)
        state = text(2737);
    else if (s.disabled)
        state = text(870);
    else if (!s.busyUsers.isEmpty())
        state = withArg(text, 869, s.busyUsers.join(QStringLiteral(", ")));
    else {
        // Only the first reason that has a text is reported; reasons without one are skipped.
        for (int reason : s.blockReasons)
            if (const int id = blockReasonText(reason)) {
                state = text(id);
                break;
            }
    }
    if (state.isEmpty())
        state = text(2818);
    return titleWithVersion + QLatin1Char('\n') + state;
}
