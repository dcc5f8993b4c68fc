#pragma once
// The main window's handlers of the phrase store's events: loads and saves
// shown in the status bar, and the backups of a file whose location changed.
#include <QString>
#include <functional>

class TCustomQuvFile;
class TQuvMainFile;

class TStoreEvents {
public:
    // What the handlers need of the window.
    std::function<void(const QString& text)> setStatus;
    std::function<void()> updateCaption;
    // The load or save count changed.
    std::function<void()> countsChanged;
    std::function<void(const QString& text)> log;
    // Yes/No question (No the default): true for Yes.
    std::function<bool(const QString& caption, const QString& text)> askYesNo;
    // No questions while set (a location change the program makes itself).
    bool silentFileChange = false;

    // Wires the handlers to the main file (nullptr: unwires the last one).
    void Attach(TQuvMainFile* main);

    void StartLoad(TCustomQuvFile* file);
    void EndLoad(TCustomQuvFile* file);
    void StartSave(TCustomQuvFile* file);
    void EndSave(TCustomQuvFile* file);
    // A phrase file moves to another location. Its backups stay where they
    // are unless the user explicitly discards them; the file itself is always
    // saved (keep is never cleared). True when backups were deleted.
    bool LocationChanged(TCustomQuvFile* file, const QString& oldPath, bool& keep);

    int LoadCount() const { return loadCount_; }
    int SaveCount() const { return saveCount_; }

private:
    QString shortName(TCustomQuvFile* file) const;
    void status(const QString& text) const;

    TQuvMainFile* main_ = nullptr;
    int loadCount_ = 0;
    int saveCount_ = 0;
};
