#pragma once
// EventMonitor: things a running macro can wait for (a released key, typed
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
class ManualResetEvent {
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
using EventHandle = std::shared_ptr<ManualResetEvent>;

using EventType = int; // 2 key input, 3 characters, 4 window

struct StrEvent {
    bool AutoDelete = false;
    QString AValue;       // characters or window name
    quint16 AKey = 0;     // key-input items: the hotkey word
    EventType AType = 2;
    EventHandle hEvent;
};

class EventMonitor {
public:
    EventMonitor() = default;
    ~EventMonitor() { Clear(); }

    void Clear();
    EventHandle WaitForInput(quint16 AKey, bool AutoDelete);
    EventHandle WaitForChars(const QString& AChars, bool AutoDelete);
    EventHandle WaitForWnd(const QString& AWndName, bool AutoDelete);
    void DeleteEvent(const EventHandle& AEvent);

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

    static EventMonitor& Global();

private:
    std::vector<StrEvent> InputEventList;
    std::vector<StrEvent> CharsEventList;
    std::vector<StrEvent> WndEventList;
};
