#pragma once
// Reads what another program holds on the clipboard without ever making
// the main thread wait for it. A worker thread with its own connection to
// the X server asks the clipboard's owner for its formats, its text
// (UTF-8), HTML and RTF, each answer within a deadline and at most a
// bounded number of bytes. An owner that does not answer in time, or
// offers more than the bound, is given up until the clipboard changes
// hands or is announced as changed again.
#include "app/ClipboardHistory.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct ClipboardReadLimits {
    int answerMs = 1000;                     // the owner's time for one answer
    std::int64_t maxBytes = 4 * 1024 * 1024; // per format; more gives the owner up
    // A program that holds the clipboard already and copies again (Tk does)
    // gives X no notice of it: the worker looks by itself, every pollMs (0:
    // never), and for quickForMs after each change it read of at most
    // quickUpTo characters every quickPollMs, so that quick copies of such a
    // program all land and a large offer is not read over and over.
    int pollMs = 500;
    int quickPollMs = 50;
    int quickForMs = 10000;
    std::int64_t quickUpTo = 64 * 1024;
};

class ClipboardReader : public QObject {
    Q_OBJECT
public:
    using Limits = ClipboardReadLimits;
    explicit ClipboardReader(QObject* parent = nullptr, Limits limits = Limits());
    ~ClipboardReader() override;

    // Starts the worker (its own display connection); false without a display.
    bool Start();
    void Stop();
    bool Running() const { return worker_.joinable(); }

    // Asks for the clipboard's contents. changed: the clipboard was announced
    // as changed (an owner given up is asked again); own: the change was
    // the program's doing. Requests not yet taken up merge into one.
    void Request(bool changed, bool own);
    // While the program itself owns the clipboard the worker does not look.
    void SetProgramOwns(bool owns);

Q_SIGNALS:
    // The contents read for a request, sent only when they differ from the
    // last read or when the request said the clipboard changed. own as asked.
    void Read(const ClipboardEntry& entry, bool own);
    // The owner did not answer in time or offered too much: given up.
    void GaveUp(const QString& why);

private:
    void run();

    Limits limits_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, pending_ = false, pendingChanged_ = false, pendingOwn_ = false, programOwns_ = false;
    int wakeFd_ = -1; // interrupts a wait for the X server when stopping
};
