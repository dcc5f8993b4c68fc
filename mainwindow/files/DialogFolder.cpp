/*
 * Keeps the data, portable and last-export folders in one function-local static for the whole
 * process. SetFileDialogFolders fills the first two and clears the third. FileDialogFolder and
 * ExportDialogFolder choose a starting folder from these and the node's phrase file.
 * NoteExportFolder updates the last export after each chosen export file.
 */
#include "mainwindow/files/DialogFolder.h"

#include "store/FileNode.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct Folders {
    QString data, portable, lastExport;
};

Folders& folders()
{
    static Folders f;
    return f;
}

// The folder of the node's local phrase file when it exists, else empty.
QString phraseFileFolder(const DataNode* node)
{
    // Walks up to the nearest ancestor that is a file of type File. Only local files, those with
    // FileLocation 0 and a path, give a folder.
    const DataNode* d = node;
    while (d && !(d->IsFile() && d->DataType() == NodeType::File))
        d = d->ParentData();
    if (!d)
        return {};
    const auto* file = static_cast<const FileNode*>(d);
    if (file->FileLocation() != 0 || file->LocalLocation().isEmpty())
        return {};
    const QFileInfo where(file->LocalLocation());
    return where.dir().exists() ? where.absolutePath() : QString();
}

bool inFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // The comparison uses cleaned absolute paths plus a separator, so "/data2/x" does not count as
    // inside "/data".
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

} // namespace

void SetFileDialogFolders(const QString& dataFolder, const QString& portableFolder)
{
    folders() = {dataFolder, portableFolder, QString()};
}

QString FileDialogFolder(const DataNode* node)
{
    if (const QString own = phraseFileFolder(node); !own.isEmpty())
        return own;
    // The portable folder wins over the data folder. A folder that is not an existing directory is
    // returned as it was given.
    const QString& f = !folders().portable.isEmpty() ? folders().portable : folders().data;
    if (f.isEmpty() || !QFileInfo(f).isDir())
        return f;
    return QFileInfo(f).absoluteFilePath();
}

QString ExportDialogFolder(const DataNode* node)
{
    // The last export folder is used only while it still exists as a directory.
    if (!folders().lastExport.isEmpty() && QFileInfo(folders().lastExport).isDir())
        return folders().lastExport;
    if (!folders().portable.isEmpty())
        return FileDialogFolder(node);
    if (const QString own = phraseFileFolder(node); !own.isEmpty() && !inFolder(own, folders().data))
        return own;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void NoteExportFolder(const QString& file)
{
    if (!file.isEmpty())
        folders().lastExport = QFileInfo(file).absolutePath();
}

QString InFileDialogFolder(const QString& name, const DataNode* node)
{
    // A name holding a '/' already names a folder and is returned as it is.
    if (name.contains(QLatin1Char('/')))
        return name;
    const QString folder = FileDialogFolder(node);
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}
