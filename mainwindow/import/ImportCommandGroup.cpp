#include "mainwindow/import/ImportCommandGroup.h"

#include "mainwindow/files/DialogFolder.h"
#include "foundation/Translator.h"
#include "foundation/SystemHelpers.h"
#include "mainwindow/Texts.h"
#include "mainwindow/files/PhraseFileCommands.h"
#include "mainwindow/import/ImportUI.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "components/WaitWindow.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/tools/Duplicates.h"
#include "ui_ImportWizard.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

namespace {

struct FileCommand {
    const char* action;
    int caption;
    const char* ext;
    int filter;
    QString (*preset)();
    bool readHeader; // own phrase files: their header decides the flags
};

QString firstAutoCorrectList();
QString firstAutoTextGroup();

const FileCommand kFileCommands[] = {
    {"ImportAct", 6523, "wqx", 801, nullptr, true},
    {"ImportAHKAct", 6524, "ahk", 805, [] { return GetAutoHotkeyScriptPath(); }, false},
    {"ImportDAAct", 6525, "da", 587, [] { return GetDirectAccessDataPath(); }, false},
    {"GhostAct", 6526, "gtx", 586, [] { return GetGhostTyperFiles(true); }, false},
    {"ImportInstAct", 6527, "glo", 590, nullptr, false},
    {"ImportShortHandAct", 6528, "spf", 591, nullptr, false},
    {"TexterImpAct", 6529, "texter", 589, nullptr, false},
    {"TextExpImportAct", 6630, "textexpander", 588, nullptr, false},
    {"ImportWordAct", 6530, "dat", 6531, [] { return firstAutoCorrectList(); }, false},
    {"ImportWordTextAct", 6532, "dotx", 6533, [] { return firstAutoTextGroup(); }, false},
};

// The office suite keeps its AutoCorrect replacement lists and its AutoText
// groups per user: the files of `pattern` in a folder of its user profile.
QStringList officeUserFiles(const char* folder, const char* pattern)
{
    QStringList out;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QDir dir(config + QStringLiteral("/libreoffice/4/user/") + QLatin1String(folder));
    for (const QFileInfo& fi : dir.entryInfoList({QLatin1String(pattern)}, QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    return out;
}

QStringList autoCorrectLists() { return officeUserFiles("autocorr", "acor_*.dat"); }
QStringList autoTextGroups() { return officeUserFiles("autotext", "*.bau"); }

QString firstAutoCorrectList()
{
    return autoCorrectLists().value(0);
}

QString firstAutoTextGroup()
{
    return autoTextGroups().value(0);
}

// Answers the import's password prompt with the password the header's
// prompt was given, so one file asks once; everything else goes on to the
// window's interface. The file is read on a worker thread behind the wait
// window: its password prompt is put to the user on the main thread, and
// the wait window goes before anything else is asked or told.
class RememberedPassword : public importformats::IImportUI {
public:
    RememberedPassword(importformats::IImportUI& ui, WaitWithCancel* wait = nullptr, const QString& fileName = {})
        : ui_(ui), wait_(wait), fileName_(fileName)
    {
    }
    QString given;
    bool have = false;

    bool AskPassword(const QString& fileName, bool retry, QString& password) override
    {
        if (have && !retry) {
            have = false;
            password = given;
            return true;
        }
        if (wait_ && wait_->Cancelled()) return false;
        bool ok = false;
        WaitWithCancel::OnMainThread([&] {
            if (wait_) wait_->Form()->hide();
            ok = ui_.AskPassword(fileName, retry, password);
        });
        if (!ok) return false;
        given = password;
        return true;
    }
    // A refusal names the file it is about (the reader's words alone do
    // not), in the words a second start says it in, and goes to the log.
    void ShowImportError(const QString& text) override { showRefusal(text, false); }
    // Not called damaged: the file is too large to import whole.
    void ShowImportTooLarge(const QString& text) override { showRefusal(text, true); }
    // The file is sound: only the place it would go is refused.
    void ShowImportRefused(const QString& text) override
    {
        ui_.Log(QStringLiteral("Import refused: ") + text, 8);
        done().ShowImportError(text);
    }
    void ShowNewerVersion(const QString& v) override { done().ShowNewerVersion(v); }
    void ShowAlreadyOpen(const QString& f) override { done().ShowAlreadyOpen(f); }
    bool AskRemoveDuplicates() override { return done().AskRemoveDuplicates(); }
    bool ConfirmRiskyPhrases(const QList<Phrase*>& p) override { return done().ConfirmRiskyPhrases(p); }
    void NothingImported(const QString& f, int removed) override { done().NothingImported(f, removed); }
    void ShowTidied(int removed, const QStringList& given) override { done().ShowTidied(removed, given); }
    void ShowLeftOut(const QStringList& l, const QStringList& n) override { done().ShowLeftOut(l, n); }
    void ShowImported(ContainerNode* f, bool silent) override { done().ShowImported(f, silent); }
    void Log(const QString& text, int type) override { ui_.Log(text, type); }

private:
    void showRefusal(const QString& text, bool tooLarge)
    {
        const QString said = fileName_.isEmpty() ? text : ImportRefusal(fileName_, text, tooLarge);
        if (!fileName_.isEmpty()) ui_.Log(QStringLiteral("Import refused: ") + said, 8);
        done().ShowImportError(said);
    }
    importformats::IImportUI& done()
    {
        if (wait_) wait_->Finish();
        return ui_;
    }
    importformats::IImportUI& ui_;
    WaitWithCancel* wait_;
    QString fileName_;
};

// The tidy step of an import in the wait window: its own text ("Removing
// duplicates...") and a bar that follows the optimisation item by item. The
// import is in the tree by then, so there is no Cancel.
class TidyProgress : public batchtools::IBatchProgress {
public:
    TidyProgress(WaitWindow* form, int delayMs) : form_(form), delayMs_(delayMs) { clock_.start(); }
    ~TidyProgress() override { form_->hide(); }

    // Before the merge of same-named folders, which has no steps of its own.
    void Begin()
    {
        form_->SetWaitString(MwText(873));
        form_->CancelBtn()->hide();
        form_->ProgressBar()->setRange(0, 0);
        form_->ProgressBar()->show();
        form_->Layout();
        showWhenDue();
    }
    void Start(int total) override
    {
        form_->ProgressBar()->setRange(0, std::max(total, 1));
        form_->ProgressBar()->setValue(0);
        showWhenDue();
    }
    bool Step(int done, int total) override
    {
        Q_UNUSED(total)
        form_->ProgressBar()->setValue(done);
        if (clock_.elapsed() - lastMs_ >= 30) showWhenDue();
        return true;
    }

private:
    void showWhenDue()
    {
        lastMs_ = clock_.elapsed();
        if (!form_->isVisible() && lastMs_ >= delayMs_) {
            form_->show();
            form_->raise();
        }
        if (form_->isVisible()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    WaitWindow* form_;
    int delayMs_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
};

// The progress of the tidy step running now (TidyImport reports to it).
batchtools::IBatchProgress* g_tidyProgress = nullptr;

} // namespace

QList<ImportSource> FindImportSources()
{
    QList<ImportSource> out;
    const auto add = [&out](int label, const QString& file) {
        if (!file.isEmpty() && QFileInfo(file).isFile())
            out.append({MwText(label) + QStringLiteral(": ") + QDir::toNativeSeparators(file), file});
    };
    add(6538, GetAutoHotkeyScriptPath());
    for (const QString& f : GetGhostTyperFiles(false).split(QLatin1Char('|'), Qt::SkipEmptyParts)) add(6539, f);
    add(6540, GetDirectAccessDataPath());
    for (const QString& f : autoCorrectLists()) add(6541, f);
    for (const QString& f : autoTextGroups()) add(7851, f);
    return out;
}

ImportWizard::ImportWizard(const QList<ImportSource>& sources, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ImportWizard>())
{
    ui_->setupUi(this);
    TranslateImportDialog(this);
    for (const ImportSource& s : sources) {
        auto* item = new QListWidgetItem(s.label, ui_->SourceList);
        item->setData(Qt::UserRole, s.file);
        item->setToolTip(s.label);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    connect(ui_->ButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui_->ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing chosen, nothing to do.
    const auto update = [this] { ui_->ButtonBox->button(QDialogButtonBox::Ok)->setEnabled(!ChosenFiles().isEmpty()); };
    connect(ui_->SourceList, &QListWidget::itemChanged, this, update);
    update();
}

ImportWizard::~ImportWizard() = default;

QStringList ImportWizard::ChosenFiles() const
{
    QStringList out;
    for (int i = 0; i < ui_->SourceList->count(); ++i) {
        const QListWidgetItem* item = ui_->SourceList->item(i);
        if (item->checkState() == Qt::Checked) out << item->data(Qt::UserRole).toString();
    }
    return out;
}

bool ImportWizard::Optimize() const
{
    return ui_->OptimizeCheck->isChecked();
}

void ImportCommandGroup::TidyImport(ContainerNode* target, bool withinTarget)
{
    if (!target) return;
    if (withinTarget) PhraseFileCommands::MergeSameNamedFolders(target);
    batchtools::OptimizeOptions options;
    options.scope = withinTarget ? target : nullptr;
    batchtools::OptimizeFolder(target, options, g_tidyProgress);
}

ImportCommandGroup::ImportCommandGroup(QWidget* window, Hooks hooks) : QObject(window), window_(window), hooks_(std::move(hooks))
{
    for (const FileCommand& c : kFileCommands) {
        auto* a = new QAction(window);
        a->setObjectName(QLatin1String(c.action));
        SetTag(a, c.caption);
        a->setText(MwText(c.caption));
        connect(a, &QAction::triggered, this, [this, name = QString::fromLatin1(c.action)] { RunFileCommand(name); });
        actions_ << a;
    }
    Action(QStringLiteral("ImportAct"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Action(QStringLiteral("ImportDAAct"))->setVisible(false);
    auto* wiz = new QAction(window);
    wiz->setObjectName(QStringLiteral("ImpWizAct"));
    SetTag(wiz, 6534);
    wiz->setText(MwText(6534));
    connect(wiz, &QAction::triggered, this, &ImportCommandGroup::RunWizard);
    actions_ << wiz;
    window->addActions(actions_);
    // The ribbon's Import button opens the list of sources ("ImportMenuAct",
    // an action of its own: were the menu ImportAct's, that entry would open
    // the same menu instead of importing); Ctrl+I imports a phrase file at once.
    auto* menu = new QMenu(window);
    menu->addActions(actions_);
    menu->insertSeparator(wiz);
    auto* menuAct = new QAction(window);
    menuAct->setObjectName(QStringLiteral("ImportMenuAct"));
    SetTag(menuAct, 7500);
    menuAct->setText(MwText(7500));
    menuAct->setMenu(menu);
    QAction* importAct = Action(QStringLiteral("ImportAct"));
    connect(importAct, &QAction::changed, menuAct, [menuAct, importAct] { menuAct->setEnabled(importAct->isEnabled()); });
    if (!hooks_.findSources) hooks_.findSources = &FindImportSources;
    // The wizard is offered when it has something to offer.
    wiz->setVisible(!hooks_.findSources().isEmpty());
}

ImportCommandGroup::~ImportCommandGroup() = default;

QAction* ImportCommandGroup::Action(const QString& name) const
{
    for (QAction* a : actions_)
        if (a->objectName() == name) return a;
    return nullptr;
}

QString ImportCommandGroup::chooseFile(const QString& title, const QString& filter, const QString& ext,
                                    const QString& preset)
{
    if (hooks_.chooseFile) return hooks_.chooseFile(title, filter, ext, preset);
    QFileDialog dlg(window_, title, preset.isEmpty() ? FileDialogFolder(focusedFolder()) : QFileInfo(preset).absolutePath(),
                    filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(ext);
    if (!preset.isEmpty()) dlg.selectFile(preset);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

ContainerNode* ImportCommandGroup::LandingFolder(DataNode* node, ContainerNode* mainFile)
{
    if (!node) return mainFile;
    ContainerNode* folder = node->IsContainer() ? static_cast<ContainerNode*>(node) : node->ParentFolder();
    for (const DataNode* up = folder; up; up = up->ParentData())
        if (up->DataType() == NodeType::Extended || up->IsTE()) return mainFile;
    if (!folder || folder->DataType() == NodeType::MainFile) return mainFile;
    return folder;
}

ContainerNode* ImportCommandGroup::focusedFolder() const
{
    DataNode* item = hooks_.focused ? hooks_.focused() : nullptr;
    if (!item) return nullptr;
    return LandingFolder(item, RequestFolder());
}

void ImportCommandGroup::RunFileCommand(const QString& action)
{
    const FileCommand* cmd = nullptr;
    for (const FileCommand& c : kFileCommands)
        if (action == QLatin1String(c.action)) cmd = &c;
    ContainerNode* folder = focusedFolder();
    if (!cmd || !folder) return;
    const QString filter = MwText(cmd->filter) + QStringLiteral(";;") + MwText(6542);
    const QString file = chooseFile(MwText(803), filter, QLatin1String(cmd->ext), cmd->preset ? cmd->preset() : QString());
    if (file.isEmpty()) return;
    ImportInto(file, folder, cmd->readHeader);
}

importformats::ImportResult ImportCommandGroup::ImportInto(const QString& fileName, ContainerNode* folder,
                                                        bool readHeader, bool silent, bool optimize, bool* silentOut)
{
    if (!hooks_.ui || !folder) return {};
    // Whatever road the import came by (a drop, the wizard, a request),
    // it lands in an ordinary folder.
    folder = LandingFolder(folder, RequestFolder());
    if (!folder) return {};
    RememberedPassword ui(*hooks_.ui);
    importformats::ImportRequest r;
    r.fileName = fileName;
    r.folder = folder;
    r.silent = silent;
    r.optimize = optimize;
    if (readHeader && QFileInfo(fileName).suffix().compare(QLatin1String("wqx"), Qt::CaseInsensitive) == 0) {
        importformats::PhraseFileHeader h;
        if (!importformats::ReadPhraseFileHeader(fileName, ui, h)) return {};
        ui.have = !ui.given.isEmpty();
        r.description = h.description;
        r.silent = r.silent || h.silent;
        r.optimize = r.optimize || h.optimize;
        r.doMerge = h.doMerge;
    }
    if (silentOut) *silentOut = r.silent;
    PhraseRoot* main = hooks_.mainFile ? hooks_.mainFile() : folder->ParentMainFile();
    r.owner = main ? main->UserName() : QString();
    // The program stays off while the tree changes; lookup lists are sorted once at the end.
    if (hooks_.setBusy) hooks_.setBusy(true);
    if (main) main->BeginUpdate();
    struct Done {
        PhraseRoot* main;
        const std::function<void(bool)>& busy;
        ~Done()
        {
            if (main) main->EndUpdate();
            if (busy) busy(false);
        }
    } done{main, hooks_.setBusy};
    // Reading and landing the file can be cancelled in the wait window
    // until the import is tidied or asks the user anything.
    WaitWithCancel wait(MwText(2949), hooks_.waitDelayMs);
    RememberedPassword waiting(ui, &wait, fileName);
    r.runReading = [&wait](const std::function<void()>& job) { return wait.RunInWorker(job); };
    r.readingCancelled = [&wait] { return wait.Cancelled(); };
    r.cancelled = [&wait] {
        const bool cancelled = wait.Poll();
        wait.Finish();
        return cancelled;
    };
    if (hooks_.waitShown) hooks_.waitShown(wait.Form());
    // The tidy step shows its own text and progress in the same window.
    importformats::ImportTidy tidy;
    if (tidy_)
        tidy = [this, &wait](ContainerNode* target, bool withinTarget) {
            TidyProgress progress(wait.Form(), hooks_.waitDelayMs);
            progress.Begin();
            batchtools::IBatchProgress* const was = g_tidyProgress;
            g_tidyProgress = &progress;
            tidy_(target, withinTarget);
            g_tidyProgress = was;
        };
    const importformats::ImportResult result = importformats::ImportByExtension(r, waiting, tidy);
    if (result.cancelled) hooks_.ui->Log(QStringLiteral("Import cancelled: ") + fileName, 7);
    return result;
}

bool ImportCommandGroup::ImportRequestFile(const QString& fileName, QString* error, RequestDone* done)
{
    ContainerNode* top = RequestFolder();
    if (!top || !QFileInfo(fileName).isFile()) {
        if (error) *error = QStringLiteral("No phrase file to import into, or no such file: ") + fileName;
        return false;
    }
    bool silent = false;
    const importformats::ImportResult result = ImportInto(fileName, top, true, false, false, &silent);
    if (done) *done = {result, silent};
    return true;
}

ContainerNode* ImportCommandGroup::RequestFolder() const
{
    ContainerNode* top = hooks_.topFolder ? hooks_.topFolder() : nullptr;
    return top && top->DataType() != NodeType::Extended && !top->IsTE() ? top : nullptr;
}

void ImportCommandGroup::WizardImport(const QStringList& files, bool optimize)
{
    ContainerNode* top = RequestFolder();
    if (!top) return;
    for (auto it = files.crbegin(); it != files.crend(); ++it)
        if (!it->isEmpty()) ImportInto(*it, top, false, true, optimize);
}

void ImportCommandGroup::RunWizard()
{
    ImportWizard wiz(hooks_.findSources(), window_);
    if (wiz.exec() != QDialog::Accepted) return;
    WizardImport(wiz.ChosenFiles(), wiz.Optimize());
}
