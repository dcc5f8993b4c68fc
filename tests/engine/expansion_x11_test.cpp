// The engine on a real desktop: the keyboard-hook library reports the keys
// the test types, the engine recognises a hotkey and a typed autotext and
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
#include "tests/support/EngineFakes.h"
#include "tests/support/TargetWindowScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"
#include "tests/support/MacroFakes.h"

#include <QFile>
#include <gtest/gtest.h>
#include <deque>

namespace {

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
    ASSERT_TRUE(tmp.write(QStringLiteral("target.py"), testsupport::kTargetWindowScript));
    const QString out = tmp.path(QStringLiteral("text.txt"));
    x.spawn({QStringLiteral("python3"), tmp.path(QStringLiteral("target.py")), out});
    auto* ws = platform::windowSystem();
    ASSERT_TRUE(testsupport::waitFor([&] {
        return QFile::exists(out) && ws->windowTitle(ws->foregroundWindow()) == QStringLiteral("kestrova-target");
    }));

    testsupport::FakePhraseItems items;
    const ItemHandle greeting = items.handle(items.add(QStringLiteral("Grüße, Anna")));
    items.add(QStringLiteral("Best regards"), QStringLiteral("brb"));
    const ItemHandle second = items.handle(items.add(QStringLiteral("second")));
    items.add(QStringLiteral("Hello {#uppercase w}orld"), QStringLiteral("mac"));
    QString ideographs; // forty distinct characters no key of the layout gives
    for (int i = 0; i < 40; ++i)
        ideographs += QChar(char16_t(0x6c34 + i));
    items.add(ideographs, QStringLiteral("cjk"));
    testsupport::HookedExpansionHost host;
    HotkeyEngine hk;
    ExpansionEngine engine(&host, &items);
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
    macro::MacroRunner runner(macroHost);
    engine.SetMacroRunner(&runner);
    engine.Target().StartTracking(50);
    hk.hke_RegisterHotkey(KeyStateToExShortcut('G', ksCtrl | ksAlt), greeting);
    // Two phrases share Ctrl+Alt+H.
    hk.hke_RegisterHotkey(KeyStateToExShortcut('H', ksCtrl | ksAlt), greeting);
    hk.hke_RegisterHotkey(KeyStateToExShortcut('H', ksCtrl | ksAlt), second);

    link.StartKeyboardHook();
    ASSERT_FALSE(host.failed);
    ASSERT_TRUE(testsupport::waitFor([&] { return hk.Enabled(); })) << "hook not ready";

    x.type(QStringLiteral("Hi "));
    x.key({QStringLiteral("ctrl+alt+g")});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna"); }))
        << readFile(out).toStdString();

    // The typed autotext and its closing blank are replaced; typing goes on after it.
    x.type(QStringLiteral(" and brb "));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna and Best regards "); }))
        << readFile(out).toStdString();
    x.type(QStringLiteral("ok"));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna and Best regards ok"); }))
        << readFile(out).toStdString();

    // A hotkey two phrases share, held for a moment, inserts the first once
    // the key is up.
    ASSERT_TRUE(testsupport::waitFor([&] { return !engine.IsPasting(); }));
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

    // Characters off the keyboard arrive exactly.
    const QString beforeCjk = readFile(out);
    ASSERT_TRUE(testsupport::waitFor([&] { return !engine.IsPasting(); }));
    x.type(QStringLiteral("cjk "));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == beforeCjk + ideographs + QLatin1Char(' '); }))
        << readFile(out).toStdString();

    link.StopKeyboardHook();
    hk.SetThreadPoster({}); // the link goes before the registry
}

} // namespace
