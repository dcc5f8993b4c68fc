#pragma once
// The program under Xvfb with its own home, beside another program (a Tk
// text field that keeps its content, and the clipboard as it sees it, in two
// files): what the desktop tests of the program share.
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A Tk text field that keeps its content, and the clipboard as it sees it,
// in two files. It puts the user's own text on the clipboard first.
const char* kTarget = R"(import os, sys, tkinter as tk
out, clip = sys.argv[1], sys.argv[2]
root = tk.Tk(); root.title("kestrova-target")
t = tk.Text(root, width=80, height=20); t.pack(); t.focus_force()
root.clipboard_clear(); root.clipboard_append("the user's own clipboard")
def write(path, s):
    with open(path + ".tmp", "w", encoding="utf-8") as f: f.write(s)
    os.replace(path + ".tmp", path)
def dump():
    write(out, t.get("1.0", "end-1c"))
    root.after(30, dump)
def dumpclip():
    try: write(clip, root.clipboard_get())
    except tk.TclError: write(clip, "")
    root.after(300, dumpclip)
root.after(30, dump)
root.after(300, dumpclip)
root.mainloop()
)";

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << qPrintable(x.error());
        env = x.programEnvironment(home.path());
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    QString debugLog() const
    {
        QDir d(home.path("state/Kestrova/Debug_Kestrova"));
        QString all;
        for (const QString& f : d.entryList({"Debug_Kestrova_*.txt"}, QDir::Files)) {
            QFile file(d.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    void type(const QString& text) { x.run({"xdotool", "type", "--delay", "40", text}); }

    // The default phrase file with what fill puts into it; false when it could not be saved.
    bool writePhrases(const std::function<void(TQuvFile*)>& fill)
    {
        QDir().mkpath(home.path("data/Kestrova"));
        TQuvMainFile main(nullptr, "tester", "", "");
        auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        fill(f);
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }
    // The program with its debug log, until its hook runs.
    bool startProgram()
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
        return program.waitForStarted(10000)
               && testsupport::waitFor([&] { return debugLog().contains("Hook Ready"); }, 30000);
    }
    // The other program's text field, until it has put the user's text on
    // the clipboard; its content goes to out, the clipboard to clip.
    bool startTarget()
    {
        if (!home.write("target.py", kTarget))
            return false;
        x.spawn({"python3", home.path("target.py"), out, clip});
        return testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); },
                                    20000);
    }

    testsupport::XvfbSession x;
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess program;
    const QString out = home.path("text.txt"), clip = home.path("clip.txt");
};

} // namespace
