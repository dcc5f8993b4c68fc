#include "mainwindow/ActionState.h"

TActionStates ComputeActionStates(const TActionFacts& f)
{
    TActionStates s;
    s.save = f.hasMainFile && !f.allFilesReadOnly;
    s.cancel = s.save;
    s.macroInsert = f.kind == TActionFacts::Phrase;
    s.clipboardVisible = !f.textExpander;
    s.specialFileMenu = f.kind == TActionFacts::SpecialFile;
    const bool folderLike = f.kind == TActionFacts::PhraseFile || f.kind == TActionFacts::SpecialFile ||
                            f.kind == TActionFacts::Folder;
    if (f.kind != TActionFacts::None && !folderLike)
        s.folderReason = txtNeedsFolder;
    if (f.kind != TActionFacts::None && !f.selectionHasFolder)
        s.sharingReason = txtNeedsFolder;
    if (!s.macroInsert)
        s.macroReason = txtNeedsPhrase;
    return s;
}
