/*
 * Lets a waiting macro command register an entry in one of three lists and wait on its
 * ManualResetEvent. Keystroke and window processing call the Do… methods, which signal every
 * matching entry. An AutoDelete entry leaves its list when signalled; others stay and are
 * signalled again on later matches until DeleteEvent removes them. Handles are shared, so a waiter
 * keeps its event after the entry is gone.
 */
#include "engine/EventMonitor.h"

#include "foundation/StringParsing.h"

#include <chrono>

void ManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // The flag is stored under the mutex, so a waiter between its check and its sleep cannot
        // miss the notification.
        fSet.store(true, std::memory_order_release);
    }
    fCond.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fSet.store(false, std::memory_order_release);
}

bool ManualResetEvent::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(fMutex);
    auto ready = [this] { return fSet.load(std::memory_order_acquire); };
    if (timeoutMs < 0) {
        // The predicate makes the wait ignore spurious wakeups.
        fCond.wait(lock, ready);
        return true;
    }
    // The result is the predicate's value, so an event set right at the timeout still counts as
    // signalled.
    return fCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

EventMonitor& EventMonitor::Global()
{
    // Constructed once, on the first call.
    static EventMonitor instance;
    return instance;
}

void EventMonitor::Clear()
{
    InputEventList.clear();
    CharsEventList.clear();
    WndEventList.clear();
}

EventHandle EventMonitor::WaitForInput(quint16 AKey, bool AutoDelete)
{
    // A zero key registers nothing and returns a null handle, as do empty characters or window
    // names below.
    if (AKey == 0)
        return {};
    StrEvent e;
    e.AutoDelete = AutoDelete;
    e.AKey = AKey;
    e.AType = 2;
    e.hEvent = std::make_shared<ManualResetEvent>();
    InputEventList.push_back(e);
    return e.hEvent;
}

EventHandle EventMonitor::WaitForChars(const QString& AChars, bool AutoDelete)
{
    if (AChars.isEmpty())
        return {};
    StrEvent e;
    e.AutoDelete = AutoDelete;
    e.AValue = AChars;
    e.AType = 3;
    e.hEvent = std::make_shared<ManualResetEvent>();
    CharsEventList.push_back(e);
    return e.hEvent;
}

EventHandle EventMonitor::WaitForWnd(const QString& AWndName, bool AutoDelete)
{
    if (AWndName.isEmpty())
        return {};
    StrEvent e;
    e.AutoDelete = AutoDelete;
    e.AValue = AWndName;
    e.AType = 4;
    e.hEvent = std::make_shared<ManualResetEvent>();
    WndEventList.push_back(e);
    return e.hEvent;
}

void EventMonitor::DeleteEvent(const EventHandle& AEvent)
{
    if (!AEvent)
        return;
    // Only the first entry found holding this handle is removed, each list scanned from its end.
    for (auto* list : {&InputEventList, &CharsEventList, &WndEventList}) {
        for (int i = int(list->size()) - 1; i >= 0; --i) {
            if ((*list)[i].hEvent == AEvent) {
                list->erase(list->begin() + i);
                return;
            }
        }
    }
}

namespace {
template <typename Pred>
void signalMatching(std::vector<StrEvent>& list, Pred matches)
{
    // Walking backwards lets an erase leave the entries still to be visited in place.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (!matches(list[i]))
            continue;
        list[i].hEvent->Set();
        if (list[i].AutoDelete)
            list.erase(list.begin() + i);
    }
}
}

void EventMonitor::DoInputChanged(quint16 AKey)
{
    signalMatching(InputEventList, [AKey](const StrEvent& e) { return e.AKey == AKey; });
}

void EventMonitor::DoCharsChanged(const QString& AChars)
{
    DoCharsChanged(AChars.constData(), int(AChars.size()));
}

void EventMonitor::DoCharsChanged(const QChar* chars, int length)
{
    if (CharsEventList.empty())
        return;
    QStringView typed(chars, length);
    signalMatching(CharsEventList, [typed](const StrEvent& e) {
        // The typed text must end with the awaited characters, ignoring case. Waiting for "ok"
        // fires on "look".
        return typed.size() >= e.AValue.size()
            && typed.right(e.AValue.size()).compare(e.AValue, Qt::CaseInsensitive) == 0;
    });
}

void EventMonitor::DoWndChanged(const QString& AppExe, const QString& WndName)
{
    signalMatching(WndEventList, [&WndName](const StrEvent& e) {
        // The entry's name is trimmed and compared as a wildcard pattern against the window name.
        return MatchWildcardText(e.AValue.trimmed(), WndName);
    });
}
