// Nodes copied in one running copy of the program and pasted in another: two
// programs on one desktop, each under its own home; a phrase copied in the
// first one's window arrives, with its text, in the second one's phrase file.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <memory>

namespace {
using NodeClipboardOnDesktop = ProgramOnDesktop;

// The phrase texts below `folder` by description.
void collect(ContainerNode* folder, QMap<QString, QString>& out)
{
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer())
            collect(static_cast<ContainerNode*>(c), out);
        else if (c->DataType() == NodeType::Phrase)
            out.insert(c->Description(), static_cast<Phrase*>(c)->GetPlainText(false));
    }
}

// The descriptions in the file's top level, in their order.
QStringList orderIn(const QString& path)
{
    QStringList out;
    PhraseRoot main("tester", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "read", QString(), false));
    f->SetLocationText(0, path);
    f->LoadByLocation();
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) out << c->Description();
    return out;
}

QMap<QString, QString> phrasesIn(const QString& path)
{
    QMap<QString, QString> out;
    PhraseRoot main("tester", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "read", QString(), false));
    f->SetLocationText(0, path);
    f->LoadByLocation();
    collect(f, out);
    return out;
}
} // namespace

TEST_F(NodeClipboardOnDesktop, PhraseCopiedInOneInstanceIsPastedInAnother)
{
    // The first copy's phrase file: the phrase to copy.
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("Hello from the first copy", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString first = openMainWindow();
    ASSERT_FALSE(first.isEmpty());
    // The tree has the focus; Ctrl+End goes to its last node, the phrase.
    press(first, {"ctrl+End"});
    press(first, {"ctrl+c"});
    ASSERT_TRUE(closeMainWindowWithEscape());

    // The second copy under another home, with a phrase of its own.
    testsupport::TempDir home2;
    const QProcessEnvironment env1 = env;
    env = x.programEnvironment(home2.path());
    QDir().mkpath(home2.path("data/Kestrova"));
    const QString file2 = home2.path("data/Kestrova/Kestrova.wqx");
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, file2);
        static_cast<Phrase*>(f->Add(NodeType::Phrase, "Own", QString(), true))
            ->SetData("mine", {}, {}, nullptr, nullptr, {}, {}, {});
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::debugLogText(home2.path()).contains("Start-up complete"); }, 30000));
    const QString window2 = openMainWindow();
    ASSERT_FALSE(window2.isEmpty());
    press(window2, {"ctrl+End"});
    press(window2, {"ctrl+v"});
    // Escape keeps the changes: the file is saved with the pasted phrase.
    ASSERT_TRUE(closeMainWindowWithEscape());
    QMap<QString, QString> got;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            got = phrasesIn(file2);
            return got.contains("Greeting");
        },
        20000));
    EXPECT_EQ(got.value("Greeting"), QStringLiteral("Hello from the first copy"));
    EXPECT_EQ(got.value("Own"), QStringLiteral("mine")) << "the second copy's own phrase stays";

    if (HasFailure()) {
        fprintf(stderr, "first:\n%s\nsecond:\n%s\n", qPrintable(debugLog().right(4000)),
                qPrintable(testsupport::debugLogText(home2.path()).right(4000)));
    }
    second.kill();
    second.waitForFinished();
    env = env1;
}

// Ctrl+Down in the tree moves the focused phrase one place down; the window
// closed with Escape keeps the order in the phrase file.
TEST_F(NodeClipboardOnDesktop, CtrlDownMovesAPhraseAndTheOrderIsSaved)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        for (const char* name : {"One", "Two", "Three"})
            static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true))
                ->SetData(name, {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    const QString path = home.path("data/Kestrova/Kestrova.wqx");
    ASSERT_EQ(orderIn(path), (QStringList{"One", "Two", "Three"}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // To the last phrase, then Home to its first sibling, then down one place.
    press(window, {"ctrl+End"});
    press(window, {"Home"});
    press(window, {"ctrl+Down"});
    ASSERT_TRUE(closeMainWindowWithEscape());
    QStringList got;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            got = orderIn(path);
            return got == QStringList{"Two", "One", "Three"};
        },
        20000))
        << qPrintable(got.join(' ')) << "\n" << qPrintable(debugLog().right(3000));
}
