/*
 * Turns each importer callback into a Qt box or dialog parented to the main window, and passes
 * notices on to callbacks set from outside: the status line, the tray balloon, the log and the
 * selection of the landed folder. Each of these callbacks is skipped while unset, so a bare
 * ImportUI still answers every question. The risky-phrases dialog shows each phrase's description,
 * autotext and plain text and starts on the button that keeps them off. The tidy and left-out
 * reports build their lines, cut long name lists through named and show them through showNotice in
 * a box that does not wait for the user.
 */
#include "mainwindow/import/ImportUI.h"

#include "components/StandardDialogs.h"
#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "foundation/SystemHelpers.h"
#include "mainwindow/Texts.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "ui_RiskyPhrasesDialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QUrl>

void TranslateImportDialog(QWidget* dialog)
{
    TranslateWidgets(AppTranslator(), dialog);
}

RiskyPhrasesDialog::RiskyPhrasesDialog(const QList<Phrase*>& phrases, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RiskyPhrasesDialog>())
{
    ui_->setupUi(this);
    TranslateImportDialog(this);
    ui_->PhraseList->setHeaderLabels({MwText(6517), MwText(6518), MwText(6519)});
    for (Phrase* p : phrases) {
        // Line breaks become spaces so each phrase fits one row; the column shows the first 200
        // characters and the tooltip up to 2000, so a 300-character text shows 200 in the row and
        // all 300 on hover.
        QString text = p->GetPlainText(false);
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        auto* item = new QTreeWidgetItem(ui_->PhraseList, {p->Description(), p->Autotext(), text.left(200)});
        item->setToolTip(2, text.left(2000));
    }
    // Columns stay resizable by the user; only the autotext column is fitted to its contents at
    // the start.
    ui_->PhraseList->header()->setSectionResizeMode(QHeaderView::Interactive);
    ui_->PhraseList->resizeColumnToContents(1);
    connect(ui_->ActivateBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->KeepOffBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Keep Off gets the focus, so the dialog starts on leaving the phrases off; only the Activate
    // button accepts.
    ui_->KeepOffBtn->setFocus();
}

RiskyPhrasesDialog::~RiskyPhrasesDialog() = default;

ImportUI::ImportUI(QWidget* parent, std::function<void(const QString&)> balloon,
                     std::function<void(ContainerNode*, bool)> showImported)
    : parent_(parent), balloon_(std::move(balloon)), showImported_(std::move(showImported))
{
}

bool ImportUI::AskPassword(const QString& fileName, bool retry, QString& password)
{
    const PasswordDialogResult r = ShowPasswordDialog(QString(), fileName, retry, false);
    // The password is written back even when the dialog is cancelled; the return value alone tells
    // whether OK was pressed.
    password = r.Password;
    return r.ModalResult == mrOk;
}

void ImportUI::ShowImportError(const QString& text)
{
    QMessageBox::critical(parent_, MwText(825), text);
}

void ImportUI::ShowNewerVersion(const QString& writerVersion)
{
    // No is the default button; only Yes opens the download address.
    if (QMessageBox::warning(parent_, MwText(823), MwText(975).arg(writerVersion), QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl(GetDownloadUrl(0)));
}

void ImportUI::ShowAlreadyOpen(const QString& fileName)
{
    QMessageBox::warning(parent_, MwText(825), MwText(2994).arg(QFileInfo(fileName).fileName()));
}

bool ImportUI::AskRemoveDuplicates()
{
    return QMessageBox::question(parent_, MwText(840), MwText(875), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool ImportUI::ConfirmRiskyPhrases(const QList<Phrase*>& phrases)
{
    RiskyPhrasesDialog dlg(phrases, parent_);
    return dlg.exec() == QDialog::Accepted;
}

void ImportUI::NothingImported(const QString& fileName, int duplicatesRemoved)
{
    // A different message is taken when at least one duplicate was removed; both name only the
    // file's name, not its path.
    const QString text = MwText(duplicatesRemoved > 0 ? 8771 : 8770).arg(QFileInfo(fileName).fileName());
    Log(QStringLiteral("Nothing imported from: ") + fileName, 7);
    if (status_) status_(text);
    if (balloon_) balloon_(text);
}

namespace {

// A list in a notice that does not hold the program: a long one is shown
// in part, and the box's details hold the rest.
void showNotice(QWidget* parent, const char* name, const QString& title, const QStringList& all)
{
    // With 20 lines the box shows the first 16 plus an ellipsis line, and its details hold all 20;
    // with 16 or fewer there are no details.
    constexpr int kShown = 16;
    QStringList shown = all.mid(0, kShown);
    if (all.size() > kShown) shown << QStringLiteral("\u2026");
    auto* box = new QMessageBox(QMessageBox::Information, title, shown.join(QLatin1Char('\n')), QMessageBox::Ok, parent);
    box->setObjectName(QLatin1String(name));
    if (all.size() > kShown) box->setDetailedText(all.join(QLatin1Char('\n')));
    // The box deletes itself when closed and is non-modal, so the caller returns at once instead
    // of waiting for OK.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// A file of many such entries is named in part: the notice and the log
// take the first ones, so their cost does not grow with the file.
QStringList named(const QStringList& lines)
{
    // With 620 lines the result holds the first 500 and a line "… (+120)", keeping both notice and
    // log bounded.
    constexpr qsizetype kNamed = 500;
    QStringList out = lines.mid(0, kNamed);
    if (lines.size() > kNamed) out << QStringLiteral("\u2026 (+%1)").arg(lines.size() - kNamed);
    return out;
}

} // namespace

void ImportUI::ShowTidied(int removed, const QStringList& givenAutotext)
{
    QStringList all;
    if (removed > 0) all << MwText(8774).arg(removed);
    if (!givenAutotext.isEmpty()) {
        // A blank line separates the two sections only when both are present.
        if (!all.isEmpty()) all << QString();
        all << MwText(8775).arg(givenAutotext.size()) << named(givenAutotext);
    }
    Log(QStringLiteral("Import removed duplicates: %1, autotexts carried over to: %2").arg(removed).arg(givenAutotext.size()), 7);
    // The log gets at most 500 names plus the count line, as named also caps what is logged.
    for (const QString& line : named(givenAutotext)) Log(QStringLiteral("Import gave an autotext to: ") + line, 7);
    showNotice(parent_, "ImportTidiedBox", MwText(8773), all);
}

void ImportUI::ShowLeftOut(const QStringList& leftOut, const QStringList& notCarried)
{
    QStringList all;
    if (!leftOut.isEmpty()) all << MwText(8671).arg(leftOut.size()) << named(leftOut);
    if (!notCarried.isEmpty()) {
        if (!all.isEmpty()) all << QString();
        all << MwText(8672).arg(notCarried.size()) << named(notCarried);
    }
    Log(QStringLiteral("Import left out: %1, not carried over: %2").arg(leftOut.size()).arg(notCarried.size()), 7);
    // Both lists are logged one entry per line under the same cap as the notice.
    for (const QString& line : named(leftOut)) Log(QStringLiteral("Import left out: ") + line, 7);
    for (const QString& line : named(notCarried)) Log(QStringLiteral("Import did not carry over: ") + line, 7);
    showNotice(parent_, "ImportLeftOutBox", MwText(8670), all);
}

void ImportUI::Log(const QString& text, int type)
{
    if (log_) log_(text, type);
}

void ImportUI::ShowImported(ContainerNode* folder, bool silent)
{
    // The folder is read for its description, so it must not be null.
    Log(QStringLiteral("Import landed in: ") + folder->Description(), 7);
    if (showImported_) showImported_(folder, silent);
}
