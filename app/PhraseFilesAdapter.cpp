#include "app/PhraseFilesAdapter.h"

#include "app/StartupTrace.h"

#include "platform/UserGroups.h"
#include "store/LoaderHeap.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/PhraseFileReadAhead.h"
#include "store/PhraseRoot.h"
#include "store/StoreContext.h"
#include "store/StoreInterfaces.h"
#include "foundation/Logger.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/NotFoundDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostInfo>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

namespace {

// Runs f on the main thread (the store may call from its loader thread).
void onMainThread(QObject* context, std::function<void()> f)
{
    if (QThread::currentThread() == context->thread())
        f();
    else
        QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

QString canonical(const QString& path)
{
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    return c.isEmpty() ? fi.absoluteFilePath() : c;
}

PhraseFilesAdapter::MissingFileAnswer askAboutMissingFile(const QString& fileName)
{
    // No parent: at start the main window is usually not built yet.
    NotFoundDialog dlg;
    dlg.SetFileName(fileName);
    PhraseFilesAdapter::MissingFileAnswer answer;
    if (dlg.exec() != QDialog::Accepted)
        return answer; // Cancel keeps the file in the list
    if (dlg.Chosen() == NotFoundDialog::RemoveFromList)
        answer.remove = true;
    else if (dlg.Chosen() == NotFoundDialog::LookForIt)
        answer.newLocation =
            QFileDialog::getOpenFileName(nullptr, MwText(2703), QFileInfo(fileName).absolutePath(), MwText(808));
    return answer;
}

} // namespace

PhraseFilesAdapter::PhraseFilesAdapter()
{
    AskMissingFile = askAboutMissingFile;
    // The user's groups decide what "only my workgroup" shares with.
    main_ = std::make_unique<PhraseRoot>(store::systemUserName(), platform::CurrentUserGroups().join(QLatin1Char(',')),
                                           QHostInfo::localHostName());
    // Code 0 or below: a plain data line (information); above 0 an error.
    main_->OnLog = [](const QString& msg, int number) {
        AppLogger().Add(number > 0 ? msg + QStringLiteral("\r\nErrorCode: #") + QString::number(number) : msg, true,
                        number > 0 ? Logger::lcExceptions : Logger::lcData);
    };
    FileStorageHandlers& ui = FileStorageUI();
    ui.ShowError = [this](const QString& caption, const QString& text) {
        onMainThread(this, [this, caption, text] {
            if (ui_)
                ui_->ShowError(caption, text);
        });
    };
    ui.ShowInfo = [this](const QString& caption, const QString& text) {
        onMainThread(this, [this, caption, text] {
            if (ui_)
                ui_->ShowInformation(caption, text);
        });
    };
    ui.XMLErrorPosted = [this](FileNode*, int) {
        const QString text = store::context().lastXmlError;
        const QString file = store::context().lastXmlErrorFile;
        // Shown after the current work, like a posted message.
        QMetaObject::invokeMethod(
            this, [this, text, file] {
                if (onError_)
                    onError_(0, text, file);
            },
            Qt::QueuedConnection);
    };
}

PhraseFilesAdapter::~PhraseFilesAdapter()
{
    if (loader_) {
        loader_->wait();
        delete loader_;
    }
    FileStorageHandlers& ui = FileStorageUI();
    ui.ShowError = nullptr;
    ui.ShowInfo = nullptr;
    ui.XMLErrorPosted = nullptr;
    QString ignored;
    Close(&ignored);
}

FileNode* PhraseFilesAdapter::findFile(const QString& fileName) const
{
    if (!main_)
        return nullptr;
    const QString want = canonical(fileName);
    for (FileNode* f : main_->Files())
        if (f->FileLocation() == 0 && canonical(f->LocalLocation()) == want)
            return f;
    return nullptr;
}

FileNode* PhraseFilesAdapter::addFile(const QString& fileName)
{
    auto* f = static_cast<FileNode*>(
        main_->Add(NodeType::File, QFileInfo(fileName).completeBaseName(), QString(), false));
    if (f)
        f->SetLocationText(0, QFileInfo(fileName).absoluteFilePath());
    return f;
}

void PhraseFilesAdapter::LoadDefault(const QString& fileName, std::function<void(bool, const QString&)> done)
{
    current_ = fileName;
    defaultName_ = fileName;
    const QString folder = QFileInfo(fileName).absolutePath();
    QDir().mkpath(folder);
    FileStorageSettings().PhraseFolder = folder;
    main_->PhraseFolder = folder;
    // The phrase files of the last run come back in their places; without
    // any, the default file (created when missing).
    main_->KeepFileList = true;
    QString listError;
    if (!main_->ReadFileList(&listError) && !listError.isEmpty() && FileStorageUI().ShowError)
        FileStorageUI().ShowError(store::translate(825),
                                  store::translate(6553).replace(QLatin1String("%s"), listError));
    const QList<FileNode*> kept = holdMissingFiles();
    FileNode* defaultFile = nullptr;
    if (main_->FilesCount() == 0) {
        defaultFile = addFile(fileName);
        if (!defaultFile) {
            PhraseFileReadAhead::Finish();
            loaded_ = true;
            done(false, QStringLiteral("The default phrase file could not be created."));
            return;
        }
    } else if (FileNode* first = main_->MainFile(); first && first->FileLocation() == 0) {
        current_ = first->LocalLocation();
    }
    // Local files are read and parsed beside the event loop; nothing else
    // touches the phrase files until the load has ended. Files that start
    // from their cache copy or live on a server load on the main thread.
    QList<FileNode*> local;
    for (FileNode* f : main_->Files())
        if (f->FileLocation() == 0 && !f->CacheLoaded() && !kept.contains(f))
            local << f;
    auto result = std::make_shared<LoadResult>();
    qint64 onDisk = 0;
    for (FileNode* f : local)
        onDisk += QFileInfo(f->LocalLocation()).size();
    store::BeginLoaderHeap(store::LoaderHeapEstimate(onDisk));
    loader_ = QThread::create([local, result, defaultFile] {
        const store::LoaderHeapUse heap;
        QElapsedTimer took;
        took.start();
        result->ok = true;
        for (FileNode* f : local) {
            QString error;
            if (f->Open(&error))
                continue;
            result->ok = false;
            if (!result->error.isEmpty())
                result->error += QLatin1Char('\n');
            result->error += error;
        }
        // First start: the new default file is written here too, beside the
        // event loop (finishLoad finds it there).
        if (result->ok && defaultFile && local.contains(defaultFile) && !QFileInfo::exists(defaultFile->LocalLocation())) {
            defaultFile->SetModified(true);
            QString cause;
            if (!defaultFile->Save(false, false, &cause)) {
                result->ok = false;
                result->error = QStringLiteral("The default phrase file could not be written.\n") + cause;
            }
        }
        result->ms = took.elapsed();
    });
    connect(loader_, &QThread::finished, this, [this, defaultFile, local, kept, result, done = std::move(done)]() mutable {
        loader_->deleteLater();
        loader_ = nullptr;
        StartupSteps().Step(QStringLiteral("waited for the phrase files"));
        StartupSteps().Note(QStringLiteral("phrase files read on the loader thread in %1 ms").arg(result->ms));
        const QString readAhead = PhraseFileReadAhead::Finish();
        if (!readAhead.isEmpty())
            StartupSteps().Note(readAhead);
        if (main_)
            for (FileNode* f : main_->Files())
                if (!local.contains(f) && !kept.contains(f))
                    f->LoadFromEntry();
        finishLoad(defaultFile, *result, std::move(done));
    });
    loader_->start();
}

QList<FileNode*> PhraseFilesAdapter::holdMissingFiles()
{
    // A missing phrase file would otherwise start empty and be written back
    // empty at its old place: it stays listed, unread and unwritten, until
    // the user has said what became of it, once the files have loaded
    // (askAboutMissingFiles). A special file is the program's own and is
    // made at its first save: it loads empty and is never asked about.
    QList<FileNode*> kept;
    for (FileNode* f : main_->Files()) {
        const QString location = f->LocalLocation();
        if (f->DataType() == NodeType::Extended || f->FileLocation() != 0 || f->CacheLoaded() || location.isEmpty()
            || QFileInfo::exists(location))
            continue;
        f->SetReadOnly(true);
        f->SetBlockWrite(4);
        kept << f;
    }
    missing_ = kept;
    return kept;
}

void PhraseFilesAdapter::askAboutMissingFiles()
{
    // One question per file, each from the event loop: the keyboard hook and
    // the files that did load work meanwhile.
    bool changed = false;
    while (!missing_.isEmpty()) {
        FileNode* f = missing_.takeFirst();
        if (!main_ || !main_->Files().contains(f))
            continue;
        const QString location = f->LocalLocation();
        if (QFileInfo::exists(location) || store::context().endsUnaskedBy > 0)
            continue;
        const MissingFileAnswer answer = AskMissingFile ? AskMissingFile(location) : MissingFileAnswer{};
        // The question's loop may have closed the files.
        if (!main_ || !main_->Files().contains(f))
            continue;
        if (answer.remove) {
            f->Delete(true);
            changed = true;
        } else if (!answer.newLocation.isEmpty() && QFileInfo(answer.newLocation).isFile()) {
            f->SetLocationText(0, QFileInfo(answer.newLocation).absoluteFilePath());
            f->SetBlockWrite(0);
            f->SetAskForPassword(true);
            // A file that does not read stays blocked; the store has said why.
            f->Open(nullptr);
            changed = true;
        }
    }
    if (!changed || !main_)
        return;
    // Every phrase file removed: the default file takes their place, as on
    // a first start.
    if (main_->FilesCount() == 0) {
        if (FileNode* made = addFile(defaultName_)) {
            made->Open(nullptr);
            if (!QFileInfo::exists(made->LocalLocation())) {
                made->SetModified(true);
                QString cause;
                if (!made->Save(false, false, &cause) && onError_)
                    onError_(0, QStringLiteral("The default phrase file could not be written.\n") + cause,
                             made->LocalLocation());
            }
        }
    }
    if (FileNode* first = main_->MainFile(); first && first->FileLocation() == 0 && !findFile(current_))
        current_ = first->LocalLocation();
    if (OnFilesChanged)
        OnFilesChanged();
    main_->SaveFileList();
}

void PhraseFilesAdapter::finishLoad(FileNode* file, const LoadResult& loaded,
                                     std::function<void(bool, const QString&)> done)
{
    if (!main_)
        return; // closed while loading
    loaded_ = true;
    // On failure the error names the file and the cause (container,
    // password, CRC, XML line).
    QString error = loaded.error;
    bool ok = loaded.ok;
    if (ok && file && !QFileInfo::exists(file->LocalLocation())) {
        // First start: the default file is written at once.
        file->SetModified(true);
        QString cause;
        ok = file->Save(false, false, &cause);
        if (!ok)
            error = QStringLiteral("The default phrase file could not be written.\n") + cause;
    }
    // The list of phrase files (new on a first start, else written only when
    // it changed) goes to disk, with its sync, once the start is through:
    // nothing before ready reads it.
    if (ok)
        QTimer::singleShot(0, this, [this] {
            if (main_)
                main_->SaveFileList();
        });
    StartupSteps().Step(QStringLiteral("default phrase file finished"));
    if (OnFilesChanged)
        OnFilesChanged();
    StartupSteps().Step(QStringLiteral("phrase files handed to the engine and menus"));
    done(ok, error);
    if (!missing_.isEmpty())
        QTimer::singleShot(0, this, [this] { askAboutMissingFiles(); });
}

bool PhraseFilesAdapter::Modified() const
{
    return main_ && main_->AnyFileModified();
}

void PhraseFilesAdapter::DoModified()
{
    if (FileNode* f = findFile(current_))
        f->SetModified(true);
}

bool PhraseFilesAdapter::AcceptChanges(bool doSync, bool saveExtended, QString* error)
{
    if (!main_ || !loaded_)
        return true;
    bool ok = true;
    failuresShown_ = true;
    for (FileNode* f : main_->Files()) {
        QString cause;
        if (!f->Save(doSync, saveExtended, &cause)) {
            ok = false;
            failuresShown_ = failuresShown_ && f->SaveFailureShown();
            if (error)
                *error += cause + QLatin1Char('\n');
        }
    }
    // The list of files, for the next start.
    QString cause;
    if (!main_->SaveFileList(&cause)) {
        ok = false;
        failuresShown_ = false;
        if (error)
            *error += cause + QLatin1Char('\n');
    }
    return ok;
}

void PhraseFilesAdapter::CancelChanges()
{
    if (!main_ || !loaded_)
        return;
    for (FileNode* f : main_->Files()) {
        try {
            f->CancelChanges();
        } catch (...) {
        }
    }
}

bool PhraseFilesAdapter::OpenOrImportFile(const QString& fileName, QString* error)
{
    if (!main_)
        return false;
    // Phrase files, and TextExpander settings files (which open as phrase
    // files of their own), are added; other files are imported.
    const bool phraseFile = QFileInfo(fileName).suffix().compare(QLatin1String("wqx"), Qt::CaseInsensitive) == 0
                            || fileName.endsWith(QLatin1String(".textexpander"));
    if (!phraseFile && QFileInfo::exists(fileName))
        return ImportFile(fileName, error);
    if (findFile(fileName))
        return true; // already open
    FileNode* f = addFile(fileName);
    if (!f) {
        if (error)
            *error = QStringLiteral("The phrase file could not be added.");
        return false;
    }
    // A file that does not read stays open, blocked and read-only; the
    // store has told the user why. A protected file asks for its password.
    f->SetAskForPassword(true);
    f->Open(nullptr);
    if (OnFilesChanged)
        OnFilesChanged();
    return true;
}

bool PhraseFilesAdapter::ImportFile(const QString& fileName, QString* error)
{
    if (!OnImport) {
        if (error)
            *error = QStringLiteral("Importing is not available: ") + fileName;
        return false;
    }
    return OnImport(fileName, error);
}

bool PhraseFilesAdapter::ReloadFile(const QString& fileName, QString* error)
{
    FileNode* f = findFile(fileName);
    if (!f) {
        if (error)
            *error = QStringLiteral("The phrase file is not open: ") + fileName;
        return false;
    }
    f->SetBlockWrite(0);
    const bool ok = f->Open(error);
    if (OnFilesChanged)
        OnFilesChanged();
    return ok;
}

void PhraseFilesAdapter::BlockWriting(const QString& fileName)
{
    if (FileNode* f = findFile(fileName))
        f->SetBlockWrite(2);
}

int PhraseFilesAdapter::PhraseCount() const
{
    int n = 0;
    if (main_)
        for (FileNode* f : main_->Files())
            n += f->TotalCount() - f->FolderCount();
    return n;
}

bool PhraseFilesAdapter::Close(QString* error)
{
    if (!main_)
        return true;
    if (loader_)
        loader_->wait();
    const bool ok = AcceptChanges(false, true, error);
    if (OnClosing)
        OnClosing();
    // Freeing the main file waits for its threads; the files are saved above.
    main_.reset();
    return ok;
}
