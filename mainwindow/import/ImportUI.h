#pragma once
// The user's side of an import in the main window: password prompt, error
// and warning boxes, the duplicates question, the list of imported phrases
// whose macros reach outside the program, and the final notice.
#include "importexport/Importer.h"

#include <QDialog>
#include <functional>
#include <memory>

class QWidget;

namespace Ui {
class RiskyPhrasesDialog;
}

// Lists imported phrases whose macros start programs, send mail or reach the
// web; accepted means the user switches them on.
class RiskyPhrasesDialog : public QDialog {
    Q_OBJECT
public:
    explicit RiskyPhrasesDialog(const QList<Phrase*>& phrases, QWidget* parent = nullptr);
    ~RiskyPhrasesDialog() override;

private:
    std::unique_ptr<Ui::RiskyPhrasesDialog> ui_;
};

class ImportUI : public importformats::IImportUI {
public:
    // `balloon` shows a tray notice; `showImported` selects the folder and,
    // unless silent, shows the bubble beside it.
    ImportUI(QWidget* parent, std::function<void(const QString&)> balloon,
              std::function<void(ContainerNode*, bool)> showImported);

    bool AskPassword(const QString& fileName, bool retry, QString& password) override;
    void ShowImportError(const QString& text) override;
    void ShowNewerVersion(const QString& writerVersion) override;
    void ShowAlreadyOpen(const QString& fileName) override;
    bool AskRemoveDuplicates() override;
    bool ConfirmRiskyPhrases(const QList<Phrase*>& phrases) override;
    // Said on the status line and, with a tray, in a balloon.
    void NothingImported(const QString& fileName, int duplicatesRemoved) override;
    void ShowTidied(int removed, const QStringList& givenAutotext) override;
    // A notice that does not hold the program: the import is done by then.
    void ShowLeftOut(const QStringList& leftOut, const QStringList& notCarried) override;
    void ShowImported(ContainerNode* folder, bool silent) override;
    void Log(const QString& text, int type) override;
    // Where Log writes (the program's log); nothing is logged without it.
    void SetLog(std::function<void(const QString&, int)> log) { log_ = std::move(log); }
    // Where the window's status line is set.
    void SetStatus(std::function<void(const QString&)> status) { status_ = std::move(status); }

private:
    QWidget* parent_;
    std::function<void(const QString&)> balloon_;
    std::function<void(ContainerNode*, bool)> showImported_;
    std::function<void(const QString&, int)> log_;
    std::function<void(const QString&)> status_;
};

// Translates a dialog of the import by its tags.
void TranslateImportDialog(QWidget* dialog);
