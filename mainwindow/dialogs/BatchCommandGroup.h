#pragma once
// The main window's commands for many items at once and its small dialogs:
// changing text (with search and replace), deleting phrases by length,
// deleting duplicates, removing formatting, restoring a phrase file from a
// backup, the file's properties and the about box. Each is one QAction found
// by the ribbon by its object name. Long runs go through BatchRunner.
#include "mainwindow/dialogs/BatchRunner.h"
#include "store/tools/BatchTools.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QDialog;
class QTextEdit;
class QWidget;
class DataNode;
class FileNode;
class PhraseRoot;

// What the commands need of the window.
class IBatchCommandHost {
public:
    virtual ~IBatchCommandHost() = default;
    virtual QList<DataNode*> SelectedItems() const = 0;
    virtual DataNode* FocusedItem() const = 0;
    virtual PhraseRoot* MainFile() const = 0;
    virtual QWidget* DialogParent() const = 0;
    virtual void ShowMessage(const QString& caption, const QString& text) = 0;
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
    // Around a change of many items: the program is switched off and the
    // visible page stored before, shown again after.
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;
    virtual QString TitleWithVersion() const = 0;
    // Points the shown phrase file at another local file (its file dialog).
    virtual void OpenLocalFile() {}
};

// Shows or hides blanks, tabs and paragraph ends in a text editor.
void ShowSpecialCharacters(QTextEdit* edit, bool show);
// A text by number with "%s" and "%d" filled in order.
QString FormatText(int id, const QStringList& args);
// The lines of the backup list, newest first: date and time, or with a long
// enough container comment also the user and the item count.
QList<QPair<QString, QString>> BackupLines(FileNode* file);

class BatchCommandGroup : public QObject {
    Q_OBJECT
public:
    BatchCommandGroup(IBatchCommandHost* host, QObject* parent = nullptr);

    QAction* TextToolsAct = nullptr;
    QAction* ReplaceAct = nullptr;
    QAction* DelByLengthAct = nullptr;
    QAction* DelDuplicatesAct = nullptr;
    QAction* RemFormatAct = nullptr;
    QAction* RestoreBackupAct = nullptr;
    QAction* PropertiesAct = nullptr;
    QAction* AboutAct = nullptr;
    QAction* GenerateTextAct = nullptr;
    QAction* TextAddAct = nullptr;
    QAction* CharsAct = nullptr; // checkable
    // Drops pictures and embedded objects from every formatted phrase of
    // the open phrase files (after a question).
    QAction* RemoveMetadataAct = nullptr;
    QList<QAction*> Actions() const;
    void Translate();
    void UpdateState();

    void TextToolsActExecute(bool replace);
    void DelByLengthActExecute();
    void DelDuplicatesActExecute();
    void RemFormatActExecute();
    void RestoreBackupActExecute();
    void PropertiesActExecute();
    void AboutActExecute();
    // The phrases it changed; 0 when the user said No.
    int RemoveMetadata();
    // Generates the target field of the selected items from another field.
    void DoGenerateText(batchtools::Field target);
    // The text dialog with the operation and field already chosen, then the
    // run over the selection (a page's tool menu).
    void DoTextTool(batchtools::TextOp op, batchtools::Field field);
    // The folder page's delete-by-length tools on one field: the phrases
    // below the shown item whose field is shorter than an asked number of
    // characters; the phrases of the selection whose field length lies in
    // an asked range. Both ask first whether sub-folders are included.
    void DoDeletePhraseLengthMin(batchtools::Field field);
    void DoDeletePhraseLengthMinMax(batchtools::Field field);
    // The leading and trailing texts of the selected folders.
    void TextAddActExecute();
    // Shows or hides blanks, tabs and paragraph ends in the phrase editors.
    void CharsActExecute(bool show);

    // A text in the status bar while a command works (empty: clear it).
    std::function<void(const QString&)> StatusWait;
    // Shows a dialog modally (tests answer it instead).
    std::function<int(QDialog*)> ExecDialog;
    // The runner of the current long run (nullptr when none runs).
    BatchRunner* Runner() const { return m_runner; }
    // Units per slice of the next runs.
    int SliceSize = 500;

Q_SIGNALS:
    // A run ended; its report.
    void finished(const batchtools::Report& report);

private:
    // Delete duplicates on every selected folder that holds something.
    void runOnSelectedFolders(const QList<DataNode*>& selection, bool deep,
                              const std::function<std::unique_ptr<batchtools::BatchJob>(ContainerNode*)>& make);
    // `byLength`: the job deletes by length (its formatted phrases are said in its own words).
    void run(std::unique_ptr<batchtools::BatchJob> job, int waitTextId, bool duplicates, bool byLength = false);
    void report(const batchtools::Report& r, bool duplicates, bool byLength);
    FileNode* fileOfSelection() const;
    void runTextDialog(const std::function<void(class BatchTextDialog&)>& preset);
    // "Apply this to the selected items?" with its box for the sub-folders:
    // false unless Yes.
    bool askApply(bool& subfolders);

    IBatchCommandHost* m_host;
    QPointer<BatchRunner> m_runner;
};
