/*
 * Builds the properties dialog of a folder or phrase file and the command that runs it. Load fills
 * labels and eight option boxes from a ContainerNode, and Store writes back only those boxes.
 * ShowFolderProperties calls Load, runs the dialog modally and calls Store on OK only. A left
 * click on the path label ends the dialog with PathClicked, and the node's kind then decides what
 * happens next.
 */
#include "mainwindow/files/HiddenFolderDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "ui_HiddenFolderDialog.h"

#include "foundation/StringParsing.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QFileInfo>
#include <QLocale>

HiddenFolderDialog::HiddenFolderDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::HiddenFolderDialog>())
{
    ui_->setupUi(this);
    connect(ui_->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    TranslateWidgets(AppTranslator(), this);
    // The label has no click signal of its own, so this filter is what lets its clicks reach
    // eventFilter.
    ui_->PathDataLbl->installEventFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(ui_->BackupBtn), static_cast<QWidget*>(ui_->RestoreBtn),
                       static_cast<QWidget*>(ui_->OptimizeBtn)})
        w->hide();
}

HiddenFolderDialog::~HiddenFolderDialog() = default;

QUrl FolderUrlOf(const QString& fileName)
{
    // absolutePath drops the file's own name, so a file at /data/p/a.wqx gives a URL for the
    // folder /data/p.
    return QUrl::fromLocalFile(QFileInfo(fileName).absolutePath());
}

void HiddenFolderDialog::SetFileName(const QString& value)
{
    // Kept whole because eventFilter accepts a click only when this is not empty; the cursor
    // reflects whether the file exists at this moment, checked once here.
    fFileName = value;
    ui_->PathDataLbl->setText(ShortenText(value, 60, 8, 6, QStringLiteral("/\\")));
    ui_->PathDataLbl->setToolTip(value);
    ui_->PathDataLbl->setCursor(QFileInfo::exists(value) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool HiddenFolderDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a file's path closes the dialog; the caller acts on the file.
    if (watched == ui_->PathDataLbl && event->type() == QEvent::MouseButtonRelease && !fFileName.isEmpty() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // PathClicked (4) is neither Accepted nor Rejected, so exec returns it as a result of its
        // own and Store is skipped; returning true keeps the release from the label.
        done(PathClicked);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QString FileVersionText(int version)
{
    // Decimal groups: 10020003 gives 10020003/1000000 = 10, 10020003/1000 % 1000 = 20 and 10020003
    // % 1000 = 3, so "10.20.3".
    return QStringLiteral("%1.%2.%3").arg(version / 1000000).arg(version / 1000 % 1000).arg(version % 1000);
}

void HiddenFolderDialog::Load(ContainerNode* folder)
{
    Ui::HiddenFolderDialog& u = *ui_;
    const bool isFile = folder->IsFile();
    auto* file = isFile ? static_cast<FileNode*>(folder) : nullptr;
    QStringList path;
    // Walks up the parents, stopping before the MainFile node or at a null parent; prepending puts
    // the outermost name first.
    for (DataNode* d = folder; d && d->DataType() != NodeType::MainFile; d = d->ParentData())
        path.prepend(d->Description());
    const bool local = file && file->FileLocation() == 0;
    // Only a file of location kind 0 goes through SetFileName; other nodes set the label directly
    // and leave fFileName empty.
    if (local)
        SetFileName(file->LocalLocation());
    else
        u.PathDataLbl->setText(file ? file->CurrentFile() : path.join(QStringLiteral(" \u00bb ")));
    for (QWidget* w : {static_cast<QWidget*>(u.SizeLbl), static_cast<QWidget*>(u.SizeDataLbl),
                       static_cast<QWidget*>(u.CreatedLbl), static_cast<QWidget*>(u.CreatedDataLbl),
                       static_cast<QWidget*>(u.ModLbl), static_cast<QWidget*>(u.ModDataLbl)})
        w->setVisible(local);
    // The row labels name the counts already ("Items:", "Folders:").
    u.ItemsDataLbl->setText(QString::number(folder->TotalCount() - folder->FolderCount()));
    u.FolderDataLbl->setText(QString::number(folder->FolderCount()));
    if (local) {
        const QFileInfo fi(file->LocalLocation());
        u.SizeDataLbl->setText(QString::number(fi.exists() ? fi.size() : 0) + QLatin1Char(' ') + MwText(2209));
        const QLocale loc;
        const QDateTime now = QDateTime::currentDateTime();
        // A missing birth time falls back to the last change, and a missing file to now, so
        // neither date label stays empty.
        const QDateTime born = fi.exists() && fi.birthTime().isValid() ? fi.birthTime() : (fi.exists() ? fi.lastModified() : now);
        u.CreatedDataLbl->setText(loc.toString(born, QLocale::ShortFormat));
        u.ModDataLbl->setText(loc.toString(fi.exists() ? fi.lastModified() : now, QLocale::ShortFormat));
    }
    // A folder counts as read-only when CheckCanChange(false, false) refuses it.
    const bool readOnly = file ? file->IsReadOnly() : !folder->CheckCanChange(false, false);
    u.ReadDataLbl->setText(MwText(readOnly ? 2207 : 2208));
    u.ImportCheck->setChecked(folder->ImportOnly());
    u.SilentCheck->setChecked(folder->Silent());
    u.OptimizeCheck->setChecked(folder->Optimize());
    u.ExportCheck->setChecked(folder->CanExport());
    u.MergeCheck->setChecked(folder->DoMerge());
    u.ROCheck->setChecked(folder->ForceReadOnly());
    u.HideSubsCheck->setChecked(folder->HideSubitems());
    u.HideInsertCheck->setChecked(folder->HideInsertMenu());
    u.ParamsLbl->setVisible(isFile);
    u.ParamsMemo->setVisible(isFile);
    if (file) u.ParamsMemo->setPlainText(QStringLiteral("Version: %1").arg(FileVersionText(file->FileVersion())));
}

void HiddenFolderDialog::Store(ContainerNode* folder) const
{
    const Ui::HiddenFolderDialog& u = *ui_;
    folder->SetImportOnly(u.ImportCheck->isChecked());
    folder->SetSilent(u.SilentCheck->isChecked());
    folder->SetOptimize(u.OptimizeCheck->isChecked());
    folder->SetCanExport(u.ExportCheck->isChecked());
    folder->SetDoMerge(u.MergeCheck->isChecked());
    folder->SetForceReadOnly(u.ROCheck->isChecked());
    folder->SetHideSubitems(u.HideSubsCheck->isChecked());
    folder->SetHideInsertMenu(u.HideInsertCheck->isChecked());
}

int ShowFolderProperties(QWidget* parent, ContainerNode* folder, const std::function<void()>& openLocalFile)
{
    if (!folder) return 0;
    HiddenFolderDialog dlg(parent);
    dlg.Load(folder);
    const int r = dlg.exec();
    // Cancel and a path click both leave the options untouched.
    if (r == QDialog::Accepted) dlg.Store(folder);
    if (r != HiddenFolderDialog::PathClicked || !folder->IsFile()) return r;
    auto* file = static_cast<FileNode*>(folder);
    if (file->DataType() == NodeType::Extended) {
        // The desktop's own opener with a URL: no command line is built from the path.
        QDesktopServices::openUrl(FolderUrlOf(file->CurrentFile()));
    } else if (file->FileLocation() == 0 && openLocalFile) {
        openLocalFile();
    }
    return r;
}
