#include "mainwindow/files/PhraseFileCommands.h"

#include "components/WaitWindow.h"
#include "mainwindow/dialogs/MergeActionDialog.h"
#include "mainwindow/dialogs/PasswordEditDialog.h"

#include "foundation/DelphiFormat.h"
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "importexport/formats/ImportRouter.h"
#include "mainwindow/Texts.h"
#include "store/AccessLists.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QAction>
#include <QKeySequence>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace {

QString shortName(const QString& path)
{
    try {
        return ShortenText(QDir::toNativeSeparators(path), 60, 8, 6, QStringLiteral("/\\"));
    } catch (...) {
        return path;
    }
}

QString withFile(int id, const QString& path) { return MwText(id).replace(QLatin1String("%s"), shortName(path)); }

// A message that has no place for the file's name gets it on a line of its own:
// every phrase file bears its kind's name, so the text alone does not say which.
QString aboutFile(int id, const QString& path) { return MwText(id) + QLatin1String("\n\n") + shortName(path); }

QString filter() { return MwText(808); }

// The names of the files OpenOrImportFile opens as phrase files.
bool isOwnFileName(const QString& path)
{
    return path.endsWith(QLatin1String(".wqx"), Qt::CaseInsensitive) || path.endsWith(QLatin1String(".textexpander"));
}

// What a zip file at `path` is when it is no phrase file the store can keep:
// an exported package (its phrases open with the package password only), or
// a file its author marked for import (comment line 3).
struct ImportKind {
    bool package = false;
    bool importOnly = false;
};

ImportKind importKindOf(const QString& path)
{
    ImportKind k;
    QByteArray bytes;
    if (!QFileInfo(path).isFile() || !ReadWholeFile(path, bytes) || !IsZipData(bytes)) return k;
    const QString phrases = QStringLiteral("phrases.wqx");
    try {
        std::unique_ptr<ZipContainer> zip = ZipContainer::Open(bytes, FormatKeys().ContainerPassword);
        if (!zip->MemberOpens(phrases)) {
            zip = ZipContainer::Open(bytes, FormatKeys().PackagePassword);
            if (!zip->MemberOpens(phrases)) return k; // damaged: the load says why
            k.package = true;
        }
        const QStringList lines = Win1252ToString(zip->Comment()).split(QStringLiteral("\r\n"));
        const QString flag = lines.value(2).trimmed();
        k.importOnly = flag == u"-1" || flag == u"1" || flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    } catch (const KestrovaException&) {
    }
    return k;
}

// Why the existing file `path` cannot be added as a phrase file, in the
// user's words (empty when it can); the reader's technical cause goes to
// `cause`, for the log.
QString addProblem(const QString& path, QString* cause)
{
    const QString problem = FileNode::LoadProblem(path, cause);
    // Not a phrase file: said without the words about the selected file's
    // phrases, which a file being added has none of.
    return problem.isEmpty() || cause->isEmpty() ? problem : withFile(8300, path);
}

// Whether `path` (or its nearest existing folder) lies on the file system of `folder`.
bool onDriveOf(const QString& path, const QString& folder)
{
    QFileInfo fi(path);
    while (!fi.exists() && fi.absolutePath() != fi.absoluteFilePath()) fi.setFile(fi.absolutePath());
    return QStorageInfo(fi.absoluteFilePath()).rootPath() == QStorageInfo(folder).rootPath();
}

class WidgetFileCommandUI : public IFileCommandUI {
public:
    explicit WidgetFileCommandUI(QWidget* parent) : parent_(parent) {}
    QString OpenFileName(const QString& title, const QString& flt, const QString& folder, const QString& file) override
    {
        return QFileDialog::getOpenFileName(parent_, title, QDir(folder).filePath(file), flt);
    }
    QString SaveFileName(const QString& title, const QString& flt, const QString& folder, const QString& file) override
    {
        return QFileDialog::getSaveFileName(parent_, title, QDir(folder).filePath(file), flt);
    }
    QString NewOrExistingFileName(const QString& title, const QString& flt, const QString& folder) override
    {
        // An open dialog that also takes a name not there yet (the caller
        // asks before creating it); a name typed without an extension
        // gets the phrase file's.
        QFileDialog dlg(parent_, title, folder, flt);
        dlg.setObjectName(QStringLiteral("AddPhraseFileDialog"));
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setDefaultSuffix(QStringLiteral("wqx"));
        if (dlg.exec() != QDialog::Accepted) return QString();
        return dlg.selectedFiles().value(0);
    }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void Inform(const QString& caption, const QString& text) override { QMessageBox::information(parent_, caption, text); }
    void Warn(const QString& caption, const QString& text) override { QMessageBox::warning(parent_, caption, text); }
    bool AskNewPassword(const QString& tip, const QString& hint, QString& password, bool& onStart, bool& onOpen) override
    {
        PasswordEditDialog dlg(parent_);
        dlg.setObjectName(QStringLiteral("PassEditDlg"));
        dlg.SetTip(tip, hint);
        dlg.SetChecks(onStart, onOpen);
        if (dlg.exec() != QDialog::Accepted) return false;
        password = dlg.Password();
        onStart = dlg.OnStart();
        onOpen = dlg.OnOpen();
        return true;
    }
    int AskMergeAction(const QString& tip, bool& remember) override
    {
        MergeActionDialog dlg(parent_);
        dlg.SetTip(tip);
        const bool ok = dlg.exec() == QDialog::Accepted;
        remember = ok && dlg.Remember();
        return ok ? dlg.SelectedAction() : -1;
    }
    QString AskText(const QString& caption, const QString& prompt, const QString& value) override
    {
        bool ok = false;
        const QString t = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, value, &ok);
        return ok ? t.trimmed() : QString();
    }

private:
    QWidget* parent_;
};

} // namespace

std::unique_ptr<IFileCommandUI> MakeWidgetFileCommandUI(QWidget* parent)
{
    return std::make_unique<WidgetFileCommandUI>(parent);
}

PhraseFileCommands::PhraseFileCommands(IFileCommandUI* ui, QObject* parent) : QObject(parent), ui_(ui)
{
    auto make = [this](QAction*& a, const char* name, auto slot) {
        a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
    };
    make(NewFileAct, "NewFileAct", [this] { OpenFile(QString(), QString()); });
    make(OpenLocalAct, "OpenLocalAct", [this] { OpenLocalFile(QString(), QString()); });
    make(SaveAsAct, "SaveAsAct", [this] { SaveAs(); });
    make(PassAct, "PassAct", [this] { PassProtect(); });
    make(OpenURLAct, "OpenURLFileAct", [this] { OpenURLFile(); });
    make(OpenDropboxAct, "OpenDropboxFileAct", [this] { OpenDropboxFile(); });
    make(ReloadAct, "ReloadAct", [this] { ReloadFile(); });
    ReloadAct->setShortcut(QKeySequence(Qt::Key_F5)); // refresh, as in other programs
    // Toggled, not triggered: a command string sets the check state itself.
    ClipCacheAct = new QAction(this);
    ClipCacheAct->setObjectName(QStringLiteral("ClipCacheAct"));
    ClipCacheAct->setCheckable(true);
    connect(ClipCacheAct, &QAction::toggled, this, [this](bool on) { SetClipboardHistory(on); });
    make(DownloadAct, "DownloadAct", [this] {
        if (openUrl) openUrl(DownloadPageUrl());
    });
    Translate();
}

void PhraseFileCommands::Translate()
{
    NewFileAct->setText(MwText(6707));
    OpenLocalAct->setText(MwText(6708));
    // The caption alone reads as adding a file: the hint says what it does.
    OpenLocalAct->setToolTip(MwText(7763));
    OpenLocalAct->setStatusTip(MwText(7763));
    SaveAsAct->setText(MwText(6709));
    PassAct->setText(MwText(6710));
    OpenURLAct->setText(MwText(6765));
    OpenDropboxAct->setText(MwText(7051));
    ReloadAct->setText(MwText(6766));
    DownloadAct->setText(MwText(6767));
    ClipCacheAct->setText(MwText(7761));
    ClipCacheAct->setToolTip(MwText(7762));
    ClipCacheAct->setStatusTip(MwText(7762));
}

void PhraseFileCommands::SetClipboardHistory(bool on)
{
    if (main_ && main_->ClipboardCacheActive() != on) {
        main_->SetClipboardCacheActive(on);
        main_->DoModified();
        Q_EMIT filesChanged();
    }
    ClipCacheAct->setChecked(main_ && main_->ClipboardCacheActive());
}

FileNode* PhraseFileCommands::shownFile() const
{
    DataNode* d = shownItem ? shownItem() : nullptr;
    if (!d || d->DataType() == NodeType::MainFile) return nullptr;
    return d->IsFile() ? static_cast<FileNode*>(d) : d->ParentFile();
}

void PhraseFileCommands::UpdateState()
{
    FileNode* f = shownFile();
    const bool local = f && f->DataType() == NodeType::File && f->FileLocation() == 0;
    NewFileAct->setEnabled(main_ != nullptr);
    ClipCacheAct->setEnabled(main_ != nullptr);
    ClipCacheAct->setChecked(main_ && main_->ClipboardCacheActive());
    OpenLocalAct->setEnabled(local);
    SaveAsAct->setEnabled(local);
    PassAct->setEnabled(f && !f->IsReadOnly());
    const bool file = f && f->DataType() == NodeType::File;
    OpenURLAct->setEnabled(file);
    OpenDropboxAct->setEnabled(file);
    ReloadAct->setEnabled(file && !f->CurrentFile().isEmpty());
}

bool PhraseFileCommands::refuseOffProgramDrive(const QString& path)
{
    if (portableFolder.isEmpty() || onDriveOf(path, portableFolder)) return false;
    ui_->Inform(MwText(837), MwText(928));
    return true;
}

FileNode* PhraseFileCommands::OpenFile(const QString& folder, const QString& name)
{
    if (!main_) return nullptr;
    const QString dir = !folder.isEmpty() ? folder : !portableFolder.isEmpty() ? portableFolder : defaultFolder;
    QString path = name;
    if (path.isEmpty()) path = ui_->NewOrExistingFileName(MwText(800), filter(), dir);
    if (path.isEmpty()) return nullptr;
    if (refuseOffProgramDrive(path)) return nullptr;
    if (!QFileInfo::exists(path) && !ui_->AskYesNo(MwText(840), MwText(2862).replace(QLatin1String("%s"), QFileInfo(path).fileName())))
        return nullptr;
    // A package cannot be kept as a phrase file, and a file marked for
    // import is meant to be imported: both are offered for import.
    const ImportKind kind = importKindOf(path);
    if (kind.package || kind.importOnly) {
        if (ui_->AskYesNo(MwText(840), withFile(kind.package ? 7292 : 7293, path))) {
            Q_EMIT importRequested(path);
            return nullptr;
        }
        if (kind.package) return nullptr;
    }
    // A file that is no phrase file is refused before anything is added: no
    // broken entry is left in the list, to be met again at every start.
    if (QFileInfo::exists(path)) {
        QString cause;
        if (const QString problem = addProblem(path, &cause); !problem.isEmpty()) {
            if (!cause.isEmpty()) main_->LogMessage(QStringLiteral("Not added: %1: %2").arg(path, cause));
            ui_->Warn(MwText(825), problem);
            refusal_ = problem;
            return nullptr;
        }
    }
    DataNode* item = main_->Add(NodeType::File, MwText(2976), main_->UserName(), true);
    if (!item || !item->IsFile()) return nullptr;
    auto* file = static_cast<FileNode*>(item);
    file->SetAskForPassword(askOnLoad_);
    const int r = file->SetLocation(path, 0);
    if (r != 1) {
        ui_->Warn(MwText(825), r == 2 ? MwText(993) : withFile(2960, path));
        file->Delete(false);
        return nullptr;
    }
    if (selectOnly) selectOnly(file);
    Q_EMIT filesChanged();
    return file;
}

int PhraseFileCommands::OpenLocalFile(const QString& folder, const QString& name)
{
    if (storePage) storePage();
    FileNode* file = shownFile();
    if (!file) return 4;
    file->SetAskForPassword(true);
    const QFileInfo current(file->LocalLocation());
    QString dir = folder;
    QString initial;
    if (dir.isEmpty()) {
        dir = current.exists() || current.dir().exists() ? current.absolutePath() : defaultFolder;
        if (!portableFolder.isEmpty() && (!current.exists() || !onDriveOf(current.absoluteFilePath(), portableFolder)))
            dir = portableFolder;
        if (current.exists()) initial = current.fileName();
    }
    QString path = name.isEmpty() ? ui_->OpenFileName(MwText(7764), filter(), dir, initial) : name;
    if (path.isEmpty()) return 4;
    if (refuseOffProgramDrive(path)) return 4;
    if (!QFileInfo::exists(path) && !ui_->AskYesNo(MwText(840), MwText(2862).replace(QLatin1String("%s"), QFileInfo(path).fileName())))
        return 4;
    // A file that cannot be read as a phrase file is refused before anything
    // moves: the phrase file keeps its place, its phrases (the same items,
    // so nothing that points at them is left dangling), their autotexts,
    // hotkeys and menus.
    QString cause;
    if (const QString problem = FileNode::LoadProblem(path, &cause); !problem.isEmpty()) {
        if (!cause.isEmpty()) file->LogMessage(QStringLiteral("Not opened in place of %1: %2").arg(path, cause));
        ui_->Warn(MwText(825), problem);
        return 4;
    }
    const FileLocationKind oldType = file->FileLocation();
    const QString oldLocation = file->LocationText(oldType);
    const bool wasBlocked = file->BlockWrite();
    const int r = file->SetLocation(path, 0);
    // A file that cannot be read there (damaged, not a phrase file, not
    // readable) goes back to where it was, with its phrases; the store has
    // named the file and the cause. A refused password keeps the new place
    // closed, as any load does.
    const int reason = file->BlockReason();
    if (r == 1 && !wasBlocked && (reason == 2 || reason == 4) && !oldLocation.isEmpty()) {
        const int error = file->LastFileError() ? file->LastFileError() : 4;
        file->SetAskForPassword(false);
        file->SetLocation(oldLocation, oldType);
        Q_EMIT filesChanged();
        return error;
    }
    Q_EMIT filesChanged();
    if (r == 0) return file->LastFileError();
    if (r == 2) ui_->Warn(MwText(825), MwText(993));
    return 0;
}

int PhraseFileCommands::OpenURLFile()
{
    if (storePage) storePage();
    FileNode* file = shownFile();
    if (!file) return 4;
    const bool ftp = file->FileLocation() == 3;
    return pointAtRemote(ftp ? 3 : 2, file->LocationText(ftp ? 3 : 2), QStringLiteral("https://www.example.com/phrases/shared.wqx"),
                         76, 77);
}

int PhraseFileCommands::OpenDropboxFile()
{
    FileNode* file = shownFile();
    if (!file) return 4;
    return pointAtRemote(5, file->LocationText(5), QStringLiteral("/phrases/shared.wqx"), 7052, 7053);
}

int PhraseFileCommands::pointAtRemote(FileLocationKind type, const QString& location, const QString& example, int caption,
                                      int prompt)
{
    FileNode* file = shownFile();
    file->SetAskForPassword(true);
    const QString answer = ui_->AskText(MwText(caption), MwText(prompt), location.isEmpty() ? example : location).trimmed();
    if (answer.isEmpty()) return 4;
    // An FTP location is told by its scheme (and the passive-mode marker).
    if (type != 5)
        type = answer.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive) ||
                       answer.startsWith(QLatin1String("PASV "), Qt::CaseInsensitive)
                   ? 3
                   : 2;
    // A plain http address works (a server at home may offer no other), but
    // what comes over it can be changed on the way, and a phrase file's
    // macros can start programs: the user decides knowing that.
    if (type == 2 && answer.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        if (!ui_->AskYesNo(MwText(840), MwText(8613).replace(QLatin1String("%s"), FileNode::LocationForLog(type, answer))))
            return 4;
        file->PlainHttpAgreed();
    }
    if (showStatus) showStatus(withFile(953, FileNode::LocationForLog(type, answer)));
    int r = 0;
    try {
        r = file->SetLocation(answer, type);
    } catch (...) {
        if (showStatus) showStatus(QString());
        throw;
    }
    if (showStatus) showStatus(QString());
    Q_EMIT filesChanged();
    if (r == 0) {
        ui_->Warn(MwText(825), withFile(2960, FileNode::LocationForLog(type, answer)));
        return file->LastFileError() ? file->LastFileError() : 1;
    }
    if (r == 2) {
        ui_->Warn(MwText(825), MwText(993));
        return 2;
    }
    return 0;
}

bool PhraseFileCommands::ReloadFile()
{
    if (storePage) storePage();
    FileNode* file = shownFile();
    if (!file || file->DataType() != NodeType::File) return false;
    const QString name = file->CurrentFile();
    if (name.isEmpty()) return false;
    if (file->Modified() && !ui_->AskYesNo(MwText(840), withFile(6768, name))) return false;
    if (showStatus) showStatus(withFile(953, name));
    file->Refresh();
    if (showStatus) showStatus(QString());
    Q_EMIT filesChanged();
    // A file on a server goes on loading: its load says itself why it failed.
    if (!file->TransferRunning() && !file->LastLoadError().isEmpty()) {
        ui_->Warn(MwText(825), withFile(6769, name));
        return false;
    }
    return true;
}

QUrl PhraseFileCommands::DownloadPageUrl() const
{
    return QUrl(QStringLiteral("https://kestrova.org/docs2/%1/phrases.php").arg(languageId));
}

bool PhraseFileCommands::SaveAs()
{
    if (storePage) storePage();
    FileNode* file = shownFile();
    if (!file || file->FileLocation() != 0) return false;
    const QFileInfo current(file->LocalLocation());
    // In portable mode a file off the program's drive is offered in the program's folder.
    const bool away = !portableFolder.isEmpty() && !onDriveOf(current.absoluteFilePath(), portableFolder);
    const QString path =
        ui_->SaveFileName(MwText(799), filter(), away ? portableFolder : current.absolutePath(), current.fileName());
    if (path.isEmpty() || refuseOffProgramDrive(path)) return false;
    const bool ok = file->SaveAs(path);
    if (!ok) ui_->Warn(MwText(825), withFile(6711, path));
    Q_EMIT filesChanged();
    return ok;
}

void PhraseFileCommands::PassProtect()
{
    if (storePage) storePage();
    FileNode* file = shownFile();
    if (!file) return;
    const QString path = file->CurrentFile();
    if (file->PassEnabled()) {
        if (!file->ProcPWDRead(false)) {
            ui_->Inform(MwText(837), aboutFile(1920, path));
        } else if (file->ProcWPDWrite(QString(), false, false)) {
            ui_->Inform(MwText(837), aboutFile(1918, path));
        } else {
            ui_->Warn(MwText(825), aboutFile(1915, path));
        }
    } else {
        QString password;
        bool onStart = true, onOpen = false;
        // Named by its path: every phrase file bears its kind's name.
        const QString tip = withFile(1902, path);
        if (!ui_->AskNewPassword(tip, shortName(path), password, onStart, onOpen)) {
            ui_->Inform(MwText(837), aboutFile(1919, path));
        } else if (file->ProcWPDWrite(password, onStart, onOpen)) {
            ui_->Inform(MwText(837), aboutFile(1917, path));
        } else {
            ui_->Warn(MwText(825), aboutFile(1915, path));
        }
    }
    Q_EMIT filesChanged();
}

QString OpenOrImportProblem(const QString& path, ImportCheck check)
{
    // A phrase file not there yet is offered to be made.
    if (isOwnFileName(path) && !QFileInfo::exists(path)) return {};
    return ImportProblem(path, check);
}

QString ImportProblem(const QString& path, ImportCheck check)
{
    if (isOwnFileName(path)) {
        if (!QFileInfo::exists(path)) return withFile(8301, path);
        // Read dry as its open reads it; a package (whose phrases open with
        // the package password only) is read by its import.
        if (importKindOf(path).package) return {};
        QString cause;
        return addProblem(path, &cause);
    }
    if (!QFileInfo(path).isFile()) return withFile(8301, path);
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(8) : QByteArray();
    if (importformats::ChooseReader(path, head) == importformats::ImportKind::None) return withFile(8302, path);
    // The running program leaves the rest to its import, which reads the
    // file on its worker and says a refusal in the same words: a large list
    // read here would hold the window.
    if (check == ImportCheck::FirstBytes) return {};
    // Read dry by its reader, as the import will read it: a file the reader
    // refuses is said here, naming the file, rather than by the import's
    // box after the request was taken. A password the file asks for is
    // left to the import (nothing is asked here).
    struct NoPassword : importformats::IImportPrompts {
        bool AskPassword(const QString&, bool, QString&) override { return false; }
    } prompts;
    const importformats::ImportOutcome read = importformats::ReadImportFile(path, prompts);
    if (read.status == importformats::ImportOutcome::Status::Refused)
        return ImportRefusal(path, read.message, read.tooLarge);
    // A list of another program without a phrase to bring: said here, as
    // the import would end with nothing.
    if (read.status == importformats::ImportOutcome::Status::Read && read.phrases == 0) {
        QStringList words{withFile(8772, path)};
        if (!read.leftOut.isEmpty()) words << QString() << MwText(8671).arg(read.leftOut.size()) << read.leftOut.mid(0, 10);
        return words.join(QLatin1Char('\n'));
    }
    return {};
}

QString ImportRefusal(const QString& path, const QString& readerWords, bool tooLarge)
{
    return withFile(tooLarge ? 8304 : 8303, path) + QLatin1String("\n\n") + readerWords;
}

QString PhraseFileCommands::OpenOrImportFile(const QString& path)
{
    refusal_.clear();
    // A TextExpander settings file opens as a phrase file of its own.
    if (path.endsWith(QLatin1String(".textexpander"))) {
        OpenFile(QString(), path);
        return refusal_;
    }
    if (path.endsWith(QLatin1String(".wqx"), Qt::CaseInsensitive)) {
        bool importOnly = false;
        if (readHeader && !readHeader(path, importOnly)) return {};
        if (!importOnly) {
            // The header asked for the file's password already.
            askOnLoad_ = !readHeader;
            const auto restore = qScopeGuard([this] { askOnLoad_ = true; });
            OpenFile(QString(), path);
            return refusal_;
        }
    } else if (const QString problem = OpenOrImportProblem(path, ImportCheck::FirstBytes); !problem.isEmpty()) {
        // Missing, or of a kind no import reads: said, not passed on to an
        // import that would end in nothing. One its reader refuses is said
        // by the import.
        ui_->Warn(MwText(825), problem);
        return problem;
    }
    Q_EMIT importRequested(path);
    return {};
}

void PhraseFileCommands::MergeSameNamedFolders(ContainerNode* parent)
{
    if (!parent) return;
    for (DataNode* c = parent->FirstChild(); c; c = c->NextData()) {
        if (!c->IsContainer() || c->IsFile()) continue;
        auto* first = static_cast<ContainerNode*>(c);
        // Every later sibling of the same name goes into the first, unless
        // the user may not change the first (another user's locked folder):
        // the sibling then stays beside it. The first keeps its own access
        // lists: a tidy never opens or closes a folder.
        const bool mayTakeIn = first->CheckCanChange(true, true);
        for (DataNode* g = c->NextData(); g && mayTakeIn;) {
            DataNode* next = g->NextData();
            if (g->IsContainer() && !g->IsFile() && g->Description() == first->Description()) {
                auto* other = static_cast<ContainerNode*>(g);
                AccessLists lists;
                lists.Assign(first->Permissions());
                first->Assign(other);
                first->Permissions()->Assign(&lists);
                while (DataNode* moved = other->FirstChild()) first->MoveAfter(first->LastChild(), moved);
                other->Delete(false);
            }
            g = next;
        }
        MergeSameNamedFolders(first);
    }
}

int PhraseFileCommands::AskMergeChangedFile(FileNode* file, const QString& lastUser)
{
    if (mergeAnswer_ != 255) return mergeAnswer_;
    const QString where = file ? file->CurrentFile() : QString();
    QString tip = lastUser.isEmpty() ? withFile(2930, where)
                                     : withFile(2986, where).replace(QLatin1String("%u"), lastUser);
    // Asked only where both sides changed: keeping this version throws the
    // other's changes away, and the question names them.
    // A long list is cut after ten names, which keeps the question on screen.
    if (file && !file->MergeDiscards().isEmpty()) {
        const QStringList& all = file->MergeDiscards();
        QString names = all.mid(0, 10).join(QStringLiteral(", "));
        if (all.size() > 10) names += QStringLiteral(", ") + MwText(8884).replace(QLatin1String("%d"), QString::number(all.size() - 10));
        tip += QLatin1String("\n\n") + MwText(8881).replace(QLatin1String("%s"), names);
    }
    bool remember = false;
    // A wait window on screen would stand over the question.
    const WaitWindowsHidden waitHidden;
    int action = ui_->AskMergeAction(tip, remember);
    if (action < 0) return 0; // closed without OK: merge, nobody's changes are lost
    if (remember && action == 0) mergeAnswer_ = 0;
    if (remember && action == 1 && ui_->AskYesNo(MwText(823), MwText(2948))) mergeAnswer_ = 1;
    return action;
}
