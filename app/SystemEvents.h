#pragma once
// The end of the session as the program sees it on Linux: the session
// manager's commit-data request, and SIGTERM / SIGHUP (turned into a Qt
// signal through a self-pipe; the handler itself only writes one byte).
#include <QObject>

class QSocketNotifier;

class SystemEvents : public QObject {
    Q_OBJECT
public:
    explicit SystemEvents(QObject* parent = nullptr);
    ~SystemEvents() override;
    // Installs the handlers of SIGTERM and SIGHUP; once per process.
    bool InstallSignalHandlers();

Q_SIGNALS:
    // The session is ending: save everything, the program may be killed after.
    void sessionEnding();
    // A termination signal: save and end.
    void terminateRequested(int signal);

private:
    void onSignalByte();
    QSocketNotifier* notifier_ = nullptr;
};
