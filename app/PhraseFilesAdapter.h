#pragma once
// The phrase files of the program as the main window drives them, on the
// phrase store's main file: the default phrase file (created when missing),
// files opened on request, saving and the failure notices.
#include "mainwindow/ProgramParts.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class PhraseRoot;
class FileNode;
class QThread;

class PhraseFilesAdapter : public QObject, public IPhraseFiles {
    Q_OBJECT
public:
    PhraseFilesAdapter();
    ~PhraseFilesAdapter() override;

    // Where load and save failures go (kind, error text, file); called on the main thread.
    void SetErrorHandler(std::function<void(int, const QString&, const QString&)> handler)
    {
        onError_ = std::move(handler);
    }
    // Where the store's own error and information boxes go (main thread).
    void SetMessageUI(IFileErrorUI* ui) { ui_ = ui; }

    void LoadDefault(const QString& fileName, std::function<void(bool ok, const QString& error)> done) override;
    bool IsLoaded() const override { return loaded_; }
    bool Modified() const override;
    void DoModified() override;
    bool AcceptChanges(bool doSync, bool saveExtended, QString* error) override;
    bool SaveFailuresShown() const override { return failuresShown_; }
    void CancelChanges() override;
    bool OpenOrImportFile(const QString& fileName, QString* error) override;
    bool ImportFile(const QString& fileName, QString* error) override;
    bool ReloadFile(const QString& fileName, QString* error) override;
    void BlockWriting(const QString& fileName) override;
    QString CurrentFile() const override { return current_; }
    bool Close(QString* error) override;

    PhraseRoot* MainFile() const override { return main_.get(); }
    // After a load, an open or a reload (lookup lists changed), and just
    // before the main file goes away.
    std::function<void()> OnFilesChanged;
    // Imports a file into the tree (the window's import path).
    std::function<bool(const QString& fileName, QString* error)> OnImport;
    std::function<void()> OnClosing;
    // A local phrase file of the last run's list that is gone at start:
    // removed from the list, moved to a new location, or (neither) kept in
    // the list untouched for the next start. The default asks the user.
    // Asked from the event loop once the other files have loaded, never
    // before the start goes on; special files are never asked about.
    struct MissingFileAnswer {
        bool remove = false;
        QString newLocation;
    };
    std::function<MissingFileAnswer(const QString& fileName)> AskMissingFile;
    int PhraseCount() const;

private:
    FileNode* findFile(const QString& fileName) const;
    FileNode* addFile(const QString& fileName);
    QList<FileNode*> holdMissingFiles();
    void askAboutMissingFiles();
    struct LoadResult {
        bool ok = false;
        QString error;
        qint64 ms = 0; // how long the loader read
    };
    void finishLoad(FileNode* file, const LoadResult& loaded, std::function<void(bool, const QString&)> done);

    std::unique_ptr<PhraseRoot> main_;
    std::function<void(int, const QString&, const QString&)> onError_;
    IFileErrorUI* ui_ = nullptr;
    bool failuresShown_ = false;
    QString current_;
    QString defaultName_;
    QList<FileNode*> missing_; // held by holdMissingFiles until asked about
    QThread* loader_ = nullptr;
    bool loaded_ = false;
};
