#pragma once
// The program under Xvfb with its own home, beside another program (a Tk
// text field that keeps its content, and the clipboard as it sees it, in two
// files): what the desktop tests of the program share.
#include "tests/support/ProgramLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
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
    QString debugLog() const { return testsupport::debugLogText(home.path()); }
    void type(const QString& text) { x.run({"xdotool", "type", "--delay", "40", text}); }

    testsupport::XvfbSession x;
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess program;
};

} // namespace
