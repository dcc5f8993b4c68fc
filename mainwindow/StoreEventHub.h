#pragma once
// The main window's handlers of the phrase store's events: loads, saves and
// synchronisations shown in the status bar, the backups of a file whose
// location changed, the password of a protected phrase file, count changes,
// special files made and removed, the program paused while a file is
// cleared, and the question for a file written by a newer version.
#include <QSet>
#include <QString>
#include <functional>

class DataNode;
class FileNode;
class PhraseRoot;

class StoreEventHub {
public:
    // What the handlers need of the window.
    std::function<void(const QString& text)> setStatus;
    std::function<void()> updateCaption;
    // The load or save count changed.
    std::function<void()> countsChanged;
    // The same for the window's moving load/save sign: the counts as they are now.
    std::function<void(int loads, int saves)> activityChanged;
    std::function<void(const QString& text)> log;
    // Yes/No question (No the default): true for Yes.
    std::function<bool(const QString& caption, const QString& text)> askYesNo;
    // The password dialog: false on Cancel. prompt holds "%s" for the file
    // name; reset is its "disable the password check" box (offered when
    // canReset).
    std::function<bool(const QString& prompt, const QString& fileName, bool retry, bool canReset, QString& password,
                       bool& reset)>
        askPassword;
    // An error box (caption, text).
    std::function<void(const QString& caption, const QString& text)> showError;
    // The number of phrases or folders changed.
    std::function<void()> countChanged;
    // Switches the expansion off for a while (true) and on again (false).
    std::function<void(bool off)> setTempDisabled;
    // Connects (true) or disconnects the clipboard watcher of the clipboard history.
    std::function<void(bool on)> clipboardViewer;
    // Opens the program's download page.
    std::function<void()> openDownloadPage;
    // A floating toolbar's folder that the program in front may not use
    // was to show for the first time (the store's OnToolRestricted).
    std::function<void(DataNode* folder)> toolRestricted;
    // No questions while set (a location change the program makes itself).
    bool silentFileChange = false;

    // Wires the handlers to the main file and the store's download progress
    // (nullptr: unwires them).
    void Attach(PhraseRoot* main);

    void StartLoad(FileNode* file);
    void EndLoad(FileNode* file);
    void StartSave(FileNode* file);
    void EndSave(FileNode* file);
    // An upload of a remote file ended: stored, or not and why (the error
    // box and the log already have the details).
    void EndUpload(FileNode* file);
    void StartSync(FileNode* file);
    // A download of a remote file goes on: its percentage in the status bar
    // (the bytes when the total is unknown); received below 0 ends it.
    void TransferProgress(FileNode* file, qint64 received, qint64 total);
    void EndSync(FileNode* file);
    void CountChange();
    // A special file (kind 0 clipboard history, 1 last used, 2 autocorrect,
    // 3 last sentences) was made or removed.
    void SpecialFileCreated(int kind, FileNode* file);
    void SpecialFileDeleted(int kind);
    void ClearFileBegin(FileNode* file);
    void ClearFileEnd(FileNode* file);
    // "2.6.1" for 2006001.
    static QString DottedVersion(int version);
    // A phrase file moves to another location. Its backups stay where they
    // are unless the user explicitly discards them; the file itself is always
    // saved (keep is never cleared). True when backups were deleted.
    bool LocationChanged(FileNode* file, const QString& oldPath, bool& keep);

    // The store needs a file's password: asked at once, on a retry with the
    // "wrong password" prompt. The answer goes to the store and is kept
    // nowhere else. False on Cancel (or without a dialog).
    bool PasswordNeeded(const QString& fileName, bool retry, bool canReset, QString& password, bool& reset);
    // A file stays closed because its password was wrong or not given.
    void PasswordFailed(FileNode* file);

    // Files loading, a running download of a remote file counted among them.
    int LoadCount() const { return loadCount_ + int(downloads_.size()); }
    int SaveCount() const { return saveCount_; }

private:
    QString shortName(FileNode* file) const;
    void status(const QString& text) const;
    // Logs the counts that changed since the last call and tells the listeners.
    void countsMoved();
    // Forgets the downloads of files that are no longer open (a file closed
    // during its download hears no end of it).
    void dropClosedDownloads();

    PhraseRoot* main_ = nullptr;
    int loadCount_ = 0;
    int saveCount_ = 0;
    QSet<FileNode*> downloads_;
    int loggedLoads_ = 0;
    int loggedSaves_ = 0;
};
