#pragma once
// Recording fakes for the macro tests: a host with a virtual clock and a
// small phrase tree, and a sink that writes every delivery as one line.
#include "engine/KeyCommand.h"
#include "engine/macro/MacroExpander.h"
#include "engine/macro/MacroHost.h"
#include "engine/macro/MacroSink.h"
#include "engine/macro/Macros.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <vector>

namespace macrotest {

using namespace macro;

class FakeNode : public MacroNode {
public:
    FakeNode(int type, QString autotext, QString text = {}, FakeNode* parent = nullptr)
        : type(type), autotext(std::move(autotext)), text(std::move(text)), parent(parent) {}
    int nodeType() const override { return type; }
    QString plainText() const override { return text; }
    QString htmlText() const override { return html; }
    QString description() const override { return desc; }
    void setData(const QString& d, const QString& p) override { desc = d, text = p; }
    void setAutotext(const QString& a) override { autotext = a; }
    QString lastExecAutotext() const override { return execAutotext; }
    QString lastExecPrefix() const override { return execPrefix; }
    QString lastExecPostfix() const override { return execPostfix; }
    qint64 value() const override { return val; }
    void setValue(qint64 v) override { val = v; }
    void setIncrement(qint64 i) override { inc = i; }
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
    FakeHost() : root(NodeMainFile, QString()) {}

    QDateTime now() override { return clock; }
    qint64 tickCount() override { return ticks; }
    QString environmentVariable(const QString& n) override { return env.contains(n) ? env.value(n) : QString(); }
    QString clipboardText() override { return clipboard; }
    QString userName() override { return QStringLiteral("tester"); }
    quint64 randomSeed() override { return 42; }
    bool hasMainFile() override { return true; }
    MacroNode* mainFile() override { return &root; }
    QList<MacroNode*> findAutotext(const QString& a) override
    {
        QList<MacroNode*> r;
        for (auto& n : nodes)
            if (!n->deleted && !a.isEmpty() && n->autotext == a)
                r << n.get();
        return r;
    }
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
    QString translate(int id) override { return QStringLiteral("T%1").arg(id); }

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
    QString clipboard, callAutotext;
    FakeNode* current = nullptr;
    bool dialogOn = true, readOnly = false, formOk = true;
    QStringList dialogs, formValues;
    QList<MacroFormControl> formControls;
};

class RecordingSink : public MacroSink {
public:
    void pasteViaClipboard(const QString& t, bool up) override { ev << QStringLiteral("paste:") + t + (up ? "^" : ""); }
    void typeText(const QString& t, bool up, bool, int delay) override
    {
        ev << QStringLiteral("type:") + t + (delay > 0 ? QStringLiteral("@%1").arg(delay) : QString());
    }
    void sleep(int ms) override { ev << QStringLiteral("sleep:%1").arg(ms); }
    void releaseKeyboard(bool r) override { ev << (r ? QStringLiteral("release") : QStringLiteral("block")); }
    void waitDelivered(int ms) override { ev << QStringLiteral("delivered:%1").arg(ms); }
    // "key:" scan code, "x" count, " " characters, the nested command in brackets.
    void keyCommand(SimRec& rec) override { ev << QStringLiteral("key:") + describe(rec); }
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
    MacroUnit unit{host};
    MacroExpander exp{unit, host, sink};
    Rig()
    {
        unit.m_formatSettings = TFormatSettings::Invariant();
        unit.m_thousandSeparator = QLatin1Char(',');
        unit.m_fractionDigits = 2;
    }
    QString collect(const QString& text, int level = 0) { return exp.expandToText(text, level); }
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
        return unit.ExecuteMacroCommand(command) ? unit.GetMacroResult() : QStringLiteral("<fail %1>").arg(unit.GetMacroError());
    }
};

} // namespace macrotest
