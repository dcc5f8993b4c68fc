// Phrases that share a hotkey are offered in the tree's order, however the
// registry came to hold them (loads finishing in any order, hotkeys edited
// later): their item keys in the choice stay the same from run to run.
#include "app/StorePhraseItems.h"
#include "engine/ExpansionEngine.h"
#include "engine/HotkeyEngine.h"
#include "foundation/HotkeyWord.h"
#include "hook/HookMessages.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/support/EngineFakes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records the items the choice offers, by their descriptions.
class RecordingHost : public testsupport::FakeExpansionHost {
public:
    QStringList offered;
    void ChoosePhrase(const std::vector<ItemHandle>& items, const QString& app, const QString& title, bool atMouse,
                      std::function<void(ItemHandle)> onChosen) override
    {
        offered.clear();
        for (ItemHandle h : items)
            offered << StorePhraseItems::Node(h)->Description();
        testsupport::FakeExpansionHost::ChoosePhrase(items, app, title, atMouse, std::move(onChosen));
    }
};

} // namespace

TEST(SharedHotkey, TheChoiceFollowsTheTreeWhateverTheRegistrationOrder)
{
    QTemporaryDir dir;
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
    main->PhraseFolder = dir.path();
    auto* first = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("first"), QString(), false));
    auto* second = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("second"), QString(), false));
    auto phrase = [](ContainerNode* in, const QString& name) {
        auto* p = static_cast<Phrase*>(in->InsertNew(in->LastChild(), NodeType::Phrase, name, QString(), false));
        p->SetData(name, {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetPasteType(1);
        return p;
    };
    // first: folder (a1, inner folder (a2)), top; second: b1.
    auto* folder = static_cast<ContainerNode*>(
        first->InsertNew(first->LastChild(), NodeType::Folder, QStringLiteral("A"), QString(), false));
    std::map<QString, Phrase*> byName;
    byName["a1"] = phrase(folder, QStringLiteral("a1"));
    auto* inner = static_cast<ContainerNode*>(
        folder->InsertNew(folder->LastChild(), NodeType::Folder, QStringLiteral("I"), QString(), false));
    byName["a2"] = phrase(inner, QStringLiteral("a2"));
    byName["top"] = phrase(first, QStringLiteral("top"));
    byName["b1"] = phrase(second, QStringLiteral("b1"));
    const QStringList treeOrder{"a1", "a2", "top", "b1"};

    testsupport::SimDesktop desk;
    RecordingHost host;
    StorePhraseItems items(main.get());
    HotkeyEngine hk;
    ExpansionEngine engine(&host, &items);
    engine.SetHotkeyRegistry(&hk);
    engine.SetHookPoster([](quint32, quintptr, qintptr) {});
    quint8 mods = 0;
    engine.SetModifierStateSource([&] { return mods; });
    engine.ClipboardSettleMs = 0;
    engine.PopupPasteDelay = 0;
    hk.SetEnabled(true);

    const QList<QStringList> registrations{
        {"a1", "a2", "top", "b1"}, // as a load in tree order
        {"b1", "top", "a2", "a1"}, // the second file loaded first, reversed
        {"top", "b1", "a1", "a2"}, // a1 and a2 given their hotkey last
        {"a2", "b1", "a1", "top"},
    };
    quint8 key = 'A';
    for (const QStringList& order : registrations) {
        const quint16 word = KeyStateToExShortcut(key, ksCtrl | ksAlt);
        for (const QString& name : order)
            hk.hke_RegisterHotkey(word, StorePhraseItems::Handle(byName[name]));
        host.offered.clear();
        mods = ksCtrl | ksAlt;
        engine.HandleMessage({hookmsg::WM_HOOKKEYDOWN, key, 0});
        engine.HandleMessage({hookmsg::WM_HOOKKEYUP, key, 0});
        mods = 0;
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(host.offered, treeOrder) << order.join(',').toStdString();
        ++key;
    }
    for (FileNode* f : main->Files())
        f->SetModified(false);
    main->SetModified(false);
}
