/*
 * Reads and writes the system clipboard through Qt's QMimeData: plain text, RTF held as 8-bit
 * Windows-1252 text, HTML and a picture stored as PNG. HTML read from the clipboard is cut to its
 * fragment between the StartFragment and EndFragment markers, or else to its body, and HTML
 * written is wrapped in a document carrying those markers. SaveClipboard copies every format into
 * one shared list, which RestoreClipboard puts back 500 ms later; a generation counter lets a
 * later save or restore cancel a restore still pending. ClipboardWatcher reports other programs'
 * clipboard changes once they have paused for 250 ms.
 */
#include "foundation/ClipboardUtils.h"
#include "foundation/RtfDocument.h"

#include "foundation/DelphiFormat.h"
#include "foundation/FoundationLog.h"
#include "foundation/Errors.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

const QString CF_RTF = QStringLiteral("text/rtf");
const QString CF_HTML = QStringLiteral("text/html");
const QString CF_XML = QStringLiteral("application/x-kestrova-xml");

// When false, SaveClipboard and RestoreClipboard do nothing unless they are called with Force.
bool ClipboardSaveRestore = false;
// When true, a picture is read even though RTF or HTML was found beside it.
bool ClipboardPictureWithFormats = false;

namespace {

// readRtf tries these names in this order and takes the first one present.
const QStringList kRtfFormats = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                                 QStringLiteral("text/richtext")};

void logFailure(const char* function, const QString& message, int code)
{
    FoundationLog(QString::fromLatin1(function) + QStringLiteral(": ") + message +
                  QStringLiteral("\r\nErrorCode: #%1").arg(code));
}

// Throws rather than reaching QGuiApplication::clipboard, which exists only in a GUI application;
// every caller catches the exception and logs it.
QClipboard* clipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw ClipboardException(QStringLiteral("No clipboard without a GUI application"));
    return QGuiApplication::clipboard();
}

// Raised by each save and each restore. A pending restore acts only if the counter still holds the
// value it took, so only the latest restore runs and a later save cancels it.
int gRestoreGeneration = 0;

// RTF of the first RTF format present (8-bit text, trailing NULs cut);
// RTF stays as it is when there is none.
void readRtf(const QMimeData* md, QString& RTF)
{
    for (const QString& f : kRtfFormats)
        if (md->hasFormat(f)) {
            QByteArray rtf = md->data(f);
            while (rtf.endsWith('\0'))
                rtf.chop(1);
            RTF = Win1252ToString(rtf);
            return;
        }
}

// With WithFormats false only the text is read. RTF is taken only when plain text is present,
// while HTML is taken either way.
void readFormats(const QMimeData* md, QString& Text, QString& RTF, QString& HTML, bool WithFormats)
{
    if (md->hasText())
        Text = md->text();
    if (!WithFormats)
        return;
    if (!Text.isEmpty())
        readRtf(md, RTF);
    if (md->hasHtml())
        HTML = HtmlFromClipboardText(md->html());
}

} // namespace

QList<ClipboardData>& SavedClipboard()
{
    static QList<ClipboardData> saved;
    return saved;
}

bool WaitForClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The markers are searched for in a lowered copy and the positions found are used on Raw. Without
// the markers the result is an empty text.
QString ExtractHtmlFragment(const QString& Raw)
{
    const QString lower = Raw.toLower();
    static const QString start = QStringLiteral("<!--startfragment-->");
    static const QString end = QStringLiteral("<!--endfragment-->");
    // Word HTML keeps everything from "<html" up to the end marker, with only the start marker
    // removed, so its head and styles go along with the fragment.
    if (lower.contains(QStringLiteral("content=word.document"))) {
        const qsizetype h = lower.indexOf(QStringLiteral("<html"));
        const qsizetype e = lower.indexOf(end, h < 0 ? 0 : h);
        if (h < 0 || e < 0)
            return QString();
        QString r = Raw.mid(h, e - h);
        const qsizetype s = r.toLower().indexOf(start);
        if (s >= 0)
            r.remove(s, start.size());
        return r;
    }
    const qsizetype s = lower.indexOf(start);
    if (s < 0)
        return QString();
    const qsizetype from = s + start.size();
    const qsizetype e = lower.indexOf(end, from);
    if (e < 0)
        return QString();
    return Raw.mid(from, e - from);
}

QString MakeHtmlDocument(const QString& Fragment)
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"
                          "<html><head><META http-equiv=Content-Type content=\"text/html; charset=utf-8\">"
                          "</head><body><!--StartFragment-->") +
           Fragment + QStringLiteral("<!--EndFragment--></body></html>");
}

// Builds a clipboard HTML header of byte offsets. Each number is padded to 8 digits, so the header
// is always 97 bytes, which is StartHTML. The prefix MakeHtmlDocument writes before the fragment
// is 172 bytes, giving 269, and its tail is 32 bytes. A fragment of 10 UTF-8 bytes therefore gives
// EndFragment 279 and EndHTML 311. Any change to that wrapper text must change these numbers.
QByteArray MakeClipboardHtml(const QString& Fragment)
{
    const qint64 L = Fragment.toUtf8().size();
    auto num = [](qint64 v) { return QByteArray::number(v).rightJustified(8, '0'); };
    QByteArray r = "Version:1.0\r\n";
    r += "StartHTML:" + num(97) + "\r\n";
    r += "EndHTML:" + num(L + 301) + "\r\n";
    r += "StartFragment:" + num(269) + "\r\n";
    r += "EndFragment:" + num(L + 269) + "\r\n";
    r += MakeHtmlDocument(Fragment).toUtf8();
    return r;
}

// Drops everything up to the end of the opening body tag and everything from "</body" on. Without
// either tag that side is kept. If nothing remains, HTML is left unchanged.
void ExtractHtmlBody(QString& HTML)
{
    static const QRegularExpression open(QStringLiteral("<body(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString r = HTML;
    const auto m = open.match(r);
    if (m.hasMatch())
        r.remove(0, m.capturedEnd());
    const qsizetype close = r.indexOf(QStringLiteral("</body"), 0, Qt::CaseInsensitive);
    if (close >= 0)
        r.truncate(close);
    if (!r.isEmpty())
        HTML = r;
}

// A fragment between markers is preferred. An empty or missing fragment falls back to the body of
// the whole text.
QString HtmlFromClipboardText(const QString& Raw)
{
    if (Raw.isEmpty())
        return QString();
    QString f = ExtractHtmlFragment(Raw);
    if (!f.isEmpty())
        return f;
    f = Raw;
    ExtractHtmlBody(f);
    return f;
}

void GetDataFromClipboard(QString& Text, QString& RTF, QString& HTML, QByteArray* Picture, QString* PictureExt,
                          bool WithPicture, bool WithFormats)
{
    // Outside a GUI application md is null, so the outputs are only cleared.
    const QMimeData* md = WaitForClipboard() ? clipboard()->mimeData(QClipboard::Clipboard) : nullptr;
    GetDataFromMimeData(md, Text, RTF, HTML, Picture, PictureExt, WithPicture, WithFormats);
}

void GetDataFromMimeData(const QMimeData* md, QString& Text, QString& RTF, QString& HTML, QByteArray* Picture,
                         QString* PictureExt, bool WithPicture, bool WithFormats)
{
    // The outputs are cleared first, so no value from an earlier call remains after an early
    // return or an exception.
    Text.clear();
    RTF.clear();
    HTML.clear();
    if (Picture)
        Picture->clear();
    if (PictureExt)
        PictureExt->clear();
    try {
        if (!md)
            return;
        readFormats(md, Text, RTF, HTML, WithFormats);
        // A picture is read only when it is asked for and given somewhere to go. Without
        // WithFormats it also needs the text to be empty. Unless ClipboardPictureWithFormats is
        // set, it also needs no RTF and no HTML, so a copy from a word processor that carries RTF
        // yields no picture.
        if (WithPicture && Picture && (WithFormats || Text.isEmpty()) &&
            (ClipboardPictureWithFormats || (RTF.isEmpty() && HTML.isEmpty())) && md->hasImage()) {
            const QImage img = qvariant_cast<QImage>(md->imageData());
            if (!img.isNull()) {
                QBuffer buf(Picture);
                buf.open(QIODevice::WriteOnly);
                img.save(&buf, "PNG");
                if (PictureExt)
                    *PictureExt = QStringLiteral(".png");
            }
        }
    } catch (const std::exception& e) {
        // The exception is logged and not rethrown, and the outputs keep whatever was read before
        // it.
        logFailure("GetDataFromClipboard", QString::fromUtf8(e.what()), 19);
    }
}

// Unlike readFormats, this reads RTF even when there is no plain text, and it never reads a
// picture.
void GetDataFromDataObject(const QMimeData* Data, QString& Text, QString& RTF, QString& HTML, bool WithFormats)
{
    Text.clear();
    RTF.clear();
    HTML.clear();
    if (!Data)
        return;
    if (Data->hasText())
        Text = Data->text();
    if (!WithFormats)
        return;
    readRtf(Data, RTF);
    if (Data->hasHtml())
        HTML = HtmlFromClipboardText(Data->html());
}

// Returns whether a picture, RTF, HTML or text was given. HTML derived from RTF does not count.
// The clipboard is replaced even when nothing was given.
bool SetDataToClipboard(const QString& Text, const QString& RTF, const QString& HTML, const QImage& Picture)
{
    try {
        if (!WaitForClipboard())
            return false;
        auto* md = new QMimeData;
        bool any = false;
        if (!Picture.isNull()) {
            md->setImageData(Picture);
            any = true;
        }
        if (!RTF.isEmpty()) {
            // The RTF goes in as 8-bit text under the first two names readRtf looks for.
            const QByteArray bytes = StringToWin1252(RTF);
            md->setData(QStringLiteral("text/rtf"), bytes);
            md->setData(QStringLiteral("application/rtf"), bytes);
            any = true;
        }
        if (!HTML.isEmpty()) {
            // The full document with fragment markers lets ExtractHtmlFragment recover exactly
            // this fragment.
            md->setHtml(MakeHtmlDocument(HTML));
            any = true;
        } else if (const QString html = RtfToHtml(RTF); !html.isEmpty()) {
            md->setHtml(html); // for the programs that read formatting only as HTML
        }
        if (!Text.isEmpty()) {
            md->setText(Text);
            any = true;
        }
        // The clipboard takes ownership of md.
        clipboard()->setMimeData(md, QClipboard::Clipboard);
        return any;
    } catch (const std::exception& e) {
        logFailure("SetDataToClipboard", QString::fromUtf8(e.what()), 34);
        return false;
    }
}

// Replaces the whole clipboard with this one format. Its failures are logged under the same name
// and code as SetDataToClipboard.
bool SetFormatToClipboard(const QString& Format, const QByteArray& Data)
{
    try {
        if (!WaitForClipboard())
            return false;
        auto* md = new QMimeData;
        md->setData(Format, Data);
        clipboard()->setMimeData(md, QClipboard::Clipboard);
        return true;
    } catch (const std::exception& e) {
        logFailure("SetDataToClipboard", QString::fromUtf8(e.what()), 34);
        return false;
    }
}

void FreeSavedClipboard()
{
    SavedClipboard().clear();
}

// The earlier saved list is dropped first, even when the clipboard then cannot be read.
void SaveClipboard(bool Force)
{
    if (!ClipboardSaveRestore && !Force)
        return;
    ++gRestoreGeneration; // a restore still pending would overwrite this state
    try {
        FreeSavedClipboard();
        if (!WaitForClipboard())
            return;
        const QMimeData* md = clipboard()->mimeData(QClipboard::Clipboard);
        if (!md)
            return;
        const QStringList formats = md->formats();
        QList<ClipboardData>& saved = SavedClipboard();
        saved.resize(formats.size());
        // Formats are stored in reverse order: formats a, b, c are saved as c, b, a.
        for (qsizetype i = formats.size() - 1; i >= 0; --i) {
            ClipboardData& d = saved[formats.size() - 1 - i];
            d.Format = formats[i];
            d.Available = true;
            d.Data = md->data(formats[i]);
            // The size is cut to int, and restore puts back only entries whose Size is above zero.
            d.Size = int(d.Data.size());
        }
    } catch (const std::exception& e) {
        logFailure("SaveClipboard", QString::fromUtf8(e.what()), 32);
    }
}

void RestoreClipboard(bool Force)
{
    if (!ClipboardSaveRestore && !Force)
        return;
    const int generation = ++gRestoreGeneration;
    // The app instance serves as the timer's context, so a restore still pending when the
    // application is destroyed never runs.
    QTimer::singleShot(500, QCoreApplication::instance(), [generation] {
        if (generation != gRestoreGeneration)
            return;
        try {
            if (!WaitForClipboard())
                return;
            auto* md = new QMimeData;
            for (ClipboardData& d : SavedClipboard()) {
                if (d.Available && d.Size > 0)
                    md->setData(d.Format, d.Data);
                // Each entry's data is cleared as it is used, so a second restore without a new
                // save has nothing to put back.
                d.Data.clear();
                d.Size = 0;
            }
                clipboard()->setMimeData(md, QClipboard::Clipboard);
        } catch (const std::exception& e) {
            logFailure("RestoreClipboard", QString::fromUtf8(e.what()), 31);
        }
    });
}

// ------------------------------------------------------------- the viewer

ClipboardWatcher::ClipboardWatcher(QObject* Parent)
    : QObject(Parent)
{
    // A single-shot timer restarted by every change, so a burst of changes gives one notification
    // 250 ms after the last of them.
    DrawClbTimer.setSingleShot(true);
    DrawClbTimer.setInterval(250);
    DrawClbTimer.setTimerType(Qt::PreciseTimer);
    connect(&DrawClbTimer, &QTimer::timeout, this, &ClipboardWatcher::DrawClbTimerFired);
}

ClipboardWatcher::~ClipboardWatcher()
{
    SetConnected(false);
}

// Stops any pending notification either way. Outside a GUI application it stays disconnected and
// fClbConnected stays false.
void ClipboardWatcher::SetConnected(bool Value)
{
    if (Value == fClbConnected)
        return;
    DrawClbTimer.stop();
    if (Value) {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        fConnection = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                              &ClipboardWatcher::ClipboardDataChanged);
        fClbConnected = true;
    } else {
        disconnect(fConnection);
        fClbConnected = false;
    }
}

void ClipboardWatcher::Reconnect()
{
    SetConnected(false);
    SetConnected(true);
}

void ClipboardWatcher::ClipboardDataChanged()
{
    // A pending notification is cancelled even by the program's own write, and is not restarted
    // for it.
    DrawClbTimer.stop();
    // The program's own writes are no change of another program's.
    if (QGuiApplication::clipboard()->ownsClipboard())
        return;
    DrawClbTimer.start();
}

void ClipboardWatcher::DrawClbTimerFired()
{
    // The callback runs first, then the signal is sent.
    if (OnClipboardChanged)
        OnClipboardChanged(this);
    Q_EMIT ClipboardChanged();
}

ClipboardWatcher& ClipboardViewer()
{
    // Created once, on the first call, as a child of the application object, so it is deleted with
    // that object.
    static ClipboardWatcher* viewer = new ClipboardWatcher(QCoreApplication::instance());
    return *viewer;
}
