/*
 * Appends log lines to a file under a mutex, opening and closing the file for each line so that
 * any thread may log. Each written line is then handed to an optional viewer on the main thread.
 * The viewer is created lazily through a hook set from outside; until it exists, up to
 * PendingLines lines are kept and replayed when it is created. Nothing is written until
 * SetActive(true) and a non-empty SetFileName have both happened.
 */
#include "foundation/Logger.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include "foundation/SystemHelpers.h"
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QThread>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Short date and long time of the system locale, without the time zone.
QString timeStamp()
{
    const QLocale loc = QLocale::system();
    QString tf = loc.timeFormat(QLocale::LongFormat);
    // The 't' format letter is the time zone; removing it and trimming leaves only the time.
    tf.remove(QLatin1Char('t'));
    const QDateTime now = QDateTime::currentDateTime();
    return loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + loc.toString(now.time(), tf.trimmed());
}

// Loops because write may write only part of the data; any failing call returns false, even after
// part of the data has been written.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

Logger::ViewerHook& viewerHook()
{
    static Logger::ViewerHook hook;
    return hook;
}

} // namespace

void Logger::SetViewerHook(const ViewerHook& hook)
{
    viewerHook() = hook;
}

Logger::Logger() = default;

Logger::~Logger()
{
    delete fViewer;
}

Logger& AppLogger()
{
    static Logger* logger = new Logger;  // lives until the end of the process
    return *logger;
}

// msgType 3 with a time stamp gives "[3] (date time) text"; a msgType of 0 or less adds no
// bracket.
QString Logger::FormatLine(const QString& s, bool addTimeStamp, int msgType)
{
    QString line;
    if (msgType > 0)
        line = QLatin1Char('[') + QString::number(msgType) + QStringLiteral("] ");
    if (addTimeStamp)
        line += QLatin1Char('(') + timeStamp() + QStringLiteral(") ");
    return line + s;
}

void Logger::Add(const QString& s, bool addTimeStamp, int msgType)
{
    QString line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fActive || fFileName.isEmpty())
            return;
        // The line is formatted under the lock, so the viewer later receives the same text the
        // file got.
        line = FormatLine(s, addTimeStamp, msgType);
        const QByteArray path = QFile::encodeName(fFileName);
        // A new file gets the byte-order mark; O_EXCL tells a new file from
        // an existing one without a race. Each line is one write. What the
        // program logs (locations, phrase names) is the user's alone.
        int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QByteArray data;
        if (fd >= 0) {
            // The byte-order mark goes only into a file this call created.
            data = QByteArray("\xEF\xBB\xBF");
        } else if (errno == EEXIST) {
            fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        }
        if (fd < 0)
            return;  // the line is lost, the caller goes on
        data += line.toUtf8();
        // Every line ends with "\r\n".
        data += "\r\n";
        const bool ok = writeAll(fd, data);
        ::close(fd);
        if (!ok)
            return;
    }
    // Only lines written to the file reach the viewer; other threads queue the delivery to the
    // application's thread, where the viewer lives.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !viewerHook().Create)
        return;  // no widgets, no viewer
    if (QThread::currentThread() == app->thread())
        deliverToViewer(line, msgType);
    else
        QMetaObject::invokeMethod(app, [this, line, msgType] { deliverToViewer(line, msgType); },
                                  Qt::QueuedConnection);
}

// Runs on the application's thread only. Before a viewer exists, lines are kept, and the oldest is
// dropped once PendingLines are held.
void Logger::deliverToViewer(const QString& line, int msgType)
{
    if (fViewer) {
        fViewer->AddMsg(line, msgType);
        return;
    }
    if (fPending.size() >= PendingLines)
        fPending.removeFirst();
    fPending.append({line, msgType});
}

void Logger::SetActive(bool a)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fActive = a;
    // IsLogging reflects both conditions: active and a file name is set.
    fLogging = fActive && !fFileName.isEmpty();
}

QString Logger::FileName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fFileName;
}

void Logger::SetFileName(const QString& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value.isEmpty()) {
        // The folder is created with owner-only rights; if that fails, the file name is cleared
        // and logging stops.
        const QString folder = QFileInfo(value).absolutePath();
        if (!MakeFolders(folder, 0700)) {
            fFileName.clear();
            fLogging = false;
            return;
        }
    }
    // An existing file is continued, never emptied: it may hold the log of
    // an earlier run that is still needed.
    fFileName = value;
    fLogging = fActive && !fFileName.isEmpty();
}

// The viewer does the saving; without a viewer hook nothing is saved.
void Logger::SaveToFile()
{
    const QString name = FileName();
    if (name.isEmpty())
        return;
    if (ILogViewer* v = LogViewer())
        v->SaveToFile(name);
}

ILogViewer* Logger::LogViewer()
{
    // The viewer is created only on the application's thread; the kept lines are then replayed in
    // order, and the list is emptied.
    if (!fViewer && viewerHook().Create && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        fViewer = viewerHook().Create();
        if (fViewer)
            for (const PendingLine& l : std::exchange(fPending, {}))
                fViewer->AddMsg(l.text, l.type);
    }
    return fViewer;
}

void Logger::ShowViewer()
{
    if (ILogViewer* v = LogViewer())
        v->ShowViewer(IsLogging());
}

void Logger::HideViewer()
{
    if (fViewer)
        fViewer->HideViewer();
}

bool Logger::ViewerVisible() const
{
    // Asks the hook, not fViewer, whether a viewer is showing.
    return viewerHook().Exists && viewerHook().Exists();
}
