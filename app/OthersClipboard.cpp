/*
 * Reads another program's clipboard through platform::ReadSelectionUpTo, with size bounds and the
 * paste deadline, and not through Qt's clipboard calls. ReadOthersClipboardWhole gets the offered
 * target list, picks the targets to fetch, reads them one by one and builds a QMimeData, noting
 * what did not come. ReadOthersClipboardText reads text only and logs failures.
 * ClipboardTextReader reads text on its own thread and answers the queued callers on the object's
 * thread.
 */
#include "app/OthersClipboard.h"

#include "components/TextPaste.h"
#include "foundation/Logger.h"
#include "platform/SelectionSize.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

namespace {

// Every read here keeps to a paste's deadline.
constexpr int kOthersClipboardMs = kPasteReadSeconds * 1000;
const QList<QByteArray> kRtfTargets = {"text/rtf", "application/rtf", "text/richtext"};
const QList<QByteArray> kPictureTargets = {"image/png", "image/bmp", "image/jpeg", "image/gif", "image/tiff"};
constexpr char kOwnFormatsPrefix[] = "application/x-kestrova";

// What a read of another program's clipboard gives: each target read with
// its bytes, and what did not come.
struct WholeRead {
    QList<std::pair<QByteArray, QByteArray>> read; // target, bytes
    QStringList notKept;
};

WholeRead ReadTargets()
{
    WholeRead whole;
    // One deadline covers the list and every read after it, so later reads get only the time that
    // is left.
    QDeadlineTimer deadline(kOthersClipboardMs);
    QList<QByteArray> listed;
    const auto note = [&listed](const QList<QByteArray>& targets) {
        listed = targets;
        return platform::SelectionChoice{}; // the list alone
    };
    const platform::SelectionRead list = platform::ReadSelectionUpTo("CLIPBOARD", note, kOthersClipboardMs);
    // A list that arrived before the failure is still used.
    if (list.outcome == platform::SelectionOutcome::NotHandedOver && listed.isEmpty()) {
        whole.notKept << QStringLiteral("its owner did not say what it holds within %1 s").arg(kOthersClipboardMs / 1000);
        return whole;
    }
    // Returns the first target, in the given order of preference, that the owner lists, so at most
    // one text form, one HTML form and one picture are fetched.
    const auto first = [&listed](const QList<QByteArray>& targets) {
        for (const QByteArray& t : targets)
            if (listed.contains(t))
                return QList<QByteArray>{t};
        return QList<QByteArray>{};
    };
    const auto textBound = qint64(kPasteCharsLimit) * 3;  // UTF-8: up to three bytes a character
    const auto htmlBound = qint64(kPasteMarkupLimit) * 3; // HTML's bound is in characters
    QList<std::pair<QByteArray, qint64>> wanted;
    for (const QByteArray& t : first(TextTargets()))
        wanted.append({t, textBound});
    for (const QByteArray& t : first(HtmlTargets()))
        wanted.append({t, htmlBound});
    // Every listed RTF form is fetched, not just the first, each bounded by the markup limit in
    // bytes; the program's own formats below are handled the same way.
    for (const QByteArray& t : kRtfTargets)
        if (listed.contains(t))
            wanted.append({t, qint64(kPasteMarkupLimit)});
    for (const QByteArray& t : first(kPictureTargets))
        wanted.append({t, kClipboardPictureBytes});
    for (const QByteArray& t : listed)
        if (t.startsWith(kOwnFormatsPrefix))
            wanted.append({t, qint64(kPasteMarkupLimit)});
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const auto& [target, bound] = wanted[i];
        // Once the deadline has passed, left is 0 or below, the read is not tried, and the target
        // counts as not handed over.
        const qint64 left = deadline.remainingTime();
        platform::SelectionRead got;
        got.outcome = platform::SelectionOutcome::NotHandedOver;
        if (left > 0)
            got = platform::ReadSelectionUpTo("CLIPBOARD", {target}, bound, int(left));
        if (got.outcome == platform::SelectionOutcome::Read) {
            whole.read.append({target, got.bytes});
        } else if (got.outcome == platform::SelectionOutcome::TooLarge) {
            whole.notKept << QStringLiteral("%1 beyond %2 bytes").arg(QString::fromLatin1(target)).arg(bound);
        } else if (got.outcome == platform::SelectionOutcome::NotHandedOver) {
            // That target and every target after it are named as late, and the loop ends.
            QStringList late;
            for (qsizetype j = i; j < wanted.size(); ++j)
                late << QString::fromLatin1(wanted[j].first);
            whole.notKept << QStringLiteral("not handed over within %1 s: %2")
                                 .arg(kOthersClipboardMs / 1000)
                                 .arg(late.join(QStringLiteral(", ")));
            break;
        }
    }
    return whole;
}

} // namespace

bool ClipboardIsAnotherProgramsNow()
{
    // Without a QGuiApplication there is no clipboard to ask, so the answer is false.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && IsAnotherProgramsClipboard(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

std::unique_ptr<QMimeData> ReadOthersClipboardWhole(QString* notKept)
{
    if (notKept)
        notKept->clear();
    if (!ClipboardIsAnotherProgramsNow())
        return nullptr;
    // On a thread beside the event loop, which goes on without the user's input.
    WholeRead whole;
    RunBesideTheLoop([&whole] { whole = ReadTargets(); });
    auto data = std::make_unique<QMimeData>();
    // Text and HTML targets are decoded into the data's text and HTML; any other target keeps its
    // raw bytes under its own name.
    for (const auto& [target, bytes] : whole.read) {
        if (TextTargets().contains(target))
            data->setText(DecodedText(target, bytes));
        else if (HtmlTargets().contains(target))
            data->setHtml(DecodedText(target, bytes));
        else
            data->setData(QString::fromLatin1(target), bytes);
    }
    if (notKept)
        *notKept = whole.notKept.join(QStringLiteral("; "));
    return data;
}

std::optional<QString> ReadOthersClipboardText()
{
    if (!ClipboardIsAnotherProgramsNow())
        return std::nullopt;
    bool tooLarge = false, notHandedOver = false;
    const QString text = ClipboardText(&tooLarge, &notHandedOver);
    if (tooLarge || notHandedOver)
        AppLogger().Add(tooLarge ? QStringLiteral("Clipboard text not inserted: more than %1 characters").arg(kPasteCharsLimit)
                                 : QStringLiteral("Clipboard text not inserted: the program that holds it did not "
                                                  "hand it over"),
                        true, Logger::lcGeneral);
    return text;
}

ClipboardTextReader::~ClipboardTextReader()
{
    if (thread_.joinable())
        thread_.join();
}

bool ClipboardTextReader::ask(Answer answer)
{
    if (!ClipboardIsAnotherProgramsNow())
        return false;
    // The answer is queued before the thread check, so a caller arriving during a read is answered
    // by that same read.
    waiting_.push_back(std::move(answer));
    if (thread_.joinable())
        return true;
    // The worker only reads and decodes; its result is posted with a queued call, so answered and
    // the callbacks run on this object's thread.
    thread_ = std::thread([this] {
        const platform::SelectionRead got =
            platform::ReadSelectionUpTo("CLIPBOARD", TextTargets(), qint64(kPasteCharsLimit) * 3, kOthersClipboardMs);
        const bool read = got.outcome == platform::SelectionOutcome::Read;
        const QString text = read ? DecodedText(got.target, got.bytes) : QString();
        QMetaObject::invokeMethod(this, [this, read, text] { answered(read, text); }, Qt::QueuedConnection);
    });
    return true;
}

void ClipboardTextReader::answered(bool read, const QString& text)
{
    thread_.join();
    // waiting_ is emptied before the calls, so an ask made inside a callback starts a fresh read;
    // after a failed read the callbacks are dropped without being called.
    for (const Answer& a : std::exchange(waiting_, {}))
        if (read)
            a(text);
}
