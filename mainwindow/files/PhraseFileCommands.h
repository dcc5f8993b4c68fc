#pragma once
// The main window's commands on whole phrase files: add a new or existing
// phrase file, point the shown file at another local file, save under
// another name, set or remove a file's password, open a dropped file by its
// kind, merge same-named folders, and the question asked when a file changed
// elsewhere. Loading and saving are the store's; every question and file
// dialog goes through IFileCommandUI, which tests answer.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "store/DataNode.h"

class QAction;
class QUrl;
class FileNode;
class ContainerNode;
class PhraseRoot;

class IFileCommandUI {
public:
    virtual ~IFileCommandUI() = default;
    // A file to open or to save; empty when cancelled.
    virtual QString OpenFileName(const QString& title, const QString& filter, const QString& folder,
                                 const QString& file) = 0;
    virtual QString SaveFileName(const QString& title, const QString& filter, const QString& folder,
                                 const QString& file) = 0;
    // A phrase file to add: an existing one, or the name of one to create.
    virtual QString NewOrExistingFileName(const QString& title, const QString& filter, const QString& folder)
    {
        return OpenFileName(title, filter, folder, QString());
    }
    // Yes/No with No as the default; true for Yes.
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
    virtual void Inform(const QString& caption, const QString& text) = 0;
    virtual void Warn(const QString& caption, const QString& text) = 0;
    // The new password of a file (typed twice) and when it is asked; false
    // when cancelled.
    virtual bool AskNewPassword(const QString& tip, const QString& hint, QString& password, bool& onStart,
                                bool& onOpen) = 0;
    // The action for a file changed elsewhere: 0 merge, 1 keep the loaded
    // version, 2 take the stored version; -1 when the dialog was closed
    // without OK. `remember` is the dialog's check box.
    virtual int AskMergeAction(const QString& tip, bool& remember) = 0;
    // One line of text, offered with `value`; empty when cancelled.
    virtual QString AskText(const QString& caption, const QString& prompt, const QString& value) = 0;
};

// The dialogs of the components (QFileDialog, message boxes, the password
// and merge dialogs).
std::unique_ptr<IFileCommandUI> MakeWidgetFileCommandUI(QWidget* parent);

// How far a file to import is read to judge it: its first bytes only, which
// choose its reader (the running program, whose import reads the file on a
// worker and says a refusal itself), or whole by that reader (a second
// start, which hands the request over and has no import of its own to say
// it). A phrase or TextExpander file is read as its open reads it either way.
enum class ImportCheck { FirstBytes, WholeFile };

// Why OpenOrImportFile cannot open or import `path`, in the user's words:
// a file that is no phrase file, a missing file other than a phrase file
// (which is offered to be made), a file of a kind no import reads, and with
// WholeFile one its reader refuses. Empty when it can. A second start asks
// it before it hands an open request over.
QString OpenOrImportProblem(const QString& path, ImportCheck check);
// Why an import request cannot import `path`, in the same words: a missing
// file, a phrase file (or TextExpander file) that would not open, a file of
// a kind no import reads, and with WholeFile one its reader refuses (read
// dry, as the import reads it) or one of another program that holds no
// phrase to import. Empty when it can.
QString ImportProblem(const QString& path, ImportCheck check);
// The words for `path` refused by its reader, which said `readerWords`:
// the file named (text 8303, or 8304 when it was refused for the memory its
// import would take, which says nothing of damage), then the reader's words.
QString ImportRefusal(const QString& path, const QString& readerWords, bool tooLarge = false);

class PhraseFileCommands : public QObject {
    Q_OBJECT
public:
    PhraseFileCommands(IFileCommandUI* ui, QObject* parent = nullptr);

    QAction* NewFileAct = nullptr;   // add a phrase file (new or existing)
    QAction* OpenLocalAct = nullptr; // point the shown file at another local file
    QAction* SaveAsAct = nullptr;
    QAction* PassAct = nullptr;
    QAction* OpenURLAct = nullptr;  // point the shown file at a web address or an FTP location
    QAction* OpenDropboxAct = nullptr; // point the shown file at a path in Dropbox
    QAction* ReloadAct = nullptr;   // read the shown file again from its location
    QAction* DownloadAct = nullptr; // the phrase download page
    // Checkable: the clipboard history, a special file that keeps what is
    // copied in other programs. The other special files (last used, last
    // sentences, autocorrect) get no switch: nothing fills them.
    QAction* ClipCacheAct = nullptr;
    QList<QAction*> Actions() const
    {
        return {NewFileAct, OpenLocalAct, SaveAsAct, PassAct, OpenURLAct, OpenDropboxAct, ReloadAct, DownloadAct,
                ClipCacheAct};
    }
    void Translate();
    void UpdateState();
    // Switches the clipboard history on or off (off deletes its file).
    void SetClipboardHistory(bool on);

    void SetMainFile(PhraseRoot* main) { main_ = main; }
    // The item whose page is shown.
    std::function<DataNode*()> shownItem;
    // Selects a new file node alone.
    std::function<void(DataNode*)> selectOnly;
    // Stores what the user typed on the shown page into its node; the
    // commands that read, write or reload a file call it first.
    std::function<void()> storePage;
    // The default folder of the dialogs (the data folder).
    QString defaultFolder;
    // In portable mode the program's folder: the dialogs start there and
    // phrase files must lie on its drive. Empty otherwise.
    QString portableFolder;
    // The status bar's text (empty clears it).
    std::function<void(const QString&)> showStatus;
    // Opens a web page in the desktop's browser.
    std::function<bool(const QUrl&)> openUrl;
    // The language of the download page ("english", "german", ...).
    QString languageId = QStringLiteral("english");

    // Adds a phrase file pointing at `name` (asked when empty) to the main
    // file. The new file node, or nullptr when cancelled or refused.
    FileNode* OpenFile(const QString& folder, const QString& name);
    // Points the shown phrase file at a local file. 0 done, 4 cancelled,
    // else the file's last file-error code.
    int OpenLocalFile(const QString& folder, const QString& name);
    // Points the shown phrase file at a web address, or at an FTP location
    // ("ftp://" or "PASV ftp://"; a password typed in it goes to the secret
    // store), read through the store's transfer. 0 done, 4 cancelled, 2 the
    // address is in use by another file, else the store's refusal.
    int OpenURLFile();
    // Points the shown phrase file at a path in the program's Dropbox
    // folder; answers as OpenURLFile.
    int OpenDropboxFile();
    // Reads the shown phrase file again from its location. Changes not yet
    // saved are dropped only after the user agreed; false when nothing was
    // read.
    bool ReloadFile();
    // The phrase download page of the current language.
    QUrl DownloadPageUrl() const;
    // Saves the shown phrase file under a new name; false when cancelled or
    // failed.
    bool SaveAs();
    // Removes the password of the shown phrase file (after asking for it)
    // or sets a new one.
    void PassProtect();
    // Reads an own file's header: false when it cannot be read (its password
    // not given), else importOnly from the header. Unset: every ".wqx" file
    // is added.
    std::function<bool(const QString& path, bool& importOnly)> readHeader;

private:
    // Asks for the shown file's remote location and points the file at it.
    int pointAtRemote(FileLocationKind type, const QString& location, const QString& example, int caption, int prompt);

public:
    // A dropped or requested file: ".textexpander" files are added, and
    // ".wqx" files unless their header marks them import-only; those and
    // other files are handed to the import (importRequested). A file that
    // is no phrase file, or another file that is missing or of a kind no
    // import reads, is refused with a warning: its text is returned (empty
    // otherwise).
    QString OpenOrImportFile(const QString& path);

    // Every later child folder of `parent` with the same description as an
    // earlier one is merged into the earlier one: its options, then its
    // children moved to the end; then the same inside each merged folder.
    static void MergeSameNamedFolders(ContainerNode* parent);

    // The action for a file changed elsewhere (see IFileCommandUI). A
    // remembered answer is given without asking. Closing the dialog without
    // OK merges, which loses nobody's changes.
    int AskMergeChangedFile(FileNode* file, const QString& lastUser);
    int RememberedMergeAnswer() const { return mergeAnswer_; }

Q_SIGNALS:
    void importRequested(const QString& path);
    // The command state and the shown page follow a change of a file.
    void filesChanged();

private:
    FileNode* shownFile() const;
    // Portable mode and `path` not on the program's drive: says so, true.
    bool refuseOffProgramDrive(const QString& path);

    IFileCommandUI* ui_;
    PhraseRoot* main_ = nullptr;
    int mergeAnswer_ = 255;
    // Off while a file whose header asked for its password is added.
    bool askOnLoad_ = true;
    // Why OpenFile last refused a file (what it showed).
    QString refusal_;
};
