#include "mainwindow/files/DialogFolder.h"

#include "store/FileNode.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct Folders {
    QString data, portable;
};

Folders& folders()
{
    static Folders f;
    return f;
}

} // namespace

void SetFileDialogFolders(const QString& dataFolder, const QString& portableFolder)
{
    folders() = {dataFolder, portableFolder};
}

QString FileDialogFolder(const DataNode* node)
{
    const DataNode* d = node;
    while (d && !(d->IsFile() && d->DataType() == NodeType::File))
        d = d->ParentData();
    if (d) {
        const auto* file = static_cast<const FileNode*>(d);
        if (file->FileLocation() == 0 && !file->LocalLocation().isEmpty()) {
            const QFileInfo where(file->LocalLocation());
            if (where.dir().exists())
                return where.absolutePath();
        }
    }
    const QString& f = !folders().portable.isEmpty() ? folders().portable : folders().data;
    if (f.isEmpty() || !QFileInfo(f).isDir())
        return f;
    return QFileInfo(f).absoluteFilePath();
}

QString InFileDialogFolder(const QString& name, const DataNode* node)
{
    if (name.contains(QLatin1Char('/')))
        return name;
    const QString folder = FileDialogFolder(node);
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}
