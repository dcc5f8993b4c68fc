// The import commands and dialogs of the main window under the offscreen
// platform: which folder a command imports into, one password prompt per
// file, the wizard's order, and the wizard and confirmation dialogs.
#include "mainwindow/import/ImportCommandGroup.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/import/ImportUI.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "components/WaitWindow.h"
#include "mainwindow/Texts.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Passwords.h"
#include "store/AccessLists.h"
#include "store/Phrase.h"
#include "tests/importexport/OfficeAutoTextFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Screenshots.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QLabel>
#include <QTimer>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QString fixture(const char* name)
{
    return qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/tests/fixtures/import/") + QString::fromUtf8(name);
}

using testsupport::screenshot;

struct RecordingUI : importformats::IImportUI {
    QStringList calls;
    QString password;
    bool AskPassword(const QString&, bool, QString& p) override
    {
        calls << QStringLiteral("password");
        p = password;
        return true;
    }
    void ShowImportError(const QString& t) override { calls << QStringLiteral("error ") + t; }
    void ShowNewerVersion(const QString&) override { calls << QStringLiteral("newer"); }
    void ShowAlreadyOpen(const QString&) override { calls << QStringLiteral("open"); }
    bool removeDuplicates = false;
    bool AskRemoveDuplicates() override
    {
        calls << QStringLiteral("duplicates?");
        return removeDuplicates;
    }
    bool ConfirmRiskyPhrases(const QList<Phrase*>&) override { return true; }
    void NothingImported(const QString& f, int removed) override
    {
        calls << QStringLiteral("nothing from %1%2").arg(QFileInfo(f).fileName(), removed ? QStringLiteral(" (%1 removed)").arg(removed) : QString());
    }
    void ShowTidied(int removed, const QStringList& given) override
    {
        calls << QStringLiteral("tidied %1: %2").arg(removed).arg(given.join(QStringLiteral(", ")));
    }
    QStringList logged;
    void Log(const QString& t, int) override { logged << t; }
    void ShowImported(ContainerNode* f, bool silent) override
    {
        calls << QStringLiteral("imported ") + f->Description() + (silent ? QStringLiteral(" silently") : QString());
    }
};

struct Commands : ::testing::Test {
    PhraseRoot main{QStringLiteral("tester"), QString(), QString()};
    PhraseFile* file = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("mine"), QString(), false));
    DataNode* focused = nullptr;
    RecordingUI ui;
    QStringList asked; // dialog requests: "extension preset"
    QString chosen;
    QStringList busy;
    QWidget window;
    std::unique_ptr<ImportCommandGroup> commands;
    testsupport::TempDir dir;

    void SetUp() override
    {
        ImportCommandGroup::Hooks h;
        h.focused = [this] { return focused; };
        h.mainFile = [this] { return &main; };
        h.topFolder = [this] { return file; };
        h.setBusy = [this](bool b) { busy << (b ? QStringLiteral("off") : QStringLiteral("on")); };
        h.ui = &ui;
        h.chooseFile = [this](const QString&, const QString&, const QString& ext, const QString&) {
            asked << ext;
            return chosen;
        };
        h.findSources = [] { return QList<ImportSource>{}; };
        commands = std::make_unique<ImportCommandGroup>(&window, std::move(h));
    }
    QStringList children(ContainerNode* f) const
    {
        QStringList out;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) out << c->Description();
        return out;
    }
};

} // namespace

TEST_F(Commands, FileCommandsImportIntoTheFocusedItemsFolder)
{
    auto* work = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("Work"), QString(), true));
    focused = work->Add(NodeType::Phrase, QStringLiteral("note"), QString(), true);

    // Nothing focused: no dialog, no import.
    DataNode* keep = focused;
    focused = nullptr;
    commands->Action(QStringLiteral("ImportAHKAct"))->trigger();
    EXPECT_TRUE(asked.isEmpty());

    focused = keep;
    chosen = fixture("hotstrings.ahk");
    commands->Action(QStringLiteral("ImportAHKAct"))->trigger();
    EXPECT_EQ(asked, QStringList{"ahk"});
    EXPECT_EQ(children(work), (QStringList{"note", "hotstrings"}));
    EXPECT_EQ(ui.calls, QStringList{"imported hotstrings"});
    // The script's folder is the importing user's alone, its autotexts on.
    auto* landed = static_cast<ContainerNode*>(work->LastChild());
    ASSERT_TRUE(landed->FirstChild() && landed->FirstChild()->IsContainer());
    auto* scriptFolder = static_cast<ContainerNode*>(landed->FirstChild());
    EXPECT_EQ(scriptFolder->Permissions()->ReadUsers(), QStringLiteral("tester"));
    EXPECT_EQ(scriptFolder->Permissions()->WriteUsers(), QStringLiteral("tester"));
    EXPECT_TRUE(scriptFolder->AutotextActive());
    EXPECT_EQ(busy, (QStringList{"off", "on"}));

    // A cancelled dialog imports nothing.
    chosen.clear();
    commands->Action(QStringLiteral("GhostAct"))->trigger();
    EXPECT_EQ(children(work).size(), 2);
    EXPECT_FALSE(commands->Action(QStringLiteral("ImportDAAct"))->isVisible());
    EXPECT_FALSE(commands->Action(QStringLiteral("ImpWizAct"))->isVisible()); // no sources found
    // Every command is reachable from the Import button's menu, which is an
    // action of its own: its phrase-file entry imports instead of opening
    // the same menu again.
    auto* menuAct = window.findChild<QAction*>(QStringLiteral("ImportMenuAct"));
    ASSERT_NE(menuAct, nullptr);
    QMenu* menu = menuAct->menu();
    ASSERT_NE(menu, nullptr);
    for (QAction* a : commands->Actions()) {
        EXPECT_TRUE(menu->actions().contains(a)) << a->objectName().toStdString();
        EXPECT_EQ(a->menu(), nullptr) << a->objectName().toStdString();
    }
    asked.clear();
    chosen.clear();
    menu->actions().first()->trigger();
    EXPECT_EQ(asked, QStringList{"wqx"}) << "the menu's first entry asks for a phrase file";
    // The button follows the phrase-file import's state.
    commands->Action(QStringLiteral("ImportAct"))->setEnabled(false);
    EXPECT_FALSE(menuAct->isEnabled());
    commands->Action(QStringLiteral("ImportAct"))->setEnabled(true);
    EXPECT_TRUE(menuAct->isEnabled());
}

TEST_F(Commands, OwnFileWithPasswordAsksOnceAndFollowsItsHeader)
{
    PhraseFile src(nullptr, nullptr, nullptr, QStringLiteral("src"), QString());
    auto* p = static_cast<Phrase*>(src.Add(NodeType::Phrase, QStringLiteral("Hi"), QString(), true));
    p->SetData(QStringLiteral("hello"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    PasswordRecord rec;
    rec.Pwd = MakePasswordVerifier(QStringLiteral("right"), 1000);
    auto z = ZipContainer::Create(FormatKeys().PackagePassword);
    z->SetComment("2.6.0\r\n2.6.0\r\n0\r\n-1\r\n0\r\n0"); // silent
    z->AddMember(QStringLiteral("pwd.xml"), BuildPwdXml(rec));
    z->AddMember(QStringLiteral("phrases.wqx"), src.BuildPhraseXML());
    ASSERT_TRUE(dir.write(QStringLiteral("locked.WQX"), z->Finish()));

    ui.password = QStringLiteral("right");
    const importformats::ImportResult r = commands->ImportInto(dir.path(QStringLiteral("locked.WQX")), file, true);
    ASSERT_TRUE(r.imported);
    EXPECT_EQ(ui.calls, (QStringList{"password", "imported locked silently"}));
    EXPECT_EQ(children(r.created), QStringList{"Hi"});
}

TEST_F(Commands, OutsideRequestsAndTheWizardImportAtTheTopLevel)
{
    QString error;
    EXPECT_FALSE(commands->ImportRequestFile(dir.path(QStringLiteral("missing.ahk")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(commands->ImportRequestFile(fixture("phrases.texter"), &error));
    // The wizard takes its files from the last to the first, silently.
    commands->WizardImport({fixture("glossary.glo"), QString(), fixture("letters.gtx")}, false);
    EXPECT_EQ(children(file), (QStringList{"Everyday", "letters", "glossary"}));
    EXPECT_EQ(ui.calls.mid(1), (QStringList{"imported letters silently", "imported glossary silently"}));
}

// A file whose first bytes choose a reader that then refuses it: the
// running program's check hands it on, and the import, which read it on its
// worker, says so in the words a second start says it in, naming the file
// before the reader's words, in its box and in the log. Nothing lands.
TEST_F(Commands, AFileItsReaderRefusesIsNamedInTheImportsBox)
{
    ASSERT_TRUE(dir.write(QStringLiteral("junk.dat"), QByteArray("\x01\x02\x03junk", 7)));
    ASSERT_TRUE(dir.write(QStringLiteral("cut.dat"),
                          QByteArray("<?xml version=\"1.0\"?><DirectAccess><Item><Name>brb</Name><Text>be ri")));
    for (const char* name : {"junk.dat", "cut.dat"}) {
        SCOPED_TRACE(name);
        ui.calls.clear();
        ui.logged.clear();
        const QString path = dir.path(QLatin1String(name));
        EXPECT_EQ(ImportProblem(path, ImportCheck::FirstBytes), QString());
        const importformats::ImportOutcome read = importformats::ReadImportFile(path, ui);
        ASSERT_EQ(read.status, importformats::ImportOutcome::Status::Refused);
        const QString said = ImportRefusal(path, read.message);
        EXPECT_TRUE(said.contains(QLatin1String(name) + MwText(8303).section(QStringLiteral("%s"), 1)))
            << qPrintable(said);
        EXPECT_EQ(ImportProblem(path, ImportCheck::WholeFile), said);
        QString error;
        EXPECT_TRUE(commands->ImportRequestFile(path, &error));
        EXPECT_EQ(ui.calls, QStringList{QStringLiteral("error ") + said});
        EXPECT_TRUE(ui.logged.contains(QStringLiteral("Import refused: ") + said)) << qPrintable(ui.logged.join("\n"));
        EXPECT_EQ(file->Count(), 0);
    }
}

// An import never lands in a special file, whose items a start may clear:
// from the clipboard history, a folder in it, the store's root or a
// TextExpander file every road (the commands, a drop, a request, the
// wizard) goes to the main phrase file; from an ordinary folder it lands
// there. A request whose top folder is a special file has nowhere to go.
TEST_F(Commands, ImportsFromASpecialFileLandInAnOrdinaryFolder)
{
    auto* history = static_cast<ContainerNode*>(main.Add(NodeType::Extended, QStringLiteral("History"), QString(), false));
    DataNode* entry = history->Add(NodeType::Phrase, QStringLiteral("copied"), QString(), true);
    auto* inHistory = static_cast<ContainerNode*>(history->Add(NodeType::Folder, QStringLiteral("old"), QString(), true));
    auto* work = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("Work"), QString(), true));
    DataNode* note = work->Add(NodeType::Phrase, QStringLiteral("note"), QString(), true);
    ASSERT_TRUE(entry && inHistory && note);
    const struct {
        DataNode* node;
        ContainerNode* lands;
    } rows[] = {
        {history, file}, {entry, file}, {inHistory, file}, {&main, file}, {nullptr, file},
        {work, work},    {note, work},  {file, file},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.node ? r.node->Description().toStdString() : "none");
        EXPECT_EQ(ImportCommandGroup::LandingFolder(r.node, file), r.lands);
    }

    // The roads, with the history's entry focused.
    focused = entry;
    chosen = fixture("phrases.texter");
    commands->Action(QStringLiteral("TexterImpAct"))->trigger();
    commands->ImportInto(fixture("glossary.glo"), inHistory, false); // a drop on the folder in it
    QString error;
    EXPECT_TRUE(commands->ImportRequestFile(fixture("letters.gtx"), &error));
    EXPECT_EQ(children(history), (QStringList{"copied", "old"}));
    EXPECT_EQ(inHistory->Count(), 0);
    EXPECT_EQ(children(file), (QStringList{"Work", "Everyday", "glossary", "letters"}));

    // A top folder that is a special file takes no request.
    ImportCommandGroup::Hooks h;
    h.topFolder = [history] { return history; };
    h.ui = &ui;
    h.findSources = [] { return QList<ImportSource>{}; };
    ImportCommandGroup special(&window, std::move(h));
    EXPECT_EQ(special.RequestFolder(), nullptr);
    EXPECT_FALSE(special.ImportRequestFile(fixture("letters.gtx"), &error));
    special.WizardImport({fixture("letters.gtx")}, false);
    EXPECT_EQ(children(history), (QStringList{"copied", "old"}));
}

// An import that brings nothing says so, naming the file: a list without an
// entry the import brings, and one whose every phrase the user has already
// (the tidy step took them all out). A second start is refused with the
// file named, before it hands the request over.
TEST_F(Commands, AnImportOfNothingSaysSoNamingTheFile)
{
    ASSERT_TRUE(dir.write(QStringLiteral("empty.texter"), QByteArray("\xC2\xA2Triggers\xC2\xA2\n")));
    const QString empty = dir.path(QStringLiteral("empty.texter"));
    commands->ImportInto(empty, file, false);
    EXPECT_EQ(ui.calls, QStringList{"nothing from empty.texter"});
    const QString problem = ImportProblem(empty, ImportCheck::WholeFile);
    EXPECT_TRUE(problem.contains(QStringLiteral("empty.texter holds nothing"))) << qPrintable(problem);
    EXPECT_EQ(ImportProblem(fixture("phrases.texter"), ImportCheck::WholeFile), QString());
}

// Removing the duplicates of an import tells how many went and which of
// the user's phrases took over their autotexts; when every phrase went, the
// end says nothing was imported because the user has them all.
TEST_F(Commands, RemovedDuplicatesAndTheAutotextsTheyGaveAreTold)
{
    commands->SetTidy(&ImportCommandGroup::TidyImport);
    auto* mine = static_cast<Phrase*>(file->Add(NodeType::Phrase, QStringLiteral("mine"), QString(), true));
    mine->SetData(QStringLiteral("by the way"), {}, {}, nullptr, nullptr, {}, {}, {});
    ui.removeDuplicates = true;
    ASSERT_TRUE(dir.write(QStringLiteral("same.texter"), QByteArray("\nbtw\nby the way\n")));
    commands->ImportInto(dir.path(QStringLiteral("same.texter")), file, false);
    EXPECT_EQ(ui.calls, (QStringList{"duplicates?", "tidied 1: mine (btw)", "nothing from same.texter (1 removed)"}));
    EXPECT_EQ(mine->Autotext(), QStringLiteral("btw"));
    EXPECT_EQ(children(file), QStringList{"mine"});

    // Some of the file is new: what went is told, and the rest lands.
    ui.calls.clear();
    commands->ImportInto(fixture("phrases.texter"), file, false);
    EXPECT_EQ(ui.calls, (QStringList{"duplicates?", "tidied 1: ", "imported Everyday"}));
}

// The office suite's AutoText groups: found for the wizard where the suite
// keeps them, preset in the AutoText command's dialog and imported by it
// as the user's own folder.
TEST_F(Commands, OfficeAutoTextGroupsAreFoundPresetAndImported)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString group = config + QStringLiteral("/libreoffice/4/user/autotext/mine.bau");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(group).absolutePath()));
    {
        QFile f(group);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(importtest::OfficeAutoTextGroup(QStringLiteral("Mine"),
                                                {{QStringLiteral("Signature"), QStringLiteral("Best regards\nAnn")}}));
    }
    const QList<ImportSource> sources = FindImportSources();
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const ImportSource& s) { return s.file == group; });
    ASSERT_NE(found, sources.end());
    EXPECT_TRUE(found->label.startsWith(QStringLiteral("LibreOffice AutoText: "))) << found->label.toStdString();

    ImportCommandGroup::Hooks h;
    QString preset;
    h.focused = [this] { return file; };
    h.mainFile = [this] { return &main; };
    h.ui = &ui;
    h.chooseFile = [&](const QString&, const QString& filter, const QString&, const QString& p) {
        preset = p;
        EXPECT_TRUE(filter.contains(QStringLiteral("*.bau"))) << filter.toStdString();
        return p;
    };
    h.findSources = [] { return QList<ImportSource>{}; };
    ImportCommandGroup withPreset(&window, std::move(h));
    withPreset.Action(QStringLiteral("ImportWordTextAct"))->trigger();
    EXPECT_EQ(preset, group);
    ASSERT_TRUE(file->LastChild() && file->LastChild()->IsContainer());
    auto* landed = static_cast<ContainerNode*>(file->LastChild());
    ASSERT_TRUE(landed->FirstChild() && landed->FirstChild()->IsContainer());
    auto* folder = static_cast<ContainerNode*>(landed->FirstChild());
    EXPECT_EQ(folder->Description(), QStringLiteral("LibreOffice AutoText: Mine"));
    EXPECT_EQ(children(folder), QStringList{"Signature"});
    EXPECT_EQ(static_cast<Phrase*>(folder->FirstChild())->PlainText(), QStringLiteral("Best regards\r\nAnn"));
    EXPECT_EQ(folder->Permissions()->ReadUsers(), QStringLiteral("tester"));
    EXPECT_FALSE(folder->AutoPaste());
    QFile::remove(group);
}

TEST_F(Commands, DuplicatesAreOfferedWhenOtherPhrasesExist)
{
    QStringList tidied;
    commands->SetTidy([&tidied](ContainerNode* f, bool within) {
        tidied << f->Description() + (within ? QStringLiteral(" within") : QString());
    });
    // Nothing else loaded: nothing to compare with, no question.
    commands->ImportInto(fixture("glossary.glo"), file, false);
    EXPECT_EQ(ui.calls, QStringList{"imported glossary"});
    // With other phrases the user is asked; yes removes duplicates against all phrases.
    ui.calls.clear();
    ui.removeDuplicates = true;
    commands->ImportInto(fixture("phrases.texter"), file, false);
    EXPECT_EQ(ui.calls, (QStringList{"duplicates?", "imported Everyday"}));
    EXPECT_EQ(tidied, QStringList{"Everyday"});
    // A silent import (the wizard's) is not asked.
    ui.calls.clear();
    commands->WizardImport({fixture("letters.gtx")}, false);
    EXPECT_EQ(ui.calls, QStringList{"imported letters silently"});
}

TEST_F(Commands, TidyStepShowsItsTextAndProgress)
{
    // The wait window shows at once; what it shows is noted as it appears
    // and as it goes.
    ImportCommandGroup::Hooks h;
    h.focused = [this] { return focused; };
    h.mainFile = [this] { return &main; };
    h.topFolder = [this] { return file; };
    h.ui = &ui;
    h.findSources = [] { return QList<ImportSource>{}; };
    h.waitDelayMs = 0;
    struct Watch : QObject {
        QStringList seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            auto* w = static_cast<QWidget*>(o);
            auto* bar = w->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
            auto* label = w->findChild<QLabel*>(QStringLiteral("WaitLbl"));
            if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
                seen << QStringLiteral("%1 %2 bar %3 %4/%5")
                            .arg(e->type() == QEvent::Show ? "show" : "hide", label->text())
                            .arg(bar && bar->isVisibleTo(w) ? "on" : "off")
                            .arg(bar ? bar->value() : -1)
                            .arg(bar ? bar->maximum() : -1);
            return false;
        }
    } watch;
    h.waitShown = [&watch](QDialog* wait) { wait->installEventFilter(&watch); };
    ImportCommandGroup tidying(&window, std::move(h));
    tidying.SetTidy(&ImportCommandGroup::TidyImport);
    file->Add(NodeType::Phrase, QStringLiteral("mine"), QString(), true);
    ASSERT_TRUE(dir.write(QStringLiteral("three.glo"), "{x} sig\tBest regards\r\n{y} a\tAlpha beta\r\n{z} n\tNew one\r\n"));
    const importformats::ImportResult r = tidying.ImportInto(dir.path(QStringLiteral("three.glo")), file, false, false, true);
    ASSERT_TRUE(r.imported) << ui.calls.join(", ").toStdString();
    ASSERT_FALSE(watch.seen.isEmpty());
    // The reading's window, then the tidy step's text with its bar run to the end.
    EXPECT_TRUE(watch.seen.first().startsWith(QStringLiteral("show ") + MwText(2949))) << watch.seen.join('\n').toStdString();
    const QString tidyShown = QStringLiteral("show ") + MwText(873) + QStringLiteral(" bar on");
    EXPECT_TRUE(std::any_of(watch.seen.begin(), watch.seen.end(), [&](const QString& s) { return s.startsWith(tidyShown); }))
        << watch.seen.join('\n').toStdString();
    const QString last = watch.seen.last();
    EXPECT_TRUE(last.startsWith(QStringLiteral("hide ") + MwText(873))) << last.toStdString();
    const QStringList bar = last.section(QStringLiteral(" bar on "), 1).split('/');
    ASSERT_EQ(bar.size(), 2) << last.toStdString();
    EXPECT_GT(bar[1].toInt(), 0);
    EXPECT_EQ(bar[0], bar[1]) << last.toStdString();
}

TEST_F(Commands, CancelStopsALongReadingAndLandsNothing)
{
    // A long ShortHand list read on the worker thread; Cancel is pressed in
    // the wait window while the reader goes through it.
    QByteArray list(212, '\0');
    for (int i = 0; i < 300'000; ++i) {
        const QByteArray abbr = "a" + QByteArray::number(i);
        const QByteArray text = "phrase number " + QByteArray::number(i);
        QByteArray rec(4, '\0');
        rec += char(abbr.size()) + abbr + char(0);
        const quint32 len = quint32(text.size() + 1);
        rec += QByteArray(reinterpret_cast<const char*>(&len), 4) + text + '\0';
        list += rec;
    }
    ASSERT_TRUE(dir.write(QStringLiteral("long.spf"), list));
    ImportCommandGroup::Hooks h;
    h.focused = [this] { return focused; };
    h.mainFile = [this] { return &main; };
    h.topFolder = [this] { return file; };
    h.ui = &ui;
    h.findSources = [] { return QList<ImportSource>{}; };
    h.waitDelayMs = 0;
    h.waitShown = [](QDialog* wait) {
        QTimer::singleShot(0, wait->findChild<QPushButton*>(QStringLiteral("CancelBtn")), &QPushButton::click);
    };
    ImportCommandGroup cancelling(&window, std::move(h));
    const importformats::ImportResult r = cancelling.ImportInto(dir.path(QStringLiteral("long.spf")), file, false);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(file->Count(), 0);
    EXPECT_TRUE(ui.calls.isEmpty()) << ui.calls.join(", ").toStdString();
}

TEST(ImportDialogs, WizardListsSourcesAndNeedsAChoice)
{
    ImportWizard wiz({{QStringLiteral("AutoHotkey script: /home/me/Documents/AutoHotkey.ahk"), QStringLiteral("/a.ahk")},
                       {QStringLiteral("AutoCorrect list: /home/me/.config/libreoffice/4/user/autocorr/acor_en-GB.dat"),
                        QStringLiteral("/acor_en-GB.dat")}});
    auto* list = wiz.findChild<QListWidget*>(QStringLiteral("SourceList"));
    auto* ok = wiz.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(list && ok);
    EXPECT_EQ(wiz.ChosenFiles(), (QStringList{"/a.ahk", "/acor_en-GB.dat"}));
    wiz.show();
    screenshot(&wiz, QStringLiteral("ImportWizard"));
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(wiz.ChosenFiles(), QStringList{"/acor_en-GB.dat"});
    EXPECT_TRUE(ok->isEnabled());
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(ok->isEnabled());
}

TEST(ImportDialogs, RiskyPhrasesAreListedAndKeepingThemOffIsTheDefault)
{
    PhraseFile f(nullptr, nullptr, nullptr, QStringLiteral("f"), QString());
    auto* p = static_cast<Phrase*>(f.Add(NodeType::Phrase, QStringLiteral("Start editor"), QString(), true));
    p->SetData(QStringLiteral("{#run -file editor}"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    p->SetAutotext(QStringLiteral("ed"));
    RiskyPhrasesDialog dlg({p});
    auto* list = dlg.findChild<QTreeWidget*>(QStringLiteral("PhraseList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "ed");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "{#run -file editor}");
    EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("KeepOffBtn"))->isDefault());
    dlg.show();
    screenshot(&dlg, QStringLiteral("RiskyPhrases"));
}

TEST_F(Commands, MergeImportFindsItsFolderDepthFirstAndMergesSameNamedFolders)
{
    // The tree: "team" (other case) first, then Archive > Team > {Shared > Old, Dup}.
    auto folder = [](ContainerNode* in, const char* name) {
        return static_cast<ContainerNode*>(in->Add(NodeType::Folder, QString::fromUtf8(name), QString(), true));
    };
    auto phrase = [](ContainerNode* in, const char* text) {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(text), QString(), true));
        p->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    };
    ContainerNode* otherCase = folder(file, "team");
    ContainerNode* team = folder(folder(file, "Archive"), "Team");
    phrase(folder(team, "Shared"), "Old");
    phrase(team, "Dup");

    // The import brings its own "Shared" with a repeat and a new phrase, and a repeat of "Dup".
    PhraseFile src(nullptr, nullptr, nullptr, QStringLiteral("src"), QString());
    ContainerNode* shared = folder(&src, "Shared");
    phrase(shared, "New");
    phrase(shared, "Old");
    phrase(&src, "Dup");
    auto z = ZipContainer::Create(FormatKeys().PackagePassword);
    z->SetComment("2.6.0\r\n2.6.0\r\n0\r\n0\r\n0\r\n-1");
    z->AddMember(QStringLiteral("pwd.xml"), BuildPwdXml({}));
    z->AddMember(QStringLiteral("phrases.wqx"), src.BuildPhraseXML());
    ASSERT_TRUE(dir.write(QStringLiteral("team.wqx"), z->Finish()));

    importformats::ImportRequest r;
    r.fileName = dir.path(QStringLiteral("team.wqx"));
    r.folder = file;
    r.description = QStringLiteral("Team");
    r.doMerge = true;
    const importformats::ImportResult res = importformats::ImportByExtension(r, ui, &ImportCommandGroup::TidyImport);
    ASSERT_TRUE(res.imported) << ui.calls.join(", ").toStdString();
    EXPECT_EQ(res.target, team);
    EXPECT_EQ(res.created, nullptr);
    EXPECT_EQ(children(team), (QStringList{"Shared", "Dup"}));
    EXPECT_EQ(children(static_cast<ContainerNode*>(team->FirstChild())), (QStringList{"Old", "New"}));
    EXPECT_EQ(otherCase->Count(), 0);
    EXPECT_EQ(children(file), (QStringList{"team", "Archive"}));
}

TEST_F(Commands, CancelInTheWaitWindowLeavesTheTreeAsItWas)
{
    // The wait window shows at once here, and its Cancel is pressed as soon
    // as the window answers: the file is being read meanwhile.
    ImportCommandGroup::Hooks h;
    h.focused = [this] { return focused; };
    h.mainFile = [this] { return &main; };
    h.topFolder = [this] { return file; };
    h.ui = &ui;
    h.findSources = [] { return QList<ImportSource>{}; };
    h.waitDelayMs = 0;
    QStringList shown;
    h.waitShown = [&shown](QDialog* wait) {
        shown << wait->findChild<QLabel*>(QStringLiteral("WaitLbl"))->text();
        screenshot(wait, QStringLiteral("import-wait"));
        auto* cancel = wait->findChild<QPushButton*>(QStringLiteral("CancelBtn"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_FALSE(cancel->isHidden());
        QTimer::singleShot(0, cancel, &QPushButton::click);
    };
    ImportCommandGroup cancelling(&window, std::move(h));
    file->Add(NodeType::Phrase, QStringLiteral("mine"), QString(), true);
    const importformats::ImportResult r = cancelling.ImportInto(fixture("hotstrings.ahk"), file, false);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(children(file), QStringList{"mine"});
    EXPECT_TRUE(ui.calls.isEmpty()) << "a cancel is neither an error nor an empty import";
    EXPECT_EQ(shown.size(), 1);
    EXPECT_FALSE(CurrentStoreSettings().BatchCancelled);

    // Without Cancel the same import lands.
    EXPECT_TRUE(commands->ImportInto(fixture("hotstrings.ahk"), file, false).imported);
    EXPECT_EQ(children(file), (QStringList{"mine", "hotstrings"}));
}

TEST(ImportWait, AReadingLongerThanTheDelayAlwaysShowsTheWindow)
{
    // The worker runs until the window shows (or three seconds pass); every
    // run must see it while it runs, whenever within the timer's slack the
    // wait began.
    struct ShowSpy : QObject {
        std::atomic<bool> shown{false};
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show) shown = true;
            return false;
        }
    };
    int missed = 0;
    for (int run = 0; run < 6; ++run) {
        WaitWithCancel wait(QStringLiteral("Please wait"), 400);
        ShowSpy spy;
        wait.Form()->installEventFilter(&spy);
        bool seen = false;
        EXPECT_TRUE(wait.RunInWorker([&spy, &seen] {
            const QDeadlineTimer deadline(3000);
            while (!spy.shown && !deadline.hasExpired()) QThread::msleep(2);
            seen = spy.shown;
        }));
        if (!seen) ++missed;
    }
    EXPECT_EQ(missed, 0);
}

// A file asking to be merged into a folder the user may not change (here a
// sub-folder of another user's locked folder) is refused naming that
// folder, and only so: the file is sound, so nothing calls it damaged.
TEST_F(Commands, AMergeIntoAFolderTheUserMayNotChangeSaysOnlyThat)
{
    auto* locked = static_cast<ContainerNode*>(file->Add(NodeType::Folder, QStringLiteral("Locked"), QString(), true));
    auto* sub = static_cast<ContainerNode*>(locked->Add(NodeType::Folder, QStringLiteral("Locked sub"), QString(), true));
    locked->Permissions()->SetOwner(QStringLiteral("boss"));
    ASSERT_EQ(locked->Permissions()->SetPermissions(QStringLiteral("boss"), {}, {}, {}, {}, {}, {}, QStringLiteral("*"),
                                                    QStringLiteral("boss")),
              ruOK);
    PhraseFile src(nullptr, nullptr, nullptr, QStringLiteral("Locked sub"), QString());
    src.Add(NodeType::Phrase, QStringLiteral("Brought"), QString(), true);
    auto z = ZipContainer::Create(FormatKeys().PackagePassword);
    z->SetComment("2.6.0\r\n2.6.0\r\n0\r\n0\r\n0\r\n-1");
    z->AddMember(QStringLiteral("pwd.xml"), BuildPwdXml({}));
    z->AddMember(QStringLiteral("phrases.wqx"), src.BuildPhraseXML());
    ASSERT_TRUE(dir.write(QStringLiteral("merge.wqx"), z->Finish()));

    commands->ImportInto(dir.path(QStringLiteral("merge.wqx")), file, true);
    const QString said = MwText(8640).replace(QLatin1String("%s"), QStringLiteral("Locked sub"));
    EXPECT_EQ(ui.calls, QStringList{QStringLiteral("error ") + said});
    EXPECT_TRUE(ui.logged.contains(QStringLiteral("Import refused: ") + said)) << qPrintable(ui.logged.join("\n"));
    EXPECT_EQ(sub->Count(), 0);
    EXPECT_EQ(children(file), QStringList{"Locked"});
}
