#include "engine/EventMonitor.h"

#include "foundation/StrParseU.h"

#include <chrono>

void TManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fSet.store(true, std::memory_order_release);
    }
    fCond.notify_all();
}

void TManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fSet.store(false, std::memory_order_release);
}

bool TManualResetEvent::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(fMutex);
    auto ready = [this] { return fSet.load(std::memory_order_acquire); };
    if (timeoutMs < 0) {
        fCond.wait(lock, ready);
        return true;
    }
    return fCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

TEventMonitor& TEventMonitor::Global()
{
    static TEventMonitor instance;
    return instance;
}

void TEventMonitor::Clear()
{
    InputEventList.clear();
    CharsEventList.clear();
    WndEventList.clear();
}

TEventHandle TEventMonitor::WaitForInput(quint16 AKey, bool AutoDelete)
{
    if (AKey == 0)
        return {};
    TStrEvent e;
    e.AutoDelete = AutoDelete;
    e.AKey = AKey;
    e.AType = 2;
    e.hEvent = std::make_shared<TManualResetEvent>();
    InputEventList.push_back(e);
    return e.hEvent;
}

TEventHandle TEventMonitor::WaitForChars(const QString& AChars, bool AutoDelete)
{
    if (AChars.isEmpty())
        return {};
    TStrEvent e;
    e.AutoDelete = AutoDelete;
    e.AValue = AChars;
    e.AType = 3;
    e.hEvent = std::make_shared<TManualResetEvent>();
    CharsEventList.push_back(e);
    return e.hEvent;
}

TEventHandle TEventMonitor::WaitForWnd(const QString& AWndName, bool AutoDelete)
{
    if (AWndName.isEmpty())
        return {};
    TStrEvent e;
    e.AutoDelete = AutoDelete;
    e.AValue = AWndName;
    e.AType = 4;
    e.hEvent = std::make_shared<TManualResetEvent>();
    WndEventList.push_back(e);
    return e.hEvent;
}

void TEventMonitor::DeleteEvent(const TEventHandle& AEvent)
{
    if (!AEvent)
        return;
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
void signalMatching(std::vector<TStrEvent>& list, Pred matches)
{
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        if (!matches(list[i]))
            continue;
        list[i].hEvent->Set();
        if (list[i].AutoDelete)
            list.erase(list.begin() + i);
    }
}
}

void TEventMonitor::DoInputChanged(quint16 AKey)
{
    signalMatching(InputEventList, [AKey](const TStrEvent& e) { return e.AKey == AKey; });
}

void TEventMonitor::DoCharsChanged(const QString& AChars)
{
    DoCharsChanged(AChars.constData(), int(AChars.size()));
}

void TEventMonitor::DoCharsChanged(const QChar* chars, int length)
{
    if (CharsEventList.empty())
        return;
    QStringView typed(chars, length);
    signalMatching(CharsEventList, [typed](const TStrEvent& e) {
        return typed.size() >= e.AValue.size()
            && typed.right(e.AValue.size()).compare(e.AValue, Qt::CaseInsensitive) == 0;
    });
}

void TEventMonitor::DoWndChanged(const QString& AppExe, const QString& WndName)
{
    signalMatching(WndEventList, [&WndName](const TStrEvent& e) {
        return MatchWildcardText(e.AValue.trimmed(), WndName);
    });
}
