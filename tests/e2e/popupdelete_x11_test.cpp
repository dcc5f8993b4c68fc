// Delete in the cursor popup while a search shows what a subfolder holds:
// the question naming the folder comes up in front of the menu with the
// keyboard (Alt+Y answers it), the folder goes from the file and from the
// menu, the search goes on over what is left, and -shutdown ends the program.
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
struct PopupDelete : ProgramOnDesktop {
    QString activeWindow()
    {
        QByteArray id;
        x.run({"xdotool", "getactivewindow"}, &id);
        return QString::fromLatin1(id.trimmed());
    }
};
} // namespace

TEST_F(PopupDelete, TheQuestionTakesTheKeyboardAndTheMenuKeepsNoDeletedEntry)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto phrase = [](ContainerNode* in, const char* name) {
            auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        };
        auto* top = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Top", QString(), true));
        top->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
        phrase(top, "Alpha");
        auto* sub = static_cast<ContainerNode*>(top->Add(NodeType::Folder, "Sub", QString(), true));
        phrase(sub, "Summary");
        phrase(sub, "Beta");
        phrase(top, "Surely");
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = activeWindow();

    x.key({"ctrl+alt+k"});
    // The search is typed once the hook holds the keyboard, not when the
    // program has only asked for it.
    ASSERT_TRUE(menuHoldsTheKeyboard(1)) << qPrintable(debugLog().right(3000));
    type("su");
    x.key({"Delete"});
    QString question;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(question = visibleWindow("^Delete$")).isEmpty(); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return activeWindow() == question; })) << "the question has the keyboard";
    x.key({"alt+y"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopup: deleted"); }))
        << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(testsupport::waitFor([&] { return visibleWindow("^Delete$").isEmpty(); }));
    EXPECT_TRUE(testsupport::waitFor([&] { return activeWindow() == target; })) << "back to the other program";

    // The search still stands: "Surely" is all it finds now.
    ASSERT_TRUE(menuHoldsTheKeyboard(2)) << qPrintable(debugLog().right(3000));
    x.key({"Down"});
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Surely text"; }, 15000))
        << qPrintable(readFile(out));

    // Open again, and the question open over it: -shutdown still ends the program.
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(menuHoldsTheKeyboard(3)) << qPrintable(debugLog().right(3000));
    x.key({"Delete"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !visibleWindow("^Delete$").isEmpty(); }));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    EXPECT_TRUE(program.waitForFinished(30000)) << "-shutdown ended the program";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
