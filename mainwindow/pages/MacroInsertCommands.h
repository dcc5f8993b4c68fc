#pragma once
// The main window's actions that put a macro into the phrase being edited
// (the ribbon's macro group): calendar, clipboard copy, set and insert,
// date, time, date and time, random number. Each inserts at the phrase
// editor's caret, and only while the shown page is the phrase page; the
// keywords come from the macro command table.
#include <QAction>
#include <QObject>
#include <functional>

class PagePane;

class MacroInsertCommands : public QObject {
    Q_OBJECT
public:
    explicit MacroInsertCommands(PagePane* host, QObject* parent = nullptr);

    QAction* MacroCalendarAct = nullptr;
    QAction* MacroClbCopyAct = nullptr;
    QAction* MacroClbSetAct = nullptr;
    QAction* MacroClbInsertAct = nullptr;
    QAction* MacroDateAct = nullptr;
    QAction* MacroTimeAct = nullptr;
    QAction* MacroDateTimeAct = nullptr;
    QAction* MacroRndAct = nullptr;
    // The clipboard commands' menu (copy, insert, set) on one button.
    QAction* MacroClbAct = nullptr;
    // Every macro command the phrase editor offers, in the editor's groups;
    // a dialog command opens its dialog first.
    QAction* MacroInsertAct = nullptr;
    QList<QAction*> Actions() const;

    // The actions that count as using macros (calendar, clipboard copy and
    // insert, date, time) call this, also when no phrase page is shown.
    std::function<void()> macroUsed;

    // Date, time, the clipboard commands and the full menu need a phrase in
    // the selection.
    void UpdateState(bool phraseSelected);
    void Translate();

private:
    QAction* make(const char* name, int textId, bool setsUsed, std::function<void()> insert);
    PagePane* host_;
};
