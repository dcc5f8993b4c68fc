// The new-phrase hotkey with a phrase file that asks for its password when
// the window opens: Cancel keeps the window closed, and the selection taken
// from the other program goes into no phrase file.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QRegularExpression>

namespace {
struct NewPhraseBehindAPassword : ProgramOnDesktop {
    // The password prompt, when it comes, answered with Escape.
    bool cancelPrompt()
    {
        QString id;
        if (!testsupport::waitFor([&] { return !(id = visibleWindow("^Password$")).isEmpty(); }))
            return false;
        testsupport::waitFor([&] {
            x.run({"xdotool", "windowactivate", "--sync", id});
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            return active.trimmed() == id.toLatin1();
        });
        x.key({"Escape"});
        return testsupport::waitFor([&] { return visibleWindow("^Password$").isEmpty(); });
    }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
} // namespace

TEST_F(NewPhraseBehindAPassword, ARefusedPasswordMakesNoPhrase)
{
    const QString file = home.path("data/Kestrova/Kestrova.wqx");
    QDir().mkpath(home.path("data/Kestrova"));
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, file);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), true));
        p->SetData("Some text", {}, {}, nullptr, nullptr, {}, {}, {});
        f->SetModified(true);
        // Asked when the window opens, not at start.
        ASSERT_TRUE(f->AcceptChanges(false, false) && f->ProcWPDWrite("pw", false, true));
    }
    const QByteArray stored = bytes(file);
    QDir().mkpath(home.path("config/Kestrova"));
    QFile config(home.path("config/Kestrova/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[Hotkeys]\nNewPhraseHotkey=%1\n").arg(0x400 | 0x800 | 'N').toLatin1()); // Ctrl+Alt+N
    config.close();

    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // Without a tray on this desktop the window opens at start: it asks first.
    if (testsupport::waitFor([&] { return !visibleWindow("^Password$").isEmpty(); }, 5000)) {
        ASSERT_TRUE(cancelPrompt());
    }
    ASSERT_TRUE(visibleWindow("^Kestrova v[0-9.]+").isEmpty());

    ASSERT_TRUE(startTarget());
    type("taken");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "taken"; }));
    x.key({"ctrl+slash"}); // select everything
    x.key({"ctrl+alt+n"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains(QRegularExpression("New phrase from the selection: [1-9]")); }))
        << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(cancelPrompt()) << "no password prompt for the window\n" << qPrintable(debugLog().right(3000));
    // A phrase made behind the refused password would be saved a moment later.
    EXPECT_FALSE(testsupport::waitFor([&] { return bytes(file) != stored; }, 6000)) << "the file changed";
    EXPECT_TRUE(visibleWindow("^Kestrova v[0-9.]+").isEmpty()) << "the window opened without the password";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-shutdown"});
    ASSERT_TRUE(second.waitForFinished(40000));
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(bytes(file), stored);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
