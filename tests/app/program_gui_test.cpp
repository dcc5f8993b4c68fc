// The program's start-up and shut-down with recording parts and its main
// window: the order of the steps, a failing config.xml that costs no phrase, the session's end,
// second-instance requests, and the dialog of a damaged phrase file.
#include "foundation/Logger.h"
#include "app/PopupChoices.h"
#include "app/Program.h"
#include "components/Balloons.h"
#include "components/BubbleForms.h"
#include "components/ExPopupMenu.h"
#include "mainwindow/ControlPath.h"
#include "mainwindow/MainWindow.h"
#include "foundation/Translator.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/RibbonBar.h"
#include "mainwindow/pages/DataPage.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/SaveProgress.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include <QLabel>
#include "hook/HookMessages.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/sim/SimGlobalHotkeys.h"
#include "tests/support/TempDir.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"
#include "app/PhraseFilesAdapter.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSplitter>
#include <QStatusBar>
#include <QKeyEvent>
#include <QTextEdit>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include "mainwindow/Texts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include "store/ZipContainer.h"
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include "components/CheckBoxMessageDialog.h"
#include "components/HelpButton.h"
#include "components/PasswordDialog.h"
#include "app/settings/DialogSettings.h"
#include "app/settings/IniFile.h"
#include <QDialog>
#include "components/VisualHotkeyEdit.h"
#include "mainwindow/dialogs/ProgramHotkeysDialog.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/RemoteTransfer.h"
#include "store/StoreContext.h"
#include <QToolButton>
#include <QTreeView>
#include <QHelpEvent>
#include <QUrl>
#include <memory>
#include <optional>

namespace {

QStringList gSteps;

struct FakeTray : ITrayIcon {
    bool visible = false;
    QStringList balloons;
    bool SetVisible(bool v) override
    {
        gSteps << QString("tray:%1").arg(v);
        visible = v;
        return true;
    }
    bool IsVisible() const override { return visible; }
    QString hint;
    void SetHint(const QString& h) override { hint = h; }
    void ShowBalloon(const QString&, const QString& text, int) override { balloons << text; }
    QList<int> kinds; // of the balloons shown with a kind
    void ShowBalloonOfKind(const QString& title, const QString& text, int kind, int timeoutMs) override
    {
        kinds << kind;
        ShowBalloon(title, text, timeoutMs);
    }
    void ClearBalloon() override {}
    bool off = false, hintsShown = false;
    void SetProgramOff(bool o) override { off = o; }
    void SetHintsShown(bool on) override { hintsShown = on; }
};

struct FakePhrases : IPhraseFiles {
    PhraseRoot* main = nullptr; // the store the window shows, when a test gives one
    PhraseRoot* MainFile() const override { return main; }
    bool modified = false;
    bool loaded = false;
    bool failLoad = false;
    QStringList opened, imported, reloaded, blocked;
    std::function<void(bool, const QString&)> pendingDone;
    bool deferLoad = false;
    void LoadDefault(const QString& f, std::function<void(bool, const QString&)> done) override
    {
        gSteps << "load:" + QFileInfo(f).fileName();
        if (deferLoad) {
            pendingDone = done;
            return;
        }
        loaded = true;
        done(!failLoad, failLoad ? "damaged" : "");
    }
    bool IsLoaded() const override { return loaded; }
    bool Modified() const override { return modified; }
    void DoModified() override { modified = true; }
    bool failSave = false;
    bool AcceptChanges(bool, bool, QString* error) override
    {
        gSteps << QString("phrases-save:%1").arg(modified);
        if (onSave)
            onSave();
        if (failSave) {
            *error = "disk full";
            return false;
        }
        modified = false;
        return true;
    }
    void CancelChanges() override { gSteps << "phrases-cancel"; }
    bool OpenOrImportFile(const QString& f, QString*) override
    {
        opened << f;
        return true;
    }
    bool ImportFile(const QString& f, QString*) override
    {
        imported << f;
        return true;
    }
    bool ReloadFile(const QString& f, QString*) override
    {
        reloaded << f;
        return true;
    }
    void BlockWriting(const QString& f) override { blocked << f; }
    QString CurrentFile() const override { return {}; }
    std::function<void()> onSave, onClose; // what the real files would do there
    bool Close(QString*) override
    {
        gSteps << QString("phrases-close:%1").arg(modified);
        if (onClose)
            onClose();
        modified = false;
        return true;
    }
};

struct FakeHook : IKeyboardHookControl {
    bool running = false;
    bool versionOk = true;
    bool LibraryVersionOk() const override { return versionOk; }
    void Start() override
    {
        gSteps << "hook-start";
        running = true;
        if (OnReady)
            OnReady();
    }
    void Stop() override
    {
        gSteps << "hook-stop";
        running = false;
    }
    bool IsRunning() const override { return running; }
    void SetTempDisabled(bool d) override { gSteps << QString("hook-off:%1").arg(d); }
};

struct FakeInserter : IInserter {
    QStringList inserted;
    void InsertText(const QString& t, bool restricted) override
    {
        inserted << (restricted ? "restricted:" : "full:") + t;
    }
    void ExecuteAutotext(const QString& a) override { inserted << "autotext:" + a; }
    bool HasTarget(NoTarget*) override { return hasTarget; }
    bool hasTarget = true;
};

struct FakeErrorUi : IFileErrorUI {
    std::vector<Choice> choices;
    std::vector<bool> confirms;
    QStringList shown;
    bool lastCanRestore = false;
    void ShowError(const QString&, const QString& t) override { shown << "error:" + t; }
    void ShowWarning(const QString&, const QString& t) override { shown << "warning:" + t; }
    void ShowInformation(const QString&, const QString& t) override { shown << "info:" + t; }
    Choice AskLoadFailure(const QString&, const QString&, bool canRestore) override
    {
        lastCanRestore = canRestore;
        shown << "ask";
        Choice c = choices.front();
        choices.erase(choices.begin());
        return c;
    }
    bool ConfirmIgnore(const QString&, const QString&) override
    {
        bool b = confirms.front();
        confirms.erase(confirms.begin());
        return b;
    }
};

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSteps.clear();
        folders.ConfigFolder = dir.path("config") + "/";
        folders.DataFolder = dir.path("data") + "/";
        folders.LogFolder = dir.path("state") + "/";
        folders.TempFolder = dir.path("tmp") + "/";
        QDir().mkpath(folders.ConfigFolder);
        QDir().mkpath(folders.DataFolder);
        QDir().mkpath(folders.TempFolder);
        services.tray = &tray;
        services.phrases = &phrases;
        services.hook = &hook;
        services.inserter = &inserter;
        services.errorUi = &errorUi;
        services.log = [this](const QString& t, bool, int) { log << t; };
    }
    std::unique_ptr<Program> make(const QStringList& args = {})
    {
        return std::make_unique<Program>(services, folders, args);
    }
    // A main file that keeps its list of files in `folder`, with the FTP
    // file "team" as its last file.
    static std::unique_ptr<PhraseRoot> mainFileWithTeamOnFtp(const QString& folder)
    {
        auto main = std::make_unique<PhraseRoot>("ann", "", "");
        main->KeepFileList = true;
        main->PhraseFolder = folder;
        auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "team", QString(), false));
        f->SetLocationText(3, "ftp://team:@127.0.0.1:2121/team.wqx");
        f->SetFileLocation(3);
        return main;
    }
    // The program's phrase files are `main`, which closes as theirs do:
    // saved, then gone.
    void filesCloseAsTheProgramsDo(std::unique_ptr<PhraseRoot>& main)
    {
        phrases.main = main.get();
        phrases.onClose = [this, &main] {
            main->AcceptChanges(false, true);
            phrases.main = nullptr;
            main.reset();
        };
    }
    // The first item of the phrase file at `path` (a cache copy, say).
    static void expectFirstItem(const QString& path, const QString& name, const QString& text)
    {
        PhraseRoot reader("reader", "", "");
        auto* copy = static_cast<FileNode*>(reader.Add(NodeType::File, "copy", QString(), false));
        copy->SetLocationText(0, path);
        copy->LoadByLocation();
        ASSERT_TRUE(copy->FirstChild());
        EXPECT_EQ(copy->FirstChild()->Description(), name);
        EXPECT_EQ(static_cast<Phrase*>(copy->FirstChild())->GetPlainText(false), text);
    }

    testsupport::TempDir dir;
    ProgramFolders folders;
    FakeTray tray;
    FakePhrases phrases;
    FakeHook hook;
    FakeInserter inserter;
    FakeErrorUi errorUi;
    ProgramServices services;
    QStringList log;
};

// A program over a main phrase file that holds the phrase file "f"; a test
// adds its items to f before it makes the program.
class ProgramWithAFile : public RunningProgram {
protected:
    void SetUp() override
    {
        RunningProgram::SetUp();
        ctx.get().storage.SettingsFolder = dir.path("settings");
        f = static_cast<FileNode*>(main->Add(NodeType::File, "f", QString(), false));
        f->SetLocationText(0, dir.path("f.wqx"));
        phrases.main = main.get();
    }
    void TearDown() override
    {
        phrases.main = nullptr;
        f->SetModified(false);
    }
    // The window open on the phrase's page, Ctrl+A (which every program
    // uses) pressed in its hotkey field; false when the field rejects nothing.
    bool pressRejectedWordOnPage(Program& w, DataNode* phrase)
    {
        MainWindow& window = w.Window();
        window.EditPhrasesMenuClick();
        window.TreePanel()->SelectOnly(phrase);
        auto* field = window.PageHost()->VisiblePage()->findChild<VisualHotkeyEdit*>("ShortEdit");
        if (!field)
            return false;
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(field->KeyCombo(), &ctrlA);
        return field->IsBadHotkey();
    }

    store::ScopedStoreContext ctx;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("ann", "", "");
    FileNode* f = nullptr;
};

using testsupport::onNextModal;

// The show-again switches over config.xml, as the program keeps them.
struct IniDialogSettings : IDialogSettings {
    explicit IniDialogSettings(const QString& file)
        : config(LoadConfigFile(file, MainConfig(), QRect(), QRect(), WindowLimits(), nullptr)),
          settings(config, [this, file] { SaveConfigFile(file, config, nullptr); })
    {
    }
    bool ReadBool(const QString& s, const QString& k, bool def) override { return settings.ReadBool(s, k, def); }
    void WriteBool(const QString& s, const QString& k, bool v) override { settings.WriteBool(s, k, v); }

    MainConfig config;
    ConfigDialogSettings settings;
};

QString ReadKey(const QString& file, const char* key)
{
    IniFile ini;
    ini.Load(file);
    return ini.ReadString("Dialogs", key, "<missing>");
}

} // namespace

TEST_F(RunningProgram, StartsThenShutsDownPhrasesFirst)
{
    auto w = make();
    bool ready = false;
    QObject::connect(w.get(), &Program::ready, [&] { ready = true; });
    ASSERT_TRUE(w->Start());
    EXPECT_TRUE(ready);
    // The default file loads first, beside the tray and the hook.
    EXPECT_EQ(gSteps, (QStringList{"load:Kestrova.wqx", "tray:1", "hook-start"}));
    EXPECT_EQ(tray.balloons.size(), 1); // first start
    phrases.modified = true;

    gSteps.clear();
    w->Shutdown();
    EXPECT_EQ(gSteps, (QStringList{"hook-off:1", "phrases-close:1", "hook-stop", "tray:0"}));
    EXPECT_TRUE(QFile::exists(folders.ConfigFile()));
    EXPECT_FALSE(QDir(folders.TempFolder).exists());
    gSteps.clear();
    w->Shutdown(); // runs once
    EXPECT_TRUE(gSteps.isEmpty());
}

TEST_F(RunningProgram, ConfigWriteFailureLosesNoPhrase)
{
    // A file where the settings folder should be: config.xml cannot be written.
    QDir(folders.ConfigFolder).removeRecursively();
    QFile blocker(dir.path("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto w = make();
    ASSERT_TRUE(w->Start());
    phrases.modified = true;
    gSteps.clear();
    w->Shutdown();
    EXPECT_TRUE(gSteps.contains("phrases-close:1"));
    EXPECT_TRUE(gSteps.contains("hook-stop"));
    EXPECT_TRUE(log.filter("config.xml failed").size() == 1) << qPrintable(log.join('\n'));
}

TEST_F(RunningProgram, NoHookAndShutdownSwitches)
{
    auto w = make({"-nohook"});
    ASSERT_TRUE(w->Start());
    EXPECT_FALSE(gSteps.contains("hook-start"));
    EXPECT_TRUE(w->IsReady());

    auto second = make({"-shutdown"});
    gSteps.clear();
    EXPECT_FALSE(second->Start());
    EXPECT_FALSE(gSteps.contains("hook-start"));
}

TEST_F(RunningProgram, HookLibraryOfAnotherVersionEndsTheStartAndKeepsTheSettings)
{
    const QByteArray settings = "[Misc]\r\nFirstStart=0\r\n[Main Window]\r\nWidth=1234\r\n";
    QFile config(folders.ConfigFile());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(settings);
    config.close();

    hook.versionOk = false;
    auto w = make({"-debug"});
    EXPECT_FALSE(w->Start());
    EXPECT_EQ(w->ExitCode(), 1);
    EXPECT_EQ(errorUi.shown, QStringList{"error:libwqxkey.so is too old, please reinstall Kestrova."});
    EXPECT_FALSE(gSteps.contains("hook-start"));
    w.reset();
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), settings);
}

TEST_F(RunningProgram, DebugLogOfEachRunIsItsOwnAndNeverEmptied)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        QDateTime at;
        qint64 pid;
    } others[] = {{at.addSecs(1), 100}, {at, 101}};
    const QString name = Program::DebugLogFileName("/logs/", at, 100);
    EXPECT_EQ(name, "/logs/Debug_Kestrova/Debug_Kestrova_04-03-2026_05.06.07_100.txt");
    for (const Case& c : others)
        EXPECT_NE(Program::DebugLogFileName("/logs/", c.at, c.pid), name);

    // Two runs of this process that may share the name: the first one's
    // lines are still there after the second has started.
    Logger logger;
    services.setLogFile = [&](const QString& f) { logger.SetFileName(f); };
    services.log = [&](const QString& t, bool stamp, int type) { logger.Add(t, stamp, type); };
    auto first = make({"-debug"});
    ASSERT_TRUE(first->Start());
    logger.Add("first run");
    first.reset();
    auto second = make({"-debug"});
    ASSERT_TRUE(second->Start());
    QStringList all;
    for (const QFileInfo& f : QDir(folders.LogFolder + "Debug_Kestrova").entryInfoList(QDir::Files)) {
        QFile file(f.absoluteFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        all << QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(all.join('\n').contains("first run"));
}

TEST_F(RunningProgram, StartRequestsRunAfterLoadingAndEarlyRequestsWait)
{
    phrases.deferLoad = true;
    const QString imported = dir.path("b.ahk");
    ASSERT_TRUE(dir.write("b.ahk", "::brb::be right back\n"));
    auto w = make({"-open=/a.wqx", "-import=" + imported, "-execphrase=hi"});
    ASSERT_TRUE(w->Start());
    EXPECT_FALSE(w->IsReady());
    w->HandleRequest(icOpen, "/c.wqx");
    w->HandleRequest(icProtocol, "exectext:x%20y");
    EXPECT_TRUE(phrases.opened.isEmpty());
    EXPECT_TRUE(inserter.inserted.isEmpty());

    phrases.loaded = true;
    phrases.pendingDone(true, {});
    EXPECT_TRUE(w->IsReady());
    EXPECT_EQ(phrases.opened, (QStringList{"/a.wqx", "/c.wqx"}));
    EXPECT_EQ(phrases.imported, QStringList{imported});
    EXPECT_EQ(inserter.inserted, (QStringList{"full:hi", "restricted:x y"}));
}

TEST_F(RunningProgram, ACloseRequestWaitsForTheRequestsTakenBeforeIt)
{
    phrases.deferLoad = true;
    auto w = make();
    ASSERT_TRUE(w->Start());
    w->HandleRequest(icExecPhrase, "{#setphrase -content x -autotext a}");
    w->HandleRequest(icShutdown, {});
    EXPECT_FALSE(w->IsClosing()) << "the change has not run yet";
    phrases.loaded = true;
    phrases.pendingDone(true, {});
    EXPECT_EQ(inserter.inserted, QStringList{"full:{#setphrase -content x -autotext a}"});
    EXPECT_TRUE(w->IsClosing());

    // With nothing waiting, a close request ends the program at once.
    auto idle = make();
    ASSERT_TRUE(idle->Start());
    idle->HandleRequest(icClose, {});
    EXPECT_TRUE(idle->IsClosing());
}

TEST_F(RunningProgram, AChangeMadeOutsideTheWindowIsSavedShortlyAfter)
{
    store::ScopedStoreContext ctx;
    ctx.get().storage.SettingsFolder = dir.path("settings");
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "f", QString(), false));
    f->SetLocationText(0, dir.path("f.wqx"));
    phrases.main = main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    w->SetOutsideChangeDelay(20);
    const auto change = [&] {
        gSteps.clear();
        phrases.modified = true;
        f->SetModified(false);
        f->SetModified(true);
    };
    change();
    EXPECT_TRUE(testsupport::waitFor([&] { return gSteps.contains("phrases-save:1"); }));

    // While the window is open, hiding it saves the edits with the rest.
    w->Window().EditPhrasesMenuClick();
    change();
    EXPECT_FALSE(testsupport::waitFor([&] { return gSteps.contains("phrases-save:1"); }, 300));
    w->Shutdown();
    phrases.main = nullptr;
    f->SetModified(false);
}

TEST_F(RunningProgram, SecondInstanceRequests)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    tray.balloons.clear();
    // A file its import reads (a phrase file that is none is refused).
    ASSERT_TRUE(dir.write("i.ahk", "::i::imported\n"));
    w->HandleRequest(icImport, dir.path("i.ahk"));
    w->HandleRequest(icExecPhrase, "text");
    w->HandleRequest(icAddRun, "ignored");
    w->HandleRequest(icClean, "ignored");
    w->HandleRequest(icBringToFront, {});
    EXPECT_EQ(phrases.imported, QStringList{dir.path("i.ahk")});
    EXPECT_EQ(inserter.inserted, QStringList{"full:text"});
    EXPECT_EQ(tray.balloons.size(), 1);

    // A command string reaches the window's own commands, but not the one that drops changes.
    QAction* save = w->Window().findChild<QAction*>("SaveAct");
    ASSERT_NE(save, nullptr);
    gSteps.clear();
    w->HandleRequest(icProtocol, "execctrl:SaveAct");
    EXPECT_TRUE(gSteps.contains("phrases-save:0"));
    EXPECT_TRUE(w->Window().isVisible());
    gSteps.clear();
    w->HandleRequest(icProtocol, "execctrl:CancelAct");
    EXPECT_FALSE(gSteps.contains("phrases-cancel"));
}

// Every command of the window, given by a link: nothing runs and the
// phrase file stays unchanged unless the user agrees to the command named
// in the question; from the user's own command line the same runs unasked.
TEST_F(ProgramWithAFile, LinkCommandsRunOnlyWhenTheUserAgrees)
{
    f->Add(NodeType::Folder, "Folder", QString(), false);
    static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false))->SetAutotext("ph");
    auto w = make();
    ASSERT_TRUE(w->Start());
    QStringList asked;
    bool agree = false;
    w->ConfirmLink = [&](const QString& command) {
        asked << command;
        return agree;
    };
    MainWindow& window = w->Window();
    window.EditPhrasesMenuClick();
    QStringList acted;
    QStringList names;
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->objectName().isEmpty() || names.contains(a->objectName()))
            continue;
        // The window's commands, not the entries of a menu of their own.
        QObject* holder = a->parent();
        while (holder && !holder->isWidgetType())
            holder = holder->parent();
        if (!holder || static_cast<QWidget*>(holder)->window() != &window)
            continue;
        names << a->objectName();
        QObject::connect(a, &QAction::triggered, [&acted, a] { acted << a->objectName(); });
        QObject::connect(a, &QAction::toggled, [&acted, a] { acted << a->objectName(); });
    }
    ASSERT_GT(names.size(), 40);
    f->SetModified(false);
    const int items = f->TotalCount();
    QStringList unreached;
    for (const QString& name : names) {
        // A property page's commands are reached through the page; the
        // command shows the first node's page (the file's), so those of
        // another page do nothing.
        QString path = name;
        bool otherPage = false;
        QAction* action = window.findChild<QAction*>(name);
        for (QObject* o = action ? action->parent() : nullptr; o && o != &window; o = o->parent())
            if (o->property(kOwnsControlsProperty).toBool()) {
                path = o->objectName() + ',' + path;
                otherPage = o != window.PageHost()->Page(NodeType::File);
            }
        QObject* component = ResolveControlPath(&window, path).component;
        if (!component)
            unreached << path;
        // Views, the log, help and About open at once; they are not run here.
        if (ControlOnlyShows(component) || !component)
            continue;
        asked.clear();
        acted.clear();
        gSteps.clear();
        errorUi.shown.clear();
        w->HandleRequest(icLink, "execctrl:" + path);
        // A command kept out of reach, or not available with the first node
        // selected (which the link did), is neither asked about nor run: a
        // box says why.
        const bool refused = component->property(kNoRemoteProperty).toBool() || otherPage
                             || !(qobject_cast<QAction*>(component) ? qobject_cast<QAction*>(component)->isEnabled()
                                                                    : qobject_cast<QWidget*>(component)->isEnabled());
        EXPECT_EQ(asked.size(), refused ? 0 : 1) << qPrintable(path);
        EXPECT_EQ(errorUi.shown.size(), refused ? 1 : 0) << qPrintable(path);
        EXPECT_TRUE(refused || asked.value(0).contains(ControlCaption(component))) << qPrintable(asked.value(0));
        EXPECT_TRUE(acted.isEmpty()) << qPrintable(name + " ran: " + acted.join(' '));
        EXPECT_FALSE(f->Modified()) << qPrintable(name);
        EXPECT_EQ(f->TotalCount(), items) << qPrintable(name);
        EXPECT_FALSE(gSteps.contains("phrases-save:0") || gSteps.contains("phrases-save:1")) << qPrintable(name);
    }
    // Every command of the window is reached by its name.
    EXPECT_TRUE(unreached.isEmpty()) << qPrintable(unreached.join(' '));
    // The commands without a window component, refused.
    for (const char* command : {"setsetting:doClipCache,1", "execphrase:ph", "exectext:typed", "enable"}) {
        asked.clear();
        w->HandleRequest(icLink, command);
        EXPECT_EQ(asked.size(), 1) << command;
    }
    EXPECT_FALSE(main->ClipboardCacheActive());
    EXPECT_TRUE(inserter.inserted.isEmpty()) << qPrintable(inserter.inserted.join(' '));

    // What only shows something is not asked about.
    asked.clear();
    w->HandleRequest(icLink, "Hello");
    w->HandleRequest(icLink, "execctrl:");
    EXPECT_TRUE(asked.isEmpty());

    // Yes: the command runs.
    agree = true;
    asked.clear();
    w->HandleRequest(icLink, "setsetting:doClipCache,1");
    EXPECT_TRUE(main->ClipboardCacheActive());
    // The user's own command line: unasked.
    asked.clear();
    w->HandleRequest(icProtocol, "setsetting:doClipCache,0");
    EXPECT_FALSE(main->ClipboardCacheActive());
    w->HandleRequest(icProtocol, "exectext:typed");
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(inserter.inserted, QStringList{"restricted:typed"});
    w->Shutdown();
}

// A link's question says what the command would do, in the user's words; a
// command that would do nothing here (a name the window does not know, a
// control not on the first node's page or not available then, a phrase or
// setting not there) is neither asked about nor carried out, and a box says
// why; the user's own command line hears the same. One trailing "/" is a
// browser's and goes; a second stays part of the command.
TEST_F(ProgramWithAFile, ALinksQuestionSaysWhatItWouldDo)
{
    auto* greeting = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Greeting", QString(), false));
    greeting->SetAutotext("gr");
    for (const char* twin : {"One", "Two"})
        static_cast<Phrase*>(f->Add(NodeType::Phrase, twin, QString(), false))->SetAutotext("two");
    auto w = make();
    ASSERT_TRUE(w->Start());
    QStringList asked;
    w->ConfirmLink = [&](const QString& question) {
        asked << question;
        return false;
    };
    MainWindow& window = w->Window();
    window.EditPhrasesMenuClick();
    window.TreePanel()->SelectOnly(greeting);
    f->SetModified(false);
    const int items = f->TotalCount();
    const QString newFolder = "run the command \"" + ControlCaption(window.findChild<QAction*>("NewFolderAct")) +
                              "\" of the main window";
    const QString nothing = ProgramTitle() + " did nothing with the command \"";
    const struct {
        QString link;
        QString question; // empty: not asked
        QString says;     // why it does nothing; empty: it acts
    } cases[] = {
        {"setsetting:doClipCache,1", "switch the clipboard history on", ""},
        {"setsetting:doClipCache,false/", "switch the clipboard history off", ""},
        {"setsetting:Other,1", "", "setsetting:Other,1\": it names no setting"},
        {"setsetting:doClipCache,maybe", "", "it names no setting that it can switch, or no value"},
        {"execctrl:NewFolderAct", newFolder, ""},
        {"execctrl:NewFolderAct/", newFolder, ""},
        {"execctrl:NewFolderAct//", "", "execctrl:NewFolderAct/\": there is no such command."},
        {"execctrl:DuplicateAct//", "", "there is no such command"},
        {"execctrl:SortAscAct//", "", "there is no such command"},
        {"execctrl:OkBtn", "click \"OK\" in the main window", ""},
        // The first node's page is the file's: the shown phrase's page is not reached.
        {"execctrl:DataFrame4,CaseCheck;false", "",
         "DataFrame4,CaseCheck;false\": it acts on the page of the first item of the tree, \"f\", which has no such control."},
        {"execctrl:DataFrame2,ModButton2/", "click \"Ctrl\" on the page of \"f\" in the main window", ""},
        // The first node goes nowhere up.
        {"execctrl:UpAct", "", "execctrl:UpAct\": it is not available now."},
        {"execctrl:Ribbon,ToolsTab", "", ""},
        {"execphrase:gr", "insert the phrase \"Greeting\"", ""},
        {"execphrase:two", "insert one of the 2 phrases with the autotext \"two\"", ""},
        {"execphrase:none", "", "execphrase:none\": no phrase has that autotext."},
        {"exectext:Hello%20World<br>and a tail long enough to be cut before its very end",
         "type the text \"Hello World and a tail long enough to be cut before its ver\u2026\"", ""},
        {"enable", "switch " + ProgramTitle() + " on", ""},
        {"other:thing", "", "other:thing\": there is no such command."},
    };
    for (const auto& c : cases) {
        for (const quint32 code : {quint32(icLink), quint32(icProtocol)}) {
            if (code == icProtocol && c.says.isEmpty())
                continue; // carried out unasked
            SCOPED_TRACE(qPrintable((code == icLink ? "link " : "command line ") + c.link));
            asked.clear();
            errorUi.shown.clear();
            // A second start's request is looked at first: one that does
            // nothing is refused, saying why, and never handed over.
            EXPECT_EQ(Program::RequestNeedsCheck(code, c.link), !c.link.startsWith("exectext:") && c.link != "enable");
            const QString why = w->RequestProblem(code, c.link);
            EXPECT_EQ(why.isEmpty(), c.says.isEmpty()) << qPrintable(why);
            EXPECT_TRUE(c.says.isEmpty() || (why.startsWith(nothing) && why.contains(c.says))) << qPrintable(why);
            w->HandleRequest(code, c.link);
            EXPECT_EQ(asked, c.question.isEmpty() || code == icProtocol ? QStringList() : QStringList{c.question});
            EXPECT_EQ(errorUi.shown, c.says.isEmpty() ? QStringList() : QStringList{"warning:" + why});
            EXPECT_EQ(f->TotalCount(), items);
        }
    }
    EXPECT_FALSE(f->Modified());
    EXPECT_TRUE(inserter.inserted.isEmpty()) << qPrintable(inserter.inserted.join(' '));
    w->Shutdown();
}

// A text that makes or changes phrases needs a phrase file that can take
// the change: without one (the start-up password refused leaves the file
// blocked) a second start's request of it is refused, saying why. Every
// text needs a window to go to: while a window of the program is in front
// and no other window had the focus before it, a second start's text (and
// the user's own command string that types) is refused, saying why; a
// link asks first, and is not refused for it.
TEST_F(ProgramWithAFile, ATextThatChangesPhrasesIsRefusedWithoutAFileToChange)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    const QString changes = "{#setphrase -content x -autotext a}";
    EXPECT_TRUE(Program::RequestNeedsCheck(icExecPhrase, changes));
    EXPECT_TRUE(Program::RequestNeedsCheck(icExecPhrase, "{#SetVar -var n -value 1}"));
    EXPECT_TRUE(Program::RequestNeedsCheck(icExecPhrase, "plain {#date}"));
    EXPECT_TRUE(Program::RequestNeedsCheck(icProtocol, "exectext:plain/"));
    EXPECT_FALSE(Program::RequestNeedsCheck(icLink, "exectext:plain"));
    EXPECT_EQ(w->RequestProblem(icExecPhrase, changes), "");
    f->SetBlockWrite(3);
    const QString why = w->RequestProblem(icExecPhrase, changes);
    EXPECT_TRUE(why.contains("did not carry out the request") && why.contains("\"f\"")) << qPrintable(why);
    EXPECT_EQ(w->RequestProblem(icExecPhrase, "plain"), "");
    f->SetBlockWrite(0);
    inserter.hasTarget = false;
    for (const auto& [code, text] : {std::pair{quint32(icExecPhrase), QString("plain")},
                                     std::pair{quint32(icProtocol), QString("exectext:plain")},
                                     std::pair{quint32(icProtocol), QString("exectext:two%20words/")}}) {
        SCOPED_TRACE(qPrintable(text));
        const QString none = w->RequestProblem(code, text);
        EXPECT_TRUE(none.contains("no window of another program had the focus")) << qPrintable(none);
    }
    EXPECT_EQ(w->RequestProblem(icLink, "exectext:plain"), "");
    EXPECT_EQ(w->RequestProblem(icProtocol, "setsetting:doClipCache,1"), "");
    inserter.hasTarget = true;
    f->SetBlockWrite(3);
    w->Shutdown();

    // Given to the start itself: a box says so, and nothing is inserted.
    auto started = make({"-execphrase=" + changes});
    ASSERT_TRUE(started->Start());
    EXPECT_TRUE(inserter.inserted.isEmpty()) << qPrintable(inserter.inserted.join(' '));
    EXPECT_EQ(errorUi.shown, QStringList{"warning:" + why});
    started->Shutdown();
    f->SetBlockWrite(0);
}

// A link that starts the program goes the same way once the files have
// loaded: one trailing "/" goes, and "NewFolderAct/" is no command.
TEST_F(ProgramWithAFile, ALinkThatStartsTheProgramLosesOneTrailingSlash)
{
    for (const auto& [link, asks] : {std::pair{"wqx://execctrl:NewFolderAct/", true},
                                     std::pair{"wqx://execctrl:NewFolderAct//", false}}) {
        phrases.deferLoad = true;
        auto w = make({"-link", link});
        ASSERT_TRUE(w->Start());
        QStringList asked;
        w->ConfirmLink = [&](const QString& question) {
            asked << question;
            return false;
        };
        const int items = f->TotalCount();
        phrases.loaded = true;
        phrases.pendingDone(true, {});
        EXPECT_EQ(asked.size(), asks ? 1 : 0) << link;
        EXPECT_EQ(f->TotalCount(), items) << link;
        w->Shutdown();
    }
}

// "execctrl:" first shows the window, selects the first node of the tree
// alone and shows its page, whatever the user had open, then acts as the
// user's click: on the first node's page, not on the phrase the user
// showed. A control of another page is nothing: neither asked about nor
// carried out. The user's phrase is the same in its file once the program
// has ended (which stores the shown page).
TEST_F(ProgramWithAFile, AControlLinkActsOnTheFirstNodeAndItsPage)
{
    auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Folder", QString(), false));
    auto* phrase = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Phrase", QString(), false));
    phrase->SetAutotext("ph");
    ASSERT_TRUE(f->AcceptChanges());
    QList<ContainerNode*> placed;
    services.placeOnDesktop = [&](ContainerNode* c) { placed << c; };
    phrases.onClose = [&] {
        if (f->Modified())
            f->AcceptChanges();
    };
    const auto caseSensitiveOnDisk = [&] {
        PhraseRoot read("ann", "", "");
        auto* file = static_cast<PhraseFile*>(read.Add(NodeType::File, "f", QString(), false));
        file->SetLocationText(0, dir.path("f.wqx"));
        file->LoadByLocation();
        auto* inFolder = file->Count() == 1 ? dynamic_cast<ContainerNode*>(file->FirstChild()) : nullptr;
        auto* stored = inFolder ? dynamic_cast<Phrase*>(inFolder->FirstChild()) : nullptr;
        return stored ? std::optional<bool>(stored->CaseSensitive()) : std::nullopt;
    };
    const QString first = "\"f\"";
    const struct {
        const char* path;
        QString question; // empty: not asked
        bool runs;        // false: does nothing at all
        std::function<bool(MainWindow&)> acted;
    } rows[] = {
        {"", "", true, [](MainWindow&) { return true; }},
        {"FloatDataMenu", "run the command \"" + MwText(6640) + "\" of the main window", true,
         [&](MainWindow&) { return placed == QList<ContainerNode*>{f}; }},
        {"Ribbon,ToolsTab", "", true,
         [](MainWindow& w) { return w.Ribbon()->currentWidget()->objectName() == "ToolsTab"; }},
        {"DataFrame2,ModButton2", "click \"Ctrl\" on the page of " + first + " in the main window", true,
         [](MainWindow& w) {
             auto* ctrl = w.PageHost()->VisiblePage()->findChild<QToolButton*>("ModButton2");
             return ctrl && ctrl->isChecked();
         }},
        {"DataFrame4,CaseCheck", "", false, [](MainWindow&) { return true; }},
        {"DataFrame4,CaseCheck;true", "", false, [](MainWindow&) { return true; }},
    };
    for (const auto& row : rows) {
        for (const bool phraseShown : {false, true}) {
            const QString what = QString(row.path) + (phraseShown ? " (phrase shown)" : " (nothing shown)");
            placed.clear();
            auto w = make();
            ASSERT_TRUE(w->Start());
            QStringList asked;
            w->ConfirmLink = [&](const QString& question) {
                asked << question;
                return true;
            };
            MainWindow& window = w->Window();
            if (phraseShown) {
                window.EditPhrasesMenuClick();
                window.TreePanel()->SelectOnly(phrase);
            }
            w->HandleRequest(icLink, QString("execctrl:") + row.path);
            EXPECT_EQ(asked, row.question.isEmpty() ? QStringList() : QStringList{row.question}) << qPrintable(what);
            PhraseTreePanel* tree = window.TreePanel();
            if (row.runs) {
                EXPECT_TRUE(window.isVisible()) << qPrintable(what);
                EXPECT_EQ(tree->SelectedItems(), QList<DataNode*>{f}) << qPrintable(what);
                ASSERT_NE(window.PageHost()->VisiblePage(), nullptr) << qPrintable(what);
                EXPECT_EQ(window.PageHost()->VisiblePage()->CurData(), f) << qPrintable(what);
            } else {
                EXPECT_EQ(window.isVisible(), phraseShown) << qPrintable(what);
                EXPECT_EQ(tree->LastSelected(), phraseShown ? phrase : nullptr) << qPrintable(what);
            }
            EXPECT_TRUE(row.acted(window)) << qPrintable(what);
            w->Shutdown();
            EXPECT_EQ(caseSensitiveOnDisk(), std::optional<bool>(false)) << qPrintable(what);
        }
    }
}

// A control the first node's page keeps folded away ("Details"): the link
// opens the block first, as the user must, then ticks it.
TEST_F(ProgramWithAFile, AControlLinkOpensTheBlockThatKeepsTheControlFolded)
{
    // Switched on, the clipboard history comes first in the tree.
    ctx.get().storage.PhraseFolder = dir.path("data");
    main->SetSpecialFileActive(0, true);
    SpecialPhraseFile* history = main->SpecialFile(0);
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(main->FirstChild(), history);
    history->SetCaseSensitive(false);
    auto w = make();
    ASSERT_TRUE(w->Start());
    int asked = 0;
    w->ConfirmLink = [&](const QString&) { return ++asked > 0; };
    // As at the user's click: whether the folders' contents take it too (No).
    onNextModal([](QDialog* d) { d->reject(); });
    w->HandleRequest(icLink, "execctrl:DataFrame7,CaseCheck");
    EXPECT_EQ(asked, 1);
    DataPage* page = w->Window().PageHost()->VisiblePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->CurData(), history);
    auto* check = page->findChild<QCheckBox*>("CaseCheck");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisibleTo(page));
    EXPECT_TRUE(check->isChecked());
    // OK stores the page as the user's click would have it.
    w->HandleRequest(icLink, "execctrl:OkBtn");
    EXPECT_FALSE(w->Window().isVisible());
    EXPECT_TRUE(history->CaseSensitive());
    w->Shutdown();
}

// The question after a phrase file moved offers No: the old backups stay.
TEST_F(RunningProgram, DiscardingTheOldBackupsIsNotTheDefault)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    QString text;
    onNextModal([&](QDialog* d) {
        text = qobject_cast<QMessageBox*>(d) ? static_cast<QMessageBox*>(d)->text() : QString();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d->focusWidget() ? d->focusWidget() : d, &press);
    });
    EXPECT_FALSE(w->StoreEvents().askYesNo(MwText(840), MwText(2957)));
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(RunningProgram, SessionEndSavesModifiedFilesAndConfig)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    phrases.modified = true;
    gSteps.clear();
    w->SessionEnding();
    EXPECT_EQ(gSteps, QStringList{"phrases-save:1"});
    EXPECT_TRUE(w->osShutDown());
    EXPECT_TRUE(QFile::exists(folders.ConfigFile()));
}

// The session's end, which may be the last the program hears, saves what the
// shown page holds too: the page is stored before the files are saved.
TEST_F(ProgramWithAFile, SessionEndStoresTheShownPageBeforeItSaves)
{
    auto* phrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false));
    phrase->SetAutotext("ph");
    auto w = make();
    ASSERT_TRUE(w->Start());
    MainWindow& window = w->Window();
    window.EditPhrasesMenuClick();
    window.TreePanel()->SelectOnly(phrase);
    auto* check = window.PageHost()->VisiblePage()->findChild<QCheckBox*>("CaseCheck");
    ASSERT_NE(check, nullptr);
    check->click();
    std::optional<bool> atSave;
    phrases.modified = true;
    phrases.onSave = [&] { atSave = phrase->CaseSensitive(); };
    w->SessionEnding();
    EXPECT_EQ(atSave, std::optional<bool>(true));
    w->Shutdown();
}

// A hotkey word its field rejects is asked about on the way out, as OK asks:
// Yes keeps it in the phrase that is saved.
TEST_F(ProgramWithAFile, TheProgramsEndAsksAboutARejectedHotkeyAsOkDoes)
{
    auto* phrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false));
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(pressRejectedWordOnPage(*w, phrase));
    QString asked;
    onNextModal([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    w->Shutdown();
    EXPECT_EQ(asked, MwText(829));
    EXPECT_EQ(phrase->Hotkey(), ExShortcut(hkCtrl | 'A'));
}

// An end nobody asked for at the screen (a signal, "-shutdown") asks
// nothing: the rejected word on the shown page is stored as typed, as Yes
// keeps it, and the log says so; an end that comes while the word's
// question, or another box of the program, is up leaves that box and ends
// the same way. The files are saved.
TEST_F(ProgramWithAFile, AnUnaskedEndKeepsARejectedHotkeyAsTyped)
{
    enum class When { Before, OverTheQuestion, OverALinksQuestion };
    for (When when : {When::Before, When::OverTheQuestion, When::OverALinksQuestion}) {
        SCOPED_TRACE(int(when));
        auto* phrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false));
        auto w = make();
        ASSERT_TRUE(w->Start());
        ASSERT_TRUE(pressRejectedWordOnPage(*w, phrase));
        QStringList boxes;
        const auto endOverTheBox = [&] {
            onNextModal([&](QDialog* d) {
                boxes << qobject_cast<QMessageBox*>(d)->text();
                w->EndUnasked("test");
            });
        };
        phrases.modified = true;
        gSteps.clear();
        if (when == When::Before) {
            w->EndUnasked("test");
        } else if (when == When::OverALinksQuestion) {
            endOverTheBox();
            w->HandleRequest(icLink, "setsetting:doClipCache,1");
            ASSERT_EQ(boxes.size(), 1);
        } else {
            endOverTheBox(); // the question the shut-down's store asks
        }
        w->Shutdown();
        EXPECT_EQ(boxes.size(), when == When::Before ? 0 : 1) << qPrintable(boxes.join('|'));
        if (when == When::OverTheQuestion && !boxes.isEmpty()) {
            EXPECT_EQ(boxes.front(), MwText(829));
        }
        EXPECT_EQ(phrase->Hotkey(), ExShortcut(hkCtrl | 'A'));
        EXPECT_TRUE(log.filter("kept as typed").size() == 1) << qPrintable(log.join('\n'));
        EXPECT_TRUE(gSteps.contains("phrases-close:1"));
        // The loops the end left are the test's to run again.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        log.clear();
        phrases.modified = false;
    }
}

// No to the question about a rejected hotkey word drops the word, and says
// so: in the log and in the window's status bar, where it stands once the
// selection of the next node (whose page puts its own line there) has
// returned.
TEST_F(ProgramWithAFile, AHotkeyWordDroppedByNoIsSaid)
{
    auto* phrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false));
    auto* other = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Other", QString(), false));
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(pressRejectedWordOnPage(*w, phrase));
    onNextModal([](QDialog* d) { qobject_cast<QMessageBox*>(d)->button(QMessageBox::No)->click(); });
    w->Window().TreePanel()->SelectOnly(other);
    const QString word = ExShortcutToText(ExShortcut(hkCtrl | 'A'));
    EXPECT_EQ(phrase->Hotkey(), ExShortcut(0));
    EXPECT_EQ(log.filter("Hotkey " + word + " dropped: the answer was No").size(), 1) << qPrintable(log.join('\n'));
    QStatusBar* bar = w->Window().statusBar();
    testsupport::waitFor([&] { return bar->currentMessage() == MwText(833).arg(word); }, 2000);
    EXPECT_EQ(bar->currentMessage(), MwText(833).arg(word));
    EXPECT_EQ(w->Window().TreePanel()->LastSelected(), other);
    w->Shutdown();
}

// "Cancel changes" of the ribbon and the menus asks first when a change
// would be lost (a phrase file's, or one the shown page holds, not stored
// yet): No keeps it and the window; Yes drops it and hides. With nothing to
// lose it asks nothing. Esc, while the option doCancelOnEsc sends it there,
// drops unasked as before.
TEST_F(ProgramWithAFile, CancelChangesAsksBeforeDroppingUnsavedWork)
{
    auto* phrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false));
    auto w = make();
    ASSERT_TRUE(w->Start());
    OptionalDialogFlags().ResetAll();
    MainWindow& window = w->Window();
    QAction* cancel = window.findChild<QAction*>("CancelAct");
    auto* button = window.Ribbon()->findChild<QToolButton*>("CmdCancelChanges");
    ASSERT_TRUE(cancel && button);
    enum class Lost { Nothing, FileChange, PageEdit };
    const struct {
        const char* name;
        Lost lost;
        DialogButton answer; // dbNone: no question expected
        bool fromButton;     // else the action, as a menu runs it
        bool dropped;
    } rows[] = {
        {"nothing to lose", Lost::Nothing, dbNone, true, true},
        {"a file's change, No", Lost::FileChange, dbNo, true, false},
        {"a file's change, Yes", Lost::FileChange, dbYes, false, true},
        {"the page's edit, No", Lost::PageEdit, dbNo, false, false},
        {"the page's edit, Yes", Lost::PageEdit, dbYes, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.EditPhrasesMenuClick();
        window.TreePanel()->SelectOnly(phrase);
        phrases.modified = row.lost == Lost::FileChange;
        DataPage* page = window.PageHost()->VisiblePage();
        ASSERT_NE(page, nullptr);
        if (row.lost == Lost::PageEdit)
            page->findChild<QTextEdit*>("RichMemo")->insertPlainText("typed");
        QStringList asked;
        // Whatever box comes is answered (one that should not come, with No);
        // the timer goes with the row, so it never answers a later box.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<CheckBoxMessageDialog*>(QApplication::activeModalWidget())) {
                asked << box->MessageLbl()->text();
                box->Button(row.answer == dbNone ? dbNo : row.answer)->click();
            }
        });
        answer.start(0);
        gSteps.clear();
        row.fromButton ? button->click() : cancel->trigger();
        EXPECT_EQ(asked.size(), row.answer == dbNone ? 0 : 1) << qPrintable(asked.join('|'));
        if (!asked.isEmpty())
            EXPECT_EQ(asked.front(), CompCaption(820));
        EXPECT_EQ(gSteps.contains("phrases-cancel"), row.dropped);
        EXPECT_EQ(window.isVisible(), !row.dropped);
        if (!row.dropped && row.lost == Lost::PageEdit)
            EXPECT_TRUE(page->Modified()) << "the page's edit was lost";
        // Dropped, the page shows its node again, not the dropped edit.
        if (row.dropped) {
            EXPECT_EQ(page->CurData(), phrase);
            EXPECT_FALSE(page->Modified());
            EXPECT_FALSE(page->findChild<QTextEdit*>("RichMemo")->toPlainText().contains("typed"));
        }
    }

    window.Options().doCancelOnEsc = true;
    window.EditPhrasesMenuClick();
    phrases.modified = true;
    gSteps.clear();
    bool asked = false;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            box->reject();
        }
    });
    answer.start(0);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &esc);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(gSteps.contains("phrases-cancel"));
    EXPECT_FALSE(window.isVisible());
    phrases.modified = false;
    w->Shutdown();
}

// A request handed over while the shown page is being stored (its hotkey
// question up) waits until the store has ended; an end nobody asked for at
// the screen that comes meanwhile drops it, saying so: it is not carried out.
TEST_F(ProgramWithAFile, ARequestHeldBackByThePagesStoreIsDroppedAtAnUnaskedEnd)
{
    auto* phrase = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), false));
    auto* other = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Other", QString(), false));
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(pressRejectedWordOnPage(*w, phrase));
    bool heldBack = false;
    onNextModal([&](QDialog*) {
        w->HandleRequest(icExecPhrase, "late text");
        heldBack = w->Window().PageHost()->Storing() && log.filter("waits until the shown page is stored").size() == 1;
        w->EndUnasked("test");
    });
    // Another phrase chosen: the shown page is stored, and asks.
    w->Window().TreePanel()->SelectOnly(other);
    // The loops the end left are the test's to run again; the store's end
    // is heard there.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(heldBack) << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("Requests not carried out, the program ends: 1").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_TRUE(inserter.inserted.isEmpty()) << qPrintable(inserter.inserted.join('|'));
    w->Shutdown();
    EXPECT_TRUE(inserter.inserted.isEmpty()) << qPrintable(inserter.inserted.join('|'));
}

TEST_F(RunningProgram, HideToTrayAcceptsChanges)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    // The tray opens the window; Esc hides it again.
    ASSERT_TRUE(tray.OnEditPhrases);
    tray.OnEditPhrases();
    ASSERT_TRUE(w->Window().isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&w->Window(), &esc);
    EXPECT_FALSE(w->Window().isVisible());

    w->Window().EditPhrasesMenuClick();
    ASSERT_TRUE(w->Window().isVisible());
    // The title's "*" stands for unsaved changes and goes with them.
    const auto starred = [&] { return w->Window().windowTitle().endsWith(QLatin1Char('*')); };
    phrases.modified = true;
    w->Window().UpdateCaption();
    ASSERT_TRUE(starred());
    w->Window().OkBtnClick(true); // Ctrl: save, stay
    EXPECT_TRUE(w->Window().isVisible());
    EXPECT_FALSE(phrases.modified);
    EXPECT_FALSE(starred());
    phrases.modified = true;
    w->Window().UpdateCaption();
    w->Window().OkBtnClick(false);
    EXPECT_FALSE(w->Window().isVisible());
    EXPECT_FALSE(phrases.modified);
    EXPECT_FALSE(starred()) << "the title the window shows when it opens again";

    // A failed save is told, not passed over; the changes stay for the next try.
    phrases.modified = true;
    phrases.failSave = true;
    w->Window().EditPhrasesMenuClick();
    w->Window().OkBtnClick(false);
    ASSERT_EQ(errorUi.shown.size(), 1);
    EXPECT_TRUE(errorUi.shown[0].contains("disk full"));
    EXPECT_TRUE(phrases.modified);
}

TEST_F(RunningProgram, DamagedFileRestoreKeepsTheDamagedCopy)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    const QString file = dir.path("data/list.wqx");
    ASSERT_TRUE(dir.write("data/list.wqx", "damaged"));

    // Without a backup the restore choice is not offered.
    errorUi.choices = {IFileErrorUI::ReadOnly};
    w->FileError(0, "Bad XML", file);
    EXPECT_FALSE(errorUi.lastCanRestore);
    EXPECT_EQ(phrases.blocked, QStringList{file});
    QFile report(folders.LogFolder + "error.txt");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray r = report.readAll();
    EXPECT_TRUE(r.startsWith("Error log: \r\n"));
    EXPECT_TRUE(r.contains("Bad XML"));
    EXPECT_TRUE(r.contains("Phrase file: " + file.toUtf8()));

    ASSERT_TRUE(dir.write("data/list.wqx.bak", "good"));
    errorUi.choices = {IFileErrorUI::RestoreBackup};
    w->FileError(0, "Bad XML", file);
    EXPECT_TRUE(errorUi.lastCanRestore);
    QFile restored(file);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("good"));
    const QStringList kept = QDir(dir.path("data")).entryList({"list.wqx.damaged-*"});
    ASSERT_EQ(kept.size(), 1);
    QFile damaged(dir.path("data/" + kept.first()));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("damaged"));
    EXPECT_EQ(phrases.reloaded, QStringList{file});
}

TEST_F(RunningProgram, IgnoreWithCancelAsksAgain)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    errorUi.choices = {IFileErrorUI::Ignore, IFileErrorUI::Ignore};
    errorUi.confirms = {false, true};
    w->FileError(3, "Bad", dir.path("x.wqx"));
    ASSERT_TRUE(testsupport::waitFor([&] { return errorUi.shown.count("ask") == 2; }));
    EXPECT_TRUE(errorUi.choices.empty());

    // Kind 1 blocks writing; kind 2 only warns.
    errorUi.shown.clear();
    w->FileError(1, "Save failed", dir.path("y.wqx"));
    w->FileError(2, "Save failed", dir.path("z.wqx"));
    EXPECT_EQ(phrases.blocked, QStringList{dir.path("y.wqx")});
    EXPECT_EQ(errorUi.shown.size(), 2);
}

TEST_F(RunningProgram, ConfigProblemsAreToldOnce)
{
    // A folder where config.xml should be: it cannot be read, and what cannot
    // be read is never written over.
    QDir().mkpath(folders.ConfigFile());
    {
        auto w = make();
        ASSERT_TRUE(w->Start());
        EXPECT_EQ(tray.balloons.filter("could not be read").size(), 1) << qPrintable(tray.balloons.join('\n'));
        EXPECT_FALSE(w->SaveConfig());
        w->Shutdown();
        EXPECT_EQ(tray.balloons.filter("settings file").size(), 1) << qPrintable(tray.balloons.join('\n'));
        EXPECT_TRUE(errorUi.shown.isEmpty());
        EXPECT_TRUE(QFileInfo(folders.ConfigFile()).isDir());
    }

    // A file where the settings folder should be: nothing can be written. The
    // shown window tells it in a box, once.
    QDir(folders.ConfigFolder).removeRecursively();
    ASSERT_TRUE(dir.write("config", ""));
    tray.balloons.clear();
    auto w = make();
    ASSERT_TRUE(w->Start());
    w->Window().EditPhrasesMenuClick();
    w->Window().OkBtnClick(true);
    w->Window().OkBtnClick(true);
    ASSERT_EQ(errorUi.shown.size(), 1);
    EXPECT_TRUE(errorUi.shown[0].contains("could not be written")) << qPrintable(errorUi.shown[0]);
    EXPECT_TRUE(errorUi.shown[0].contains(folders.ConfigFile())) << qPrintable(errorUi.shown[0]);
    EXPECT_TRUE(tray.balloons.filter("settings file").isEmpty());
}

// A save that fails is told in one box: the store's own words where it
// said why (the stored version did not read, so nothing was written over
// it), the window's where the store said nothing (no folder to write to).
TEST_F(RunningProgram, AFailedSaveIsToldInOneBox)
{
    store::ScopedStoreContext ctx;
    ctx.get().storage.SettingsFolder = dir.path("settings");
    PhraseFilesAdapter files;
    files.SetMessageUI(&errorUi);
    services.phrases = &files;
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(testsupport::waitFor([&] { return files.IsLoaded(); }));
    FileNode* f = files.MainFile()->Files().first();
    const QString path = f->LocalLocation();
    const QString folder = QFileInfo(path).absolutePath();
    w->Window().EditPhrasesMenuClick();
    const struct {
        const char* name;
        std::function<void()> refuse;
        const char* said;
    } rows[] = {
        {"the stored version does not read",
         [&] {
             QFile stored(path);
             ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
             stored.write("<phrases><unclosed>");
             ASSERT_TRUE(stored.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
         },
         "were not saved"},
        {"a file stands where its folder was",
         [&] {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(dir.write(QDir(dir.path()).relativeFilePath(folder), "not a folder"));
         },
         "could not be written"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, row.name, QString(), true));
        p->SetData("kept", {}, {}, nullptr, nullptr, {}, {}, {});
        f->SetModified(true);
        row.refuse();
        errorUi.shown.clear();
        w->Window().OkBtnClick(true);
        ASSERT_EQ(errorUi.shown.size(), 1) << qPrintable(errorUi.shown.join("\n---\n"));
        EXPECT_TRUE(errorUi.shown[0].contains(row.said)) << qPrintable(errorUi.shown[0]);
        EXPECT_TRUE(f->Modified()) << "the changes stay in the program";
    }
    w->Shutdown();
    services.phrases = &phrases;
}

TEST_F(RunningProgram, FileRequestsTakeOnlyCleanAbsolutePaths)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(dir.write("i.ahk", "::brb::be right back\n"));
    const QString folder = dir.path() + "/";
    const struct {
        quint32 code;
        QString text;
        QString expected; // empty: refused
    } cases[] = {
        {icOpen, "/data/a.wqx", "/data/a.wqx"},
        {icOpen, "/data/x/../b.wqx", "/data/b.wqx"},
        {icOpen, QString("/data/evil") + QChar(0) + "/.wqx", ""},
        {icOpen, "/data/new\nline.wqx", ""},
        {icOpen, QString("/data/del") + QChar(0x7f) + ".wqx", ""},
        {icOpen, QString("/data/c1") + QChar(0x85) + ".wqx", ""},
        {icOpen, "relative.wqx", ""},
        {icImport, folder + "i" + QChar(0) + ".ahk", ""},
        {icImport, folder + "./i.ahk", folder + "i.ahk"},
    };
    for (const auto& c : cases) {
        phrases.opened.clear();
        phrases.imported.clear();
        log.clear();
        w->HandleRequest(c.code, c.text);
        const QStringList& got = c.code == icOpen ? phrases.opened : phrases.imported;
        const QString what = QString(c.text).replace(QChar(0), "\\0");
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(got.isEmpty()) << qPrintable(what);
            EXPECT_EQ(log.filter("request refused").size(), 1) << qPrintable(what);
        } else {
            EXPECT_EQ(got, QStringList{c.expected}) << qPrintable(what);
            // The log names the path as it is used.
            EXPECT_EQ(log.filter("request: " + c.expected).size(), 1) << qPrintable(log.join('\n'));
        }
    }
}

// A file to import that is not there, or of a kind no import reads, is
// refused with a box, as one to open is, and nothing is imported.
TEST_F(RunningProgram, AnImportOfAFileNoImportReadsIsRefusedWithABox)
{
    ASSERT_TRUE(dir.write("notes.txt", "Some notes, no phrases.\n"));
    ASSERT_TRUE(dir.write("good.ahk", "::brb::be right back\n"));
    auto w = make({"-import=" + dir.path("missing.ahk")});
    ASSERT_TRUE(w->Start());
    const struct {
        QString file;
        const char* says; // empty: imported
    } cases[] = {
        {dir.path("missing.ahk"), "was not found"},
        {dir.path("notes.txt"), "is neither a phrase file nor a file of a kind"},
        {dir.path("good.ahk"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.file));
        // The first one came on the command line of the start.
        if (&c != &cases[0]) {
            errorUi.shown.clear();
            w->HandleRequest(icImport, c.file);
        }
        EXPECT_EQ(phrases.imported, *c.says ? QStringList() : QStringList{c.file});
        ASSERT_EQ(errorUi.shown.size(), *c.says ? 1 : 0);
        if (*c.says) {
            EXPECT_TRUE(errorUi.shown[0].startsWith("warning:") && errorUi.shown[0].contains(c.says))
                << qPrintable(errorUi.shown[0]);
        }
    }
    w->Shutdown();
}

TEST_F(RunningProgram, ALinkThatStartsTheProgramIsCarriedOutAfterLoading)
{
    phrases.deferLoad = true;
    auto w = make({"wqx://exectext:Hi%20there/"});
    ASSERT_TRUE(w->Start());
    EXPECT_TRUE(inserter.inserted.isEmpty());
    phrases.loaded = true;
    phrases.pendingDone(true, {});
    EXPECT_EQ(inserter.inserted, QStringList{"restricted:Hi there"});
}

TEST_F(RunningProgram, WithoutATrayTheWindowShowsAndSaysSoOnce)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    EXPECT_FALSE(w->Window().isVisible());
    auto notices = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()
                && box->text().contains("No notification area"))
                ++n;
        return n;
    };
    w->Window().NoTrayAvailable();
    EXPECT_TRUE(w->Window().isVisible());
    EXPECT_EQ(notices(), 1);
    w->Window().NoTrayAvailable();
    EXPECT_EQ(notices(), 1);
}

TEST_F(RunningProgram, SwitchingOffAndOnTellsOnceAndTheHintFollows)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    EXPECT_TRUE(tray.hint.endsWith(MwText(2818))) << qPrintable(tray.hint);
    tray.balloons.clear();
    w->TrayClicked(true, false); // Ctrl+click switches off
    EXPECT_TRUE(w->IsProgramDisabled());
    EXPECT_TRUE(tray.hint.endsWith(MwText(870))) << qPrintable(tray.hint);
    w->SetProgramDisabled(true); // no change: no second balloon
    w->TrayClicked(true, false);
    EXPECT_FALSE(w->IsProgramDisabled());
    EXPECT_EQ(tray.balloons, (QStringList{MwText(870), MwText(2829)}));
    EXPECT_TRUE(tray.hint.endsWith(MwText(2818)));
    // The tray menu's entry switches too, and the icon follows.
    ASSERT_TRUE(tray.OnSwitchOnOff);
    tray.OnSwitchOnOff();
    EXPECT_TRUE(w->IsProgramDisabled());
    EXPECT_TRUE(tray.off);
    tray.OnSwitchOnOff();
    EXPECT_FALSE(tray.off);
}

// The tray menu's phrase-hints entry asks first; Yes switches the popups'
// hints, which stay so at the next start; No changes nothing.
TEST_F(RunningProgram, PhraseHintsAreSwitchedFromTheTrayAndKept)
{
    auto w = make();
    std::vector<bool> applied;
    w->OnFloatingHintsChanged = [&](bool on) { applied.push_back(on); };
    ASSERT_TRUE(w->Start());
    EXPECT_FALSE(w->Options().DoFloatingHints);
    int asked = 0;
    bool answer = false;
    w->AskQuestion = [&](const QString&, const QString& text) {
        ++asked;
        EXPECT_EQ(text, MwText(969));
        return answer;
    };
    ASSERT_TRUE(tray.OnToggleHints);
    tray.OnToggleHints();
    EXPECT_FALSE(w->Options().DoFloatingHints);
    answer = true;
    tray.OnToggleHints();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w->Options().DoFloatingHints);
    EXPECT_TRUE(tray.hintsShown);
    ASSERT_FALSE(applied.empty());
    EXPECT_TRUE(applied.back());
    w->Shutdown();

    auto again = make();
    applied.clear();
    again->OnFloatingHintsChanged = [&](bool on) { applied.push_back(on); };
    ASSERT_TRUE(again->Start());
    EXPECT_TRUE(again->Options().DoFloatingHints);
    EXPECT_EQ(applied, std::vector<bool>{true});
}

TEST_F(RunningProgram, AWindowLargerThanTheScreenOpensInsideIt)
{
    MainConfig big;
    big.Geometry = QRect(0, 0, 5000, 4000);
    ASSERT_TRUE(SaveConfigFile(folders.ConfigFolder + "config.xml", big, nullptr));
    auto w = make();
    ASSERT_TRUE(w->Start());
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(w->Window().width(), avail.width());
    EXPECT_LE(w->Window().height(), avail.height());
}

// The window's layout in config.xml is kept from a window the user saw: one
// never shown (a start that ended before anyone opened it) leaves the panes
// as they were; a shown one keeps what the user made of them.
TEST_F(RunningProgram, OnlyAShownWindowsLayoutIsKept)
{
    MainConfig kept;
    kept.MainSplitter = 40;
    ASSERT_TRUE(SaveConfigFile(folders.ConfigFile(), kept, nullptr));
    const auto splitterSaved = [&] {
        return LoadConfigFile(folders.ConfigFile(), MainConfig(), QRect(), QRect(), WindowLimits(), nullptr).MainSplitter;
    };
    for (int start = 0; start < 2; ++start) {
        auto w = make();
        ASSERT_TRUE(w->Start());
        // Made, as an open request makes it, but never shown.
        ASSERT_FALSE(w->Window().isVisible());
        w->Shutdown();
        EXPECT_DOUBLE_EQ(splitterSaved(), 40.0) << "start " << start;
    }

    auto w = make();
    ASSERT_TRUE(w->Start());
    w->Window().EditPhrasesMenuClick();
    auto* splitter = w->Window().findChild<QSplitter*>("Splitter1");
    ASSERT_NE(splitter, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return splitter->sizes().value(0) > 0; }));
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({total / 4, total - total / 4});
    // As far as the panes' least widths let it go.
    const double made = 100.0 * splitter->sizes().value(0) / total;
    ASSERT_GT(std::abs(made - 40.0), 2.0);
    w->Window().hide();
    w->Shutdown();
    EXPECT_NEAR(splitterSaved(), made, 0.5);
}

TEST_F(RunningProgram, ShowAgainSwitchesAreKeptInConfigXml)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    OptionalDialogFlags().Set(odDelete, false);
    // Written at once, not only at shut-down.
    IniFile ini;
    ASSERT_TRUE(ini.Load(folders.ConfigFile()));
    EXPECT_FALSE(ini.ReadBool("Dialogs", "ShowDeleteDlg", true));
    w->Shutdown();

    OptionalDialogFlags().ResetAll();
    auto again = make();
    ASSERT_TRUE(again->Start());
    EXPECT_FALSE(OptionalDialogFlags().Get(odDelete));
    again->Shutdown();
    OptionalDialogFlags().ResetAll();
}

TEST_F(RunningProgram, ProgramHotkeysWorkThroughThePlatform)
{
    platform::SimGlobalHotkeys grabs;
    platform::setGlobalHotkeys(&grabs);
    auto w = make();
    // The hook's window queue, as the program wires it to the engine.
    struct Receiver : platform::MessageReceiver {
        Program* w = nullptr;
        void receiveMessage(const platform::Message& m) override
        {
            if (m.msg == hookmsg::WM_HOTKEY) w->ProgramHotkeys().Handle(quint16(m.wParam));
        }
    } receiver;
    receiver.w = w.get();
    platform::MessageQueue queue(&receiver);
    w->SetHotkeyQueue(&queue);
    ASSERT_TRUE(w->Start());
    w->Options().EnDisHotkey = KeyToExShortcut('E', ShiftState(ssCtrl | ssAlt), false);
    w->Options().LastPhraseHotkey = KeyToExShortcut('L', ShiftState(ssCtrl | ssAlt), false);
    w->ApplyProgramHotkeys();
    EXPECT_EQ(grabs.grabs.size(), 2);

    const auto press = [&](char key) {
        EXPECT_TRUE(grabs.press(platform::MOD_CONTROL | platform::MOD_ALT, quint8(key)));
        queue.dispatchPending();
    };
    press('E');
    EXPECT_TRUE(w->IsProgramDisabled());
    press('E');
    EXPECT_FALSE(w->IsProgramDisabled());
    EXPECT_FALSE(w->Window().isVisible());
    press('L');
    EXPECT_TRUE(w->Window().isVisible()) << "the main window opens";

    int trayMenus = 0;
    services.showTrayPopup = [&] { ++trayMenus; };
    auto withMenu = make();
    withMenu->SetHotkeyQueue(&queue);
    receiver.w = withMenu.get();
    ASSERT_TRUE(withMenu->Start());
    withMenu->Options().TrayPopupHotkey = KeyToExShortcut('T', ShiftState(ssCtrl | ssAlt), false);
    withMenu->ApplyProgramHotkeys();
    press('T');
    EXPECT_EQ(trayMenus, 1) << "the tray's phrase menu shows";
    withMenu->Shutdown();
    receiver.w = w.get();

    w->Shutdown();
    EXPECT_TRUE(grabs.grabs.isEmpty()) << "shut-down frees the keys";
    platform::setGlobalHotkeys(nullptr);
}

// Help on the ribbon and by F1 opens the main window's topic; the Help button
// beside OK the shown item's (a variable has its own).
TEST_F(RunningProgram, HelpOpensTheManualAtTheWindowsTopic)
{
    QStringList asked;
    HelpButton::HelpHandler() = [&](const QString& keyword) { asked << keyword; };
    store::ScopedStoreContext ctx;
    ctx.get().storage.SettingsFolder = dir.path("settings");
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "f", QString(), false));
    f->SetLocationText(0, dir.path("f.wqx"));
    auto* var = static_cast<ContainerNode*>(f)->Add(NodeType::Variable, "Counter", QString(), true);
    phrases.main = main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    QAction* help = w->Window().Ribbon()->CommandAction(QStringLiteral("CmdHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->objectName(), QStringLiteral("HelpAct"));
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_FALSE(help->text().isEmpty());
    // F1 and the Help button ask for the section of the page shown.
    auto* button = w->Window().findChild<QPushButton*>(QStringLiteral("HelpBtn"));
    ASSERT_NE(button, nullptr);
    auto* phrase = static_cast<ContainerNode*>(f)->Add(NodeType::Phrase, "p", QString(), true);
    for (DataNode* shown : {static_cast<DataNode*>(f), var, phrase}) {
        w->Window().TreePanel()->SelectOnly(shown);
        help->trigger();
        button->click();
    }
    HelpButton::HelpHandler() = nullptr;
    EXPECT_EQ(asked, (QStringList{"page-folder", "page-folder", "var", "var", "page-phrase", "page-phrase"}));
    w->Shutdown();
    phrases.main = nullptr;
    f->SetModified(false);
}

// "Open config.xml" where no program opens the file (the opener fails, as
// it does when the text handler needs a terminal): a box names the file.
TEST_F(RunningProgram, ASettingsFileNothingOpensIsNamedInABox)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(w->SaveSettings());
    const QString config = folders.ConfigFile();
    ASSERT_TRUE(QFileInfo::exists(config));
    QDir().mkpath(dir.path("bin"));
    ASSERT_TRUE(dir.write("bin/xdg-open", "#!/bin/sh\nexit 4\n"));
    QFile::setPermissions(dir.path("bin/xdg-open"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path("bin").toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    QString told;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text();
            box->reject();
        }
    });
    answer.start();
    w->Window().ShowConfigItemClick();
    ASSERT_TRUE(testsupport::waitFor([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.contains(config)) << qPrintable(told);
    w->Shutdown();
}

TEST_F(RunningProgram, LanguageSwitchesAtRunTime)
{
    const QString before = AppTranslator().Source();
    auto w = make();
    ASSERT_TRUE(w->Start());
    auto* label = w->Window().findChild<QLabel*>("RootLbl");
    auto* newPhrase = w->Window().findChild<QAction*>("NewPhraseAct");
    ASSERT_TRUE(label && newPhrase);
    const QString english = label->text();

    QFile lng(dir.path("testish.lng"));
    ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
    lng.write("0=Testish|0:7;\n20=Saetze und Ordner\n6602=&Satz\n6614=Start\n1565=Strg\n"
              "156=Gross und klein\n2512=Ausfuehren\n6869=Beschreibung\n");
    lng.close();
    ASSERT_TRUE(w->Window().SwitchLanguage(lng.fileName()));
    EXPECT_EQ(label->text(), "Saetze und Ordner");
    // The pages follow: check boxes and combo items by their tags, the
    // folder page's own menus through its translation.
    auto* var = w->Window().findChild<QWidget*>("DataFrame5");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->findChild<QCheckBox*>("CaseCheck")->text(), "Gross und klein");
    EXPECT_EQ(var->findChild<QComboBox*>("TimingCombo")->itemText(0), "Ausfuehren");
    EXPECT_EQ(w->Window().findChild<QMenu*>("DescPopup")->title(), "Beschreibung");
    EXPECT_EQ(var->findChild<VisualHotkeyEdit*>("ShortEdit")->ModButton(1)->text(), "Strg");
    EXPECT_EQ(newPhrase->text(), "&Satz");
    EXPECT_EQ(w->Window().Ribbon()->tabText(0), "Start");
    // The language menu names each language as its file does, not by file name.
    {
        QMenu* languages = w->Window().findChild<QAction*>("LanguageAct")->menu();
        Q_EMIT languages->aboutToShow();
        QStringList names;
        for (QAction* a : languages->actions()) names << a->text();
        EXPECT_TRUE(names.contains("Testish")) << names.join(',').toStdString();
    }
    EXPECT_TRUE(ExShortcutToText(KeyToExShortcut('A', ssCtrl, false)).contains("Strg"));

    // A file that cannot be read leaves the language in use.
    EXPECT_FALSE(w->Window().SwitchLanguage(dir.path("missing.lng")));
    EXPECT_EQ(label->text(), "Saetze und Ordner");
    // Chosen in the menu, it says so in a box naming the file.
    {
        QMenu* languages = w->Window().findChild<QAction*>("LanguageAct")->menu();
        Q_EMIT languages->aboutToShow();
        QAction* testish = nullptr;
        for (QAction* a : languages->actions())
            if (a->text() == "Testish") testish = a;
        ASSERT_NE(testish, nullptr);
        ASSERT_TRUE(QFile::remove(lng.fileName()));
        testish->trigger();
        auto* box = w->Window().findChild<QMessageBox*>("LanguageErrorBox");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains("testish.lng")) << box->text().toStdString();
        EXPECT_EQ(label->text(), "Saetze und Ordner");
        box->close();
    }

    AppTranslator().SetSource(before);
    ResetExShortcutKeyNames();
    w->Window().TranslateUI();
    EXPECT_EQ(label->text(), english);
}

// A language picked in the Language menu is the one of the next start.
TEST_F(RunningProgram, LanguageChosenInTheMenuIsKeptForTheNextStart)
{
    const QString before = AppTranslator().Source();
    // An installation whose language folder holds a second language.
    QDir().mkpath(dir.path("lang"));
    ASSERT_TRUE(QFile::copy(DefaultLanguageFile(), dir.path("lang/english.lng")));
    QFile lng(dir.path("lang/testish.lng"));
    ASSERT_TRUE(lng.open(QIODevice::WriteOnly));
    lng.write("0=Testish|0:7;\n20=Saetze und Ordner\n");
    lng.close();
    const auto rootLabel = [](Program& p) { return p.Window().findChild<QLabel*>("RootLbl")->text(); };

    AppTranslator().SetSource(dir.path("lang/english.lng"));
    {
        auto w = make();
        ASSERT_TRUE(w->Start());
        QMenu* menu = w->Window().findChild<QAction*>("LanguageAct")->menu();
        ASSERT_NE(menu, nullptr);
        Q_EMIT menu->aboutToShow();
        QAction* testish = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Testish") testish = a; // the file's own name for its language
        ASSERT_NE(testish, nullptr);
        testish->trigger();
        EXPECT_EQ(rootLabel(*w), "Saetze und Ordner");
        w->Shutdown();
    }
    // A new process starts with the shipped language.
    AppTranslator().SetSource(dir.path("lang/english.lng"));
    ResetExShortcutKeyNames();
    {
        auto again = make();
        ASSERT_TRUE(again->Start());
        EXPECT_EQ(rootLabel(*again), "Saetze und Ordner");
        EXPECT_EQ(QFileInfo(AppTranslator().Source()), QFileInfo(dir.path("lang/testish.lng")));
        again->Shutdown();
    }
    // A chosen file that is gone leaves the shipped language.
    ASSERT_TRUE(QFile::remove(dir.path("lang/testish.lng")));
    AppTranslator().SetSource(dir.path("lang/english.lng"));
    {
        auto third = make();
        ASSERT_TRUE(third->Start());
        EXPECT_NE(rootLabel(*third), "Saetze und Ordner");
        third->Shutdown();
    }
    AppTranslator().SetSource(before);
    ResetExShortcutKeyNames();
}

// The window's commands follow the focused node: the macro inserts only on
// a phrase, greyed folder commands say why, Save and Cancel only while a
// file can be written, and a special file's menu of its own.
TEST_F(RunningProgram, CommandsFollowTheFocusedNodeAndSayWhyTheyCannotRun)
{
    store::ScopedStoreContext ctx;
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    main->PhraseFolder = dir.path("data");
    auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "mine", QString(), false));
    DataNode* phrase = f->Add(NodeType::Phrase, "one", QString(), true);
    main->SetClipboardCacheActive(true);
    phrases.main = main.get();
    services.openUrl = [](const QUrl&) { return false; };
    {
        auto w = make();
        ASSERT_TRUE(w->Start());
        w->Window().OpenMain();
        PhraseTreePanel* tree = w->Window().TreePanel();
        const auto act = [&](const char* name) { return w->Window().findChild<QAction*>(name); };
        for (const char* name : {"MacroCalendarAct", "MacroDateTimeAct", "MacroDateAct"}) {
            SCOPED_TRACE(name);
            tree->SelectOnly(f);
            EXPECT_FALSE(act(name)->isEnabled()) << "nothing to insert into on a file";
            EXPECT_EQ(act(name)->toolTip(), MwText(7602));
            tree->SelectOnly(phrase);
            EXPECT_TRUE(act(name)->isEnabled());
        }
        EXPECT_FALSE(act("ActiveAct")->isEnabled());
        EXPECT_EQ(act("ActiveAct")->toolTip(), MwText(7601));
        EXPECT_EQ(act("PrivateAllAct")->toolTip(), MwText(7601));
        tree->SelectOnly(f);
        EXPECT_NE(act("ActiveAct")->toolTip(), MwText(7601));
        EXPECT_TRUE(act("PrivateAllAct")->isEnabled());

        EXPECT_TRUE(act("SaveAct")->isEnabled());
        for (FileNode* file : main->Files()) file->SetReadOnly(true);
        tree->SelectOnly(phrase);
        EXPECT_FALSE(act("SaveAct")->isEnabled());
        EXPECT_FALSE(act("CancelAct")->isEnabled());
        for (FileNode* file : main->Files()) file->SetReadOnly(false);

        // The clipboard history: Deactivate, Clear on exit, the exports; no Delete.
        tree->SelectOnly(main->ClipboardCache());
        std::unique_ptr<QMenu> menu(w->Window().BuildTreePopup());
        QStringList names;
        for (QAction* a : menu->actions()) names << a->objectName();
        EXPECT_TRUE(names.contains("DeactivateSpecialAct") && names.contains("ClearOnExitAct")) << qPrintable(names.join(' '));
        EXPECT_FALSE(names.contains("DelAct"));
        QAction* clear = menu->findChild<QAction*>("ClearOnExitAct");
        ASSERT_NE(clear, nullptr);
        const bool was = main->ClipboardCache()->ClearOnExit();
        clear->trigger();
        EXPECT_NE(main->ClipboardCache()->ClearOnExit(), was);

        // "Download phrases" on a desktop without a browser: the address, to open by hand.
        QString told;
        testsupport::onNextModal([&](QDialog* d) {
            told = qobject_cast<QMessageBox*>(d) ? qobject_cast<QMessageBox*>(d)->text() : QString();
            d->accept();
        });
        act("DownloadAct")->trigger();
        EXPECT_TRUE(told.contains("https://")) << qPrintable(told);
    }
    phrases.main = nullptr;
    main->SetClipboardCacheActive(false);
    main->SetModified(false);
    f->SetModified(false);
}

// The caption names the portable mode after the version.
TEST_F(RunningProgram, CaptionNamesThePortableMode)
{
    const struct {
        bool portableApps, portable;
        const char* suffix;
    } rows[] = {{false, false, ""}, {true, true, " Portable"}, {false, true, " USB"}};
    for (const auto& r : rows) {
        folders.PortableApps = r.portableApps;
        folders.DoPortable = r.portable;
        auto w = make();
        const QString title = w->Window().GetTitleWithVersion();
        EXPECT_TRUE(title.endsWith(QCoreApplication::applicationVersion() + r.suffix)) << qPrintable(title);
    }
    folders.PortableApps = folders.DoPortable = false;
}

// The page's fields reach the window: the description field narrows a
// selection of several nodes to the shown one, and a new phrase named with
// dashes becomes a separator, one named with a number a counter (after Yes).
TEST_F(RunningProgram, NameTypedOnTheNewPhrasesPageMakesASeparatorOrACounter)
{
    store::ScopedStoreContext ctx;
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "mine", QString(), false));
    DataNode* first = f->Add(NodeType::Phrase, "first", QString(), true);
    DataNode* second = f->Add(NodeType::Phrase, "second", QString(), true);
    phrases.main = main.get();
    {
        auto w = make();
        ASSERT_TRUE(w->Start());
        w->Window().OpenMain();
        QApplication::setActiveWindow(&w->Window());
        PhraseTreePanel* tree = w->Window().TreePanel();
        const auto description = [&] {
            return w->Window().findChild<QWidget*>("DataFrame4")->findChild<QLineEdit*>("DescEdit");
        };
        tree->SelectItems({first, second});
        ASSERT_EQ(tree->SelectedItems().size(), 2);
        description()->setFocus();
        EXPECT_EQ(tree->SelectedItems(), QList<DataNode*>{tree->LastSelected()});

        const struct {
            const char* name;
            NodeTypeId made;
        } cases[] = {{"-_-", NodeType::Separator}, {"12", NodeType::Variable}, {"twelve", NodeType::Phrase}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            tree->SelectOnly(second);
            DataNode* made = tree->Commands()->NewItem(NodeType::Phrase);
            ASSERT_NE(made, nullptr);
            QLineEdit* edit = description();
            QApplication::setActiveWindow(&w->Window());
            edit->setFocus();
            ASSERT_TRUE(edit->hasFocus());
            edit->selectAll();
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QApplication::sendEvent(edit, &del);
            for (QChar ch : QString::fromLatin1(c.name)) {
                QKeyEvent k(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(edit, &k);
            }
            tree->Tree()->setFocus();
            if (c.made == NodeType::Variable)
                testsupport::onNextModal([](QDialog* d) {
                    auto* box = qobject_cast<QMessageBox*>(d);
                    ASSERT_NE(box, nullptr);
                    box->button(QMessageBox::Yes)->click();
                });
            if (c.made != NodeType::Phrase) {
                ASSERT_TRUE(testsupport::waitFor([&] { return second->NextData() != made; }));
            }
            QApplication::processEvents();
            DataNode* after = second->NextData();
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->DataType(), c.made);
            if (c.made == NodeType::Variable) {
                EXPECT_EQ(static_cast<Variable*>(after)->Value(), 12);
            }
            if (c.made == NodeType::Phrase) {
                EXPECT_EQ(after->Description(), "twelve");
            }
            after->Delete(false);
        }
    }
    phrases.main = nullptr;
    main->SetModified(false);
    f->SetModified(false);
}

TEST_F(RunningProgram, NodeClipboardAndSharingCommandsOnTheRibbonAndInTheTreeMenu)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    std::unique_ptr<QMenu> menu(w->Window().BuildTreePopup());
    for (const auto& [command, action] : {std::pair{"CmdCopy", "CopyNodeAct"}, std::pair{"CmdCut", "CutNodeAct"},
                                           std::pair{"CmdPaste", "PasteNodeAct"}}) {
        SCOPED_TRACE(command);
        auto* a = w->Window().findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(w->Window().Ribbon()->CommandAction(QLatin1String(command)), a);
        EXPECT_TRUE(menu->actions().contains(a));
    }
    auto* sharing = menu->findChild<QMenu*>(QStringLiteral("SharingMenu"));
    ASSERT_NE(sharing, nullptr);
    QStringList names;
    for (QAction* a : sharing->actions()) names << a->objectName();
    EXPECT_EQ(names, (QStringList{"PrivateAllAct", "PrivateGroupAct", "PrivateMeAct", "PermissionsAct"}));
}

TEST_F(RunningProgram, FileCommandsOnTheRibbonInTheTreeMenuAndByKey)
{
    QList<QUrl> opened;
    services.openUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    auto w = make();
    ASSERT_TRUE(w->Start());
    std::unique_ptr<QMenu> menu(w->Window().BuildTreePopup());
    struct Case {
        const char* command;
        const char* action;
        bool inTreeMenu;
    };
    for (const Case& c : {Case{"CmdNew", "NewFileAct", true}, Case{"CmdOpen", "OpenLocalAct", true},
                          Case{"CmdOpenURL", "OpenURLFileAct", true},
                          Case{"CmdOpenDropbox", "OpenDropboxFileAct", true}, Case{"CmdSave", "SaveAct", false},
                          Case{"CmdSaveAs", "SaveAsAct", true}, Case{"CmdReload", "ReloadAct", true},
                          Case{"CmdPassword", "PassAct", true}, Case{"CmdDownload", "DownloadAct", false},
                          Case{"CmdCancelChanges", "CancelAct", false}}) {
        SCOPED_TRACE(c.command);
        auto* a = w->Window().findChild<QAction*>(QLatin1String(c.action));
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text().isEmpty());
        EXPECT_EQ(w->Window().Ribbon()->CommandAction(QLatin1String(c.command)), a);
        auto* button = w->Window().Ribbon()->findChild<QToolButton*>(QLatin1String(c.command));
        ASSERT_NE(button, nullptr) << "a button of the ribbon runs it";
        EXPECT_EQ(button->defaultAction(), a);
        EXPECT_EQ(menu->actions().contains(a), c.inTreeMenu);
    }
    EXPECT_EQ(w->Window().findChild<QAction*>("SaveAct")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    // A window-wide key two actions share would run neither.
    QHash<QKeySequence, QString> owners;
    for (QAction* a : w->Window().findChildren<QAction*>()) {
        if (a->shortcut().isEmpty() || a->shortcutContext() != Qt::WindowShortcut) continue;
        EXPECT_FALSE(owners.contains(a->shortcut()))
            << a->shortcut().toString().toStdString() << ": " << a->objectName().toStdString() << " and "
            << owners.value(a->shortcut()).toStdString();
        owners.insert(a->shortcut(), a->objectName());
    }
    w->Window().findChild<QAction*>("DownloadAct")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().path().endsWith("/phrases.php"));
}

TEST_F(RunningProgram, OpeningTheWindowForEditingChecksTheRemotePhraseFiles)
{
    struct Transfers : store::IRemoteTransfer {
        QStringList asked;
        bool handles(int type) const override { return type == 3; }
        Cancel download(int, const QString& location, double, Done, Progress) override
        {
            asked << location;
            return [] {};
        }
        Cancel upload(int, const QString&, const QByteArray&, double, Done) override { return [] {}; }
    } transfers;
    store::ScopedStoreContext ctx;
    ctx.get().storage.SettingsFolder = dir.path("settings");
    ctx.get().services.transfer = &transfers;
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "team", QString(), false));
    f->SetLocationText(3, "ftp://team:@127.0.0.1:2121/team.wqx");
    f->SetFileLocation(3);
    phrases.main = main.get();
    {
        auto w = make();
        ASSERT_TRUE(w->Start());
        EXPECT_TRUE(transfers.asked.isEmpty());
        w->Window().OpenMain();
        EXPECT_EQ(transfers.asked, QStringList{f->LocationText(3)});
    }
    phrases.main = nullptr;
    f->SetModified(false);
    main->SetModified(false);
    main.reset();
    ctx.get().services.transfer = nullptr;
}

// An end nobody asked for at the screen ("-shutdown", a termination signal)
// while a phrase file's server refuses its upload or never answers: no box,
// the end within a few seconds, the edit kept in the cache copy and a backup
// copy, and the file listed as unsent, so that the next start offers it.
TEST_F(RunningProgram, AnUnaskedEndWaitsOnNoServerAndKeepsTheEditUnsent)
{
    struct Server : store::IRemoteTransfer {
        bool silent = false;
        int cancelled = 0, aborted = 0;
        bool handles(int type) const override { return type == 3; }
        Cancel download(int, const QString&, double, Done, Progress) override { return [] {}; }
        Cancel upload(int, const QString&, const QByteArray&, double, Done done) override
        {
            auto stopped = std::make_shared<bool>(false);
            if (!silent)
                QTimer::singleShot(200, [done, stopped] {
                    if (*stopped)
                        return;
                    store::TransferResult r;
                    r.error = "552 Requested file action aborted: storage full";
                    done(r);
                });
            return [this, stopped] {
                *stopped = true;
                ++cancelled;
            };
        }
        void abortAll() override { ++aborted; }
    };
    const struct {
        const char* name;
        bool silent;
        bool signal;
    } rows[] = {
        {"refused, -shutdown", false, false},
        {"silent, -shutdown", true, false},
        {"refused, SIGTERM", false, true},
        {"silent, SIGTERM", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir here;
        store::ScopedStoreContext ctx;
        ctx.get().storage.SettingsFolder = here.path("settings");
        QStringList boxes;
        ctx.get().ui.ShowError = [&](const QString&, const QString& text) { boxes << text; };
        Server server;
        server.silent = row.silent;
        ctx.get().services.transfer = &server;
        auto main = mainFileWithTeamOnFtp(here.path());
        FileNode* f = main->Files().last();
        f->Add(NodeType::Phrase, "Edited at the end", QString(), true);
        f->SetModified(true);
        filesCloseAsTheProgramsDo(main);
        auto w = make();
        ASSERT_TRUE(w->Start());
        // Where the program keeps them (its own settings folder).
        const QString cache = f->GetCacheFileName();
        QString backupFolder, name, path;
        f->GetBackupNames(backupFolder, name, path, false);
        // The folder keeps the last ten of every run: a new name tells.
        const auto backupsOfTeam = [&] { return QDir(backupFolder).entryList(QDir::Files); };
        const QStringList backupsBefore = backupsOfTeam();
        const QString list = main->FileListPath();
        QElapsedTimer took;
        took.start();
        if (row.signal)
            w->EndUnasked("signal 15");
        else
            w->HandleRequest(icShutdown, QString());
        w->Shutdown();
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_FALSE(main);
        EXPECT_TRUE(boxes.isEmpty()) << qPrintable(boxes.join('\n'));
        EXPECT_TRUE(errorUi.shown.isEmpty()) << qPrintable(errorUi.shown.join('\n'));
        EXPECT_EQ(server.aborted, 1);
        EXPECT_EQ(server.cancelled, row.silent ? 1 : 0);
        QByteArray listed;
        ASSERT_TRUE(ReadWholeFile(list, listed));
        EXPECT_TRUE(listed.contains("<unsent>True</unsent>")) << listed.constData();
        QStringList newBackups = backupsOfTeam();
        newBackups.removeIf([&](const QString& name) { return backupsBefore.contains(name); });
        EXPECT_EQ(newBackups.size(), 1);
        // Made without a text, it stays without one.
        expectFirstItem(cache, "Edited at the end", QString());
        phrases.onClose = nullptr;
        ctx.get().services.transfer = nullptr;
    }
}

// An end nobody asked for while the question how to merge another copy's
// version is up (both copies changed one phrase): the merge takes nothing
// over and asks nothing more, no note or box opens, the end comes within a
// few seconds, and the edit stays in the cache copy with the file listed as
// unsent, so that the next start offers it.
TEST_F(RunningProgram, AnUnaskedEndDuringTheMergeQuestionKeepsTheEditUnsent)
{
    struct Server : store::IRemoteTransfer {
        QByteArray stored;
        double date = 0;
        int uploads = 0;
        bool handles(int type) const override { return type == 3; }
        Cancel download(int, const QString&, double, Done done, Progress) override
        {
            store::TransferResult r;
            r.ok = true;
            r.data = stored;
            r.date = date;
            // Answered as a transfer's thread answers: a posted call.
            QMetaObject::invokeMethod(qApp, [done, r] { done(r); }, Qt::QueuedConnection);
            return [] {};
        }
        Cancel upload(int, const QString&, const QByteArray&, double, Done) override
        {
            ++uploads;
            return [] {};
        }
    };
    // Every reading of the clock a second later, so each change has its own time.
    struct SteppingClock : store::IStoreClock {
        mutable double now = 46000.0;
        double nowUtc() const override { return now += 1.0 / 86400.0; }
    };
    const auto versionOf = [](const QString& path, const char* text) {
        PhraseRoot root("bob", "", "");
        auto* file = static_cast<FileNode*>(root.Add(NodeType::File, "team", QString(), false));
        file->SetLocationText(0, path);
        file->LoadByLocation();
        if (!file->FirstChild())
            file->Add(NodeType::Phrase, "shared", QString(), true);
        static_cast<Phrase*>(file->FirstChild())->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
        file->SetModified(true);
        EXPECT_TRUE(file->AcceptChanges(false, false));
        QByteArray bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes));
        return bytes;
    };
    const struct {
        const char* name;
        bool signal;
    } rows[] = {{"SIGTERM", true}, {"-shutdown", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir here;
        store::ScopedStoreContext ctx;
        SteppingClock clock;
        ctx.get().services.clock = &clock;
        ctx.get().storage.SettingsFolder = here.path("settings");
        QStringList boxes;
        ctx.get().ui.ShowError = [&](const QString&, const QString& text) { boxes << "error:" + text; };
        ctx.get().ui.ShowInfo = [&](const QString&, const QString& text) { boxes << "info:" + text; };
        Server server;
        ctx.get().services.transfer = &server;
        // The version both copies loaded, then the one the other copy stored.
        const QByteArray base = versionOf(here.path("other.wqx"), "base");
        auto main = mainFileWithTeamOnFtp(here.path());
        FileNode* f = main->Files().last();
        server.stored = base;
        server.date = 46000.5;
        f->LoadByLocation();
        ASSERT_TRUE(testsupport::waitFor([&] { return f->FirstChild() != nullptr; }));
        server.stored = versionOf(here.path("other.wqx"), "theirs");
        server.date = 46000.6;
        static_cast<Phrase*>(f->FirstChild())->SetData("mine", {}, {}, nullptr, nullptr, {}, {}, {});
        f->SetModified(true);
        filesCloseAsTheProgramsDo(main);
        auto w = make();
        ASSERT_TRUE(w->Start());
        // The question comes from the main window.
        w->Window();
        ASSERT_TRUE(main->OnAskMerge);
        const QString cache = f->GetCacheFileName();
        const QString list = main->FileListPath();
        // The end comes from the question's own loop, as a signal would.
        bool asked = false;
        QTimer look;
        look.callOnTimeout([&] {
            if (asked || !QApplication::activeModalWidget())
                return;
            asked = true;
            if (row.signal)
                w->EndUnasked("signal 15");
            else
                w->HandleRequest(icShutdown, QString());
        });
        look.start(50);
        ASSERT_TRUE(f->StartFileCheck());
        ASSERT_TRUE(testsupport::waitFor([&] { return asked && !QApplication::activeModalWidget(); }))
            << "asked " << asked << ", a box up " << (QApplication::activeModalWidget() != nullptr);
        QElapsedTimer took;
        took.start();
        w->Shutdown();
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_FALSE(main);
        // Nothing shows afterwards either (a note posted to come later).
        testsupport::waitFor([] { return false; }, 300);
        EXPECT_TRUE(boxes.isEmpty()) << qPrintable(boxes.join('\n'));
        EXPECT_TRUE(errorUi.shown.isEmpty()) << qPrintable(errorUi.shown.join('\n'));
        EXPECT_EQ(server.uploads, 0);
        QByteArray listed;
        ASSERT_TRUE(ReadWholeFile(list, listed));
        EXPECT_TRUE(listed.contains("<unsent>True</unsent>")) << listed.constData();
        expectFirstItem(cache, "shared", "mine");
        phrases.onClose = nullptr;
        ctx.get().services.transfer = nullptr;
        ctx.get().services.clock = nullptr;
        // The loops the end left are the test's to run again.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
}

TEST_F(RunningProgram, AProtectedPhraseFileIsUnlockedThroughThePasswordDialog)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    main->PhraseFolder = dir.path();
    auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "f", QString(), false));
    f->SetLocationText(0, dir.path("f.wqx"));
    ASSERT_TRUE(f->ProcWPDWrite("s3cret", true, false));

    // The user answers each password dialog with the next answer; "" cancels.
    QStringList answers, prompts;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<PasswordDialog*>(top);
            if (!d || !d->isVisible() || answers.isEmpty()) continue;
            prompts << d->PassLbl()->text();
            const QString a = answers.takeFirst();
            if (a.isEmpty()) {
                d->reject();
            } else {
                d->PassEdit()->setText(a);
                d->OKBtn()->click();
            }
        }
    });
    user.start();

    answers = {"wrong", "s3cret"};
    EXPECT_TRUE(f->ProcPWDRead(false));
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[0].startsWith("Please enter the password")) << prompts[0].toStdString();
    EXPECT_TRUE(prompts[1].startsWith("Wrong password")) << prompts[1].toStdString();

    answers = {""};
    EXPECT_FALSE(f->ProcPWDRead(false)) << "Cancel";

    // The store's loader thread asks too: the dialog shows on the main thread.
    answers = {"s3cret"};
    std::atomic<int> fromThread{-1};
    std::unique_ptr<QThread> loader(QThread::create([&] { fromThread = f->ProcPWDRead(false) ? 1 : 0; }));
    loader->start();
    EXPECT_TRUE(testsupport::waitFor([&] { return fromThread >= 0; }));
    loader->wait();
    EXPECT_EQ(fromThread, 1);
    for (const QString& line : log) EXPECT_FALSE(line.contains("s3cret")) << "the log never holds a password";

    // Removing the password asks for it and then works.
    answers = {"s3cret"};
    ASSERT_TRUE(f->ProcPWDRead(false));
    ASSERT_TRUE(f->ProcWPDWrite(QString(), false, false));
    EXPECT_FALSE(f->PassEnabled());

    w->Shutdown();
    EXPECT_FALSE(FileStorageUI().AskPassword) << "no prompt outlives the window";
    f->SetModified(false);
}

TEST_F(RunningProgram, ProgramHotkeysSetInTheirDialogSurviveARestartAndFire)
{
    platform::SimGlobalHotkeys grabs;
    platform::setGlobalHotkeys(&grabs);
    struct Receiver : platform::MessageReceiver {
        Program* w = nullptr;
        void receiveMessage(const platform::Message& m) override
        {
            if (m.msg == hookmsg::WM_HOTKEY) w->ProgramHotkeys().Handle(quint16(m.wParam));
        }
    } receiver;
    platform::MessageQueue queue(&receiver);
    const auto press = [&](char key) {
        const bool grabbed = grabs.press(platform::MOD_CONTROL | platform::MOD_ALT, quint8(key));
        queue.dispatchPending();
        return grabbed;
    };
    // The user opens the dialog, picks a key for one command and answers.
    const auto answerDialog = [](quint16 enDis, bool ok) {
        QTimer::singleShot(0, [=] {
            auto* dlg = qApp->activeModalWidget() ? qobject_cast<ProgramHotkeysDialog*>(qApp->activeModalWidget())
                                                  : nullptr;
            ASSERT_NE(dlg, nullptr);
            dlg->Edit(ProgramHotkeyActions::EnDis)->SetHotkey(enDis);
            ok ? dlg->accept() : dlg->reject();
        });
    };
    const quint16 ctrlAltE = KeyToExShortcut('E', ShiftState(ssCtrl | ssAlt), false);
    const quint16 ctrlAltQ = KeyToExShortcut('Q', ShiftState(ssCtrl | ssAlt), false);

    auto w = make();
    receiver.w = w.get();
    w->SetHotkeyQueue(&queue);
    ASSERT_TRUE(w->Start());
    EXPECT_TRUE(grabs.grabs.isEmpty()) << "none at the first start";
    answerDialog(ctrlAltE, true);
    ASSERT_TRUE(w->Window().ProgramHotkeysActExecute());
    EXPECT_TRUE(press('E')) << "registered at once";
    EXPECT_TRUE(w->IsProgramDisabled());
    press('E');
    EXPECT_FALSE(w->IsProgramDisabled());
    answerDialog(ctrlAltQ, false);
    EXPECT_FALSE(w->Window().ProgramHotkeysActExecute());
    EXPECT_EQ(w->Options().EnDisHotkey, ctrlAltE) << "Cancel keeps the key";
    EXPECT_FALSE(press('Q'));
    w->Shutdown();
    EXPECT_TRUE(grabs.grabs.isEmpty());

    auto again = make();
    receiver.w = again.get();
    again->SetHotkeyQueue(&queue);
    ASSERT_TRUE(again->Start());
    EXPECT_EQ(again->Options().EnDisHotkey, ctrlAltE) << "read from config.xml";
    EXPECT_TRUE(press('E'));
    EXPECT_TRUE(again->IsProgramDisabled());
    again->Shutdown();
    platform::setGlobalHotkeys(nullptr);
}

// Downloads that answer at once with the given bytes, reached over https.
struct InstantDownload : store::IRemoteTransfer {
    QByteArray bytes;
    bool handles(int type) const override { return type == 2; }
    Cancel download(int, const QString&, double, Done done, Progress) override
    {
        store::TransferResult r;
        r.ok = true;
        r.data = bytes;
        r.date = 46000;
        r.protocol = QStringLiteral("HTTPS");
        done(r);
        return [] {};
    }
    Cancel upload(int, const QString&, const QByteArray&, double, Done done) override
    {
        done(store::TransferResult{});
        return [] {};
    }
};

TEST_F(RunningProgram, AWebFileSaysItIsReadOnlyAndHowItWasReached)
{
    store::ScopedStoreContext ctx;
    ctx.get().storage.SettingsFolder = dir.path("settings");
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    main->PhraseFolder = dir.path();
    auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, "Team replies", QString(), false));
    // The file as the web server has it: written here first.
    f->SetLocationText(0, dir.path("team.wqx"));
    static_cast<ContainerNode*>(f)->Add(NodeType::Phrase, "Greeting", QString(), true);
    ASSERT_TRUE(f->AcceptChanges(false, false));
    QFile written(dir.path("team.wqx"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    InstantDownload web;
    web.bytes = written.readAll();
    ctx.get().services.transfer = &web;
    f->SetLocationText(2, "https://files.example/team/team.wqx");
    f->SetFileLocation(2);
    f->LoadByLocation();
    // The answer is read and checked beside the event loop.
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 10000));
    ASSERT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    ASSERT_TRUE(f->IsReadOnly());

    phrases.main = main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    w->Window().SetStatusText(QString());
    w->Window().TreePanel()->SelectOnly(f);
    const QString status = w->Window().StatusBarText();
    EXPECT_TRUE(status.contains("https://files.example/team/team.wqx")) << status.toStdString();
    EXPECT_TRUE(status.contains("read-only")) << status.toStdString();
    EXPECT_TRUE(status.contains("HTTPS")) << status.toStdString();
    // For a look at the window.
    if (!testsupport::screenshotDir().isEmpty()) {
        w->Window().show();
        w->Window().UpdateStatusBar();
        QApplication::processEvents();
        testsupport::screenshot(&w->Window(), "web-file-read-only");
    }
    w->Shutdown();
    phrases.main = nullptr;
    ctx.get().services.transfer = nullptr;
    for (FileNode* file : main->Files()) file->SetModified(false);
}

// The status bar's moving sign runs while anything loads or saves, one step
// every half second round twenty steps; a load beginning or ending brings
// the tree back from the list view.
TEST_F(RunningProgram, TheStatusBarSignMovesWhileFilesLoadOrSave)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    MainWindow& window = w->Window();
    SaveProgress* sign = window.SaveProgressSign();
    ASSERT_NE(sign, nullptr);
    EXPECT_FALSE(sign->Running());
    window.TreePanel()->SetMode(PhraseTreePanel::tvmList);
    window.SetLoadCount(1);
    EXPECT_TRUE(sign->Running());
    EXPECT_FALSE(sign->isHidden());
    EXPECT_EQ(window.TreePanel()->Mode(), PhraseTreePanel::tvmNormal);
    EXPECT_EQ(sign->Step(), 1);
    ASSERT_TRUE(testsupport::waitFor([&] { return sign->Step() == 2; }, 3000)) << "the timer moves it";
    for (int i = 0; i < 19; ++i) sign->Advance();
    EXPECT_EQ(sign->Step(), 1) << "twenty wraps to one";
    // A save while the load goes on keeps it moving; the last end stops it.
    window.SetSaveCount(1);
    window.SetLoadCount(0);
    EXPECT_TRUE(sign->Running());
    window.SetSaveCount(0);
    EXPECT_FALSE(sign->Running());
    EXPECT_TRUE(sign->isHidden());
    w->Shutdown();
}

// A store for the window to show, its phrase files in the test's folder;
// nothing is saved when it goes.
struct ShownStore {
    explicit ShownStore(testsupport::TempDir& d) : dir(d)
    {
        ctx.get().storage.SettingsFolder = dir.path("settings");
        main->PhraseFolder = dir.path();
    }
    ~ShownStore()
    {
        for (FileNode* file : main->Files()) file->SetModified(false);
    }
    PhraseFile* add(const char* name)
    {
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, name, QString(), false));
        f->SetLocationText(0, dir.path(QString(name) + ".wqx"));
        return f;
    }
    testsupport::TempDir& dir;
    store::ScopedStoreContext ctx;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("ann", "", "");
};

// Any question on the way (duplicates, risky phrases) is answered No.
struct AnswerNo {
    AnswerNo()
    {
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
        timer.start(20);
    }
    void stop() { timer.stop(); }
    QTimer timer;
};

QString texterFixture()
{
    return qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/import/phrases.texter");
}

TEST_F(RunningProgram, TheTreeDrawsEachFilesStateOverItsIcon)
{
    ShownStore shown(dir);
    auto add = [&](const char* name) { return shown.add(name); };
    PhraseFile* plain = add("Replies");
    auto* letters = static_cast<ContainerNode*>(plain->Add(NodeType::Folder, "Letters", QString(), true));
    letters->Add(NodeType::Phrase, "Greeting", QString(), true);
    plain->Add(NodeType::Phrase, "Address", QString(), true);
    PhraseFile* readOnly = add("Team replies");
    readOnly->Add(NodeType::Phrase, "Hours", QString(), true);
    readOnly->SetReadOnly(true);
    PhraseFile* inactive = add("Old replies");
    inactive->SetActive(false);
    PhraseFile* locked = add("Private");
    ASSERT_TRUE(locked->ProcWPDWrite("secret", false, true));

    phrases.main = shown.main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    PhraseTreePanel* tree = w->Window().TreePanel();
    tree->Expand(plain);
    tree->Expand(letters);
    tree->Expand(readOnly);
    // Each state gives its own picture, at both scales.
    for (qreal scale : {1.0, 2.0}) {
        QList<QImage> seen;
        for (DataNode* f : QList<DataNode*>{plain, readOnly, inactive, locked}) {
            const QIcon icon = tree->Model()->indexOf(f).data(Qt::DecorationRole).value<QIcon>();
            ASSERT_FALSE(icon.isNull()) << f->Description().toStdString();
            const QImage img = icon.pixmap(QSize(16, 16), scale).toImage();
            EXPECT_EQ(img.width(), int(16 * scale));
            EXPECT_FALSE(seen.contains(img)) << f->Description().toStdString();
            seen << img;
        }
    }
    // For a look at the window.
    if (!testsupport::screenshotDir().isEmpty()) {
        w->Window().resize(w->Window().Limits().DefaultWidth, w->Window().Limits().DefaultHeight);
        w->Window().show();
        tree->SelectOnly(letters);
        QApplication::processEvents();
        testsupport::screenshot(&w->Window(), "file-states");
    }
    w->Shutdown();
    phrases.main = nullptr;
}

TEST_F(RunningProgram, TheRibbonsImportMenuOpensThePhraseFileImport)
{
    ShownStore shown(dir);
    PhraseFile* f = shown.add("Replies");
    phrases.main = shown.main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    w->Window().show();
    w->Window().TreePanel()->SelectOnly(f);
    auto* button = w->Window().Ribbon()->findChild<QToolButton*>("CmdImport");
    ASSERT_NE(button, nullptr);
    // The user opens the button's menu and takes its first entry by key.
    QString filter;
    bool menuSeen = false;
    QTimer::singleShot(0, [&] {
        testsupport::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menuSeen = true;
        EXPECT_EQ(menu->actions().first()->text(), MwText(6523));
        onNextModal([&](QDialog* d) {
            if (auto* fd = qobject_cast<QFileDialog*>(d)) filter = fd->selectedNameFilter();
            d->reject();
        });
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(menu, &press);
        }
    });
    button->click();
    EXPECT_TRUE(menuSeen);
    EXPECT_TRUE(testsupport::waitFor([&] { return !filter.isEmpty(); }, 5000));
    EXPECT_TRUE(filter.contains("*.wqx")) << filter.toStdString();
    w->Shutdown();
    phrases.main = nullptr;
}

// An import shows a balloon beside the folder it landed in, pointing at
// that row, while the window is in front; with the window hidden there is
// no row to point at and nothing shows.
TEST_F(RunningProgram, ImportedPhrasesAreShownByABalloonBesideTheirRow)
{
    ShownStore shown(dir);
    PhraseFile* f = shown.add("Replies");
    phrases.main = shown.main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    PhraseTreePanel* tree = w->Window().TreePanel();
    AnswerNo user;
    // A list whose phrases hold no macro to confirm: no question comes
    // between the import and its balloon.
    const QString texter = qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/import/glossary.glo");
    auto importedFolders = [&] { return f->Count(); };
    const int before = importedFolders();
    Q_EMIT tree->importFiles({texter}, f);
    ASSERT_TRUE(testsupport::waitFor([&] { return importedFolders() > before; }));
    EXPECT_EQ(CurrentBubble(), nullptr) << "no balloon for a hidden window";

    w->Window().show();
    w->Window().activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return w->Window().isActiveWindow(); }));
    Q_EMIT tree->importFiles({texter}, f);
    ASSERT_TRUE(testsupport::waitFor([] { return CurrentBubble() != nullptr; }));
    auto* bubble = qobject_cast<BubbleHelpDialog*>(CurrentBubble());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->MsgLbl()->text(), MwText(2211));
    auto* landed = static_cast<DataNode*>(tree->FocusedItem());
    ASSERT_NE(landed, nullptr);
    EXPECT_NE(landed, f);
    const QRect row = tree->NodeScreenRect(landed);
    ASSERT_FALSE(row.isEmpty());
    // The balloon stands just above or below the row and overlaps it sideways.
    const QRect b = bubble->frameGeometry();
    EXPECT_TRUE(b.bottom() <= row.top() + 2 || b.top() >= row.bottom() - 2) << "balloon over the row";
    EXPECT_LE(qMin(qAbs(b.bottom() - row.top()), qAbs(b.top() - row.bottom())), 4);
    EXPECT_TRUE(b.left() < row.right() && b.right() > row.left());
    // For a look at the balloon on a real desktop.
    if (const QString path = testsupport::screenshotPath("import-balloon"); !path.isEmpty()) {
        testsupport::waitFor([&] { return bubble->isVisible(); });
        QApplication::processEvents();
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    }
    user.stop();
    CloseBubble();
    w->Shutdown();
    phrases.main = nullptr;
}

// A file imported from outside while the window is hidden: a balloon says
// so, and its click opens the window on the imported folder with the
// bubble beside its row. In front, the window shows the folder itself.
TEST_F(RunningProgram, ImportFromOutsideIsToldByABalloonThatLeadsToTheFolder)
{
    ShownStore shown(dir);
    PhraseFile* f = shown.add("Replies");
    phrases.main = shown.main.get();
    auto w = make();
    ASSERT_TRUE(w->Start());
    AnswerNo user;
    const QString texter = texterFixture();
    tray.balloons.clear();
    QString error;
    ASSERT_TRUE(w->Window().ImportFile(texter, &error)) << qPrintable(error);
    ASSERT_EQ(tray.kinds, QList<int>{18});
    EXPECT_EQ(tray.balloons.last(), MwText(847).arg("phrases.texter"));
    PhraseTreePanel* tree = w->Window().TreePanel();
    DataNode* landed = tree->LastSelected();
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(landed->ParentData(), f);

    w->Window().OpenOnLastSelected();
    EXPECT_TRUE(w->Window().isVisible());
    EXPECT_EQ(tree->LastSelected(), landed);
    EXPECT_TRUE(log.contains("Window opened on: " + landed->Description())) << qPrintable(log.join('\n'));
    ASSERT_TRUE(testsupport::waitFor([] { return CurrentBubble() != nullptr; }));
    auto* bubble = qobject_cast<BubbleHelpDialog*>(CurrentBubble());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->MsgLbl()->text(), MwText(2211));
    CloseBubble();

    // With the window in front there is no balloon.
    ASSERT_TRUE(w->Window().ImportFile(texter, &error));
    EXPECT_EQ(tray.kinds, QList<int>{18});
    user.stop();
    w->Shutdown();
    phrases.main = nullptr;
}

// The macro group's further commands show once a macro was put in through
// the ribbon, at once and at the next start (config.xml's MacroUsed).
TEST_F(RunningProgram, MacroGroupGrowsOnceAMacroWasUsed)
{
    {
        auto w = make();
        ASSERT_TRUE(w->Start());
        EXPECT_FALSE(w->Window().Ribbon()->MacroUsed());
        w->Window().MacroInsert()->macroUsed();
        EXPECT_TRUE(w->Config().MacroUsed);
        EXPECT_TRUE(w->Window().Ribbon()->MacroUsed());
        EXPECT_FALSE(w->Window().Ribbon()->findChild<QToolButton*>("CmdCalendar")->isHidden());
        w->Shutdown();
    }
    auto again = make();
    ASSERT_TRUE(again->Start());
    EXPECT_TRUE(again->Window().Ribbon()->MacroUsed());
    again->Shutdown();
}

// A box that only tells, such as the one saying why a macro stopped, closes
// with Return as the user's OK.
TEST(OptionalDialog, ABoxThatOnlyTellsClosesWithReturn)
{
    AppTranslator().SetSource(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/lang/english.lng");
    OptionalDialogFlags().ResetAll();
    onNextModal([](QDialog* d) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d->focusWidget() ? d->focusWidget() : d, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d->focusWidget() ? d->focusWidget() : d, &release);
        if (d->isVisible())
            d->reject();
    });
    EXPECT_EQ(ShowOptionalDialogText(nullptr, 3, QStringLiteral("The file cannot be inserted.")), mrOk);
    OptionalDialogFlags().ResetAll();
}

TEST(OptionalDialog, TickedBoxIsStoredOnlyForAnAnswerThatGoesOn)
{
    AppTranslator().SetSource(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/lang/english.lng");
    testsupport::TempDir dir;
    const QString config = dir.path() + "/config.xml";
    IniDialogSettings settings(config);
    OptionalDialogFlags().ResetAll();
    OptionalDialogFlags().Attach(&settings);

    // Ticked and answered No: the deletion is cancelled and the question stays.
    onNextModal([](QDialog* d) {
        auto* dlg = qobject_cast<CheckBoxMessageDialog*>(d);
        dlg->CheckBox()->setChecked(true);
        dlg->Button(dbNo)->click();
    });
    EXPECT_EQ(ShowOptionalDialog(odDelete), mrNo);
    EXPECT_TRUE(CanShowDialog(odDelete));
    EXPECT_EQ(ReadKey(config, "ShowDeleteDlg"), "<missing>");

    // Ticked and answered Yes: switched off and written to the file.
    onNextModal([](QDialog* d) {
        auto* dlg = qobject_cast<CheckBoxMessageDialog*>(d);
        EXPECT_FALSE(dlg->CheckBox()->isChecked());
        EXPECT_FALSE(dlg->MessageLbl()->text().isEmpty());
        dlg->CheckBox()->setChecked(true);
        dlg->Button(dbYes)->click();
    });
    EXPECT_EQ(ShowOptionalDialog(odDelete), mrYes);
    EXPECT_FALSE(CanShowDialog(odDelete));
    EXPECT_EQ(ShowOptionalDialog(odDelete), 0);
    const QString stored = ReadKey(config, "ShowDeleteDlg");
    EXPECT_TRUE(stored == "0" || stored.compare("false", Qt::CaseInsensitive) == 0) << stored.toStdString();

    // A second program start reads it back.
    OptionalDialogFlags().ResetAll();
    IniDialogSettings again(config);
    OptionalDialogFlags().Attach(&again);
    EXPECT_FALSE(CanShowDialog(odDelete));
    OptionalDialogFlags().Attach(nullptr);
    OptionalDialogFlags().ResetAll();
    EXPECT_FALSE(DialogShowing());
}

// The cursor popup's item keys and its position menu: the entry of the current mode checked,
// "Revert to default size" only while the size differs from 400 × 20; a
// choice goes to the popup and to the owner; a move is kept only on Yes.
TEST(CursorPopupPosition, MenuChoicesAndTheMoveQuestion)
{
    struct Case {
        int mode, width, items;
        int checked;
        bool revert;
    };
    const Case cases[] = {
        {0, 800, 0, 0, true}, {2, 400, 20, 2, false}, {5, 400, 19, 4, true}, {3, 401, 20, 3, true},
    };
    for (const Case& c : cases) {
        const auto s = CursorPopupPosition::StateFor(c.mode, c.width, c.items);
        EXPECT_EQ(s.checked, c.checked) << c.mode;
        EXPECT_EQ(s.modes.back() == -1, c.revert) << c.width << "x" << c.items;
        EXPECT_EQ(s.texts.first(), MwText(7700));
    }

    ExPopupMenu popup;
    auto* entry = new ExMenuItem();
    entry->SetCaption(0, "Phrase");
    popup.Items()->Add(entry);
    CursorPopupPosition position(popup);

    // The item keys as they read in the menu: a keypad digit as the keypad's.
    popup.StaticHotkeyName = [](ExShortcut k) { return PopupItemKeyText(k); };
    for (const ExShortcut k : {ExShortcut(97), ExShortcut('1'), ExShortcut(112)})
        popup.AddStaticHotkey(k);
    EXPECT_EQ(popup.StaticHotkeyText(0), "Keypad 1");
    EXPECT_EQ(popup.StaticHotkeyText(1), "1");
    EXPECT_EQ(popup.StaticHotkeyText(2), "F1");
    EXPECT_EQ(popup.StaticKeyTextLength(), 8);
    int changed = 0;
    bool answer = false;
    position.OnChanged = [&] { ++changed; };
    position.AskYesNo = [&](const QString&, const QString&) { return answer; };
    popup.Popup({300, 200}, 0, psmNormal);
    position.Choose(CursorPopupPosition::Above);
    EXPECT_EQ(popup.PopupPositionMode, 2);
    position.Choose(CursorPopupPosition::Fixed); // where it opened this time
    EXPECT_EQ(popup.PopupFixed, QPoint(300, 200));
    position.Choose(-1);
    EXPECT_EQ(popup.MaxPopupWidth(), 400);
    EXPECT_EQ(popup.MaxItems, 20);
    EXPECT_EQ(changed, 3);

    popup.PopupPosition = QPoint(50, 60);
    position.Moved(); // No: only remembered
    EXPECT_EQ(popup.PopupPositionMode, 5);
    EXPECT_EQ(popup.PopupFixed, QPoint(300, 200));
    EXPECT_EQ(position.RememberedRect(), QRect(50, 60, 0, 0));
    answer = true;
    position.Moved();
    EXPECT_EQ(popup.PopupFixed, QPoint(50, 60));
    EXPECT_EQ(changed, 4);

    // Any button but the left on the popup opens the menu.
    bool handled = false;
    popup.OnMouse(entry, 1, 0, QPoint(310, 210), handled);
    EXPECT_FALSE(handled);
    popup.OnMouse(entry, 2, 0, QPoint(310, 210), handled);
    EXPECT_TRUE(handled);
    QMenu* menu = nullptr;
    EXPECT_TRUE(testsupport::waitFor([&] { return (menu = QApplication::activePopupWidget() ? qobject_cast<QMenu*>(QApplication::activePopupWidget()) : nullptr); }, 2000));
    if (menu) {
        EXPECT_EQ(menu->objectName(), "CursorPosPopup");
        menu->close();
    }
}

// An exception that escaped an event handler is logged, not shown; while
// the program closes only with "-allerrors". "-nohints" keeps every tool
// tip away.
TEST_F(RunningProgram, UnexpectedErrorsAndHintsFollowTheirSwitches)
{
    struct Case {
        QStringList args;
        bool closing;
        bool logged;
        bool toolTips;
    } cases[] = {
        {{}, false, true, true},
        {{}, true, false, true},
        {{"-allerrors"}, true, true, true},
        {{"-nohints"}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ') + (c.closing ? " closing" : "")));
        log.clear();
        auto w = make(c.args);
        ASSERT_TRUE(w->BeginStart());
        if (c.closing)
            w->ExitProgram();
        w->UnexpectedError("boom");
        EXPECT_EQ(log.contains("Unexpected Error: boom"), c.logged) << qPrintable(log.join('\n'));

        struct TipCounter : QWidget {
            int tips = 0;
            bool event(QEvent* e) override
            {
                if (e->type() == QEvent::ToolTip)
                    ++tips;
                return QWidget::event(e);
            }
        } widget;
        QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        QApplication::sendEvent(&widget, &tip);
        EXPECT_EQ(widget.tips > 0, c.toolTips);
    }
}

// A portable program tells once that it runs portable (optional dialog 14)
// and, when its drive goes away, saves nothing any more.
TEST_F(RunningProgram, APortableProgramStopsSavingWhenItsDriveGoes)
{
    folders.DoPortable = true;
    folders.ExeFolder = dir.path("stick") + "/";
    QDir().mkpath(folders.ExeFolder);
    QStringList notices;
    testsupport::onNextModal([&](QDialog* d) {
        notices << d->windowTitle();
        d->reject();
    });
    auto w = make();
    ASSERT_TRUE(w->Start());
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(FileStorageSettings().SavingDisabled);
    ASSERT_TRUE(QDir(folders.ExeFolder).removeRecursively());
    EXPECT_TRUE(testsupport::waitFor([&] { return w->DriveRemoved(); }, 5000));
    EXPECT_TRUE(FileStorageSettings().SavingDisabled);
    EXPECT_FALSE(w->SaveConfig());
    FileStorageSettings().SavingDisabled = false;
}

// The event sounds come from config.xml: a switched-on event plays its
// file, or the warning sound when the file is missing; a switched-off one
// stays silent. They are written back as read.
TEST_F(RunningProgram, EventSoundsFollowConfigXml)
{
    const QString wav = dir.path("ding.wav");
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    MainConfig c;
    c.SoundOn = {true, true, false, false, false};
    c.SoundFiles[0] = wav;
    c.SoundFiles[1] = dir.path("missing.wav");
    c.SoundFiles[2] = wav;
    ASSERT_TRUE(SaveConfigFile(folders.ConfigFile(), c, nullptr));
    auto w = make();
    ASSERT_TRUE(w->Start());
    std::vector<std::pair<int, EventSoundPlayer::Outcome>> played;
    w->EventSounds().OnPlayed = [&](int i, EventSoundPlayer::Outcome o) { played.emplace_back(i, o); };
    for (int i : {0, 1, 2, 7})
        w->PlayEventSound(i);
    using P = std::pair<int, EventSoundPlayer::Outcome>;
    EXPECT_EQ(played, (std::vector<P>{{0, EventSoundPlayer::PlayFile}, {1, EventSoundPlayer::WarningSound},
                                      {2, EventSoundPlayer::Silent}, {7, EventSoundPlayer::Silent}}));
    w->Shutdown();
    const MainConfig back = LoadConfigFile(folders.ConfigFile(), MainConfig(), QRect(), QRect(), WindowLimits());
    EXPECT_EQ(back.SoundOn, c.SoundOn);
    EXPECT_EQ(back.SoundFiles, c.SoundFiles);
}

// Without config.xml the window, made when first needed, opens at its own
// first size: wide enough for its ribbon (or the screen).
TEST_F(RunningProgram, AFirstStartOpensTheWindowAtItsOwnFirstSize)
{
    auto w = make();
    ASSERT_TRUE(w->Start());
    ASSERT_EQ(w->MadeWindow(), nullptr) << "the window waits for its first use";
    MainWindow& window = w->Window();
    EXPECT_EQ(window.width(), window.Limits().DefaultWidth);
    EXPECT_GE(window.width(), 760);
    w->Shutdown();
}

// Shift with a click on the tray icon opens the window for editing, but not
// while every phrase file is read-only.
TEST_F(RunningProgram, ShiftClickOnTheTrayOpensTheWindowUnlessAllFilesAreReadOnly)
{
    store::ScopedStoreContext ctx;
    ctx.get().storage.SettingsFolder = dir.path("settings");
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        auto main = std::make_unique<PhraseRoot>("ann", "", "");
        auto* f = static_cast<FileNode*>(main->Add(NodeType::File, "mine", QString(), false));
        phrases.main = main.get();
        {
            auto w = make();
            ASSERT_TRUE(w->Start());
            f->SetReadOnly(readOnly);
            // Without a tray the window may already show as the program's face.
            if (MainWindow* made = w->MadeWindow())
                made->hide();
            w->TrayClicked(false, true);
            EXPECT_EQ(w->MadeWindow() && w->MadeWindow()->isVisible(), !readOnly);
            w->Window().hide();
            w->Shutdown();
        }
        phrases.main = nullptr;
    }
}
