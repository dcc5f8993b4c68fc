/*
 * Builds one action per row of the command table, plus a clean package export and a menu action
 * that lists them all. Each table action calls Run with its own object name. Run finds the row,
 * refuses folders the format cannot export, and asks for a target file. It then runs the matching
 * exporter under a cancellable wait window and reports an error, the saved place and one combined
 * notice. The clean export sets a store setting only for the length of one package Run.
 */
#include "mainwindow/export/ExportCommandGroup.h"
#include "mainwindow/export/DocPhrase.h"

#include <QTextDocument>

#include "mainwindow/files/DialogFolder.h"
#include "importexport/export/PhraseExports.h"
#include "importexport/export/TextExpanderExport.h"
#include "components/StandardDialogs.h"
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "mainwindow/Texts.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "components/WaitWindow.h"
#include "mainwindow/tree/NodePackage.h"
#include "store/ZipContainer.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>

namespace {

// Selects which exporter Run's switch calls; it also decides the refusal check's flag and whether
// unreadable items are looked for deeply.
enum class Kind { Package, Xml, Csv, Html, Docx, TextExpander };

// action is both the QAction's object name and Run's lookup key. caption and filterText are text
// indexes for MwText. A non-zero filterText takes the place of the fixed filter.
struct ExportCommand {
    const char* action;
    int caption;
    const char* ext;
    const char* filter; // fixed filters; empty: the text below
    int filterText;
    Kind kind;
    const char* shortcut = "";
};

// The table's order is the order of actions_, and so of the Export menu. CSVAct and HTMLExpAct
// take their filter from MwText, while the others use fixed filter text.
const ExportCommand kCommands[] = {
    {"ExportAct", 6580, "wqx", "", 808, Kind::Package, "Ctrl+E"},
    {"ExportXMLAct", 6631, "xml", "XML Files (*.xml)", 0, Kind::Xml},
    {"CSVAct", 6632, "csv", "", 806, Kind::Csv},
    {"HTMLExpAct", 6633, "html", "", 809, Kind::Html},
    {"ExportWordAct", 6634, "docx", "Word documents (*.docx)", 0, Kind::Docx},
    {"TextExpExportAct", 6635, "textexpander", "TextExpander Files (*.textexpander)", 0, Kind::TextExpander},
};

// Null for no node, for a non-container and for the main file node, so the root itself never gets
// an export.
ContainerNode* folderOf(DataNode* node)
{
    if (!node || !node->IsContainer() || node->DataType() == NodeType::MainFile)
        return nullptr;
    return static_cast<ContainerNode*>(node);
}

} // namespace

// A description that sanitizes and trims to nothing, such as one of spaces only, yields the preset
// name "phrases".
QString ExportFileName(const QString& description)
{
    const QString name = SanitizeFileName(description).trimmed();
    return name.isEmpty() ? QStringLiteral("phrases") : name;
}

// Checks for a refusal first, then builds the whole package in memory and writes it only at the
// end. Because of that order, a failed build or a late cancel leaves the old file untouched.
bool ExportFolderPackage(ContainerNode* folder, const QString& fileName, const nodepackage::ExportOptions& options,
                         QString* error, const std::function<bool()>& cancelled)
{
    if (const QString refusal = ExportRefusal(folder, true); !refusal.isEmpty()) {
        if (error) *error = refusal;
        return false;
    }
    QByteArray bytes;
    // Copied because options is const; the caller's own cancel test is installed only when one is
    // given.
    nodepackage::ExportOptions polled = options;
    if (cancelled) polled.cancelled = cancelled;
    try {
        bytes = nodepackage::BuildExport(folder, polled);
    } catch (const KestrovaException& e) {
        if (error) *error = e.Message();
        return false;
    }
    // Returns false here without setting error, so callers can only tell a cancel from a failure
    // by asking cancelled() again.
    if (bytes.isEmpty() || (cancelled && cancelled())) return false;
    return WriteFileAtomically(fileName, bytes, error);
}

// The default hooks are filled in before any action exists. Translate and UpdateState run last
// because they walk actions_ and exportMenu_.
ExportCommandGroup::ExportCommandGroup(QWidget* window, Hooks hooks) : QObject(window), window_(window), hooks_(std::move(hooks))
{
    if (!hooks_.chooseFile)
        hooks_.chooseFile = [this](const QString& title, const QString& filter, const QString& ext, const QString& preset) {
            QFileDialog dlg(window_, title, preset, filter);
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setDefaultSuffix(ext);
            return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                      : QString();
        };
    if (!hooks_.showNotice)
        hooks_.showNotice = [this](int index) {
            if (CanShowDialog(index)) ShowOptionalDialog(index, window_);
        };
    for (const ExportCommand& c : kCommands) {
        // The Tag property carries the caption index for Translate. The name is captured by value
        // so the slot can find its table row later.
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(c.action));
        a->setProperty("Tag", c.caption);
        a->setShortcut(QKeySequence(QLatin1String(c.shortcut)));
        const QString name = QLatin1String(c.action);
        connect(a, &QAction::triggered, this, [this, name] { Run(name); });
        actions_ << a;
    }
    // Kept in actions_ so it is translated, enabled and listed with the rest. It is not in
    // kCommands, so Run does not accept its name.
    auto* clean = new QAction(this);
    clean->setObjectName(QStringLiteral("CleanExportItem"));
    clean->setProperty("Tag", 6581);
    connect(clean, &QAction::triggered, this, [this] { CleanExportItemClick(); });
    actions_ << clean;
    // The ribbon's Export button: every export in one list.
    exportMenu_ = new QAction(this);
    exportMenu_->setObjectName(QStringLiteral("ExportMenuAct"));
    exportMenu_->setProperty("Tag", 804);
    // The menu is parented to the window, which owns it, and holds the actions built up to this
    // point.
    auto* menu = new QMenu(window_);
    menu->addActions(actions_);
    exportMenu_->setMenu(menu);
    Translate();
    UpdateState();
}

// A linear search by object name; it returns null for unknown names and for "ExportMenuAct", which
// is not in actions_.
QAction* ExportCommandGroup::Action(const QString& name) const
{
    for (QAction* a : actions_)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void ExportCommandGroup::Translate()
{
    for (QAction* a : actions_)
        a->setText(MwText(a->property("Tag").toInt()));
    exportMenu_->setText(MwText(804));
}

// Every export action and the menu share one state: on only for a folder that folderOf accepts and
// that is not a TEGroup.
void ExportCommandGroup::UpdateState()
{
    ContainerNode* f = folderOf(hooks_.focused ? hooks_.focused() : nullptr);
    // An empty folder exports too: a header-only CSV, a package without items.
    const bool enabled = f && f->DataType() != NodeType::TEGroup;
    for (QAction* a : actions_)
        a->setEnabled(enabled);
    exportMenu_->setEnabled(enabled);
}

// Run's package export happens while CleanExport is true; the earlier value is put back whether
// Run succeeds or not.
bool ExportCommandGroup::CleanExportItemClick()
{
    bool& clean = CurrentStoreSettings().CleanExport;
    const bool was = clean;
    clean = true;
    const bool ok = Run(QStringLiteral("ExportAct"));
    clean = was;
    return ok;
}

bool ExportCommandGroup::Run(const QString& action)
{
    const ExportCommand* cmd = nullptr;
    // Object names are unique, so at most one row matches.
    for (const ExportCommand& c : kCommands)
        if (action == QLatin1String(c.action))
            cmd = &c;
    ContainerNode* folder = folderOf(hooks_.focused ? hooks_.focused() : nullptr);
    if (!cmd || !folder)
        return false;
    // Refused before a file is asked for: the export would write nothing.
    if (const QString refusal = ExportRefusal(folder, cmd->kind == Kind::Xml || cmd->kind == Kind::Docx ||
                                                          cmd->kind == Kind::Package);
        !refusal.isEmpty()) {
        if (hooks_.showError) hooks_.showError(refusal);
        return false;
    }
    const QString filter = cmd->filterText ? MwText(cmd->filterText) : QString::fromLatin1(cmd->filter);
    // Proposed where the last export went, else beside a phrase file the user
    // placed, else in the user's documents.
    const QString file = hooks_.chooseFile(MwText(804), filter, QLatin1String(cmd->ext),
                                           QDir(ExportDialogFolder(folder))
                                               .filePath(ExportFileName(folder->Description()) + QLatin1Char('.') +
                                                         QLatin1String(cmd->ext)));
    if (file.isEmpty())
        return false;
    // Recorded before the export runs, so even a failed or cancelled export moves the next
    // proposal to this folder.
    NoteExportFolder(file);
    // Puts edits on the shown page into its node before the exporter reads the tree.
    if (hooks_.storePage)
        hooks_.storePage();
    if (hooks_.setBusy)
        hooks_.setBusy(true);
    QString error;
    QStringList kept, notWritten;
    bool ok = false;
    {
        // Cancel in the wait window stops the export between items; nothing
        // is written then.
        WaitWithCancel wait(MwText(2949), hooks_.waitDelayMs);
        if (hooks_.waitShown) hooks_.waitShown(wait.Form());
        const ExportCancel cancel = [&] { return wait.Poll() || (hooks_.cancelled && hooks_.cancelled()); };
        switch (cmd->kind) {
        case Kind::Package: ok = ExportFolderPackage(folder, file, nodepackage::ExportOptions(), &error, cancel); break;
        case Kind::Xml: ok = ExportFolderXml(folder, file, &error, cancel); break;
        case Kind::Csv: ok = ExportFolderCsv(folder, file, &error, cancel, &notWritten); break;
        case Kind::Html: ok = ExportFolderHtml(folder, file, &error, cancel); break;
        case Kind::Docx:
            ok = ExportFolderDocx(folder, file, &error, cancel,
                                  [](const QByteArray& docx, QTextDocument& doc) { return docphrase::ReadDocument(docx, doc); });
            break;
        case Kind::TextExpander: ok = ExportTextExpanderFile(folder, file, &error, &kept, cancel, &notWritten); break;
        }
        // The program has to be switched back on here because this early return skips the call
        // below. A failure with no message while cancel() is false still reaches the error box,
        // but with an empty detail line.
        if (!ok && error.isEmpty() && cancel()) { // cancelled: nothing written, nothing to report
            if (hooks_.setBusy) hooks_.setBusy(false);
            return false;
        }
    }
    if (hooks_.setBusy)
        hooks_.setBusy(false);
    if (!ok) {
        if (hooks_.showError)
            hooks_.showError(MwText(6636).replace(QLatin1String("%s"), file) + QStringLiteral("\n") + error);
        return false;
    }
    // A package of a phrase file whose owner has PassEnabled set raises optional notice 23.
    if (cmd->kind == Kind::Package) {
        FileNode* owner = folder->IsFile() ? static_cast<FileNode*>(folder) : folder->ParentFile();
        if (owner && owner->PassEnabled()) hooks_.showNotice(23);
    }
    if (hooks_.showSaved)
        hooks_.showSaved(MwText(6596).arg(QDir::toNativeSeparators(file)));
    // What the format did not take, and the macros it keeps as they are, in one notice.
    QStringList notice;
    // Items the user may not read are left out, unnamed.
    const bool deep = cmd->kind != Kind::Csv && cmd->kind != Kind::TextExpander;
    if (folder->LeavesOutUnreadable(deep)) notice << MwText(8957);
    // Sections are separated by a blank line. For example, unreadable items plus two unwritten
    // items give "<8957>\n\n<8691>\nA\nB".
    if (!notWritten.isEmpty()) {
        if (!notice.isEmpty()) notice << QString();
        notice << MwText(8691) << notWritten;
    }
    if (!kept.isEmpty()) {
        if (!notice.isEmpty()) notice << QString();
        notice << MwText(6637) << kept;
    }
    if (!notice.isEmpty() && hooks_.showInformation) hooks_.showInformation(notice.join(QLatin1Char('\n')));
    return true;
}
