#pragma once
// Settings and user-interface hooks of the phrase-file storage (parts of the
// store's context, store/StoreContext.h).
// The store is headless: the main window fills the hooks; without them the
// messages go to the log only.

#include <QString>
#include <functional>

class FileNode;

struct FileStorageConfig {
    // Number of backup copies kept per file; 0 turns backups off. On unless
    // the user's settings say otherwise: a failed upload or a save over a
    // changed file keeps its version there.
    static constexpr int kDefaultBackupCount = 10;
    int MaxBackupCount = kDefaultBackupCount;
    // Root of the primary backup folders; empty: "KestrovaBackup" below the
    // phrase folder.
    QString BackupRoot;
    // Folder of the phrase files (fallback backup root).
    QString PhraseFolder;
    // Settings folder (cache copies, desktop layout). Empty: the standard
    // configuration folder of the program.
    QString SettingsFolder;
    // Version of this program, "major.minor.release".
    QString ProgramVersion = QStringLiteral("2.6.0");
    // Set when saving must not happen any more (the program's drive went away).
    bool SavingDisabled = false;
    // The wait before a file password is asked again after a wrong one.
    int WrongPasswordPauseMs = 2000;
    // Set by the main window while it writes an export (no "modified" element).
    bool IsExporting = false;
};

FileStorageConfig& FileStorageSettings();
QString DefaultSettingsFolder();
QString DefaultPhraseFolder();

// Hooks for what the user must see.
struct FileStorageHandlers {
    // An error box (caption, text).
    std::function<void(const QString& caption, const QString& text)> ShowError;
    // An information box.
    std::function<void(const QString& caption, const QString& text)> ShowInfo;
    // A warning with Yes and No (caption, text): true for Yes.
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    // The same where Yes keeps the user's own work, so Return answers Yes;
    // without it AskYesNo asks.
    std::function<bool(const QString& caption, const QString& text)> AskYesNoYesDefault;
    // Backup write failed: true to retry.
    std::function<bool(const QString& text)> AskRetry;
    // The phrase XML of a file could not be read (the main window shows
    // the context's lastXmlError after the load).
    std::function<void(FileNode* file, int locationType)> XMLErrorPosted;
    // A download of a remote file goes on (bytes so far, total or -1);
    // received -1 when the download ended, whatever its outcome.
    std::function<void(FileNode* file, qint64 received, qint64 total)> TransferProgress;
    // Password prompt: returns false on Cancel; `retry` marks a repeated ask.
    std::function<bool(const QString& location, bool retry, bool canReset, QString& password,
                       bool& doReset)> AskPassword;
    // True while no question or note of the store may open (an insertion
    // runs): what would ask waits until it answers false.
    std::function<bool()> QuestionsWait;
};

FileStorageHandlers& FileStorageUI();
