#include "mainwindow/import/ImportUI.h"

#include "components/QuvDialogs.h"
#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "foundation/GenFuncU.h"
#include "mainwindow/Texts.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"
#include "ui_RiskyPhrasesDialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QUrl>

void TranslateImportDialog(QWidget* dialog)
{
    TranslateWidgets(FTLanguage(), dialog);
}

TRiskyPhrasesDialog::TRiskyPhrasesDialog(const QList<TQuvPhrase*>& phrases, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RiskyPhrasesDialog>())
{
    ui_->setupUi(this);
    TranslateImportDialog(this);
    ui_->PhraseList->setHeaderLabels({MwText(6517), MwText(6518), MwText(6519)});
    for (TQuvPhrase* p : phrases) {
        QString text = p->GetPlainText(false);
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        auto* item = new QTreeWidgetItem(ui_->PhraseList, {p->Description(), p->Autotext(), text.left(200)});
        item->setToolTip(2, text.left(2000));
    }
    ui_->PhraseList->header()->setSectionResizeMode(QHeaderView::Interactive);
    ui_->PhraseList->resizeColumnToContents(1);
    connect(ui_->ActivateBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->KeepOffBtn, &QPushButton::clicked, this, &QDialog::reject);
    ui_->KeepOffBtn->setFocus();
}

TRiskyPhrasesDialog::~TRiskyPhrasesDialog() = default;

TImportUI::TImportUI(QWidget* parent, std::function<void(const QString&)> balloon,
                     std::function<void(TCustomQuvFolder*, bool)> showImported)
    : parent_(parent), balloon_(std::move(balloon)), showImported_(std::move(showImported))
{
}

bool TImportUI::AskPassword(const QString& fileName, bool retry, QString& password)
{
    const TPasswordDialogResult r = ShowPasswordDialog(QString(), fileName, retry, false);
    password = r.Password;
    return r.ModalResult == mrOk;
}

void TImportUI::ShowImportError(const QString& text)
{
    QMessageBox::critical(parent_, MwText(825), text);
}

void TImportUI::ShowNewerVersion(const QString& writerVersion)
{
    if (QMessageBox::warning(parent_, MwText(823), MwText(975).arg(writerVersion), QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl(GetDownloadUrl(0)));
}

void TImportUI::ShowAlreadyOpen(const QString& fileName)
{
    QMessageBox::warning(parent_, MwText(825), MwText(2994).arg(QFileInfo(fileName).fileName()));
}

bool TImportUI::AskRemoveDuplicates()
{
    return QMessageBox::question(parent_, MwText(840), MwText(875), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TImportUI::ConfirmRiskyPhrases(const QList<TQuvPhrase*>& phrases)
{
    TRiskyPhrasesDialog dlg(phrases, parent_);
    return dlg.exec() == QDialog::Accepted;
}

void TImportUI::NothingImported()
{
    if (balloon_) balloon_(MwText(887));
}

void TImportUI::Log(const QString& text, int type)
{
    if (log_) log_(text, type);
}

void TImportUI::ShowImported(TCustomQuvFolder* folder, bool silent)
{
    Log(QStringLiteral("Import landed in: ") + folder->Description(), 7);
    if (showImported_) showImported_(folder, silent);
}
