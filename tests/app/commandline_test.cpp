// The first instance's switches, the second instance's forwarding walk, and
// the wqx:// command strings.
#include "app/settings/CommandLine.h"
#include "app/RemoteCommand.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <gtest/gtest.h>

TEST(CommandLine, DefaultsWithoutArguments)
{
    const CommandLineOptions c = ParseCommandLine({});
    EXPECT_TRUE(c.doHook);
    EXPECT_TRUE(c.doHints);
    EXPECT_TRUE(c.doKeyExtraInfo);
    EXPECT_FALSE(c.doDebug);
    EXPECT_FALSE(c.ProxyLoaded);
    EXPECT_EQ(c.ProxyPort, 80);
    EXPECT_EQ(c.CaretSize, 2);
    EXPECT_FALSE(c.Shutdown);
}

TEST(CommandLine, SwitchTable)
{
    struct Case {
        QStringList args;
        std::function<bool(const CommandLineOptions&)> check;
        const char* what;
    };
    const Case cases[] = {
        {{"-open=/a/B C.wqx"}, [](auto& c) { return c.OpenOnStart == "/a/B C.wqx"; }, "open keeps case"},
        {{"-OPEN=x", "-open=y"}, [](auto& c) { return c.OpenOnStart == "/caller/y"; }, "last -open= wins"},
        {{"-open=../d/./f.wqx", "-import=sub/../g.csv"},
         [](auto& c) { return c.OpenOnStart == "/d/f.wqx" && c.ImportOnStart == "/caller/g.csv"; },
         "relative paths against the caller's folder, cleaned"},
        {{"-Import=/f.csv"}, [](auto& c) { return c.ImportOnStart == "/f.csv"; }, "import"},
        {{"-addrun=a", "-addfolder=b"}, [](auto& c) { return c.AddFilePhraseOnStart == "b"; }, "shared field"},
        {{"-embfile=e"}, [](auto& c) { return c.EmbFileOnStart == "e"; }, "embfile"},
        {{"-execphrase=Hi {#x}"}, [](auto& c) { return c.ExecPhraseOnStart == "Hi {#x}"; }, "execphrase"},
        {{"-DEBUG"}, [](auto& c) { return c.doDebug; }, "upper-case debug"},
        {{"-debug=1"}, [](auto& c) { return !c.doDebug; }, "-debug=1 not recognised"},
        {{"-nobeta"}, [](auto& c) { return c.doHideVer; }, "nobeta"},
        {{"-allerrors"}, [](auto& c) { return c.doAllErrors; }, "allerrors"},
        {{"-drawcaret"}, [](auto& c) { return c.DrawCaret && c.CaretSize == 2; }, "drawcaret alone"},
        {{"-drawcaret=7"}, [](auto& c) { return c.DrawCaret && c.CaretSize == 7; }, "drawcaret value"},
        {{"-drawcaret=abc"}, [](auto& c) { return c.CaretSize == 2; }, "drawcaret not a number"},
        {{"-drawcaret=300"}, [](auto& c) { return c.CaretSize == 2 && c.CaretSizeRejected; }, "above a byte"},
        {{"-nohook"}, [](auto& c) { return !c.doHook; }, "nohook"},
        {{"-cleanexp"}, [](auto& c) { return c.CleanExport; }, "cleanexp"},
        {{"-root"}, [](auto& c) { return c.RootUser; }, "root"},
        {{"-dictionary=/d", "-configfile=/c"}, [](auto& c) { return c.ALPath == "/d" && c.ConfigPath == "/c"; }, "kept paths"},
        {{"-nohints"}, [](auto& c) { return !c.doHints; }, "nohints"},
        {{"-logwnd"}, [](auto& c) { return c.ShowLogWindow; }, "logwnd"},
        {{"-proxyname=u", "-proxypass=p", "-proxyaddr=h", "-proxyport=8080"},
         [](auto& c) { return c.ProxyLoaded && c.ProxyUser == "u" && c.ProxyPass == "p" && c.ProxyHost == "h" && c.ProxyPort == 8080; },
         "proxy"},
        {{"-proxyport="}, [](auto& c) { return c.ProxyLoaded && c.ProxyPort == 80; }, "empty port"},
        {{"wqx://exectext:Hi/"}, [](auto& c) { return c.ProtocolAct == "exectext:Hi/" && !c.ProtocolFromLink; }, "url kept"},
        {{"-link", "wqx://enable"}, [](auto& c) { return c.ProtocolAct == "enable" && c.ProtocolFromLink; }, "from a link"},
        {{"-logupdate", "-autoupdate", "-alltemplates", "-recursive", "junk"},
         [](auto& c) { return c.doHook && !c.doDebug && c.OpenOnStart.isEmpty(); }, "accepted without effect"},
        {{"-shutdown", "-open=x"}, [](auto& c) { return c.Shutdown && c.OpenOnStart.isEmpty(); }, "shutdown stops the walk"},
    };
    for (const Case& k : cases)
        EXPECT_TRUE(k.check(ParseCommandLine(k.args, 0, "/caller"))) << k.what;
}

TEST(CommandLine, ShiftAloneAtStartMeansDebug)
{
    EXPECT_TRUE(ParseCommandLine({}, kModShift).doDebug);
    EXPECT_FALSE(ParseCommandLine({}, kModShift | kModCtrl).doDebug);
    EXPECT_FALSE(ParseCommandLine({}, kModCtrl).doDebug);
}

TEST(SecondInstanceRequests, ForwardingTable)
{
    struct Case {
        QStringList args;
        bool send;
        quint32 code;
        QString text;
        bool shutdown;
        bool bringToFront;
    };
    const Case cases[] = {
        {{"-open=/Data/My File.wqx"}, true, icOpen, "/Data/My File.wqx", false, false},
        {{"-OPEN=x"}, true, icOpen, "/caller/x", false, false},
        {{"-open=../d/./f.wqx"}, true, icOpen, "/d/f.wqx", false, false},
        {{"-open="}, false, 0, "", false, true},
        {{"-clean="}, true, icClean, "", false, true},
        {{"-clean=abc"}, true, icClean, "abc", false, false},
        {{"-debug", "-execphrase=abc"}, true, icExecPhrase, "abc", false, false},
        {{"-import=a", "-open=b"}, true, icImport, "/caller/a", false, false},
        {{"-addrun=r"}, true, icAddRun, "r", false, false},
        {{"-addfolder=f"}, true, icAddFolder, "f", false, false},
        {{"-embfile=e"}, true, icEmbFile, "e", false, false},
        {{"-Shutdown"}, false, 0, "", true, false},
        {{"wqx://"}, true, icProtocol, "", false, true},
        {{"WQX://exectext:Hi"}, true, icProtocol, "exectext:Hi", false, false},
        // The desktop's link handler marks what a link brings.
        {{"-link", "wqx://execctrl:ExitAct"}, true, icLink, "execctrl:ExitAct", false, false},
        {{}, false, 0, "", false, true},
        {{"-debug"}, false, 0, "", false, true},
    };
    for (const Case& k : cases) {
        const ForwardRequest r = ClassifySecondInstanceArgs(k.args, "/caller");
        const QString what = k.args.join(' ');
        EXPECT_EQ(r.send, k.send) << qPrintable(what);
        EXPECT_EQ(r.code, k.code) << qPrintable(what);
        EXPECT_EQ(r.text, k.text) << qPrintable(what);
        EXPECT_EQ(r.shutdown, k.shutdown) << qPrintable(what);
        EXPECT_EQ(r.bringToFront, k.bringToFront) << qPrintable(what);
    }
}

TEST(RemoteCommand, DecodeTable)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"Hello%20World", u"Hello World"},
        {u"a%zzb", u"ab"},
        {u"a%00b", u"ab"},
        {u"%C3%A9t%C3%A9", u"\u00e9t\u00e9"},          // UTF-8
        {u"caf%E9", u"caf\u00e9"},                     // not UTF-8: Latin-1
        {u"%E2%82%AC%20", u"\u20ac "},
        {u"100%", u"100%"},                            // "%" without two characters stays
        {u"50%2", u"50%2"},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeRemoteText(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << qPrintable(QString::fromUtf16(c.in));
    EXPECT_EQ(ConvertBreaks("a<br>b<BR/>c"), QString("a\r\nb\r\nc"));
}

namespace {
struct RecordingTarget : IRemoteCommandTarget {
    QStringList calls;
    void ExecuteAutotext(const QString& a) override { calls << "autotext:" + a; }
    void InsertText(const QString& t, bool restricted) override
    {
        calls << QString("insert%1:").arg(restricted ? "-restricted" : "") + t;
    }
    void SetProgramDisabled(bool d) override { calls << QString("disabled:%1").arg(d); }
    void ShowInformation(const QString& t) override { calls << "info:" + t; }
    void ExecuteControlCommand(const QString& p) override { calls << "ctrl:" + p; }
};
} // namespace

TEST(RemoteCommand, DispatchTable)
{
    const struct {
        const char* command;
        const char* call; // empty: nothing happens
    } cases[] = {
        {"exectext:Hello%20World/", "insert-restricted:Hello World"},
        {"exectext:a<br>b", "insert-restricted:a\r\nb"},
        {"execphrase:abc/", "autotext:abc"},
        {"execphrase:a%20b", "autotext:a%20b"},   // not decoded
        {"ExecPhrase:abc", ""},                    // names are case-sensitive
        {"enable/", "disabled:0"},
        {"Enable", "info:Enable"},
        {"Hi%20there", "info:Hi there"},
        {"execctrl:PageControl1,TabSheet2", "ctrl:PageControl1,TabSheet2"},
        {"execctrl:", "ctrl:"},
        {"setsetting:a,b", ""},
        {"unknown:x", ""},
    };
    for (const auto& c : cases) {
        RecordingTarget t;
        ExecuteRemoteCommand(QString::fromUtf8(c.command), t);
        if (*c.call) {
            EXPECT_EQ(t.calls, QStringList{QString::fromUtf8(c.call)}) << c.command;
        } else {
            EXPECT_TRUE(t.calls.isEmpty()) << c.command;
        }
    }
}

// What a link may do without asking: only what shows something.
TEST(RemoteCommand, LinkKindsTable)
{
    const struct {
        const char* command;
        RemoteCommandKind kind;
    } cases[] = {
        {"Hi%20there", RemoteCommandKind::Shows},       {"Enable", RemoteCommandKind::Shows},
        {"enable/", RemoteCommandKind::Changes},        {"execphrase:abc", RemoteCommandKind::Changes},
        {"exectext:rm%20-rf", RemoteCommandKind::Changes}, {"setsetting:doClipCache,1", RemoteCommandKind::Changes},
        {"execctrl:ExitAct", RemoteCommandKind::Control}, {"execctrl:", RemoteCommandKind::Control},
        {"ExecText:x", RemoteCommandKind::Nothing},     {"unknown:x", RemoteCommandKind::Nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyRemoteCommand(QString::fromUtf8(c.command)), c.kind) << c.command;
}

TEST(RemoteCommand, ControlPathsActOnTheNamedComponents)
{
    QWidget window;
    window.setObjectName("quvMWnd4");
    auto* tabs = new QTabWidget(&window);
    tabs->setObjectName("PageControl1");
    auto* page1 = new QWidget;
    page1->setObjectName("TabSheet1");
    auto* page2 = new QWidget;
    page2->setObjectName("TabSheet2");
    tabs->addTab(page1, "1");
    tabs->addTab(page2, "2");
    auto* frame = new QWidget(&window);
    frame->setObjectName("DataFrame4");
    auto* check = new QCheckBox(frame);
    check->setObjectName("WrapCheck");
    check->setChecked(true);
    auto* radio = new QRadioButton(&window);
    radio->setObjectName("Radio1");
    int triggered = 0;
    auto* act = new QAction(&window);
    act->setObjectName("SaveAct");
    QObject::connect(act, &QAction::triggered, [&] { ++triggered; });
    auto* guardedAct = new QAction(&window);
    guardedAct->setObjectName("CancelAct");
    guardedAct->setProperty(kNoRemoteProperty, true);
    int cancelled = 0;
    QObject::connect(guardedAct, &QAction::triggered, [&] { ++cancelled; });

    auto run = [&](const QString& path) {
        const ControlPath p = ResolveControlPath(&window, path);
        return ActOnControl(p.component, p.state);
    };
    EXPECT_TRUE(run("PageControl1,TabSheet2"));
    EXPECT_EQ(tabs->currentWidget(), page2);
    EXPECT_TRUE(run("DataFrame4,WrapCheck;false"));
    EXPECT_FALSE(check->isChecked());
    EXPECT_TRUE(run("DataFrame4,WrapCheck;1"));
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(run("Radio1"));
    EXPECT_TRUE(radio->isChecked());
    EXPECT_TRUE(run("SaveAct"));
    EXPECT_EQ(triggered, 1);
    EXPECT_FALSE(run("CancelAct"));
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(ResolveControlPath(&window, "Missing,WrapCheck").component, nullptr);
    EXPECT_EQ(ResolveControlPath(&window, "").component, &window);
    EXPECT_EQ(ResolveControlPath(&window, "QUVMWND4").component, &window);
    // Names are looked up among a component's own children: not below another named one...
    EXPECT_EQ(ResolveControlPath(&window, "WrapCheck").component, nullptr);
    EXPECT_EQ(ResolveControlPath(&window, "TabSheet2").component, nullptr);
    // ...but through an object without a name (a helper holding commands).
    auto* helper = new QObject(&window);
    auto* held = new QAction(helper);
    held->setObjectName("NewFolderAct");
    EXPECT_EQ(ResolveControlPath(&window, "NewFolderAct").component, held);
    // The window's commands are its own wherever kept; a dialog's are the dialog's.
    auto* deepAct = new QAction(check);
    deepAct->setObjectName("SortAscAct");
    EXPECT_EQ(ResolveControlPath(&window, "SortAscAct").component, deepAct);
    auto* dialog = new QDialog(&window);
    dialog->setObjectName("SomeDlg");
    auto* dialogAct = new QAction(dialog);
    dialogAct->setObjectName("DialogAct");
    EXPECT_EQ(ResolveControlPath(&window, "DialogAct").component, nullptr);

    // What a link may act on unasked.
    auto* help = new QAction(&window);
    help->setObjectName("HelpAct");
    EXPECT_TRUE(ControlOnlyShows(page2));
    EXPECT_TRUE(ControlOnlyShows(help));
    EXPECT_FALSE(ControlOnlyShows(held));
    EXPECT_FALSE(ControlOnlyShows(act));
    EXPECT_FALSE(ControlOnlyShows(check));
    EXPECT_FALSE(ControlOnlyShows(radio));
    EXPECT_FALSE(ControlOnlyShows(frame));
    EXPECT_FALSE(ControlOnlyShows(nullptr));
}
