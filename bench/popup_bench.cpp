// The phrase popup: a menu of 1,000 entries laid out, shown and painted; one
// quick-search key over 10,000 entries; the tray popup's first show over
// 0, 10,000 and 50,000 phrases (with its first search key); and what opening the cursor popup
// for a shared hotkey adds to the insertion (caret look-up, entries built
// from the phrase store, menu shown). Offscreen platform.
#include "components/ExPopupMenu.h"
#include "mainwindow/PhraseMenus.h"
#include "platform/CaretLocator.h"
#include "platform/sim/SimCaretLocator.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

namespace {

void fill(ExPopupMenu& pm, int n)
{
    for (int i = 0; i < n; ++i) {
        auto* m = new ExMenuItem();
        m->SetCaption(0, QStringLiteral("%1 phrase %2").arg(i % 7 ? QStringLiteral("Reply") : QStringLiteral("Ärger")).arg(i, 5, 10, QLatin1Char('0')));
        pm.Items()->Add(m);
    }
}

void BM_ShowMenu(benchmark::State& state)
{
    ExPopupMenu pm;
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
    ExPopupMenu pm;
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
    PhraseRoot main("bench", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Bench", QString(), false));
    QList<DataNode*> items;
    for (int i = 0; i < state.range(0); ++i) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
        p->SetData(QStringLiteral("text %1").arg(i), {}, {}, nullptr, nullptr, {}, {}, {});
        items << p;
    }
    PhraseMenus menus(nullptr);
    menus.AttachMainFile(&main);
    platform::SimCaretLocator caret;
    caret.pointerAt = QPoint(300, 300);
    for (auto _ : state) {
        const platform::CaretPlace place = platform::LocateCaret(caret, 0x42, false);
        menus.ShowPhrasePopup(place.rect, items, "app", "title", [](DataNode*, bool) {});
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

// Makes every entry of the menus below that still waits for them.
void makeEveryEntry(ExMenuItem* menu)
{
    menu->EnsureFilled();
    for (int i = 0; i < menu->ChildCount(); ++i)
        if (auto* m = dynamic_cast<ExMenuItem*>(menu->Child(i)))
            makeEveryEntry(m);
}

// A phrase file of `phrases` phrases in folders of 100.
struct TrayTree {
    PhraseRoot main{"bench", "", ""};
    PhraseFile* file = nullptr;
    explicit TrayTree(int phrases)
    {
        file = static_cast<PhraseFile*>(main.Add(NodeType::File, "Bench", QString(), false));
        main.BeginUpdate();
        ContainerNode* folder = nullptr;
        for (int i = 0; i < phrases; ++i) {
            if (i % 100 == 0)
                folder = static_cast<ContainerNode*>(
                    file->Add(NodeType::Folder, QStringLiteral("Folder %1").arg(i / 100), QString(), true));
            auto* p = static_cast<Phrase*>(
                folder->Add(NodeType::Phrase, QStringLiteral("Phrase %1").arg(i), QString(), true));
            p->SetData(QStringLiteral("text %1").arg(i), {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(QStringLiteral("ph%1").arg(i));
        }
        main.EndUpdate();
    }
};

// The tray popup's first show over the whole tree (one file entry), to
// the root menu painted. Arg ahead: 0 the entries as the popup makes them (a
// submenu's when it is first needed); 1 every entry made before the show,
// as the popup once did (the figure to compare with). Beside it, untimed by
// the iteration: the first key of a search from the file's menu, which
// looks into every submenu (where the waiting entries are made).
void BM_TrayPopupFirstShow(benchmark::State& state)
{
    TrayTree tree(int(state.range(0)));
    const bool ahead = state.range(1) != 0;
    PhraseMenus menus(nullptr);
    menus.AttachMainFile(&tree.main);
    if (ahead)
        menus.TrayPopup.OnBeforePopup = [](ExPopupMenu* pm) { makeEveryEntry(pm->Items()); };
    qint64 keyNs = 0;
    for (auto _ : state) {
        menus.ShowTrayPopup({200, 100}, {tree.file}, [](DataNode*, bool) {});
        ExMenuItem* root = menus.TrayPopup.Items();
        root->Form()->repaint();
        state.PauseTiming();
        root->Select(root->Child(0), false);
        root->ShowSubitemsFromCurrent();
        if (auto* fileMenu = dynamic_cast<ExMenuItem*>(root->Child(0)); fileMenu && fileMenu->MenuVisible()) {
            QElapsedTimer k;
            k.start();
            fileMenu->DoChar(QLatin1Char('9'));
            fileMenu->FlushSearch();
            keyNs += k.nsecsElapsed();
        }
        menus.ClosePopups();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    menus.AttachMainFile(nullptr);
    state.counters["phrases"] = double(state.range(0));
    state.counters["first_search_key_ms"] = double(keyNs) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_TrayPopupFirstShow)
    ->ArgsProduct({{0, 10000, 50000}, {0, 1}})
    ->ArgNames({"phrases", "ahead"})
    ->Unit(benchmark::kMillisecond);

} // namespace

#include "bench/OffscreenBenchMain.h"
