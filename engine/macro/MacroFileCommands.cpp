// Clipboard and file-insert commands. A file that is not plain text is not
// typed: its content goes on the clipboard and the command gives the macro
// text that pastes it, so rich text, HTML and pictures stay intact in the
// target. Plain text read from a file is data and is never expanded.
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"
#include "engine/macro/WordDocument.h"
#include "engine/macro/Workbook.h"
#include "foundation/RtfDocument.h"
#include "foundation/TextLimits.h"
#include "store/ZipContainer.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace macro {

const char* const kMacroPasteText = "{#CTRL -chars v}{#sleep 100}";
const char* const kMacroCopyText = "{#CTRL -chars c}{#sleep 100}";

namespace {

// What a command takes of a file: no more than a phrase can hold.
constexpr qint64 kMaxFileBytes = fileformat::kMaxMemberSize;
// A read that has not ended by then (a network drive that does not answer)
// is given up.
constexpr int kFileReadMs = 30000;
// How long the read is waited for before the insertion waits in steps that
// handle events (Esc, an end) with the user's keyboard let go.
constexpr int kFileQuickMs = 50;
constexpr int kFileWaitStepMs = 10;

enum class FileRead { Ok, NotFound, Denied, NotRegular, TooLarge, Failed, Refused };

// What a command makes of a file's bytes on the reading thread: 0, or the
// message that refuses the file (its %1 the file's name, %2 `detail`). Its
// results are the command's to read once the job is done. `stop` is set when
// the command has given up: work that takes a while looks at it as it goes
// and ends (what it answers then is read by nobody).
using FileWork = std::function<int(QByteArray& bytes, QString& detail, const std::atomic<bool>& stop)>;

// How much of a file a command takes, and what it says of a larger one.
struct FileLimit {
    qint64 bytes = kMaxFileBytes;
    int message = ErrFileTooLarge;
    QString detail = QString::number(kMaxFileBytes >> 20);
};

FileLimit textLimit()
{
    return {kMaxTextFileBytes, ErrFileTextTooLong, QLocale().toString(kPromptTextChars)};
}

// One read, shared by the reading thread and the command waiting for it:
// the command may give up and leave it to end on its own.
struct FileReadJob {
    std::mutex lock;
    std::condition_variable ended;
    std::atomic<bool> stop{false};   // the command gave up
    std::atomic<bool> working{false}; // the file is read, its work has begun
    bool done = false;
    FileRead result = FileRead::Failed;
    int error = 0;    // errno of a failed read
    int refusal = 0;  // the work's message, with Refused
    QString detail;   // Refused: the message's %2; Failed without errno: the reason
};

FileRead failure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileRead::NotFound;
    case EACCES:
    case EPERM:
        return FileRead::Denied;
    default:
        return FileRead::Failed;
    }
}

// On the reading thread. Only a regular file is read: a folder, a named
// pipe, a device or a socket may never end or never answer. The file is
// opened without waiting, so a named pipe put in its place after the look
// does not hold the open, and read up to the limit, which is checked again
// on the size of what was opened (the file may have grown since the look).
FileRead readRegularFile(const QByteArray& path, qint64 maxBytes, QByteArray& bytes, int& error)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return failure(error = errno);
    if (!S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    if (st.st_size > maxBytes)
        return FileRead::TooLarge;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failure(error = errno);
    FileRead result = FileRead::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = FileRead::NotRegular;
    } else if (st.st_size > maxBytes) {
        result = FileRead::TooLarge;
    } else {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        for (;;) {
            if (got == bytes.size()) {
                // The file grew since the look: on up to the limit.
                if (got > maxBytes) {
                    result = FileRead::TooLarge;
                    break;
                }
                bytes.resize(qMin(got + 65536, maxBytes + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = failure(error = errno);
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (result != FileRead::Ok)
        bytes.clear();
    return result;
}

// The whole of the reading thread: nothing it meets, not even a failed
// allocation, leaves it as an exception (which would end the program).
void runFileJob(FileReadJob& job, const QByteArray& path, qint64 maxBytes, const FileWork& work)
{
    FileRead result = FileRead::Failed;
    int error = 0, refusal = 0;
    QString detail;
    try {
        QByteArray bytes;
        result = readRegularFile(path, maxBytes, bytes, error);
        if (result == FileRead::Ok && work && !job.stop) {
            job.working = true;
            refusal = work(bytes, detail, job.stop);
            if (refusal)
                result = FileRead::Refused;
        }
    } catch (const std::exception& e) {
        result = FileRead::Failed;
        error = 0;
        detail = QString::fromLocal8Bit(e.what());
    } catch (...) {
        result = FileRead::Failed;
        error = 0;
        detail = QStringLiteral("unexpected failure");
    }
    std::lock_guard<std::mutex> hold(job.lock);
    job.result = result;
    job.error = error;
    job.refusal = refusal;
    job.detail = std::move(detail);
    job.done = true;
    job.ended.notify_all();
}

// Reads the file and hands its bytes to `work`, both on a thread of their
// own, so neither a drive that does not answer nor a large file to unpack,
// parse or decode ever holds the program: after a moment the insertion
// waits for it in the desktop's wait steps (events handled, the user's
// keyboard free), which Esc and an end of the program end, and gives it up
// after kFileReadMs: a read that has not ended by then is left to end on
// its own, and work on what was read is stopped. False with the error that
// names the file.
bool readFileOffThread(MacroUnit& u, const QString& name, const FileLimit& limit, FileWork work)
{
    auto job = std::make_shared<FileReadJob>();
    try {
        std::thread([job, path = QFile::encodeName(name), maxBytes = limit.bytes, work = std::move(work)] {
            runFileJob(*job, path, maxBytes, work);
        }).detach();
    } catch (const std::system_error& e) {
        u.setError(ErrFileReadFailed, {name, QString::fromLocal8Bit(e.what())});
        return false;
    }
    const auto isDone = [&job] { return job->done; };
    bool done;
    {
        std::unique_lock<std::mutex> hold(job->lock);
        done = job->ended.wait_for(hold, std::chrono::milliseconds(kFileQuickMs), isDone);
    }
    MacroDesktop* desktop = u.host().desktop();
    if (!done && !desktop) {
        std::unique_lock<std::mutex> hold(job->lock);
        done = job->ended.wait_for(hold, std::chrono::milliseconds(kFileReadMs - kFileQuickMs), isDone);
    } else if (!done) {
        desktop->releaseKeyboard(true);
        const QDeadlineTimer deadline(kFileReadMs - kFileQuickMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(job->lock);
                done = job->done;
            }
            if (done || deadline.hasExpired())
                break;
            if (desktop->cancelRequested()) {
                job->stop = true;
                desktop->releaseKeyboard(false);
                u.setError(ErrUserCancelled);
                return false;
            }
            desktop->waitStep(kFileWaitStepMs);
        }
        desktop->releaseKeyboard(false);
    }
    if (!done) {
        job->stop = true;
        u.setError(job->working ? ErrFileTooSlow : ErrFileNoAnswer, {name, QString::number(kFileReadMs / 1000)});
        return false;
    }
    std::lock_guard<std::mutex> hold(job->lock);
    switch (job->result) {
    case FileRead::Ok:
        return true;
    case FileRead::NotFound: u.setError(ErrFileNamedNotFound, {name}); break;
    case FileRead::Denied: u.setError(ErrFileNamedDenied, {name}); break;
    case FileRead::NotRegular: u.setError(ErrFileNotRegular, {name}); break;
    case FileRead::TooLarge: u.setError(limit.message, {name, limit.detail}); break;
    case FileRead::Refused: u.setError(job->refusal, {name, job->detail}); break;
    case FileRead::Failed:
        u.setError(ErrFileReadFailed,
                   {name, job->error ? QString::fromLocal8Bit(std::strerror(job->error)) : job->detail});
        break;
    }
    return false;
}

// The file's text: a byte-order mark chooses the encoding, else UTF-8 (the
// system's encoding here); every line ends as the file's lines end: with CR
// LF when it has them, else with a line feed alone, as every other inserted
// text's lines do. Decoded on the reading thread; a text longer than a
// phrase takes is refused.
bool readFileText(MacroUnit& u, const QString& name, QString& text)
{
    auto out = std::make_shared<QString>();
    const FileLimit limit = textLimit();
    const FileWork decodeText = [out, detail = limit.detail](QByteArray& bytes, QString& refusal,
                                                                     const std::atomic<bool>&) {
        auto enc = QStringConverter::encodingForData(bytes);
        QStringDecoder decode(enc.value_or(QStringConverter::Utf8));
        QString all = decode(bytes);
        bytes = QByteArray();
        if (!all.isEmpty() && all.front() == QChar(0xFEFF))
            all.remove(0, 1);
        if (all.isEmpty())
            return 0;
        const bool crlf = all.contains(QLatin1String("\r\n"));
        all.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (!all.endsWith(QLatin1Char('\n')))
            all += QLatin1Char('\n');
        if (all.size() > kPromptTextChars) {
            refusal = detail;
            return int(ErrFileTextTooLong);
        }
        if (crlf)
            all.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        *out = std::move(all);
        return 0;
    };
    if (!readFileOffThread(u, name, limit, decodeText))
        return false;
    text = std::move(*out);
    return true;
}

// The content is pasted as the phrase's own paste: the clipboard it replaces
// comes back after the insertion. Its formatted forms carry their plain text
// beside them, made by the reading side on its thread.
bool toClipboard(MacroUnit& u, const ClipboardContent& content)
{
    MacroDesktop* d = u.host().desktop();
    if (!d || !d->setClipboardToPaste(content)) {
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
    auto out = std::make_shared<ClipboardContent>();
    const FileWork decode = [out, ext](QByteArray& bytes, QString& detail, const std::atomic<bool>&) {
        QString why;
        out->image = ReadPictureBytes(bytes, ext, &why);
        if (!out->image.isNull())
            return 0;
        detail = why;
        return int(ErrPictureUnreadable);
    };
    return readFileOffThread(u, name, FileLimit(), decode) && toClipboard(u, *out);
}

// A document that takes nothing from outside: the pictures and style sheets
// an HTML page names (a background, a linked style sheet, which the parser
// asks for as it reads) are not read, so no file the page names can hold
// the read or make it larger.
class SelfContainedDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// A text longer than a phrase takes names the limit (%2).
int packageTextTooLong(QString& detail)
{
    detail = QLocale().toString(kPromptTextChars);
    return int(ErrFileTextTooLong);
}

// The text of a formatted file (RTF or HTML) and its rich form, for the
// clipboard, read on the reading thread: its markup within
// kMaxFormattedFileBytes (refused by the file's size before it is read),
// and the text it holds, as plain text gives it, within the phrase limit.
// The rich form goes as the file has it: RTF its bytes, HTML its text
// (a byte-order mark chooses the encoding, else UTF-8). What it hands on:
// `content.text` the plain text (paragraphs ending with a line feed), and
// `content.rtf` or `content.html` the rich form.
bool readFormattedFile(MacroUnit& u, const QString& name, bool html, ClipboardContent& content)
{
    auto out = std::make_shared<ClipboardContent>();
    const FileWork convert = [out, html](QByteArray& bytes, QString& detail, const std::atomic<bool>& stop) {
        SelfContainedDocument doc;
        doc.setUndoRedoEnabled(false);
        if (html) {
            const auto enc = QStringConverter::encodingForData(bytes);
            QStringDecoder decode(enc.value_or(QStringConverter::Utf8));
            out->html = decode(bytes);
            if (!out->html.isEmpty() && out->html.front() == QChar(0xFEFF))
                out->html.remove(0, 1);
            bytes = QByteArray();
            // Qt's reader cannot be stopped: its work is bounded by the tags first.
            if (out->html.count(QLatin1Char('<')) > kMaxFormattedFileTags) {
                *out = ClipboardContent();
                detail = QLocale().toString(kMaxFormattedFileTags);
                return int(ErrFormattedFileTags);
            }
            doc.setHtml(out->html);
        } else {
            // RTF is 7-bit text, which writes every other character in
            // escapes; its 8-bit bytes stand for themselves.
            const QString rtf = QString::fromLatin1(bytes);
            if (IsRtfText(rtf)) {
                // What was read before a damage is kept; a stop ends the
                // reading, and so does a text that passes what a phrase
                // takes, or a table of more cells than are read at once,
                // as soon as it does.
                RtfReadBounds bounds;
                bounds.stop = &stop;
                bounds.maxChars = kPromptTextChars;
                bounds.maxCells = kMaxFormattedFileCells;
                switch (RtfToDocumentWithin(rtf, doc, bounds)) {
                case RtfRead::TooManyChars:
                    *out = ClipboardContent();
                    return packageTextTooLong(detail);
                case RtfRead::TooManyCells:
                    *out = ClipboardContent();
                    detail = QLocale().toString(kMaxFormattedFileCells);
                    return int(ErrFormattedFileCells);
                default:
                    break;
                }
            } else
                doc.setPlainText(QString::fromUtf8(bytes));
            out->rtf = std::move(bytes);
        }
        if (stop)
            return 0;
        out->text = DocumentPlainText(doc);
        if (out->text.size() > kPromptTextChars) {
            *out = ClipboardContent();
            return packageTextTooLong(detail);
        }
        return 0;
    };
    const FileLimit limit{kMaxFormattedFileBytes, ErrFormattedFileTooLarge,
                          QString::number(kMaxFormattedFileBytes >> 20)};
    if (!readFileOffThread(u, name, limit, convert))
        return false;
    content = std::move(*out);
    return true;
}

bool formattedFile(MacroUnit& u, const QString& name, bool html)
{
    ClipboardContent c;
    if (!readFormattedFile(u, name, html, c))
        return false;
    return toClipboard(u, c);
}

// What a package reader refuses a file with: the part it would not inflate
// names the limit (%2, in MB).
int packagePartTooLarge(QString& detail)
{
    detail = QString::number(kMaxPackagePartBytes >> 20);
    return int(ErrFilePartTooLarge);
}

// A damaged package names what is wrong with it (%2): the reader's reason
// without its closing full stop, as the message ends its own sentence.
int packageDamaged(int message, const QString& why, QString& detail)
{
    detail = why.trimmed();
    while (detail.endsWith(QLatin1Char('.')))
        detail.chop(1);
    if (detail.isEmpty())
        detail = QStringLiteral("its parts cannot be read");
    return message;
}

// What the file commands take of a package: its parts' markup within the
// limit, its text within the phrase limit, and work until the command
// gives up.
PackageBounds packageBounds(const std::atomic<bool>& stop)
{
    PackageBounds bounds;
    bounds.maxPartBytes = kMaxPackagePartBytes;
    bounds.maxTextChars = kPromptTextChars;
    bounds.stop = &stop;
    return bounds;
}

} // namespace

QImage ReadPictureBytes(const QByteArray& bytes, const QString& suffix, QString* error)
{
    QByteArray data = bytes;
    QImage image;
    // What the reader that recognised the picture says of it: its size
    // when that is more than a picture may take, else its own reason.
    QString why;
    bool tooLarge = false;
    const auto readWith = [&](QImageReader& reader) {
        const QSize size = reader.size();
        const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
        if (size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit) {
            why = QStringLiteral("it is %1 \u00D7 %2 pixels, more than the %3 MB a picture may take")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(QImageReader::allocationLimit());
            tooLarge = true;
            return;
        }
        image = reader.read();
        if (image.isNull() && reader.error() != QImageReader::UnsupportedFormatError)
            why = reader.errorString();
    };
    if (!suffix.isEmpty()) {
        QBuffer buffer(&data);
        QImageReader named(&buffer, suffix.toLatin1());
        named.setAutoDetectImageFormat(false);
        readWith(named);
    }
    if (image.isNull() && !tooLarge) {
        QBuffer buffer(&data);
        QImageReader byContent(&buffer);
        readWith(byContent);
    }
    if (image.isNull() && error) {
        *error = why.isEmpty() ? QStringLiteral("it is no picture in a format that can be read here") : why;
        while (error->endsWith(QLatin1Char('.')))
            error->chop(1);
    }
    return image;
}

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
// that holds no word-processor document gives the empty text. The document
// is unpacked, parsed and converted on the reading thread.
bool MacroWordFile(MacroUnit& u, const QString& options)
{
    auto out = std::make_shared<ClipboardContent>();
    auto isWord = std::make_shared<bool>(false);
    const FileWork readDocument = [out, isWord](QByteArray& bytes, QString& detail, const std::atomic<bool>& stop) {
        QTextDocument doc;
        QString why;
        switch (ReadWordDocument(bytes, doc, &why, packageBounds(stop))) {
        case WordRead::NotWord:
        case WordRead::Stopped:
            return 0;
        case WordRead::OldBinary:
            return int(ErrWordOldBinary);
        case WordRead::Damaged:
            return packageDamaged(ErrWordFileDamaged, why, detail);
        case WordRead::TooLarge:
            return packagePartTooLarge(detail);
        case WordRead::TextTooLong:
            return packageTextTooLong(detail);
        case WordRead::Ok:
            break;
        }
        bytes = QByteArray();
        // Paragraphs end with a line feed, as a spreadsheet's rows do.
        out->text = DocumentPlainText(doc);
        if (stop)
            return 0;
        out->rtf = DocumentToRtf(doc).toLatin1();
        if (stop)
            return 0;
        out->html = doc.toHtml();
        *isWord = true;
        return 0;
    };
    if (!readFileOffThread(u, options.trimmed(), FileLimit(), readDocument))
        return false;
    return !*isWord || toClipboard(u, *out);
}

// Spreadsheets (.xlsx and .xls, reached through "insertfile"): the used range
// of the first worksheet goes on the clipboard as tab-separated text and as
// an HTML table, as a spreadsheet program copies it. A zip that holds no
// workbook gives the empty text. A workbook package is unpacked and read on
// the reading thread; the old binary form is handed back and read in a
// process of its own.
bool MacroExcelFile(MacroUnit& u, const QString& options)
{
    struct Sheet {
        SheetRead read = SheetRead::NotSheet;
        QByteArray oldForm;
        ClipboardContent content;
    };
    auto out = std::make_shared<Sheet>();
    const FileWork readPackage = [out](QByteArray& bytes, QString& detail, const std::atomic<bool>& stop) {
        if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
            out->oldForm = std::move(bytes);
            return 0;
        }
        SheetRange range;
        QString why;
        out->read = ReadFirstSheet(bytes, range, &why, {}, packageBounds(stop));
        if (out->read == SheetRead::TooLarge)
            return packagePartTooLarge(detail);
        if (out->read == SheetRead::TextTooLong)
            return packageTextTooLong(detail);
        if (out->read == SheetRead::Damaged)
            return packageDamaged(ErrSheetFileDamaged, why, detail);
        if (out->read == SheetRead::Ok) {
            out->content.text = SheetText(range);
            out->content.html = SheetHtml(range);
        }
        return 0;
    };
    if (!readFileOffThread(u, options.trimmed(), FileLimit(), readPackage))
        return false;
    SheetRead read = out->read;
    if (!out->oldForm.isEmpty()) {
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
        PackageBounds bounds;
        bounds.maxTextChars = kPromptTextChars;
        read = ReadFirstSheet(out->oldForm, range, nullptr, wait, bounds);
        if (released)
            desktop->releaseKeyboard(false);
        if (read == SheetRead::Ok) {
            out->content.text = SheetText(range);
            out->content.html = SheetHtml(range);
        }
    }
    switch (read) {
    case SheetRead::NotSheet:
    case SheetRead::Stopped:
        return true;
    case SheetRead::Cancelled:
        u.setError(ErrUserCancelled);
        return false;
    case SheetRead::Damaged: // of the old form: the package's are refused on the reading thread
    case SheetRead::TooLarge:
        u.setError(ErrSheetDamaged);
        return false;
    case SheetRead::TextTooLong:
        u.setError(ErrFileTextTooLong, {options.trimmed(), QLocale().toString(kPromptTextChars)});
        return false;
    case SheetRead::OldBinaryDamaged:
        u.setError(ErrSheetOldDamaged, {options.trimmed()});
        return false;
    case SheetRead::OldBinaryNoLibrary:
        u.setError(ErrSheetOldNoLibrary);
        return false;
    case SheetRead::Ok:
        break;
    }
    return toClipboard(u, out->content);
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
