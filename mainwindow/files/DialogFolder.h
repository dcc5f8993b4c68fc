#pragma once
// Where the main window's file dialogs (export, import, pictures, documents)
// start: never in the program's working folder, which may be anything.
#include <QString>

class DataNode;

// The folders the window was given at start-up: its data folder, and in
// portable mode the program's own folder (empty otherwise).
void SetFileDialogFolders(const QString& dataFolder, const QString& portableFolder);

// The folder a file dialog starts in for a node: the folder of the node's
// phrase file when that is a local file whose folder exists, else the
// program's folder in portable mode, else the data folder. Empty only when
// no folders were set.
QString FileDialogFolder(const DataNode* node = nullptr);

// A file name placed in FileDialogFolder(node); a name that already holds a
// folder is kept as it is.
QString InFileDialogFolder(const QString& name, const DataNode* node = nullptr);

// Where an export's file dialog starts for a node: the folder the last
// export of this run wrote to while it exists; else the program's folder in
// portable mode; else the folder of the node's local phrase file unless it
// lies in the data folder (a hidden folder nobody chose); else the user's
// documents folder, the home folder when there is none.
QString ExportDialogFolder(const DataNode* node);
// Remembers the folder of a file an export wrote, for the next export.
void NoteExportFolder(const QString& file);
