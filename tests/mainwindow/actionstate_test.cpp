// The commands whose state depends on the kind of the focused node, as a
// table: node kind × command → enabled, visible, or the reason it cannot run.
#include "mainwindow/ActionState.h"

#include <gtest/gtest.h>

TEST(ActionState, NodeKindDecidesTheCommandsAcrossTheWindow)
{
    using K = ActionFacts;
    const struct {
        K::Kind kind;
        bool folderSelected;
        bool macro;        // the macro inserts (Date and time, Calendar ...)
        int folderReason;  // Active, Show in popup, Text addition, Delete duplicates
        int sharingReason; // All, Only my workgroup, Only me, Permissions
        bool specialMenu;
    } rows[] = {
        {K::None, false, false, 0, 0, false},
        {K::MainFile, false, false, txtNeedsFolder, txtNeedsFolder, false},
        {K::PhraseFile, true, false, 0, 0, false},
        {K::SpecialFile, true, false, 0, 0, true},
        {K::SpecialEntry, false, false, txtNeedsFolder, txtNeedsFolder, false},
        {K::Folder, true, false, 0, 0, false},
        {K::Phrase, false, true, txtNeedsFolder, txtNeedsFolder, false},
        // A phrase focused in a selection that holds a folder: sharing works on the folder.
        {K::Phrase, true, true, txtNeedsFolder, 0, false},
        {K::Other, false, false, txtNeedsFolder, txtNeedsFolder, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.kind) * 10 + r.folderSelected);
        K f;
        f.kind = r.kind;
        f.hasMainFile = true;
        f.selectionHasFolder = r.folderSelected;
        const ActionStates s = ComputeActionStates(f);
        EXPECT_EQ(s.macroInsert, r.macro);
        EXPECT_EQ(s.macroReason, r.macro ? 0 : int(txtNeedsPhrase));
        EXPECT_EQ(s.folderReason, r.folderReason);
        EXPECT_EQ(s.sharingReason, r.sharingReason);
        EXPECT_EQ(s.specialFileMenu, r.specialMenu);
        EXPECT_TRUE(s.clipboardVisible);
        EXPECT_TRUE(s.save && s.cancel);
    }
}

TEST(ActionState, SaveNeedsAWritableFileAndTextExpanderHidesTheClipboard)
{
    const struct {
        bool main, allReadOnly, te;
        bool save, clipboard;
    } rows[] = {
        {false, true, false, false, true},
        {true, true, false, false, true},
        {true, false, false, true, true},
        {true, false, true, true, false},
    };
    for (const auto& r : rows) {
        ActionFacts f;
        f.kind = ActionFacts::Phrase;
        f.hasMainFile = r.main;
        f.allFilesReadOnly = r.allReadOnly;
        f.textExpander = r.te;
        const ActionStates s = ComputeActionStates(f);
        EXPECT_EQ(s.save, r.save);
        EXPECT_EQ(s.cancel, r.save);
        EXPECT_EQ(s.clipboardVisible, r.clipboard);
    }
}

// Imports land in an ordinary folder: none is offered where the focused node
// is, or lies in, a special file (the clipboard history clears its items at
// the next start), nor in a TextExpander file, nor without a node.
TEST(ActionState, ImportsAreOfferedOnlyInOrdinaryFolders)
{
    using K = ActionFacts;
    const struct {
        K::Kind kind;
        bool inSpecial, te;
        bool imports;
    } rows[] = {
        {K::None, false, false, false},
        {K::MainFile, false, false, true},
        {K::PhraseFile, false, false, true},
        {K::Folder, false, false, true},
        {K::Phrase, false, false, true},
        {K::SpecialFile, false, false, false},
        {K::SpecialEntry, true, false, false},
        // A folder or phrase deeper in a special file.
        {K::Folder, true, false, false},
        {K::Phrase, true, false, false},
        {K::Folder, false, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.kind) * 100 + r.inSpecial * 10 + r.te);
        K f;
        f.kind = r.kind;
        f.hasMainFile = true;
        f.inSpecialFile = r.inSpecial;
        f.textExpander = r.te;
        EXPECT_EQ(ComputeActionStates(f).imports, r.imports);
    }
}
