#pragma once
// Fakes of what the expansion engine needs around it: phrase items with
// their autotexts, a recording main window, the main window of a run with
// the real hook, and a simulated desktop with a text editor in the
// foreground as the target of insertions.
#include "engine/EngineInterfaces.h"
#include "engine/ExpansionEngine.h"
#include "engine/HookLink.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimWindowSystem.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

struct FakeItem {
    QString text;
    ItemKind kind = ItemKind::Phrase;
    QString declinedApp; // CanPasteToApp is false for this program
    int pasteType = 1;   // typed
    QString autotext;
    AutotextItemInfo info;
    int countedOn = 0;
    bool timing = false; // the phrase's timing: on, type, interval
    int timingType = 0;
    int timingInterval = 750;
};

// Plain-text items; an autotext expands after a blank and before a blank,
// "." or ",".
class FakePhraseItems : public IPhraseItems, public IAutotextCatalog {
public:
    std::vector<std::unique_ptr<FakeItem>> items; // stable addresses: handles stay valid
    // Told before an item is freed, as the store tells the engine.
    std::function<void(const std::function<bool(ItemHandle)>& gone)> OnItemsGoing;

    FakeItem* add(const QString& text, const QString& autotext = {})
    {
        items.push_back(std::make_unique<FakeItem>());
        items.back()->text = text;
        items.back()->autotext = autotext;
        ++m_generation;
        return items.back().get();
    }
    // The item leaves and is freed: a handle to it points nowhere after.
    void remove(FakeItem* item)
    {
        if (OnItemsGoing)
            OnItemsGoing([item](ItemHandle h) { return h == handle(item); });
        std::erase_if(items, [item](const std::unique_ptr<FakeItem>& i) { return i.get() == item; });
        ++m_generation;
    }
    static ItemHandle handle(FakeItem* item) { return ItemHandle::of(item); }
    static FakeItem* item(ItemHandle h) { return h.as<FakeItem>(); }

    ItemKind Kind(ItemHandle i) const override { return item(i)->kind; }
    bool CanPasteToApp(ItemHandle i, const QString& app, const QString&) const override
    {
        const FakeItem* it = item(i);
        return it->declinedApp.isEmpty() || it->declinedApp.compare(app, Qt::CaseInsensitive) != 0;
    }
    QString PlainText(ItemHandle i) const override { return item(i)->text; }
    int PasteType(ItemHandle i) const override { return item(i)->pasteType; }
    bool IsRich(ItemHandle, bool) const override { return false; }
    FormattedContent RichContent(ItemHandle) const override { return {}; }
    void CountOn(ItemHandle i) override { ++item(i)->countedOn; }
    bool TimingEnabled(ItemHandle i) const override { return item(i)->timing; }
    int TimingType(ItemHandle i) const override { return item(i)->timingType; }
    int TimingInterval(ItemHandle i) const override { return item(i)->timingInterval; }
    void FindAutotext(const QString& t, std::vector<ItemHandle>& out) const override
    {
        for (const auto& i : items)
            if (i->autotext.compare(t, Qt::CaseInsensitive) == 0)
                out.push_back(ItemHandle::of(i.get()));
    }

    quint64 Generation() const override { return m_generation; }
    void EnumerateAutotexts(const std::function<void(const QString&, ItemHandle)>& fn) const override
    {
        for (const auto& i : items)
            if (!i->autotext.isEmpty())
                fn(i->autotext, ItemHandle::of(i.get()));
    }
    void EnumerateRegExes(const std::function<void(const QString&, ItemHandle)>&) const override {}
    AutotextItemInfo ItemInfo(ItemHandle i) const override { return item(i)->info; }
    bool CheckAutotextPosition(ItemHandle, const QString&, const QString& prev, const QString& next,
                               bool& bad) const override
    {
        bad = false;
        return prev == QStringLiteral(" ") && !next.isEmpty() && QStringLiteral(" .,").contains(next);
    }
    void SetSkipAutotext(ItemHandle i, bool s) override { item(i)->info.SkipAutotext = s; }
    void NoteBadPostfix(ItemHandle, const QString&) override {}

private:
    quint64 m_generation = 0;
};

// A main window in the background that records the program hotkeys and
// phrase choices it was asked for (the chooser picks the last item).
class FakeExpansionHost : public IExpansionHost {
public:
    bool ownForeground = false;
    quint16 programHotkey = 0;
    std::vector<quint16> programHotkeysSeen;
    std::vector<size_t> chooserSizes;
    int skips = 0;
    int pastesNotSent = 0; // insertions stopped before their paste key
    void PasteNotSent() override { ++pastesNotSent; }
    int pastesNotTaken = 0; // insertions stopped at a paste the target did not fetch in time
    void PasteNotTaken(int) override { ++pastesNotTaken; }
    int picturesRefused = 0; // pastes with a picture the target took nothing of
    void PastePictureRefused() override { ++picturesRefused; }

    int ownLooks = 0; // the times it was asked whether its window is in front
    bool IsOwnProcessForeground() override
    {
        ++ownLooks;
        return ownForeground;
    }
    std::vector<quint16> passedToPage;
    QString popupChars; // what an open menu at the caret was offered to search with
    bool ProcessPopupChar(QChar ch, quint16, quint8) override
    {
        popupChars += ch;
        return false;
    }
    void PassHotkeyToFrame(quint16 w) override { passedToPage.push_back(w); }
    bool HandleProgramHotkey(quint16 w) override
    {
        if (w != programHotkey)
            return false;
        programHotkeysSeen.push_back(w);
        return true;
    }
    void ChoosePhrase(const std::vector<ItemHandle>& items, const QString&, const QString&, bool,
                      std::function<void(ItemHandle)> onChosen) override
    {
        chooserSizes.push_back(items.size());
        onChosen(items.back());
    }
    // Phrases offered for confirmation; the test answers through confirm.
    std::vector<ItemHandle> confirmOffers;
    std::function<void(ItemHandle)> confirm;
    void ConfirmPhrase(ItemHandle item, const QString&, const QString&, std::function<void(ItemHandle)> onConfirmed) override
    {
        confirmOffers.push_back(item);
        confirm = std::move(onConfirmed);
    }
    void SkipNextClipboardChange() override { ++skips; }
};

// The main window of a desktop run with the real hook: hook messages go to
// the link first, then to the engine; choices are left to the engine's
// default (the first phrase).
class HookedExpansionHost : public IExpansionHost, public HookLinkHost, public platform::MessageReceiver {
public:
    HotkeyEngine* hk = nullptr;
    ExpansionEngine* engine = nullptr;
    HookLink* link = nullptr;
    bool failed = false;

    bool IsOwnProcessForeground() override { return false; }
    // Both hosts ask; neither is switched off here.
    using IExpansionHost::IsProgramDisabled;
    bool IsProgramDisabled() const override { return false; }
    void SetHotkeyRegistryEnabled(bool e) override { hk->SetEnabled(e); }
    void HookFailed(const QString&) override { failed = true; }
    void ShowBalloonText(int, int, int) override {}
    void ShowBalloon(const QString&, int, int) override {}
    void HookChar(quintptr ch, qintptr l) override { engine->onHookCharacter(ch, l); }
    void HookKey(quint16 key, bool down, bool injected, bool inOwnWindow, bool heldByBlock) override
    {
        engine->processKey(key, false, down, injected, inOwnWindow, heldByBlock);
    }
    void ApplyTempDisabled(bool, bool) override {}
    void receiveMessage(const platform::Message& m) override
    {
        if (!link->HandleMessage(m))
            engine->HandleMessage(m);
    }
};

// The simulated input and window system installed for the test's life,
// with a text editor (pid 4242) as the foreground window.
class SimDesktop {
public:
    platform::SimInput sim;
    platform::SimWindowSystem ws;
    platform::WindowId editor;

    explicit SimDesktop(const QString& editorTitle = QStringLiteral("notes"))
    {
        platform::setSimulatedInput(&sim);
        platform::setWindowSystem(&ws);
        editor = ws.addWindow(editorTitle, QStringLiteral("/usr/bin/editor"), 4242);
        ws.foreground = editor;
    }
    ~SimDesktop()
    {
        platform::setSimulatedInput(nullptr);
        platform::setWindowSystem(nullptr);
    }
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;
};

} // namespace testsupport
