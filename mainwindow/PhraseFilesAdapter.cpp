#include "mainwindow/PhraseFilesAdapter.h"

#include <QTimer>

namespace {
// The phrase store's loading and saving of files is connected here once it
// exists; until then every file operation reports that it is not available.
const char* kNotConnected = "The phrase store cannot load or save files yet.";
} // namespace

TPhraseFilesAdapter::TPhraseFilesAdapter() = default;
TPhraseFilesAdapter::~TPhraseFilesAdapter() = default;

void TPhraseFilesAdapter::LoadDefault(const QString& fileName, std::function<void(bool, const QString&)> done)
{
    current_ = fileName;
    QTimer::singleShot(0, [this, done = std::move(done)] {
        loaded_ = true;
        done(false, QString::fromLatin1(kNotConnected));
    });
}

bool TPhraseFilesAdapter::Modified() const
{
    return false;
}

void TPhraseFilesAdapter::DoModified()
{
}

bool TPhraseFilesAdapter::AcceptChanges(bool, bool, QString*)
{
    return true; // nothing loaded, nothing to save
}

void TPhraseFilesAdapter::CancelChanges()
{
}

bool TPhraseFilesAdapter::OpenOrImportFile(const QString&, QString* error)
{
    if (error)
        *error = QString::fromLatin1(kNotConnected);
    return false;
}

bool TPhraseFilesAdapter::ImportFile(const QString&, QString* error)
{
    if (error)
        *error = QString::fromLatin1(kNotConnected);
    return false;
}

bool TPhraseFilesAdapter::ReloadFile(const QString&, QString* error)
{
    if (error)
        *error = QString::fromLatin1(kNotConnected);
    return false;
}

void TPhraseFilesAdapter::BlockWriting(const QString&)
{
}

bool TPhraseFilesAdapter::Close(QString*)
{
    return true;
}
