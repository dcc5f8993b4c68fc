/*
 * Owns the main window's batch commands as QActions and runs each one as a dialog followed by a
 * job. A command takes the selection from the host, shows its dialog through ExecDialog, builds a
 * job from the answers and passes it to run, which starts a single BatchRunner. While m_runner is
 * set, UpdateState disables the commands and run refuses new jobs. When the runner finishes, the
 * host's batch ends, the state is refreshed, a summary goes to the host's message box and finished
 * is emitted.
 */
#include "mainwindow/dialogs/BatchCommandGroup.h"

#include "foundation/DelphiFormat.h"
#include "foundation/StringParsing.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/About.h"
#include "mainwindow/dialogs/TextAdditionDialog.h"
#include "mainwindow/dialogs/BatchRunner.h"
#include "mainwindow/dialogs/BatchTextDialog.h"
#include "mainwindow/dialogs/DeleteDuplicatesDialog.h"
#include "mainwindow/dialogs/GenerateAutotextDialog.h"
#include "mainwindow/files/HiddenFolderDialog.h"
#include "mainwindow/dialogs/RemoveByLengthDialog.h"
#include "mainwindow/dialogs/RestoreBackupDialog.h"
#include "mainwindow/tree/SelectionChanges.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/tools/Duplicates.h"
#include "ui_DeleteDuplicatesDialog.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QTextEdit>

using namespace batchtools;

namespace {

// Text numbers of the commands.
constexpr int txtTextTools = 6680, txtReplace = 6681, txtDelByLength = 6682, txtDelDuplicates = 6683,
              txtRemFormat = 6684, txtRestoreBackup = 6685, txtProperties = 6688, txtAbout = 599,
              txtReport = 6675, txtCancelled = 6676, txtReplaced = 6677, txtFoldersDeleted = 6678,
              txtWait = 2949, txtDupWait = 873, txtDupReport = 848, txtSkipped = 6600, txtNoBackups = 2992,
              txtInformation = 837, txtQuestion = 840, txtApplyQuestion = 843, txtYes = 6686, txtNo = 6687,
              txtGenerate = 6689, txtTextAdd = 6726, txtChars = 6730, txtRestoring = 953,
              txtRemoveMetadata = 7667, txtRemoveMetadataAsk = 891, txtCountPrompt = 842, txtCountCaption = 845,
              txtFormattedSkipped = 8810, txtWithoutAutotext = 8971, txtFormattedKeptByLength = 8972;

// Null for a null node or for one that is not a container, so callers can test and cast in one
// step.
ContainerNode* batchFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

} // namespace

// Replaces each %s or %d in the text, in turn, with the next argument; any other % sequence is
// copied unchanged. A missing argument becomes an empty string and extra arguments are ignored, so
// "%d of %s" with {"3","5"} gives "3 of 5".
QString FormatText(int id, const QStringList& args)
{
    QString t = MwText(id);
    QString out;
    int next = 0;
    for (int i = 0; i < t.size(); ++i) {
        if (t.at(i) == QLatin1Char('%') && i + 1 < t.size() &&
            (t.at(i + 1) == QLatin1Char('s') || t.at(i + 1) == QLatin1Char('d'))) {
            out += args.value(next++);
            ++i;
        } else {
            out += t.at(i);
        }
    }
    return out;
}

void ShowSpecialCharacters(QTextEdit* edit, bool show)
{
    QTextDocument* doc = edit->document();
    QTextOption o = doc->defaultTextOption();
    const auto flags = QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators;
    // Only these two display flags change; any other option flags the document already has are
    // kept.
    o.setFlags(show ? o.flags() | flags : o.flags() & ~flags);
    doc->setDefaultTextOption(o);
    // Without this, text already in the document would not show or hide the marks until it was
    // laid out for another reason.
    doc->markContentsDirty(0, doc->characterCount()); // lay the text out again
}

QList<QPair<QString, QString>> BackupLines(FileNode* file)
{
    QList<QPair<QString, QString>> lines;
    if (!file) return lines;
    const QString folder = file->GetBackupPath();
    const QStringList names = file->ListBackups();
    // Walked from the end, so the lines come out in the reverse of ListBackups' order.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const QString path = folder + QLatin1Char('/') + *it;
        const QDateTime at = QFileInfo(path).lastModified();
        const QString when = FormatDateTimeDelphi(QStringLiteral("ddddd"), at) + QStringLiteral("  |  ") +
                             FormatDateTimeDelphi(QStringLiteral("tt"), at);
        const QStringList header = ReadPhraseFileHeader(path);
        // When the header has more than ten fields, the line shows the timestamp together with
        // header fields 8 and 9; otherwise it shows only the timestamp. The second item is the
        // bare backup file name.
        lines.append({header.size() > 10 ? FormatText(2918, {when, header.at(8), header.at(9)}) : when, *it});
    }
    return lines;
}

BatchCommandGroup::BatchCommandGroup(IBatchCommandHost* host, QObject* parent) : QObject(parent), m_host(host)
{
    // Every dialog goes through ExecDialog, which by default is a modal exec.
    ExecDialog = [](QDialog* d) { return d->exec(); };
    // Each action is a child of this group and runs its command on triggered.
    auto make = [this](QAction*& a, const char* name, auto slot) {
        a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
    };
    make(TextToolsAct, "TextToolsAct", [this] { TextToolsActExecute(false); });
    make(ReplaceAct, "ReplaceAct", [this] { TextToolsActExecute(true); });
    make(DelByLengthAct, "DelByLengthAct", [this] { DelByLengthActExecute(); });
    make(DelDuplicatesAct, "DelDuplicatesAct", [this] { DelDuplicatesActExecute(); });
    make(RemFormatAct, "RemFormatAct", [this] { RemFormatActExecute(); });
    make(RestoreBackupAct, "RestoreBackupAct", [this] { RestoreBackupActExecute(); });
    make(PropertiesAct, "PropertiesAct", [this] { PropertiesActExecute(); });
    make(AboutAct, "AboutAct", [this] { AboutActExecute(); });
    make(GenerateTextAct, "GenerateTextAct", [this] { DoGenerateText(Field::Autotext); });
    make(TextAddAct, "TextAddAct", [this] { TextAddActExecute(); });
    make(RemoveMetadataAct, "RemoveMetadataAct", [this] { RemoveMetadata(); });
    CharsAct = new QAction(this);
    CharsAct->setObjectName(QStringLiteral("CharsAct"));
    // CharsAct reacts to toggled rather than triggered, so a setChecked from code also applies the
    // setting.
    CharsAct->setCheckable(true);
    connect(CharsAct, &QAction::toggled, this, &BatchCommandGroup::CharsActExecute);
    ReplaceAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    Translate();
}

QList<QAction*> BatchCommandGroup::Actions() const
{
    return {TextToolsAct,  ReplaceAct,    DelByLengthAct,  DelDuplicatesAct, RemFormatAct,
            RestoreBackupAct, PropertiesAct, AboutAct, GenerateTextAct, TextAddAct, CharsAct, RemoveMetadataAct};
}

void BatchCommandGroup::Translate()
{
    const std::pair<QAction*, int> captions[] = {
        {TextToolsAct, txtTextTools},         {ReplaceAct, txtReplace},
        {DelByLengthAct, txtDelByLength},     {DelDuplicatesAct, txtDelDuplicates},
        {RemFormatAct, txtRemFormat},         {RestoreBackupAct, txtRestoreBackup},
        {PropertiesAct, txtProperties},       {AboutAct, txtAbout},
        {GenerateTextAct, txtGenerate},       {TextAddAct, txtTextAdd},
        {CharsAct, txtChars},                 {RemoveMetadataAct, txtRemoveMetadata},
    };
    for (const auto& [a, id] : captions) {
        // The text number is stored on the action as "Tag", next to its caption.
        a->setProperty("Tag", id);
        a->setText(MwText(id));
    }
}

void BatchCommandGroup::UpdateState()
{
    // While a job runs, every command except About and the special-characters toggle is disabled.
    const bool idle = !m_runner;
    DataNode* focused = m_host->FocusedItem();
    // Every action is first enabled by focus alone, and the lines below narrow particular ones, so
    // this line must come first.
    for (QAction* a : Actions()) a->setEnabled(idle && focused);
    DelDuplicatesAct->setEnabled(idle && batchFolder(focused));
    // Properties and text additions need a folder other than the main file node.
    PropertiesAct->setEnabled(idle && batchFolder(focused) && focused->DataType() != NodeType::MainFile);
    RestoreBackupAct->setEnabled(idle && m_host->MainFile());
    // It goes through every phrase file, whatever is selected.
    RemoveMetadataAct->setEnabled(idle && m_host->MainFile());
    TextAddAct->setEnabled(idle && batchFolder(focused) && focused->DataType() != NodeType::MainFile);
    AboutAct->setEnabled(true);
    CharsAct->setEnabled(true);
}

void BatchCommandGroup::run(std::unique_ptr<BatchJob> job, int waitTextId, bool duplicates, bool byLength)
{
    // Only one job at a time: a call made while a job runs is dropped.
    if (m_runner) return;
    // This BeginBatch pairs with the EndBatch in the completion callback, so the host stays in
    // batch mode for the whole job.
    m_host->BeginBatch();
    m_runner = new BatchRunner(
        std::move(job), MwText(waitTextId),
        [this, duplicates, byLength](const Report& r) {
            m_host->EndBatch();
            // m_runner is cleared before UpdateState and the report, so the commands are enabled
            // again by the time the summary shows.
            if (m_runner) m_runner->deleteLater();
            m_runner = nullptr;
            UpdateState();
            report(r, duplicates, byLength);
            Q_EMIT finished(r);
        },
        this);
    // SliceSize is copied before Start, so a later change affects only the next job.
    m_runner->SliceSize = SliceSize;
    UpdateState();
    m_runner->Start();
}

void BatchCommandGroup::report(const Report& r, bool duplicates, bool byLength)
{
    QStringList lines;
    // The duplicate search reports deletions and merged autotexts. Other jobs report changed,
    // deleted and skipped counts, and add further lines only for counts above zero.
    if (duplicates) {
        lines << FormatText(txtDupReport, {QString::number(r.deleted), QString::number(r.mergedAutotexts)});
        if (r.deletedFolders > 0) lines << FormatText(txtFoldersDeleted, {QString::number(r.deletedFolders)});
    } else {
        lines << FormatText(txtReport,
                            {QString::number(r.changed), QString::number(r.deleted), QString::number(r.skipped)});
        if (r.replacements > 0) lines << FormatText(txtReplaced, {QString::number(r.replacements)});
        // Formatted phrases are reported as kept by the length tool and as skipped by every other
        // tool.
        if (r.formatted > 0)
            lines << FormatText(byLength ? txtFormattedKeptByLength : txtFormattedSkipped,
                                {QString::number(r.formatted)});
        if (r.withoutAutotext > 0) lines << FormatText(txtWithoutAutotext, {QString::number(r.withoutAutotext)});
    }
    if (duplicates && r.skipped > 0) lines << FormatText(txtSkipped, {QString::number(r.skipped)});
    // A cancelled job also says how far it got, for example 40 of 120.
    if (r.cancelled) lines << FormatText(txtCancelled, {QString::number(r.done), QString::number(r.total)});
    m_host->ShowMessage(MwText(txtInformation), lines.join(QLatin1Char('\n')));
}

FileNode* BatchCommandGroup::fileOfSelection() const
{
    DataNode* d = m_host->FocusedItem();
    PhraseRoot* main = m_host->MainFile();
    // With nothing focused, or the main file node focused, the main file's own file is used. A
    // file node stands for itself, and any other node gives the file that contains it.
    if (!d || d->DataType() == NodeType::MainFile) return main ? main->MainFile() : nullptr;
    return d->IsFile() ? static_cast<FileNode*>(d) : d->ParentFile();
}

void BatchCommandGroup::runTextDialog(const std::function<void(BatchTextDialog&)>& preset)
{
    const QList<DataNode*> selection = m_host->SelectedItems();
    // Refused while a job runs or when nothing is selected.
    if (selection.isEmpty() || m_runner) return;
    BatchTextDialog dlg(m_host->DialogParent());
    // preset sets the operation, and possibly the field, before the dialog is shown.
    preset(dlg);
    if (ExecDialog(&dlg) != QDialog::Accepted) return;
    run(MakeTextJob(selection, dlg.Recurse(), dlg.Params()), txtWait, false);
}

void BatchCommandGroup::TextToolsActExecute(bool replace)
{
    runTextDialog([replace](BatchTextDialog& dlg) {
        // Without replace, the dialog opens on its own default operation.
        if (replace) dlg.SetOperation(TextOp::Replace);
    });
}

void BatchCommandGroup::DoTextTool(TextOp op, Field field)
{
    runTextDialog([op, field](BatchTextDialog& dlg) {
        dlg.SetOperation(op);
        dlg.SetField(field);
    });
}

void BatchCommandGroup::DelByLengthActExecute()
{
    const QList<DataNode*> selection = m_host->SelectedItems();
    if (selection.isEmpty() || m_runner) return;
    RemoveByLengthDialog dlg(m_host->DialogParent());
    if (ExecDialog(&dlg) != QDialog::Accepted) return;
    // byLength is true, so the report uses the wording for formatted phrases that were kept.
    run(MakeDeleteByLengthJob(selection, dlg.Recurse(), dlg.Params()), txtWait, false, true);
}

bool BatchCommandGroup::askApply(bool& subfolders)
{
    // The duplicates question without its thorough search: the same
    // caption, message and sub-folders box.
    DeleteDuplicatesDialog dlg(m_host->DialogParent());
    // The thorough-search box is hidden; only the sub-folder choice is asked for.
    dlg.Form()->FullCheck->hide();
    if (ExecDialog(&dlg) != QDialog::Accepted) return false;
    subfolders = dlg.Subfolders();
    return true;
}

void BatchCommandGroup::DoDeletePhraseLengthMin(Field field)
{
    DataNode* last = m_host->FocusedItem();
    if (!last || m_runner) return;
    QInputDialog input(m_host->DialogParent());
    input.setObjectName(QStringLiteral("CountInput"));
    input.setWindowTitle(MwText(txtCountCaption));
    input.setLabelText(MwText(txtCountPrompt));
    input.setTextValue(QStringLiteral("5"));
    if (ExecDialog(&input) != QDialog::Accepted) return;
    // Anything but a positive number ends the tool.
    const int count = input.textValue().trimmed().toInt();
    if (count <= 0) return;
    bool subfolders = false;
    if (!askApply(subfolders)) return;
    LengthParams params;
    // Deletes phrases in the chosen field that are shorter than count; with the default of 5,
    // anything shorter than 5 goes.
    params.test = LengthTest::ShorterThan;
    params.field = field;
    params.min = count;
    // Only the shown item: the rest of the selection is left alone.
    run(MakeDeleteByLengthJob({last}, subfolders, params), txtWait, false, true);
}

void BatchCommandGroup::DoDeletePhraseLengthMinMax(Field field)
{
    const QList<DataNode*> selection = m_host->SelectedItems();
    if (selection.isEmpty() || m_runner) return;
    RemoveByLengthDialog dlg(m_host->DialogParent());
    dlg.SetRangeOnly(field);
    if (ExecDialog(&dlg) != QDialog::Accepted) return;
    bool subfolders = false;
    if (!askApply(subfolders)) return;
    run(MakeDeleteByLengthJob(selection, subfolders, dlg.Params()), txtWait, false, true);
}

void BatchCommandGroup::DelDuplicatesActExecute()
{
    ContainerNode* folder = batchFolder(m_host->FocusedItem());
    if (!folder || m_runner) return;
    // Sub-folders and the thorough search are offered only where the
    // selected folders have sub-folders; otherwise a plain Yes/No.
    QList<DataNode*> selection = m_host->SelectedItems();
    // The focused folder is added when it is not part of the selection, so it is always processed.
    if (!selection.contains(folder)) selection << folder;
    if (!DepthOf(selection).levels) {
        if (m_host->AskYesNo(MwText(txtQuestion), MwText(txtApplyQuestion)))
            runOnSelectedFolders(selection, false, [](ContainerNode* f) { return MakeFindDuplicatesJob(f, false); });
        return;
    }
    DeleteDuplicatesDialog dlg(m_host->DialogParent());
    if (ExecDialog(&dlg) != QDialog::Accepted) return;
    // Either box makes the run deep, so a selected folder nested inside another selected one is
    // left to that ancestor.
    runOnSelectedFolders(selection, dlg.Subfolders() || dlg.Thorough(), [thorough = dlg.Thorough(),
                                                                          subs = dlg.Subfolders()](ContainerNode* f) {
        if (!thorough) return MakeFindDuplicatesJob(f, subs);
        OptimizeOptions o;
        o.scope = f;
        // The thorough search runs the optimize job limited to this folder.
        return MakeOptimizeJob(f, o);
    });
}

void BatchCommandGroup::runOnSelectedFolders(const QList<DataNode*>& selection, bool deep,
                                          const std::function<std::unique_ptr<BatchJob>(ContainerNode*)>& make)
{
    // Every selected folder that holds something, each once: a folder that
    // lies in another selected one is left to that one when the search goes
    // down into sub-folders.
    QList<ContainerNode*> folders;
    for (DataNode* d : selection)
        if (ContainerNode* f = batchFolder(d); f && f->Count() > 0 && !folders.contains(f))
            folders << f;
    const auto inAnother = [&folders](ContainerNode* f) {
        // Every ancestor is checked, not just the parent, so a folder two levels below a selected
        // one also counts as inside it.
        for (DataNode* p = f->ParentData(); p; p = p->ParentData())
            if (folders.contains(static_cast<ContainerNode*>(p)))
                return true;
        return false;
    };
    std::vector<JobMaker> makers;
    // Each maker captures its folder and builds the job only when the sequence reaches it.
    for (ContainerNode* f : folders)
        if (!deep || !inAnother(f))
            makers.push_back([f, make] { return make(f); });
    if (makers.empty()) return;
    // The sequence is tied to the main file of the first folder, and duplicates is true, so the
    // duplicates report is used.
    run(MakeSequenceJob(std::move(makers), folders.first()->ParentMainFile()), txtDupWait, true);
}

void BatchCommandGroup::RemFormatActExecute()
{
    DataNode* last = m_host->FocusedItem();
    if (!last || m_runner) return;
    DeleteDuplicatesDialog dlg(m_host->DialogParent());
    dlg.Form()->FullCheck->hide();
    if (ExecDialog(&dlg) != QDialog::Accepted) return;
    // Only the focused node is processed, not the rest of the selection.
    run(MakeRemoveFormattingJob({last}, dlg.Subfolders()), txtWait, false);
}

void BatchCommandGroup::RestoreBackupActExecute()
{
    FileNode* file = fileOfSelection();
    if (!file || m_runner) return;
    const auto lines = BackupLines(file);
    if (lines.isEmpty()) {
        m_host->ShowMessage(MwText(txtInformation), MwText(txtNoBackups));
        return;
    }
    RestoreBackupDialog dlg(m_host->DialogParent());
    dlg.SetBackups(lines);
    // Cancelling, or accepting with no backup chosen, changes nothing.
    if (ExecDialog(&dlg) != QDialog::Accepted || dlg.SelectedBackup().isEmpty()) return;
    // The status bar says what is loading until the restore is over, also
    // when it fails.
    struct StatusText {
        // Holds a reference to StatusWait, so the clearing call uses the member as it stands when
        // the scope ends.
        const std::function<void(const QString&)>& show;
        ~StatusText()
        {
            // With no StatusWait set, nothing is shown or cleared.
            if (show) show(QString());
        }
    } status{StatusWait};
    if (StatusWait)
        StatusWait(FormatText(txtRestoring, {ShortenText(file->CurrentFile(), 60, 8, 6, QStringLiteral("/\\"))}));
    m_host->BeginBatch();
    // The restore runs directly between BeginBatch and EndBatch, not through run, so no runner is
    // created for it.
    file->RestoreBackupFile(dlg.SelectedBackup());
    m_host->EndBatch();
}

int BatchCommandGroup::RemoveMetadata()
{
    PhraseRoot* main = m_host->MainFile();
    // Returns 0 without asking when there is no main file or a job is running, and also when the
    // user answers no.
    if (!main || m_runner || !m_host->AskYesNo(MwText(txtQuestion), MwText(txtRemoveMetadataAsk))) return 0;
    int changed = 0;
    // Recurses through every nested folder and touches only phrases that CheckCanChange allows.
    std::function<void(ContainerNode*)> walk = [&](ContainerNode* f) {
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
            if (c->IsContainer()) {
                walk(static_cast<ContainerNode*>(c));
            } else if (c->DataType() == NodeType::Phrase && c->CheckCanChange(false, false)) {
                auto* p = static_cast<Phrase*>(c);
                // A phrase is changed only if it has rich text and also a picture or an OLE
                // object; rich text without either, or a picture without rich text, is skipped.
                if (p->StoredRichText().isEmpty() || (p->GraphicStream().isEmpty() && !p->HasOLE())) continue;
                // The phrase is rewritten with the same plain, rich and HTML text, null graphic
                // data and empty strings for the remaining fields, and counts as one change.
                p->SetData(p->PlainText(), p->StoredRichText(), p->StoredHTMLText(), nullptr, nullptr, QString(),
                           QString(), QString());
                ++changed;
            }
        }
    };
    m_host->BeginBatch();
    // Files of the Extended type are not walked.
    for (FileNode* f : main->Files())
        if (f->DataType() != NodeType::Extended) walk(f);
    m_host->EndBatch();
    return changed;
}

void BatchCommandGroup::PropertiesActExecute()
{
    // A folder's or phrase file's own properties; a phrase has none here.
    DataNode* d = m_host->FocusedItem();
    ContainerNode* folder = batchFolder(d);
    if (!folder || d->DataType() == NodeType::MainFile) return;
    m_host->BeginBatch();
    // A click on the file's path acts once the dialog and the batch are over.
    bool pathClicked = false;
    // The callback only records the path click; opening the file waits until the batch has ended.
    const int r = ShowFolderProperties(m_host->DialogParent(), folder, [&pathClicked] { pathClicked = true; });
    m_host->EndBatch();
    // The file is opened only when both the dialog's result and the recorded click show the path
    // was clicked.
    if (r == HiddenFolderDialog::PathClicked && pathClicked) m_host->OpenLocalFile();
}

void BatchCommandGroup::AboutActExecute()
{
    About dlg(m_host->DialogParent());
    // There is no runner check here, so About stays available during a job, in line with
    // UpdateState.
    dlg.SetTitle(m_host->TitleWithVersion());
    ExecDialog(&dlg);
}

void BatchCommandGroup::DoGenerateText(Field target)
{
    const QList<DataNode*> selection = m_host->SelectedItems();
    DataNode* last = m_host->FocusedItem();
    if (selection.isEmpty() || !last || m_runner) return;
    GenerateAutotextDialog dlg(m_host->DialogParent());
    dlg.SetMode(target, last->Description());
    // An accepted dialog whose parameters GenerateParamsValid rejects still runs nothing.
    if (ExecDialog(&dlg) != QDialog::Accepted || !GenerateParamsValid(dlg.Params())) return;
    run(MakeGenerateJob(selection, dlg.Recurse(), dlg.Params()), txtWait, false);
}

void BatchCommandGroup::TextAddActExecute()
{
    ContainerNode* last = batchFolder(m_host->FocusedItem());
    // The dialog starts from the focused folder's current additions, but the job applies them to
    // the whole selection.
    if (!last || last->DataType() == NodeType::MainFile || m_runner) return;
    TextAdditionDialog dlg(m_host->DialogParent());
    dlg.SetTexts(last->LeftTextAdd(), last->RightTextAdd());
    if (ExecDialog(&dlg) != QDialog::Accepted) return;
    run(MakeTextAdditionsJob(m_host->SelectedItems(), dlg.LeftText(), dlg.RightText()), txtWait, false);
}

void BatchCommandGroup::CharsActExecute(bool show)
{
    // When show differs from the check state, setChecked first brings the action in line; its
    // toggled signal calls back here with a matching value, and that second call does the work, so
    // it is done once.
    if (CharsAct->isChecked() != show) {
        CharsAct->setChecked(show); // comes back here through toggled
        return;
    }
    QWidget* window = m_host->DialogParent();
    if (!window) return;
    // Only text edits named RichMemo under the dialog parent are changed.
    for (QTextEdit* edit : window->findChildren<QTextEdit*>(QStringLiteral("RichMemo")))
        ShowSpecialCharacters(edit, show);
}
