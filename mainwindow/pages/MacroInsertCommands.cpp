/*
 * Builds the macro-insert actions and routes each one to the phrase page. A triggered action looks
 * up the page the host pane shows and, only if it is a PhraseFrame, inserts either a literal macro
 * text or a macro command chosen by its table index. Each action keeps its caption number in the
 * "Tag" property, which Translate reads to set every caption. The clipboard actions also sit in a
 * submenu on MacroClbAct, and MacroInsertAct carries the full macro menu; both menus have no
 * parent and are deleted after this object.
 */
#include "mainwindow/pages/MacroInsertCommands.h"

#include "engine/macro/Macros.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/pages/PhraseFrame.h"

#include <QAction>
#include <QMenu>

namespace {
// Indexes of the macro command table.
constexpr int kRnd = 3, kClipboard = 7, kInsertClipboard = 8, kSetClipboard = 9, kDateTime = 11, kDate = 12,
              kTime = 13, kCalendar = 14;

// Builds the keyword as Latin-1 text from the command table entry at the given index.
QString keyword(int index) { return QString::fromLatin1(macro::MacroCommandTable[index].Keyword); }
} // namespace

MacroInsertCommands::MacroInsertCommands(PagePane* host, QObject* parent) : QObject(parent), host_(host)
{
    // The page is looked up at click time, not when the action is built, so a click while another
    // page is shown inserts nothing.
    const auto text = [this](const QString& s) {
        return [this, s] {
            if (auto* p = qobject_cast<PhraseFrame*>(host_->VisiblePage())) p->DoInsertText(s);
        };
    };
    const auto command = [this](int index) {
        return [this, index] {
            if (auto* p = qobject_cast<PhraseFrame*>(host_->VisiblePage())) p->DoInsertMacro(index);
        };
    };
    MacroDateAct = make("MacroDateAct", 7040, true, command(kDate));
    MacroTimeAct = make("MacroTimeAct", 7041, true, command(kTime));
    MacroDateTimeAct = make("MacroDateTimeAct", 7039, false, command(kDateTime));
    // Calendar, clipboard copy and set clipboard are typed in as literal text ("{#", the keyword,
    // options, "}"), while date, time, date-time, clipboard insert and random go through
    // DoInsertMacro by index.
    MacroCalendarAct = make("MacroCalendarAct", 7034, true,
                            text(QStringLiteral("{#") + keyword(kCalendar) + QLatin1Char('}')));
    MacroClbCopyAct = make("MacroClbCopyAct", 7035, true,
                           text(QStringLiteral("{#") + keyword(kClipboard) + QStringLiteral(" -copy}")));
    MacroClbInsertAct = make("MacroClbInsertAct", 7037, true, command(kInsertClipboard));
    MacroClbSetAct = make("MacroClbSetAct", 7036, false,
                          text(QStringLiteral("{#") + keyword(kSetClipboard) + QLatin1Char('}')));
    MacroRndAct = make("MacroRndAct", 7042, false, command(kRnd));
    MacroClbAct = new QAction(this);
    MacroClbAct->setObjectName(QStringLiteral("MacroClbAct"));
    MacroClbAct->setProperty("Tag", 7038);
    // The menu has no parent widget, so its deletion is tied to this object's destroyed signal;
    // the same is done for the full menu below.
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("MacroClbMenu"));
    menu->addActions({MacroClbCopyAct, MacroClbInsertAct, MacroClbSetAct});
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    MacroClbAct->setMenu(menu);

    MacroInsertAct = new QAction(this);
    MacroInsertAct->setObjectName(QStringLiteral("MacroInsertAct"));
    MacroInsertAct->setProperty("Tag", 543);
    auto* all = macrodialogs::MacroInsertMenu::ForPhraseEditor(MwText, host_);
    all->setObjectName(QStringLiteral("MacroInsertAllMenu"));
    connect(this, &QObject::destroyed, all, &QObject::deleteLater);
    connect(all, &QMenu::aboutToShow, all, &macrodialogs::MacroInsertMenu::Refresh);
    connect(all, &macrodialogs::MacroInsertMenu::commandChosen, this, [this](const QString& command) {
        // A command picked from the full menu always counts as a macro use, whereas for the single
        // actions setsUsed decides.
        if (macroUsed) macroUsed();
        if (auto* p = qobject_cast<PhraseFrame*>(host_->VisiblePage())) p->DoInsertText(command);
    });
    MacroInsertAct->setMenu(all);
    Translate();
}

QAction* MacroInsertCommands::make(const char* name, int textId, bool setsUsed, std::function<void()> insert)
{
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Tag", textId);
    connect(a, &QAction::triggered, this, [this, setsUsed, insert] {
        // macroUsed runs before the insert, and even when no phrase page is shown, because only
        // insert checks the page.
        if (setsUsed && macroUsed) macroUsed();
        insert();
    });
    return a;
}

QList<QAction*> MacroInsertCommands::Actions() const
{
    return {MacroDateAct,    MacroTimeAct,      MacroDateTimeAct, MacroCalendarAct, MacroClbAct,
            MacroClbCopyAct, MacroClbInsertAct, MacroClbSetAct,   MacroRndAct,      MacroInsertAct};
}

void MacroInsertCommands::UpdateState(bool phraseSelected)
{
    // Calendar, set clipboard, date-time and random are left out, so this never changes their
    // enabled state.
    for (QAction* a : {MacroDateAct, MacroTimeAct, MacroClbCopyAct, MacroClbInsertAct, MacroClbAct, MacroInsertAct})
        a->setEnabled(phraseSelected);
}

void MacroInsertCommands::Translate()
{
    // Covers all ten actions, including the two menu holders, each by its stored caption number.
    for (QAction* a : Actions()) a->setText(MwText(a->property("Tag").toInt()));
}
