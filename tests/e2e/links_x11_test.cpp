// Links from outside (the desktop's wqx:// handler starts the program with
// "-link"): a command that would change something asks first and does
// nothing on No; the user's own command line runs the same unasked.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QCryptographicHash>

namespace {

class LinksOnDesktop : public ProgramOnDesktop {
protected:
    QByteArray digest(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray();
    }
    // The question of a link (the asked-th), active; its window id or empty.
    QString question(int asked)
    {
        QString id;
        testsupport::waitFor([&] { return debugLog().count("Link command asked") >= asked; });
        testsupport::waitFor([&] {
            QByteArray ids;
            x.run({"xdotool", "search", "--onlyvisible", "--name", "^Kestrova$"}, &ids);
            id = QString::fromLatin1(ids.trimmed().split('\n').value(0));
            return !id.isEmpty();
        });
        if (!id.isEmpty())
            x.run({"xdotool", "windowactivate", "--sync", id});
        return id;
    }
    // A second start without the screen, so what it says goes to its error
    // output only (`said`); its exit code, -1 when it did not end.
    int sendUnseen(const QStringList& args, QString* said)
    {
        QProcessEnvironment unseen = env;
        unseen.remove("DISPLAY");
        QProcess sender;
        sender.setProcessEnvironment(unseen);
        sender.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", args);
        if (!sender.waitForFinished(40000))
            return -1;
        *said = QString::fromLocal8Bit(sender.readAllStandardError());
        return sender.exitCode();
    }
};

} // namespace

TEST_F(LinksOnDesktop, ALinkAsksBeforeItChangesAnything)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    // A tray host, so no notice about a missing tray stands in the way.
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    int asked = 0;
    const QString phraseFile = home.path("data/Kestrova/Kestrova.wqx");
    const QString list = home.path("config/Kestrova/phrasefiles.xml");
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(list); }));
    const QByteArray fileBefore = digest(phraseFile), listBefore = digest(list);

    // No (Escape, and Return on the default button): nothing happens.
    struct Case {
        const char* link;
        const char* answer;
    };
    for (const Case& c : {Case{"execctrl:NewFolderAct", "Escape"}, Case{"setsetting:doClipCache,1", "Return"},
                          Case{"execctrl:PrivateMeAct", "Escape"}}) {
        const int refused = debugLog().count("Link command refused");
        QProcess link;
        link.setProcessEnvironment(env);
        link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                   {"-link", QStringLiteral("wqx://") + c.link});
        ASSERT_FALSE(question(++asked).isEmpty()) << "no question for " << c.link;
        x.key({c.answer});
        EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Link command refused") > refused; }))
            << c.link;
        link.waitForFinished(40000);
    }
    // A command that does nothing here is neither asked about nor carried
    // out, and its sender says why and ends with 2: a second trailing "/"
    // is part of the name, which the window does not have; the first node
    // (the phrase file) goes nowhere up; a file's page has no such box.
    const struct {
        const char* link;
        const char* says;
    } nothing[] = {
        {"execctrl:NewFolderAct//", "\"execctrl:NewFolderAct/\": there is no such command."},
        {"execctrl:DuplicateAct//", "\"execctrl:DuplicateAct/\": there is no such command."},
        {"execctrl:UpAct", "\"execctrl:UpAct\": it is not available now."},
        {"execctrl:DataFrame4,CaseCheck;true",
         "\"execctrl:DataFrame4,CaseCheck;true\": it acts on the page of the first item of the tree"},
    };
    for (const auto& c : nothing) {
        QString said;
        EXPECT_EQ(sendUnseen({"-link", QStringLiteral("wqx://") + c.link}, &said), 2) << c.link;
        EXPECT_TRUE(said.contains(QStringLiteral("did nothing with the command ") + c.says)) << qPrintable(said);
    }
    // The window's commands would have been saved within seconds.
    EXPECT_FALSE(testsupport::waitFor([&] { return digest(phraseFile) != fileBefore; }, 4000));
    EXPECT_EQ(digest(list), listBefore);
    EXPECT_FALSE(debugLog().contains("Setting doClipCache"));

    // Yes: the link's command runs.
    QProcess link;
    link.setProcessEnvironment(env);
    link.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-link", "wqx://setsetting:doClipCache,1"});
    ASSERT_FALSE(question(++asked).isEmpty());
    x.key({"alt+y"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Setting doClipCache = true"); }));
    link.waitForFinished(40000);

    // From the user's shell: no question.
    EXPECT_EQ(runSecond({"wqx://setsetting:doClipCache,0"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Setting doClipCache = false"); }));
    EXPECT_EQ(debugLog().count("Link command asked"), 4);
}

// The controls of the window and its pages, by the names a link gives, with
// the user's Yes: the link shows the first node of the tree (here the
// clipboard history, which comes first once it is on) and acts on its page,
// opening the block that keeps the control folded ("Details"). The page of
// the phrase the user shows is out of its reach: that link is neither asked
// about nor carried out. The program's end stores the shown page.
TEST_F(LinksOnDesktop, ALinkWithTheUsersYesClicksTheControlsOfTheFirstNodesPage)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("brb");
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    EXPECT_EQ(runSecond({"wqx://setsetting:doClipCache,1"}), 0);
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    press(window, {"ctrl+End"}); // the phrase
    QString said;
    EXPECT_EQ(sendUnseen({"-link", "wqx://execctrl:DataFrame4,CaseCheck;true"}, &said), 2);
    EXPECT_TRUE(said.contains("it acts on the page of the first item of the tree")) << qPrintable(said);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                 {"-link", "wqx://execctrl:DataFrame7,CaseCheck;true"});
    ASSERT_FALSE(question(1).isEmpty());
    x.key({"alt+y"});
    second.waitForFinished(40000);
    // As at the user's click, whether the history's folders take it too: No.
    const QString folders = waitForWindow("^Question$");
    ASSERT_FALSE(folders.isEmpty()) << qPrintable(debugLog().right(3000));
    press(folders, {"Return"});
    ASSERT_TRUE(waitGone("^Question$"));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* back = f->Count() == 1 ? dynamic_cast<Phrase*>(f->LastChild()) : nullptr;
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->CaseSensitive());
    auto* history = static_cast<FileNode*>(main.Add(NodeType::Extended, "History", QString(), false));
    history->SetLocationText(0, home.path("data/Kestrova/clipboard.wqx"));
    history->LoadByLocation();
    EXPECT_TRUE(static_cast<TriggerNode*>(history)->CaseSensitive()) << qPrintable(debugLog().right(3000));
    EXPECT_FALSE(debugLog().contains("out of reach"));
}
