/*
 * Builds the application dialog: a scrolling column of AppSection rows, each with a condition
 * combo (allowed or declined), a program combo, a title-mode combo and a title combo, plus "-" and
 * "+" buttons. Each row turns its controls into one entry text through the AppEntry helpers and
 * emits changed on every update; the dialog listens to that signal to decide which row may show
 * "-". The caller in ExecOptionsBlock clears the rows, loads the allowed list and then the
 * declined list, runs the dialog and reads both lists back. Each row adds its entry only to the
 * list of its own condition.
 */
#include "mainwindow/pages/AppGridDialog.h"

#include "components/DPIAwareIcons.h"
#include "foundation/SystemHelpers.h"
#include "foundation/StringParsing.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/AppEntry.h"
#include "platform/Platform.h"
#include "platform/ProcessList.h"
#include "store/NodeUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>

namespace {
const QString kOwnExe = QStringLiteral("kestrova");
}

// The program combo holds kAny, then kTitleOnly, then one item per path of Apps from kFirstApp on,
// with the path as item data. An item index minus kFirstApp is therefore the index into apps_.
AppSection::AppSection(const QStringList& Apps, QWidget* parent) : QWidget(parent), apps_(Apps)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    cond_ = new QComboBox(this);
    cond_->setObjectName(QStringLiteral("CondCombo"));
    cond_->addItems({MwText(2880), MwText(2881)});
    app_ = new QComboBox(this);
    app_->setObjectName(QStringLiteral("AppCombo"));
    // A program that is not running is typed in.
    app_->setEditable(true);
    // NoInsert keeps typed names out of the item list, so the items from kFirstApp on keep
    // matching apps_ one to one.
    app_->setInsertPolicy(QComboBox::NoInsert);
    // Without a completer, a typed name is not completed into a listed program's text.
    app_->setCompleter(nullptr);
    app_->addItem(MwText(2884));
    app_->addItem(MwText(2882));
    for (const QString& a : apps_) app_->addItem(GetAppDisplayName(a), a);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("TitleCombo"));
    // The items follow TitleMode's order, so currentIndex is the mode itself, from tmAny to
    // tmEnds.
    for (int i = 0; i < 5; ++i) mode_->addItem(MwText(2885 + i));
    title_ = new QComboBox(this);
    title_->setObjectName(QStringLiteral("TitleEdit"));
    title_->setEditable(true);
    title_->setCompleter(nullptr);
    del_ = new QToolButton(this);
    del_->setObjectName(QStringLiteral("DelBtn"));
    del_->setText(QStringLiteral("-"));
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("AddBtn"));
    add_->setText(QStringLiteral("+"));
    row->addWidget(cond_);
    row->addWidget(app_, 1);
    row->addWidget(mode_);
    row->addWidget(title_, 2);
    row->addWidget(del_);
    row->addWidget(add_);
    connect(cond_, &QComboBox::currentIndexChanged, this, &AppSection::updateState);
    connect(app_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Window titles only: the title has to say something.
        if (i == kTitleOnly && mode_->currentIndex() == tmAny) mode_->setCurrentIndex(tmContains);
        if (i == kAny) app_->setEditText(app_->itemText(kAny));
        title_->clear();
        if (platform::WindowSystem* ws = platform::windowSystem()) {
            // kAny and kTitleOnly (and -1) use an empty filter; a listed program filters the
            // titles by its path.
            const QString filter = i >= kFirstApp ? app_->itemData(i).toString() : QString();
            title_->addItems(platform::AppWindowTitles(*ws, filter, kOwnExe));
        }
        // addItems on the empty editable combo would show the first title as the text. Clearing it
        // keeps a new program choice from filling in a title.
        title_->setEditText(QString());
        updateState();
    });
    connect(app_, &QComboBox::editTextChanged, this, &AppSection::updateState);
    connect(mode_, &QComboBox::currentIndexChanged, this, &AppSection::updateState);
    connect(title_, &QComboBox::editTextChanged, this, &AppSection::updateState);
    connect(add_, &QToolButton::clicked, this, &AppSection::addClicked);
    connect(del_, &QToolButton::clicked, this, &AppSection::delClicked);
    // Clear runs updateState itself, so visibility is right even when no index actually changes.
    Clear();
}

void AppSection::Clear()
{
    cond_->setCurrentIndex(0);
    app_->setCurrentIndex(kAny);
    app_->setEditText(app_->itemText(kAny));
    mode_->setCurrentIndex(tmAny);
    title_->setEditText(QString());
    updateState();
}

int AppSection::condition() const { return cond_->currentIndex(); }

QString AppSection::exe() const
{
    const int i = app_->currentIndex();
    // A listed program shown unchanged: its file name; else what was typed.
    if (i >= kFirstApp && app_->currentText() == app_->itemText(i))
        return QFileInfo(app_->itemData(i).toString()).fileName();
    // The texts of the two fixed items name no program, even when they are typed by hand.
    if (app_->currentText() == app_->itemText(kAny) || app_->currentText() == app_->itemText(kTitleOnly)) return {};
    // Anything else counts as typed, including a listed program's shown name that the user has
    // edited.
    return CleanExeName(app_->currentText());
}

bool AppSection::HasValidRestriction() const
{
    const int mode = mode_->currentIndex();
    // The check uses TitlePattern's result rather than the raw text. A text that TitlePattern
    // reduces to nothing is not a title.
    const bool titleOk = mode == tmAny || !TitlePattern(mode, title_->currentText()).isEmpty();
    // condition() is -1 when the condition combo has no current item.
    if (condition() < 0 || !titleOk) return false;
    // Window titles only names no program, so the row is valid only with a title mode that has
    // text.
    if (app_->currentIndex() == kTitleOnly && app_->currentText() == app_->itemText(kTitleOnly))
        return mode != tmAny;
    // A running program from the list, or a typed name. Programs here rarely
    // carry an extension, so a typed name needs none.
    return !exe().isEmpty();
}

bool AppSection::Empty() const
{
    // A title text under tmAny does not count, because updateState hides the title field in that
    // mode.
    return exe().isEmpty() && (mode_->currentIndex() == tmAny || title_->currentText().isEmpty());
}

QString AppSection::entry() const
{
    // Invalid rows give an empty text, whatever their condition.
    if (!HasValidRestriction()) return {};
    return ComposeAppEntry(exe(), mode_->currentIndex(), title_->currentText());
}

void AppSection::setApp(int Condition, const QString& Exe, const QString& Title)
{
    cond_->setCurrentIndex(Condition);
    // The name is trimmed and lowered before the lookup; the typed fallback keeps that lower-case
    // form.
    const QString e = Exe.trimmed().toLower();
    if (!e.isEmpty()) {
        // The running program of exactly that file name, else the name typed.
        const int found = FindAppByFileName(apps_, e);
        if (found >= 0) app_->setCurrentIndex(kFirstApp + found);
        else {
            // -1 leaves no listed item current, so the edit text set next stands as the typed
            // name.
            app_->setCurrentIndex(-1);
            app_->setEditText(e);
        }
    } else {
        // With no program, a title means window titles only and no title means any program.
        app_->setCurrentIndex(Title.isEmpty() ? kAny : kTitleOnly);
    }
    // The mode and title are set only after the program. Changing the program index clears the
    // title text, and for kTitleOnly under tmAny it switches to tmContains.
    int mode = tmAny;
    QString text;
    ParseTitlePattern(Title, mode, text);
    mode_->setCurrentIndex(mode);
    title_->setEditText(text);
    updateState();
}

void AppSection::SetIsLast(bool v)
{
    isLast_ = v;
    updateState();
}

void AppSection::SetOneAndOnly(bool v)
{
    oneAndOnly_ = v;
    updateState();
}

void AppSection::updateState()
{
    // The mode combo shows once a program or window titles only is chosen. The title field shows
    // only for a mode that uses text.
    const bool titleShown = app_->currentText() != app_->itemText(kAny) && !app_->currentText().isEmpty();
    mode_->setVisible(titleShown);
    title_->setVisible(titleShown && mode_->currentIndex() != tmAny);
    // "+" appears only on the last row and only once that row is valid, so new rows are added one
    // finished entry at a time.
    add_->setVisible(HasValidRestriction() && isLast_);
    del_->setVisible(!oneAndOnly_);
    // Emitted for the setters' updates too, so the dialog recounts after loads as well as after
    // user edits.
    Q_EMIT changed();
}

AppGridDialog::AppGridDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AppGridDlg"));
    setWindowTitle(MwText(120));
    // Opens at its minimum width, scaled for the screen like every size here.
    setMinimumSize(ScaleForWidget(this, 680), ScaleForWidget(this, 300));
    resize(minimumWidth(), ScaleForWidget(this, 403));
    // The list of visible programs is gathered once per dialog and handed to every row.
    if (platform::WindowSystem* ws = platform::windowSystem())
        for (const platform::VisibleApp& a : platform::VisibleApps(*ws, kOwnExe)) apps_.append(a.exePath);
    auto* layout = new QVBoxLayout(this);
    auto* tip = new QLabel(MwText(747), this);
    tip->setObjectName(QStringLiteral("TipLbl"));
    tip->setWordWrap(true);
    layout->addWidget(tip);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget(scroll);
    panel->setObjectName(QStringLiteral("AppPanel"));
    rowLayout_ = new QVBoxLayout(panel);
    // The stretch stays below the rows: AddSection inserts at index rows_.size(), which is in
    // front of it, so the rows stay at the top.
    rowLayout_->addStretch(1);
    scroll->setWidget(panel);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(MwText(813));
    buttons->button(QDialogButtonBox::Cancel)->setText(MwText(814));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    AddSection();
}

AppSection* AppGridDialog::AddSection()
{
    auto* row = new AppSection(apps_, rowLayout_->parentWidget());
    // Only the last row offers "+".
    if (!rows_.isEmpty()) rows_.last()->SetIsLast(false);
    rowLayout_->insertWidget(rows_.size(), row);
    rows_.append(row);
    connect(row, &AppSection::addClicked, this, [this] { AddSection(); });
    connect(row, &AppSection::delClicked, this, [this, row] {
        // Removing the only row empties it instead; later, so that the
        // button's own click handler has returned.
        if (rows_.size() == 1) row->Clear();
        else QMetaObject::invokeMethod(this, [this, row] { DeleteSection(rows_.indexOf(row)); }, Qt::QueuedConnection);
    });
    connect(row, &AppSection::changed, this, &AppGridDialog::updateSingleRow);
    // As soon as a second row exists, the first row gets its "-" back.
    updateSingleRow();
    return row;
}

void AppGridDialog::DeleteSection(int Index)
{
    // An index of -1, such as indexOf returns for a row already removed, is ignored.
    if (Index < 0 || Index >= rows_.size()) return;
    AppSection* row = rows_.takeAt(Index);
    // The row is hidden at once so the layout closes the gap; the widget itself is deleted once
    // control returns to the event loop.
    row->hide();
    row->deleteLater();
    // The new last row takes over "+".
    if (!rows_.isEmpty()) rows_.last()->SetIsLast(true);
    updateSingleRow();
}

void AppGridDialog::ClearSections()
{
    while (!rows_.isEmpty()) DeleteSection(rows_.size() - 1);
    // One empty row to start from (loading fills it first).
    AddSection();
}

void AppGridDialog::updateSingleRow()
{
    for (AppSection* r : rows_) {
        const bool one = rows_.size() == 1;
        // A single row shows "-" only when there is something to clear.
        const bool want = one && r->Empty();
        // SetOneAndOnly runs updateState, which emits changed, and changed is connected back to
        // this method. The blocker stops that loop.
        r->blockSignals(true);
        r->SetOneAndOnly(want);
        r->blockSignals(false);
    }
}

void AppGridDialog::load(const QString& Text, bool Declined)
{
    AppList list;
    ParseAppList(Text, list);
    for (const AppListEntry& e : list) {
        const QStringList titles = e.HasTitles ? e.Titles : QStringList();
        // An entry without titles still gives one row with an empty title. For example, a program
        // with the titles "x" and "y" gives two rows of the same program.
        for (int i = 0; i < std::max<qsizetype>(1, titles.size()); ++i) {
            // Reuse a single empty row (the one the dialog starts with).
            AppSection* row = rows_.size() == 1 && rows_[0]->Empty() ? rows_[0] : AddSection();
            const QString title = titles.value(i);
            if (Declined) row->SetDeclinedApp(e.Exe, title);
            else row->SetAllowedApp(e.Exe, title);
        }
    }
    updateSingleRow();
}

void AppGridDialog::LoadAllowedApps(const QString& Text) { load(Text, false); }
void AppGridDialog::LoadDeclinedApps(const QString& Text) { load(Text, true); }

QString AppGridDialog::GetAllowedApps() const
{
    QString out;
    // A row of the other condition, or an invalid row, contributes an empty text.
    for (AppSection* r : rows_) out = MergeNameValueLists(out, r->AllowedApp());
    return out;
}

QString AppGridDialog::GetDeclinedApps() const
{
    QString out;
    for (AppSection* r : rows_) out = MergeNameValueLists(out, r->DeclinedApp());
    return out;
}
