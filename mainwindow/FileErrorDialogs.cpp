/*
 * Shows a phrase file's failures in message boxes whose text is always plain, so file content is
 * never read as markup. The three simple boxes share one application-modal, always-on-top helper.
 * AskLoadFailure maps its three buttons to a choice, and ConfirmIgnore asks Ok or Cancel.
 */
#include "mainwindow/FileErrorDialogs.h"

#include "mainwindow/Texts.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
// A hidden or absent owner gives null, so the box then gets no parent.
QWidget* visibleOwner(QWidget* w)
{
    return w && w->isVisible() ? w : nullptr;
}

void box(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox m(icon, caption, text, QMessageBox::Ok, visibleOwner(owner));
    m.setWindowModality(Qt::ApplicationModal);
    m.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Texts from files are shown as they are, never as markup.
    m.setTextFormat(Qt::PlainText);
    m.exec();
}
} // namespace

void FileErrorDialogs::ShowError(const QString& caption, const QString& text)
{
    box(owner_, QMessageBox::Critical, caption, text);
}

void FileErrorDialogs::ShowWarning(const QString& caption, const QString& text)
{
    box(owner_, QMessageBox::Warning, caption, text);
}

void FileErrorDialogs::ShowInformation(const QString& caption, const QString& text)
{
    box(owner_, QMessageBox::Information, caption, text);
}

IFileErrorUI::Choice FileErrorDialogs::AskLoadFailure(const QString& caption, const QString& text, bool canRestore)
{
    QMessageBox m(QMessageBox::Critical, caption, text, QMessageBox::NoButton, visibleOwner(owner_));
    m.setObjectName(QStringLiteral("XMLErrDlg"));
    m.setTextFormat(Qt::PlainText);
    m.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* readOnly = m.addButton(MwText(5106), QMessageBox::AcceptRole);
    QPushButton* restore = m.addButton(MwText(5107), QMessageBox::ActionRole);
    QPushButton* ignore = m.addButton(MwText(5108), QMessageBox::RejectRole);
    restore->setEnabled(canRestore);
    m.setDefaultButton(readOnly);
    m.exec();
    // Restore counts only when allowed; a box closed with no button clicked yields Ignore.
    if (m.clickedButton() == restore && canRestore)
        return RestoreBackup;
    if (m.clickedButton() == ignore)
        return Ignore;
    return m.clickedButton() == readOnly ? ReadOnly : Ignore;
}

bool FileErrorDialogs::ConfirmIgnore(const QString& caption, const QString& text)
{
    QMessageBox m(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, visibleOwner(owner_));
    m.setTextFormat(Qt::PlainText);
    // Cancel is the default, so pressing Enter does not ignore the failure.
    m.setDefaultButton(QMessageBox::Cancel);
    return m.exec() == QMessageBox::Ok;
}
