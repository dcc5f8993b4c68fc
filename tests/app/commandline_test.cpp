// The first instance's switches, the second instance's forwarding walk, and
// the wqx:// command strings.
#include "app/settings/CommandLine.h"
#include "app/RemoteCommand.h"

#include <QAction>
#include <QCheckBox>
#include <QToolButton>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <gtest/gtest.h>

// An empty argument list leaves every switch at its default. These are the values the table below
// falls back on: proxy port 80, caret size 2, hook, hints and key extra info on, debug off.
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

// Each row runs one argument list through ParseCommandLine with no modifier held and "/caller" as
// the caller's folder. It then checks only the fields it names, so a row stays true whatever the
// other fields hold.
TEST(CommandLine, SwitchTable)
{
    struct Case {
        QStringList args;
        // A predicate on the parsed options rather than a whole expected struct, so one row can
        // test one switch; `what` labels the row when it fails.
        std::function<bool(const CommandLineOptions&)> check;
        const char* what;
    };
    // Worked rows: "x" then "y" keeps "y", resolved to "/caller/y"; "../d/./f.wqx" against
    // "/caller" cleans to "/d/f.wqx". -addrun= and -addfolder= fill one field, so the later "b"
    // remains. -drawcaret=300 does not fit a byte, so the size stays 2 and the rejection is
    // flagged. -shutdown before -open= leaves OpenOnStart empty because the walk ends there.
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
    // Modifier state 0 keeps a held key from turning debug on, and "/caller" is what relative
    // -open= and -import= paths resolve against.
    for (const Case& k : cases)
        EXPECT_TRUE(k.check(ParseCommandLine(k.args, 0, "/caller"))) << k.what;
}

// Debug comes only from Shift held alone. Shift with Ctrl, or Ctrl alone, leaves it off, so the
// check is for exactly Shift and not for any set that contains it.
TEST(CommandLine, ShiftAloneAtStartMeansDebug)
{
    EXPECT_TRUE(ParseCommandLine({}, kModShift).doDebug);
    EXPECT_FALSE(ParseCommandLine({}, kModShift | kModCtrl).doDebug);
    EXPECT_FALSE(ParseCommandLine({}, kModCtrl).doDebug);
}

// A second instance turns its arguments into one outcome for the first. It either sends a code
// with text, asks for a shutdown, or only brings the first to the front; each row states all five
// fields.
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
    // Each row is classified against "/caller", which is why the relative "x" and "a" expect
    // "/caller/x" and "/caller/a".
    for (const Case& k : cases) {
        const ForwardRequest r = ClassifySecondInstanceArgs(k.args, "/caller");
        // The joined arguments label every one of the five checks, so a failure names its row.
        const QString what = k.args.join(' ');
        EXPECT_EQ(r.send, k.send) << qPrintable(what);
        EXPECT_EQ(r.code, k.code) << qPrintable(what);
        EXPECT_EQ(r.text, k.text) << qPrintable(what);
        EXPECT_EQ(r.shutdown, k.shutdown) << qPrintable(what);
        EXPECT_EQ(r.bringToFront, k.bringToFront) << qPrintable(what);
    }
}

// DecodeRemoteText turns %XX escapes into text. A run of escapes that is valid UTF-8 decodes as
// UTF-8; otherwise each byte is read as Latin-1. An escape whose two characters are not hex, and
// %00, are dropped ("a%zzb" gives "ab"). A "%" with fewer than two characters after it stays as
// written.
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
    // Every <br> form, upper case or with a closing slash, becomes CR LF.
    EXPECT_EQ(ConvertBreaks("a<br>b<BR/>c"), QString("a\r\nb\r\nc"));
}

namespace {
// Records each call on the remote target as one string. A dispatch row can then compare the whole
// list and prove that exactly one call, or none, was made.
struct RecordingTarget : IRemoteCommandTarget {
    QStringList calls;
    void ExecuteAutotext(const QString& a) override { calls << "autotext:" + a; }
    void InsertText(const QString& t, bool restricted) override
    {
        // The "-restricted" marker records the flag, which shows that exectext always inserts in
        // restricted mode.
        calls << QString("insert%1:").arg(restricted ? "-restricted" : "") + t;
    }
    void SetProgramDisabled(bool d) override { calls << QString("disabled:%1").arg(d); }
    void ShowInformation(const QString& t) override { calls << "info:" + t; }
    void ExecuteControlCommand(const QString& p) override { calls << "ctrl:" + p; }
};
} // namespace

// Each command text is run against a new recording target. A row's expected call must be the only
// recorded call; an empty expectation means no call at all.
TEST(RemoteCommand, DispatchTable)
{
    // Worked rows: exectext decodes its text and converts breaks, while execphrase passes "a%20b"
    // undecoded. Text with no colon that is not a command name, such as "Enable" or "Hi%20there",
    // is decoded and shown as information. A wrongly cased or unknown name before a colon, and
    // setsetting, cause no call here.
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
        // One trailing "/" goes, never a second.
        {"execctrl:NewFolderAct/", "ctrl:NewFolderAct"},
        {"execctrl:NewFolderAct//", "ctrl:NewFolderAct/"},
        {"exectext:a//", "insert-restricted:a/"},
        {"setsetting:a,b", ""},
        {"unknown:x", ""},
    };
    // A new target for each row keeps the calls of one command out of the next row's check.
    for (const auto& c : cases) {
        RecordingTarget t;
        RunRemoteCommand(RemoteCommandText(QString::fromUtf8(c.command)), t);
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
    // ClassifyRemoteCommand sorts commands as the rows show. Plain text only shows; enable,
    // execphrase, exectext and setsetting change something; execctrl is a control command. A
    // wrongly cased or unknown name is nothing. "enable//" loses one slash and becomes the text
    // "enable/", which only shows.
    const struct {
        const char* command;
        RemoteCommandKind kind;
    } cases[] = {
        {"Hi%20there", RemoteCommandKind::Shows},       {"Enable", RemoteCommandKind::Shows},
        {"enable/", RemoteCommandKind::Changes},        {"execphrase:abc", RemoteCommandKind::Changes},
        {"exectext:rm%20-rf", RemoteCommandKind::Changes}, {"setsetting:doClipCache,1", RemoteCommandKind::Changes},
        {"execctrl:ExitAct", RemoteCommandKind::Control}, {"execctrl:", RemoteCommandKind::Control},
        {"ExecText:x", RemoteCommandKind::Nothing},     {"unknown:x", RemoteCommandKind::Nothing},
        {"enable//", RemoteCommandKind::Shows},         // the text "enable/"
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyRemoteCommand(RemoteCommandText(QString::fromUtf8(c.command))), c.kind) << c.command;
}

// A window and a property page own what is designed on them, however deeply
// it is placed; a window or page inside them owns its own.
TEST(RemoteCommand, ControlPathsLookUpWhatAWindowOrPageOwns)
{
    // The tree: the window holds Panel. Panel holds Splitter1, OkBtn and the Ribbon tabs.
    // Splitter1 holds the page DataFrame4 and one "Twin"; the page's Block holds CaseCheck and a
    // second "Twin". A plain QObject holds NewFolderAct, and a dialog holds DialogAct.
    QWidget window;
    window.setObjectName("quvMWnd4");
    auto* panel = new QWidget(&window);
    panel->setObjectName("Panel");
    auto* splitter = new QWidget(panel);
    splitter->setObjectName("Splitter1");
    auto* ok = new QPushButton(panel);
    ok->setObjectName("OkBtn");
    auto* page = new QWidget(splitter);
    page->setObjectName("DataFrame4");
    // kOwnsControlsProperty makes the page a separate owner: its controls are reached through its
    // name. That is why "CaseCheck" alone from the window resolves to null while
    // "DataFrame4,CaseCheck" finds it.
    page->setProperty(kOwnsControlsProperty, true);
    auto* block = new QWidget(page);
    block->setObjectName("Block");
    auto* check = new QCheckBox(block);
    check->setObjectName("CaseCheck");
    auto* tabs = new QTabWidget(panel);
    tabs->setObjectName("Ribbon");
    auto* home = new QWidget;
    home->setObjectName("HomeTab");
    auto* tools = new QWidget;
    tools->setObjectName("ToolsTab");
    tabs->addTab(home, "Home");
    tabs->addTab(tools, "Tools");
    // Two buttons share the name "Twin". A bare path picks the one directly under Splitter1, not
    // the one inside the page's block.
    auto* near = new QPushButton(splitter);
    near->setObjectName("Twin");
    auto* far = new QPushButton(block);
    far->setObjectName("Twin");
    // An action under a non-widget QObject is still found by its bare name. The dialog's action is
    // found only through "SomeDlg", because a dialog owns its own.
    auto* helper = new QObject(&window);
    auto* held = new QAction(helper);
    held->setObjectName("NewFolderAct");
    auto* dialog = new QDialog(&window);
    dialog->setObjectName("SomeDlg");
    auto* dialogAct = new QAction(dialog);
    dialogAct->setObjectName("DialogAct");

    // Path rows: commas separate the names walked from owner to owner, and ";" starts a state. An
    // empty path is the window itself, and the window's own name matches in any case. A missing
    // name at any step gives null.
    const struct {
        const char* path;
        QObject* component;
    } cases[] = {
        {"OkBtn", ok},
        {"Panel,OkBtn", ok},
        {"DataFrame4,CaseCheck;false", check},
        {"CaseCheck", nullptr}, // the page's own
        {"Panel,DataFrame4,Block,CaseCheck", check},
        {"Ribbon,ToolsTab", tools},
        {"ToolsTab", tools},
        {"NewFolderAct", held},
        {"Twin", near}, // the nearest
        {"DialogAct", nullptr},
        {"SomeDlg,DialogAct", dialogAct},
        {"Missing,OkBtn", nullptr},
        {"OkBtn,Missing", nullptr},
        {"", &window},
        {"QUVMWND4", &window},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveControlPath(&window, c.path).component, c.component) << c.path;
    // The text after ";" is the state: "false" reads false, and "x", which is not "false", reads
    // true.
    EXPECT_FALSE(ResolveControlPath(&window, "DataFrame4,CaseCheck;false").state);
    EXPECT_TRUE(ResolveControlPath(&window, "DataFrame4,CaseCheck;x").state);

    // A check box is clicked, as the page stores what the user clicks, and
    // only when it does not show the state yet; on a page not shown, or
    // disabled, it is out of reach.
    QStringList clicks;
    // Each real click is recorded with the state it left, so the list counts the clicks that
    // ActOnControl made.
    QObject::connect(check, &QCheckBox::clicked, [&](bool on) { clicks << QString::number(on); });
    // The first call clicks the box on. The second succeeds without a click because the box
    // already shows the state, and the list gains nothing.
    EXPECT_TRUE(ActOnControl(check, true));
    EXPECT_TRUE(ActOnControl(check, true));
    // Folded away in its block ("Details"): the block's button opens it
    // first, as the user must; hidden with nothing to open it, out of reach.
    auto* details = new QToolButton(block);
    // A checkable tool button with kUnfoldsProperty, whose toggle shows or hides the box, stands
    // in for the block's "Details" button.
    details->setCheckable(true);
    details->setProperty(kUnfoldsProperty, true);
    QObject::connect(details, &QToolButton::toggled, check, &QWidget::setVisible);
    check->hide();
    // With the box hidden, asking for off first toggles the details button open, then clicks the
    // box off. That click gives the list its "0".
    EXPECT_TRUE(ActOnControl(check, false));
    EXPECT_TRUE(details->isChecked());
    EXPECT_TRUE(check->isVisibleTo(page));
    // Folded again with the unfolding button disabled, the box cannot be reached: the call fails
    // and does not click.
    details->setChecked(false);
    details->setEnabled(false);
    EXPECT_FALSE(ActOnControl(check, true));
    details->setEnabled(true);
    // Without the unfolding mark the button is never pressed. The box stays hidden and the call
    // fails.
    details->setProperty(kUnfoldsProperty, false);
    EXPECT_FALSE(ActOnControl(check, true));
    EXPECT_FALSE(details->isChecked());
    details->setChecked(true);
    // Exactly two clicks, on then off; none of the refused calls clicked.
    EXPECT_EQ(clicks, (QStringList{"1", "0"}));
    // A hidden page and a disabled box both refuse the action, and the click count stays at two.
    page->hide();
    EXPECT_FALSE(ActOnControl(check, true));
    page->show();
    check->setEnabled(false);
    EXPECT_FALSE(ActOnControl(check, true));
    EXPECT_EQ(clicks.size(), 2);
    // A radio button added afterwards is found by its bare name and set on by ActOnControl.
    auto* radio = new QRadioButton(panel);
    radio->setObjectName("Radio1");
    EXPECT_TRUE(ActOnControl(ResolveControlPath(&window, "Radio1").component, true));
    EXPECT_TRUE(radio->isChecked());
    // An action is acted on by triggering it once, whatever state is asked for.
    int triggered = 0;
    QObject::connect(held, &QAction::triggered, [&] { ++triggered; });
    EXPECT_TRUE(ActOnControl(held, false));
    EXPECT_EQ(triggered, 1);
    // The command that drops changes is out of reach.
    held->setProperty(kNoRemoteProperty, true);
    // Once marked with kNoRemoteProperty the action is refused and not triggered.
    EXPECT_FALSE(ActOnControl(held, true));
    EXPECT_EQ(triggered, 1);
    // A tab page's tab is chosen, even on a tab not shown.
    EXPECT_TRUE(ActOnControl(tools, true));
    // Acting on a tab page makes it the current tab, even though another tab was showing.
    EXPECT_EQ(tabs->currentWidget(), tools);

    // A tab page's caption is its tab label "Tools", not its object name "ToolsTab".
    EXPECT_EQ(ControlCaption(tools), QString("Tools"));
    // True for a tab page or a plain panel, which only change what is shown. False for a button,
    // an action or null.
    EXPECT_TRUE(ControlOnlyShows(tools));
    EXPECT_TRUE(ControlOnlyShows(panel));
    EXPECT_FALSE(ControlOnlyShows(ok));
    EXPECT_FALSE(ControlOnlyShows(held));
    EXPECT_FALSE(ControlOnlyShows(nullptr));
}
