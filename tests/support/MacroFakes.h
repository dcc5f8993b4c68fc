/*
 * FakeHost holds the phrase tree, a virtual clock and canned answers. ScriptedUser and
 * ScriptedDesktop are not reached through it until a test sets userPtr and desktopPtr;
 * ScriptedDesktop moves the host's ticks forward on each wait step. RecordingSink turns each
 * delivery into one text line in ev. Rig builds a MacroUnit and a MacroExpander on its own host
 * and sink; run brackets one ExecuteMacroText between BeginMacroExpansion and EndMacroExpansion
 * and returns every event the sink has gathered so far.
 */
#pragma once
// Recording fakes for the macro tests: a host with a virtual clock and a
// small phrase tree, and a sink that writes every delivery as one line.
#include "engine/KeyCommand.h"
#include "engine/Keyboard.h"
#include "engine/macro/MacroExpander.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/MacroServices.h"
#include "engine/macro/MacroSink.h"
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"

#include <QHash>
#include <deque>
#include <functional>
#include <QStringList>
#include <memory>
#include <vector>

namespace macrotest {

using namespace macro;

// A list of texts written as string literals.
inline QStringList L(std::initializer_list<const char*> items)
{
    QStringList l;
    for (const char* i : items)
        l << QString::fromUtf8(i);
    return l;
}

// Its fields are public so tests set and read them directly; deleteNode only raises a flag, and
// findAutotext then skips the node.
class FakeNode : public MacroNode {
public:
    FakeNode(int type, QString autotext, QString text = {}, FakeNode* parent = nullptr)
        : type(type), autotext(std::move(autotext)), text(std::move(text)), parent(parent) {}
    int nodeType() const override { return type; }
    QString plainText() const override { return text; }
    QString htmlText() const override { return html; }
    QString description() const override { return desc; }
    // The description goes to desc and the second text to the plain text.
    void setData(const QString& d, const QString& p) override { desc = d, text = p; }
    void setAutotext(const QString& a) override { autotext = a; }
    QString lastExecAutotext() const override { return execAutotext; }
    QString lastExecPrefix() const override { return execPrefix; }
    QString lastExecPostfix() const override { return execPostfix; }
    qint64 value() const override { return val; }
    void setValue(qint64 v) override { val = v; }
    void setIncrement(qint64 i) override { inc = i; }
    // Adds the increment, 1 unless set: a value of 5 becomes 6.
    void updateValue() override { val += inc; }
    void deleteNode() override { deleted = true; }

    int type;
    QString autotext, text, html, desc, execAutotext, execPrefix, execPostfix;
    FakeNode* parent;
    qint64 val = 0, inc = 1;
    bool deleted = false;
    std::vector<FakeNode*> children; // front first
};

class FakeHost : public MacroHost {
public:
    // The root is a main-file node kept outside nodes, so findAutotext never returns it.
    FakeHost() : root(NodeMainFile, QString()) {}

    QDateTime now() override { return clock; }
    qint64 tickCount() override { return ticks; }
    // An unset name answers an empty string.
    QString environmentVariable(const QString& n) override { return env.contains(n) ? env.value(n) : QString(); }
    QString clipboardText() override { return clipboard; }
    QString userName() override { return QStringLiteral("tester"); }
    quint64 randomSeed() override { return 42; }
    bool hasMainFile() override { return true; }
    MacroNode* mainFile() override { return &root; }
    // Matching is exact and case-sensitive, in creation order; an empty autotext finds nothing,
    // even among nodes without one.
    QList<MacroNode*> findAutotext(const QString& a) override
    {
        QList<MacroNode*> r;
        for (auto& n : nodes)
            if (!n->deleted && !a.isEmpty() && n->autotext == a)
                r << n.get();
        return r;
    }
    // With readOnly set nothing is made; otherwise the container must be a FakeNode. The new node
    // goes to the front of its children, unlike add: after add(A), add(B) and insertNew(root) the
    // root's children are new, A, B.
    MacroNode* insertNew(MacroNode* container, int type, const QString& description) override
    {
        if (readOnly)
            return nullptr;
        auto* c = static_cast<FakeNode*>(container);
        nodes.push_back(std::make_unique<FakeNode>(type, QString(), QString(), c));
        FakeNode* n = nodes.back().get();
        n->desc = description;
        c->children.insert(c->children.begin(), n);
        return n;
    }
    QString insertionAutotext() override { return callAutotext; }
    MacroNode* insertedPhrase() override { return current; }
    bool canShowDialog(int) override { return dialogOn; }
    void showOptionalDialogText(int index, const QString& text) override { dialogs << text; }
    bool showForm(const QList<MacroFormControl>& controls, QStringList& values) override
    {
        formControls = controls;
        values = formValues;
        return formOk;
    }
    // "T" and the number, unless the test gave the text.
    QString translate(int id) override { return texts.value(id, QStringLiteral("T%1").arg(id)); }
    MacroUser* user() override { return userPtr; }
    MacroDesktop* desktop() override { return desktopPtr; }
    MacroServices* services() override { return servicesPtr; }
    void log(const QString& text, int) override { logs << text; }

    // Appends to the root's children, so nodes added in turn keep their order.
    FakeNode* add(int type, const QString& autotext, const QString& text = {})
    {
        nodes.push_back(std::make_unique<FakeNode>(type, autotext, text, &root));
        root.children.push_back(nodes.back().get());
        return nodes.back().get();
    }

    FakeNode root;
    std::vector<std::unique_ptr<FakeNode>> nodes;
    QDateTime clock = QDateTime(QDate(2024, 3, 15), QTime(10, 7, 30)); // a Friday
    qint64 ticks = 0;
    QHash<QString, QString> env;
    QHash<int, QString> texts;
    QString clipboard, callAutotext;
    FakeNode* current = nullptr;
    bool dialogOn = true, readOnly = false, formOk = true;
    QStringList dialogs, formValues;
    QList<MacroFormControl> formControls;
    // Null until the test points them at its fakes.
    MacroUser* userPtr = nullptr;
    MacroDesktop* desktopPtr = nullptr;
    MacroServices* servicesPtr = nullptr;
    QStringList logs;
};

// The windows that ask the user, answered from scripts; every request is
// recorded.
class ScriptedUser : public MacroUser {
public:
    // The record joins caption, default text and the single flag; the answer is the next queued
    // one.
    std::optional<QString> askInput(const InputRequest& r) override
    {
        asked << QStringLiteral("input:%1|%2|%3").arg(r.caption, r.defaultText).arg(r.single);
        return next(inputs);
    }
    std::optional<QDate> askDate(const CalendarRequest& r) override
    {
        asked << QStringLiteral("date:%1|%2|%3").arg(r.caption, r.date.toString(Qt::ISODate)).arg(r.manual);
        return next(dates);
    }
    std::optional<MsgButton> askMessage(const MessageRequest& r) override
    {
        // Only the last message is kept; every message gets the same button.
        message = r;
        asked << QStringLiteral("msg:") + r.caption;
        return button;
    }
    std::optional<QString> askOpenFile(const QString& title, const QString& ext, const QString& filter) override
    {
        asked << QStringLiteral("open:%1|%2|%3").arg(title, ext, filter);
        return next(files);
    }
    bool showForm(const QList<MacroFormControl>&, QStringList&) override { return false; }

    // An empty queue and a queued nullopt both answer nullopt, so a test cannot tell running out
    // from a queued cancel.
    template <class T>
    static std::optional<T> next(std::deque<std::optional<T>>& q)
    {
        if (q.empty())
            return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
    std::deque<std::optional<QString>> inputs, files;
    std::deque<std::optional<QDate>> dates;
    std::optional<MsgButton> button = MsgButton::Ok; // nullopt: Escape
    MessageRequest message;
    QStringList asked;
};

// The desktop on the host's virtual clock: every wait step advances it;
// onStep plays what happens meanwhile (a window appears, the user presses
// Esc).
class ScriptedDesktop : public MacroDesktop {
public:
    explicit ScriptedDesktop(FakeHost& h) : host(h) {}
    // Answers startError, 0 unless the test sets it, for every program.
    int startProgram(const QString& program, const QStringList& args, const QString& dir) override
    {
        calls << QStringLiteral("run:") + program + QLatin1Char('|') + args.join(QLatin1Char('|')) + QLatin1Char('|') + dir;
        return startError;
    }
    int openDocument(const QString& what) override
    {
        calls << QStringLiteral("open:") + what;
        return 0;
    }
    int openFolder(const QString& folder, const QString& file) override
    {
        calls << QStringLiteral("folder:") + folder + QLatin1Char('|') + file;
        return 0;
    }
    bool setClipboard(const ClipboardContent& c) override
    {
        clip = c;
        // The record puts "image " before the texts when there is a picture, then text, HTML and
        // RTF run together.
        calls << QStringLiteral("clip:") + (c.image.isNull() ? QString() : QStringLiteral("image ")) + c.text + c.html
                + QString::fromLatin1(c.rtf);
        return true;
    }
    QList<DesktopWindow> windows() override { return windowList; }
    bool activateWindow(quint64 id, WindowState state) override
    {
        calls << QStringLiteral("activate:%1/%2").arg(id).arg(int(state));
        return true;
    }
    QString keyboardLayout() override { return layout; }
    bool setKeyboardLayout(const QString& l) override
    {
        layout = l;
        return true;
    }
    QString convertLayout(const QString& text, const QString& l) override
    {
        calls << QStringLiteral("convert:") + l + QLatin1Char('|') + text;
        // The layout "xx" answers empty, as a failed conversion; any other gives the text in
        // capitals.
        return l == QLatin1String("xx") ? QString() : text.toUpper();
    }
    QPoint mousePosition() override { return mouse; }
    bool moveMouse(const QPoint& to) override
    {
        mouse = to;
        calls << QStringLiteral("mouse:%1,%2").arg(to.x()).arg(to.y());
        return true;
    }
    // The tick count is advanced before onStep sees it: three steps of 50 ms from 0 call onStep
    // with 50, 100 and 150.
    void waitStep(int ms) override
    {
        Keyboard::NoteEventLoopPass(); // as the program's step lets events in
        host.ticks += ms;
        ++steps;
        if (onStep)
            onStep(host.ticks);
    }
    bool cancelRequested() override { return cancel; }
    // Every wait gets handle 7 and starts unsignalled; waitSignalled ignores the handle, so a test
    // usually raises signalled from onStep.
    quint64 beginWait(WaitKind kind, const QString& value) override
    {
        calls << QStringLiteral("wait:%1:%2").arg(int(kind)).arg(value);
        signalled = false;
        return 7;
    }
    bool waitSignalled(quint64) override { return signalled; }
    void endWait(quint64 h) override { calls << QStringLiteral("endwait:%1").arg(h); }
    QString programTitle() override { return QStringLiteral("Kestrova 0.1"); }
    QString systemName() override { return QStringLiteral("Linux"); }

    FakeHost& host;
    QStringList calls;
    QList<DesktopWindow> windowList;
    QString layout = QStringLiteral("us");
    QPoint mouse{100, 200};
    int startError = 0, steps = 0;
    bool cancel = false, signalled = false;
    std::function<void(qint64)> onStep;
    ClipboardContent clip;
};

class RecordingSink : public MacroSink {
public:
    // A trailing "^" marks the up flag.
    void pasteViaClipboard(const QString& t, bool up) override { ev << QStringLiteral("paste:") + t + (up ? "^" : ""); }
    // The delay shows only when positive: "abc" at 20 ms is "type:abc@20", at 0 it is "type:abc".
    void typeText(const QString& t, bool up, bool, int delay) override
    {
        ev << QStringLiteral("type:") + t + (delay > 0 ? QStringLiteral("@%1").arg(delay) : QString());
    }
    void sleep(int ms) override { ev << QStringLiteral("sleep:%1").arg(ms); }
    void releaseKeyboard(bool r) override { ev << (r ? QStringLiteral("release") : QStringLiteral("block")); }
    void waitDelivered(int ms) override { ev << QStringLiteral("delivered:%1").arg(ms); }
    // "key:" scan code, "x" count, " " characters, the nested command in brackets.
    void keyCommand(SimRec& rec) override { ev << QStringLiteral("key:") + describe(rec); }
    // A count of 1 is left out. A key of scan 36, count 3 and characters "ab" is "36x3 ab"; a
    // mouse record with a nested command gets "m" in front and the nested one in brackets.
    static QString describe(const SimRec& r)
    {
        QString s = (r.IsMouse ? QStringLiteral("m") : QString()) + QString::number(r.KeyScan);
        if (r.Count != 1)
            s += QStringLiteral("x%1").arg(r.Count);
        if (!r.Chars.isEmpty())
            s += QLatin1Char(' ') + r.Chars;
        if (r.Child)
            s += QLatin1Char('(') + describe(*r.Child) + QLatin1Char(')');
        return s;
    }
    // The item must be a FakeNode; its plain text and the level are logged, as "insert:hi@1".
    void insertPhraseByFormat(MacroNode* item, bool, int level) override
    {
        ev << QStringLiteral("insert:%1@%2").arg(static_cast<FakeNode*>(item)->text).arg(level);
    }
    void showMacroBalloon(const QString& o) override { ev << QStringLiteral("balloon:") + o; }
    QStringList ev;
};

// One expansion setup with fixed, English number and date settings.
struct Rig {
    FakeHost host;
    RecordingSink sink;
    // Declared after host and sink and before exp, so each is built before the member that takes
    // it by reference.
    MacroUnit unit{host};
    MacroExpander exp{unit, host, sink};
    Rig()
    {
        // Fixed invariant formats, "," for thousands and two fraction digits, keep number and date
        // output the same on any machine.
        unit.m_formatSettings = FormatSettings::Invariant();
        unit.m_thousandSeparator = QLatin1Char(',');
        unit.m_fractionDigits = 2;
    }
    QString collect(const QString& text, int level = 0) { return exp.expandToText(text, level); }
    // The expanded text in out is dropped; the sink's events are not cleared, so a second run
    // returns those of both runs.
    QStringList run(const QString& text, quint8 mode, const QString& suffix = {})
    {
        QString out;
        unit.BeginMacroExpansion();
        exp.ExecuteMacroText(0, text, mode, nullptr, {}, false, false, suffix, {}, false, out);
        unit.EndMacroExpansion();
        return sink.ev;
    }
    QString cmd(const QString& command)
    {
        // A failed command reads "<fail " plus the unit's error text and ">", so tests compare one
        // string either way.
        return unit.ExecuteMacroCommand(command) ? unit.GetMacroResult() : QStringLiteral("<fail %1>").arg(unit.GetMacroError());
    }
};

} // namespace macrotest
