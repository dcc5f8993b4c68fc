#pragma once
// TEventMonitor: things a running macro can wait for (a released key, typed
// characters, an activated window). The waiting command registers an item
// and waits on its event; the keystroke processing signals it.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A manual-reset event: stays signalled until reset.
class TManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const { return fSet.load(std::memory_order_acquire); }
    // Waits up to timeoutMs (negative: no limit); true when signalled.
    bool Wait(int timeoutMs);

private:
    std::atomic<bool> fSet{false};
    std::mutex fMutex;
    std::condition_variable fCond;
};

// An event handle; null is "no event". Deleting an item drops the monitor's
// reference, a waiter that still holds the handle keeps a valid object.
using TEventHandle = std::shared_ptr<TManualResetEvent>;

using TEventType = int; // 2 key input, 3 characters, 4 window

struct TStrEvent {
    bool AutoDelete = false;
    QString AValue;       // characters or window name
    quint16 AKey = 0;     // key-input items: the hotkey word
    TEventType AType = 2;
    TEventHandle hEvent;
};

class TEventMonitor {
public:
    TEventMonitor() = default;
    ~TEventMonitor() { Clear(); }

    void Clear();
    TEventHandle WaitForInput(quint16 AKey, bool AutoDelete);
    TEventHandle WaitForChars(const QString& AChars, bool AutoDelete);
    TEventHandle WaitForWnd(const QString& AWndName, bool AutoDelete);
    void DeleteEvent(const TEventHandle& AEvent);

    void DoInputChanged(quint16 AKey);
    void DoCharsChanged(const QString& AChars);
    // Same test on a typed-character buffer without building a string.
    void DoCharsChanged(const QChar* chars, int length);
    void DoWndChanged(const QString& AppExe, const QString& WndName);

    int ItemCount() const
    {
        return int(InputEventList.size() + CharsEventList.size() + WndEventList.size());
    }
    bool HasCharsItems() const { return !CharsEventList.empty(); }

    static TEventMonitor& Global();

private:
    std::vector<TStrEvent> InputEventList;
    std::vector<TStrEvent> CharsEventList;
    std::vector<TStrEvent> WndEventList;
};
