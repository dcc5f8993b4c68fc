#pragma once
// The whole path of a file import into the phrase tree: read the file with
// the router's reading half, land the phrase XML in a new folder (or merge
// it into an existing one), tidy the result, hold back phrases whose macros
// reach outside the program until the user confirms them, and tell the user.
// The user's side comes through IImportUI; the main window implements it,
// tests pass a recording fake.

#include "importexport/formats/ImportRouter.h"

#include <QList>
#include <functional>

class ContainerNode;
class DataNode;
class Phrase;

namespace importformats {

class IImportUI : public IImportPrompts {
public:
    // The import was refused; `text` says why (an error box).
    virtual void ShowImportError(const QString& text) = 0;
    // The import was refused for the memory it would take (a sound file too
    // large to import whole); `text` says so. Shown as any refusal unless
    // the window words it otherwise.
    virtual void ShowImportTooLarge(const QString& text) { ShowImportError(text); }
    // The import was refused for the place it would go, not for the file
    // (the folder it merges into may not be changed); `text` says so.
    virtual void ShowImportRefused(const QString& text) { ShowImportError(text); }
    // The file was made by a newer program (`writerVersion` as the file names it).
    virtual void ShowNewerVersion(const QString& writerVersion) = 0;
    // The file is already open as a phrase file.
    virtual void ShowAlreadyOpen(const QString& fileName) = 0;
    // Whether imported phrases that duplicate loaded ones are removed.
    virtual bool AskRemoveDuplicates() = 0;
    // Imported phrases whose macros start programs, send mail or reach the
    // web: true when the user lets their autotexts and hotkeys work now.
    virtual bool ConfirmRiskyPhrases(const QList<Phrase*>& phrases) = 0;
    // Nothing was imported from `fileName` (not called for a silent
    // import); `duplicatesRemoved` of its phrases were taken out as phrases
    // the user has already.
    virtual void NothingImported(const QString& fileName, int duplicatesRemoved) = 0;
    // The tidy step took out `removed` imported phrases the user has
    // already, and gave `givenAutotext` (their descriptions) the autotexts
    // of the copies it took out. Called before the import's end is told
    // when either is not empty; silent imports too.
    virtual void ShowTidied(int removed, const QStringList& givenAutotext)
    {
        Q_UNUSED(removed) Q_UNUSED(givenAutotext)
    }
    // The file held entries the import does not bring (`leftOut`, one line
    // each: which and why) or brought without a setting the program has no
    // equal for (`notCarried`). Called once the import is done, whether or
    // not anything landed; silent imports too, since it is told nowhere else.
    virtual void ShowLeftOut(const QStringList& leftOut, const QStringList& notCarried)
    {
        Q_UNUSED(leftOut) Q_UNUSED(notCarried)
    }
    // The import landed in `folder`: select it; a bubble beside it unless silent.
    virtual void ShowImported(ContainerNode* folder, bool silent) = 0;
    // A line for the program's log (`type` as the log viewer sorts it:
    // 7 information, 8 error). Not logged by default.
    virtual void Log(const QString& text, int type) { Q_UNUSED(text) Q_UNUSED(type) }
};

struct ImportRequest {
    QString fileName;
    ContainerNode* folder = nullptr; // where the import lands
    DataNode* after = nullptr;    // the new folder goes after it; null: after the last child
    QString description;                // the folder a merge goes into: `folder` or the first below it, depth first, of exactly this name
    QString owner;                      // owner of the new folder
    bool silent = false;
    bool optimize = false;
    bool doMerge = false;
    // Runs the reading of the file, which changes nothing in the tree (it
    // may ask for a password through the prompts); false when the user
    // cancelled it. Default: runs it at once.
    std::function<bool(const std::function<void()>&)> runReading;
    // Asked by the reading as it goes (from the thread runReading runs it
    // on); true stops it.
    CancelCheck readingCancelled;
    // Polled once the import is in the tree, before it is tidied; true
    // takes it out again and leaves the tree as it was.
    std::function<bool()> cancelled;
};

// Removes duplicates from an import. `withinTarget`: a merge import, whose
// same-named sub-folders are merged and whose phrases are compared only with
// each other; otherwise imported phrases equal to phrases loaded anywhere go.
using ImportTidy = std::function<void(ContainerNode* target, bool withinTarget)>;

struct ImportResult {
    ContainerNode* created = nullptr; // the new folder that was kept
    ContainerNode* target = nullptr;  // where the import landed (a merge: the existing folder)
    bool imported = false;
    bool cancelled = false; // the user cancelled: the tree is as it was
    // The folder holding phrases the user did not confirm (inactive), or null.
    ContainerNode* heldBack = nullptr;
    // What the reader left out or brought without a setting (ImportOutcome).
    QStringList leftOut;
    QStringList notCarried;
    // What the tidy step did (ShowTidied).
    int duplicatesRemoved = 0;
    QStringList givenAutotext;
};

// Imports `request.fileName`. Nothing is created in the tree before the
// file has been read and accepted, so a refusal, a wrong password or a
// cancelled prompt leaves the tree as it was; an import that brings no
// phrase removes its new folder again, and one the user cancels is taken
// out again.
ImportResult ImportByExtension(const ImportRequest& request, IImportUI& ui, const ImportTidy& tidy = {},
                               const TextSource& text = DefaultTexts());

} // namespace importformats
