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
