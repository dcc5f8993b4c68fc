#pragma once
// The target of desktop tests and benchmarks: a Tk text field titled
// "kestrova-target" (run with python3) that writes its content to the file
// argv[1] whenever it changed, checking every argv[3] ms (default 30). With
// a second file argv[2] it first puts "the user's own clipboard" on the
// clipboard and keeps what the clipboard holds in that file.
namespace testsupport {

inline constexpr const char* kTargetWindowScript = R"(import os, sys, tkinter as tk
out = sys.argv[1]
clip = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
every = int(sys.argv[3]) if len(sys.argv) > 3 else 30
root = tk.Tk(); root.title("kestrova-target")
t = tk.Text(root, width=80, height=20); t.pack(); t.focus_force()
last = {}
def keep(path, s):
    if last.get(path) == s: return
    last[path] = s
    with open(path + ".tmp", "w", encoding="utf-8") as f: f.write(s)
    os.replace(path + ".tmp", path)
def dump():
    keep(out, t.get("1.0", "end-1c"))
    root.after(every, dump)
def dumpclip():
    try: keep(clip, root.clipboard_get())
    except tk.TclError: keep(clip, "")
    root.after(300, dumpclip)
if clip:
    root.clipboard_clear(); root.clipboard_append("the user's own clipboard")
    root.after(300, dumpclip)
root.after(every, dump)
root.mainloop()
)";

// A Tk text field titled "kestrova-paste-target" whose content goes to the
// file argv[1] as above; on each paste it also asks the clipboard's owner
// for every format listed in argv[3] (comma-separated, "text/rtf,text/html")
// and keeps each in the file argv[2] + "." + the format's subtype (".rtf",
// ".html"), or why it got none. With argv[3] empty it asks for nothing more:
// each paste is read once, by the field's own paste.
inline constexpr const char* kPasteTargetScript = R"(import os, sys, tkinter as tk
out, keepas = sys.argv[1], sys.argv[2]
formats = [f for f in sys.argv[3].split(",") if f]
root = tk.Tk(); root.title("kestrova-paste-target")
t = tk.Text(root, width=80, height=20); t.pack(); t.focus_force()
def keep(path, s):
    with open(path + ".tmp", "w", encoding="utf-8") as f: f.write(s)
    os.replace(path + ".tmp", path)
def paste(event):
    for fmt in formats:
        path = keepas + "." + fmt.split("/")[-1]
        try:
            data = root.selection_get(selection="CLIPBOARD", type=fmt)
            if data.startswith("0x"):
                data = bytes(int(b, 16) for b in data.split()).decode("utf-8", "replace")
            keep(path, data)
        except tk.TclError as e:
            keep(path, "no " + fmt + ": " + str(e))
t.bind("<<Paste>>", paste, add="+")
last = [None]
def dump():
    s = t.get("1.0", "end-1c")
    if s != last[0]:
        last[0] = s; keep(out, s)
    root.after(30, dump)
root.after(30, dump)
root.mainloop()
)";

} // namespace testsupport
