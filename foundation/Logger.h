#pragma once
// The one diagnostic log of the program. Any thread may call Add: file writes
// are serialised by a lock, and lines reach the log viewer on the main thread.
// Nothing is written until a file name is set.
//
// Never log typed characters, passwords or credentials.
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>

// The window that shows the log (components/LogViewer.h). The logger only
// hands it lines; the window comes from the hook the program installs, so
// the logger itself needs no widgets.
class ILogViewer {
public:
    virtual ~ILogViewer() = default;
    virtual void AddMsg(const QString& s, int aType) = 0;
    virtual bool SaveToFile(const QString& fileName) const = 0;
    // logging: whether lines are kept in this run (a file name is set); a
    // viewer of a run that keeps none says so, or it would just stay empty.
    virtual void ShowViewer(bool logging) = 0;
    virtual void HideViewer() = 0;
};

class Logger : public QObject {
    Q_OBJECT
public:
    // Categories (MsgType of a line); -1 writes a line without prefix.
    enum Category {
        lcNone = -1,
        lcGeneral = 0,
        lcData = 1,
        lcPopups = 2,
        lcKeys = 3,
        lcAutoLearn = 4,
        lcClipboard = 5,
        lcUI = 6,
        lcStats = 7,
        lcExceptions = 8,
        lcCaret = 9,
        lcWindows = 10,
    };
    static constexpr int CategoryCount = 11;

    Logger();
    ~Logger() override;

    void Add(const QString& s, bool addTimeStamp = false, int msgType = lcNone);

    // True when Add writes (active and a file name set). Lock-free, so hot
    // paths can skip building a line that would be dropped.
    bool IsLogging() const { return fLogging.load(std::memory_order_relaxed); }

    QString FileName() const;
    // Creates the file's folder; lines are appended to an existing file.
    void SetFileName(const QString& value);
    bool Active() const { return fActive; }
    void SetActive(bool a);

    // Writes the viewer's kept lines to FileName, replacing it.
    void SaveToFile();
    void ShowViewer();
    void HideViewer();
    // The logger's own viewer (created on first use, main thread only;
    // nullptr without a QApplication or without an installed viewer hook).
    // Until then the lines it would show are kept (the last PendingLines),
    // so a debug start builds no window before the viewer is asked for.
    ILogViewer* LogViewer();
    static constexpr int PendingLines = 4096;
    bool ViewerVisible() const;

    // Create makes the viewer on the main thread (nullptr when it cannot);
    // Exists tells whether the program's application-wide viewer is set.
    struct ViewerHook {
        ILogViewer* (*Create)() = nullptr;
        bool (*Exists)() = nullptr;
    };
    static void SetViewerHook(const ViewerHook& hook);

    // The line as written, without CR LF (used by Add; public for the viewer).
    static QString FormatLine(const QString& s, bool addTimeStamp, int msgType);

private:
    Q_INVOKABLE void deliverToViewer(const QString& line, int msgType);
    mutable std::mutex mutex_;
    QString fFileName;
    bool fActive = true;
    std::atomic<bool> fLogging{false};
    ILogViewer* fViewer = nullptr;
    struct PendingLine {
        QString text;
        int type;
    };
    QList<PendingLine> fPending; // main thread only
};

// The global logger, created on first use, living until program end.
Logger& AppLogger();
