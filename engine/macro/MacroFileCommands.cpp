// Clipboard and file-insert commands. A file that is not plain text is not
// typed: its content goes on the clipboard and the command gives the macro
// text that pastes it, so rich text, HTML and pictures stay intact in the
// target. Plain text read from a file is data and is never expanded.
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"
#include "engine/macro/WordDocument.h"
#include "engine/macro/Workbook.h"
#include "foundation/RtfDocument.h"
#include "store/ZipContainer.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QTextDocument>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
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

enum class FileRead { Ok, NotFound, Denied, NotRegular, TooLarge, Failed };

// One read, shared by the reading thread and the command waiting for it:
// the command may give up and leave it to end on its own.
struct FileReadJob {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    FileRead result = FileRead::Failed;
    int error = 0;
    QByteArray bytes;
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
// does not hold the open, and read up to the limit.
FileRead readRegularFile(const QByteArray& path, QByteArray& bytes, int& error)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return failure(error = errno);
    if (!S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    if (st.st_size > kMaxFileBytes)
        return FileRead::TooLarge;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failure(error = errno);
    FileRead result = FileRead::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = FileRead::NotRegular;
    } else {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        for (;;) {
            if (got == bytes.size()) {
                // The file grew since the look: on up to the limit.
                if (got > kMaxFileBytes) {
                    result = FileRead::TooLarge;
                    break;
                }
                bytes.resize(qMin(got + 65536, kMaxFileBytes + 1));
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

// The whole file, or false with the error that names it. The read runs on
// a thread of its own, so a drive that does not answer never holds the
// program: after a moment the insertion waits for it in the desktop's wait
// steps (events handled, the user's keyboard free), which Esc ends, and
// gives it up after kFileReadMs.
bool readFileBytes(MacroUnit& u, const QString& name, QByteArray& bytes)
{
    auto job = std::make_shared<FileReadJob>();
    try {
        std::thread([job, path = QFile::encodeName(name)] {
            QByteArray read;
            int error = 0;
            const FileRead result = readRegularFile(path, read, error);
            std::lock_guard<std::mutex> hold(job->lock);
            job->result = result;
            job->error = error;
            job->bytes = std::move(read);
            job->done = true;
            job->ended.notify_all();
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
                desktop->releaseKeyboard(false);
                u.setError(ErrUserCancelled);
                return false;
            }
            desktop->waitStep(kFileWaitStepMs);
        }
        desktop->releaseKeyboard(false);
    }
    if (!done) {
        u.setError(ErrFileNoAnswer, {name, QString::number(kFileReadMs / 1000)});
        return false;
    }
    std::lock_guard<std::mutex> hold(job->lock);
    switch (job->result) {
    case FileRead::Ok:
        bytes = std::move(job->bytes);
        return true;
    case FileRead::NotFound: u.setError(ErrFileNamedNotFound, {name}); break;
    case FileRead::Denied: u.setError(ErrFileNamedDenied, {name}); break;
    case FileRead::NotRegular: u.setError(ErrFileNotRegular, {name}); break;
    case FileRead::TooLarge: u.setError(ErrFileTooLarge, {name, QString::number(kMaxFileBytes >> 20)}); break;
    case FileRead::Failed:
        u.setError(ErrFileReadFailed, {name, QString::fromLocal8Bit(std::strerror(job->error))});
        break;
    }
    return false;
}

// The file's text: a byte-order mark chooses the encoding, else UTF-8 (the
// system's encoding here); every line ends as the file's lines end: with CR
// LF when it has them, else with a line feed alone, as every other inserted
// text's lines do.
bool readFileText(MacroUnit& u, const QString& name, QString& text)
{
    QByteArray bytes;
    if (!readFileBytes(u, name, bytes))
        return false;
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
    QByteArray bytes;
    if (!readFileBytes(u, name, bytes))
        return false;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    ClipboardContent c;
    c.image = reader.read();
    if (c.image.isNull()) {
        u.setError(ErrNotAvailable);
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
    QByteArray bytes;
    if (!readFileBytes(u, options.trimmed(), bytes))
        return false;
    QTextDocument doc;
    switch (ReadWordDocument(bytes, doc)) {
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
    QByteArray bytes;
    if (!readFileBytes(u, options.trimmed(), bytes))
        return false;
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
    const SheetRead read = ReadFirstSheet(bytes, range, nullptr, wait);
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
