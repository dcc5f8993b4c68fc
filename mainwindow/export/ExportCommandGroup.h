#pragma once
// The main window's exports of the focused folder or phrase file: an export
// package, phrase XML, CSV, HTML, a .docx document and a TextExpander file. Each asks for a
// file name (preset from the folder's description), switches the program
// off while it writes, and replaces the file only once the export is whole.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QDialog;
class QWidget;
class DataNode;
class FileNode;
class ContainerNode;
namespace nodepackage {
struct ExportOptions;
}

class ExportCommandGroup : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<DataNode*()> focused; // the tree's focused item
        std::function<void()> storePage;          // the shown page into its node
        std::function<void(bool)> setBusy;        // switches the program off (true) and on
        // Asks for a file to write: title, filter, default extension, preset
        // name; empty when cancelled. Default: the desktop's save dialog.
        std::function<QString(const QString&, const QString&, const QString&, const QString&)> chooseFile;
        std::function<void(const QString&)> showError;
        std::function<void(const QString&)> showInformation;
        // Says where a written export went (the status bar).
        std::function<void(const QString&)> showSaved;
        // The optional notice of an index when it is switched on. Default:
        // the program's optional dialogs.
        std::function<void(int)> showNotice;
        // Polled between items, beside the wait window's Cancel; true
        // discards the export.
        std::function<bool()> cancelled;
        // How long an export runs before its wait window shows (ms), and
        // who is told of the window (tests press its Cancel).
        int waitDelayMs = 400;
        std::function<void(QDialog*)> waitShown;
    };

    ExportCommandGroup(QWidget* window, Hooks hooks);

    QList<QAction*> Actions() const { return actions_; }
    // "ExportMenuAct": opens the list of every export (the ribbon's button).
    QAction* ExportMenu() const { return exportMenu_; }
    QAction* Action(const QString& name) const;
    // Enabled for a folder (or phrase file) with at least one child.
    void UpdateState();
    void Translate();

    // The export of `action` for the focused folder; false when nothing was
    // written (no folder, cancelled, failed).
    bool Run(const QString& action);
    // The package export without permission lists. (A package carries no
    // start date: phrase files keep none, so there is no variant without it.)
    bool CleanExportItemClick();

private:
    QWidget* window_;
    Hooks hooks_;
    QList<QAction*> actions_;
    QAction* exportMenu_ = nullptr;
};

// Writes the export package of `folder` to `fileName`: the file is replaced
// only once the package is whole, and not at all when `cancelled` answers
// true after building it (false then, with an empty error).
bool ExportFolderPackage(ContainerNode* folder, const QString& fileName, const nodepackage::ExportOptions& options,
                         QString* error, const std::function<bool()>& cancelled = {});

// The preset file name of an export: the description as a file name
// (SanitizeFileName), "phrases" when nothing of it is left.
QString ExportFileName(const QString& description);
