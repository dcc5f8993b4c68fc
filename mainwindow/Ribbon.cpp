/*
 * Builds a three-tab ribbon of tool buttons from a fixed table of groups, each group naming
 * commands that RibbonCommands maps to the object names of actions. Build looks up each command's
 * action below the owner it is given, through CommandAction, and gives every action it finds a
 * button in its group's box; a command without an action gets no button. Each tab is wrapped in a
 * scroll area. Translate sets the captions; Build calls it last, and it must run again after a
 * language change. Build may run more than once, because it first deletes the tabs it made before.
 */
#include "mainwindow/Ribbon.h"

#include "mainwindow/Texts.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// A group's place: an index into Build's three tabs, the text number Translate looks up with
// MwText for the caption, and the command names in button order.
struct Group {
    int tab;     // 0 Home, 1 the program's tab, 2 Tools
    int titleId; // caption of the group
    QList<const char*> commands;
};

// Text numbers of the tabs.
constexpr int txtTabHome = 6614, txtGroupFile = 6615, txtGroupRecord = 6616, txtGroupView = 6617, txtGroupProgram = 6620;
constexpr int txtGroupTools = 6679, txtGroupClipboard = 6770, txtGroupMacro = 7033;

// A function-local static built on the first call; the order of the entries is the left-to-right
// order of the groups within their tab.
const QList<Group>& groups()
{
    static const QList<Group> g = {
        {0, txtGroupFile, {"CmdNew", "CmdOpen", "CmdSave", "CmdSaveAs", "CmdImport", "CmdExport", "CmdExit"}},
        {0, txtGroupClipboard, {"CmdCut", "CmdCopy", "CmdPaste"}},
        {0, txtGroupRecord, {"CmdNewPhrase", "CmdNewFolder", "CmdDuplicate", "CmdDelete", "Cmdup", "CmdDown"}},
        // Macros put into the phrase being edited; the clipboard button opens copy, insert and set.
        {0, txtGroupMacro, {"CmdDate", "CmdTime", "CmdCustom", "CmdCalendar", "CmdClipboard", "CmdRandom", "CmdInsertMacro"}},
        // The less frequent file commands, so the Home tab keeps its entry group in view.
        {1, txtGroupFile, {"CmdOpenURL", "CmdOpenDropbox", "CmdReload", "CmdPassword", "CmdDownload"}},
        {1, txtGroupView, {"CmdListView", "CmdExpandAll", "CmdCollapseAll", "CmdShowChars"}},
        {1, txtGroupProgram, {"CmdLanguage", "CmdLog", "CmdHotkeys", "CmdAccounts", "CmdAbout", "CmdHelp"}},
        {2, txtGroupTools,
         {"CmdReplace", "CmdTextTools", "CmdDelByLength", "CmdDelDuplicates", "CmdRemFormat", "CmdRestoreBackup",
          "CmdProperties", "CmdGenerateText", "CmdTextAddition"}},
    };
    return g;
}

} // namespace

// Each entry ties a command name used by groups() to a command number and to the object name of
// the action that CommandAction searches for; the loop there stops at the first entry with a
// matching name.
const QList<TRibbonCommand>& RibbonCommands()
{
    static const QList<TRibbonCommand> c = {
        {"CmdDelete", 14, "DelAct"},          {"CmdDown", 16, "DownAct"},
        {"CmdExit", 18, "ExitAct"},           {"CmdImport", 27, "ImportAct"},
        {"CmdNewFolder", 29, "NewFolderAct"}, {"CmdDuplicate", 17, "DuplicateAct"},
        {"CmdNewPhrase", 30, "NewPhraseAct"}, {"CmdSave", 36, "SaveAct"},
        {"Cmdup", 42, "UpAct"},               {"CmdListView", 45, "ListViewAct"},
        {"CmdExpandAll", 46, "ExpandAllAct"}, {"CmdCollapseAll", 47, "CollapseAllAct"},
        {"CmdLanguage", 48, "LanguageAct"},   {"CmdLog", 49, "LogAct"},
        {"CmdAbout", 2, "AboutAct"},          {"CmdHelp", 26, "HelpAct"},
        {"CmdCopy", 9, "CopyNodeAct"},        {"CmdCut", 11, "CutNodeAct"},
        {"CmdPaste", 32, "PasteNodeAct"},
        // The batch tools and file dialogs (own command numbers).
        {"CmdReplace", 60, "ReplaceAct"},           {"CmdTextTools", 61, "TextToolsAct"},
        {"CmdDelByLength", 62, "DelByLengthAct"},   {"CmdDelDuplicates", 63, "DelDuplicatesAct"},
        {"CmdRemFormat", 64, "RemFormatAct"},       {"CmdRestoreBackup", 65, "RestoreBackupAct"},
        {"CmdProperties", 66, "PropertiesAct"},
        {"CmdGenerateText", 67, "GenerateTextAct"}, {"CmdTextAddition", 68, "TextAddAct"},
        {"CmdShowChars", 69, "CharsAct"},
        // The phrase-file commands of the file group.
        {"CmdNew", 28, "NewFileAct"},               {"CmdOpen", 31, "OpenLocalAct"},
        {"CmdSaveAs", 37, "SaveAsAct"},             {"CmdOpenURL", 90, "OpenURLFileAct"},
        {"CmdReload", 91, "ReloadAct"},             {"CmdPassword", 92, "PassAct"},
        {"CmdDownload", 93, "DownloadAct"},
        {"CmdHotkeys", 94, "ProgramHotkeysAct"},
        {"CmdAccounts", 95, "AccountsAct"},
        // The macro group.
        {"CmdCalendar", 4, "MacroCalendarAct"},     {"CmdClbCopy", 5, "MacroClbCopyAct"},
        {"CmdClbInsert", 6, "MacroClbInsertAct"},   {"CmdClbSet", 7, "MacroClbSetAct"},
        {"CmdClipboard", 8, "MacroClbAct"},         {"CmdCustom", 10, "MacroDateTimeAct"},
        {"CmdDate", 12, "MacroDateAct"},            {"CmdTime", 41, "MacroTimeAct"},
        {"CmdRandom", 34, "MacroRndAct"},           {"CmdInsertMacro", 98, "MacroInsertAct"},
        {"CmdOpenDropbox", 96, "OpenDropboxFileAct"},
        {"CmdExport", 97, "ExportMenuAct"},
    };
    return c;
}

// The fixed vertical policy keeps the ribbon at its height hint when the window grows; document
// mode draws the tabs without a frame around the page.
TRibbon::TRibbon(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon"));
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A linear search of the command table, then a recursive findChild below the owner; it gives
// nullptr before Build has set an owner, for an unknown name, or when no action has that object
// name.
QAction* TRibbon::CommandAction(const QString& name) const
{
    if (!owner_) return nullptr;
    for (const TRibbonCommand& c : RibbonCommands())
        if (name == QLatin1String(c.name)) return owner_->findChild<QAction*>(QLatin1String(c.action));
    return nullptr;
}

void TRibbon::Build(QObject* actionOwner)
{
    // removeTab does not delete the page, so each old page is deleted here; without this, a second
    // Build would leave the old scroll areas and buttons alive.
    owner_ = actionOwner;
    while (count() > 0) {
        QWidget* w = widget(0);
        removeTab(0);
        delete w;
    }
    constexpr int kTabs = 3;
    QWidget* tabs[kTabs] = {new QWidget, new QWidget, new QWidget};
    for (QWidget* t : tabs) {
        auto* lay = new QHBoxLayout(t);
        lay->setContentsMargins(4, 2, 4, 2);
        // The trailing stretch keeps the groups packed to the left; every group is inserted before
        // it.
        lay->addStretch(1);
    }
    for (const Group& g : groups()) {
        auto* box = new QGroupBox(tabs[g.tab]);
        // Kept on the box so that Translate can find the title's text number again after the
        // language changes.
        box->setProperty("TitleId", g.titleId);
        box->setFlat(true);
        box->setAlignment(Qt::AlignHCenter);
        // A group lays its buttons out in two rows, column by column, so the
        // tab stays about half as wide as one row would make it.
        auto* lay = new QGridLayout(box);
        lay->setContentsMargins(2, 2, 2, 2);
        lay->setSpacing(2);
        int index = 0;
        for (const char* name : g.commands) {
            QAction* a = CommandAction(QLatin1String(name));
            // A skipped command uses no grid slot, so the next button moves up into its place.
            if (!a) continue;
            auto* b = new QToolButton(box);
            b->setObjectName(QLatin1String(name));
            b->setDefaultAction(a);
            // An action that carries a menu opens that menu on a click instead of running.
            if (a->menu()) b->setPopupMode(QToolButton::InstantPopup);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setAutoRaise(true);
            // A button never gets narrower than its caption; the buttons of
            // one column share its width.
            b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
            // Index 0 goes to row 0, column 0; index 1 to row 1, column 0; index 2 to row 0,
            // column 1. The seven file commands therefore fill four columns, the last holding one
            // button.
            lay->addWidget(b, index % 2, index / 2);
            ++index;
        }
        auto* tabLay = static_cast<QHBoxLayout*>(tabs[g.tab]->layout());
        // Inserting before the stretch keeps the groups in table order.
        tabLay->insertWidget(tabLay->count() - 1, box);
    }
    // A tab wider than the window scrolls sideways instead of squeezing its buttons.
    for (QWidget* t : tabs) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidget(t);
        // Room for the horizontal scroll bar is reserved up front, so when the bar appears on a
        // narrow window it neither covers the buttons nor needs vertical scrolling.
        scroll->setMinimumHeight(t->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
        // The tab texts stay empty here; Translate fills them.
        addTab(scroll, QString());
    }
    Translate();
}

void TRibbon::Translate()
{
    // Before Build there are no tabs to name.
    if (count() < 3) return;
    setTabText(0, MwText(txtTabHome));
    setTabText(1, ApplicationTitle());
    setTabText(2, MwText(txtGroupTools));
    // The recursive search reaches the group boxes inside the scroll areas of all three tabs.
    for (QGroupBox* box : findChildren<QGroupBox*>()) box->setTitle(MwText(box->property("TitleId").toInt()));
}
