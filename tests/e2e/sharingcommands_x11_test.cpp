// The tree menu's sharing commands run one after another on two folders in
// the running program, each answered OK at the question that the
// sub-folders' own lists will be replaced: the program stays up through
// every round, and its save holds the lists the last commands gave.
#include "store/AccessLists.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <pwd.h>
#include <unistd.h>

namespace {

QString me()
{
    const passwd* pw = getpwuid(getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

class SharingCommandsOnDesktop : public ProgramOnDesktop {
protected:
    // Selects the top folder whose name starts with `key` (typed into the
    // tree), runs the tree menu's Sharing entry `down` rows below its first
    // and answers OK at the question that the sub-folders' own lists will be
    // replaced; true while the program is still up afterwards.
    bool share(const QString& window, const char* key, int down)
    {
        press(window, {"ctrl+Home", QString::fromLatin1(key)});
        if (!keysThenNewWindow({"Menu"})) {
            ADD_FAILURE() << "no tree menu";
            return false;
        }
        // Sharing is the menu's last entry.
        if (!keysThenNewWindow({"Up", "Right"})) {
            ADD_FAILURE() << "no sharing menu";
            return false;
        }
        QStringList keys;
        for (int i = 0; i < down; ++i) keys << "Down";
        x.key(keys << "Return");
        const QString question = waitForWindow("^Information$", 20000);
        if (question.isEmpty()) {
            x.screenshot("sharing-commands-no-question");
            ADD_FAILURE() << "no question on " << key;
            return false;
        }
        // Cancel has the focus: the button before it is OK.
        press(question, {"shift+Tab", "space"});
        if (!waitGone("^Information$")) {
            x.screenshot("sharing-commands-question-stays");
            ADD_FAILURE() << "the question stays on " << key;
            return false;
        }
        return program.state() == QProcess::Running;
    }
    static constexpr int kGroup = 1, kMe = 2;
};

} // namespace

TEST_F(SharingCommandsOnDesktop, FiveRoundsOfSharingCommandsKeepTheProgramUpAndTheSaveHoldsTheLists)
{
    const QString user = me();
    ASSERT_FALSE(user.isEmpty());
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        for (const char* name : {"Alpha", "Beta"}) {
            auto* top = static_cast<ContainerNode*>(f->Add(NodeType::Folder, name, user, false));
            auto* inner = static_cast<ContainerNode*>(top->Add(NodeType::Folder, "Inner", user, false));
            auto* deeper = static_cast<ContainerNode*>(inner->Add(NodeType::Folder, "Deeper", user, false));
            for (ContainerNode* in : {top, inner, deeper})
                static_cast<Phrase*>(in->Add(NodeType::Phrase, "Note", QString(), false))
                    ->SetData("text", {}, {}, nullptr, nullptr, {}, {}, {});
            // The inner folder's own lists let another member read it.
            inner->Permissions()->SetOwner(user);
            ASSERT_EQ(inner->SetPermissions(user, "", "", "", "", "", "", "kestrova-test-other", user), ruOK);
        }
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(share(window, "a", kMe)) << qPrintable(debugLog().right(3000));
        ASSERT_TRUE(share(window, "b", kGroup)) << qPrintable(debugLog().right(3000));
        ASSERT_TRUE(share(window, "a", kGroup)) << qPrintable(debugLog().right(3000));
        ASSERT_TRUE(share(window, "b", kMe)) << qPrintable(debugLog().right(3000));
        if (round == 0) x.screenshot("sharing-commands-first-round");
    }
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // Alpha and everything in it: my workgroup; Beta and everything in it: me.
    PhraseRoot main(user, "", "");
    PhraseFile* f = savedPhrases(main);
    auto* alpha = dynamic_cast<ContainerNode*>(f->FirstChild());
    ASSERT_NE(alpha, nullptr);
    auto* beta = dynamic_cast<ContainerNode*>(alpha->NextData());
    ASSERT_NE(beta, nullptr);
    for (ContainerNode* top : {alpha, beta}) {
        auto* inner = dynamic_cast<ContainerNode*>(top->FirstChild());
        ASSERT_NE(inner, nullptr);
        auto* deeper = dynamic_cast<ContainerNode*>(inner->FirstChild());
        ASSERT_NE(deeper, nullptr);
        for (ContainerNode* c : {top, inner, deeper}) {
            SCOPED_TRACE(c->Description().toStdString());
            EXPECT_TRUE(c->Permissions()->ReadUsers().isEmpty()) << "the other member's read right was replaced";
            if (top == beta) {
                EXPECT_EQ(c->Permissions()->WriteUsers(), user);
            } else {
                EXPECT_TRUE(c->Permissions()->WriteUsers().isEmpty());
                EXPECT_FALSE(c->Permissions()->WriteGroups().isEmpty());
            }
        }
    }
}
