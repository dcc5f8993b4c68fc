// The main window's texts: caption, status bar, and the translation of the
// window and its pages (also to another language at run time).
#include "mainwindow/MainWindow.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/RibbonBar.h"
#include "mainwindow/SaveProgress.h"
#include "mainwindow/StatusTexts.h"
#include "mainwindow/Texts.h"
#include "mainwindow/export/DocPhrase.h"
#include "mainwindow/export/ExportCommandGroup.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/tree/DuplicateCommand.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

// Sets the text of each tagged action, push button and label from its text number, then has each
// part that exists translate itself; the caption and status bar are rebuilt last so that they pick
// up the new texts.
void MainWindow::TranslateUI()
{
    // An object without a Tag property, or whose number has no text, keeps its current text; a
    // tagged object of any other kind is left alone here.
    const auto translate = [](QObject* o) {
        const QVariant tag = o->property("Tag");
        if (!tag.isValid())
            return;
        const QString text = MwText(tag.toInt());
        if (text.isEmpty())
            return;
        if (auto* a = qobject_cast<QAction*>(o))
            a->setText(text);
        else if (auto* b = qobject_cast<QPushButton*>(o))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(o))
            l->setText(text);
    };
    // By default findChildren searches the whole object tree below the window, so nested tagged
    // widgets are reached too.
    for (QObject* o : findChildren<QObject*>())
        translate(o);
    if (treePanel_)
        treePanel_->TranslateUI();
    if (folderSwitches_)
        folderSwitches_->Translate();
    if (duplicate_)
        duplicate_->Translate();
    if (exportCommands_)
        exportCommands_->Translate();
    // Looked up among the children each time; if there is none, nothing is translated for it.
    if (auto* docPhrase = findChild<DocPhraseCommand*>())
        docPhrase->Translate();
    if (fileCommands_)
        fileCommands_->Translate();
    if (ribbon_)
        ribbon_->Translate();
    if (pageHost_) {
        // Check boxes, combo items and group boxes by their tags, then what
        // each page sets itself (menus, hints, texts that follow the node).
        TranslateWidgets(AppTranslator(), pageHost_);
        pageHost_->Translate();
    }
    if (pageLabel_)
        pageLabel_->setText(MwText(6613));
    UpdateCaption();
    UpdateStatusBar();
}

// The file is loaded into a temporary Translator only to test it; the application translator is
// switched only after that succeeds, so a failure returns false with nothing changed.
bool MainWindow::SwitchLanguage(const QString& fileName)
{
    // A file that cannot be read leaves the language in use as it is (the
    // file it came from may be gone by now).
    if (!Translator(fileName).IsLoaded()) {
        DoLog(QStringLiteral("Language file not loaded: ") + fileName, true, 1);
        return false;
    }
    AppTranslator().SetSource(fileName);
    // Index 0 picks the first language the file holds.
    AppTranslator().SetCurrentLanguage(0);
    // Stored as a quint8, so only the low 8 bits of the ID are kept.
    options_->DefaultLanguage = quint8(AppTranslator().CurLanguageID());
    // Key and mouse names of hotkey texts come from the language too.
    for (int i = 0; i < KeyNameCount; ++i) {
        // Text KeyNameTextBase + i names key i; an empty text keeps the name already set. The
        // mouse names below follow the same rule.
        const QString name = MwText(KeyNameTextBase + i);
        if (!name.isEmpty())
            SetExShortcutKeyName(i, name);
    }
    for (int i = 0; i < MouseNameCount; ++i) {
        const QString name = MwText(MouseNameTextBase + i);
        if (!name.isEmpty())
            SetExShortcutMouseName(i, name);
    }
    // Runs after the key and mouse names are replaced, so any text built from them during
    // translation uses the new ones.
    TranslateUI();
    return true;
}

void MainWindow::SetTitleFlags(bool hideVersion, bool debug)
{
    // Kept in members so that later caption updates keep these flags; the caption is rebuilt at
    // once.
    hideVersion_ = hideVersion;
    debugTitle_ = debug;
    UpdateCaption();
}

QString MainWindow::GetTitleWithVersion() const
{
    return TitleWithVersion(hideVersion_, debugTitle_, folders_);
}

QString MainWindow::TitleWithVersion(bool hideVersion, bool debug, const ProgramFolders& folders)
{
    QString title = ApplicationTitle();
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty() && !hideVersion)
        title += QStringLiteral(" v") + version;
    // Only the first flag that is set adds its word, so U3 wins over the other two. For example,
    // version "2.1" with PortableApps and debug set gives "<title> v2.1 Portable - Debug".
    if (folders.U3)
        title += QStringLiteral(" U3");
    else if (folders.PortableApps)
        title += QStringLiteral(" Portable");
    else if (folders.DoPortable)
        title += QStringLiteral(" USB");
    if (debug)
        title += QStringLiteral(" - Debug");
    return title;
}

void MainWindow::UpdateCaption()
{
    // The star needs a phrase store that exists and is loaded, so nothing is marked before loading
    // finishes.
    const bool modified = s_.phrases && s_.phrases->IsLoaded() && s_.phrases->Modified();
    setWindowTitle(GetTitleWithVersion() + (modified ? QStringLiteral(" *") : QString()));
}

void MainWindow::SetStatusText(const QString& text)
{
    // A non-empty text takes the place of the node details in the status line until it is set back
    // to empty.
    statusString_ = text;
    UpdateStatusBar();
}

void MainWindow::CountChanged()
{
    UpdateStatusBar();
    PhraseRoot* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    // Without that label or a main file, only the status bar is refreshed.
    if (auto* root = findChild<QLabel*>(QStringLiteral("RootLbl")); root && main)
        root->setToolTip(TreeCountLines(main));
}

StatusLine MainWindow::statusLine() const
{
    StatusInput in;
    in.overrideText = statusString_;
    DataNode* node = treePanel_ ? treePanel_->LastSelected() : nullptr;
    if (node && in.overrideText.isEmpty()) {
        in.hasNode = true;
        // A file node is its own file; any other node uses the file above it, which may be null.
        FileNode* file = node->IsFile() ? static_cast<FileNode*>(node) : node->ParentFile();
        if (file) {
            in.hasFile = true;
            in.file.fromCache = file->CacheLoaded();
            in.file.blockReason = file->BlockReason();
            in.file.readOnly = file->IsReadOnly();
            in.file.fileType = file->FileLocation();
            in.file.fileName = file->GetCurrentFile(true);
            in.file.protocol = file->TransferProtocol();
            in.file.uploadFailed = !file->LastUploadError().isEmpty();
        }
        in.canChange = node->CheckCanChange(false, false);
        // Inactive when the node itself or any container above it is not active.
        for (DataNode* p = node; p; p = p->ParentData())
            if (p->IsContainer() && !static_cast<ContainerNode*>(p)->Active())
                in.inactive = true;
        in.isPhraseFile = node->DataType() == NodeType::File;
        in.selectedCount = int(treePanel_->SelectedItems().size());
        in.listView = treePanel_->Mode() == PhraseTreePanel::tvmList;
        // Prepending gives a top-down path of the node's parents, without the main file and
        // without the node itself; main > A > B > node gives [A, B].
        for (DataNode* p = node->ParentData(); p && p->DataType() != NodeType::MainFile; p = p->ParentData())
            in.path.prepend(p->Description());
    }
    return ComputeStatusLine(in, MwText);
}

QString MainWindow::StatusBarText() const
{
    return statusLine().text;
}

void MainWindow::UpdateStatusBar()
{
    const StatusLine line = statusLine();
    if (line.text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(QStringLiteral("  ") + line.text);
    // A hand over the statistics line, the usual pointer over anything else.
    if (line.statistics)
        statusBar()->setCursor(Qt::PointingHandCursor);
    else
        statusBar()->unsetCursor();
}

void MainWindow::SetLoadCount(int count)
{
    // Only the load counter changes; the save counter is passed back unchanged. The actions and
    // status bar are refreshed even without a progress object.
    if (saveProgress_)
        saveProgress_->SetCounts(count, saveProgress_->SaveCount());
    UpdateActions();
    UpdateStatusBar();
}

void MainWindow::SetSaveCount(int count)
{
    // Mirror of SetLoadCount: the load counter is kept and the save counter is replaced.
    if (saveProgress_)
        saveProgress_->SetCounts(saveProgress_->LoadCount(), count);
    UpdateActions();
    UpdateStatusBar();
}
