/*
 * Builds the main window's ribbon: three tabs of groups, each group holding tool buttons bound to
 * the window's actions and able to fold into a single menu button when its tab is too narrow.
 * Build walks the group table, finds each command's action through CommandAction, fills in a
 * missing caption or icon, and hands the action to a RibbonGroup. Each RibbonPage lays out its
 * groups and, on every resize, show or layout request, asks RibbonCollapsedGroups which ones to
 * fold. SetMacroUsed switches a second mode that shows macro commands RibbonCommandShown hides at
 * first, and Translate sets the tab and group captions again after a language change.
 */
#include "mainwindow/RibbonBar.h"

#include "components/DPIAwareIcons.h"
#include "mainwindow/Texts.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QEvent>
#include <QStyle>
#include <QToolButton>

namespace {

// An index into Build's three pages, the text number of the group's caption, and the command names
// in button order.
struct Group {
    int tab;     // 0 Home, 1 the program's tab, 2 Tools
    int titleId; // caption of the group
    QList<const char*> commands;
};

// Text numbers of the tabs.
constexpr int txtTabHome = 6614, txtGroupFile = 6615, txtGroupRecord = 6616, txtGroupView = 6617, txtGroupProgram = 6620;
constexpr int txtGroupTools = 6679, txtGroupClipboard = 6770, txtGroupMacro = 7033;

const QList<Group>& groups()
{
    // Built on the first call. The table order is the left-to-right order of the groups within a
    // tab and the grid order of the buttons within a group.
    static const QList<Group> g = {
        {0, txtGroupFile,
         {"CmdNew", "CmdOpen", "CmdSave", "CmdCancelChanges", "CmdSaveAs", "CmdImport", "CmdExport", "CmdExit"}},
        {0, txtGroupClipboard, {"CmdCut", "CmdCopy", "CmdPaste"}},
        {0, txtGroupRecord, {"CmdNewPhrase", "CmdNewFolder", "CmdDuplicate", "CmdDelete", "Cmdup", "CmdDown"}},
        // Macros put into the phrase being edited; the clipboard button opens copy, insert and set.
        // The first four always; the others once a macro was put in through
        // the ribbon (RibbonCommandShown).
        {0, txtGroupMacro, {"CmdDate", "CmdTime", "CmdClipboard", "CmdInsertMacro", "CmdCustom", "CmdCalendar", "CmdRandom"}},
        // The less frequent file commands, so the Home tab keeps its entry group in view.
        {1, txtGroupFile, {"CmdOpenURL", "CmdOpenDropbox", "CmdReload", "CmdPassword", "CmdDownload", "CmdClipHistory"}},
        {1, txtGroupView, {"CmdListView", "CmdExpandAll", "CmdCollapseAll", "CmdShowChars"}},
        {1, txtGroupProgram, {"CmdLanguage", "CmdLog", "CmdShowConfig", "CmdHotkeys", "CmdAccounts", "CmdAbout", "CmdHelp"}},
        {2, txtGroupTools,
         {"CmdReplace", "CmdTextTools", "CmdDelByLength", "CmdDelDuplicates", "CmdRemFormat", "CmdRemoveMetadata",
          "CmdRestoreBackup", "CmdProperties", "CmdGenerateText", "CmdTextAddition"}},
    };
    return g;
}

// Whether the modes let a command's button show (property of the button).
constexpr const char* kModeShown = "RibbonModeShown";

// One group: its buttons in a titled box, or, when space runs out, one
// button whose menu holds the same commands.
class RibbonGroup : public QWidget {
public:
    // Both forms are built up front: the box with its grid, and the large-icon menu button, which
    // starts hidden. setCollapsed only swaps their visibility, so folding never rebuilds any
    // button.
    RibbonGroup(int titleId, QWidget* parent) : QWidget(parent)
    {
        setProperty("TitleId", titleId);
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        box = new QGroupBox(this);
        box->setProperty("TitleId", titleId);
        box->setFlat(true);
        box->setAlignment(Qt::AlignHCenter);
        grid = new QGridLayout(box);
        grid->setContentsMargins(2, 2, 2, 2);
        grid->setSpacing(2);
        button = new QToolButton(this);
        button->setObjectName(QStringLiteral("RibbonGroupButton"));
        button->setProperty("TitleId", titleId);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        // A large icon for the folded button, which stands alone for the whole group.
        const int icon = style()->pixelMetric(QStyle::PM_LargeIconSize);
        button->setIconSize(QSize(icon, icon));
        // Expanding vertically, so the folded button fills the tab's height like the box it
        // replaces.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        button->setMenu(new QMenu(button));
        button->hide();
        lay->addWidget(box);
        lay->addWidget(button);
    }
    // Makes the command's small button in the grid, records the action and button as a pair for
    // applyModes, and adds the action to the folded menu when the first mode shows it. The mode
    // property is set before follow runs, because follow reads it.
    void add(QAction* a, const QString& name)
    {
        auto* b = new QToolButton(box);
        b->setObjectName(name);
        b->setDefaultAction(a);
        b->setProperty(kModeShown, RibbonCommandShown(name, false));
        entries.append({a, b});
        // A command the window hides (Save As where nothing can be saved
        // elsewhere) takes its button with it.
        const auto follow = [a, b] { b->setVisible(a->isVisible() && b->property(kModeShown).toBool()); };
        // Applied once now, then again on every visibility change of the action; with b as the
        // connection's context, the connection ends when the button is destroyed.
        follow();
        QObject::connect(a, &QAction::visibleChanged, b, follow);
        if (a->menu()) b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize);
        b->setIconSize(QSize(icon, icon));
        // A button never gets narrower than its caption; the buttons of
        // one column share its width. Two rows, column by column, keep the
        // tab about half as wide as one row would make it.
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        // count 0 goes to row 0, column 0; count 1 to row 1, column 0; count 2 to row 0, column 1.
        // Eight commands take four columns.
        grid->addWidget(b, count % 2, count / 2);
        ++count;
        // An action the window hides still goes into this menu; the menu itself leaves invisible
        // actions out.
        if (b->property(kModeShown).toBool()) button->menu()->addAction(a);
        // The folded button takes the icon of the first added action that has one.
        if (button->icon().isNull()) button->setIcon(a->icon());
    }
    // The buttons and collapsed-menu entries of the commands the modes show.
    void applyModes(bool macroUsed)
    {
        button->menu()->clear();
        for (const auto& [a, b] : entries) {
            const bool shown = RibbonCommandShown(b->objectName(), macroUsed);
            b->setProperty(kModeShown, shown);
            b->setVisible(a->isVisible() && shown);
            if (shown) button->menu()->addAction(a);
        }
    }
    void setCollapsed(bool on)
    {
        box->setVisible(!on);
        button->setVisible(on);
    }
    // The folded state is read from the box, which setCollapsed hides exactly when the group
    // folds.
    bool collapsed() const { return box->isHidden(); }
    int fullWidth() const { return box->sizeHint().width(); }
    int collapsedWidth() const { return button->sizeHint().width(); }
    // The layout above may give a group no less than its collapsed form.
    QSize minimumSizeHint() const override { return button->sizeHint(); }
    // Re-reads the text number stored on the group and gives both forms the same caption.
    void translate()
    {
        const QString title = MwText(property("TitleId").toInt());
        box->setTitle(title);
        button->setText(title);
    }

    QGroupBox* box;
    QGridLayout* grid;
    QToolButton* button;
    QList<std::pair<QAction*, QToolButton*>> entries;
    int count = 0;
};

// A tab: its groups side by side, collapsed to fit its width.
class RibbonPage : public QWidget {
public:
    // The trailing stretch takes the leftover width so the groups sit to the left; add inserts
    // each group before it.
    RibbonPage()
    {
        lay = new QHBoxLayout(this);
        lay->setContentsMargins(4, 2, 4, 2);
        lay->addStretch(1);
    }
    void add(RibbonGroup* g)
    {
        lay->insertWidget(lay->count() - 1, g);
        groups << g;
    }
    // The width the page needs with no group folded: both margins, every box's full width, and one
    // spacing between neighbours. Groups of 300, 200 and 250 with spacing 6 and margins of 4 give
    // 750 + 12 + 8 = 770.
    int fullWidth() const
    {
        int w = lay->contentsMargins().left() + lay->contentsMargins().right();
        for (int i = 0; i < groups.size(); ++i) w += groups[i]->fullWidth() + (i ? lay->spacing() : 0);
        return w;
    }
    // Collects both widths of every group and folds the groups that RibbonCollapsedGroups picks
    // for the width inside the margins. The plan is worked out afresh from the size hints each
    // time, not from which groups are folded now.
    void fit()
    {
        QList<int> full, folded;
        for (RibbonGroup* g : groups) {
            full << g->fullWidth();
            folded << g->collapsedWidth();
        }
        const int available = width() - lay->contentsMargins().left() - lay->contentsMargins().right();
        const QList<bool> plan = RibbonCollapsedGroups(full, folded, lay->spacing(), available);
        for (int i = 0; i < groups.size(); ++i) groups[i]->setCollapsed(plan[i]);
    }

    QHBoxLayout* lay;
    QList<RibbonGroup*> groups;

protected:
    bool event(QEvent* e) override
    {
        // QWidget handles the event as usual and its result is returned unchanged; fitting only
        // follows it.
        const bool r = QWidget::event(e);
        // A caption that grew (another language, a command shown) can make
        // the groups need more room, as a narrower window does.
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize || e->type() == QEvent::Show) fit();
        return r;
    }
};

} // namespace

// True for every command when macroUsed is set; otherwise false only for the three listed. For
// example, CmdRandom with false gives false, and CmdDate with false gives true.
bool RibbonCommandShown(const QString& command, bool macroUsed)
{
    // The ribbon's second mode: the macro commands beyond date, time,
    // clipboard and the macro menu.
    static const QStringList modeOne = {QStringLiteral("CmdCustom"), QStringLiteral("CmdCalendar"),
                                        QStringLiteral("CmdRandom")};
    return macroUsed || !modeOne.contains(command);
}

// Folds groups from the last one backwards until the row fits, so the leftmost groups stay open
// longest. With full widths 300, 200 and 250, folded widths of 60, spacing 6 and 600 available,
// need is 762; folding the third group saves 190 and leaves 572, which fits, so the plan is false,
// false, true. If the row does not fit even with every group folded, all are folded; empty lists
// give an empty plan.
QList<bool> RibbonCollapsedGroups(const QList<int>& fullWidths, const QList<int>& collapsedWidths, int spacing,
                                  int available)
{
    const int n = int(fullWidths.size());
    QList<bool> collapsed(n, false);
    int need = 0;
    for (int i = 0; i < n; ++i) need += fullWidths[i] + (i ? spacing : 0);
    for (int i = n - 1; i >= 0 && need > available; --i) {
        // value gives 0 for a missing folded width, so a short folded list counts that group as
        // folding to nothing.
        need -= fullWidths[i] - collapsedWidths.value(i);
        collapsed[i] = true;
    }
    return collapsed;
}

// For each command, a desktop theme icon name and the program's own icon name; Build hands both to
// ThemedIcon for actions that have no icon.
const QList<RibbonIcon>& RibbonIcons()
{
    static const QList<RibbonIcon> icons = {
        {"CmdNew", "document-new", "new"},
        {"CmdOpen", "document-open", "open"},
        {"CmdSave", "document-save", "save"},
        {"CmdSaveAs", "document-save-as", "save-as"},
        {"CmdImport", "document-import", "import"},
        {"CmdExport", "document-export", "export"},
        {"CmdExit", "application-exit", "exit"},
        {"CmdCut", "edit-cut", "cut"},
        {"CmdCopy", "edit-copy", "copy"},
        {"CmdPaste", "edit-paste", "paste"},
        {"CmdNewPhrase", "", "phrase-new"},
        {"CmdNewFolder", "folder-new", "folder-new"},
        {"CmdDuplicate", "", "duplicate"},
        {"CmdDelete", "edit-delete", "delete"},
        {"Cmdup", "go-up", "up"},
        {"CmdDown", "go-down", "down"},
        {"CmdDate", "", "date"},
        {"CmdTime", "", "time"},
        {"CmdCustom", "", "date-time"},
        {"CmdCalendar", "x-office-calendar", "calendar"},
        {"CmdClipboard", "", "clipboard"},
        {"CmdRandom", "", "random"},
        {"CmdOpenURL", "web-browser", "web"},
        {"CmdOpenDropbox", "", "cloud"},
        {"CmdClipHistory", "", "history"},
        {"CmdReload", "view-refresh", "reload"},
        {"CmdCancelChanges", "edit-undo", "restore"},
        {"CmdPassword", "dialog-password", "password"},
        {"CmdDownload", "", "download"},
        {"CmdListView", "view-list", "list"},
        {"CmdExpandAll", "", "expand"},
        {"CmdCollapseAll", "", "collapse"},
        {"CmdShowChars", "", "chars"},
        {"CmdLanguage", "preferences-desktop-locale", "language"},
        {"CmdLog", "", "log"},
        {"CmdHotkeys", "preferences-desktop-keyboard-shortcuts", "keyboard"},
        {"CmdAccounts", "system-users", "accounts"},
        {"CmdAbout", "help-about", "about"},
        {"CmdHelp", "help-browser", "help"},
        {"CmdInsertMacro", "insert-text", "macro"},
        {"CmdReplace", "edit-find-replace", "replace"},
        {"CmdTextTools", "", "text-tools"},
        {"CmdDelByLength", "", "delete-short"},
        {"CmdDelDuplicates", "", "delete-duplicates"},
        {"CmdRemFormat", "edit-clear", "clear-format"},
        {"CmdRemoveMetadata", "", "remove-pictures"},
        {"CmdShowConfig", "", "settings-file"},
        {"CmdRestoreBackup", "document-revert", "restore"},
        {"CmdProperties", "document-properties", "properties"},
        {"CmdGenerateText", "", "generate"},
        {"CmdTextAddition", "", "text-addition"},
    };
    return icons;
}

// Maps each command name used by groups() to its command number and to the object name of the
// action CommandAction looks for; the first entry with a matching name wins.
const QList<RibbonCommand>& RibbonCommands()
{
    static const QList<RibbonCommand> c = {
        {"CmdDelete", 14, "DelAct"},          {"CmdDown", 16, "DownAct"},
        {"CmdExit", 18, "ExitAct"},           {"CmdImport", 27, "ImportMenuAct"},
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
        {"CmdRemoveMetadata", 70, "RemoveMetadataAct"},
        {"CmdShowConfig", 71, "ShowConfigAct"},
        // The phrase-file commands of the file group.
        {"CmdNew", 28, "NewFileAct"},               {"CmdOpen", 31, "OpenLocalAct"},
        {"CmdSaveAs", 37, "SaveAsAct"},             {"CmdOpenURL", 90, "OpenURLFileAct"},
        {"CmdReload", 91, "ReloadAct"},             {"CmdPassword", 92, "PassAct"},
        {"CmdCancelChanges", 100, "CancelAct"},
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
        {"CmdClipHistory", 99, "ClipCacheAct"},
    };
    return c;
}

// The fixed vertical policy keeps the bar at its height hint; document mode draws the tabs without
// a frame around the page.
RibbonBar::RibbonBar(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon"));
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Gives nullptr before Build, for a name not in the table, or when no action with that object name
// exists below the owner.
QAction* RibbonBar::CommandAction(const QString& name) const
{
    if (!owner_) return nullptr;
    for (const RibbonCommand& c : RibbonCommands())
        if (name == QLatin1String(c.name)) return owner_->findChild<QAction*>(QLatin1String(c.action));
    return nullptr;
}

void RibbonBar::Build(QObject* actionOwner)
{
    owner_ = actionOwner;
    // removeTab leaves the page alive, so the old pages are deleted here before the rebuild.
    while (count() > 0) {
        QWidget* w = widget(0);
        removeTab(0);
        delete w;
    }
    constexpr int kTabs = 3;
    RibbonPage* tabs[kTabs] = {new RibbonPage, new RibbonPage, new RibbonPage};
    for (const Group& g : groups()) {
        // Parented to its page at once; the page's add then places it in the layout.
        auto* group = new RibbonGroup(g.titleId, tabs[g.tab]);
        for (const char* name : g.commands) {
            QAction* a = CommandAction(QLatin1String(name));
            if (!a) continue;
            // Its caption now, so the ribbon measures its real width before
            // the window translates itself.
            if (a->text().isEmpty() && a->property("Tag").isValid()) a->setText(MwText(a->property("Tag").toInt()));
            // An icon the action already has is kept; otherwise the table entry whose command
            // matches the name byte for byte supplies one.
            if (a->icon().isNull()) {
                for (const RibbonIcon& i : RibbonIcons())
                    if (qstrcmp(i.command, name) == 0) a->setIcon(ThemedIcon(QLatin1String(i.theme), QLatin1String(i.own)));
            }
            group->add(a, QLatin1String(name));
        }
        tabs[g.tab]->add(group);
    }
    // Named, so a command string can choose them ("Ribbon,ToolsTab").
    static const char* const tabNames[kTabs] = {"HomeTab", "ProgramTab", "ToolsTab"};
    for (int i = 0; i < kTabs; ++i) {
        tabs[i]->setObjectName(QLatin1String(tabNames[i]));
        addTab(tabs[i], QString());
    }
    // add set each button's mode for the first mode only, so a rebuild while the second mode is on
    // brings that mode back here.
    if (macroUsed_)
        for (RibbonPage* t : tabs)
            for (RibbonGroup* g : t->groups) g->applyModes(true);
    Translate();
}

void RibbonBar::SetMacroUsed(bool used)
{
    // The same value leaves nothing to redo; a new value makes every group of every page apply the
    // mode again.
    if (used == macroUsed_) return;
    macroUsed_ = used;
    // RibbonPage has no Q_OBJECT, so dynamic_cast rather than qobject_cast tells the pages apart
    // from other widgets.
    for (int i = 0; i < count(); ++i)
        if (auto* page = dynamic_cast<RibbonPage*>(widget(i)))
            for (RibbonGroup* g : page->groups) g->applyModes(used);
}

// The width of the widest page: only one tab shows at a time, and the bar needs room for the
// widest one to show unfolded.
int RibbonBar::FullWidth() const
{
    // Buttons measure themselves as the style draws them only once polished.
    const_cast<RibbonBar*>(this)->ensurePolished();
    int w = 0;
    for (int i = 0; i < count(); ++i)
        if (auto* page = dynamic_cast<RibbonPage*>(widget(i))) w = std::max(w, page->fullWidth());
    return w;
}

// Only the page in front is counted; each other page folds on its own when it shows.
int RibbonBar::CollapsedCount() const
{
    int n = 0;
    if (auto* page = dynamic_cast<RibbonPage*>(currentWidget()))
        for (RibbonGroup* g : page->groups) n += g->collapsed() ? 1 : 0;
    return n;
}

void RibbonBar::Translate()
{
    // Before Build there are no pages to caption.
    if (count() < 3) return;
    setTabText(0, MwText(txtTabHome));
    setTabText(1, ApplicationTitle());
    setTabText(2, MwText(txtGroupTools));
    for (int i = 0; i < count(); ++i)
        if (auto* page = dynamic_cast<RibbonPage*>(widget(i)))
            for (RibbonGroup* g : page->groups) g->translate();
}
