// The main window's texts: caption, status bar, and the translation of the
// window and its pages (also to another language at run time).
#include "mainwindow/TquvMWnd4.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/Ribbon.h"
#include "mainwindow/SaveProgress.h"
#include "mainwindow/StatusTexts.h"
#include "mainwindow/Texts.h"
#include "mainwindow/export/DocPhrase.h"
#include "mainwindow/export/ExportCommands.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/pages/PageHost.h"
#include "mainwindow/tree/DuplicateCommand.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

void TquvMWnd4::TranslateUI()
{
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
    if (auto* docPhrase = findChild<TDocPhraseCommand*>())
        docPhrase->Translate();
    if (fileCommands_)
        fileCommands_->Translate();
    if (ribbon_)
        ribbon_->Translate();
    if (pageHost_) {
        // Check boxes, combo items and group boxes by their tags, then what
        // each page sets itself (menus, hints, texts that follow the node).
        TranslateWidgets(FTLanguage(), pageHost_);
        pageHost_->Translate();
    }
    if (pageLabel_)
        pageLabel_->setText(MwText(6613));
    UpdateCaption();
    UpdateStatusBar();
}

bool TquvMWnd4::SwitchLanguage(const QString& fileName)
{
    // A file that cannot be read leaves the language in use as it is (the
    // file it came from may be gone by now).
    if (!TFTLanguage(fileName).IsLoaded()) {
        DoLog(QStringLiteral("Language file not loaded: ") + fileName, true, 1);
        return false;
    }
    FTLanguage().SetSource(fileName);
    FTLanguage().SetCurrentLanguage(0);
    options_->DefaultLanguage = quint8(FTLanguage().CurLanguageID());
    // Key and mouse names of hotkey texts come from the language too.
    for (int i = 0; i < KeyNameCount; ++i) {
        const QString name = MwText(KeyNameTextBase + i);
        if (!name.isEmpty())
            SetExShortcutKeyName(i, name);
    }
    for (int i = 0; i < MouseNameCount; ++i) {
        const QString name = MwText(MouseNameTextBase + i);
        if (!name.isEmpty())
            SetExShortcutMouseName(i, name);
    }
    TranslateUI();
    return true;
}

void TquvMWnd4::SetTitleFlags(bool hideVersion, bool debug)
{
    hideVersion_ = hideVersion;
    debugTitle_ = debug;
    UpdateCaption();
}

QString TquvMWnd4::GetTitleWithVersion() const
{
    return TitleWithVersion(hideVersion_, debugTitle_, folders_);
}

QString TquvMWnd4::TitleWithVersion(bool hideVersion, bool debug, const TAppFolders& folders)
{
    QString title = ApplicationTitle();
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty() && !hideVersion)
        title += QStringLiteral(" v") + version;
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

void TquvMWnd4::UpdateCaption()
{
    const bool modified = s_.phrases && s_.phrases->IsLoaded() && s_.phrases->Modified();
    setWindowTitle(GetTitleWithVersion() + (modified ? QStringLiteral(" *") : QString()));
}

void TquvMWnd4::SetStatusText(const QString& text)
{
    statusString_ = text;
    UpdateStatusBar();
}

void TquvMWnd4::CountChanged()
{
    UpdateStatusBar();
    TQuvMainFile* main = s_.phrases ? s_.phrases->MainFile() : nullptr;
    if (auto* root = findChild<QLabel*>(QStringLiteral("RootLbl")); root && main)
        root->setToolTip(TreeCountLines(main));
}

TStatusLine TquvMWnd4::statusLine() const
{
    TStatusInput in;
    in.overrideText = statusString_;
    TCustomQuvData* node = treePanel_ ? treePanel_->LastSelected() : nullptr;
    if (node && in.overrideText.isEmpty()) {
        in.hasNode = true;
        TCustomQuvFile* file = node->IsFile() ? static_cast<TCustomQuvFile*>(node) : node->ParentFile();
        if (file) {
            in.hasFile = true;
            in.file.fromCache = file->CacheLoaded();
            in.file.blockReason = file->BlockReason();
            in.file.readOnly = file->IsReadOnly();
            in.file.fileType = file->QuvFileType();
            in.file.fileName = file->GetCurrentFile(true);
            in.file.protocol = file->TransferProtocol();
            in.file.uploadFailed = !file->LastUploadError().isEmpty();
        }
        in.canChange = node->CheckCanChange(false, false);
        for (TCustomQuvData* p = node; p; p = p->ParentData())
            if (p->IsContainer() && !static_cast<TCustomQuvFolder*>(p)->Active())
                in.inactive = true;
        in.isPhraseFile = node->DataType() == QuvDataType::File;
        in.selectedCount = int(treePanel_->SelectedItems().size());
        in.listView = treePanel_->Mode() == PhraseTreePanel::tvmList;
        for (TCustomQuvData* p = node->ParentData(); p && p->DataType() != QuvDataType::MainFile; p = p->ParentData())
            in.path.prepend(p->Description());
    }
    return ComputeStatusLine(in, MwText);
}

QString TquvMWnd4::StatusBarText() const
{
    return statusLine().text;
}

void TquvMWnd4::UpdateStatusBar()
{
    const TStatusLine line = statusLine();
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

void TquvMWnd4::SetLoadCount(int count)
{
    if (saveProgress_)
        saveProgress_->SetCounts(count, saveProgress_->SaveCount());
    UpdateActions();
    UpdateStatusBar();
}

void TquvMWnd4::SetSaveCount(int count)
{
    if (saveProgress_)
        saveProgress_->SetCounts(saveProgress_->LoadCount(), count);
    UpdateActions();
    UpdateStatusBar();
}
