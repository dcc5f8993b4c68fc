#pragma once
// The phrase files of the program as the main window drives them, on the
// phrase store's main file.
#include "mainwindow/ProgramParts.h"

#include <functional>

class TPhraseFilesAdapter : public IPhraseFiles {
public:
    TPhraseFilesAdapter();
    ~TPhraseFilesAdapter() override;

    // Where load and save failures go (kind, error text, file).
    void SetErrorHandler(std::function<void(int, const QString&, const QString&)> handler)
    {
        onError_ = std::move(handler);
    }

    void LoadDefault(const QString& fileName, std::function<void(bool ok, const QString& error)> done) override;
    bool IsLoaded() const override { return loaded_; }
    bool Modified() const override;
    void DoModified() override;
    bool AcceptChanges(bool doSync, bool saveExtended, QString* error) override;
    void CancelChanges() override;
    bool OpenOrImportFile(const QString& fileName, QString* error) override;
    bool ImportFile(const QString& fileName, QString* error) override;
    bool ReloadFile(const QString& fileName, QString* error) override;
    void BlockWriting(const QString& fileName) override;
    QString CurrentFile() const override { return current_; }
    bool Close(QString* error) override;

private:
    std::function<void(int, const QString&, const QString&)> onError_;
    QString current_;
    bool loaded_ = false;
};
