// Clipboard and file-insert commands. A file that is not plain text is not
// typed: its content goes on the clipboard and the command gives the macro
// text that pastes it, so rich text, HTML and pictures stay intact in the
// target. Plain text read from a file is data and is never expanded.
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"
#include "engine/macro/WordDocument.h"
#include "engine/macro/Workbook.h"
#include "foundation/RtfDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QTextDocument>

namespace macro {

const char* const kMacroPasteText = "{#CTRL -chars v}{#sleep 100}";
const char* const kMacroCopyText = "{#CTRL -chars c}{#sleep 100}";

namespace {

// The file's text: a byte-order mark chooses the encoding, else UTF-8 (the
// system's encoding here); every line ends as the file's lines end: with CR
// LF when it has them, else with a line feed alone, as every other inserted
// text's lines do.
bool readFileText(MacroUnit& u, const QString& name, QString& text)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        u.setError(f.exists() ? ErrAccessDenied : ErrFileNotFound);
        return false;
    }
    const QByteArray bytes = f.readAll();
    auto enc = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(enc.value_or(QStringConverter::Utf8));
    QString all = decode(bytes);
    if (!all.isEmpty() && all.front() == QChar(0xFEFF))
        all.remove(0, 1);
    text.clear();
    if (all.isEmpty())
        return true;
    const QLatin1String eol(all.contains(QLatin1String("\r\n")) ? "\r\n" : "\n");
    all.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (all.endsWith(QLatin1Char('\n')))
        all.chop(1);
    for (const QString& line : all.split(QLatin1Char('\n')))
        text += line + eol;
    return true;
}

bool toClipboard(MacroUnit& u, const ClipboardContent& content)
{
    MacroDesktop* d = u.host().desktop();
    if (!d || !d->setClipboard(content)) {
        u.setError(ErrNotAvailable);
        return false;
    }
    u.setResult(QString::fromLatin1(kMacroPasteText));
    return true;
}

bool pictureFile(MacroUnit& u, const QString& name, bool anyFormat)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    if (!anyFormat && ext != QLatin1String("bmp") && ext != QLatin1String("jpg") && ext != QLatin1String("jpeg")) {
        u.setError(ErrNotAvailable);
        return false;
    }
    QImageReader reader(name);
    ClipboardContent c;
    c.image = reader.read();
    if (c.image.isNull()) {
        u.setError(QFileInfo::exists(name) ? ErrNotAvailable : ErrFileNotFound);
        return false;
    }
    return toClipboard(u, c);
}

bool formattedFile(MacroUnit& u, const QString& name, bool html)
{
    QString text;
    if (!readFileText(u, name, text))
        return false;
    ClipboardContent c;
    if (html)
        c.html = text;
    else
        c.rtf = text.toLatin1();
    return toClipboard(u, c);
}

} // namespace

bool MacroClipboard(MacroUnit& u, const QString& options)
{
    u.setResult(QString::fromLatin1(options == QLatin1String("-copy") ? kMacroCopyText : kMacroPasteText));
    return true;
}

bool MacroSetClipboard(MacroUnit& u, const QString& options)
{
    QString text = options;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    ClipboardContent c;
    c.text = text;
    MacroDesktop* d = u.host().desktop();
    if (!d || !d->setClipboard(c)) {
        u.setError(ErrNotAvailable);
        return false;
    }
    return true;
}

bool MacroTextFile(MacroUnit& u, const QString& options)
{
    QString text;
    if (!readFileText(u, options, text))
        return false;
    u.setResult(text);
    u.setResultIsData(true);
    return true;
}

bool MacroImgFile(MacroUnit& u, const QString& options) { return pictureFile(u, options.trimmed(), false); }
bool MacroRtfFile(MacroUnit& u, const QString& options) { return formattedFile(u, options.trimmed(), false); }
bool MacroHtmlFile(MacroUnit& u, const QString& options) { return formattedFile(u, options.trimmed(), true); }

// Word-processor documents are read directly (.docx): their text and basic
// formatting go on the clipboard as rich text, HTML and plain text. A zip
// that holds no word-processor document gives the empty text.
bool MacroWordFile(MacroUnit& u, const QString& options)
{
    QFile f(options.trimmed());
    if (!f.open(QIODevice::ReadOnly)) {
        u.setError(f.exists() ? ErrAccessDenied : ErrFileNotFound);
        return false;
    }
    QTextDocument doc;
    switch (ReadWordDocument(f.readAll(), doc)) {
    case WordRead::NotWord:
        return true;
    case WordRead::OldBinary:
        u.setError(ErrWordOldBinary);
        return false;
    case WordRead::Damaged:
        u.setError(ErrWordDamaged);
        return false;
    case WordRead::Ok:
        break;
    }
    ClipboardContent c;
    // Paragraphs end with a line feed, as a spreadsheet's rows do.
    c.text = DocumentPlainText(doc);
    c.rtf = DocumentToRtf(doc).toLatin1();
    c.html = doc.toHtml();
    return toClipboard(u, c);
}

// Spreadsheets (.xlsx and .xls, reached through "insertfile"): the used range
// of the first worksheet goes on the clipboard as tab-separated text and as
// an HTML table, as a spreadsheet program copies it. A zip that holds no
// workbook gives the empty text.
bool MacroExcelFile(MacroUnit& u, const QString& options)
{
    QFile f(options.trimmed());
    if (!f.open(QIODevice::ReadOnly)) {
        u.setError(f.exists() ? ErrAccessDenied : ErrFileNotFound);
        return false;
    }
    // An .xls reads in a process of its own, which may take a while: the
    // user's keyboard stays free meanwhile and Esc stops the read.
    MacroDesktop* desktop = u.host().desktop();
    bool released = false;
    SheetReadWait wait;
    if (desktop)
        wait = [&](int ms) {
            if (!released) {
                desktop->releaseKeyboard(true);
                released = true;
            }
            if (desktop->cancelRequested())
                return false;
            desktop->waitStep(ms);
            return true;
        };
    SheetRange range;
    const SheetRead read = ReadFirstSheet(f.readAll(), range, nullptr, wait);
    if (released)
        desktop->releaseKeyboard(false);
    switch (read) {
    case SheetRead::NotSheet:
        return true;
    case SheetRead::Cancelled:
        u.setError(ErrUserCancelled);
        return false;
    case SheetRead::Damaged:
        u.setError(ErrSheetDamaged);
        return false;
    case SheetRead::OldBinaryDamaged:
        u.setError(ErrSheetOldDamaged);
        return false;
    case SheetRead::OldBinaryNoLibrary:
        u.setError(ErrSheetOldNoLibrary);
        return false;
    case SheetRead::Ok:
        break;
    }
    ClipboardContent c;
    c.text = SheetText(range);
    c.html = SheetHtml(range);
    return toClipboard(u, c);
}

bool MacroInsertFile(MacroUnit& u, const QString& options)
{
    const QString ext = QFileInfo(options.trimmed()).suffix().toLower();
    static const QStringList pictures{QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                      QStringLiteral("png")};
    if (pictures.contains(ext))
        return pictureFile(u, options.trimmed(), true);
    if (ext == QLatin1String("doc") || ext == QLatin1String("docx"))
        return MacroWordFile(u, options);
    if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx"))
        return MacroExcelFile(u, options);
    if (ext == QLatin1String("rtf"))
        return MacroRtfFile(u, options);
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return MacroHtmlFile(u, options);
    return MacroTextFile(u, options);
}

} // namespace macro
