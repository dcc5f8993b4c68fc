/*
 * Derives each kind-dependent command state from the facts in one pass; the reason fields stay 0
 * unless a condition below sets a text number.
 */
#include "mainwindow/ActionState.h"

ActionStates ComputeActionStates(const ActionFacts& f)
{
    ActionStates s;
    s.save = f.hasMainFile && !f.allFilesReadOnly;
    s.cancel = s.save;
    s.macroInsert = f.kind == ActionFacts::Phrase;
    s.clipboardVisible = !f.textExpander;
    s.specialFileMenu = f.kind == ActionFacts::SpecialFile;
    s.imports = f.kind != ActionFacts::None && f.kind != ActionFacts::SpecialFile &&
                f.kind != ActionFacts::SpecialEntry && !f.inSpecialFile && !f.textExpander;
    const bool folderLike = f.kind == ActionFacts::PhraseFile || f.kind == ActionFacts::SpecialFile ||
                            f.kind == ActionFacts::Folder;
    // MainFile, SpecialEntry, Phrase and Other nodes are not folder-like, so folder commands get
    // txtNeedsFolder; None keeps 0.
    if (f.kind != ActionFacts::None && !folderLike)
        s.folderReason = txtNeedsFolder;
    if (f.kind != ActionFacts::None && !f.selectionHasFolder)
        s.sharingReason = txtNeedsFolder;
    if (!s.macroInsert)
        s.macroReason = txtNeedsPhrase;
    return s;
}
