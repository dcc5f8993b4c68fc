/*
 * Properties dialog around a file path. SetFileName keeps the full path, shows it shortened on a
 * label with the full path as tooltip, and sets a hand cursor when the file exists. An event
 * filter on that label turns a double click into PathDataLblDblClick, which opens the file's
 * folder through QDesktopServices.
 */
#include "mainwindow/dialogs/HiddenDlg.h"
#include "ui_HiddenDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "foundation/StrParseU.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QUrl>

QUrl FolderUrlOf(const QString& fileName)
{
    // absolutePath gives the directory holding the file, for example "/a/b/c.txt" becomes "/a/b".
    return QUrl::fromLocalFile(QFileInfo(fileName).absolutePath());
}

THiddenDlg::THiddenDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::THiddenDlg>())
{
    ui->setupUi(this);
    TranslateWidgets(FTLanguage(), this);
    ui->PathDataLbl->installEventFilter(this);
    ui->HiddenGroup->hide(); // shown by the window when it adds options
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

THiddenDlg::~THiddenDlg() = default;

void THiddenDlg::SetFileName(const QString& value)
{
    fFileName = value;
    ui->PathDataLbl->setText(ShortenText(value, 60, 8, 6, QStringLiteral("/\\")));
    ui->PathDataLbl->setToolTip(value);
    // The cursor reflects existence when the name is set and is not rechecked later.
    ui->PathDataLbl->setCursor(QFileInfo::exists(value) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool THiddenDlg::PathDataLblDblClick()
{
    // The desktop's own opener with a URL: no command line is built from the path.
    if (fFileName.isEmpty() || !QFileInfo::exists(fFileName)) return false;
    return QDesktopServices::openUrl(FolderUrlOf(fFileName));
}

bool THiddenDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->PathDataLbl && event->type() == QEvent::MouseButtonDblClick) {
        PathDataLblDblClick();
        // The double click is consumed even when the folder could not be opened.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
