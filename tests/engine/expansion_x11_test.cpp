// The engine on a real desktop: the keyboard-hook library reports what
// xdotool types, the engine recognises a hotkey and a typed autotext and
// types the phrases into a real text field of another program.
#include "engine/ExpansionEngine.h"
#include "engine/HookLink.h"
#include "hook/HookMessages.h"
#include "engine/macro/MacroRunner.h"
#include "foundation/HotkeyWord.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"
#include "tests/macro/MacroFakes.h"

#include <QFile>
#include <gtest/gtest.h>
#include <deque>

namespace {

// A Tk text field that keeps its content in a file.
const char* kTarget = R"(import os, sys, tkinter as tk
out = sys.argv[1]
root = tk.Tk(); root.title("kestrova-target")
t = tk.Text(root, width=60, height=10); t.pack(); t.focus_force()
def dump():
    with open(out + ".tmp", "w", encoding="utf-8") as f: f.write(t.get("1.0", "end-1c"))
    os.replace(out + ".tmp", out)
    root.after(30, dump)
root.after(30, dump)
root.mainloop()
)";

struct Item {
    QString text;
    QString autotext;
};

struct Items : IPhraseItems, IAutotextCatalog {
    std::deque<Item> items;
    TItemKind Kind(void*) const override { return TItemKind::Phrase; }
    bool CanPasteToApp(void*, const QString&, const QString&) const override { return true; }
    QString PlainText(void* i) const override { return static_cast<Item*>(i)->text; }
    int PasteType(void*) const override { return 1; }
    bool IsRich(void*, bool) const override { return false; }
    TRichContent RichContent(void*) const override { return {}; }
    void FindAutotext(const QString&, std::vector<void*>&) const override {}
    quint64 Generation() const override { return items.size(); }
    void EnumerateAutotexts(const std::function<void(const QString&, void*)>& fn) const override
    {
        for (auto& i : items)
            if (!i.autotext.isEmpty())
                fn(i.autotext, const_cast<Item*>(&i));
    }
    void EnumerateRegExes(const std::function<void(const QString&, void*)>&) const override {}
    TAutotextItemInfo ItemInfo(void*) const override { return {}; }
    bool CheckAutotextPosition(void*, const QString&, const QString& prev, const QString& next,
                               bool& bad) const override
    {
        bad = false;
        return prev == QStringLiteral(" ") && next == QStringLiteral(" ");
    }
    void SetSkipAutotext(void*, bool) override {}
    void NoteBadPostfix(void*, const QString&) override {}
};

struct Host : IExpansionHost, HookLinkHost, platform::MessageReceiver {
    THKEngine* hk = nullptr;
    TExpansionEngine* engine = nullptr;
    HookLink* link = nullptr;
    bool failed = false;
    bool IsOwnProcessForeground() override { return false; }
    bool IsProgramDisabled() const override { return false; }
    void SetHotkeyRegistryEnabled(bool e) override { hk->SetEnabled(e); }
    void HookFailed(const QString&) override { failed = true; }
    void ShowBalloonText(int, int, int) override {}
    void ShowBalloon(const QString&, int, int) override {}
    void HookChar(quintptr ch, qintptr l) override { engine->WMHookChar(ch, l); }
    void HookKey(quint16 key, bool down, bool injected) override { engine->ProcKey(key, false, down, injected); }
    void ApplyTempDisabled(bool, bool) override {}
    void receiveMessage(const platform::Message& m) override
    {
        if (!link->HandleMessage(m))
            engine->HandleMessage(m);
    }
};

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ExpansionX11, HotkeyAndTypedAutotextReachARealTextField)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray display = x.display().toUtf8();
    qputenv("DISPLAY", display); // the hook library opens its own connection
    platform::X11Input input(display.constData());
    platform::X11WindowSystem windows(display.constData());
    ASSERT_TRUE(input.ok());
    platform::setSimulatedInput(&input);
    platform::setWindowSystem(&windows);
    struct Uninstall {
        ~Uninstall()
        {
            platform::setSimulatedInput(nullptr);
            platform::setWindowSystem(nullptr);
        }
    } uninstall;

    testsupport::TempDir tmp;
    ASSERT_TRUE(tmp.write(QStringLiteral("target.py"), kTarget));
    const QString out = tmp.path(QStringLiteral("text.txt"));
    x.spawn({QStringLiteral("python3"), tmp.path(QStringLiteral("target.py")), out});
    auto* ws = platform::windowSystem();
    ASSERT_TRUE(testsupport::waitFor([&] {
        return QFile::exists(out) && ws->windowTitle(ws->foregroundWindow()) == QStringLiteral("kestrova-target");
    }));

    Items items;
    items.items.push_back({QStringLiteral("Grüße, Anna")});
    items.items.push_back({QStringLiteral("Best regards"), QStringLiteral("brb")});
    items.items.push_back({QStringLiteral("second")});
    items.items.push_back({QStringLiteral("Hello {#uppercase w}orld"), QStringLiteral("mac")});
    Host host;
    THKEngine hk;
    TExpansionEngine engine(&host, &items);
    platform::MessageQueue queue(&host);
    WqxHookLibrary library;
    HookLink link(&library, &host, &queue);
    host.hk = &hk;
    host.engine = &engine;
    host.link = &link;
    hk.SetThreadPoster([&link](quint32 m, quintptr w, qintptr l) { link.PostToHook(m, w, l); });
    engine.SetHotkeyRegistry(&hk);
    engine.SetHookLink(&link);
    engine.SetMainQueue(&queue);
    engine.SetAutotextCatalog(&items);
    macrotest::FakeHost macroHost;
    macro::TMacroRunner runner(macroHost);
    engine.SetMacroRunner(&runner);
    engine.Target().StartTracking(50);
    hk.hke_RegisterHotkey(KeyStateToExShortcut('G', ksCtrl | ksAlt), &items.items[0]);
    // Two phrases share Ctrl+Alt+H.
    hk.hke_RegisterHotkey(KeyStateToExShortcut('H', ksCtrl | ksAlt), &items.items[0]);
    hk.hke_RegisterHotkey(KeyStateToExShortcut('H', ksCtrl | ksAlt), &items.items[2]);

    link.StartKeyboardHook();
    ASSERT_FALSE(host.failed);
    ASSERT_TRUE(testsupport::waitFor([&] { return hk.Enabled(); })) << "hook not ready";

    x.run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
           QStringLiteral("Hi ")});
    x.run({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("ctrl+alt+g")});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna"); }))
        << readFile(out).toStdString();

    // The typed autotext and its closing blank are replaced; typing goes on after it.
    x.run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
           QStringLiteral(" and brb ")});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna and Best regards "); }))
        << readFile(out).toStdString();
    x.run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("ok")});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna and Best regards ok"); }))
        << readFile(out).toStdString();

    // A hotkey two phrases share, held for a moment, inserts the first once
    // the key is up.
    x.spawn({QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("xdotool keydown ctrl+alt+h; sleep 0.3; xdotool keyup h alt ctrl")});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith(QStringLiteral("okGrüße, Anna")); }))
        << readFile(out).toStdString();

    // After a macro phrase the next autotext, typed a moment after its text
    // shows, is recognised: the insertion is over as soon as the target has
    // its text.
    const QString before = readFile(out);
    x.spawn({QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("xdotool type --delay 30 ' mac '; "
                            "timeout 10 sh -c 'until grep -q \"Hello World\" \"$0\"; do sleep 0.02; done' '%1'; "
                            "sleep 0.2; xdotool type --delay 30 ' brb '")
                 .arg(out)});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == before + QStringLiteral(" Hello World  Best regards "); }))
        << readFile(out).toStdString();

    link.StopKeyboardHook();
    hk.SetThreadPoster({}); // the link goes before the registry
}

} // namespace
