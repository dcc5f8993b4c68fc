#pragma once
// Where the start-up's time goes: each step that ends is recorded with its
// own time and the time since the process started; the lines wait until the
// debug log is open and then go there, later steps at once. Ends with the
// start-up (Finish).
#include <QString>
#include <QStringList>
#include <functional>

class StartupTrace {
public:
    // The step `name` has just ended.
    void Step(const QString& name);
    // A line of its own about work beside the steps (another thread's).
    void Note(const QString& text);
    // The recorded lines go to log now, and each later step as it ends.
    void WriteTo(std::function<void(const QString&)> log);
    // The start-up is over: a last line with the total, then nothing more.
    void Finish();
    // Milliseconds since the process started (by the kernel's start time).
    static double SinceProcessStart();

private:
    std::function<void(const QString&)> log_;
    QStringList waiting_;
    double last_ = -1;
    bool finished_ = false;
};

// The running program's one record.
StartupTrace& StartupSteps();
