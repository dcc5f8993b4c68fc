// The phrase popup: a menu of 1,000 entries laid out, shown and painted; one
// quick-search key over 10,000 entries; and what opening the cursor popup
// for a shared hotkey adds to the insertion (caret look-up, entries built
// from the phrase store, menu shown). Offscreen platform.
#include "components/ExPopupMenu.h"
#include "mainwindow/PhraseMenus.h"
#include "platform/CaretLocator.h"
#include "platform/sim/SimCaretLocator.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace {

void fill(TExPopupMenu& pm, int n)
{
    for (int i = 0; i < n; ++i) {
        auto* m = new TExMenuItem();
        m->SetCaption(0, QStringLiteral("%1 phrase %2").arg(i % 7 ? QStringLiteral("Reply") : QStringLiteral("Ärger")).arg(i, 5, 10, QLatin1Char('0')));
        pm.Items()->Add(m);
    }
}

void BM_ShowMenu(benchmark::State& state)
{
    TExPopupMenu pm;
    fill(pm, int(state.range(0)));
    for (auto _ : state) {
        pm.Popup({200, 100}, 0, psmPassive);
        pm.Items()->Form()->repaint();
        state.PauseTiming();
        pm.Hide(hrClosed);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(pm.Items()->ChildCount());
    state.counters["shown"] = double(pm.Items()->VisEnd() - pm.Items()->VisStart() + 1);
}
BENCHMARK(BM_ShowMenu)->Arg(1000)->Unit(benchmark::kMillisecond);

// Each iteration: two keys narrowing the search, then Backspace twice.
void BM_QuickSearchKey(benchmark::State& state)
{
    TExPopupMenu pm;
    qint64 now = 0;
    pm.Clock = [&now] { return now; };
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    fill(pm, int(state.range(0)));
    QElapsedTimer shown;
    shown.start();
    pm.Popup({200, 100}, 0, psmPassive);
    state.counters["show_ms"] = double(shown.nsecsElapsed()) / 1e6;
    int keys = 0, left = 0;
    qint64 firstNs = 0, worstNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        bool first = true;
        for (QChar c : {QChar(u'ä'), QChar(u'r')}) {
            now += 1000;
            t.start();
            pm.DoChar(c);
            pm.Items()->FlushSearch();
            const qint64 ns = t.nsecsElapsed();
            if (first)
                firstNs += ns;
            worstNs = std::max(worstNs, ns);
            first = false;
            ++keys;
        }
        left = 0;
        for (int i = 0; i < pm.Items()->ChildCount(); ++i)
            left += pm.Items()->Child(i)->ItemVisible ? 1 : 0;
        for (int i = 0; i < 2; ++i) {
            pm.DoChar(QChar(8));
            ++keys;
        }
    }
    pm.Hide(hrClosed);
    state.SetItemsProcessed(keys);
    state.counters["entries"] = double(state.range(0));
    state.counters["matching"] = double(left);
    state.counters["first_key_ms"] = double(firstNs) / 1e6 / double(state.iterations());
    state.counters["worst_key_ms"] = double(worstNs) / 1e6;
}
BENCHMARK(BM_QuickSearchKey)->Arg(10000)->Unit(benchmark::kMillisecond);

// Two phrases share a hotkey: from the engine's call of the chooser to the
// menu on the screen.
void BM_CursorPopupOpen(benchmark::State& state)
{
    TQuvMainFile main("bench", "", "");
    auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, "Bench", QString(), false));
    QList<TCustomQuvData*> items;
    for (int i = 0; i < state.range(0); ++i) {
        auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
        p->SetData(QStringLiteral("text %1").arg(i), {}, {}, nullptr, nullptr, {}, {}, {});
        items << p;
    }
    TPhraseMenus menus(nullptr);
    menus.AttachMainFile(&main);
    platform::SimCaretLocator caret;
    caret.pointerAt = QPoint(300, 300);
    for (auto _ : state) {
        const platform::CaretPlace place = platform::LocateCaret(caret, 0x42, false);
        menus.ShowPhrasePopup(place.rect, items, "app", "title", [](TCustomQuvData*, bool) {});
        menus.CursorPopup.Items()->Form()->repaint();
        state.PauseTiming();
        menus.ClosePopups();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    menus.AttachMainFile(nullptr);
    state.counters["phrases"] = double(items.size());
}
BENCHMARK(BM_CursorPopupOpen)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

#include "bench/OffscreenBenchMain.h"
