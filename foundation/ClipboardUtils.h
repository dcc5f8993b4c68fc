#pragma once
// The system clipboard for the rest of the program (QClipboard, CLIPBOARD
// selection): text, RTF, HTML and pictures, save and restore, and the
// clipboard viewer that reports changes made by other programs.
//
// Formats (MIME types): text/plain, text/rtf (also read: application/rtf,
// text/richtext), text/html (UTF-8), image/png, the program's node packages
// under CF_XML. What the program writes carries no mark of its own: while it
// owns the clipboard the viewer knows the content for its own.
//
// All operations catch their failures, log them ("<function>: message" CR LF
// "ErrorCode: #n") and return normally. Main thread only.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QMimeData;

extern const QString CF_RTF;   // "text/rtf"
extern const QString CF_HTML;  // "text/html"
extern const QString CF_XML;   // "application/x-kestrova-xml": copied nodes

// Program-wide switches (both off; nothing in the program sets them).
extern bool ClipboardSaveRestore;        // SaveClipboard/RestoreClipboard act unforced
extern bool ClipboardPictureWithFormats; // read a picture also beside RTF or HTML

struct ClipboardData {
    QString Format;   // MIME type
    QByteArray Data;  // private copy
    int Size = 0;
    bool Available = false;
};
// The saved clipboard (SaveClipboard).
QList<ClipboardData>& SavedClipboard();

// True when the clipboard can be used (no program keeps it locked on X11;
// false only without a GUI application).
bool WaitForClipboard();

// The fragment of an HTML clipboard text: between "<!--StartFragment-->"
// and "<!--EndFragment-->" (markers compared ignoring case); for word
// processor HTML ("content=Word.Document") from "<html" to the end marker
// without the start marker. Empty when a marker is missing.
QString ExtractHtmlFragment(const QString& Raw);
// The complete HTML clipboard text of a fragment, UTF-8 encoded: the
// 97-byte header "Version:1.0" with StartHTML 97, EndHTML L + 301,
// StartFragment 269 and EndFragment L + 269 (L: the fragment's UTF-8
// bytes), then the document.
QByteArray MakeClipboardHtml(const QString& Fragment);
// The document part of MakeClipboardHtml (what text/html carries on X11).
QString MakeHtmlDocument(const QString& Fragment);
// The inner text of the document's body (the "<body ...>" tag matched
// ignoring case); HTML unchanged when that leaves nothing.
void ExtractHtmlBody(QString& HTML);
// The fragment of text/html: the marked fragment, or (other programs' HTML
// has no markers) the body.
QString HtmlFromClipboardText(const QString& Raw);

// Reads the clipboard. RTF is 8-bit text (one character per byte) and only
// read when there is text too; a picture (PNG bytes, extension ".png") is
// read with WithPicture when (WithFormats or no text) and, unless
// ClipboardPictureWithFormats, only when no RTF and no HTML was found.
void GetDataFromClipboard(QString& Text, QString& RTF, QString& HTML, QByteArray* Picture,
                          QString* PictureExt, bool WithPicture, bool WithFormats);
// The same from data read already (another program's clipboard read within
// bounds into data of the program's own).
void GetDataFromMimeData(const QMimeData* Data, QString& Text, QString& RTF, QString& HTML, QByteArray* Picture,
                         QString* PictureExt, bool WithPicture, bool WithFormats);
// The same from a dropped object.
void GetDataFromDataObject(const QMimeData* Data, QString& Text, QString& RTF, QString& HTML,
                           bool WithFormats);
// Empties the clipboard and puts the non-empty items; true when at least
// one was put.
bool SetDataToClipboard(const QString& Text, const QString& RTF, const QString& HTML,
                        const QImage& Picture = QImage());
// Puts raw bytes under one format (node packages under CF_XML).
bool SetFormatToClipboard(const QString& Format, const QByteArray& Data);

void SaveClipboard(bool Force);
// Puts the saved formats back 500 ms later (without blocking); a later
// SaveClipboard cancels a restore still pending.
void RestoreClipboard(bool Force);
void FreeSavedClipboard();

// Reports clipboard changes made by other programs, 250 ms after the last
// of a burst of changes. The program's own writes (it owns the clipboard
// then) give no notice and cancel a pending one.
class ClipboardWatcher : public QObject {
    Q_OBJECT
public:
    explicit ClipboardWatcher(QObject* Parent = nullptr);
    ~ClipboardWatcher() override;

    bool Connected() const { return fClbConnected; }
    void SetConnected(bool Value);
    void Reconnect();

    std::function<void(ClipboardWatcher*)> OnClipboardChanged;

Q_SIGNALS:
    void ClipboardChanged();

private:
    void ClipboardDataChanged();
    void DrawClbTimerFired();

    bool fClbConnected = false;
    QTimer DrawClbTimer;
    QMetaObject::Connection fConnection;
};

// The program's viewer (created on first use; needs a GUI application).
ClipboardWatcher& ClipboardViewer();
