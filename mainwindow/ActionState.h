#pragma once
// What the window's commands may do for the node the page shows, as a pure
// function over a few facts about it, so the rules read as a table. The
// command objects (node commands, folder switches, batch tools ...) keep
// their own enabled states; this decides the ones that depend on the kind
// of node across them, and names the reason a command cannot run.

struct ActionFacts {
    enum Kind { None, MainFile, PhraseFile, SpecialFile, SpecialEntry, Folder, Phrase, Other };
    Kind kind = None;
    bool textExpander = false;      // the node lies in a TextExpander file
    bool hasMainFile = false;
    bool allFilesReadOnly = false;  // every loaded phrase file is read-only
    bool selectionHasFolder = false;
    bool inSpecialFile = false;     // the node lies below a special file, however deep
};

struct ActionStates {
    bool save = false, cancel = false;     // SaveAct, CancelAct
    bool macroInsert = false;              // the macro commands that write into the shown phrase
    bool clipboardVisible = true;          // Cut, Copy, Paste (a TextExpander file keeps no packages)
    bool specialFileMenu = false;          // Deactivate, Clear on exit, Export in place of Delete
    // Every import command and the ribbon's Import menu: an import lands in
    // an ordinary folder, never in a special file (whose items a start may
    // clear) nor in a TextExpander file.
    bool imports = false;
    // Text numbers telling why a command cannot run here (0: it can, or its
    // own state says so): the folder commands (Active, Show in popup, Text
    // addition, Delete duplicates), the sharing commands, the macro inserts.
    int folderReason = 0, sharingReason = 0, macroReason = 0;
};

// Texts of the reasons.
enum : int {
    txtNeedsFolder = 7601,
    txtNeedsPhrase = 7602,
};

ActionStates ComputeActionStates(const ActionFacts& facts);
