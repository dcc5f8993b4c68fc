#pragma once
// Store-wide settings and helper routines shared by the node classes, the
// main file and the main window.

#include "store/NodeTypes.h"

#include <QString>
#include <QStringList>

// --- store-wide settings (part of the store's context, store/StoreContext.h)
struct StoreSettings {
    int PasteThreshold = 750;
    int PopupDescColumn = 0;
    int PopupAutotextColumn = 1;
    int PopupHotkeyColumn = 2;
    int GlobalTimingInterval = 750;
    bool Portable = false;
    QString ExecutableDrive;       // drive letter for portable paths
    QString DefaultLeftChars;
    QString DefaultRightChars;
    QString RootUserName = QStringLiteral("Kestrova Root");
    // Set by the main window while it imports, pastes or exports nodes.
    bool IsImporting = false;
    bool ImportSkipSeparators = false;
    bool IsExporting = false;
    bool CleanExport = false;
    // Set while remote changes are merged.
    bool MergeRunning = false;
    // Set while a merge gives an item the stored version's content: what
    // the file holds is taken whatever this user may change.
    bool MergeTakesStored = false;
    // Cancel flag of the wait window.
    bool BatchCancelled = false;
    // Default size of a floating toolbar (the popup's maximum description
    // length and item count).
    int ToolbarDefaultWidth = 0;
    int ToolbarDefaultHeight = 0;
    // Temporary folder holding HTML images (ends with a separator).
    QString TempFolder;
};
StoreSettings& CurrentStoreSettings();

// --- small tests
bool CanTypeText(const QString& Text);
bool PopupShowsAutotext();
bool PopupShowsHotkey();
bool IsNotRefineItem(const TriggerNode* Item);
QString PortableDrivePath(const QString& Path);

// --- header of a phrase file
// The lines of the container comment of a phrase file; empty when the file
// is missing, is no container, or its phrase member does not open with the
// container password.
QStringList ReadPhraseFileHeader(const QString& FileName);

// --- text routines
QString TrimByMode(const QString& Text, int Mode);
QString ChangeTextCase(const QString& Text, bool Upper, bool FirstOnly);
void GenerateAutotext(const QString& Source, const QString& Prefix, int N, int M, int Mode,
                      bool AddPrefix, bool PrefixList, QString& Result);
QString FirstListEntry(const QString& Text);
// Trims blanks and control characters at both ends.
QString TrimControl(const QString& Text);

// --- application lists
QString SubtractNameValueLists(const QString& A, const QString& B);
QString MergeNameValueLists(const QString& A, const QString& B);
void DiffNameValueLists(const QString& A, const QString& B, QString& First, QString& Second);

// --- delimiter characters
int AutotextModePreset(int LeftMode, int RightMode, bool NoAutoPaste, bool RemoveChar,
                       bool CaseSensitive);
int CharsPresetIndex(QString& Text, bool IsLeft);
QString UnescapeCharCodes(const QString& Text);
// Characters 0, 9, 10, 13 and "#" itself become "#<code>", so the text
// always reads back unchanged.
QString EscapeCharCodes(const QString& Text);
QString CharsToDisplayText(const QString& Text);
QString CharsToListText(const QString& Text);
// "|"-list: no quote character, strict delimiter, case-sensitive.
QStringList SetPipeList(const QString& Text);
